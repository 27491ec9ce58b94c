// Weapon shots in the headless Game-world runner: two players, each holding
// the sample scatter gun and long rifle and a melee blade, fire and swing at
// a row of enemies from scripted lock-step inputs over 600 ticks. Rays with
// spread, pierces, ricochets and melee sweeps trace alike in a second game
// run on another peer's profile (the other player local, another camera
// pose, no audio). With random damage switched on by a lock-step input, two
// peers in two processes draw alike, and never from the C library.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/combat/co_damageable.h"
#include "game/combat/co_weapon.h"
#include "game/combat/test_combat_service_doubles.h"
#include "game/combat/test_damageable_fixture.h"
#include "game/combat/test_first_difference.h"
#include "game/combat/test_world_order_physics.h"
#include "game/rules/player_mech_seams.h"
#include "game/rules/test_game_world_runner.h"
#include "game/rules/test_rules_players.h"
#include "input/input_state.h"
#include "object/entity/co_transform.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/rtti_define.h"
#include "platform/physkit/pk_convex_shapes.h"

#include <unistd.h>

// The C library's generator, counted: the simulation must never call it
// (one machine's sequence). Answers a fixed sequence of its own.
std::atomic<int> g_cRandCalls{0};
extern "C" int rand() noexcept {
    static unsigned state = 1;
    ++g_cRandCalls;
    state = state * 1103515245u + 12345u;
    return int((state >> 16) & 0x7FFF);
}

namespace Yx {

// A melee blade whose hit shape is the test's sphere (the physics double
// reads no shape).
class RangeBlade : public CoWeapon {
    YX_RTTI_DECLARE(RangeBlade)
public:
    static inline const PkShape* shape = nullptr;
    const PkShape* GetHitShape() const override { return shape; }
};
YX_RTTI_DEFINE(RangeBlade, CoWeapon)

// A player that arms itself with the sample guns and a blade, fires the
// guns while stick 1 leans right, swings the blade while it leans up, and
// aims at the first living enemy of the row ahead in the world's order.
class RangePilot : public test::RulesTestMover {
    YX_RTTI_DECLARE(RangePilot)
public:
    void ProcessInput(const ControllerState& input) override {
        RulesTestMover::ProcessInput(input);
        m_fire = input.stick[1][0] > 0.25f;
        m_swing = input.stick[1][1] > 0.25f;
        // Back stands for the debug combination whose lock-step request the
        // simulated player controller applies through the weapons' seam.
        if (input.current.buttons[kButton_Back] != 0 && !CoWeapon::RandomDamageMode())
            GetPlayerMechSeams().SetRandomDamageMode(true);
    }
    void Tick(float dt) override;

private:
    void Arm();
    Entity* FirstEnemy() const;

    EntityRef m_guns[2];
    EntityRef m_blade;
    bool m_armed = false;
    bool m_fire = false;
    bool m_swing = false;
};
YX_RTTI_DEFINE(RangePilot, test::RulesTestMover)

void RangePilot::Arm() {
    m_armed = true;
    EntityWorld* world = GetEntity()->GetWorld();
    const char* names[3] = {"Weapon_Scatter", "Weapon_Longbow", "RangeBladeItem"};
    for (int i = 0; i < 3; ++i) {
        Entity* weapon = Prototype::CreateEntity(vec3(), FindPrototype(Name::Intern(names[i])), nullptr,
                                                 Prototype::kCreate_AddToWorld, quat(), world);
        if (CoWeapon* held = CoWeapon::Of(weapon))
            held->SetHolder(GetEntity(), false, i < 2 ? kSLOT_Ranged : kSLOT_Melee);
        (i < 2 ? m_guns[i] : m_blade).Set(weapon);
    }
}

Entity* RangePilot::FirstEnemy() const {
    EntityWorld* world = GetEntity()->GetWorld();
    for (uint32_t i = 0; i < world->EntityCount(); ++i) {
        Entity* other = world->EntityAt(i);
        const CoDamageable* damageable = CoDamageable::Of(other);
        if (damageable != nullptr && !damageable->dead && !other->IsDestroyed() &&
            other->GetCoTransform()->GetAbsPosition().z > 5.0f)
            return other;
    }
    return nullptr;
}

void RangePilot::Tick(float dt) {
    RulesTestMover::Tick(dt);
    if (!m_armed)
        Arm();
    const vec3 at = GetEntity()->GetCoTransform()->GetAbsPosition();
    const uint32_t tick = GetEntity()->GetWorld()->ElapsedTicks();
    Entity* enemy = FirstEnemy();
    for (EntityRef& gun : m_guns) {
        CoWeapon* weapon = CoWeapon::Of(gun.Get());
        if (weapon == nullptr)
            continue;
        weapon->GetEntity()->GetCoTransform()->SetAbsPosition(vec3(at.x, 0.5f, at.z + 0.5f));
        if (weapon->AimMode() != CoWeapon::kAim_Entity || weapon->RoundsLeft() < 1)
            weapon->SetAimTargetEntity(enemy);
        if (weapon->ShotsRequested() == 0 && !weapon->IsTriggerReleased())
            weapon->EndFire();
        if (m_fire && enemy != nullptr && weapon->IsReadyToFire() && weapon->RoundsLeft() >= 1)
            weapon->BeginFire(1);
    }
    if (CoWeapon* blade = CoWeapon::Of(m_blade.Get())) {
        // A swing about the pilot: 40 degrees a tick, a metre and a half out.
        const float angle = float(tick % 9) * 40.0f * 0.017453292f;
        CoTransform* transform = blade->GetEntity()->GetCoTransform();
        transform->SetAbsPosition(vec3(at.x + 1.5f * std::sin(angle), 0.5f, at.z + 1.5f * std::cos(angle)));
        transform->SetAbsOrientation(quat::FromAxisAngle(vec3(0, 1, 0), angle));
        if (m_swing != blade->IsWeaponActive())
            blade->SetWeaponActive(m_swing, false, nullptr);
    }
}

namespace {

// Enemies around the players' start: two within the blade's reach, a file
// ahead that a ray pierces, two aside for the ricochets.
constexpr const char* kRangePrototypes =
    "Prototype { Name = RangeEnemy; Parent = BaseEntity; Components = [CoTransform { }, CoDamageable { MaxHealth = "
    "500; }]; }\n"
    "Prototype { Name = RangeBladeItem; Parent = BaseEntity; Components = [CoTransform { }, RangeBlade { MeleeDamage = "
    "15; Subdivide = 15; }]; }\n";

// Rays meet a sphere about each living damageable (nearest first, ties by
// handle); a shape meets the damageables whose sphere it touches, in the
// world's order; the overlap is the world order double's.
class RangePhysics : public test::WorldOrderPhysics {
public:
    static constexpr float kRadius = 0.8f;

    int32_t CastRay(const vec3& from, const vec3& to, RayHit* hits, int32_t max, uint32_t,
                    const Entity* ignore) const override {
        const vec3 d = to - from;
        const float length = d.Length();
        if (!(length > 0.0f))
            return 0;
        const vec3 u = d * (1.0f / length);
        struct Found {
            float t;
            Entity* entity;
            vec3 centre;
        };
        std::vector<Found> found;
        test::ForEachLiveDamageable([&](Entity* entity, const vec3& centre) {
            if (entity == ignore)
                return;
            const float along = vec3::Dot(centre - from, u);
            const float miss = (centre - from).LengthSquared() - along * along;
            if (along < 0.0f || along > length || miss > kRadius * kRadius)
                return;
            found.push_back({std::max(along - std::sqrt(kRadius * kRadius - miss), 0.0f), entity, centre});
        });
        std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
            return a.t != b.t ? a.t < b.t : a.entity->Handle() < b.entity->Handle();
        });
        const int32_t count = std::min<int32_t>(int32_t(found.size()), max);
        for (int32_t i = 0; i < count; ++i) {
            RayHit& hit = hits[i];
            hit.fraction = found[size_t(i)].t / length;
            hit.position = from + u * found[size_t(i)].t;
            hit.direction = d;
            hit.normal = (hit.position - found[size_t(i)].centre).SafeNormalize();
            hit.material = 0;
            hit.entity.Set(found[size_t(i)].entity);
        }
        return count;
    }

    int32_t GetShapeContacts(const vec3& position, const quat&, const PkShape&, uint32_t,
                             Array<RayHit>& out) const override {
        test::ForEachLiveDamageable([&](Entity* entity, const vec3& centre) {
            const float distance = (centre - position).Length() - 2.0f * kRadius;
            if (distance > 0.0f)
                return;
            RayHit hit;
            hit.fraction = distance;
            hit.position = position;
            hit.direction = (centre - position).SafeNormalize();
            hit.normal = (position - centre).SafeNormalize();
            hit.entity.Set(entity);
            PushBackRayHit(out, hit);
        });
        return int32_t(out.Count());
    }
};

// Places the enemies when the game starts.
class RangeRules : public test::PlayerTestRules {
    YX_RTTI_DECLARE(RangeRules)
public:
    void OnGameStarted() override {
        PlayerTestRules::OnGameStarted();
        EntityWorld* game = EntityWorld::Get(WORLD_Game);
        RTTIPrototype* enemy = FindPrototype(Name::Intern("RangeEnemy"));
        const vec3 places[] = {vec3(1.2f, 0, 1.0f),  vec3(-1.0f, 0, -1.3f), vec3(0, 0, 8),        vec3(0.2f, 0, 8.7f),
                               vec3(-0.2f, 0, 9.3f), vec3(4, 0, 14),        vec3(-5.0f, 0, 11.0f)};
        for (const vec3& place : places)
            Prototype::CreateEntity(place, enemy, nullptr, Prototype::kCreate_AddToWorld, quat(), game);
    }
};
YX_RTTI_DEFINE(RangeRules, test::PlayerTestRules)

// Pilots are team 1, enemies team 2: enemies of each other.
int32_t RangeTeamOf(const Entity& entity) {
    if (entity.GetComponent<RangePilot>() != nullptr)
        return 1;
    return CoDamageable::Of(&entity) != nullptr ? 2 : -1;
}

std::string SampleWeapons() {
    std::ifstream in(YX_SAMPLE_DATA_DIR "/Data/Prototypes/Weapons.proto");
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

class WeaponShotsDeterminism : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        std::string players = test::kRulesTestPrototypes;
        const std::string mover = "RulesTestMover { }";
        players.replace(players.find(mover), mover.size(), "RangePilot { }");
        prototypeFiles["Data/All.proto"] = players + kRangePrototypes + SampleWeapons();
        test::PlayerTestRules::config = test::PlayerTestRules::Config();
        test::PlayerTestRules::created.clear();
        m_previousTeams = Entity::SetTeamRelations(&RangeTeamOf, test::TwoSidedTeamRelations());
        m_sphere = PkSphereShape::Create(0.5f);
        RangeBlade::shape = m_sphere;
    }
    void TearDown() override {
        RangeBlade::shape = nullptr;
        m_sphere->RemoveReference();
        GameWorldRunner::TearDown();
        Entity::SetTeamRelations(m_previousTeams.teamIndex, m_previousTeams.table);
    }
    static test::RunnerSetup RangeSetup(uint32_t seed) {
        test::RunnerSetup setup;
        setup.players = 2;
        setup.teams = {0, 0};
        setup.randomSeed = seed;
        setup.rulesClass = "RangeRules";
        return setup;
    }
    // Player 0 fires from tick 5, player 1 from tick 40; both swing in
    // bouts of 30 ticks.
    static test::InputScript Inputs() {
        test::InputScript inputs;
        inputs.push_back({5, 0, 0, 0, 0, {{0, 0}, {127, 0}}});
        inputs.push_back({40, 1, 0, 0, 0, {{0, 0}, {127, 0}}});
        for (uint32_t tick = 60; tick < 600; tick += 60) {
            const int32_t player = int32_t(tick / 60 % 2);
            inputs.push_back({tick, player, 0, 0, 0, {{0, 0}, {0, 127}}});
            inputs.push_back({tick + 30, player, 0, 0, 0, {{0, 0}, {127, 0}}});
        }
        return inputs;
    }

    test::TestPlayerSeams seams;
    test::RecordingMissionRules mission;
    test::RecordingCombatGameplay gameplay;
    RangePhysics physics;

private:
    Entity::TeamRelations m_previousTeams;
    PkSphereShape* m_sphere = nullptr;
};

TEST_F(WeaponShotsDeterminism, ShotsSweepsAndRicochetsTraceAlikeOnAnotherPeersProfile) {
    test::LocalProfile other;
    other.localPlayer = 1;
    other.audio = false;
    other.cameraPosition = vec3(15.0f, 4.0f, 30.0f);
    other.cameraOrientation = quat::FromAxisAngle(vec3(0, 1, 0), 2.0f);
    const test::TwoRuns runs = RunTwice(RangeSetup(23), Inputs(), 600, other);

    ASSERT_EQ(runs.first.ticksRun, 600u);
    ASSERT_EQ(runs.second.ticksRun, 600u);
    // Spread rays, pierces and ricochets, melee hits: all of it happened.
    EXPECT_GT(test::TraceLinesOf(runs.first.trace, "CoWeapon::FireRay").size(), 100u);
    EXPECT_GT(test::TraceLinesOf(runs.first.trace, "CoWeapon::OnTick ricochet").size(), 5u);
    EXPECT_GT(test::TraceLinesOf(runs.first.trace, "Processing weapon hit: ").size(), 2u);
    test::ExpectRunsAlike(runs);
}

// One peer of the two-process run below: the game as the peer of the player
// YX_RANDOM_DAMAGE_PEER names, its trace into YX_RANDOM_DAMAGE_TRACE.
TEST_F(WeaponShotsDeterminism, RandomDamagePeer) {
    const char* peer = std::getenv("YX_RANDOM_DAMAGE_PEER");
    const char* path = std::getenv("YX_RANDOM_DAMAGE_TRACE");
    if (peer == nullptr || path == nullptr)
        GTEST_SKIP() << "only as a child of WeaponRandomDamage.TwoPeerProcessesDrawAlike";
    test::RunnerSetup setup = RangeSetup(37);
    setup.profile.localPlayer = std::atoi(peer);
    setup.profile.audio = setup.profile.localPlayer == 0;
    test::InputScript inputs = Inputs();
    inputs.push_back({30, 1, 1u << kButton_Back, 0, 0, {{0, 0}, {0, 0}}});
    inputs.push_back({31, 1, 0, 0, 1u << kButton_Back, {{0, 0}, {0, 0}}});
    g_cRandCalls = 0;
    const test::RunResult run = Run(setup, inputs, 240);
    ASSERT_EQ(run.ticksRun, 240u);
    EXPECT_TRUE(CoWeapon::RandomDamageMode());
    std::ofstream(path) << run.trace;
    std::printf("c-rand-calls=%d\n", g_cRandCalls.load());
}

// Runs the peer of each player in a process of its own and compares what
// they traced: the same draws and damage, and no call of the C library's
// generator.
TEST(WeaponRandomDamage, TwoPeerProcessesDrawAlike) {
    const std::string self = [] {
        char buffer[4096];
        const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
        return length > 0 ? std::string(buffer, size_t(length)) : std::string();
    }();
    ASSERT_FALSE(self.empty());
    std::string traces[2];
    for (int peer = 0; peer < 2; ++peer) {
        const std::string path = testing::TempDir() + "random_damage_peer" + std::to_string(peer) + ".txt";
        const std::string command = "YX_RANDOM_DAMAGE_PEER=" + std::to_string(peer) + " YX_RANDOM_DAMAGE_TRACE='" +
                                    path + "' '" + self +
                                    "' --gtest_filter=WeaponShotsDeterminism.RandomDamagePeer 2>/dev/null";
        FILE* child = popen(command.c_str(), "r");
        ASSERT_NE(child, nullptr);
        char line[512];
        int calls = -1;
        bool passed = false;
        while (std::fgets(line, sizeof(line), child) != nullptr) {
            std::sscanf(line, "c-rand-calls=%d", &calls);
            passed = passed || std::string(line).find("[  PASSED  ] 1 test") != std::string::npos;
        }
        EXPECT_EQ(pclose(child), 0) << peer;
        EXPECT_TRUE(passed) << peer;
        EXPECT_EQ(calls, 0) << peer;
        std::ifstream in(path);
        std::ostringstream all;
        all << in.rdbuf();
        traces[peer] = all.str();
        std::remove(path.c_str());
    }
    // Random damage drew from the weapons' own generator on both.
    EXPECT_FALSE(test::TraceLinesOf(traces[0], "CoDamageable::Impact").empty());
    EXPECT_EQ(test::FirstDifference(traces[0], traces[1]), "");
}

}  // namespace
}  // namespace Yx
