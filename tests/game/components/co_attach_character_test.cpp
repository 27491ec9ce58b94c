// The attached characters: when the riders are made (component orders as a
// table), where they hang, their team, the messages passed on in entry
// order, death with the parent, shared idles, the weapon-modifier copy and
// the two script functions, with the replacement's refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/locomotion/co_locomotion_character.h"
#include "game/buffs/co_team.h"
#include "game/combat/co_weapon.h"
#include "game/combat/combat_messages.h"
#include "animation/co_skeleton.h"
#include "animation/rig.h"
#include "animation/skeleton.h"
#include "game/combat/test_damageable_fixture.h"
#include "game/combat/test_prototype_text.h"
#include "game/components/co_attach_character.h"
#include "game/mechs/co_inventory.h"
#include "game/rules/test_game_script_fixture.h"
#include "object/entity/messages.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "render/scene/co_render_mesh.h"

namespace Yx {

// A rider's component that writes down the messages its entity hears.
class AttachMessageLog : public Component {
    YX_RTTI_DECLARE(AttachMessageLog)
public:
    static const AttributeList& GetAttributeList() {
        static AttributeListHolder holder;
        return holder.Get<AttachMessageLog, Component>([](AttributeDeclarer<AttachMessageLog>&) {});
    }
    void HandleMessage(Message& message) override {
        if (RTTICast<TeamChangedMessage>(&message) == nullptr)
            Lines().push_back(std::string(GetEntity()->CStr()) + " " + message.GetType().GetName().CStr());
    }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
};

YX_RTTI_DEFINE(AttachMessageLog, Component)

namespace {

const char* const kAttachPrototypes =
    "Prototype { Name = Gun; Parent = BaseEntity; Components = [CoTransform { }, CoWeapon { }]; }\n"
    "Prototype { Name = Rider; Parent = BaseEntity; Components = [CoTransform { }, AttachMessageLog { }]; }\n"
    "Prototype { Name = Gunner; Parent = BaseEntity; Components = [CoTransform { }, CoInventory { RangedWeapon = "
    "Gun; AccessoriesNeedSkeleton = false; }]; }\n"
    "Prototype { Name = Mount_Test; Parent = BaseEntity; Components = [CoAttachCharacter { CharacterAttachInfo = [ "
    "AttachInfo { CharacterPrototype = Rider; AttachPositionOffset = <0, 2, 0>; DestroyOnParentDeath = true; }, "
    "AttachInfo { CharacterPrototype = Rider; MyAttachJoint = \"Saddle\"; AttachRotationOffset = <1, 0, 0>; } ]; "
    "}]; }\n"
    "Prototype { Name = Mount_Gunner; Parent = BaseEntity; Components = [CoAttachCharacter { SyncWeaponModifiers = "
    "true; CharacterAttachInfo = [ AttachInfo { CharacterPrototype = Gunner; }, AttachInfo { CharacterPrototype = "
    "Rider; } ]; }, CoTransform { }, CoTeam { }, CoInventory { RangedWeapon = Gun; AccessoriesNeedSkeleton = false; "
    "}]; }\n";

struct RiderEntry {
    const char* joint;  // "" for the transform
    const char* prototype;
    bool syncIdles = false;
    bool destroyOnParentDeath = false;
};

class CoAttachCharacterTest : public test::GameScriptFixtureOn<test::DamageableFixture> {
protected:
    void SetUp() override {
        GameScriptFixtureOn::SetUp();
        ASSERT_TRUE(prototypes.Install());
        EntityWorld::Register(&world);
        AttachMessageLog::Lines().clear();
    }
    void TearDown() override {
        world.DestroyAllEntities();
        rigs.clear();
        EntityWorld::Unregister(&world);
        prototypes.Uninstall();
        GameScriptFixtureOn::TearDown();
    }

    // A bare parent with its CoAttachCharacter first; the other components
    // come through Add.
    CoAttachCharacter* Parent(std::initializer_list<RiderEntry> riders, const char* name = "Mount") {
        Entity* entity = Entity::Create(Name::Intern(name), &world, &domain);
        entity->SetName(Name::Intern(name));
        auto* attach = new CoAttachCharacter;
        for (const RiderEntry& rider : riders) {
            AttachInfo entry;
            entry.myAttachJoint = Name::Intern(rider.joint);
            entry.characterPrototype.Set(FindPrototype(Name::Intern(rider.prototype)));
            entry.syncIdles = rider.syncIdles;
            entry.destroyOnParentDeath = rider.destroyOnParentDeath;
            attach->characterAttachInfo.PushBack(entry);
        }
        EXPECT_TRUE(entity->AddComponent(attach));
        return attach;
    }
    // Adds "T"ransform (at (5, 0, 0)), "S"keleton (a joint Saddle 1 up) or
    // tea"M" (team 3), one letter at a time.
    void Add(CoAttachCharacter* attach, char what) {
        Entity* entity = attach->GetEntity();
        if (what == 'T') {
            auto* transform = new CoTransform;
            EXPECT_TRUE(entity->AddComponent(transform));
            transform->SetAbsPosition(vec3(5.0f, 0.0f, 0.0f));
        } else if (what == 'S') {
            // The skeleton is there when the component arrives, as a
            // prototype's would be.
            auto& rig = *rigs.emplace_back(std::make_unique<Rig>());
            JointTransform local;
            local.SetIdentity();
            rig.AddJoint(Name::Intern("Root"), -1, local);
            local.translation = vec4(0.0f, 1.0f, 0.0f, 0.0f);
            rig.AddJoint(Name::Intern("Saddle"), 0, local);
            auto* skeleton = new CoSkeleton;
            skeleton->AdoptSkeleton(new Skeleton(&rig));
            EXPECT_TRUE(entity->AddComponent(skeleton));
        } else {
            auto* team = new CoTeam;
            EXPECT_TRUE(entity->AddComponent(team));
            team->SetTeam(3, false);
        }
    }
    CoAttachCharacter* Complete(std::initializer_list<RiderEntry> riders, const char* order = "MTS") {
        CoAttachCharacter* attach = Parent(riders);
        for (const char* c = order; *c != '\0'; ++c)
            Add(attach, *c);
        return attach;
    }
    static Entity* Rider(CoAttachCharacter* attach, uint32_t index) {
        return attach->characterAttachInfo[index].character.Peek();
    }

    test::OneFilePrototypes prototypes{kAttachPrototypes};
    std::vector<std::unique_ptr<Rig>> rigs;
};

// Which added component makes the riders: with a joint entry the later of
// transform and skeleton once a team is there; without, the later of
// transform and team.
TEST_F(CoAttachCharacterTest, RidersAreMadeWhenTheParentIsCompleteEnough) {
    struct Case {
        bool joint;
        const char* order;
        int attachedAfter;  // letters added until attached; 0: never
    };
    for (const Case& c : {Case{true, "MTS", 3}, Case{true, "MST", 3}, Case{true, "TSM", 0}, Case{true, "TM", 0},
                          Case{false, "TM", 2}, Case{false, "MT", 2}, Case{false, "MS", 0}}) {
        SCOPED_TRACE(std::string(c.joint ? "joint " : "transform ") + c.order);
        CoAttachCharacter* attach =
            c.joint ? Parent({{"", "Rider"}, {"Saddle", "Rider"}}) : Parent({{"", "Rider"}, {"", "Rider"}});
        int added = 0;
        for (const char* letter = c.order; *letter != '\0'; ++letter) {
            Add(attach, *letter);
            ++added;
            EXPECT_EQ(attach->IsAttached(), c.attachedAfter != 0 && added >= c.attachedAfter) << added;
        }
        // (A transform added after the skeleton reaches this component before
        // the skeleton, whose joints then cannot carry a rider yet.)
        if (c.attachedAfter != 0) {
            EXPECT_NE(Rider(attach, 0), nullptr);
            EXPECT_EQ(Rider(attach, 1) != nullptr, std::string(c.order) != "MST");
        }
        world.DestroyAllEntities();
        rigs.clear();
    }
}

// The transform rider hangs at its offset turned to its direction, the
// joint rider under the joint; both take the parent's team.
TEST_F(CoAttachCharacterTest, RidersHangAtTheirPlaceWithTheParentsTeam) {
    Entity* mount = Prototype::CreateEntity(vec3(5.0f, 0.0f, 0.0f), FindPrototype(Name::Intern("Mount_Test")), &domain,
                                            Prototype::kCreate_AddToWorld, quat::Identity(), &world);
    ASSERT_NE(mount, nullptr);
    CoAttachCharacter* attach = CoAttachCharacter::Of(mount);
    ASSERT_NE(attach, nullptr);
    ASSERT_EQ(attach->characterAttachInfo.Count(), 2u);
    EXPECT_EQ(attach->characterAttachInfo[1].myAttachJoint, Name::Intern("Saddle"));
    for (char letter : {'M', 'T', 'S'})
        Add(attach, letter);
    ASSERT_TRUE(attach->IsAttached());
    Entity* onTransform = Rider(attach, 0);
    Entity* onJoint = Rider(attach, 1);
    ASSERT_NE(onTransform, nullptr);
    ASSERT_NE(onJoint, nullptr);
    EXPECT_EQ(onTransform->GetCoTransform()->GetParent(), mount->GetCoTransform());
    const vec3 at = onTransform->GetCoTransform()->GetAbsPosition();
    EXPECT_NEAR(at.x, 5.0f, 1e-5f);
    EXPECT_NEAR(at.y, 2.0f, 1e-5f);
    const vec3 forward = quat::Rotate(vec3(0.0f, 0.0f, 1.0f), onJoint->GetCoTransform()->GetAbsTransform().rotation);
    EXPECT_NEAR(forward.x, 1.0f, 1e-4f);
    EXPECT_NEAR(onJoint->GetCoTransform()->GetAbsPosition().y, 1.0f, 1e-4f);
    EXPECT_EQ(CoTeam::Of(onTransform)->GetTeam(), 3);
    EXPECT_EQ(CoTeam::Of(onJoint)->GetTeam(), 3);
}

// A missing joint leaves the made character unparented and untracked.
TEST_F(CoAttachCharacterTest, AMissingJointLeavesTheRiderUntracked) {
    CoAttachCharacter* attach = Complete({{"NoSuchJoint", "Rider"}, {"", "Rider"}});
    EXPECT_TRUE(attach->IsAttached());
    EXPECT_EQ(Rider(attach, 0), nullptr);
    EXPECT_NE(Rider(attach, 1), nullptr);
}

// Six message types reach every rider in entry order; a team change
// reaches them only once attached, and riders made later take the then
// current team.
TEST_F(CoAttachCharacterTest, MessagesAndTeamChangesReachTheRiders) {
    CoAttachCharacter* attach = Parent({{"", "Rider"}, {"", "Gunner"}, {"", "Rider"}});
    Add(attach, 'T');
    auto* changed = new TeamChangedMessage();
    changed->newTeam = 5;
    SendMessage(changed, attach->GetEntity());
    auto* team = new CoTeam;
    ASSERT_TRUE(attach->GetEntity()->AddComponent(team));
    team->SetTeam(4, false);
    ASSERT_TRUE(attach->IsAttached());
    EXPECT_EQ(CoTeam::Of(Rider(attach, 0))->GetTeam(), 4);
    Rider(attach, 0)->SetName(Name::Intern("First"));
    Rider(attach, 2)->SetName(Name::Intern("Third"));

    changed = new TeamChangedMessage();
    changed->newTeam = 6;
    SendMessage(changed, attach->GetEntity());
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(CoTeam::Of(Rider(attach, i))->GetTeam(), 6) << i;

    AttachMessageLog::Lines().clear();
    SendMessage(new HideMessage(), attach->GetEntity());
    SendMessage(new UnhideMessage(), attach->GetEntity());
    SendMessage(new GeneratorAffectingEntitiesMessage(), attach->GetEntity());
    SendMessage(new GeneratorAffectingNoEntitiesMessage(), attach->GetEntity());
    SendMessage(new TurretDisableMessage(), attach->GetEntity());
    SendMessage(new TurretEnableMessage(), attach->GetEntity());
    SendMessage(new InteractionMessage(), attach->GetEntity());
    const std::vector<std::string> expected = {
        "First HideMessage",
        "Third HideMessage",
        "First UnhideMessage",
        "Third UnhideMessage",
        "First GeneratorAffectingEntitiesMessage",
        "Third GeneratorAffectingEntitiesMessage",
        "First GeneratorAffectingNoEntitiesMessage",
        "Third GeneratorAffectingNoEntitiesMessage",
        "First TurretDisableMessage",
        "Third TurretDisableMessage",
        "First TurretEnableMessage",
        "Third TurretEnableMessage",
    };
    EXPECT_EQ(AttachMessageLog::Lines(), expected);
}

// A kill destroys only the riders that die with the parent; their handles
// stay and read false once the riders are gone. Removing the component
// destroys the rest.
TEST_F(CoAttachCharacterTest, KillAndRemovalDestroyRiders) {
    CoAttachCharacter* attach = Complete({{"", "Rider", false, true}, {"", "Rider"}}, "MT");
    Entity* mount = attach->GetEntity();
    mount->SetName(Name::Intern("Mount"));
    SendMessage(new KilledMessage(), mount);
    EXPECT_TRUE(Rider(attach, 0)->IsDestroyed());
    EXPECT_FALSE(Rider(attach, 1)->IsDestroyed());
    EXPECT_EQ(Run("local t = game.GetAttachedCharacters('Mount') return #t, t[1] == false, t[2] == false"),
              Run("return 2, false, false"));
    world.ProcessDestroyList();
    EXPECT_FALSE(attach->characterAttachInfo[0].character.IsEmpty());
    EXPECT_EQ(Run("local t = game.GetAttachedCharacters('Mount') return #t, t[1] == false, t[2] == false"),
              Run("return 2, true, false"));
    Entity* survivor = Rider(attach, 1);
    ASSERT_TRUE(mount->RemoveComponent(attach));
    EXPECT_TRUE(survivor->IsDestroyed());
    delete attach;
}

// The parent's idle partner is the last SyncIdles rider's, also on a
// locomotion component that arrives after the riders; an empty MyStance
// leaves no requested stance.
TEST_F(CoAttachCharacterTest, SyncIdlesLastEntryWins) {
    CoAttachCharacter* attach = Complete({{"", "Rider", true}, {"", "Rider"}, {"", "Rider", true}}, "MT");
    auto* locomotion = new CoLocomotionCharacter;
    ASSERT_TRUE(attach->GetEntity()->AddComponent(locomotion));
    EXPECT_EQ(locomotion->GetIdlePartner(), Rider(attach, 2));
    EXPECT_EQ(locomotion->GetOverrideStance(), nullptr);
    Rider(attach, 2)->Destroy();
    world.ProcessDestroyList();
    attach->GetEntity()->RemoveComponent(locomotion);
    ASSERT_TRUE(attach->GetEntity()->AddComponent(locomotion));
    EXPECT_EQ(locomotion->GetIdlePartner(), nullptr);
}

// The parent's attack-rate sum 1.5 raises a rider's from 1.0 to 1.5 on the
// first tick and stays; the damage sum times the damage factor follows,
// the effective values clamped to the rider weapon's limits.
TEST_F(CoAttachCharacterTest, WeaponModifiersAreCopiedOnce) {
    Entity* mount = Prototype::CreateEntity(vec3(), FindPrototype(Name::Intern("Mount_Gunner")), &domain,
                                            Prototype::kCreate_AddToWorld, quat::Identity(), &world);
    ASSERT_NE(mount, nullptr);
    CoAttachCharacter* attach = CoAttachCharacter::Of(mount);
    ASSERT_TRUE(attach->IsAttached());
    ASSERT_TRUE(attach->syncWeaponModifiers);
    CoWeapon* parentWeapon = CoInventory::Of(mount)->GetCurrentWeapon();
    ASSERT_NE(parentWeapon, nullptr);
    parentWeapon->AttackRateModifier().Set(1.5f);
    parentWeapon->DamageModifier().Set(4.0f);
    CoWeapon* riderWeapon = CoInventory::Of(Rider(attach, 0))->GetCurrentWeapon();
    ASSERT_NE(riderWeapon, nullptr);
    for (int tick = 0; tick < 3; ++tick) {
        attach->Tick(1.0f / 30.0f);
        EXPECT_FLOAT_EQ(riderWeapon->AttackRateModifier().value, 1.5f) << tick;
        EXPECT_FLOAT_EQ(riderWeapon->AttackRateModifier().factor, 1.25f) << tick;
        EXPECT_FLOAT_EQ(riderWeapon->DamageModifier().value, 4.0f) << tick;
        EXPECT_FLOAT_EQ(riderWeapon->DamageModifier().factor, 2.0f) << tick;
    }
    parentWeapon->AttackRateModifier().Set(1.0f);
    attach->Tick(1.0f / 30.0f);
    EXPECT_FLOAT_EQ(riderWeapon->AttackRateModifier().value, 1.0f);
    EXPECT_FLOAT_EQ(attach->characterAttachInfo[1].lastAttackRate, 1.0f);
}

// The script's replacement: exact argument counts, a live entity with the
// component and a prototype; a non-string joint names the entries without
// a joint. A parent lacking what creation needs is left alone.
TEST_F(CoAttachCharacterTest, ReplaceAttachedCharacterScript) {
    CoAttachCharacter* attach = Complete({{"", "Rider"}, {"Saddle", "Rider"}});
    Entity* first = Rider(attach, 0);
    Entity* onJoint = Rider(attach, 1);
    for (const char* call :
         {"game.ReplaceAttachedCharacter('Mount', 'Gunner')", "game.ReplaceAttachedCharacter('Mount', 'Nope', 1)",
          "game.ReplaceAttachedCharacter('Mount', 'Gunner', 'Elsewhere')",
          "game.ReplaceAttachedCharacter('Mount', 'Gunner', 1, 2)", "game.GetAttachedCharacters()",
          "game.GetAttachedCharacters('Mount', 1)"}) {
        EXPECT_EQ(Run(call), "") << call;
        EXPECT_EQ(Rider(attach, 0), first) << call;
        EXPECT_FALSE(first->IsDestroyed()) << call;
    }
    EXPECT_EQ(Run("game.ReplaceAttachedCharacter('Nobody', 'Gunner', 1)").rfind("error:", 0), 0u);
    EXPECT_EQ(Rider(attach, 0), first);
    EXPECT_EQ(Run("game.ReplaceAttachedCharacter('Mount', 'Gunner', {})"), "");
    EXPECT_TRUE(first->IsDestroyed());
    ASSERT_NE(Rider(attach, 0), nullptr);
    EXPECT_NE(CoInventory::Of(Rider(attach, 0)), nullptr);
    EXPECT_EQ(Run("game.ReplaceAttachedCharacter('Mount', 'Gunner', 'Saddle')"), "");
    EXPECT_TRUE(onJoint->IsDestroyed());
    EXPECT_EQ(CoTeam::Of(Rider(attach, 1))->GetTeam(), 3);

    // Without a team, or a skeleton for a joint entry, nothing is made.
    CoAttachCharacter* bare = Parent({{"", "Rider"}, {"Saddle", "Rider"}}, "Bare");
    Add(bare, 'T');
    EXPECT_EQ(Run("game.ReplaceAttachedCharacter('Bare', 'Gunner', '')"), "");
    EXPECT_EQ(Rider(bare, 0), nullptr);
    Add(bare, 'M');
    EXPECT_EQ(Run("game.ReplaceAttachedCharacter('Bare', 'Gunner', 'Saddle')"), "");
    EXPECT_EQ(Rider(bare, 1), nullptr);
}

}  // namespace
}  // namespace Yx
