// The nested-effect event: its children are made, forwarded and watched;
// ChooseOne draws from its own world's generator; nesting cycles are
// refused.
#include "effects/events/effect_event.h"

#include <gtest/gtest.h>

#include <string>

#include "core/assert.h"
#include "core/random_generator.h"
#include "effects/effect_test_fixture.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::TakeLines;

class EffectEventTest : public test::EffectsTest {
protected:
    void SetUp() override {
        test::EffectsTest::SetUp();
        AddEffects("nested.pack",
                   {{"Short", "{ Timeline = [TestEvent { Duration = 0.1; }]; }"},
                    {"Long", "{ Timeline = [TestEvent { Duration = 0.5; }]; }"},
                    {"Both", "{ Timeline = [EffectEvent { Effects = [Short, Long]; Position = <0, 1, 0>; }]; }"},
                    {"Pick", "{ Timeline = [EffectEvent { ChooseOne = true; Effects = [Short, Long, Short]; }]; }"},
                    {"None", "{ Timeline = [EffectEvent { ChooseOne = true; }]; }"},
                    {"Scaled", "{ Timeline = [EffectEvent { Effects = [Short]; DurationScale = 0.5; }]; }"},
                    {"Self", "{ Timeline = [EffectEvent { Effects = [Self, Short]; }]; }"},
                    {"Ping", "{ Timeline = [EffectEvent { Effects = [Pong]; }]; }"},
                    {"Pong", "{ Timeline = [EffectEvent { Effects = [Ping]; }]; }"}});
    }
    // The nested event instance of a new effect in world (not started).
    EffectEventInstance* Make(const char* name, int32_t world = WORLD_FX, float durationScale = 1.0f) {
        parent = effects->CreateEffect(RsRef<Effect>::Resolve(name), vec3(1, 2, 3), 1.0f, quat::Identity(), world,
                                       nullptr, -1, durationScale, false);
        EffectInstance* instance = parent.Get();
        return instance != nullptr ? static_cast<EffectEventInstance*>(instance->EventAt(0)) : nullptr;
    }

    EffectHandle parent;
};

TEST_F(EffectEventTest, ChildrenAreMadeStartedMovedTintedAndWatched) {
    EffectEventInstance* nested = Make("Both");
    ASSERT_NE(nested, nullptr);
    ASSERT_EQ(nested->Children().size(), 2u);
    EXPECT_EQ(effects->ListCount(WORLD_FX), 3u);
    EffectInstance* shortChild = nested->Children()[0].Get();
    ASSERT_NE(shortChild, nullptr);
    EXPECT_EQ(shortChild->State(), kFXS_NotStarted);
    EXPECT_EQ(shortChild->GetTransform().position, vec3(1, 3, 3));  // the event's offset applied
    parent.Get()->Start();
    EXPECT_EQ(TakeLines(), "start 0;start 0;");
    parent.Get()->SetColor(vec4{0, 1, 1, 1});
    parent.Get()->SetIntensity(0.5f);
    parent.Get()->SetDistanceRange(1.0f, 2.0f);
    EXPECT_EQ(TakeLines(), "colour 0 0111;colour 0 0111;intensity 0 0.50;intensity 0 0.50;range 0 1 2;range 0 1 2;");
    // Moving the parent moves the children at its next tick.
    const uint64_t moves = shortChild->TransformChangeCount();
    parent.Get()->SetTransform(quat::Identity(), vec3(10, 0, 0));
    effects->Tick(kDt, WORLD_FX);
    EXPECT_GT(shortChild->TransformChangeCount(), moves);
    EXPECT_EQ(shortChild->GetTransform().position, vec3(10, 1, 0));
    // The event finishes in the tick after its longer child is gone.
    int ticks = 1;
    while (parent.Get() != nullptr && ticks < 60) {
        effects->Tick(kDt, WORLD_FX);
        ++ticks;
    }
    EXPECT_NEAR(ticks, 17, 2);
    EXPECT_EQ(effects->ListCount(WORLD_FX), 0u);
}

TEST_F(EffectEventTest, StopStopsTheChildrenAndEndingTheParentKillsThem) {
    Make("Both");
    parent.Get()->Start();
    TakeLines();
    parent.Get()->Stop();
    EXPECT_EQ(TakeLines(), "stop 0;stop 0;");
    effects->DestroyEffect(parent, EffectEnd::kImmediately);
    EXPECT_EQ(TakeLines(), "kill 0;kill 0;");
    for (int tick = 0; tick < 3; ++tick)
        effects->Tick(kDt, WORLD_FX);
    EXPECT_EQ(effects->ListCount(WORLD_FX), 0u);
}

// In world 0 the Game world's generator gives the one draw; in world 1
// that world's own does, and the Game generator does not move.
TEST_F(EffectEventTest, ChooseOneDrawsOnceFromItsOwnWorldsGenerator) {
    EntityWorld fx(WORLD_FX);
    EntityWorld::Register(&fx);
    world.Random().Seed(11);
    fx.Random().Seed(12);
    RandomGenerator game(11);
    RandomGenerator local(12);
    EffectEventInstance* picked = Make("Pick", WORLD_Game);
    ASSERT_NE(picked, nullptr);
    ASSERT_EQ(picked->Children().size(), 1u);
    const char* names[] = {"Short", "Long", "Short"};
    EXPECT_EQ(picked->Children()[0].Get()->GetEffect(), RsRef<Effect>::Resolve(names[game.Next() % 3]));
    EXPECT_EQ(world.Random().GetIndex(), game.GetIndex());
    picked = Make("Pick", WORLD_FX);
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(picked->Children()[0].Get()->GetEffect(), RsRef<Effect>::Resolve(names[local.Next() % 3]));
    EXPECT_EQ(fx.Random().GetIndex(), local.GetIndex());
    EXPECT_EQ(world.Random().GetIndex(), game.GetIndex());
    effects->DisableAndClear();
    EntityWorld::Unregister(&fx);
}

TEST_F(EffectEventTest, AnEmptyChoiceFinishesAtItsFirstTickAndScalesMultiply) {
    EffectEventInstance* none = Make("None");
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->Children().empty());
    EXPECT_EQ(none->Tick(kDt), kFXS_NotStarted);
    none->Start();
    EXPECT_EQ(none->Tick(kDt), kFXS_Finished);
    EffectEventInstance* scaled = Make("Scaled", WORLD_FX, 2.0f);
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(scaled->Children()[0].Get()->DurationScale(), 1.0f);
}

// An effect nesting itself, directly or through another, plays without
// that child (reported once) instead of recursing.
TEST_F(EffectEventTest, NestingCyclesAreRefused) {
    test::TraceCapture trace;
    EffectEventInstance* self = Make("Self");
    ASSERT_NE(self, nullptr);
    ASSERT_EQ(self->Children().size(), 2u);
    EXPECT_TRUE(self->Children()[0].IsNull());
    EXPECT_NE(self->Children()[1].Get(), nullptr);
    EXPECT_TRUE(trace.Contains("nests Self inside itself"));
    EffectEventInstance* ping = Make("Ping");
    ASSERT_NE(ping, nullptr);
    EffectInstance* pong = ping->Children()[0].Get();
    ASSERT_NE(pong, nullptr);
    const auto* back = static_cast<const EffectEventInstance*>(pong->EventAt(0));
    ASSERT_EQ(back->Children().size(), 1u);
    EXPECT_TRUE(back->Children()[0].IsNull());
    // A null child goes at the first tick after the start.
    parent.Get()->Start();
    effects->Tick(kDt, WORLD_FX);
    EXPECT_EQ(trace.ErrorCount(), 2);
}

// A caller acting for the local view must not create Game-world effects: a
// nested world-0 effect made inside its scope is caught; local worlds and
// the Game tick itself are not.
TEST_F(EffectEventTest, WorldZeroNestingFromALocalOnlyCallerAsserts) {
#if YX_ASSERTS_ENABLED
    test::AssertCapture asserts;
    Make("Both", WORLD_Game);
    EXPECT_EQ(asserts.Count(), 0);
    {
        LocalOnlyEffectScope local;
        Make("Both", WORLD_FX);
        EXPECT_EQ(asserts.Count(), 0);
        Make("Both", WORLD_Game);
        EXPECT_GE(asserts.Count(), 1);
        EXPECT_NE(parent.Get(), nullptr);  // still created in a build without asserts
    }
    // The presentation lists' tick opens the scope and closes it again.
    effects->Tick(kDt, WORLD_FX);
    EXPECT_FALSE(LocalOnlyEffectScope::Active());
    const int before = asserts.Count();
    Make("Both", WORLD_Game);
    EXPECT_EQ(asserts.Count(), before);
    effects->DisableAndClear();
#else
    GTEST_SKIP() << "asserts are compiled out";
#endif
}

}  // namespace
}  // namespace Yx
