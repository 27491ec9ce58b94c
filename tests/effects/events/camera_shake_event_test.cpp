// The camera-shake event and the shake's strength over time and distance.
#include "effects/events/camera_shake_event.h"

#include <gtest/gtest.h>

#include <vector>

#include "effects/effect_test_fixture.h"
#include "effects/camera_shake.h"
#include "effects/camera_shake_instance.h"

namespace Yx {
namespace {

// Checks the strength curve of a camera shake on bare instances, then plays shake events through
// the effect manager and inspects what comes out. The applier slot that receives a due shake holds
// a recorder, which appends each shake and its epicentre to one static list. Slot and list both
// outlive a test, so the fixture empties the list and installs the recorder before each one, and
// puts the former applier back afterwards.
struct AppliedShake {
    CameraShakeData shake;
    vec3 epicentre;
    bool positional = false;
};
std::vector<AppliedShake>& Applied() {
    static std::vector<AppliedShake> applied;
    return applied;
}
void RecordShake(const CameraShakeData& shake, const vec3* epicentre, Entity*) {
    // A null epicentre is stored as the zero vector, so only the flag tells it from a shake at the
    // origin.
    Applied().push_back({shake, epicentre != nullptr ? *epicentre : vec3(), epicentre != nullptr});
}

TEST(CameraShakeStrength, FadesInHoldsFadesOutAndFallsOffWithDistance) {
    CameraShakeData data(2.0f, 15.0f, 1.0f, 0.2f, 0.5f, vec3(0.5f, 1, 0.5f), vec3(5, 3, 2), RumbleData());
    CameraShakeInstance shake(data, nullptr);
    const struct {
        // With strength 2, fade-in 0.2 and fade-out 0.5 over 1 s: 0.1 s is halfway in, 2 * 0.1 /
        // 0.2 = 1; 0.75 s leaves 0.25 s, 2 * 0.25 / 0.5 = 1.
        float elapsed, strength;
    } overTime[] = {{0.1f, 1.0f}, {0.3f, 2.0f}, {0.75f, 1.0f}, {1.0f, 0.0f}};
    for (const auto& c : overTime) {
        shake.elapsed = c.elapsed;
        EXPECT_NEAR(shake.GetStrength(), c.strength, 1e-5f) << c.elapsed;
    }
    data.fadeOutTime = 0.0f;
    CameraShakeInstance sharp(data, nullptr);
    sharp.elapsed = 0.99f;
    // Without a fade-out the strength holds in full right up to the end, and the zero time must
    // not reach a division.
    EXPECT_EQ(sharp.GetStrength(), 2.0f);
    const Range<float> range{10.0f, 30.0f};
    const struct {
        // Linear between the two distances, (30 - 20) / (30 - 10) = 0.5. Nearer than 10 it is held
        // at 1, but beyond 30 it goes negative, so callers must expect values below 0.
        float distance, falloff;
    } overDistance[] = {{5.0f, 1.0f}, {20.0f, 0.5f}, {30.0f, 0.0f}, {40.0f, -0.5f}};
    for (const auto& c : overDistance)
        EXPECT_FLOAT_EQ(CameraShakeFalloff(range, c.distance), c.falloff) << c.distance;
    // An empty range means no falloff at all, however far away the listener is.
    EXPECT_EQ(CameraShakeFalloff(Range<float>{0.0f, 0.0f}, 1000.0f), 1.0f);
}

class CameraShakeEventTest : public test::EffectsTest {
protected:
    void SetUp() override {
        test::EffectsTest::SetUp();
        Applied().clear();
        previous = SetCameraShakeApplier(&RecordShake);
        AddEffects("shakes.pack",
                   {{"Quake", "{ Timeline = [CameraShakeEvent { StartTime = 0.5; Position = <9, 9, 9>;"
                              " CameraShake = { Strength = 2; Duration = 1; Frequency = 10;"
                              " ControllerRumble = { Duration = 0.5; }; }; }]; DurationScale = 2; }"},
                    {"Silent", "{ Timeline = [CameraShakeEvent { }]; }"}});
    }
    void TearDown() override {
        SetCameraShakeApplier(previous);
        test::EffectsTest::TearDown();
    }
    CameraShakeApplier previous = nullptr;
};

// Half a second after the start, once, at the effect's position then (the
// event's own Position is not applied); the durations scale, the strength
// and frequency do not.
TEST_F(CameraShakeEventTest, ShakesOnceWhenDueAtTheEffectsPosition) {
    const EffectHandle handle = effects->CreateEffect(RsRef<Effect>::Resolve("Quake"), vec3(1, 2, 3), 1.0f,
                                                      quat::Identity(), WORLD_LocalGame, nullptr, -1, 1.0f, true);
    ASSERT_NE(handle.Get(), nullptr);
    for (int tick = 0; tick < 60; ++tick) {
        // Tick 5 is about 0.17 s in, before the event is due at 0.5 s, so the epicentre shows
        // whether the position is read at creation or at firing.
        if (tick == 5)
            handle.Get()->SetTransform(quat::Identity(), vec3(4, 5, 6));
        effects->Tick(1.0f / 30.0f, WORLD_LocalGame);
    }
    ASSERT_EQ(Applied().size(), 1u);
    const AppliedShake& applied = Applied()[0];
    EXPECT_TRUE(applied.positional);
    EXPECT_EQ(applied.epicentre, vec3(4, 5, 6));
    EXPECT_EQ(applied.shake.strength, 2.0f);
    EXPECT_EQ(applied.shake.frequency, 10.0f);
    EXPECT_EQ(applied.shake.duration, 2.0f);
    EXPECT_EQ(applied.shake.controllerRumble.duration, 1.0f);
    EXPECT_EQ(handle.Get(), nullptr);  // the event finished at its start

    // A default record shakes nothing; with the slot empty nothing happens.
    effects->CreateEffect(RsRef<Effect>::Resolve("Silent"), vec3(), 1.0f, quat::Identity(), WORLD_Game, nullptr, -1,
                          1.0f, true);
    SetCameraShakeApplier(nullptr);
    effects->CreateEffect(RsRef<Effect>::Resolve("Quake"), vec3(), 1.0f, quat::Identity(), WORLD_Game, nullptr, -1,
                          1.0f, true);
    // One second of ticks carries this second Quake past its start at 0.5 s; the list was not
    // cleared, so the one entry is still the first Quake's.
    for (int tick = 0; tick < 30; ++tick)
        effects->Tick(1.0f / 30.0f, WORLD_Game);
    EXPECT_EQ(Applied().size(), 1u);
}

}  // namespace
}  // namespace Yx
