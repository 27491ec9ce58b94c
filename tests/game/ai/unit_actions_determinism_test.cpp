// The unit actions in whole games: two AI melee units attack a target
// through its slots with the sample melee combos (their clips made in
// memory), a gunner fires through its stance's ranged clips, a unit is
// knocked down and gets up again and again, and a speaker says a line
// every few seconds. Two games in a row, the second with another camera
// aspect, another local player and another worker count, trace alike;
// another seed changes the combo transitions chosen.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "animation/animation_actions.h"
#include "animation/co_skeleton.h"
#include "animation/locomotion/co_locomotion_character.h"
#include "animation/rig_rows.h"
#include "animation/skeleton_pass.h"
#include "animation/stance.h"
#include "animation/test_rigs.h"
#include "core/memory.h"
#include "core/string.h"
#include "dialogue/co_voice.h"
#include "dialogue/say_line_action.h"
#include "game/ai/co_combat_reservation.h"
#include "game/ai/co_controller_ai.h"
#include "game/ai/combo_anim_action.h"
#include "game/ai/combo_data.h"
#include "game/ai/fire_weapon_action.h"
#include "game/ai/melee_attack_action.h"
#include "game/ai/test_ai_world.h"
#include "game/ai/test_sample_records.h"
#include "game/combat/test_first_difference.h"
#include "game/rules/game_rules.h"
#include "game/rules/test_game_world_runner.h"
#include "navigation/co_locomotion.h"
#include "object/entity/domain.h"
#include "object/entity/entity_partition.h"
#include "object/entity/state_machine.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/rtti_define.h"
#include "physics/character/co_physics_character.h"
#include "physics/world/collision_layers.h"
#include "resources/rs_munged_round_trip.h"
#include "resources/rs_test_support.h"

namespace Yx {

namespace {

// What both games share: the clips, the sample combos, the gunner's stance
// and the units' rig.
struct ActionsData {
    ComboPose* pose = nullptr;
    StanceRef gunnerStance;
    RsRef<Rig> rig;
    RsRef<AnimResource> speech;
};
ActionsData* g_actions = nullptr;

class ActionsLocomotion : public CoLocomotion {
public:
    float GetMaxSpeed(float scale) const override { return 4.0f * scale; }
};

// A gun that may always fire.
class ActionsGun : public CoWeapon {
public:
    bool CanFireAtTarget() override { return true; }
};

}  // namespace

// Rules that stage the scene at their first tick and then run each unit's
// action, starting a new one when it ends, and trace what the units do.
class UnitActionsRules : public GameRules {
    YX_RTTI_DECLARE(UnitActionsRules)
public:
    void OnTick(float dt) override {
        if (++m_tick == 1)
            Stage();
        else
            Drive(dt);
        GameRules::OnTick(dt);
    }
    void OnLevelUnloading() override {
        for (std::unique_ptr<Action>& action : m_actions) {
            if (action != nullptr && action->GetStatus() == Action::InProgress)
                action->Deactivate();
            action.reset();
        }
        for (EntityRef& unit : m_units)
            unit.Reset();
        m_target.Reset();
        m_inventory.reset();
        EntityPartition::SetHooks(m_previousHooks);
        GameRules::OnLevelUnloading();
    }

private:
    enum Unit { kMelee0, kMelee1, kGunner, kFaller, kSpeaker, kUnitCount };

    // A unit of team at at (test::MakeTeamUnit; a physics character in
    // place of its body with character), its damageable of huge health
    // and, with skeleton, a skeleton over the shared rig.
    Entity* Make(const char* name, int32_t team, const vec3& at, bool skeleton, bool character = false);
    void Stage();
    void Drive(float dt);
    // A fresh action for unit u, activated as its parent would.
    void Start(int u);

    uint32_t m_tick = 0;
    EntityRef m_target;
    EntityRef m_units[kUnitCount];
    std::unique_ptr<Action> m_actions[kUnitCount];
    std::unique_ptr<test::AIWeaponInventory> m_inventory;
    EntityPartitionHooks m_previousHooks;
};

YX_RTTI_DEFINE(UnitActionsRules, GameRules)

Entity* UnitActionsRules::Make(const char* name, int32_t team, const vec3& at, bool skeleton, bool character) {
    EntityWorld* world = EntityWorld::Get(WORLD_Game);
    Entity* entity = nullptr;
    if (character) {
        entity = Entity::Create(Name::Intern(name), world, Domain::GetDefault());
        entity->SetCreating(true);
        auto* body = new CoPhysicsCharacter();
        entity->AddComponent(body);
        body->SetAbsPosition(at);
        auto* teamComponent = new CoTeam();
        entity->AddComponent(teamComponent);
        teamComponent->SetTeam(team, false);
        entity->AddComponent(new CoDamageable());
    } else {
        entity = test::MakeTeamUnit(world, Domain::GetDefault(), name, team, at);
    }
    entity->SetName(Name::Intern(name));
    CoDamageable::Of(entity)->SetMaxHealth(1.0e9f);
    if (skeleton) {
        auto* component = new CoSkeleton();
        component->SetRig(g_actions->rig);
        entity->AddComponent(component);
    }
    return entity;
}

void UnitActionsRules::Stage() {
    EntityPartition* partition = test::StageRunnerScene(m_previousHooks);
    EntityWorld* world = EntityWorld::Get(WORLD_Game);
    m_inventory = std::make_unique<test::AIWeaponInventory>();

    Entity* target = Make("Target", 1, vec3(), false);
    auto* reservation = new CoCombatReservation();
    reservation->numSlots = 5;
    reservation->meleeSlotCircleRadius = 2.0f;
    target->AddComponent(reservation);
    reservation->BuildSlots();
    target->SetCreating(false);
    partition->Insert(*target);
    m_target.Set(target);
    SetPlayerEntity(0, target);

    // The melee units stand on two of the target's slots, facing it.
    vec3 places[kUnitCount] = {reservation->SlotPoint(1, 0.5f, true), reservation->SlotPoint(3, 0.5f, true),
                               vec3(-8.0f, 0.0f, 3.0f), vec3(10.0f, 0.0f, 10.0f), vec3(-10.0f, 0.0f, -10.0f)};
    float headings[kUnitCount] = {};
    for (int u = kMelee0; u <= kMelee1; ++u)
        headings[u] = RadToDeg(std::atan2(-places[u].x, -places[u].z));
    const char* names[kUnitCount] = {"Melee0", "Melee1", "Gunner", "Faller", "Speaker"};
    for (int u = 0; u < kUnitCount; ++u) {
        Entity* unit = Make(names[u], 2, places[u], u != kFaller, u == kFaller);
        unit->GetCoTransform()->SetAbsOrientation(quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), DegToRad(headings[u])));
        if (u == kMelee0 || u == kMelee1 || u == kGunner) {
            auto* ai = new CoControllerAI();
            ai->SetSightFOVAngle(360.0f);
            unit->AddComponent(ai);
            if (u != kGunner)
                unit->AddComponent(new ActionsLocomotion());
            Entity* weaponEntity = Entity::Create(Name::Intern("Weapon"), world, Domain::GetDefault());
            CoWeapon* weapon = u == kGunner ? new ActionsGun() : new CoWeapon();
            weapon->meleeRange = u == kGunner ? 0.0f : 1.5f;
            weapon->range = u == kGunner ? 40.0f : 0.0f;
            weaponEntity->AddComponent(weapon);
            m_inventory->weapons[unit] = weaponEntity;
        }
        if (u == kGunner) {
            auto* character = new CoLocomotionCharacter();
            unit->AddComponent(character);
            character->SetStance(g_actions->gunnerStance.Get(), 0.0f);
        }
        if (u == kSpeaker)
            unit->AddComponent(new CoVoice());
        unit->SetCreating(false);
        partition->Insert(*unit);
        m_units[u].Set(unit);
    }
    for (int u = 0; u < kUnitCount; ++u)
        Start(u);
}

void UnitActionsRules::Start(int u) {
    Entity* unit = m_units[u].Peek();
    Entity* target = m_target.Peek();
    if (unit == nullptr)
        return;
    Action* action = nullptr;
    Component* owner = nullptr;
    switch (u) {
        case kMelee0:
        case kMelee1: {
            // The slots become valid over the first ticks: until then the
            // reservation is refused and the action fails at once.
            if (CoCombatReservation* reservation = CoCombatReservation::Of(target))
                reservation->Reserve(unit);
            auto* melee = new MeleeAttackAction(target, false);
            melee->SetCurrentPose(g_actions->pose);
            action = melee;
            owner = CoControllerAI::Of(unit);
            break;
        }
        case kGunner: {
            auto* fire = new FireWeaponAction(target);
            fire->SetShots(3);
            action = fire;
            owner = CoControllerAI::Of(unit);
            break;
        }
        case kFaller: {
            // Knocked down, then up again.
            CoPhysicsCharacter* body = CoPhysicsCharacter::Of(unit);
            if (body != nullptr)
                body->SwitchToState(CoPhysicsCharacter::kPhysKnockedDown);
            action = new GetUpAction();
            owner = body;
            break;
        }
        default:
            action = new SayLineAction(unit, SoundCue{Name::Intern("DT_Taunt")}, 1, RsRef<AnimResource>(),
                                       g_actions->speech, false, false, 9, 8);
            owner = CoSkeleton::Of(unit);
            break;
    }
    m_actions[u].reset(action);
    action->SetOwner(owner);
    action->OnActivate();
}

void UnitActionsRules::Drive(float dt) {
    String line;
    for (int u = 0; u < kUnitCount; ++u) {
        Action* action = m_actions[u].get();
        if (action == nullptr)
            continue;
        // The speaker's voice finishes its line two seconds in.
        if (u == kSpeaker && m_tick % 90 == 60)
            if (auto* voice = m_units[u].Peek() != nullptr ? m_units[u].Peek()->GetComponent<CoVoice>() : nullptr)
                voice->EndLine(false);
        Action::Status status = action->GetStatus();
        if (status == Action::Inactive || status == Action::InProgress)
            status = action->Tick(dt);
        AppendSyncTraceHex(line, uint32_t(status));
        const Action* child = action->FirstLiveChild();
        uint32_t clip = 0;
        if (child != nullptr && child->IsA(ComboAnimAction::StaticType()))
            clip = static_cast<const ComboAnimAction*>(child)->GetClip().Value();
        AppendSyncTraceHex(line, clip);
        // A unit whose action ended starts another after a pause.
        if (status != Action::InProgress && m_tick % 30 == uint32_t(u))
            Start(u);
    }
    const CoPhysicsCharacter* faller = CoPhysicsCharacter::Of(m_units[kFaller].Peek());
    AppendSyncTraceHex(line, faller != nullptr && faller->IsKnockedDown() ? 1u : 0u);
    WriteGameSyncTraceLine("UnitActions", line.CStr());
}

namespace {

class UnitActionsGames : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        m_hooks = InstallSkeletonPassHooks();
        RegisterDamageTypesEnum();
        RegisterDirectionsEnum();
        RegisterInventorySlotsEnum();
        RegisterCollisionLayerNames();
        RegisterTargetModes();
        ASSERT_NE(AddFile("Actions.~p", {Entry("Gameplay/Combos/Grunt_Ready", ComboPose::StaticRsDescriptor(),
                                               "Gameplay/Combos/Grunt_Ready.CbPos"),
                                         Entry("Gameplay/Combos/Grunt_Slash", ComboAnim::StaticRsDescriptor(),
                                               "Gameplay/Combos/Grunt_Slash.CbAnm"),
                                         Entry("Gameplay/Combos/Grunt_Stab", ComboAnim::StaticRsDescriptor(),
                                               "Gameplay/Combos/Grunt_Stab.CbAnm")}),
                  nullptr);
        m_data = std::make_unique<ActionsData>();
        g_actions = m_data.get();
        // The combos' clips are made here: a slash of 0.9 s, a stab of 0.7 s.
        for (const auto& [name, seconds] : {std::pair<const char*, float>{"Gameplay/Combos/Grunt_Slash", 0.9f},
                                            std::pair<const char*, float>{"Gameplay/Combos/Grunt_Stab", 0.7f}}) {
            RsRef<ComboAnim> combo(Rs_ResolveName(name, ComboAnim::StaticRsDescriptor()));
            combo.AddRef();
            auto* record = const_cast<ComboAnim*>(combo.Get());
            ASSERT_NE(record, nullptr) << name;
            record->animation = Clip(seconds);
        }
        RsRef<ComboPose> pose(Rs_ResolveName("Gameplay/Combos/Grunt_Ready", ComboPose::StaticRsDescriptor()));
        pose.AddRef();
        m_data->pose = const_cast<ComboPose*>(pose.Get());
        ASSERT_NE(m_data->pose, nullptr);
        auto* stance = new (Memory::New(sizeof(Stance), kMEMTAG_Gameplay)) Stance();
        stance->rangedAttackAnims.PushBack(Stance::RangedAttackAnim(1.0f, Clip(0.4f)));
        stance->rangedAttackAnims.PushBack(Stance::RangedAttackAnim(2.0f, Clip(0.6f)));
        uint32_t ref = kRsNullRef;
        RsFixture::manager->BindRuntimeInstance(ref, &Stance::StaticRsDescriptor(), stance);
        m_data->gunnerStance = StanceRef(ref);
        m_data->gunnerStance.AddRef();
        m_data->rig = test::AddRigRow([](Rig& rig) {
            rig.AddJoint(Name::Intern("Root"), -1, test::MakeJoint(vec3()));
            rig.AddJoint(Name::Intern("Spine1"), 0, test::MakeJoint(vec3(0.0f, 1.0f, 0.0f)));
            const uint8_t levels[1] = {2};
            rig.SetLevelJointCounts(levels, 1);
        });
        m_data->speech = Clip(1.5f);
    }
    void TearDown() override {
        GameWorldRunner::TearDown();
        g_actions = nullptr;
        m_data.reset();
        SetAnimationHooks(m_hooks);
    }
    static test::MemRsFile::Entry Entry(const char* name, const Rs_Descriptor& descriptor, const char* path) {
        return test::SampleEntry(name, descriptor, path);
    }
    // A clip of seconds, held for both games.
    RsRef<AnimResource> Clip(float seconds) {
        AnimResource* clip = AnimResource::Create();
        clip->SetDuration(seconds);
        uint32_t ref = kRsNullRef;
        RsFixture::manager->BindRuntimeInstance(ref, &AnimResource::StaticRsDescriptor(), clip);
        RsRef<AnimResource>(ref).AddRef();
        return RsRef<AnimResource>(ref);
    }
    static test::RunnerSetup Setup(uint32_t seed) {
        test::RunnerSetup setup;
        setup.players = 2;
        setup.randomSeed = seed;
        setup.rulesClass = "UnitActionsRules";
        setup.profile.workers = 0;
        return setup;
    }

private:
    std::unique_ptr<ActionsData> m_data;
    AnimationHooks m_hooks{};
    // Room everywhere: the target's slots become valid.
    test::ClearanceNavigation m_navigation;
};

// One "UnitActions" line: each unit's action status and combo clip.
struct Fields {
    std::string status[5];
    std::string clip[5];
};

std::vector<Fields> FieldsOf(const std::vector<std::string>& lines) {
    std::vector<Fields> out;
    for (const std::string& line : lines) {
        std::istringstream in(line.substr(std::string("UnitActions ").size()));
        Fields f;
        for (int u = 0; u < 5; ++u)
            in >> f.status[u] >> f.clip[u];
        out.push_back(f);
    }
    return out;
}

// The melee units' combo clips, each run of ticks of one clip once.
std::vector<std::string> ClipsInTurn(const std::vector<Fields>& lines) {
    std::vector<std::string> out;
    for (int u = 0; u < 2; ++u) {
        std::string last;
        for (const Fields& f : lines)
            if (f.clip[u] != last && (last = f.clip[u]) != "0x00000000")
                out.push_back(std::to_string(u) + " " + last);
    }
    return out;
}

TEST_F(UnitActionsGames, TwoGamesOnOtherProfilesTraceAlikeAndAnotherSeedChoosesOtherCombos) {
    test::LocalProfile other;
    other.workers = 2;
    other.localPlayer = 1;
    other.displayWidth = 1024;
    other.displayHeight = 768;
    const test::TwoRuns runs = RunTwice(Setup(5), {}, 600, other);
    ASSERT_TRUE(runs.first.levelLoaded);
    ASSERT_EQ(runs.second.ticksRun, 600u);
    const std::vector<std::string> scene = test::TraceLinesOf(runs.first.trace, "UnitActions ");
    ASSERT_GE(scene.size(), 590u);
    test::ExpectRunsAlike(runs);
    // The scene did what it is for: both melee units attacked with combos,
    // the gunner and the speaker finished their actions, the faller got up.
    const std::vector<Fields> fields = FieldsOf(scene);
    int combos[2] = {0, 0};
    int ended[3] = {0, 0, 0};
    for (const Fields& line : fields) {
        for (int u = 0; u < 2; ++u)
            combos[u] += line.clip[u] != "0x00000000" ? 1 : 0;
        for (int u = 2; u < 5; ++u)
            ended[u - 2] += line.status[u] == "0x00000002" ? 1 : 0;
    }
    EXPECT_GT(combos[0], 0);
    EXPECT_GT(combos[1], 0);
    for (int count : ended)
        EXPECT_GT(count, 0);

    // Another seed: other transitions (the combos' clips in turn).
    const test::RunResult reseeded = Run(Setup(6), {}, 600);
    EXPECT_NE(ClipsInTurn(FieldsOf(test::TraceLinesOf(reseeded.trace, "UnitActions "))), ClipsInTurn(fields));
}

}  // namespace
}  // namespace Yx
