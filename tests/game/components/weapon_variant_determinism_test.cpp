// The weapon kinds in whole games: two pilots with simulated player
// controllers fire the sample breath weapon and charged beam (and toggle the
// zoom) through lock-step weapon operations sent from their own machines,
// the sample mine layer lays its ring and detonates it twice, and the
// sample boss plays a clip whose events fire its current weapon, make
// explosions and start its scrap effect, while scripts aim and start its
// death ray; 900 ticks. Sweeps, rays and blast radii are answered from the
// entities' places. A second game on the other pilot's machine (audio off,
// effects answering null handles) traces alike.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "animation/anim_resource.h"
#include "animation/blend_node_control.h"
#include "animation/blend_stack.h"
#include "animation/co_skeleton.h"
#include "animation/rig_rows.h"
#include "animation/skeleton_pass.h"
#include "animation/test_rigs.h"
#include "core/memory.h"
#include "game/buffs/gameplay_anim_events.h"
#include "game/combat/co_damageable.h"
#include "game/combat/co_weapon.h"
#include "game/combat/combat_gameplay.h"
#include "game/combat/combat_physics.h"
#include "game/combat/combat_player_mech_seams.h"
#include "game/combat/test_damageable_fixture.h"
#include "game/combat/test_first_difference.h"
#include "game/combat/test_world_order_physics.h"
#include "game/combat/weapon_helpers.h"
#include "game/components/co_breath_weapon.h"
#include "game/components/co_charge_up_weapon.h"
#include "game/components/co_mine_layer.h"
#include "game/components/co_pacific_boss_death_ray.h"
#include "game/components/test_game_spawn.h"
#include "game/components/test_standing_locomotion.h"
#include "game/components/test_gameplay_probes.h"
#include "game/components/test_plain_body.h"
#include "game/mechs/co_inventory.h"
#include "game/player/camera_registry.h"
#include "game/player/co_controller_slave_player.h"
#include "game/rules/game_rules.h"
#include "game/rules/player_mech_seams.h"
#include "game/rules/rules_player_seams.h"
#include "game/rules/test_game_world_runner.h"
#include "object/entity/domain.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/rtti_define.h"
#include "object/script/script_object_args.h"
#include "object/script/script_state.h"
#include "object/script/script_test_support.h"
#include "physics/components/physics_rigid_body.h"
#include "platform/physkit/pk_rigid_body.h"
#include "profile/outfit.h"
#include "resources/rs_instance_mgr.h"
#include "sim/game_enums.h"
#include "sim/lockstep/input_message.h"

namespace Yx {

// Each pilot has a simulated player controller and a camera, made through
// the rules' seams as the mission rules do.
class VariantPilotRules : public GameRules {
    YX_RTTI_DECLARE(VariantPilotRules)
public:
    void OnGameStarted() override;

protected:
    void _CreatePlayer(int32_t, const vec3&, const quat&, const PlayerSetupData&, int32_t, RTTIPrototype*, int32_t,
                       int32_t playerIndex, uint32_t, bool, Entity*& outEntity) override;
};

YX_RTTI_DEFINE(VariantPilotRules, GameRules)

namespace {

constexpr uint32_t kVariantTicks = 900;
const Name kEye = Name::Intern("Eye");
const Name kHand = Name::Intern("Hand");

// What the game's scene needs beyond the prototypes: the boss's rig and
// clip, made in code for both games.
struct VariantScene {
    RsRef<Rig> rig;
    RsRef<AnimResource> clip;
    RsRef<PhysicsRigidBody> breathVolume;
};
VariantScene* g_scene = nullptr;

// A weapon of the sample prototype held (not attached) by holder in slot.
CoWeapon* Arm(Entity& holder, const char* prototype, int32_t slot, const vec3& at) {
    CoWeapon* weapon = CoWeapon::Of(test::SpawnInGame(prototype, at));
    if (weapon == nullptr)
        return nullptr;
    weapon->twinRole = CoWeapon::kTwin_Simulated;
    weapon->SetHolder(&holder, false, slot);
    return weapon;
}

// A damageable target with a body.
void MakeTarget(const vec3& at) {
    Entity* entity = Entity::Create(Name::Intern("VariantTarget"), EntityWorld::Get(WORLD_Game), Domain::GetDefault());
    auto* body = new test::PlainBody();
    entity->AddComponent(body);
    body->SetAbsPosition(at);
    body->SetMass(2.0f);
    auto* damageable = new CoDamageable();
    damageable->SetMaxHealth(1.0e6f);
    entity->AddComponent(damageable);
    damageable->currentHealth = 1.0e6f;
}

}  // namespace

void VariantPilotRules::_CreatePlayer(int32_t, const vec3&, const quat&, const PlayerSetupData&, int32_t,
                                      RTTIPrototype*, int32_t, int32_t playerIndex, uint32_t, bool,
                                      Entity*& outEntity) {
    const vec3 at(float(playerIndex) * 6.0f, 0.0f, 0.0f);
    outEntity = test::SpawnInGame("VariantPilot", at);
    Entity* lens = test::SpawnInGame("VariantCamera", at + vec3(0.0f, 3.0f, -6.0f));
    RulesPlayerSeams& seams = GetRulesPlayerSeams();
    if (outEntity != nullptr && lens != nullptr && seams.AddCameraEntry(*outEntity))
        seams.InitCameraViewport(*outEntity, *lens);
}

void VariantPilotRules::OnGameStarted() {
    for (int32_t player = 0; player < int32_t(PlayerCount()); ++player)
        if (Entity* entity = GetPlayerEntity(player))
            if (RulesPlayerController* controller = GetRulesPlayerSeams().GetPlayerController(*entity))
                controller->Restore();
    Entity* first = GetPlayerEntity(0);
    Entity* second = GetPlayerEntity(1);
    if (first == nullptr || second == nullptr || g_scene == nullptr)
        return;
    // The breath weapon's sweep volume (the sample names no body).
    if (CoWeapon* breath = Arm(*first, "Weapon_Breath", kSLOT_LeftArm1, vec3(0, 1, 0.5f)))
        breath->rigidBody = g_scene->breathVolume;
    Arm(*second, "Weapon_ChargeBeam", kSLOT_RightArm1, vec3(6, 1, 0.5f));
    Arm(*second, "Weapon_Zoom", kSLOT_RightArm2, vec3(6, 1, 0.5f));
    for (int i = 0; i < 6; ++i)
        MakeTarget(vec3(0.4f * float(i % 3) - 0.4f, 0.0f, 2.0f + 1.5f * float(i)));
    for (int i = 0; i < 2; ++i)
        MakeTarget(vec3(6.0f, 1.0f, -12.0f - 4.0f * float(i)));
    test::SpawnInGame("Emplacement_MineLayer", vec3(20, 0, 20), "TestMineLayer");

    // The boss: its rig, its clip on the idle layer, its ranged weapon and
    // the ray on its mount.
    Entity* boss = test::SpawnInGame("Boss_Test", vec3(-3, 0, 8), "TestBoss");
    CoSkeleton* skeleton = CoSkeleton::Of(boss);
    CoInventory* inventory = CoInventory::Of(boss);
    if (skeleton == nullptr || inventory == nullptr || !skeleton->CreateSkeleton(g_scene->rig))
        return;
    inventory->CreateWeaponEntity(PrototypeRef(FindPrototype(Name::Intern("Weapon_ChargeBeam"))), kSLOT_Ranged);
    AccessoryInfo mount;
    mount.accessoryName = Name::Intern("Boss_RayMount");
    mount.prototype = PrototypeRef(FindPrototype(Name::Intern("Weapon_DeathRay")));
    mount.joint = kEye;
    mount.probability = 1.0f;
    inventory->AttachAccessory(mount, true, false);
    if (BlendStack* stack = skeleton->GetRootBlendLayers())
        stack->AddNode(new BlendNode_Control(g_scene->clip, true), kAP_Idle, 0.0f, 0.0f);
}

namespace {

// Rays and sweeps answered from the damageable entities' places: a ray
// hits the nearest one within 1 unit of it, a sweep touches those within 4
// units ahead of the volume, in the world's order; blasts reach what lies
// within their radius.
class VariantPhysics : public test::WorldOrderPhysics {
public:
    int32_t CastRay(const vec3& from, const vec3& to, RayHit* hits, int32_t max, uint32_t,
                    const Entity* ignore) const override {
        const vec3 d = to - from;
        const float length = d.Length();
        if (max < 1 || length <= 0.0f)
            return 0;
        const vec3 u = d * (1.0f / length);
        Entity* best = nullptr;
        float bestAlong = length;
        test::ForEachLiveDamageable([&](Entity* entity, const vec3& at) {
            const float along = vec3::Dot(at - from, u);
            if (entity == ignore || along < 0.0f || along >= bestAlong || (from + u * along - at).Length() > 1.0f)
                return;
            best = entity;
            bestAlong = along;
        });
        if (best == nullptr)
            return 0;
        hits[0].fraction = bestAlong / length;
        hits[0].position = from + u * bestAlong;
        hits[0].direction = d;
        hits[0].normal = u * -1.0f;
        hits[0].material = 0;
        hits[0].entity.Set(best);
        return 1;
    }
    int32_t GetShapeContacts(const vec3& position, const quat&, const PkShape&, uint32_t,
                             Array<RayHit>& out) const override {
        test::ForEachLiveDamageable([&](Entity* entity, const vec3& at) {
            const vec3 d = at - position;
            if (d.z <= 0.0f || d.Length() > 4.0f)
                return;
            RayHit hit;
            hit.fraction = -0.1f;
            hit.position = at;
            hit.direction = d.SafeNormalize();
            hit.normal = hit.direction * -1.0f;
            hit.entity.Set(entity);
            PushBackRayHit(out, hit);
        });
        return int32_t(out.Count());
    }
};

// The pilots' inventories: the weapon each holds in a slot, found in the
// world's order; the rest is the combat library's.
class VariantMechSeams : public CombatPlayerMechSeams {
public:
    VariantMechSeams() : m_previous(SetPlayerMechSeams(this)) {}
    ~VariantMechSeams() override { SetPlayerMechSeams(m_previous); }
    VariantMechSeams(const VariantMechSeams&) = delete;
    VariantMechSeams& operator=(const VariantMechSeams&) = delete;

    bool HasInventory(const Entity& mech) const override { return CoControllerSlavePlayer::Of(&mech) != nullptr; }
    Entity* SlotEntity(const Entity& mech, int32_t slot) const override {
        EntityWorld* world = EntityWorld::Get(WORLD_Game);
        for (uint32_t i = 0; world != nullptr && i < world->EntityCount(); ++i) {
            Entity* entity = world->EntityAt(i);
            const CoWeapon* weapon = CoWeapon::Of(entity);
            if (weapon != nullptr && !entity->IsDestroyed() && weapon->GetHolder() == &mech &&
                weapon->GetSlot() == slot)
                return entity;
        }
        return nullptr;
    }

private:
    PlayerMechSeams* m_previous;
};

// Pilots are team 1; targets and the boss team 2.
int32_t VariantTeamOf(const Entity& entity) {
    if (CoControllerSlavePlayer::Of(&entity) != nullptr)
        return 1;
    return CoDamageable::Of(&entity) != nullptr ? 2 : -1;
}

// The rules' player lookup, which the mission rules would install.
Entity* VariantPlayer(int32_t index) {
    GameRules* rules = GameRules::Current();
    return rules != nullptr ? rules->GetPlayerEntity(index) : nullptr;
}

std::string SampleVariants() {
    std::ifstream in(YX_SAMPLE_DATA_DIR "/Data/Prototypes/WeaponVariants.proto");
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

class WeaponVariantGames : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        prototypeFiles["Data/All.proto"] =
            "Prototype { Name = VariantPilot; Parent = BaseEntity;"
            " Components = [CoTransform { }, CoControllerSlavePlayer { }, StandingLocomotion { }]; }\n"
            "Prototype { Name = VariantCamera; Parent = BaseEntity; Components = [CoCamera { FieldOfView = 60; }]; "
            "}\n" +
            SampleVariants();
        ASSERT_NE(CameraRegistry::Create(), nullptr);
        m_skeletonHooks = InstallSkeletonPassHooks();
        m_previousTeams = Entity::SetTeamRelations(&VariantTeamOf, test::TwoSidedTeamRelations());
        InputMessageHooks hooks = GetInputMessageHooks();
        m_previousMessageHooks = hooks;
        hooks.missionPlayer = &VariantPlayer;
        SetInputMessageHooks(hooks);
        // The sample effects play the probe's timeline.
        std::vector<RsMemFile::Entry> effects;
        for (const char* name :
             {"Effects/Weapons/Breath", "Effects/Weapons/Charge", "Effects/Weapons/Beam", "Effects/Boss/RayWarmUp",
              "Effects/Boss/RaySplash", "Effects/Boss/RayImpact", "Effects/Boss/Scrap"})
            effects.emplace_back(name, &Effect::StaticRsDescriptor(),
                                 test::MungedText("{ Timeline = [ProbeEvent { }]; }"));
        ASSERT_NE(AddFile("variant_effects.pak", effects), nullptr);

        m_scene = std::make_unique<VariantScene>();
        g_scene = m_scene.get();
        m_scene->rig = test::AddRigRow([](Rig& rig) {
            rig.AddJoint(Name::Intern("Root"), -1, test::MakeJoint(vec3()));
            rig.AddJoint(kHand, 0, test::MakeJoint(vec3(1.5f, 2.0f, 0.0f)));
            rig.AddJoint(kEye, 0, test::MakeJoint(vec3(0.0f, 4.0f, 1.0f)));
            const uint8_t levels[1] = {3};
            rig.SetLevelJointCounts(levels, 1);
        });
        m_scene->clip = BossClip();
        auto* volume = new (Memory::New(sizeof(PhysicsRigidBody), kMEMTAG_Gameplay)) PhysicsRigidBody();
        volume->m_pBody = PkRigidBody::CreateBox(vec3(1.0f, 1.0f, 2.0f), Transform(), 0);
        uint32_t ref = kRsNullRef;
        RsFixture::manager->BindRuntimeInstance(ref, &PhysicsRigidBody::StaticRsDescriptor(), volume);
        m_scene->breathVolume = RsRef<PhysicsRigidBody>(ref);
        m_scene->breathVolume.AddRef();
    }
    void TearDown() override {
        GameWorldRunner::TearDown();
        g_scene = nullptr;
        m_scene.reset();
        SetInputMessageHooks(m_previousMessageHooks);
        Entity::SetTeamRelations(m_previousTeams.teamIndex, m_previousTeams.table);
        SetAnimationHooks(m_skeletonHooks);
        CameraRegistry::Destroy();
    }

    // Two seconds, looping: the weapon fires again at 0.5 s, an explosion
    // at the eye at 1 s, the scrap effect at the hand at 1.5 s.
    RsRef<AnimResource> BossClip() {
        AnimResource* clip = AnimResource::Create();
        clip->SetDuration(2.0f);
        auto* fire = new AnimEvent_WeaponActivation();
        fire->jointName = kHand;
        clip->AddEvent(fire, 0.5f);
        auto* blast = new AnimEvent_MakeExplosion();
        blast->jointName = kEye;
        blast->explosion.damageAmount = 5.0f;
        blast->explosion.radius = 6.0f;
        clip->AddEvent(blast, 1.0f);
        auto* scrap = new AnimEvent_ScrapCreation();
        scrap->jointName = kHand;
        clip->AddEvent(scrap, 1.5f);
        uint32_t ref = kRsNullRef;
        RsFixture::manager->BindRuntimeInstance(ref, &AnimResource::StaticRsDescriptor(), clip);
        RsRef<AnimResource>(ref).AddRef();
        return RsRef<AnimResource>(ref);
    }

    static test::RunnerSetup GameSetup() {
        test::RunnerSetup setup;
        setup.players = 2;
        setup.randomSeed = 31;
        setup.rulesClass = "VariantPilotRules";
        return setup;
    }

    // Every 300 ticks pilot 0 breathes from +30 to +120, pilot 1 charges
    // its beam from +60 (it fires from two seconds on, for three) and lets
    // go at +260, and toggles its zoom at +100 and +140; operations outside
    // the slot and code ranges come from pilot 0's machine at +250. Scripts
    // aim the boss's ray at tick 120 and start it at 300; the mine layer's
    // upgrade detonates the ring at 450 and 800.
    void Schedule(uint32_t tick) {
        const auto operation = [&](int32_t player, uint8_t slot, uint8_t code) {
            auto* message = new InputMessage_WeaponOperation();
            message->slot = slot;
            message->operation = code;
            PeerGateway(player)->SendInputMessage(message);
        };
        const uint32_t phase = tick % 300;
        if (phase == 30)
            operation(0, kSLOT_LeftArm1, kWO_BeginFire);
        if (phase == 120)
            operation(0, kSLOT_LeftArm1, kWO_EndFire);
        if (phase == 60)
            operation(1, kSLOT_RightArm1, kWO_BeginFire);
        if (phase == 260)
            operation(1, kSLOT_RightArm1, kWO_EndFire);
        if (phase == 100 || phase == 140)
            operation(1, kSLOT_RightArm2, kWO_BeginFire);
        if (phase == 250) {
            operation(0, 15, kWO_BeginFire);
            operation(0, kSLOT_LeftArm1, 9);
        }
        if (GameScriptState() == nullptr)
            return;
        if (tick == 120)
            test::RunScriptText(GameScriptState()->L(),
                                "game.BeginTargetingDeathRay('TestBoss', 'Boss_RayMount', 'Eye', true)");
        if (tick == 300)
            test::RunScriptText(GameScriptState()->L(), "game.InitDeathRayActive('TestBoss', 'Boss_RayMount')");
        if (tick == 450 || tick == 800)
            if (Entity* layer = FindEntityByName("TestMineLayer"))
                GetCombatGameplay().DetonateMines(*layer);
    }

    VariantPhysics physics;
    VariantMechSeams mech;

private:
    std::unique_ptr<VariantScene> m_scene;
    AnimationHooks m_skeletonHooks{};
    Entity::TeamRelations m_previousTeams;
    InputMessageHooks m_previousMessageHooks{};
};

// What the game's state shows each tick (read after the tick, both games).
struct VariantState {
    bool breathing = false;     // pilot 0's breath weapon
    bool beamFiring = false;    // pilot 1's charged beam
    bool rayTargeting = false;  // the boss's death ray
    float breathDamage = 0.0f;  // taken by the targets in the breath's reach
    float beamDamage = 0.0f;    // taken by the beam's targets
    uint32_t mines = 0;         // live mines
};

VariantState ReadVariantState() {
    VariantState state;
    EntityWorld* game = EntityWorld::Get(WORLD_Game);
    for (uint32_t i = 0; game != nullptr && i < game->EntityCount(); ++i) {
        Entity* entity = game->EntityAt(i);
        if (entity->IsDestroyed())
            continue;
        if (const auto* ray = entity->GetComponent<CoPacificBossDeathRay>())
            state.rayTargeting = ray->IsTargeting();
        else if (const auto* breath = entity->GetComponent<CoBreathWeapon>())
            state.breathing = breath->IsBreathing();
        const auto* beam = entity->GetComponent<CoChargeUpWeapon>();
        if (beam != nullptr && CoControllerSlavePlayer::Of(beam->GetHolder()) != nullptr)
            state.beamFiring = beam->IsFiring();
        state.mines += entity->GetPrototypeName() == Name::Intern("Mine_Proximity") ? 1 : 0;
        const CoDamageable* damageable = CoDamageable::Of(entity);
        if (damageable != nullptr && entity->GetName() == Name::Intern("VariantTarget")) {
            const float taken = damageable->GetMaxHealth() - damageable->currentHealth;
            (entity->GetCoTransform()->GetAbsPosition().x > 3.0f ? state.beamDamage : state.breathDamage) += taken;
        }
    }
    return state;
}

TEST_F(WeaponVariantGames, NineHundredTicksTraceAlikeOnTheOtherPilotsMachine) {
    std::vector<VariantState> states;
    onTick = [&](uint32_t tick) {
        Schedule(tick);
        states.push_back(ReadVariantState());
    };
    test::LocalProfile other;
    other.localPlayer = 1;
    other.audio = false;
    other.effects = false;
    const test::TwoRuns runs = RunTwice(GameSetup(), {}, kVariantTicks, other);
    ASSERT_TRUE(runs.first.levelLoaded);
    ASSERT_EQ(runs.first.ticksRun, kVariantTicks);
    ASSERT_EQ(runs.second.ticksRun, kVariantTicks);
    ASSERT_EQ(states.size(), 2 * size_t(kVariantTicks));

    // An operation sent once tick t has run acts in tick t + 1 + lead, on
    // every machine: the breath from 30 to 120 of each 300; the refused
    // operations at 250 start nothing.
    const uint32_t arrive = 1 + InputLead();
    for (uint32_t cycle = 0; cycle < kVariantTicks; cycle += 300) {
        SCOPED_TRACE(cycle);
        EXPECT_FALSE(states[cycle + 29 + arrive].breathing);
        EXPECT_TRUE(states[cycle + 30 + arrive].breathing);
        EXPECT_TRUE(states[cycle + 119 + arrive].breathing);
        EXPECT_FALSE(states[cycle + 120 + arrive].breathing);
        for (uint32_t t = cycle + 240; t < cycle + 300; ++t)
            ASSERT_FALSE(states[t].breathing) << t;
    }
    // The beam charges for 60 ticks (two seconds), then fires for 90; the
    // ray aims from 120 until it is started at 300; the ring is full before
    // the first detonation and gone a second after it.
    const uint32_t charged = 60 + arrive + 60;
    EXPECT_FALSE(states[charged - 1].beamFiring);
    EXPECT_TRUE(states[charged].beamFiring);
    EXPECT_TRUE(states[charged + 90].beamFiring);
    EXPECT_FALSE(states[charged + 91].beamFiring);
    EXPECT_FALSE(states[100].rayTargeting);
    EXPECT_TRUE(states[200].rayTargeting);
    EXPECT_FALSE(states[400].rayTargeting);
    EXPECT_EQ(states[449].mines, 4u);
    EXPECT_EQ(states[449 + 31].mines, 0u);
    const VariantState& last = states[kVariantTicks - 1];
    EXPECT_GT(last.breathDamage, 0.0f);
    EXPECT_GT(last.beamDamage, 0.0f);
    const std::string& trace = runs.first.trace;
    EXPECT_EQ(test::TraceLinesOf(trace, "InputMessage_WeaponOperation").size(), 24u);
    // The clip's events: the boss's weapon restarted and blasts at its eye.
    EXPECT_GE(test::TraceLinesOf(trace, "CoWeapon::BeginFire").size(), 20u);
    for (const char* line : {"Entity::Create Mine_Proximity", "Entity::Create AccessoryBoss_RayMount"})
        EXPECT_NE(trace.find(line), std::string::npos) << line;
    test::ExpectRunsAlike(runs);
}

}  // namespace
}  // namespace Yx
