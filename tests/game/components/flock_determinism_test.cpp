// Flocks in whole games, 3,000 ticks: the sample gnats follow the first
// player's double as it walks, the sample fish school round their leader
// and die and respawn, and the sample crows, their leader hanging under a
// walker with the sample's four perches, land while it stands, take off
// when it walks or the player comes near, and cross-fade their wings. A
// second game on the other player's peer, with audio, effects and gore off,
// resources preloaded, another camera and display and no workers, traces
// alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "animation/anim_resource.h"
#include "animation/attachment_point_table.h"
#include "animation/co_skeleton.h"
#include "animation/stance.h"
#include "game/combat/combat_physics.h"
#include "game/combat/test_combat_skeleton.h"
#include "game/combat/test_first_difference.h"
#include "game/components/co_flying_shepherd.h"
#include "game/components/test_flock_doubles.h"
#include "support/fixtures/flock_ground.h"
#include "game/mechs/test_sample_manifest.h"
#include "game/rules/game_rules.h"
#include "game/rules/test_game_world_runner.h"
#include "game/rules/test_rules_players.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/rtti_define.h"
#include "physics/world/physics_world_seams.h"
#include "profile/sample_data.h"
#include "resources/rs_instance_mgr.h"
#include "sim/game_enums.h"
#include "support/fixtures/bodiless_physics.h"

namespace Yx {

// The most agents of each flock seen in a tick, the fish removals and the
// crow states seen at all, over every game.
struct FlockSceneSeen {
    uint32_t gnats = 0;
    uint32_t fish = 0;
    uint32_t crows = 0;
    uint32_t fishRemovals = 0;
    bool states[5] = {};
};

// Runs the scene's schedule from inside the Game world's tick.
class FlockSceneDirector : public Component {
    YX_RTTI_DECLARE(FlockSceneDirector)
public:
    // The crows' stance with clips the stacks can play (the sample's clips
    // have no files).
    static inline RsRef<Stance> crowStance;
    static inline FlockSceneSeen seen;

    void Tick(float) override;
    // The walker's skeleton double lets go of the walker with the scene.
    void OnRemoved() override {
        m_walkerRig.reset();
        Component::OnRemoved();
    }

private:
    Entity* Spawn(const char* prototype, const vec3& at);
    void Stage();

    EntityRef m_gnats;
    EntityRef m_fish;
    EntityRef m_crows;
    EntityRef m_walker;
    std::unique_ptr<test::CombatSkeletonDouble> m_walkerRig;
};

YX_RTTI_DEFINE(FlockSceneDirector, Component)

Entity* FlockSceneDirector::Spawn(const char* prototype, const vec3& at) {
    return Prototype::CreateEntity(at, FindPrototype(Name::Intern(prototype)), nullptr, Prototype::kCreate_AddToWorld,
                                   quat(), GetEntity()->GetWorld());
}

void FlockSceneDirector::Stage() {
    m_gnats.Set(Spawn("Flock_Gnats", vec3()));
    m_fish.Set(Spawn("Flock_Fish", vec3(30, 2, 30)));
    // The walker: a body whose velocity says whether it moves, a skeleton
    // with the sample perches; the crows' leader hangs under it.
    Entity* walker = Entity::Create(Name::Intern("FlockWalker"), GetEntity()->GetWorld(), nullptr);
    auto* body = new test::BodilessPhysics;
    if (walker == nullptr || !walker->AddComponent(body)) {
        delete body;
        return;
    }
    body->SetAbsPosition(vec3(0, 0, 15));
    m_walker.Set(walker);
    m_walkerRig = std::make_unique<test::CombatSkeletonDouble>(
        *walker, std::initializer_list<test::CombatJoint>{{"Root", -1, vec3()}});
    m_walkerRig->Component()->SetAttachmentPointTable(AttachmentPointTableRef::Resolve("Gameplay/Flocks/CrowPerches"));
    Entity* crows = Spawn("Flock_Crows", vec3(0, 0, 15));
    if (crows == nullptr)
        return;
    crows->GetCoTransform()->SetParent(body);
    m_crows.Set(crows);
    if (auto* shepherd = crows->GetComponent<CoFlyingShepherd>()) {
        shepherd->entityPrototype.Set(FindPrototype(Name::Intern("FlockSceneCrow")));
        shepherd->stance = crowStance;
        shepherd->shouldFleePerchFromPlayer = true;
        shepherd->distToPlayerAtWhichToFleePerch = 16.0f;
    }
    if (auto* shepherd = CoShepherd::Find(m_gnats.Get()))
        shepherd->movementSound.name = Name::Intern("Swarm");
}

void FlockSceneDirector::Tick(float dt) {
    const uint32_t t = GetEntity()->GetWorld()->ElapsedTicks();
    if (t == 1) {
        Stage();
        return;
    }
    // The first player walks back and forth along x; the gnats follow.
    GameRules* rules = GameRules::Current();
    Entity* player = rules != nullptr && rules->PlayerCount() > 0 ? rules->GetPlayerEntity(0) : nullptr;
    if (player != nullptr) {
        const float phase = float(t % 480) / 480.0f;
        const float x = -30.0f + 60.0f * (phase < 0.5f ? 2.0f * phase : 2.0f - 2.0f * phase);
        player->GetCoTransform()->SetAbsPosition(vec3(x, 0, 0));
        if (Entity* gnats = m_gnats.Get())
            gnats->GetCoTransform()->SetAbsPosition(vec3(x, 1, 0));
    }
    // The walker walks from 600 to 900 and from 1800 to 2100, else stands.
    if (Entity* walker = m_walker.Get()) {
        auto* body = static_cast<test::BodilessPhysics*>(walker->GetCoTransform());
        const bool walking = (t >= 600 && t < 900) || (t >= 1800 && t < 2100);
        body->velocity = walking ? vec3(2, 0, 0) : vec3();
        body->SetAbsPosition(body->GetAbsPosition() + body->velocity * dt);
    }
    if (const CoShepherd* gnats = CoShepherd::Find(m_gnats.Get()))
        seen.gnats = std::max(seen.gnats, gnats->Agents().Count());
    if (const CoShepherd* fish = CoShepherd::Find(m_fish.Get())) {
        seen.fish = std::max(seen.fish, fish->Agents().Count());
        seen.fishRemovals += fish->TicksSinceRemoval() == 0 ? 1 : 0;
    }
    if (const CoShepherd* crows = CoShepherd::Find(m_crows.Get())) {
        seen.crows = std::max(seen.crows, crows->Agents().Count());
        for (const FlockAgent* agent : crows->Agents())
            seen.states[agent->state] = true;
    }
}

namespace {

class FlockSceneRules : public test::PlayerTestRules {
    YX_RTTI_DECLARE(FlockSceneRules)
public:
    void OnGameStarted() override {
        PlayerTestRules::OnGameStarted();
        Prototype::CreateEntity(vec3(), FindPrototype(Name::Intern("FlockSceneDirectorEntity")), nullptr,
                                Prototype::kCreate_AddToWorld, quat(), EntityWorld::Get(WORLD_Game));
    }
};

}  // namespace

YX_RTTI_DEFINE(FlockSceneRules, test::PlayerTestRules)

namespace {

class FlockDeterminism : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        prototypeFiles["Data/All.proto"] =
            std::string(test::kRulesTestPrototypes) + test::SampleText("Data/Prototypes/Flocks.proto") +
            "\nPrototype { Name = FlockSceneCrow; Parent = BaseEntity; Components = [CoTransform { }, CrowRigDouble { "
            "}]; }\n"
            "Prototype { Name = FlockSceneDirectorEntity; Parent = BaseEntity; Components = [FlockSceneDirector { "
            "}]; }\n";
        test::PlayerTestRules::config = test::PlayerTestRules::Config();
        test::PlayerTestRules::created.clear();
        // The stance's keys name directions, which the game registers at
        // start-up.
        RegisterDirectionsEnum();
        std::vector<test::MemRsFile::Entry> entries;
        test::AddSampleManifestEntries({"Stance", "AttachmentPointTable"}, entries);
        ASSERT_NE(AddFile("flocks.pak", std::move(entries)), nullptr);
        m_previousPhysics = SetCombatPhysics(&ground);
        FlockSceneDirector::crowStance = CrowStance();
        FlockSceneDirector::seen = FlockSceneSeen();
    }
    void TearDown() override {
        GameWorldRunner::TearDown();
        SetCombatPhysics(m_previousPhysics);
        FlockSceneDirector::crowStance = RsRef<Stance>();
    }
    // Two wing clips, breathe, take-off, landing and death clips.
    static RsRef<Stance> CrowStance() {
        return test::RuntimeStance([](Stance& stance) {
            stance.forwardAnims.PushBack(test::RuntimeClip(1.0f));
            stance.forwardAnims.PushBack(test::RuntimeClip(0.5f));
            stance.breatheAnim = test::RuntimeClip(2.0f);
            stance.startAnim = test::RuntimeClip(0.5f);
            stance.endAnim = test::RuntimeClip(0.5f);
            stance.deathAnims[kDIRECTION_None].PushBack(test::RuntimeClip(1.0f));
        });
    }

    test::TestPlayerSeams seams;
    test::FlockGround ground;
    CombatPhysics* m_previousPhysics = nullptr;
};

TEST_F(FlockDeterminism, ThreeFlocksRunAlikeOnEitherPeerWithoutAudio) {
    // The sample records the crows name read.
    const Stance* sampleStance = RsRef<Stance>::Resolve("Gameplay/Stances/Crow_Flight").Get();
    ASSERT_NE(sampleStance, nullptr);
    EXPECT_EQ(sampleStance->forwardAnims.Count(), 2u);
    EXPECT_EQ(sampleStance->rangedAttackAnims.Count(), 1u);
    const AttachmentPointTable* perches = AttachmentPointTableRef::Resolve("Gameplay/Flocks/CrowPerches").Get();
    ASSERT_NE(perches, nullptr);
    ASSERT_NE(perches->FindGroup(Name::Intern("Perch")), nullptr);
    EXPECT_EQ(perches->FindGroup(Name::Intern("Perch"))->Count(), 4u);

    test::RunnerSetup setup;
    setup.players = 2;
    setup.teams = {1, 1};
    setup.randomSeed = 29;
    setup.rulesClass = "FlockSceneRules";
    test::LocalProfile other;
    other.localPlayer = 1;
    other.audio = false;
    other.effects = false;
    other.preloads = true;
    other.gore = false;
    other.cameraPosition = vec3(5, 40, -60);
    other.displayWidth = 640;
    other.displayHeight = 480;
    other.workers = 0;
    const test::TwoRuns runs = RunTwice(setup, {}, 3000, other);
    ASSERT_TRUE(runs.first.levelLoaded);
    ASSERT_EQ(runs.first.ticksRun, 3000u);
    ASSERT_EQ(runs.second.ticksRun, 3000u);
    test::ExpectRunsAlike(runs);
    // The games did what they are for.
    const FlockSceneSeen& seen = FlockSceneDirector::seen;
    EXPECT_EQ(seen.gnats, 24u);
    EXPECT_EQ(seen.fish, 12u);
    EXPECT_EQ(seen.crows, 6u);
    EXPECT_GT(seen.fishRemovals, 0u);
    for (const FlockAgentState state : {kFAS_Moving, kFAS_Perched, kFAS_TakingOff, kFAS_Landing})
        EXPECT_TRUE(seen.states[state]) << state;
}

}  // namespace
}  // namespace Yx
