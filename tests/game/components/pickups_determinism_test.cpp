// Pickups and clean-up in whole mission games: two pilots sweep a field of
// the sample scrap (shared out as they pass), collect loot and cash (as
// suction would) and kill a scrap crate; scrap nobody takes and the sample
// corpses fade; twelve gibs fall on a ground box, the pool reclaiming the
// stopped ones; a gatherer brings scrap to its test creator; crickets chirp.
// 1,500 ticks. The second game runs on the other pilot's machine: no
// audio, a 4:3 display, the worlds' tasks on the main thread (two workers
// in the first), after the first game in the process; it traces alike.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "animation/co_ragdoll_gib.h"
#include "animation/co_skeleton.h"
#include "animation/rig_rows.h"
#include "animation/skeleton_pass.h"
#include "game/combat/co_damageable.h"
#include "game/combat/test_first_difference.h"
#include "game/components/co_controller_resource_gather_ai.h"
#include "game/components/co_derez.h"
#include "game/components/co_idle_sound.h"
#include "game/components/co_resource.h"
#include "game/components/test_game_spawn.h"
#include "game/components/test_standing_locomotion.h"
#include "game/player/camera_registry.h"
#include "game/player/co_controller_slave_player.h"
#include "game/rules/test_game_world_runner.h"
#include "game/rules/vantor_rules.h"
#include "object/entity/domain.h"
#include "object/entity/state_machine.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/rtti_define.h"
#include "object/script/script_object_args.h"
#include "physics/world/collision_layers.h"
#include "physics/world/kit_physics_world.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_world.h"
#include "profile/sample_data.h"
#include "sim/sim_world.h"
#include "support/fixtures/ragdoll_host_body.h"
#include "support/fixtures/ragdoll_rig.h"

namespace Yx {

// The mission rules with the scene staged at the start and its schedule run
// at the start of every tick. The players' input comes as the runner's
// peers send it (plain heartbeats), as the base rules take it.
class PickupSceneRules : public VantorRules {
    YX_RTTI_DECLARE(PickupSceneRules)
public:
    void CreateInputStreams() override { GameRules::CreateInputStreams(); }
    void OnGameStarted() override;
    void OnTick(float dt) override;

private:
    void Stage();
    void Schedule(uint32_t tick);
    Entity* Pilot(int32_t player);
};

YX_RTTI_DEFINE(PickupSceneRules, VantorRules)

namespace {

constexpr uint32_t kPickupTicks = 1500;
constexpr int kGibs = 12;
constexpr float kGatherStep = 0.2f;  // the gatherer's walk, units per tick

// The gibs' rig, made in code for both games.
RsRef<Rig> g_gibRig;

// A gib of the test ragdoll, 3 units above the ground box, made as
// dismemberment makes one: the pool asked for a slot first.
void SpawnGib(int index) {
    auto* game = static_cast<SimWorld*>(EntityWorld::Get(WORLD_Game));
    CoRagdollGib::ReclaimStoppedGib(game);
    Entity* entity = Entity::Create(Name::Intern("SceneGib"), game, Domain::GetDefault());
    // The body double reports the gib lying still on its support, so it
    // settles half a second after it is made and the pool can reclaim it.
    auto* body = new test::RagdollTestBody();
    body->mass = 2.0f;
    body->supported = true;
    entity->AddComponent(body);
    body->SetAbsPosition(vec3(-20.0f + 2.5f * float(index % 6), 3.0f, -20.0f - 3.0f * float(index / 6)));
    auto* skeleton = new CoSkeleton();
    skeleton->SetRig(g_gibRig);
    entity->AddComponent(skeleton);
    entity->AddComponent(new CoRagdollGib());
}

}  // namespace

Entity* PickupSceneRules::Pilot(int32_t player) { return GetPlayerEntity(player); }

void PickupSceneRules::OnGameStarted() {
    VantorRules::OnGameStarted();
    Stage();
}

void PickupSceneRules::Stage() {
    // The ground under the gibs: a fixed box whose top is at 0.
    if (auto* physics =
            dynamic_cast<KitPhysicsWorld*>(static_cast<SimWorld*>(EntityWorld::Get(WORLD_Game))->GetPhysicsWorld())) {
        PkBoxShape* box = PkBoxShape::Create(vec3(40, 0.5f, 40));
        PkRigidBodyDesc desc;
        desc.shape = box;
        desc.transform = Transform{vec3(0, -0.5f, -20), quat()};
        desc.motionType = PkMotionType::Fixed;
        desc.mass = 0.0f;
        desc.friction = 1.0f;
        desc.restitution = 0.0f;
        desc.filterInfo = kLAYER_Fixed;
        PkRigidBody* ground = PkRigidBody::Create(desc);
        PkRelease(box);
        physics->GetKitWorld()->AddObject(ground);
        ground->RemoveReference();
    }
    // Scrap along the pilots' two lanes (z 0 and 10), and four far off that
    // nobody takes: they hand over to the de-rez early.
    for (int i = 0; i < 10; ++i)
        test::SpawnInGame("Pickup_Scrap", vec3(-22.5f + 5.0f * float(i), 0.0f, 10.0f * float(i % 2)));
    for (int i = 0; i < 4; ++i)
        if (CoResource* scrap =
                CoResource::Of(test::SpawnInGame("Pickup_Scrap", vec3(40.0f + 3.0f * float(i), 0.0f, 60.0f)))) {
            scrap->lifetime = 4.0f + float(i);
            scrap->derezLifetime = 2.0f;
            scrap->derezFadeTime = 3.0f;
        }
    for (int i = 0; i < 2; ++i) {
        test::SpawnInGame("Pickup_Loot", vec3(-30.0f, 0.0f, 20.0f + 2.0f * float(i)),
                          i == 0 ? "SceneLoot0" : "SceneLoot1");
        test::SpawnInGame("Pickup_Cash", vec3(-30.0f, 0.0f, 26.0f + 2.0f * float(i)),
                          i == 0 ? "SceneCash0" : "SceneCash1");
    }
    test::SpawnInGame("Pickup_ScrapOnDie", vec3(30.0f, 0.0f, 20.0f), "SceneCrate");
    // The gatherer and its creator, with scrap only they reach.
    test::SpawnInGame("GathererCreator", vec3(0.0f, 0.0f, 40.0f), "SceneCreator");
    if (Entity* unit = test::SpawnInGame("Unit_Gatherer", vec3(2.0f, 0.0f, 40.0f), "SceneGatherer")) {
        auto* gatherer = CoControllerResourceGatherAI::Of(unit);
        StateMachine& machine = gatherer->GetOrCreateStateMachine();
        for (const char* state :
             {"CoControllerResourceGatherAI::FollowingCreator", "CoControllerResourceGatherAI::PathingToResource",
              "CoControllerResourceGatherAI::GatheringResource"})
            machine.AddState(Name::Intern(state));
        gatherer->SetCreator(FindEntityByName("SceneCreator"));
    }
    for (int i = 0; i < 3; ++i)
        test::SpawnInGame("Pickup_Scrap", vec3(-8.0f + 8.0f * float(i), 0.0f, 48.0f));
    test::SpawnInGame("Ambient_Cricket", vec3(-10.0f, 0.0f, 30.0f));
    test::SpawnInGame("Ambient_Cricket", vec3(10.0f, 0.0f, 30.0f));
}

void PickupSceneRules::Schedule(uint32_t tick) {
    // The pilots sweep their lanes, there and back every 300 ticks.
    for (int32_t player = 0; player < 2; ++player)
        if (Entity* pilot = Pilot(player)) {
            const float phase = float((tick + 150 * uint32_t(player)) % 300) / 300.0f;
            const float x = -30.0f + 60.0f * (phase < 0.5f ? 2.0f * phase : 2.0f - 2.0f * phase);
            pilot->GetCoTransform()->SetAbsPosition(vec3(x, 0.0f, 10.0f * float(player)));
        }
    // The gatherer walks to the scrap it chose, and back to its creator.
    if (Entity* unit = FindEntityByName("SceneGatherer"))
        if (CoControllerResourceGatherAI* gatherer = CoControllerResourceGatherAI::Of(unit)) {
            Entity* goal = gatherer->GetResource();
            if (goal == nullptr)
                goal = gatherer->GetCreator();
            if (goal != nullptr) {
                CoTransform* at = unit->GetCoTransform();
                const vec3 d = goal->GetCoTransform()->GetAbsPosition() - at->GetAbsPosition();
                const float length = d.Length();
                if (length > kGatherStep)
                    at->SetAbsPosition(at->GetAbsPosition() + d * (kGatherStep / length));
            }
        }
    // Suction's work: loot and cash for the pilots; the crate killed by
    // pilot 1; corpses; gibs from tick 60 on, one every 60.
    const struct {
        uint32_t tick;
        const char* name;
        int32_t player;
    } collects[] = {{200, "SceneLoot0", 0}, {260, "SceneCash0", 1}, {500, "SceneLoot1", 1}, {560, "SceneCash1", 0}};
    for (const auto& c : collects)
        if (tick == c.tick)
            if (CoResource* resource = CoResource::Of(FindEntityByName(c.name)))
                resource->Collect(Pilot(c.player));
    if (tick == 400)
        if (CoDamageable* crate = CoDamageable::Of(FindEntityByName("SceneCrate")))
            crate->Kill(kDAMAGE_Ranged, Pilot(1));
    if (tick % 250 == 100 && tick < 1200)
        if (Entity* corpse = test::SpawnInGame("Corpse_Test", vec3(20.0f, 0.0f, -10.0f - float(tick / 250))))
            if (CoDerez* derez = CoDerez::Of(corpse))
                derez->Init(2.0f, tick % 500 == 100, 0.0f, 3.0f);
    if (tick >= 60 && tick % 60 == 0 && tick / 60 <= uint32_t(kGibs))
        SpawnGib(int(tick / 60) - 1);
}

void PickupSceneRules::OnTick(float dt) {
    if (EntityWorld* game = EntityWorld::Get(WORLD_Game))
        Schedule(game->ElapsedTicks());
    VantorRules::OnTick(dt);
}

namespace {

constexpr const char* kScenePrototypes =
    "Prototype { Name = SlavePlayer; Parent = BaseEntity;"
    " Components = [CoTransform { }, CoControllerSlavePlayer { }, StandingLocomotion { }]; }\n"
    "Prototype { Name = SlaveCamera; Parent = BaseEntity; Components = [CoCamera { }]; }\n"
    "Prototype { Name = LocalPlayer; Parent = BaseEntity; Components = [CoTransform { }, CoControllerLocalPlayer { }]; "
    "}\n"
    "Prototype { Name = GameCamera; Parent = BaseEntity; Components = [CoCamera { }, CoCameraController { }]; }\n"
    "Prototype { Name = ScriptCamera; Parent = BaseEntity; Components = [CoCamera { }, CoCameraController { }]; }\n"
    "Prototype { Name = GathererCreator; Parent = BaseEntity; Components = [CoTransform { }]; }\n";

// What a tick's end shows (both games, in order).
struct PickupState {
    float scrap[2] = {0.0f, 0.0f};  // the pilots' controllers
    uint32_t pickups = 0;           // live resources
    uint32_t corpses = 0;           // live de-rez fades
    uint32_t gibs = 0;              // live gib ragdolls
    uint32_t freeGibs = 0;          // the Game world's pool
    int64_t cash = 0;
    bool gathering = false;  // the gatherer has chosen scrap
};

PickupState ReadPickupState() {
    PickupState state;
    EntityWorld* game = EntityWorld::Get(WORLD_Game);
    for (uint32_t i = 0; game != nullptr && i < game->EntityCount(); ++i) {
        Entity* entity = game->EntityAt(i);
        if (entity->IsDestroyed())
            continue;
        state.pickups += CoResource::Of(entity) != nullptr ? 1 : 0;
        state.corpses += CoDerez::Of(entity) != nullptr ? 1 : 0;
        state.gibs += entity->GetComponent<CoRagdollGib>() != nullptr ? 1 : 0;
        if (const CoControllerResourceGatherAI* gatherer = CoControllerResourceGatherAI::Of(entity))
            state.gathering = const_cast<CoControllerResourceGatherAI*>(gatherer)->GetResource() != nullptr;
    }
    state.freeGibs = CoRagdollGib::FreeGibs(WORLD_Game);
    if (VantorRules* rules = GetVantorRules()) {
        state.cash = rules->CashAwarded();
        for (int32_t player = 0; player < 2; ++player)
            if (const CoControllerSlavePlayer* pilot = CoControllerSlavePlayer::Of(rules->GetPlayerEntity(player)))
                state.scrap[player] = pilot->GetScrap();
    }
    return state;
}

class PickupGames : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        prototypeFiles["Data/All.proto"] =
            std::string(kScenePrototypes) + test::SampleText("Data/Prototypes/Pickups.proto");
        ASSERT_NE(CameraRegistry::Create(), nullptr);
        m_skeletonHooks = InstallSkeletonPassHooks();
        g_gibRig = test::AddRigRow([](Rig& rig) { test::BuildRagdollRig(rig, test::RagdollRigRecipe(), true); });
    }
    void TearDown() override {
        GameWorldRunner::TearDown();
        g_gibRig = RsRef<Rig>();
        SetAnimationHooks(m_skeletonHooks);
        CameraRegistry::Destroy();
    }

private:
    AnimationHooks m_skeletonHooks{};
};

TEST_F(PickupGames, FifteenHundredTicksTraceAlikeOnAnotherMachineAfterAnEarlierGame) {
    std::vector<PickupState> states;
    onTick = [&](uint32_t) { states.push_back(ReadPickupState()); };
    test::RunnerSetup setup;
    setup.players = 2;
    setup.randomSeed = 41;
    setup.rulesClass = "PickupSceneRules";
    setup.profile.workers = 2;
    test::LocalProfile other;
    other.localPlayer = 1;
    other.audio = false;
    other.displayWidth = 1024;
    other.displayHeight = 768;
    other.workers = 0;
    const test::TwoRuns runs = RunTwice(setup, {}, kPickupTicks, other);
    ASSERT_TRUE(runs.first.levelLoaded);
    ASSERT_EQ(runs.first.ticksRun, kPickupTicks);
    ASSERT_EQ(runs.second.ticksRun, kPickupTicks);
    ASSERT_EQ(states.size(), 2 * size_t(kPickupTicks));

    const PickupState& first = states[0];
    const PickupState& last = states[kPickupTicks - 1];
    EXPECT_GT(first.pickups, 20u);
    // The ten lane scraps, the crate's and the gatherer's three, each 10
    // shared by the two pilots; the far four went by de-rez.
    EXPECT_FLOAT_EQ(last.scrap[0] - first.scrap[0], 70.0f);
    EXPECT_FLOAT_EQ(last.scrap[1] - first.scrap[1], 70.0f);
    EXPECT_EQ(last.cash, 24);  // two of 12.9, 12 each
    EXPECT_EQ(last.pickups, 0u);
    EXPECT_EQ(last.corpses, 0u);
    // Twelve gibs through a pool of ten.
    EXPECT_EQ(last.gibs, 10u);
    bool gathered = false;
    for (size_t i = 0; i < kPickupTicks; ++i)
        gathered = gathered || states[i].gathering;
    EXPECT_TRUE(gathered);
    EXPECT_FALSE(test::TraceLinesOf(runs.first.trace, "Remove stopped ragdoll gib").empty());
    test::ExpectRunsAlike(runs);
}

}  // namespace
}  // namespace Yx
