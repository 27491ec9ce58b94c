// The wave spawn event kinds, run by hand in a mission-rules game of the
// headless runner: the spot search is a flat ground that accepts every
// point, the components' seam a recorder.
#include "game/buffs/spawn_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/random_generator.h"
#include "game/rules/spawn_manager.h"
#include "game/rules/test_spawn_doubles.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "sim/world_type.h"
#include "sim/sim_world.h"

namespace Yx::test {
namespace {

constexpr float kDt = SimWorld::kBaseStep;

// The live Game-world entities of a prototype.
std::vector<Entity*> EntitiesOf(const char* prototype) {
    std::vector<Entity*> found;
    EntityWorld* game = EntityWorld::Get(WORLD_Game);
    for (uint32_t i = 0; game != nullptr && i < game->EntityCount(); ++i) {
        Entity* entity = game->EntityAt(i);
        if (entity != nullptr && entity->GetPrototypeName() == Name::Intern(prototype) && !entity->IsDestroyed())
            found.push_back(entity);
    }
    return found;
}

struct SpotCall {
    vec3 point;
    float clearance;
    bool snap;
};

std::vector<SpotCall>& SpotCalls() {
    static std::vector<SpotCall> calls;
    return calls;
}

// Flat ground at height 0; refuses points with x above refuseAbove.
float g_refuseAbove = 1.0e30f;
bool FlatGround(const vec3& point, float clearance, vec3& spot, bool snap) {
    SpotCalls().push_back({point, clearance, snap});
    if (point.x > g_refuseAbove)
        return false;
    spot = vec3(point.x, 0.0f, point.z);
    return true;
}

class RecordingComponents : public SpawnEventComponents {
public:
    bool StartGas(Entity& generator, const Array<vec3>& spots) const override {
        gasSpots = spots;
        return true;
    }
    bool SetTarget(Entity& entity, const vec3& point, float ratio) const override {
        ++targets;
        return slowProjectiles;
    }
    bool SetTargetEntity(Entity& entity, Entity& target) const override {
        ++targetEntities;
        return true;
    }
    mutable Array<vec3> gasSpots;
    mutable int32_t targets = 0;
    mutable int32_t targetEntities = 0;
    bool slowProjectiles = true;
};

const char* const kEventPrototypes =
    "Prototype { Name = EvGenerator; Parent = BaseEntity; Components = [CoTransform { }]; }\n"
    "Prototype { Name = EvWorm; Parent = BaseEntity; Components = [CoTransform { }]; }\n"
    "Prototype { Name = EvBomber; Parent = BaseEntity; Components = [CoTransform { }]; }\n"
    "Prototype { Name = EvLocator; Parent = BaseEntity; Components = [CoTransform { }]; }\n";

class SpawnEventsTest : public SpawnFixture {
protected:
    void SetUp() override {
        SpawnFixture::SetUp();
        prototypeFiles["Data/All.proto"] += kEventPrototypes;
        AddWaves("Waves", WaveText());
        m_previousSearch = SetSpawnPointSearch(&FlatGround);
        m_previousComponents = SetSpawnEventComponents(&components);
        SpotCalls().clear();
        g_refuseAbove = 1.0e30f;
    }
    void TearDown() override {
        SetSpawnEventComponents(m_previousComponents);
        SetSpawnPointSearch(m_previousSearch);
        SpawnFixture::TearDown();
    }
    // Adds the event text under Events/<name> and answers a clone begun
    // with the mission of players running.
    SpawnEvent* Start(const char* name, const std::string& text, int32_t players = 1) {
        EXPECT_NE(AddFile((std::string(name) + ".pak").c_str(),
                          {{(std::string("Events/") + name).c_str(), &SpawnEvent::StaticRsDescriptor(), Munged(text)}}),
                  nullptr);
        if (StartDefense(players, "Waves", 2) == nullptr)
            return nullptr;
        const SpawnEvent* loaded = SpawnEventRef::Resolve((std::string("Events/") + name).c_str()).Get();
        return loaded != nullptr ? loaded->Clone() : nullptr;
    }
    vec3 PlayerPosition() const { return Rules()->GetPlayerEntity(0)->GetCoTransform()->GetAbsPosition(); }

    RecordingComponents components;

private:
    SpawnPointSearch m_previousSearch = nullptr;
    const SpawnEventComponents* m_previousComponents = nullptr;
};

// Every kind reads from its text and its clone keeps the settings.
TEST_F(SpawnEventsTest, EveryKindReadsItsTextAndClonesIt) {
    SpawnEvent* event = Start("Missile",
                              "MineMissileEvent { EventType = kCSET_AirRaid; PreEventPauseDuration = 0.5; "
                              "SoundGroups = [Bombs]; ProjectileName = EvBomber; MissileConfigs = [MissileConfig { "
                              "SpawnLocator = A; TargetLocator = B; }, MissileConfig { SpawnLocator = C; }]; }");
    auto* missile = dynamic_cast<MineMissileEvent*>(event);
    ASSERT_NE(missile, nullptr);
    EXPECT_EQ(missile->eventType, kCSET_AirRaid);
    EXPECT_EQ(missile->preEventPauseDuration, 0.5f);
    ASSERT_EQ(missile->missileConfigs.Count(), 2u);
    EXPECT_EQ(missile->missileConfigs[0].targetLocator, Name::Intern("B"));
    EXPECT_EQ(missile->missileConfigs[1].spawnLocator, Name::Intern("C"));
    EXPECT_TRUE(missile->missileConfigs[1].targetLocator.IsEmpty());
    EXPECT_EQ(missile->projectileName.GetName(), Name::Intern("EvBomber"));
    delete event;

    struct Case {
        const char* name;
        const char* text;
        const RTTIType& type;
    };
    const Case cases[] = {
        {"Gas", "GasAttackEvent { GasGeneratorProto = EvGenerator; NumSpigotsToSpawn = <3, 5>; }",
         GasAttackEvent::StaticType()},
        {"Worms", "MiniWormsEvent { EnemyProto = EvWorm; NumWaves = 3; EnemyFrequency = <0.1, 0.2>; }",
         MiniWormsEvent::StaticType()},
        {"Raid", "AirRaidEvent { EnemyProtos = [EvBomber, EvWorm]; CoolDownTimer = 2; }", AirRaidEvent::StaticType()},
        {"Flavor", "FlavorEvent { Prototype = EvWorm; }", FlavorEvent::StaticType()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpawnEvent* clone = Start(c.name, c.text);
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(&clone->GetType(), &c.type);
        EXPECT_FALSE(clone->Active());
        if (auto* gas = dynamic_cast<GasAttackEvent*>(clone)) {
            EXPECT_EQ(gas->numSpigotsToSpawn, (Range<int32_t>{3, 5}));
        }
        if (auto* worms = dynamic_cast<MiniWormsEvent*>(clone)) {
            EXPECT_EQ(worms->numWaves, 3);
            EXPECT_EQ(worms->GetState(), MiniWormsEvent::kState_BuildUp);
        }
        if (auto* raid = dynamic_cast<AirRaidEvent*>(clone)) {
            EXPECT_EQ(raid->enemyProtos.Count(), 2u);
        }
        delete clone;
    }
}

// A class that does not derive from SpawnEvent makes no resource.
TEST_F(SpawnEventsTest, AClassOutsideTheTreeGivesNoEvent) {
    EXPECT_EQ(Start("Wrong", "MissileConfig { SpawnLocator = A; }"), nullptr);
}

// Three locators and five spigots: every locator is drawn (in drawn order)
// before the tries around the player, two draws a try (z first); the
// generator stands on the first spot and gets every spot; the event is
// finished once the generator has gone.
TEST_F(SpawnEventsTest, GasTriesEveryLocatorBeforeThePlayer) {
    const std::string text =
        "GasAttackEvent { GasGeneratorProto = EvGenerator; NumSpigotsToSpawn = <5, 5>; SpawnDistance = 10; "
        "LocatorNames = [L0, L1, Missing, L2]; }";
    AddFile("gas.pak", {{"Events/Gas", &SpawnEvent::StaticRsDescriptor(), Munged(text)}});
    ASSERT_NE(StartDefense(1, "Waves", 2), nullptr);
    const vec3 locators[] = {{100.0f, 0.0f, 0.0f}, {200.0f, 0.0f, 0.0f}, {300.0f, 0.0f, 0.0f}};
    MakeEntity("EvLocator", "L0", locators[0]);
    MakeEntity("EvLocator", "L1", locators[1]);
    MakeEntity("EvLocator", "L2", locators[2]);
    SpawnEvent* event = SpawnEventRef::Resolve("Events/Gas").Get()->Clone();
    auto* gas = static_cast<GasAttackEvent*>(event);
    event->Begin();

    RandomGenerator predicted = SimRandom();
    std::vector<vec3> left(locators, locators + 3);
    std::vector<vec3> expected;
    while (!left.empty()) {
        const uint32_t index = predicted.Next() % uint32_t(left.size());
        expected.push_back(left[index]);
        left.erase(left.begin() + index);
    }
    const vec3 at = PlayerPosition();
    for (int i = 0; i < 2; ++i) {
        const float dz = predicted.FloatInRange(-10.0f, 10.0f);
        const float dx = predicted.FloatInRange(-10.0f, 10.0f);
        expected.push_back(vec3(at.x + dx, at.y, at.z + dz));
    }
    event->Tick(&Manager(), kDt);
    ASSERT_EQ(SpotCalls().size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(SpotCalls()[i].point, expected[i]) << i;
        EXPECT_EQ(SpotCalls()[i].clearance, i < 3 ? 0.75f : 2.0f);
        EXPECT_EQ(SpotCalls()[i].snap, i >= 3);
    }
    EXPECT_EQ(SimRandom().Peek(), predicted.Peek());
    ASSERT_NE(gas->Generator(), nullptr);
    EXPECT_EQ(gas->Generator()->GetCoTransform()->GetAbsPosition(), expected[0]);
    EXPECT_EQ(components.gasSpots.Count(), 5u);
    EXPECT_FALSE(event->IsFinished(&Manager()));

    gas->Generator()->Destroy();
    Tick(1);
    EXPECT_TRUE(event->IsFinished(&Manager()));
    event->Stop();
    delete event;
}

// Worms: NumWaves 0 still runs one attack through every state; a failed
// spot search repeats on the next tick; enemies are awaited before the
// pause.
TEST_F(SpawnEventsTest, WormsRunTheirStates) {
    SpawnEvent* event = Start("Worms",
                              "MiniWormsEvent { EnemyProto = EvWorm; NumWaves = 0; NumEnemiesToSpawn = <2, 2>; "
                              "PreBuildUpDuration = 0.05; BuildUpDuration = 0.05; PauseBetweenAttacksDuration = 0.05; "
                              "EnemyFrequency = <0, 0>; SpawnDistance = 5; }");
    auto* worms = dynamic_cast<MiniWormsEvent*>(event);
    ASSERT_NE(worms, nullptr);
    event->Begin();
    std::vector<int32_t> states;
    auto tick = [&] {
        event->Tick(&Manager(), kDt);
        if (states.empty() || states.back() != worms->GetState())
            states.push_back(worms->GetState());
    };
    g_refuseAbove = -1.0e30f;  // no spot at all
    for (int i = 0; i < 6; ++i)
        tick();
    EXPECT_EQ(worms->GetState(), MiniWormsEvent::kState_Spawning);
    EXPECT_EQ(worms->Remaining(), 2);
    const size_t searches = SpotCalls().size();
    tick();
    EXPECT_EQ(SpotCalls().size(), searches + 20);  // the whole search again
    g_refuseAbove = 1.0e30f;
    for (int i = 0; i < 3; ++i)
        tick();
    EXPECT_EQ(worms->GetState(), MiniWormsEvent::kState_Clearing);
    for (int i = 0; i < 3; ++i)
        tick();
    EXPECT_EQ(worms->GetState(), MiniWormsEvent::kState_Clearing);  // the worms live
    for (Entity* entity : EntitiesOf("EvWorm"))
        entity->Destroy();
    Tick(1);
    for (int i = 0; i < 6 && !event->IsFinished(&Manager()); ++i)
        tick();
    EXPECT_TRUE(event->IsFinished(&Manager()));
    EXPECT_EQ(states, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    delete event;
}

// A raid whose position cannot lie inside the bubble box (a distance past
// it) gives up after 64 angle draws and ends on its first check; an empty
// list spawns nothing and ends after its cool-down; a list that makes no
// slow projectile stops after four times its count of attempts.
TEST_F(SpawnEventsTest, RaidsEndWhateverTheirData) {
    SpawnEvent* event = Start("Far", "AirRaidEvent { EnemyProtos = [EvBomber]; SpawnDistance = 100000; }");
    ASSERT_NE(event, nullptr);
    RandomGenerator predicted = SimRandom();
    event->Begin();
    for (int i = 0; i < AirRaidEvent::kMaxPositionTries; ++i)
        predicted.Next();
    EXPECT_EQ(SimRandom().Peek(), predicted.Peek());
    event->Tick(&Manager(), kDt);
    EXPECT_TRUE(event->IsFinished(&Manager()));
    delete event;
    EndGame();

    struct Case {
        const char* name;
        const char* text;
        int32_t bombers;
    };
    const Case cases[] = {
        {"Empty", "AirRaidEvent { CoolDownTimer = 0.1; SpawnDistance = 5; }", 0},
        {"Unsuitable",
         "AirRaidEvent { EnemyProtos = [EvBomber]; NumEnemiesToSpawn = <2, 2>; EnemyFrequency = <0, 0>; "
         "CoolDownTimer = 0.1; SpawnDistance = 5; }",
         8},
    };
    components.slowProjectiles = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        event = Start(c.name, c.text);
        ASSERT_NE(event, nullptr);
        event->Begin();
        int32_t ticks = 0;
        while (!event->IsFinished(&Manager()) && ticks < 100) {
            event->Tick(&Manager(), kDt);
            ++ticks;
        }
        EXPECT_LT(ticks, 100);
        EXPECT_EQ(int32_t(EntitiesOf("EvBomber").size()), c.bombers);
        event->Stop();
        delete event;
        EndGame();
    }
}

// Missing locators launch nothing yet advance the game's index; the event
// finishes after 241 active ticks; an index past this event's list is
// brought into range; a new game starts at configuration 0.
TEST_F(SpawnEventsTest, MissilesAdvanceTheGamesIndex) {
    SpawnEvent* event = Start("Missile",
                              "MineMissileEvent { ProjectileName = EvBomber; MissileConfigs = [MissileConfig { "
                              "SpawnLocator = From; TargetLocator = To; }, MissileConfig { SpawnLocator = Nowhere; }]; }");
    ASSERT_NE(event, nullptr);
    Manager().missileIndex = 1;
    event->Begin();
    int32_t ticks = 0;
    while (!event->IsFinished(&Manager()) && ticks < 400) {
        event->Tick(&Manager(), kDt);
        ++ticks;
    }
    EXPECT_EQ(ticks, 241);
    EXPECT_EQ(Manager().missileIndex, 0u);
    EXPECT_EQ(components.targetEntities, 0);
    delete event;

    MakeEntity("EvLocator", "From", vec3(1.0f, 2.0f, 3.0f));
    MakeEntity("EvLocator", "To", vec3(9.0f, 0.0f, 0.0f));
    Manager().missileIndex = 6;  // left by an event with more configurations
    event = SpawnEventRef::Resolve("Events/Missile").Get()->Clone();
    event->Begin();
    event->Tick(&Manager(), kDt);
    EXPECT_EQ(components.targetEntities, 1);  // 6 mod 2 = 0: From to To
    EXPECT_EQ(Manager().missileIndex, 1u);
    delete event;

    EndGame();
    ASSERT_NE(StartDefense(1, "Waves", 2), nullptr);
    EXPECT_EQ(Manager().missileIndex, 0u);
}

// The flavour spawn makes its entity at the origin on its first active
// tick and is finished at once.
TEST_F(SpawnEventsTest, AFlavorEventSpawnsOnce) {
    SpawnEvent* event = Start("Flavor", "FlavorEvent { Prototype = EvWorm; }");
    ASSERT_NE(event, nullptr);
    event->Begin();
    event->Tick(&Manager(), kDt);
    EXPECT_TRUE(event->IsFinished(&Manager()));
    const auto worms = EntitiesOf("EvWorm");
    ASSERT_EQ(worms.size(), 1u);
    EXPECT_EQ(worms[0]->GetCoTransform()->GetAbsPosition(), vec3(0.0f, 0.0f, 0.0f));
    delete event;
}

}  // namespace
}  // namespace Yx::test
