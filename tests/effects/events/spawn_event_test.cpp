// The rigid-body (debris) and prototype events: bursts and streams, the
// cone, the lifetime and fade clamps, the gore rule, the spawn cap, whose
// generator they draw from, and a golden trace of one seeded burst.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/string.h"
#include "effects/co_effect.h"
#include "effects/events/prototype_event.h"
#include "effects/events/rigid_body_event.h"
#include "effects/events/shown_event_fixture.h"
#include "game/combat/test_prototype_text.h"
#include "object/entity/co_transform.h"
#include "object/entity/sync_trace_hooks.h"
#include "render/scene/co_fade_out.h"

namespace Yx {
namespace {

// The expected trace lines and placements, checked in as text.
constexpr const char* kGoldenBurst =
#include "effects/events/golden_debris_burst.inc"
    ;

// Gathers the trace text while the golden burst is created; the test then picks out the lines it
// compares.
class LineSink final : public SyncTraceSink {
public:
    void Append(const char* text, uint32_t length) override { lines.append(text, length); }
    std::string lines;
};

// The float's bit pattern as hex text, so the golden comparison is exact and no decimal rounding
// can hide a changed last bit.
std::string Hex(float value) {
    String text;
    AppendSyncTraceHex(text, std::bit_cast<uint32_t>(value));
    return text.CStr();
}

// Fixture for both spawning events. The fixture's domain stands as the player domain, which lets
// the tests count and destroy what was spawned, and the effects below cover one rule each.
class SpawnEventTest : public test::ShownEventTest {
protected:
    void SetUp() override {
        ShownEventTest::SetUp();
        KnownDomainTable::Set(kKD_Player, &domain);
        const Rs_Descriptor* data = &RigidBodyEventData::StaticRsDescriptor();
        ASSERT_NE(AddFile("debris.pack",
                          {{"Fx/Burst", data, test::Munged("RigidBodyEventData { SpawnRate = 5.9; Effect = \"Glow\"; }")},
                           {"Fx/Stream", data, test::Munged("RigidBodyEventData { SpawnRate = 10; EventLifetime = 2; }")},
                           {"Fx/Up", data, test::Munged("RigidBodyEventData { SpawnRate = 20; }")},
                           {"Fx/Round", data,
                            test::Munged("RigidBodyEventData { SpawnRate = 200; DirectionCone = <0, 180>; }")},
                           {"Fx/Long", data,
                            test::Munged("RigidBodyEventData { SpawnRate = 1; FadeOutTime = 4; "
                                         "Lifetime = [<0, 20, 0>, <1, 20, 0>]; }")},
                           {"Fx/Short", data,
                            test::Munged("RigidBodyEventData { SpawnRate = 1; Lifetime = [<0, 0, 0>, <1, 0, 0>]; }")},
                           {"Fx/Flood", data, test::Munged("RigidBodyEventData { SpawnRate = 1e9; }")},
                           {"Fx/Golden", data,
                            test::Munged("RigidBodyEventData { SpawnRate = 5; EmitterType = kEMITTER_Box; "
                                         "EmitterSize = <1, 2, 3>; DirectionCone = <10, 60>; "
                                         "Lifetime = [<0, 4, 2>, <1, 4, 2>]; }")}}),
                  nullptr);
        // These effects name the event data added above and the Shard prototype installed below.
        // An event with a SpawnRate and no EventLifetime is a burst; with an EventLifetime it
        // spawns over time.
        AddEffects("spawns.pack",
                   {{"Glow", "{ Timeline = [MeshEvent { Lifetime = 5; }]; }"},
                    {"Burst", "{ Timeline = [RigidBodyEvent { EventData = \"Fx/Burst\"; }]; }"},
                    {"GoryBurst", "{ Timeline = [RigidBodyEvent { GoreOnly = true; EventData = \"Fx/Burst\"; }]; }"},
                    {"Stream", "{ Timeline = [RigidBodyEvent { EventData = \"Fx/Stream\"; }]; }"},
                    {"Up", "{ Timeline = [RigidBodyEvent { EventData = \"Fx/Up\"; Orientation = <0, 90, 0>; }]; }"},
                    {"Round", "{ Timeline = [RigidBodyEvent { EventData = \"Fx/Round\"; }]; }"},
                    {"Long", "{ Timeline = [RigidBodyEvent { EventData = \"Fx/Long\"; }]; }"},
                    {"Short", "{ Timeline = [RigidBodyEvent { EventData = \"Fx/Short\"; }]; }"},
                    {"Flood", "{ Timeline = [RigidBodyEvent { EventData = \"Fx/Flood\"; }]; }"},
                    {"Golden", "{ Timeline = [RigidBodyEvent { EventData = \"Fx/Golden\"; Position = <0, 1, 0>; }]; }"},
                    {"Three", "{ Timeline = [PrototypeEvent { Prototype = Shard; SpawnRate = 3; }]; }"},
                    {"Two", "{ Timeline = [PrototypeEvent { Prototype = Shard; SpawnRate = 2; EventLifetime = 1; }]; }"},
                    {"Four", "{ Timeline = [PrototypeEvent { Prototype = Shard; SpawnRate = 4; EventLifetime = 9; }]; }"},
                    {"None", "{ Timeline = [PrototypeEvent { Prototype = Shard; EventLifetime = 2; }]; }"},
                    {"Flat", "{ Timeline = [PrototypeEvent { Prototype = Shard; SpawnRate = 30; "
                             "DirectionCone = <90, 90>; }]; }"},
                    {"Swarm", "{ Timeline = [PrototypeEvent { Prototype = Shard; SpawnRate = 1e9; }]; }"}});
        ASSERT_TRUE(prototypes.Install());
    }
    // The session double is a local of its test, so the global session pointer is cleared here
    // before the base fixture is torn down. The prototypes stay installed until the base has
    // finished.
    void TearDown() override {
        SetGoreOptionSource(m_previousGore);
        SetCurrentGameSession(nullptr);
        ShownEventTest::TearDown();
        prototypes.Uninstall();
        KnownDomainTable::Set(kKD_Player, nullptr);
    }
    // Makes the gore option read as off. Call it once per test: a second call would save this
    // source as the previous one, and TearDown would then put the wrong one back.
    void GoreOff() {
        m_previousGore = SetGoreOptionSource([](bool& on) {
            on = false;
            return true;
        });
    }
    // Makes the event and starts it. A burst spawns inside Start, so its pieces can be counted as
    // soon as this returns. An event that could not be made comes back as null, unstarted.
    template <class T>
    T* Started(const char* name, int32_t worldIndex = WORLD_Game) {
        T* event = Make<T>(name, worldIndex);
        if (event != nullptr)
            event->Start();
        return event;
    }
    // Counts everything in the domain, whichever event made it, so tests that start several events
    // compare the count before and after.
    uint32_t Spawned() const { return domain.Entities().Count(); }
    static CoFadeOut* FadeOf(Entity* piece) { return piece != nullptr ? piece->GetComponent<CoFadeOut>() : nullptr; }

    test::OneFilePrototypes prototypes{"Prototype { Name = Shard; Parent = BaseEntity; Components = [CoTransform { }]; }"};
    GoreOptionSource m_previousGore = nullptr;
};

TEST_F(SpawnEventTest, ABurstSpawnsTruncatedRatePiecesAndEndsWithTheLast) {
    auto* burst = Started<RigidBodyEventInstance>("Burst");
    ASSERT_NE(burst, nullptr);
    // The rate 5.9 is cut to 5, not rounded to 6. The burst is already ending after Start: it has
    // nothing left to spawn and only waits for its pieces.
    EXPECT_EQ(burst->PieceCount(), 5u);
    EXPECT_EQ(burst->State(), kFXS_Ending);
    for (uint32_t i = 0; i < burst->PieceCount(); ++i) {
        Entity* piece = Resolve(burst->PieceAt(i));
        ASSERT_NE(piece, nullptr);
        EXPECT_EQ(piece->GetWorld(), &world);
        EXPECT_FALSE(piece->keepWhenOutOfWorld);
        EXPECT_NE(piece->GetCoTransform(), nullptr);
        ASSERT_NE(piece->GetComponent<CoEffect>(), nullptr);
        EXPECT_EQ(piece->GetComponent<CoEffect>()->GetIntensity(), 1.0f);
    }
    EXPECT_EQ(burst->Tick(kDt), kFXS_Ending);
    // Destroying the pieces is what lets the burst finish; the tick before this, with the pieces
    // still there, left it ending.
    domain.DestroyEntities();
    world.ProcessDestroyList();
    EXPECT_EQ(burst->Tick(kDt), kFXS_Finished);

    // Outside the Game world nothing spawns.
    auto* local = Started<RigidBodyEventInstance>("Burst", WORLD_FX);
    EXPECT_EQ(local->PieceCount(), 0u);
    EXPECT_EQ(local->Tick(kDt), kFXS_Finished);
}

TEST_F(SpawnEventTest, AStreamSpawnsAtItsRateForItsLifetime) {
    auto* stream = Started<RigidBodyEventInstance>("Stream");
    ASSERT_EQ(stream->State(), kFXS_Playing);
    int ticks = 0;
    // Counts the ticks that still report playing, so the one that ends the stream is left out: 2 s
    // at 30 ticks a second is 60, give or take one for the float sum. The bound of 1000 keeps a
    // stream that never ends from hanging the test.
    while (stream->Tick(kDt) == kFXS_Playing && ++ticks < 1000) {
    }
    EXPECT_NEAR(ticks, 60, 1);
    // A piece each time the accumulator reaches 0.1 s (three or four ticks of
    // 1/30 s, the float sum of three falling just short).
    EXPECT_GE(stream->PieceCount(), 15u);
    // Over 60 ticks, a piece every four ticks makes 15 and a piece every three makes 20.
    EXPECT_LE(stream->PieceCount(), 20u);
    const uint32_t made = stream->PieceCount();
    // One more second of ticks: once the lifetime is over, no further piece may appear.
    for (int i = 0; i < 30; ++i)
        stream->Tick(kDt);
    EXPECT_EQ(stream->PieceCount(), made);
}

TEST_F(SpawnEventTest, DirectionsStayInsideTheCone) {
    // (0, 0): every piece turned to the event's +Z (here the effect's +X).
    auto* up = Started<RigidBodyEventInstance>("Up");
    for (uint32_t i = 0; i < up->PieceCount(); ++i) {
        const quat q = Resolve(up->PieceAt(i))->GetCoTransform()->GetAbsOrientation();
        // A piece's direction is its own +Z axis turned by its absolute orientation; the other
        // cone checks read it the same way.
        const vec3 z = quat::Rotate(vec3(0, 0, 1), q);
        EXPECT_NEAR(z.x, 1.0f, 1e-5f);
    }
    // (0, 180): over the whole sphere.
    auto* round = Started<RigidBodyEventInstance>("Round");
    int below = 0;
    int above = 0;
    for (uint32_t i = 0; i < round->PieceCount(); ++i) {
        const vec3 z = quat::Rotate(vec3(0, 0, 1), Resolve(round->PieceAt(i))->GetCoTransform()->GetAbsOrientation());
        EXPECT_NEAR(z.Length(), 1.0f, 1e-4f);
        (z.z < 0.0f ? below : above) += 1;
    }
    // More than 60 on both sides takes at least 122 pieces and a cone that reaches well past the
    // equator.
    EXPECT_GT(below, 60);
    EXPECT_GT(above, 60);
    // A cosine a hair past 1 never gives NaN.
    RandomGenerator random(3);
    // For such a cosine, 1 - c * c is slightly negative, and its square root would be NaN without
    // a clamp.
    const vec3 d = DrawConeDirection(random, 1.0000001f, 1.0000001f);
    EXPECT_TRUE(std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z));
}

TEST_F(SpawnEventTest, LifetimesAndFadesAreClamped) {
    struct Case {
        const char* effect;
        float total;
        float fade;
    } cases[] = {{"Long", 15.0f, 2.5f}, {"Short", 0.01f, 0.01f}, {"Burst", 0.01f, 0.01f}};
    for (const Case& c : cases) {
        auto* event = Started<RigidBodyEventInstance>(c.effect);
        ASSERT_GT(event->PieceCount(), 0u) << c.effect;
        const CoFadeOut* fade = FadeOf(Resolve(event->PieceAt(0)));
        ASSERT_NE(fade, nullptr) << c.effect;
        EXPECT_FLOAT_EQ(fade->delay + fade->duration, c.total) << c.effect;
        EXPECT_FLOAT_EQ(fade->duration, c.fade) << c.effect;
    }
}

// Gore off and a GoreOnly event: nothing in single player; in a
// multiplayer game the same pieces, their effects at intensity 0.
TEST_F(SpawnEventTest, TheGoreRuleHidesInMultiplayerAndSkipsInSinglePlayer) {
    GoreOff();
    // This half has to run before a session is set, since having no session is what makes it
    // single player.
    auto* single = Started<RigidBodyEventInstance>("GoryBurst");
    EXPECT_EQ(single->PieceCount(), 0u);
    EXPECT_EQ(single->State(), kFXS_Finished);

    test::SessionDouble session;
    SetCurrentGameSession(&session);
    auto* multi = Started<RigidBodyEventInstance>("GoryBurst");
    ASSERT_EQ(multi->PieceCount(), 5u);
    for (uint32_t i = 0; i < multi->PieceCount(); ++i)
        EXPECT_EQ(Resolve(multi->PieceAt(i))->GetComponent<CoEffect>()->GetIntensity(), 0.0f);
}

TEST_F(SpawnEventTest, BurstsAndTicksAreCapped) {
    // A rate of 1e9 asks for far more than the cap, so the count must equal the cap itself.
    auto* flood = Started<RigidBodyEventInstance>("Flood");
    EXPECT_EQ(flood->PieceCount(), kMaxSpawnsPerTick);
    // The flood's pieces are in the same domain, so the swarm is measured by the difference.
    const uint32_t before = Spawned();
    Started<PrototypeEventInstance>("Swarm");
    EXPECT_EQ(Spawned() - before, kMaxSpawnsPerTick);
}

// A seeded Game-world generator and one five-piece box burst: the pieces'
// placements and the trace lines, against the checked-in text.
TEST_F(SpawnEventTest, AGoldenBurst) {
    LineSink sink;
    SyncTraceSink* previous = SetSyncTraceSink(&sink);
    // Seeded just before the effect is created, so the burst's first draw is the first one after
    // the seed. Any draw added or moved ahead of it changes the golden text.
    world.Random().Seed(1234);
    handle = effects->CreateEffect(RsRef<Effect>::Resolve("Golden"), vec3(10, 0, -4), 2.0f,
                                   quat::FromAxisAngle(vec3(0, 1, 0), 0.5f), WORLD_Game, nullptr, -1, 1.0f, true);
    auto* golden = static_cast<RigidBodyEventInstance*>(handle.Get()->EventAt(0));
    // The burst spawned while the effect was being created, so its lines are already in the sink
    // and later trace output stays out of it.
    SetSyncTraceSink(previous);
    ASSERT_EQ(golden->PieceCount(), 5u);
    std::string text;
    std::istringstream lines(sink.lines);
    // Keeps only the transform lines, so that other trace output can change without touching the
    // golden text.
    for (std::string line; std::getline(lines, line);)
        if (line.find("XF") != std::string::npos || line.find("RigidBodyEvent xf") != std::string::npos)
            text += line + "\n";
    // Adds each piece's placement and the exact bits of its whole life, delay plus fade, in spawn
    // order.
    for (uint32_t i = 0; i < golden->PieceCount(); ++i) {
        Entity* piece = Resolve(golden->PieceAt(i));
        String placed;
        AppendTraceTransform(placed, piece->GetCoTransform()->GetAbsTransform());
        const CoFadeOut* fade = FadeOf(piece);
        text += std::string("piece ") + placed.CStr() + " life " + Hex(fade->delay + fade->duration) + "\n";
    }
    EXPECT_EQ(text, kGoldenBurst);
}

TEST(SpawnVelocities, DrawsComeInTheStatedOrder) {
    // u1..u6 = 2r - 1 in draw order; the linear spread takes (u3, u2, u1),
    // the angular (u6, u5, u4), and only the linear one is rotated.
    RandomGenerator a(99);
    // Same seed as the first generator: this one supplies the six raw draws from which the
    // expected velocities are worked out.
    RandomGenerator b(99);
    float u[6];
    for (float& value : u)
        value = 2.0f * b.UnitFloat() - 1.0f;
    vec3 linear;
    vec3 angular;
    const quat turn = quat::FromAxisAngle(vec3(0, 0, 1), 1.5707964f);
    DrawVelocities(a, turn, vec3(1, 0, 0), vec3(1, 2, 3), vec3(0, 0, 5), vec3(1, 2, 3), linear, angular);
    // The third draw goes to x, the second to y and the first to z, scaled by the spread (1, 2, 3)
    // and added to the base (1, 0, 0) before the quarter turn about z.
    const vec3 expectedLinear = quat::Rotate(vec3(1 + u[2], 2 * u[1], 3 * u[0]), turn);
    EXPECT_EQ(linear, expectedLinear);
    EXPECT_EQ(angular, vec3(u[5], 2 * u[4], 5 + 3 * u[3]));
    // Equal indices show that exactly six draws were taken; one more or one fewer would shift
    // every later draw from that generator.
    EXPECT_EQ(a.GetIndex(), b.GetIndex());
}

TEST_F(SpawnEventTest, PrototypeBurstsAndRates) {
    auto* three = Started<PrototypeEventInstance>("Three");
    EXPECT_EQ(Spawned(), 3u);
    // Unlike the debris burst, this one finishes at its first tick although its three entities
    // still exist.
    EXPECT_EQ(three->Tick(0.25f), kFXS_Finished);

    // Rate 2 for 1 s in steps of 0.25: one on the second tick, one on the
    // fourth, which also ends the spawning.
    auto* two = Started<PrototypeEventInstance>("Two");
    std::vector<uint32_t> counts;
    std::vector<int32_t> states;
    // Rate 2 means one spawn per 0.5 s. Steps of 0.25 are exact in binary, so the accumulator
    // reaches 0.5 on exactly the second and fourth ticks.
    for (int tick = 0; tick < 4; ++tick) {
        const uint32_t before = Spawned();
        states.push_back(two->Tick(0.25f));
        counts.push_back(Spawned() - before);
    }
    EXPECT_EQ(counts, (std::vector<uint32_t>{0, 1, 0, 1}));
    EXPECT_EQ(states, (std::vector<int32_t>{0, 0, 0, 5}));

    // The remainder stays in the accumulator.
    auto* four = Started<PrototypeEventInstance>("Four");
    const uint32_t before = Spawned();
    // Rate 4 means one spawn per 0.25 s: a step of 0.375 s pays for one and leaves 0.125 s.
    four->Tick(0.375f);
    EXPECT_EQ(Spawned() - before, 1u);
    EXPECT_FLOAT_EQ(four->Accumulator(), 0.125f);

    // Rate 0: nothing, and the end after 2 s.
    auto* none = Started<PrototypeEventInstance>("None");
    const uint32_t atStart = Spawned();
    // Starts at 1 because the tick that finishes ends the loop before the increment; 2 s in steps
    // of 0.25 s is then 8.
    int ticks = 1;
    while (none->Tick(0.25f) != kFXS_Finished && ++ticks < 100) {
    }
    EXPECT_EQ(ticks, 8);
    EXPECT_EQ(Spawned(), atStart);
}

TEST_F(SpawnEventTest, PrototypeConesAndGenerators) {
    // (90, 90): every entity turned to lie in the event's XY plane.
    const uint32_t before = Spawned();
    Started<PrototypeEventInstance>("Flat");
    ASSERT_EQ(Spawned() - before, 30u);
    // New entities are taken to sit at the end of the domain's list, so the indices from the old
    // count onward are this event's own.
    for (uint32_t i = before; i < Spawned(); ++i) {
        Entity* entity = Resolve(domain.Entities()[i]);
        ASSERT_NE(entity, nullptr);
        EXPECT_NEAR(quat::Rotate(vec3(0, 0, 1), entity->GetCoTransform()->GetAbsOrientation()).z, 0.0f, 1e-5f);
    }
    // A local effect draws from its own world's generator only.
    const uint32_t gameIndex = world.Random().GetIndex();
    const uint32_t gameNext = world.Random().Peek();
    const uint32_t fxIndex = fx.Random().GetIndex();
    Started<PrototypeEventInstance>("Flat", WORLD_FX);
    EXPECT_EQ(world.Random().GetIndex(), gameIndex);
    EXPECT_EQ(world.Random().Peek(), gameNext);
    EXPECT_NE(fx.Random().GetIndex(), fxIndex);
}

}  // namespace
}  // namespace Yx
