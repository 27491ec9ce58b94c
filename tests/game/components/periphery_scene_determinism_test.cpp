// The periphery samples in a game of two players in the headless Game-world
// runner: a mount with its riders changes side, hides and is killed; a
// crusher walks over a row of test emplacements; a magnet mine homes in on
// the players; a fan pushes them; player 0 operates the console until an
// impact ends it; a looping path stands by. Two games trace alike, and the
// other player's peer without audio reaches the same checksums.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/buffs/co_team.h"
#include "game/combat/co_damageable.h"
#include "game/combat/combat_messages.h"
#include "game/combat/test_first_difference.h"
#include "game/components/co_attach_character.h"
#include "game/components/co_enemy_magnet.h"
#include "game/components/co_interaction.h"
#include "game/components/co_spline.h"
#include "game/components/test_pickup_world.h"
#include "game/rules/rules_player_seams.h"
#include "game/rules/test_game_world_runner.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity_world.h"
#include "object/entity/messages.h"
#include "object/prototype/prototype.h"
#include "object/script/script_object_args.h"
#include "object/reflection/rtti_define.h"
#include "physics/world/collision_layers.h"
#include "render/scene/co_render_mesh.h"
#include "sim/sim_world.h"

namespace Yx {

// Runs the scene's schedule inside the Game world's tick.
class PeripherySceneDirector : public Component {
    YX_RTTI_DECLARE(PeripherySceneDirector)
public:
    void Tick(float) override;
};

// The scene's prototype text names this component by its class name, so the class has to be
// registered with reflection before that text can create it.
YX_RTTI_DEFINE(PeripherySceneDirector, Component)

namespace {

// Creates an entity in the Game world and gives it its name afterwards. The names are how the
// schedule and the test's watcher find the pieces on later ticks, so a name changed here must
// change in both. Returns null when creation fails.
Entity* SpawnNamed(const char* prototype, const vec3& at, const char* name) {
    Entity* entity = Prototype::CreateEntity(at, FindPrototype(Name::Intern(prototype)), nullptr,
                                             Prototype::kCreate_AddToWorld, quat(), EntityWorld::Get(WORLD_Game));
    if (entity != nullptr)
        entity->SetName(Name::Intern(name));
    return entity;
}

// The players' factory, handed to the rules through makePlayer. Players stand 4 units apart along
// x: player 0 at x = 0, player 1 at x = 4.
Entity* PeripheryPilot(int32_t index) {
    return SpawnNamed("PeripheryPilot", vec3(float(index) * 4.0f, 0.0f, 0.0f),
                      index == 0 ? "PeripheryPilot0" : "PeripheryPilot1");
}

}  // namespace

// The schedule is driven by the world's elapsed ticks alone and the component keeps no state, so
// two games act at the same ticks. The cases that act return early, so the crusher stays where it
// is on those ticks.
void PeripherySceneDirector::Tick(float) {
    const uint32_t t = GetEntity()->GetWorld()->ElapsedTicks();
    // Looked up anew each tick instead of kept as pointers: neither exists before tick 2, and the
    // mount may be gone after its death. The cases below allow for null.
    Entity* mount = FindEntityByName("SceneMount");
    Entity* console = FindEntityByName("SceneConsole");
    switch (t) {
        case 2:
            // The level would bring the partition the crusher searches.
            if (auto* sim = dynamic_cast<SimWorld*>(GetEntity()->GetWorld()))
                sim->GetOrCreateEntityPartition(vec3(), 8, 16.0f);
            SpawnNamed("Mount_Walker", vec3(30.0f, 0.0f, 30.0f), "SceneMount");
            SpawnNamed("Crusher_Test", vec3(-40.0f, 0.0f, -30.0f), "SceneCrusher");
            // The targets stand at x = -36, -32, -28 and -24 on the crusher's own line z = -30,
            // inside the stretch it walks.
            for (int i = 0; i < 4; ++i)
                SpawnNamed("Crush_Target", vec3(-36.0f + float(i) * 4.0f, 0.0f, -30.0f),
                           ("SceneTarget" + std::to_string(i)).c_str());
            SpawnNamed("Magnet_Mine", vec3(6.0f, 0.0f, 6.0f), "SceneMine");
            SpawnNamed("Push_Fan", vec3(2.0f, 0.0f, -6.0f), "SceneFan");
            SpawnNamed("Console_Test", vec3(0.0f, 0.0f, 2.0f), "SceneConsole");
            SpawnNamed("Path_Loop", vec3(50.0f, 0.0f, 50.0f), "ScenePath");
            return;
        case 100:
            // Player 0 takes the console only if the console itself accepts him. He starts 2 units
            // from it.
            if (CoInteraction* interaction = CoInteraction::Of(console)) {
                Entity* player = GameRules::Current()->GetPlayerEntity(0);
                if (interaction->CanInteract(player, 1.0f)) {
                    interaction->SetInteractingEntity(player);
                    interaction->StartInteractionSound();
                }
            }
            return;
        // Ends the use begun at tick 100. The order of the cases in the source has no meaning, so
        // this one may stand before tick 200.
        case 250:
            if (console != nullptr) {
                auto* reflex = new BeginImpactReflexMessage();
                reflex->secondFlag = true;
                SendMessage(reflex, console);
            }
            return;
        // Changes the mount's team, not the riders'. The test reads the riders' team before and
        // after to see that they follow.
        case 200:
            if (CoTeam* team = CoTeam::Of(mount))
                team->SetTeam(kTEAM_Player1, true);
            return;
        case 300:
            if (mount != nullptr)
                SendMessage(new HideMessage(), mount);
            return;
        // The mount has been hidden for 20 ticks. It is shown again and its turret disabled in the
        // same tick, in this order.
        case 320:
            if (mount != nullptr) {
                SendMessage(new UnhideMessage(), mount);
                SendMessage(new TurretDisableMessage(), mount);
            }
            return;
        // Player 1 is given as the killer, so the death involves the player who is not local in
        // the first two games.
        case 600:
            if (CoDamageable* damageable = CoDamageable::Of(mount))
                damageable->Kill(kDAMAGE_Ranged, GameRules::Current()->GetPlayerEntity(1));
            if (mount != nullptr)
                SendMessage(new KilledMessage(), mount);
            return;
        default:
            break;
    }
    // The crusher walks along the row of targets and back.
    if (Entity* crusher = FindEntityByName("SceneCrusher"); crusher != nullptr && t > 2)
        if (CoTransform* transform = crusher->GetCoTransform()) {
            // The phase runs from 0 to 2 over 400 ticks and is folded at 1, which gives a walk out
            // and back. At t = 50 it is 0.25, so x = -40 + 24 * 0.25 = -34; at t = 350 it is 1.75,
            // folded to 0.25, and x is -34 again. The turning point is near x = -16.
            const float phase = float(t % 400) / 200.0f;
            const float x = -40.0f + 24.0f * (phase < 1.0f ? phase : 2.0f - phase);
            transform->SetAbsPosition(vec3(x, 0.0f, -30.0f));
        }
}

namespace {

constexpr const char* kPeripheryScenePrototypes =
    "Prototype { Name = PeripheryPilot; Parent = BaseEntity; Components = [CoPhysicsCharacter { }, CoTeam { Team = "
    "kTEAM_Player0; }, CoDamageable { MaxHealth = 100; }]; }\n"
    "Prototype { Name = Crush_Target; Parent = BaseEntity; Components = [CoPhysicsCharacter { }, CoEmplacement { }, "
    "CoDamageable { MaxHealth = 10; }]; }\n"
    "Prototype { Name = PeripheryDirector; Parent = BaseEntity; Components = [PeripherySceneDirector { }]; }\n";

class PeripherySceneRules : public test::PickupTestRules {
    YX_RTTI_DECLARE(PeripherySceneRules)
public:
    // The director is created after the base rules have started the game, and in the Game world,
    // so its schedule is part of what the runs compare.
    void OnGameStarted() override {
        PickupTestRules::OnGameStarted();
        Prototype::CreateEntity(vec3(), FindPrototype(Name::Intern("PeripheryDirector")), nullptr,
                                Prototype::kCreate_AddToWorld, quat(), EntityWorld::Get(WORLD_Game));
    }
};

YX_RTTI_DEFINE(PeripherySceneRules, test::PickupTestRules)

// The simulated players are the rules' player entities, in player order.
class PeripheryPlayerSeams : public RulesPlayerSeams {
public:
    // Installs itself on construction and keeps the seams it replaces, which the destructor puts
    // back. A copy would restore them a second time, hence no copying.
    PeripheryPlayerSeams() : m_previous(SetRulesPlayerSeams(this)) {}
    ~PeripheryPlayerSeams() override { SetRulesPlayerSeams(m_previous); }
    PeripheryPlayerSeams(const PeripheryPlayerSeams&) = delete;
    PeripheryPlayerSeams& operator=(const PeripheryPlayerSeams&) = delete;
    void CollectSimulatedPlayers(Array<Entity*>& players) const override {
        // The bound matches the two players of the set-up. With no rules running the list stays
        // empty, and a player without an entity is left out.
        for (int32_t i = 0; i < 2 && GameRules::Current() != nullptr; ++i)
            if (Entity* player = GameRules::Current()->GetPlayerEntity(i))
                players.PushBack(player);
    }
    // Passed on to the replaced seams, which must therefore exist and outlive this object.
    void EndInteraction(Entity& entity) override { m_previous->EndInteraction(entity); }

private:
    RulesPlayerSeams* m_previous;
};

class PeripherySceneDeterminism : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        prototypeFiles["Data/All.proto"] = kPeripheryScenePrototypes;
        for (const char* file : {"Periphery", "Weapons"}) {
            const std::string path = std::string("Data/Prototypes/") + file + ".proto";
            prototypeFiles[path] = test::SampleText(path.c_str());
        }
        // A static hook shared by every test that uses these rules, so TearDown clears it again.
        test::PickupTestRules::makePlayer = &PeripheryPilot;
    }
    void TearDown() override {
        test::PickupTestRules::makePlayer = nullptr;
        GameWorldRunner::TearDown();
    }

    // As a fixture member it is installed before SetUp runs and removed after TearDown, so it
    // covers each game the test plays.
    PeripheryPlayerSeams seams;
};

TEST_F(PeripherySceneDeterminism, RunsAlikeOnEitherPeer) {
    test::RunnerSetup setup;
    setup.players = 2;
    setup.rulesClass = "PeripherySceneRules";
    // What the scene did, by tick; the first game's ticks come first.
    struct Seen {
        int riders = 0;
        // Stays -1 when no living rider with a team was seen; with several riders the last one's
        // team is kept.
        int riderTeam = -1;
        int targets = 0;
        bool consoleInUse = false;
        bool mineHasTarget = false;
        uint32_t pathPoints = 0;
    };
    std::vector<Seen> seen;
    // The watcher only reads the world. It remains set for all three games, so the checks below
    // index the first game's entries.
    onTick = [&](uint32_t) {
        Seen now;
        if (CoAttachCharacter* attach = CoAttachCharacter::Of(FindEntityByName("SceneMount")))
            for (const AttachInfo& entry : attach->characterAttachInfo)
                if (Entity* rider = entry.character.Peek(); rider != nullptr && !rider->IsDestroyed()) {
                    ++now.riders;
                    if (const CoTeam* team = CoTeam::Of(rider))
                        now.riderTeam = team->GetTeam();
                }
        if (EntityWorld* world = EntityWorld::Get(WORLD_Game))
            for (uint32_t i = 0; i < world->EntityCount(); ++i)
                if (const Entity* entity = world->EntityAt(i);
                    entity->GetPrototypeName() == Name::Intern("Crush_Target") && !entity->IsDestroyed()) {
                    const CoDamageable* damageable = CoDamageable::Of(entity);
                    // A target counts as standing unless its damageable says it is dead.
                    now.targets += damageable == nullptr || !damageable->dead ? 1 : 0;
                }
        if (const CoInteraction* interaction = CoInteraction::Of(FindEntityByName("SceneConsole")))
            now.consoleInUse = interaction->IsInUse();
        if (const CoEnemyMagnet* magnet = CoEnemyMagnet::Of(FindEntityByName("SceneMine")))
            now.mineHasTarget = magnet->GetTarget() != nullptr;
        if (const CoSpline* path = CoSpline::Of(FindEntityByName("ScenePath")))
            now.pathPoints = path->Points().Count();
        seen.push_back(now);
    };
    const test::TwoRuns same = RunTwice(setup, {}, 900);
    EXPECT_EQ(test::FirstDifference(same.first.trace, same.second.trace), "");
    const test::RunResult& first = same.first;
    ASSERT_EQ(first.ticksRun, 900u);
    // Guards the indexing below, which reaches entry 700.
    ASSERT_GE(seen.size(), 900u);
    EXPECT_EQ(seen[50].pathPoints, 5u);
    // The runner's characters have no shapes in a kit world, so the crusher
    // searches (the same way on every peer) but touches nothing here; its
    // crushing is tested over a kit world of its own.
    EXPECT_EQ(seen[50].targets, 4);
    // The samples lie well away from the scheduled ticks: 150 is 50 past the start of the use, 280
    // is 30 past its end at 250.
    EXPECT_TRUE(seen[150].consoleInUse);
    EXPECT_FALSE(seen[280].consoleInUse);
    EXPECT_EQ(seen[150].riderTeam, kTEAM_Hostile);
    EXPECT_EQ(seen[250].riderTeam, kTEAM_Player1);
    // The mount was killed at tick 600; by now no living rider may be attached to it.
    EXPECT_EQ(seen[700].riders, 0);

    // The other player's machine, without audio.
    test::RunnerSetup second = setup;
    second.profile.localPlayer = 1;
    second.profile.audio = false;
    // Compared with the first game by each tick's checksum, not by the trace. The equal counts are
    // asserted first so that the loop stays in range, and it stops at the first tick that differs.
    const test::RunResult other = Run(second, {}, 900);
    ASSERT_EQ(first.ticks.size(), other.ticks.size());
    for (size_t i = 0; i < first.ticks.size(); ++i)
        ASSERT_EQ(first.ticks[i].checksum, other.ticks[i].checksum) << "tick " << i;
}

}  // namespace
}  // namespace Yx
