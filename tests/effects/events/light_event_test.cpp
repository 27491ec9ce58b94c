// The light event: its fade over the duration, the kill's rewind, the tint,
// the light entity in the effects world, and a lost entity's end.
#include "effects/events/light_event.h"

#include <gtest/gtest.h>

#include "effects/events/shown_event_fixture.h"
#include "support/test_support.h"
#include "object/entity/co_transform.h"
#include "render/scene/co_light.h"

namespace Yx {
namespace {

class LightEventTest : public test::ShownEventTest {
protected:
    void SetUp() override {
        ShownEventTest::SetUp();
        AddEffects("lights.pack",
                   {{"Glow", "{ Timeline = [LightEvent { Duration = 2; FadeInTime = 0.5; FadeOutTime = 0.5; "
                             "Color = <1, 0.5, 0>; Radius = 3; OuterRadius = 7; }]; }"},
                    {"Flash", "{ Timeline = [LightEvent { }]; }"},
                    {"Endless", "{ Timeline = [LightEvent { Duration = -1; FadeInTime = 0.25; FadeOutTime = 0.5; }]; }"},
                    {"Bad", "{ Timeline = [LightEvent { Duration = 1; FadeInTime = -3; }]; }"}});
    }
    CoPointLight* LightOf(const LightEventInstance& light) {
        Entity* entity = Resolve(light.LightEntity());
        return entity != nullptr ? entity->GetComponent<CoPointLight>() : nullptr;
    }
};

TEST_F(LightEventTest, TheTwoSecondLightFadesInHoldsAndFadesOut) {
    LightEventInstance* glow = Make<LightEventInstance>("Glow");
    ASSERT_NE(glow, nullptr);
    glow->Start();
    CoPointLight* light = LightOf(*glow);
    ASSERT_NE(light, nullptr);
    Entity* entity = Resolve(glow->LightEntity());
    EXPECT_EQ(entity->GetWorld(), &fx);
    EXPECT_EQ(entity->GetCoTransform()->GetAbsTransform().position, vec3(1, 2, 3));
    EXPECT_EQ(light->outerRadius, 7.0f);  // the last of the two names wins
    EXPECT_EQ(light->color, vec3(1, 0.5f, 0));
    EXPECT_EQ(light->intensityScale, 0.0f);
    // Intensity after the tick that began at elapsed 0.25 k.
    const float expected[] = {0.0f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.0f};
    for (int k = 0; k < 9; ++k) {
        ASSERT_EQ(glow->Tick(0.25f), kFXS_Playing) << k;
        EXPECT_FLOAT_EQ(light->intensityScale, expected[k]) << "elapsed " << 0.25f * k;
    }
    EXPECT_EQ(glow->Tick(0.25f), kFXS_Finished);
    EXPECT_EQ(Resolve(glow->LightEntity()), nullptr);
}

TEST_F(LightEventTest, ZeroDurationShowsOneTickAndTheColourTints) {
    LightEventInstance* flash = Make<LightEventInstance>("Flash");
    ASSERT_NE(flash, nullptr);
    flash->Start();
    CoPointLight* light = LightOf(*flash);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->intensityScale, 1.0f);
    flash->SetColor(vec4{1, 0, 0, 0.5f});
    EXPECT_EQ(flash->Tick(kDt), kFXS_Playing);
    EXPECT_EQ(light->colorScale, vec3(1, 0, 0));
    EXPECT_FLOAT_EQ(light->intensityScale, 0.5f);
    EXPECT_EQ(flash->Tick(kDt), kFXS_Finished);
}

TEST_F(LightEventTest, KillRewindsToTheFadeOutAndEndsTheEndlessLight) {
    LightEventInstance* glow = Make<LightEventInstance>("Glow");
    glow->Start();
    for (int k = 0; k < 9; ++k)
        glow->Tick(0.2f);  // elapsed 1.8
    glow->Kill();
    EXPECT_FLOAT_EQ(glow->Elapsed(), 1.5f);
    EXPECT_EQ(glow->State(), kFXS_Playing);
    glow->Tick(0.25f);
    EXPECT_FLOAT_EQ(LightOf(*glow)->intensityScale, 1.0f);

    LightEventInstance* endless = Make<LightEventInstance>("Endless");
    endless->Start();
    for (int k = 0; k < 100; ++k)
        ASSERT_EQ(endless->Tick(0.25f), kFXS_Playing);
    endless->Kill();
    EXPECT_FALSE(endless->IsEndless());
    EXPECT_FLOAT_EQ(endless->Duration(), 0.75f);
    int ticks = 0;
    while (endless->Tick(0.125f) == kFXS_Playing)
        ++ticks;
    EXPECT_EQ(ticks, 5);  // 0.5 s of fade-out, then the tick past the end
    endless = Make<LightEventInstance>("Endless");
    endless->Start();
    endless->Stop();
    EXPECT_EQ(endless->State(), kFXS_Finished);
    EXPECT_EQ(Resolve(endless->LightEntity()), nullptr);
}

// Outside the Game world a light whose entity went ends at its next tick;
// a Game-world light keeps its timing, so that its effect ends at the same
// tick on a peer that lost the entity and on one that did not.
TEST_F(LightEventTest, ALostEntityEndsTheLightOnlyOutsideTheGameWorld) {
    LightEventInstance* local = Make<LightEventInstance>("Glow");
    local->Start();
    Resolve(local->LightEntity())->Destroy();
    EXPECT_EQ(local->Tick(kDt), kFXS_Finished);

    int ends[2] = {};
    for (int peer = 0; peer < 2; ++peer) {
        const EffectHandle effect = effects->CreateEffect(RsRef<Effect>::Resolve("Glow"), vec3(0, 0, 0), 1.0f,
                                                          quat::Identity(), WORLD_Game, nullptr, -1, 1.0f, true);
        auto* light = static_cast<LightEventInstance*>(effect.Get()->EventAt(0));
        for (int tick = 1; effect.Get() != nullptr && tick < 200; ++tick) {
            if (peer == 1 && tick == 10)
                Resolve(light->LightEntity())->Destroy();
            fx.ProcessDestroyList();
            effects->Tick(kDt, WORLD_Game);
            ends[peer] = tick;
        }
    }
    EXPECT_EQ(ends[0], ends[1]);
    EXPECT_GT(ends[0], 55);
}

TEST_F(LightEventTest, NegativeFadesReadAsZeroWithAReport) {
    test::TraceCapture trace;
    LightEventInstance* bad = Make<LightEventInstance>("Bad");
    ASSERT_NE(bad, nullptr);
    bad->Start();
    EXPECT_EQ(LightOf(*bad)->intensityScale, 1.0f);
    EXPECT_TRUE(trace.Contains("FadeInTime"));
}

}  // namespace
}  // namespace Yx
