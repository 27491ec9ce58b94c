// The flock shepherd: its spawn budget and draws, separation, steering and
// speed, the ground modes with a scripted physics world, death and removal,
// and the script function.
#include "game/components/co_shepherd.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/math_util.h"
#include "core/memory.h"
#include "core/random_generator.h"
#include "game/buffs/co_team.h"
#include "game/buffs/test_buff_world.h"
#include "physics/world/collision_layers.h"
#include "game/combat/combat_physics.h"
#include "game/combat/test_prototype_text.h"
#include "game/components/test_flock_doubles.h"
#include "game/rules/test_rules_session.h"
#include "game/rules/test_service_doubles.h"
#include "object/entity/co_transform.h"
#include "object/prototype/prototype_library.h"
#include "physics/world/collision_layers.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "physics/world/collision_layers.h"
#include "physics/world/physics_world_seams.h"
#include "support/fixtures/flock_ground.h"

namespace Yx {
namespace {

constexpr float kFlockTick = 1.0f / 30.0f;

// Opens the steps the tests drive by hand and the influence list.
class OpenShepherd : public CoShepherd {
public:
    using CoShepherd::AdjustAgentSpeed;
    using CoShepherd::ComputeInfluence;
    // An influence on entity at position (as UpdateInfluences leaves it).
    FlockInfluence& AddInfluence(Entity* entity, const vec3& position, float strength) {
        auto* point = new FlockInfluence;
        point->entity.Set(entity);
        point->position = position;
        point->strength = strength;
        point->effectiveStrength = strength;
        m_influences.PushBack(point);
        return *point;
    }
};

class ShepherdTest : public test::BuffWorld {
protected:
    void SetUp() override {
        ASSERT_TRUE(prototypes.Install());
        previousPhysics = SetCombatPhysics(&ground);
    }
    void TearDown() override {
        for (Entity* entity : owners)
            if (CoShepherd* shepherd = CoShepherd::Find(entity))
                shepherd->KillAllAgents();
        world.ProcessDestroyList();
        SetCombatPhysics(previousPhysics);
        test::BuffWorld::TearDown();
        prototypes.Uninstall();
    }
    OpenShepherd* Shepherd(const std::function<void(CoShepherd&)>& setup = nullptr, const char* creature = "Gnat") {
        owner = Make("Owner");
        owners.push_back(owner);
        auto* shepherd = new OpenShepherd;
        shepherd->entityPrototype.Set(FindPrototype(Name::Intern(creature)));
        shepherd->killOffMap = false;
        if (setup)
            setup(*shepherd);
        owner->AddComponent(shepherd);
        return shepherd;
    }
    static void Ticks(CoShepherd* shepherd, int n) {
        for (int i = 0; i < n; ++i)
            shepherd->Tick(kFlockTick);
    }
    static FlockAgent& Agent(CoShepherd* shepherd, uint32_t i) { return *shepherd->Agents()[i]; }

    test::OneFilePrototypes prototypes{
        "Prototype { Name = Gnat; Parent = BaseEntity; Components = [CoTransform { }]; }"};
    test::FlockGround ground;
    CombatPhysics* previousPhysics = nullptr;
    Entity* owner = nullptr;
    std::vector<Entity*> owners;
};

// The budget: NumAgents within a tick at a high rate, respawn only with
// Respawn and after the wait, the lifetime and simultaneous limits, no
// spawning for a rate of 0 (the credit stays finite) and a prototype that
// makes nothing ending the tick's loop.
TEST_F(ShepherdTest, SpawnBudgetAndLimits) {
    const struct {
        const char* what;
        uint32_t numAgents;
        float spawnRate;
        int32_t maxSimultaneous;
        int32_t maxLifetime;
        const char* creature;
        uint32_t agentsAfterOneTick;
        uint32_t attempts;
    } cases[] = {
        {"defaults", 0, 1000.0f, -1, -1, "Gnat", 0, 0},          {"five at once", 5, 1000.0f, -1, -1, "Gnat", 5, 5},
        {"rate 45: one a tick", 5, 45.0f, -1, -1, "Gnat", 1, 1}, {"simultaneous 2", 5, 1000.0f, 2, -1, "Gnat", 2, 2},
        {"lifetime 3", 5, 1000.0f, -1, 3, "Gnat", 3, 3},         {"rate 0", 5, 0.0f, -1, -1, "Gnat", 0, 0},
        {"no entity", 5, 1000.0f, -1, -1, "Nothing", 0, 1},
    };
    for (const auto& c : cases) {
        CoShepherd* shepherd = Shepherd(
            [&](CoShepherd& s) {
                s.numAgents = c.numAgents;
                s.spawnRate = c.spawnRate;
                s.maxSimultaneousAgents = c.maxSimultaneous;
                s.maxAgentsInLifetime = c.maxLifetime;
            },
            c.creature);
        shepherd->Tick(kFlockTick);
        EXPECT_EQ(shepherd->Agents().Count(), c.agentsAfterOneTick) << c.what;
        EXPECT_EQ(shepherd->SpawnAttempts(), c.attempts) << c.what;
        EXPECT_TRUE(std::isfinite(shepherd->SpawnAccumulator())) << c.what;
        for (const FlockAgent* agent : shepherd->Agents())
            EXPECT_TRUE(agent->immortal && agent->life == INT32_MAX - 1) << c.what;
    }
}

// After a removal a sixth agent comes only with Respawn, and with a wait of
// 2 s not before 60 ticks after the removal; MaxAgentsInLifetime 3 never
// refills.
TEST_F(ShepherdTest, RespawnAfterRemoval) {
    for (const bool respawn : {false, true}) {
        CoShepherd* shepherd = Shepherd([&](CoShepherd& s) {
            s.numAgents = 5;
            s.respawn = respawn;
            s.minTimeFromDeathToSpawn = CoShepherd::SecondsToTicks(2.0f);
            s.agentDeathTime = 0;
        });
        shepherd->Tick(kFlockTick);
        ASSERT_EQ(shepherd->Agents().Count(), 5u);
        Agent(shepherd, 0).immortal = false;
        Agent(shepherd, 0).life = 0;
        shepherd->Tick(kFlockTick);  // dies and, with no death time, goes
        ASSERT_EQ(shepherd->Agents().Count(), 4u);
        EXPECT_EQ(shepherd->TicksSinceRemoval(), 0);
        Ticks(shepherd, 59);
        EXPECT_EQ(shepherd->Agents().Count(), 4u) << respawn;
        shepherd->Tick(kFlockTick);
        EXPECT_EQ(shepherd->Agents().Count(), respawn ? 5u : 4u) << respawn;
        EXPECT_EQ(shepherd->SpawnAttempts(), respawn ? 6u : 5u);
    }
    CoShepherd* limited = Shepherd([](CoShepherd& s) {
        s.numAgents = 5;
        s.maxAgentsInLifetime = 3;
    });
    limited->Tick(kFlockTick);
    limited->KillAllAgents();
    Ticks(limited, 5);
    EXPECT_EQ(limited->Agents().Count(), 0u);
    EXPECT_EQ(limited->LifetimeSpawns(), 3);
}

// A spawn draws x, z, y offsets, the roll, yaw and pitch offsets, the life
// and the start speed, in that order, from the component's generator; the
// life of m = 0, M = INT32_MAX does not overflow, and M below m counts as m.
TEST_F(ShepherdTest, SpawnDrawsInOrder) {
    const struct {
        int32_t minLife;
        int32_t maxLife;
    } lives[] = {{0, INT32_MAX}, {90, 30}, {30, 90}};
    for (const auto& l : lives) {
        CoShepherd* shepherd = Shepherd([&](CoShepherd& s) {
            s.numAgents = 1;
            s.maxHorizontalSpawnOffset = 2.0f;
            s.maxVerticalSpawnOffset = 1.0f;
            s.minAgentLifeTime = l.minLife;
            s.maxAgentLifeTime = l.maxLife;
            s.minStartingLinearVelocity = 1.0f;
            s.maxLinearVelocity = 3.0f;
            s.maxLinearAcceleration = 0.0f;
            s.spawnOrientationRange = vec3(0, 0, 0);
        });
        owner->GetCoTransform()->SetAbsPosition(vec3(10, 20, 30));
        RandomGenerator predicted = shepherd->GetRNG();
        const float x = -2.0f + 4.0f * RandomGenerator::UnitFloatFromDraw(predicted.Next());
        const float z = -2.0f + 4.0f * RandomGenerator::UnitFloatFromDraw(predicted.Next());
        const float y = -1.0f + 2.0f * RandomGenerator::UnitFloatFromDraw(predicted.Next());
        predicted.Next();
        predicted.Next();
        predicted.Next();
        const uint32_t lifeDraw = predicted.Next();
        const float u = RandomGenerator::UnitFloatFromDraw(predicted.Next());
        shepherd->Tick(kFlockTick);
        ASSERT_EQ(shepherd->Agents().Count(), 1u);
        EXPECT_EQ(shepherd->GetRNG().Peek(), predicted.Peek());
        const FlockAgent& agent = Agent(shepherd, 0);
        EXPECT_EQ(Memory::BlockTag(&agent), uint32_t(kMEMTAG_Gameplay));
        const int32_t m = l.minLife;
        const int32_t M = Max(l.maxLife, m);
        const int64_t t = int64_t(lifeDraw % (uint32_t(M) - uint32_t(m) + 1u)) + m - 1;
        EXPECT_EQ(agent.life, int32_t(t >= m ? t : m) - 1) << m;
        EXPECT_EQ(agent.immortal, t >= m && t == INT32_MAX);
        const float speed = 1.0f + 2.0f * u;
        EXPECT_FLOAT_EQ(agent.speed, speed);
        // The agent moved one step along its forward axis in the same tick.
        const vec3 spawn(10 + x, 20 + y, 30 + z);
        EXPECT_NEAR((agent.position - spawn).Length(), speed * kFlockTick, 1e-4f);
    }
}

// Separation: opposite and equal for a pair inside the distance, zero for a
// lone agent, for two at one point and for a distance of 0.
TEST_F(ShepherdTest, SeparationOfPairs) {
    const struct {
        const char* what;
        uint32_t agents;
        float distance;
        float gap;
        bool separates;
    } cases[] = {
        {"pair", 2, 5.0f, 1.0f, true},     {"lone", 1, 5.0f, 0.0f, false},       {"coincident", 2, 5.0f, 0.0f, false},
        {"too far", 2, 5.0f, 6.0f, false}, {"distance 0", 2, 0.0f, 0.0f, false},
    };
    for (const auto& c : cases) {
        CoShepherd* shepherd = Shepherd([&](CoShepherd& s) {
            s.numAgents = c.agents;
            s.separationDistance = c.distance;
            s.separation = 1.0f;
        });
        shepherd->Tick(kFlockTick);
        ASSERT_EQ(shepherd->Agents().Count(), c.agents);
        for (uint32_t i = 0; i < c.agents; ++i)
            Agent(shepherd, i).position = vec3(float(i) * c.gap, 5, 0);
        shepherd->Tick(kFlockTick);
        const vec3 first = Agent(shepherd, 0).separation;
        EXPECT_TRUE(std::isfinite(first.x) && std::isfinite(first.y) && std::isfinite(first.z)) << c.what;
        if (!c.separates) {
            EXPECT_EQ(first, vec3()) << c.what;
            continue;
        }
        const vec3 second = Agent(shepherd, 1).separation;
        EXPECT_LT(first.x, 0.0f) << c.what;
        EXPECT_EQ(first.x, -second.x) << c.what;
    }
}

// The isqrt and sqrt of the separation, bit for bit against the formula.
TEST(FlockMath, SqrtEstimateQuotientBits) {
    const float inputs[] = {1e-6f, 0.001f, 1.0f, 2.0f, 25.0f, 1e6f, FLT_MAX, 1e-40f};
    for (const float x : inputs) {
        float y = std::bit_cast<float>((std::bit_cast<uint32_t>(x) >> 1) + 0x1FC00000u);
        y = (y * y + x) / (2.0f * y);
        y = (y * y + x) / (2.0f * y);
        EXPECT_EQ(std::bit_cast<uint32_t>(SqrtEstimateQuotient(x)), std::bit_cast<uint32_t>(y)) << x;
        const float half = 0.5f * x;
        float r = std::bit_cast<float>(0x5F375A86u - (std::bit_cast<uint32_t>(x) >> 1));
        r = r * (1.5f - half * r * r);
        r = r * (1.5f - half * r * r);
        EXPECT_EQ(std::bit_cast<uint32_t>(RsqrtEstimate(x)), std::bit_cast<uint32_t>(r)) << x;
    }
}

// Speed: a straight course accelerates to the target; a turn of 45 degrees
// or more slows by the acceleration per tick down to 15 % of the target.
TEST_F(ShepherdTest, SpeedOnTurnsAndStraights) {
    CoShepherd* shepherd = Shepherd([](CoShepherd& s) {
        s.numAgents = 1;
        s.maxLinearVelocity = 10.0f;
        s.maxLinearAcceleration = 30.0f;  // 1 per tick
        s.maxAngularVelocity = 0.0f;
        s.influence = 1.0f;
        s.entityInfluence = 1.0f;
    });
    shepherd->Tick(kFlockTick);
    FlockAgent& agent = Agent(shepherd, 0);
    // The owner straight ahead (+Z): accelerates to 10.
    agent.position = vec3(0, 0, -100);
    agent.rotation = quat();
    agent.speed = 0.0f;
    Ticks(shepherd, 12);
    EXPECT_FLOAT_EQ(agent.speed, 10.0f);
    // The owner behind: no turning allowed, so the angle stays large.
    agent.position = vec3(0, 0, 100);
    Ticks(shepherd, 3);
    EXPECT_NEAR(agent.speed, 7.0f, 1e-5f);
    Ticks(shepherd, 20);
    EXPECT_FLOAT_EQ(agent.speed, 1.5f);
}

// RollSnap 5: a roll or pitch within 5 degrees becomes exactly 0.
TEST_F(ShepherdTest, RollSnap) {
    CoShepherd* shepherd = Shepherd([](CoShepherd& s) {
        s.numAgents = 1;
        s.SetRollSnap(5.0f);
        s.maxAngularVelocity = 1e6f;
        s.influence = 1.0f;
        s.entityInfluence = 1.0f;
    });
    EXPECT_TRUE(shepherd->rollSnapOn);
    shepherd->Tick(kFlockTick);
    FlockAgent& agent = Agent(shepherd, 0);
    // The owner 3 degrees below the horizon.
    agent.position = vec3(0, Tan(DegToRad(3.0f)) * 100.0f, -100);
    agent.rotation = quat();
    shepherd->Tick(kFlockTick);
    const Euler e = quat::ToEuler(agent.rotation);
    EXPECT_EQ(e.x, 0.0f);
    EXPECT_EQ(e.z, 0.0f);
    shepherd->SetRollSnap(1e-6f);
    EXPECT_FALSE(shepherd->rollSnapOn);
}

// The ground modes: the physics ground keeps agents at MinAltitude above
// it; without ground (or tile) KillOffMap starts dying at once and the
// agent is removed in the next tick; a cycle of 0 samples every tick with
// no draw.
TEST_F(ShepherdTest, GroundModesAndKillOffMap) {
    const struct {
        FlockingGroundCheckMode mode;
        bool offMap;
        int32_t cycle;
    } cases[] = {{kFGC_Physics, false, 15}, {kFGC_Physics, false, 0}, {kFGC_Terrain, false, 15},
                 {kFGC_None, true, 15},     {kFGC_Physics, true, 15}, {kFGC_Terrain, true, 15}};
    for (const auto& c : cases) {
        ground.groundHeight = 2.0f;
        ground.tile.tileHeight = 2.0f;
        ground.edge = c.offMap ? -1e9f : 1e9f;
        CoShepherd* shepherd = Shepherd([&](CoShepherd& s) {
            s.numAgents = 1;
            s.gravity = -30.0f;
            s.flockingGroundCheck = c.mode;
            s.groundHeightUpdateCycle = c.cycle;
            s.killOffMap = true;
            s.agentDeathTime = 150;
        });
        shepherd->Tick(kFlockTick);
        ASSERT_EQ(shepherd->Agents().Count(), 1u);
        if (c.offMap) {
            EXPECT_EQ(Agent(shepherd, 0).life, -150) << c.mode;
            shepherd->Tick(kFlockTick);
            EXPECT_EQ(shepherd->Agents().Count(), 0u) << c.mode;
            continue;
        }
        const int before = ground.groundQueries;
        const uint32_t draw = shepherd->GetRNG().Peek();
        Ticks(shepherd, 10);
        EXPECT_FLOAT_EQ(Agent(shepherd, 0).position.y, 2.0f + 0.05f - 1e-5f) << c.mode;
        if (c.cycle == 0) {
            EXPECT_EQ(ground.groundQueries - before, 10);
            EXPECT_EQ(shepherd->GetRNG().Peek(), draw);
        }
    }
}

// A dying agent that falls: heading down it accelerates, and at
// MinAltitude above its ground its speed becomes 0; it is removed after
// AgentDeathTime.
TEST_F(ShepherdTest, DeathFallAndRemoval) {
    CoShepherd* shepherd = Shepherd([](CoShepherd& s) {
        s.numAgents = 1;
        s.respawn = false;
        s.agentDeathFall = true;
        s.maxLinearVelocity = 30.0f;
        s.maxLinearAcceleration = 90.0f;
        s.maxAngularVelocity = 1e6f;
        s.flockingGroundCheck = kFGC_Physics;
        s.groundHeightUpdateCycle = 0;
        s.killOffMap = false;
        s.agentDeathTime = 30;
    });
    shepherd->Tick(kFlockTick);
    FlockAgent& agent = Agent(shepherd, 0);
    agent.position = vec3(0, 10, 0);
    agent.immortal = false;
    agent.life = 0;
    agent.speed = 1.0f;
    shepherd->Tick(kFlockTick);
    EXPECT_EQ(agent.state, kFAS_Dying);
    EXPECT_GT(agent.speed, 1.0f);
    Ticks(shepherd, 25);
    EXPECT_EQ(agent.speed, 0.0f);
    EXPECT_FLOAT_EQ(agent.position.y, 0.05f - 1e-5f);
    Ticks(shepherd, 5);
    EXPECT_EQ(shepherd->Agents().Count(), 0u);
}

// Agents whose entities went elsewhere are reaped; KillAllAgents and
// removing the component destroy the entities the flock owns.
TEST_F(ShepherdTest, ReapKillAndRemoval) {
    CoShepherd* shepherd = Shepherd([](CoShepherd& s) {
        s.numAgents = 3;
        s.respawn = false;
    });
    shepherd->Tick(kFlockTick);
    ASSERT_EQ(shepherd->Agents().Count(), 3u);
    Entity* first = Agent(shepherd, 0).entity.Peek();
    first->ownedDestruction = true;
    first->Destroy();
    world.ProcessDestroyList();
    shepherd->Tick(kFlockTick);
    EXPECT_EQ(shepherd->Agents().Count(), 2u);
    const EntityHandle kept = Agent(shepherd, 0).entity.Handle();
    shepherd->KillAllAgents();
    EXPECT_EQ(shepherd->Agents().Count(), 0u);
    world.ProcessDestroyList();
    EXPECT_FALSE(EntityRef::IsValid(kept));
    shepherd->numAgents = 5;
    shepherd->respawn = true;
    shepherd->Tick(kFlockTick);
    EXPECT_EQ(shepherd->Agents().Count(), 5u);
    const EntityHandle last = Agent(shepherd, 4).entity.Handle();
    Component::Destroy(shepherd);
    world.ProcessDestroyList();
    EXPECT_FALSE(EntityRef::IsValid(last));
}

// Prototype keys: the ground mode by name or number (anything else refused,
// the mode kept), seconds stored as ticks, RollSnap with its switch; the
// sample flocks load.
TEST_F(ShepherdTest, KeysAndSampleFlocks) {
    const struct {
        const char* text;
        bool ok;
        FlockingGroundCheckMode mode;
    } modes[] = {{"{ FlockingGroundCheck = kFGC_Terrain; }", true, kFGC_Terrain},
                 {"{ FlockingGroundCheck = 3; }", true, kFGC_Physics},
                 {"{ FlockingGroundCheck = 7; }", false, kFGC_None},
                 {"{ FlockingGroundCheck = -1; }", false, kFGC_None}};
    for (const auto& c : modes) {
        CoShepherd shepherd;
        TextInputDataStream in(c.text, std::strlen(c.text));
        EXPECT_EQ(ReadAttributes(in, &shepherd, CoShepherd::GetAttributeList()), c.ok) << c.text;
        EXPECT_EQ(shepherd.flockingGroundCheck, c.mode) << c.text;
    }
    CoShepherd shepherd;
    const char keys[] = "{ MinTimeFromDeathToSpawn = 2; AgentDeathTime = 1e30; RollSnap = 5; }";
    TextInputDataStream in(keys, sizeof keys - 1);
    EXPECT_TRUE(ReadAttributes(in, &shepherd, CoShepherd::GetAttributeList()));
    EXPECT_EQ(shepherd.minTimeFromDeathToSpawn, 60);
    EXPECT_EQ(shepherd.agentDeathTime, INT32_MAX);
    EXPECT_TRUE(shepherd.rollSnapOn);

    std::ifstream file(YX_SAMPLE_DATA_DIR "/Data/Prototypes/Flocks.proto");
    std::ostringstream text;
    text << file.rdbuf();
    const std::string sample = text.str();
    prototypes.Uninstall();
    test::OneFilePrototypes flocks(sample.c_str());
    ASSERT_TRUE(flocks.Install());
    for (const char* name : {"Flock_Gnats", "Flock_Fish", "Flock_Crows"}) {
        RTTIPrototype* flock = FindPrototype(Name::Intern(name));
        ASSERT_NE(flock, nullptr) << name;
        Entity* leader = Prototype::CreateEntity(vec3(), flock, &domain, Prototype::kCreate_AddToWorld, quat(), &world);
        ASSERT_NE(leader, nullptr) << name;
        CoShepherd* shepherd = CoShepherd::Find(leader);
        ASSERT_NE(shepherd, nullptr) << name;
        Ticks(shepherd, 30);
        EXPECT_EQ(shepherd->Agents().Count(), shepherd->numAgents) << name;
        shepherd->KillAllAgents();
        leader->Destroy();
        world.ProcessDestroyList();
    }
    flocks.Uninstall();
    ASSERT_TRUE(prototypes.Install());
}

// Influences: attraction weighted by 1 / count, avoidance inside the
// minimum distance, one influence per agent index when split, group bits
// against the agent's mask, and the nearest influence recorded.
TEST_F(ShepherdTest, InfluenceAttractionSplitAndGroups) {
    const struct {
        const char* what;
        bool split;
        float minDistance;
        int32_t index;
        uint32_t mask;
        vec3 pull;
        int32_t nearest;
        float nearestDistance;
    } cases[] = {
        {"first group only", false, 0.0f, 0, 1, vec3(1, 0, 0), 0, 10.0f},
        {"both cancel", false, 0.0f, 0, 3, vec3(), 0, 10.0f},
        {"second group only", false, 0.0f, 0, 2, vec3(-1, 0, 0), 1, 10.0f},
        {"split, agent 0", true, 0.0f, 0, 3, vec3(2, 0, 0), 0, 10.0f},
        {"split, agent 3", true, 0.0f, 3, 3, vec3(-2, 0, 0), 1, 10.0f},
        {"avoided inside 20", false, 20.0f, 0, 1, vec3(-1, 0, 0), 0, 10.0f},
        {"no group", false, 0.0f, 0, 0, vec3(), 0, FLT_MAX},
    };
    for (const auto& c : cases) {
        OpenShepherd* shepherd = Shepherd([&](CoShepherd& s) {
            s.splitInfluence = c.split;
            s.influenceMinDistance = c.minDistance;
        });
        shepherd->AddInfluence(owner, vec3(10, 0, 0), 2.0f).groupBit = 0;
        shepherd->AddInfluence(owner, vec3(-10, 0, 0), 2.0f).groupBit = 1;
        FlockAgent agent;
        agent.ownsEntity = false;
        agent.influenceMask = c.mask;
        float distance = FLT_MAX;
        const vec3 pull = shepherd->ComputeInfluence(agent, c.index, kFlockTick, distance);
        EXPECT_EQ(pull, c.pull) << c.what;
        EXPECT_EQ(agent.nearestInfluence, c.nearest) << c.what;
        EXPECT_EQ(agent.nearestInfluenceDistance, c.nearestDistance) << c.what;
    }
}

// The ground push: min(1 / e^2, 1) of the height e over the nearest
// influence's ground, doubled below it.
TEST_F(ShepherdTest, GroundPushOverTheNearestInfluence) {
    const struct {
        float y;
        float push;
    } cases[] = {{0.5f, 1.0f}, {2.0f, 0.25f}, {-1.0f, 2.0f}};
    for (const auto& c : cases) {
        float pulls[2] = {};
        for (const float k : {0.0f, 1.0f}) {
            OpenShepherd* shepherd = Shepherd([&](CoShepherd& s) { s.groundRepulsionInfluence = k; });
            shepherd->AddInfluence(owner, vec3(10, 0, 0), 1.0f).groundHeight = 0.0f;
            FlockAgent agent;
            agent.ownsEntity = false;
            agent.position = vec3(0, c.y, 0);
            float distance = FLT_MAX;
            pulls[k != 0.0f] = shepherd->ComputeInfluence(agent, 0, kFlockTick, distance).y;
        }
        EXPECT_FLOAT_EQ(pulls[1] - pulls[0], c.push) << c.y;
    }
}

// Surge: the target speed follows the distance to the nearest influence
// between the two ratios; at the minimum ratio the speed is set outright;
// a surge range of 0 takes the minimum ratio.
TEST_F(ShepherdTest, SurgeSpeed) {
    const struct {
        bool surge;
        float range;
        float distance;
        float before;
        float after;
    } cases[] = {
        {true, 10.0f, 20.0f, 5.0f, 5.1f},  // ratio 1.5: target 6, accelerates
        {true, 10.0f, 5.0f, 5.0f, 4.9f},   // ratio 0.5: target 2, slows
        {true, 10.0f, 1.0f, 5.0f, 1.0f},   // ratio at its minimum 0.25
        {true, 0.0f, 5.0f, 5.0f, 1.0f},    // no range: the minimum
        {false, 10.0f, 1.0f, 3.95f, 4.0f}, // no surge: target 4
    };
    for (const auto& c : cases) {
        OpenShepherd* shepherd = Shepherd([&](CoShepherd& s) {
            s.useSurge = c.surge;
            s.surgeRange = c.range;
            s.surgeSpeedRatioMin = 0.25f;
            s.surgeSpeedRatioMax = 1.5f;
            s.maxLinearVelocity = 4.0f;
            s.maxLinearAcceleration = 3.0f;
        });
        FlockAgent agent;
        agent.ownsEntity = false;
        agent.nearestInfluenceDistance = c.distance;
        agent.speed = c.before;
        shepherd->AdjustAgentSpeed(agent, kFlockTick, 0.0f);
        EXPECT_FLOAT_EQ(agent.speed, c.after) << c.range << " " << c.distance;
    }
}

// kFGC_NearestInfluence keeps the agents above the ground under their
// nearest influence, which is sampled again only after the influence moved
// more than 3 units across.
TEST_F(ShepherdTest, NearestInfluenceGround) {
    ground.groundHeight = 2.0f;
    CoShepherd* shepherd = Shepherd([](CoShepherd& s) {
        s.numAgents = 1;
        s.gravity = -30.0f;
        s.entityInfluence = 1.0f;
        s.groundRepulsionInfluence = 1e-6f;
        s.flockingGroundCheck = kFGC_NearestInfluence;
        s.groundHeightUpdateCycle = 0;
    });
    owner->GetCoTransform()->SetAbsPosition(vec3(0, 5, 0));
    Ticks(shepherd, 5);
    EXPECT_FLOAT_EQ(Agent(shepherd, 0).position.y, 2.0f + 0.05f - 1e-5f);
    ground.groundHeight = 7.0f;
    owner->GetCoTransform()->SetAbsPosition(vec3(2, 5, 2));
    Ticks(shepherd, 2);
    EXPECT_FLOAT_EQ(shepherd->Influences()[0]->groundHeight, 2.0f);
    owner->GetCoTransform()->SetAbsPosition(vec3(4, 5, 0));
    Ticks(shepherd, 2);
    EXPECT_FLOAT_EQ(shepherd->Influences()[0]->groundHeight, 7.0f);
    EXPECT_FLOAT_EQ(Agent(shepherd, 0).position.y, 7.0f + 0.05f - 1e-5f);
}

// The draws of a tick: eight per spawn, and one per ground sample (a cycle
// of 1 samples every tick, a cycle of 0 without drawing).
TEST_F(ShepherdTest, DrawsPerTick) {
    const auto drawsSince = [](RandomGenerator before, uint32_t next) {
        for (uint32_t n = 0; n < 1000; ++n, before.Next())
            if (before.Peek() == next)
                return n;
        return ~0u;
    };
    const struct {
        FlockingGroundCheckMode mode;
        int32_t cycle;
        uint32_t spawnTick;
        uint32_t laterTick;
    } cases[] = {{kFGC_None, 15, 8, 0}, {kFGC_Physics, 1, 9, 1}, {kFGC_Physics, 0, 8, 0}};
    ground.groundHeight = -100.0f;
    for (const auto& c : cases) {
        CoShepherd* shepherd = Shepherd([&](CoShepherd& s) {
            s.numAgents = 3;
            s.flockingGroundCheck = c.mode;
            s.groundHeightUpdateCycle = c.cycle;
        });
        for (const uint32_t perAgent : {c.spawnTick, c.laterTick, c.laterTick}) {
            const RandomGenerator before = shepherd->GetRNG();
            shepherd->Tick(kFlockTick);
            EXPECT_EQ(drawsSince(before, shepherd->GetRNG().Peek()), 3 * perAgent) << c.mode << " " << c.cycle;
        }
    }
}

// Rules whose checkpoint-saving answer the test chooses.
class RemapRules : public GameRules {
public:
    static inline std::function<Entity*(int32_t)> makePlayer;
    static inline bool checkpoints = false;
    bool IsCheckpointSavingEnabled() const override { return checkpoints; }
};

// The remap set of the owner's team change: A against D by faction,
// otherwise the first player's team or differing factions take the
// primary set and the second player's team the alternate; rules that save
// checkpoints change nothing.
TEST_F(ShepherdTest, RemapSetOnTeamChange) {
    test::TestRulesSession<RemapRules> session;
    session.Start(1, nullptr);
    const MaterialRef a(RsRefFromRow(1));
    const MaterialRef b(RsRefFromRow(2));
    enum Chosen { kNone, kPrimary, kAlternate };
    const struct {
        FactionType first;
        FactionType second;
        FactionType faction;
        int32_t team;
        Chosen chosen;
    } cases[] = {
        {kFT_A, kFT_D, kFT_A, kTEAM_Player1, kPrimary},  {kFT_D, kFT_A, kFT_D, kTEAM_Player0, kAlternate},
        {kFT_A, kFT_D, kFT_B, kTEAM_Player0, kNone},     {kFT_B, kFT_B, kFT_B, kTEAM_Player0, kPrimary},
        {kFT_B, kFT_C, kFT_B, kTEAM_Player1, kPrimary},  {kFT_B, kFT_B, kFT_B, kTEAM_Player1, kAlternate},
        {kFT_B, kFT_B, kFT_B, kTEAM_Hostile, kNone},
    };
    for (const auto& c : cases) {
        RemapRules::checkpoints = false;
        CoShepherd* shepherd = Shepherd([&](CoShepherd& s) {
            s.primaryRemapSet = {a, b};
            s.alternateRemapSet = {b, a};
        });
        GameRules::Current()->SetTeamFaction(0, c.first);
        GameRules::Current()->SetTeamFaction(1, c.second);
        auto* team = new CoTeam;
        team->faction = c.faction;
        owner->AddComponent(team);
        team->SetTeam(c.team, true);
        const Array<MaterialRef>* expected[] = {nullptr, &shepherd->primaryRemapSet, &shepherd->alternateRemapSet};
        EXPECT_EQ(shepherd->ChosenRemapSet(), expected[c.chosen]) << c.first << c.second << c.faction << c.team;
        RemapRules::checkpoints = true;
        team->SetTeam(c.team == kTEAM_Player0 ? kTEAM_Player1 : kTEAM_Player0, true);
        EXPECT_EQ(shepherd->ChosenRemapSet(), expected[c.chosen]) << "checkpoint rules changed the set";
    }
    RemapRules::checkpoints = false;
}

// An audio manager whose 3-D sounds are one recording instance.
class FlockAudio : public test::RecordingAudioManager {
public:
    SoundHandle PlaySound3D(const vec3& position, const SoundCue& cue) override {
        test::RecordingAudioManager::PlaySound3D(position, cue);
        if (shared.IsNull())
            shared = MakeSoundHandle(slots.Add(&instance));
        return shared;
    }
    void StopSoundNow(SoundHandle& handle) override {
        test::LogServiceCall("AudioManager::StopSoundNow");
        handle = SoundHandle();
    }
    test::RecordingSoundInstance instance;
    SlotArray<SoundInstance> slots;
    SoundHandle shared;
};

// The flock sound starts in the first tick with agents (nothing else that
// tick), then follows the centre, and stops once the flock is empty; it
// changes nothing of the flock.
TEST_F(ShepherdTest, FlockSoundFollowsTheFlock) {
    FlockAudio audio;
    test::ServiceCalls().clear();
    CoShepherd* shepherd = Shepherd([](CoShepherd& s) {
        s.numAgents = 2;
        s.respawn = false;
        s.movementSound.name = Name::Intern("Swarm");
    });
    shepherd->Tick(kFlockTick);
    shepherd->Tick(kFlockTick);
    shepherd->KillAllAgents();
    shepherd->Tick(kFlockTick);
    shepherd->Tick(kFlockTick);
    const std::vector<std::string> expected = {"AudioManager::PlaySound3D Swarm", "SoundInstance::Set3DPosition",
                                               "AudioManager::StopSoundNow"};
    EXPECT_EQ(test::ServiceCalls(), expected);
    EXPECT_TRUE(shepherd->MovementSoundHandle().IsNull());
}

}  // namespace
}  // namespace Yx
