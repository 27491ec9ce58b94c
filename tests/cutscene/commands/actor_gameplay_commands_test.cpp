// The actor gameplay commands over the cutscene test world: buffs given for
// the shot or the run, weapons drawn, holstered, hidden and shown once,
// outfits swapped behind the game's gore gate and put back, damage that
// kills, hurts an invulnerable actor and survives a killing hit, and firing.
#include "cutscene/commands/actor_gameplay_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "cutscene/commands/command_test_support.h"
#include "cutscene/commands/cutscene_resources.h"
#include "cutscene/commands/entity_commands.h"
#include "cutscene/support/cutscene_test_world.h"
#include "animation/locomotion/co_locomotion_animation.h"
#include "game/buffs/co_buff_aggregator.h"
#include "game/combat/co_damageable.h"
#include "game/combat/co_pickup.h"
#include "game/combat/co_weapon.h"
#include "object/prototype/prototype_parser.h"
#include "object/reflection/rtti_define.h"
#include "resources/rs_test_support.h"
#include "sim/game_enums.h"

namespace Yx::test {

// A locomotion whose stance effect a cutscene switches.
class StanceLocomotion : public CoLocomotionAnimation {
    YX_RTTI_DECLARE(StanceLocomotion)
public:
    // The same answer for any argument; the tests here look only at the stance flag.
    float GetMaxSpeed(float) const override { return 3.0f; }
};
YX_RTTI_DEFINE(StanceLocomotion, CoLocomotionAnimation)

namespace {

// Gives each test a fresh world and cutscene, plus helpers to build actors and commands. A command
// is started with StartCommand, may pass through EndShot, and finishes with EndRun, which takes
// the pointer. No test touches a command after that.
class ActorCommandTest : public ::testing::Test {
protected:
    // An actor of the Game world bound under name.
    Entity* Actor(const char* name) {
        Entity* entity = PlacedEntity(world.game, world.domain, name);
        // Loops call this again with the same name after destroying the last actor, so the new
        // binding has to take the place of the old one.
        cutscene.BindActor(Name::Intern(name), entity);
        return entity;
    }
    // The actor's inventory with a weapon in the melee and the ranged slot.
    CoInventory& Armed(Entity& actor) {
        // AddComponent passes the inventory to the actor. The returned reference is good only
        // until the actor is destroyed.
        auto* inventory = new CoInventory;
        EXPECT_TRUE(actor.AddComponent(inventory));
        static const char text[] = "Prototype { Name = CutsceneGun; Components = [CoTransform {}, CoWeapon {}]; }";
        const PrototypeRef gun = CompilePrototypeText(text, std::strlen(text));
        // These are slots 0 and 1, the indexes that the drawing test uses directly.
        for (int32_t slot : {kSLOT_Melee, kSLOT_Ranged}) {
            Entity* weapon = inventory->CreateWeaponEntity(gun, slot);
            EXPECT_NE(weapon, nullptr);
            if (weapon != nullptr)
                weapon->AddCoRenderMesh();
        }
        return *inventory;
    }
    static CoPickup& Pickup(const CoInventory& inventory, int32_t slot) {
        // Dereferenced unchecked: the slot must hold a weapon made by Armed.
        return *inventory.GetSlotEntity(slot)->GetComponent<CoPickup>();
    }
    static bool Visible(const CoInventory& inventory, int32_t slot) {
        return CoRenderMesh::Of(inventory.GetSlotEntity(slot))->IsVisible();
    }
    template <class C>
    static C* Command(const char* actor) {
        // Only the actor is filled in, and other fields keep their defaults unless the test sets
        // them.
        auto* command = new C;
        command->actorName = Name::Intern(actor);
        return command;
    }

    // Members are destroyed in reverse order, so the cutscene goes before the world whose entities
    // it has bound.
    CutsceneTestWorld world;
    Cutscene cutscene;
};

// Each row gives the number of buffs expected after the start and after the shot. Whatever the
// row, the count must be 0 once the run ends: a whole-run buff goes then, and a shot-only one has
// gone already and must not be removed twice.
TEST_F(ActorCommandTest, ABuffGivenByACutsceneNeverOutlivesItsShotOrRun) {
    struct Case {
        const char* buffID;
        bool currentShotOnly;
        uint32_t afterStart;
        uint32_t afterShot;
    } cases[] = {
        {"Shield", false, 1, 1},
        {"Shield", true, 1, 0},
        {"", false, 0, 0},  // no buff: not even the actor is looked for
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.buffID) + (c.currentShotOnly ? " shot only" : " whole run"));
        // No damageable and no team: the buff's own filters would refuse it.
        Entity* actor = Actor("Buffed");
        CoBuffAggregator* aggregator = AddBuffAggregator(*actor);
        ASSERT_NE(aggregator, nullptr);
        auto* command = Command<CcActorApplyBuff>("Buffed");
        command->buffID = Name::Intern(c.buffID);
        command->currentShotOnly = c.currentShotOnly;
        StartCommand(cutscene, *command);
        EXPECT_EQ(aggregator->PersistentBuffs().Count(), c.afterStart);
        // The command keeps a handle to the buff it gave, which is how it can later take back that
        // one. With no buff ID the handle stays empty.
        EXPECT_EQ(command->AppliedBuff().Get() != nullptr, c.afterStart == 1);
        EndShot(cutscene, *command);
        EXPECT_EQ(aggregator->PersistentBuffs().Count(), c.afterShot);
        EndRun(cutscene, command);
        EXPECT_EQ(aggregator->PersistentBuffs().Count(), 0u);
        // Each row starts with a new actor, so no buff carries over from the row before.
        actor->Destroy();
    }

    // Removing clears both lists; an actor without an aggregator is fine.
    Entity* actor = Actor("Cleared");
    CoBuffAggregator* aggregator = AddBuffAggregator(*actor);
    Buff buff;
    buff.buffID = Name::Intern("Held");
    // Given directly and not through a command, so the removal below has to clear buffs that no
    // cutscene gave.
    Buff::ApplyToEntity(&buff, nullptr, actor, nullptr, true, 1.0f, nullptr);
    ASSERT_EQ(aggregator->PersistentBuffs().Count(), 1u);
    auto* remove = Command<CcActorRemoveBuffs>("Cleared");
    StartCommand(cutscene, *remove);
    EXPECT_EQ(aggregator->PersistentBuffs().Count(), 0u);
    // Starting the command does its work but does not finish it.
    EXPECT_FALSE(remove->IsFinished());
    EndRun(cutscene, remove);
    Actor("Bare");
    auto* bare = Command<CcActorRemoveBuffs>("Bare");
    StartCommand(cutscene, *bare);
    EndRun(cutscene, bare);
}

// Each row pairs a slot name with the slot that should change. Ranged resolves to 1, while
// kSLOT_RightArm1 and the missing name both resolve to 0. The last row holsters where the others
// draw.
TEST_F(ActorCommandTest, DrawingActsOnTheNamedSlotAndHolstersAtTheEnd) {
    struct Case {
        const char* slot;
        bool holster;
        int32_t index;
    } cases[] = {
        {"kSLOT_Ranged", false, 1},
        {"kSLOT_RightArm1", false, 0},
        {"", false, 0},
        {"kSLOT_Ranged", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.slot) + (c.holster ? " holster" : " draw"));
        Entity* actor = Actor("Drawn");
        CoInventory& inventory = Armed(*actor);
        // Starts in the opposite state to the one expected, so the change seen after the start is
        // the command's doing.
        Pickup(inventory, c.index).SetEquipped(c.holster);
        auto* command = Command<CcActorDrawWeapon>("Drawn");
        command->weaponSlot = Name::Intern(c.slot);
        command->holster = c.holster;
        command->leaveEquipped = false;
        StartCommand(cutscene, *command);
        EXPECT_EQ(command->SlotIndex(), c.index);
        EXPECT_EQ(Pickup(inventory, c.index).IsEquipped(), !c.holster);
        // Equipped by hand, so that the holstering at the end shows in the holster row too, where
        // the weapon was already put away.
        Pickup(inventory, c.index).SetEquipped(true);
        EndRun(cutscene, command);
        EXPECT_FALSE(Pickup(inventory, c.index).IsEquipped());
        actor->Destroy();
    }
}

// Covers an undo order that spans two commands. The draw command leaves its effect as a record
// with the command that created the actor, so it outlasts the draw command itself and must also
// win over the creator's older record.
TEST_F(ActorCommandTest, LeftEquippedTheWeaponStaysActiveAfterTheCreatingCommandsOwnUndo) {
    Entity* actor = Actor("Trooper");
    CoInventory& inventory = Armed(*actor);
    CoWeapon* weapon = inventory.GetCurrentWeapon();
    ASSERT_NE(weapon, nullptr);
    // Switched off first, so the active flag seen after the start can come only from the draw
    // command.
    weapon->SetActive(false);

    // The creating command of the same actor, already holding a record of
    // its own that clears the weapon's flag when undone.
    struct Deactivate : CutsceneObject {
        explicit Deactivate(CoWeapon& w) : weapon(w) {}
        // Undoing is done by the destructor, so deleting the record clears the weapon's flag.
        ~Deactivate() override { weapon.SetActive(false); }
        CoWeapon& weapon;
    };
    auto* creator = new CcCreateEntity;
    creator->actorName = Name::Intern("Trooper");
    creator->AddUndoRecord(new Deactivate(*weapon));
    auto* draw = Command<CcActorDrawWeapon>("Trooper");
    draw->holster = true;  // not consulted with LeaveEquipped
    // The draw command has to find its actor's creator in the timeline, so both are added before
    // the start. The timeline then owns them, which is why EndRun is not used here.
    cutscene.timeline = new CutsceneTimeline;
    cutscene.timeline->commands.PushBack(creator);
    cutscene.timeline->commands.PushBack(draw);

    StartCommand(cutscene, *draw);
    EXPECT_TRUE(weapon->IsActive());
    // One record was added by hand above, and the second is the draw command's, placed with the
    // creator and not with itself.
    ASSERT_EQ(creator->UndoRecordCount(), 2u);
    // The place matters: at index 0 it stands before Deactivate, so undoing from the back of the
    // list reaches it last and the weapon ends active. Appended at the end, it would be undone
    // first and Deactivate would then switch the weapon off.
    EXPECT_NE(dynamic_cast<CutsceneResource::EquipWeapon*>(creator->undoRecords[0]), nullptr);
    {
        // Makes this cutscene the current one while the commands' destructors undo their work.
        CurrentCutscene scope(&cutscene);
        delete cutscene.timeline;  // last first, the draw command before its creator
        // The fixture's cutscene outlives this block and must not keep a pointer to the deleted
        // timeline.
        cutscene.timeline = nullptr;
    }
    EXPECT_TRUE(weapon->IsActive());
}

TEST_F(ActorCommandTest, HiddenWeaponsComeBackOnceAndAStowedInvisibleOneStaysHidden) {
    RegisterInventorySlotsEnum();  // the application's start-up registers it
    Entity* actor = Actor("Hider");
    CoInventory& inventory = Armed(*actor);
    // The ranged weapon is stowed at scale 0: shown again it would float.
    Pickup(inventory, kSLOT_Ranged).scaleWhenUnequipped = 0.0f;
    // Equipped and put away again after the scale is set, so the stowing happens with scale 0.
    Pickup(inventory, kSLOT_Ranged).SetEquipped(true);
    Pickup(inventory, kSLOT_Ranged).SetEquipped(false);
    Pickup(inventory, kSLOT_Melee).SetEquipped(true);

    // With no slot named, the command hides the weapons in both slots.
    auto* all = Command<CcActorHideWeapon>("Hider");
    all->currentShotOnly = true;
    StartCommand(cutscene, *all);
    EXPECT_FALSE(Visible(inventory, kSLOT_Melee));
    EXPECT_FALSE(Visible(inventory, kSLOT_Ranged));
    // The shot's end gives the weapons back early, so the command has to remember that it has done
    // so when the run ends.
    EndShot(cutscene, *all);
    EXPECT_TRUE(Visible(inventory, kSLOT_Melee));
    // Hidden again by someone else: the run's end must not show it twice.
    CoRenderMesh::Of(inventory.GetSlotEntity(kSLOT_Melee))->SetVisible(false);
    EndRun(cutscene, all);
    EXPECT_FALSE(Visible(inventory, kSLOT_Melee));

    // The flags tell which weapon should vanish. An unknown slot name must hide nothing, unlike an
    // unset name, which hides them all.
    struct Case {
        const char* slot;
        bool meleeHidden;
        bool rangedHidden;
    } cases[] = {
        {"kSLOT_Ranged", false, true},
        {"kSLOT_Melee", true, false},
        {"kSLOT_Nowhere", false, false},
        {"kSLOT_RightArm3", false, false},  // a slot without a weapon
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        // Both are shown by hand before each row, because the stowed weapon stays hidden after a
        // row that hid it.
        CoRenderMesh::Of(inventory.GetSlotEntity(kSLOT_Melee))->SetVisible(true);
        CoRenderMesh::Of(inventory.GetSlotEntity(kSLOT_Ranged))->SetVisible(true);
        auto* one = Command<CcActorHideWeapon>("Hider");
        one->weaponSlot = Name::Intern(c.slot);
        StartCommand(cutscene, *one);
        EXPECT_EQ(Visible(inventory, kSLOT_Melee), !c.meleeHidden);
        EXPECT_EQ(Visible(inventory, kSLOT_Ranged), !c.rangedHidden);
        EndRun(cutscene, one);
        EXPECT_TRUE(Visible(inventory, kSLOT_Melee));
        // The stowed scale-0 weapon stays out of sight once hidden.
        EXPECT_EQ(Visible(inventory, kSLOT_Ranged), !c.rangedHidden);
    }
}

// Firing has to reach the weapon even where its own checks might refuse, and an actor with nothing
// to fire must be passed over.
TEST_F(ActorCommandTest, FiringTakesTheActorsCurrentWeaponPastItsChecks) {
    Entity* actor = Actor("Gunner");
    CoInventory& inventory = Armed(*actor);
    CoWeapon* weapon = inventory.GetCurrentWeapon();
    ASSERT_NE(weapon, nullptr);
    auto* fire = Command<CcActorFireWeapon>("Gunner");
    StartCommand(cutscene, *fire);
    EXPECT_TRUE(weapon->forcedFire);
    EXPECT_EQ(weapon->GetHolder(), actor);
    // The world's trace records the call, which shows that firing really began and that more than
    // the flag was set.
    EXPECT_NE(world.trace.text_.find("CoWeapon::BeginFire"), std::string::npos);
    EndRun(cutscene, fire);

    // No weapon and no accessory of that name: nothing happens.
    Entity* unarmed = Actor("Unarmed");
    ASSERT_TRUE(unarmed->AddComponent(new CoInventory));
    auto* none = Command<CcActorFireWeapon>("Unarmed");
    none->accessoryName = Name::Intern("Turret");
    // There is nothing to compare afterwards: starting and ending without a weapon only has to
    // return normally.
    StartCommand(cutscene, *none);
    EndRun(cutscene, none);
}

// Whether the command hides or shows the effect, the end of the run switches it on. It does not
// put back an earlier state, and it does so only for a command that was started.
TEST_F(ActorCommandTest, TheStanceEffectIsOnAfterEveryCutscene) {
    for (const bool show : {false, true}) {
        SCOPED_TRACE(show ? "shown" : "hidden");
        Entity* actor = Actor("Stanced");
        auto* locomotion = new StanceLocomotion;
        ASSERT_TRUE(actor->AddComponent(locomotion));
        auto* toggle = Command<CcActorToggleStanceEffect>("Stanced");
        toggle->showEffect = show;
        StartCommand(cutscene, *toggle);
        EXPECT_EQ(locomotion->IsStanceEffectEnabled(), show);
        EndRun(cutscene, toggle);
        EXPECT_TRUE(locomotion->IsStanceEffectEnabled());
        // A command the run never reached touches nothing.
        locomotion->SetStanceEffectEnabled(false);
        EndRun(cutscene, Command<CcActorToggleStanceEffect>("Stanced"));
        EXPECT_FALSE(locomotion->IsStanceEffectEnabled());
        actor->Destroy();
    }
}

// Adds a damageable component and one call that runs either damage command from start to end. The
// global command looks for the entity by its own name, the other by the actor binding, so tests of
// the global one also call SetName.
class ActorDamageTest : public ActorCommandTest {
protected:
    CoDamageable& Damageable(Entity& entity, float health) {
        auto* damageable = new CoDamageable;
        // The maximum is set before the component joins the entity. Damage is then read as a
        // fraction of it.
        damageable->SetMaxHealth(health);
        EXPECT_TRUE(entity.AddComponent(damageable));
        return *damageable;
    }
    void Damage(const char* name, float amount, bool global) {
        CutsceneCommand* command;
        if (global) {
            auto* damage = new CcDamageEntity;
            damage->entityName = Name::Intern(name);
            damage->amount = amount;
            command = damage;
        } else {
            auto* damage = new CcActorDamageEntity;
            damage->entityName = Name::Intern(name);
            damage->amount = amount;
            command = damage;
        }
        StartCommand(cutscene, *command);
        // The run is over before the caller looks, so tests see what is left after the command has
        // undone its part.
        EndRun(cutscene, command);
    }
};

// The crates have no damageable component. An amount of exactly -1 destroys such an entity
// outright, while -0.5, 25 and NaN leave it standing, as there is no health to take from.
TEST_F(ActorDamageTest, MinusOneKillsOrDestroysAndOtherAmountsHitOnlyDamageables) {
    struct Case {
        float amount;
        bool global;
        bool destroyed;
    } cases[] = {
        {-1.0f, true, true},
        {-1.0f, false, true},
        {-0.5f, true, false},
        {25.0f, false, false},
        {std::numeric_limits<float>::quiet_NaN(), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.amount << (c.global ? " global" : " actor"));
        // The row's index makes the name unique (Crate0, Crate1 and so on), so a search by name
        // cannot meet a crate from an earlier row.
        const std::string name = "Crate" + std::to_string(&c - cases);
        Entity* crate = Actor(name.c_str());
        crate->SetName(Name::Intern(name.c_str()));
        Damage(name.c_str(), c.amount, c.global);
        EXPECT_EQ(crate->IsDestroyed(), c.destroyed);
        // A crate the command has destroyed must not be destroyed again.
        if (!crate->IsDestroyed())
            crate->Destroy();
    }
}

TEST_F(ActorDamageTest, AnInvulnerableActorIsHurtAndAsInvulnerableAfterwards) {
    Entity* hero = Actor("Hero");
    CoDamageable& damageable = Damageable(*hero, 100.0f);
    damageable.SetInvulnerable(true);
    // Invulnerability is counted, not a plain flag, so two calls make 2. The command has to get
    // past the whole count and then restore exactly 2, or the actor would end up with more or less
    // protection than it had.
    damageable.SetInvulnerable(true);
    Damage("Hero", 30.0f, false);
    EXPECT_LT(damageable.GetHealthFraction(), 1.0f);
    EXPECT_EQ(damageable.invulnerableCount, 2);
    // A non-finite amount leaves it alone.
    const float before = damageable.GetHealthFraction();
    Damage("Hero", std::numeric_limits<float>::infinity(), false);
    EXPECT_EQ(damageable.GetHealthFraction(), before);
    EXPECT_EQ(damageable.invulnerableCount, 2);
}

TEST_F(ActorDamageTest, AHitThatKillsLeavesNothingToGiveBack) {
    // The victims are invulnerable with 10 health and take 1000. The run's end would normally
    // restore the protection, but after a killing hit it has to cope with a victim that is already
    // dead.
    for (const bool global : {true, false}) {
        SCOPED_TRACE(global ? "global" : "actor");
        const char* name = global ? "GlobalVictim" : "ActorVictim";
        Entity* victim = Actor(name);
        victim->SetName(Name::Intern(name));
        CoDamageable& damageable = Damageable(*victim, 10.0f);
        damageable.SetInvulnerable(true);
        Damage(name, 1000.0f, global);
        EXPECT_LE(damageable.GetHealthFraction(), 0.0f);
        victim->Destroy();
    }
    Entity* doomed = Actor("Doomed");
    doomed->SetName(Name::Intern("Doomed"));
    CoDamageable& killed = Damageable(*doomed, 10.0f);
    Damage("Doomed", -1.0f, true);
    // With a damageable component, -1 means a kill: the health falls to exactly 0 whatever the
    // maximum was.
    EXPECT_EQ(killed.GetHealthFraction(), 0.0f);
}

// Outfits are resources: a resource system holds two empty ones.
class ActorOutfitTest : public RsFixture {
protected:
    void SetUp() override {
        // The base fixture comes first, as the resource manager used below is set up there.
        RsFixture::SetUp();
        for (RsRef<Outfit>* ref : {&plain, &bloody}) {
            Rs_Descriptor& type = Outfit::StaticRsDescriptor();
            // The type's own manager makes the empty outfit, and the resource manager gives it a
            // row. A negative row means failure, so it is checked before it becomes a reference.
            const int32_t row = manager->AddInstance(&type, type.manager->CreateObject(type));
            ASSERT_GE(row, 0);
            *ref = RsRef<Outfit>(RsRefFromRow(uint32_t(row)));
        }
    }
    // The outfit worn after a run of a GoreOnly swap to bloody; refreshes
    // counts the mesh's material rebuilds at the start.
    void Run(bool goreAllowed, bool goreOnly, const RsRef<Outfit>& to, RsRef<Outfit>* atStart,
             uint32_t* refreshes, RsRef<Outfit>* afterwards) {
        // World, cutscene and session are local, so each call starts anew. Results leave through
        // pointers because ASSERT_TRUE needs a function that returns void.
        CutsceneTestWorld world;
        Cutscene cutscene;
        GatedSession session(goreAllowed, true);
        Entity* actor = PlacedEntity(world.game, world.domain, "Dressed");
        cutscene.BindActor(Name::Intern("Dressed"), actor);
        actor->AddCoRenderMesh();
        auto* inventory = new CoInventory;
        ASSERT_TRUE(actor->AddComponent(inventory));
        inventory->SetOutfit(plain, true);
        // Read after the first outfit is put on, so the rebuild that may cause is not counted as
        // the command's.
        const uint32_t before = CoRenderMesh::Of(actor)->RefreshCount();
        auto* command = new CcActorSetOutfit;
        command->actorName = Name::Intern("Dressed");
        command->outfit = to;
        command->goreOnly = goreOnly;
        StartCommand(cutscene, *command);
        *atStart = inventory->GetOutfit();
        *refreshes = CoRenderMesh::Of(actor)->RefreshCount() - before;
        EndRun(cutscene, command);
        *afterwards = inventory->GetOutfit();
    }

    RsRef<Outfit> plain;
    RsRef<Outfit> bloody;
};

// The gate holds back only an outfit marked gore-only in a game that forbids gore. Of the three
// rows, just the second is refused, and an outfit without the mark is put on even with gore
// forbidden.
TEST_F(ActorOutfitTest, TheGameSetUpGatesAGoreOutfitAndTheSavedOneComesBack) {
    struct Case {
        bool goreAllowed;
        bool goreOnly;
        bool swapped;
    } cases[] = {{true, true, true}, {false, true, false}, {false, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "gore " << c.goreAllowed << " gore only " << c.goreOnly);
        RsRef<Outfit> atStart, afterwards;
        uint32_t refreshes = 0;
        Run(c.goreAllowed, c.goreOnly, bloody, &atStart, &refreshes, &afterwards);
        EXPECT_EQ(atStart == bloody, c.swapped);
        EXPECT_EQ(refreshes > 0, c.swapped);
        // Plain comes back whether or not the swap happened, so a refused swap must leave nothing
        // to undo.
        EXPECT_EQ(afterwards, plain);
    }
    // The outfit worn already: nothing is rebuilt.
    RsRef<Outfit> atStart, afterwards;
    uint32_t refreshes = 0;
    // Gore is allowed and the outfit is not gore-only, so the gate plays no part: the rebuild is
    // skipped only because the outfit is the same.
    Run(true, false, plain, &atStart, &refreshes, &afterwards);
    EXPECT_EQ(atStart, plain);
    EXPECT_EQ(refreshes, 0u);
}

}  // namespace
}  // namespace Yx::test
