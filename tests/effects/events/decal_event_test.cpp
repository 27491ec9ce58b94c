// The decal event: burst, stream and endless modes over a fake ground, the
// placement by ray or on the terrain height, a material that has not
// arrived, and the angle of a rotation whose matrix element leaves [-1, 1].
#include "effects/events/decal_event.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/math_constants.h"
#include "core/random_generator.h"
#include "effects/effect_ground.h"
#include "effects/effect_test_fixture.h"
#include "render/scene/render_residency_test_support.h"
#include "render/scene/scene_graph.h"

namespace Yx {
namespace {

struct GroundLog {
    std::vector<vec3> rayStarts, rayEnds;
    int groundQueries = 0;
};
GroundLog& Ground() {
    static GroundLog log;
    return log;
}

// Flat ground at 0 under everything, and a roof at 3 that only rays meet.
const EffectGroundQueries kFakeGround{
    [](int32_t, const vec3&, float& height) {
        height = 0.0f;
        return true;
    },
    [](int32_t world, const vec3&, float& height, vec3& normal) {
        ++Ground().groundQueries;
        height = 0.0f;
        normal = vec3(0, 1, 0);
        return world == 0;
    },
    [](int32_t world, const vec3& from, const vec3& to, vec3& point, vec3& normal) {
        Ground().rayStarts.push_back(from);
        Ground().rayEnds.push_back(to);
        point = vec3(from.x, 3.0f, from.z);
        normal = vec3(0, -1, 0);
        return world == 0;
    },
};

class DecalEventTest : public test::EffectsTestT<test::ResidencyFixture> {
protected:
    void SetUp() override {
        EffectsTestT::SetUp();
        Ground() = GroundLog();
        previous = SetEffectGroundQueries(kFakeGround);
        LocalRandom().Seed(7);
        scenePtr = std::make_unique<SceneGraph>(RenderSettings());
    }
    void TearDown() override {
        scenePtr.reset();
        SetEffectGroundQueries(previous);
        EffectsTestT::TearDown();
    }
    MaterialRef LoadedMaterial(bool textureLoaded = true) {
        auto* material = new Material;
        material->textures[0] = TextureRef(textureLoaded ? LoadedTexture()
                                                         : PendingRows("Decals", Texture::StaticRsDescriptor(), 1)[0]);
        const int32_t row = manager->AddInstance(&Material::StaticRsDescriptor(), material);
        EXPECT_GE(row, 0);
        return MaterialRef(RsRefFromRow(uint32_t(row)));
    }
    // An effect of one decal event, made by configure, as a loaded row.
    template <class F>
    RsRef<Effect> DecalEffect(F configure) {
        auto* event = new DecalEvent;
        event->material = LoadedMaterial();
        event->scale = vec2(2.0f, 1.0f);
        event->lifetime = 1.0f;
        configure(*event);
        Rs_Descriptor& type = Effect::StaticRsDescriptor();
        auto* effect = static_cast<Effect*>(type.manager->CreateObject(type));
        Array<Event*> events;
        events.PushBack(event);
        effect->SetTimeline(events);
        const int32_t row = manager->AddInstance(&Effect::StaticRsDescriptor(), effect);
        EXPECT_GE(row, 0);
        return RsRef<Effect>(RsRefFromRow(uint32_t(row)));
    }
    DecalEventInstance* Play(const RsRef<Effect>& effect, const quat& rotation = quat::Identity(),
                             float durationScale = 1.0f) {
        handle = effects->CreateEffect(effect, vec3(1, 5, 1), 1.0f, rotation, WORLD_FX, nullptr, -1, durationScale,
                                       true);
        EffectInstance* instance = handle.Get();
        return instance != nullptr ? static_cast<DecalEventInstance*>(instance->EventAt(0)) : nullptr;
    }
    int TicksUntilFinished(DecalEventInstance& decal, int limit) {
        for (int tick = 1; tick <= limit; ++tick)
            if (decal.Tick(kDt) == kFXS_Finished)
                return tick;
        return -1;
    }

    std::unique_ptr<SceneGraph> scenePtr;
    SceneGraph& scene() { return *scenePtr; }
    EffectGroundQueries previous;
    EffectHandle handle;
};

TEST_F(DecalEventTest, ABurstSpawnsTheWholePartOfItsRateAndEndsOneLifetimeLater) {
    const struct {
        float rate, lifetime;
        uint32_t decals;
        int finishedAt;  // ticks, -1 never
    } cases[] = {{3.9f, 1.0f, 3, 30}, {0.5f, 1.0f, 0, 30}, {2.0f, 0.0f, 2, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        const uint32_t before = scene().DecalCount();
        DecalEventInstance* decal = Play(DecalEffect([&](DecalEvent& e) {
            e.spawnRate = c.rate;
            e.lifetime = c.lifetime;
        }));
        ASSERT_NE(decal, nullptr);
        EXPECT_EQ(scene().DecalCount() - before, c.decals);
        EXPECT_NEAR(TicksUntilFinished(*decal, 40), c.finishedAt, 1);
        // Winding down: a burst whose decals last no time ends at once
        // (else its effect would never end); a finished one stays so.
        effects->DestroyEffect(handle, EffectEnd::kWindDown);
        EXPECT_EQ(decal->State(), kFXS_Finished);
        effects->Tick(kDt, WORLD_FX);
        EXPECT_EQ(effects->ListCount(WORLD_FX), 0u);
    }
}

// Rate 10 at 0.04 s steps: the timer must pass 0.1 and restarts at 0 (not
// at the excess), so every third step; a stream of rate 0 spawns nothing and ends on time; an
// endless one streams until killed and ends one lifetime after.
TEST_F(DecalEventTest, StreamsAtTheirRateUntilTheirTimeOrAKill) {
    DecalEventInstance* stream = Play(DecalEffect([](DecalEvent& e) {
        e.spawnRate = 10.0f;
        e.eventLifetime = 1.0f;
    }));
    ASSERT_NE(stream, nullptr);
    std::vector<int> spawnedAt;
    for (int tick = 1; tick <= 12; ++tick) {
        const uint32_t before = scene().DecalCount();
        stream->Tick(0.04f);
        if (scene().DecalCount() > before)
            spawnedAt.push_back(tick);
    }
    EXPECT_EQ(spawnedAt, (std::vector<int>{3, 6, 9, 12}));
    // An intensity of 0 stops the stream.
    stream->SetIntensity(0.0f);
    const uint32_t quiet = scene().DecalCount();
    for (int tick = 0; tick < 8; ++tick)
        stream->Tick(kDt);
    EXPECT_EQ(scene().DecalCount(), quiet);

    DecalEventInstance* idle = Play(DecalEffect([](DecalEvent& e) {
                                        e.spawnRate = 0.0f;
                                        e.eventLifetime = 5.0f;
                                    }),
                                    quat::Identity(), 2.0f);
    ASSERT_NE(idle, nullptr);
    const uint32_t none = scene().DecalCount();
    EXPECT_NEAR(TicksUntilFinished(*idle, 400), 300, 1);
    EXPECT_EQ(scene().DecalCount(), none);

    DecalEventInstance* endless = Play(DecalEffect([](DecalEvent& e) {
        e.spawnRate = 30.0f;
        e.eventLifetime = -1.0f;
    }));
    ASSERT_NE(endless, nullptr);
    EXPECT_EQ(TicksUntilFinished(*endless, 300), -1);
    endless->Kill();
    const uint32_t killed = scene().DecalCount();
    EXPECT_NEAR(TicksUntilFinished(*endless, 40), 30, 1);
    EXPECT_EQ(scene().DecalCount(), killed);
}

// Facing down sprays straight down; facing +x sprays diagonally towards +x;
// the landscape form takes the terrain height even under the roof.
TEST_F(DecalEventTest, RaysFollowTheFacingAndTheLandscapeFormIgnoresOverhangs) {
    const struct {
        quat rotation;
        vec3 direction;
    } cases[] = {
        {quat::FromAxisAngle(vec3(1, 0, 0), kPi / 2), vec3(0, -1, 0)},  // z onto -y
        {quat::FromAxisAngle(vec3(0, 1, 0), kPi / 2), vec3(0.70710678f, -0.70710678f, 0)},  // z onto +x
    };
    for (const auto& c : cases) {
        Ground() = GroundLog();
        ASSERT_NE(Play(DecalEffect([](DecalEvent&) {}), c.rotation), nullptr);
        ASSERT_EQ(Ground().rayStarts.size(), 1u);
        const vec3 ray = (Ground().rayEnds[0] - Ground().rayStarts[0]) * 0.1f;
        EXPECT_NEAR(ray.x, c.direction.x, 1e-4f);
        EXPECT_NEAR(ray.y, c.direction.y, 1e-4f);
        EXPECT_NEAR(ray.z, c.direction.z, 1e-4f);
    }
    Ground() = GroundLog();
    ASSERT_NE(Play(DecalEffect([](DecalEvent& e) { e.rayCastLandscapeOnly = true; })), nullptr);
    EXPECT_EQ(Ground().groundQueries, 1);
    EXPECT_TRUE(Ground().rayStarts.empty());
    ASSERT_GE(scene().DecalCount(), 1u);
}

// A material that has not arrived skips its decals; the event goes on.
TEST_F(DecalEventTest, AMissingMaterialSkipsItsDecals) {
    DecalEventInstance* decal = Play(DecalEffect([this](DecalEvent& e) {
        e.material = LoadedMaterial(false);
        e.spawnRate = 2.0f;
    }));
    ASSERT_NE(decal, nullptr);
    EXPECT_EQ(scene().DecalCount(), 0u);
    EXPECT_EQ(decal->State(), kFXS_Stopped);
}

// The angle comes from acos of the rotation matrix's first element, which
// rounding can push past -1 for a quaternion slightly longer than 1.
TEST(DecalAngle, StaysFiniteWhenTheMatrixElementLeavesItsRange) {
    EXPECT_NEAR(DecalEventInstance::DecalAngle(quat::Identity(), 30.0f, 0.0f, 0.5f), 30.0f, 1e-4f);
    EXPECT_NEAR(DecalEventInstance::DecalAngle(quat::Identity(), 30.0f, 10.0f, 1.0f), 40.0f, 1e-4f);
    const quat over{0.0f, 1.0000001f, 0.0f, 0.0f};  // R00 = -1 - 4e-7
    const float angle = DecalEventInstance::DecalAngle(over, 0.0f, 0.0f, 0.5f);
    EXPECT_TRUE(std::isfinite(angle));
    EXPECT_NEAR(angle, -180.0f, 1e-3f);
}

}  // namespace
}  // namespace Yx
