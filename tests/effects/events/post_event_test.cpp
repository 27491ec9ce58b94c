// The post and time events: the fade, distance and facing factors, the
// override's weight and end, the endless post event, the time scale they
// write, and which worlds and cameras may decide anything in a
// multiplayer game.
#include "effects/events/post_event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects/events/shown_event_fixture.h"
#include "effects/local_view.h"
#include "render/scene/scene_graph.h"
#include "sim/sim_world.h"
#include "sim/simulation_manager.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// The active camera: at a point, looking along forward; none when absent.
class ViewDouble final : public EffectLocalView {
public:
    bool GetCamera(vec3& position, vec3& out) const override {
        position = at;
        out = forward;
        return present;
    }
    bool IsSphereInFrustum(const vec3&, float) const override { return !present || inFrustum; }

    bool present = true;
    vec3 at{0, 0, 0};
    vec3 forward{0, 0, 1};
    bool inFrustum = true;
};

// A simulation whose LocalGame world shows what channel 0 of the worlds
// holds.
class SimDouble : public SimulationManager {
public:
    SimDouble() {
        for (int i = 0; i < int(WORLD_LocalGame); ++i)
            AddWorld(nullptr);
        AddWorld(new SimWorld(WORLD_LocalGame));
    }
    float Channel0() const { return World(WORLD_LocalGame)->TimeScale(0); }
};

#define YX_POST(fields) "{ Timeline = [PostEvent { PostModifiers = [FloatAttributeModifier { AttributeName = Bloom; " \
                        "Value = 2; }]; " fields " }]; }"

class PostEventTest : public test::ShownEventTest {
protected:
    void SetUp() override {
        ShownEventTest::SetUp();
        m_previousView = SetEffectLocalView(&view);
        AddEffects("post.pack",
                   {{"Flash", YX_POST("Duration = 2; FadeInTime = 0.5; FadeOutTime = 0.5;")},
                    {"Hard", YX_POST("Duration = 1;")},
                    {"Near", YX_POST("Duration = 4; Distance = <10, 20>;")},
                    {"Facing", YX_POST("Duration = 4; FacingRange = <-1, 0>;")},
                    {"Ever", YX_POST("Duration = -1; FadeInTime = 0.5; FadeOutTime = 0.5; Distance = <10, 20>;")},
                    {"Bare", "{ Timeline = [PostEvent { Duration = 1; }]; }"},
                    {"Slow", "{ Timeline = [TimeEvent { Duration = 2; TimeScale = 0.2; FadeInTime = 1; }]; }"},
                    {"Half", "{ Timeline = [TimeEvent { Duration = 9; TimeScale = 0.5; }]; }"},
                    {"Quarter", "{ Timeline = [TimeEvent { Duration = 9; TimeScale = 0.25; }]; }"},
                    {"Far", "{ Timeline = [TimeEvent { Duration = 9; TimeScale = 0.5; Distance = <10, 20>; }]; }"}});
    }
    void TearDown() override {
        SetEffectLocalView(m_previousView);
        SetCurrentGameSession(nullptr);
        ShownEventTest::TearDown();
    }
    template <class T>
    T* Started(const char* name, int32_t world) {
        T* event = Make<T>(name, world);
        if (event != nullptr)
            event->Start();
        return event;
    }

    ViewDouble view;
    EffectLocalView* m_previousView = nullptr;
};

TEST(EventFactors, FadeDistanceAndFacing) {
    // Fade-in 0.5, fade-out 0.5, end 2.
    const float ages[] = {0.0f, 0.25f, 0.5f, 1.0f, 1.5f, 1.75f, 2.0f};
    const float weights[] = {0.0f, 0.5f, 1.0f, 1.0f, 1.0f, 0.5f, 0.0f};
    for (size_t i = 0; i < std::size(ages); ++i)
        EXPECT_FLOAT_EQ(EventFadeFactor(ages[i], 2.0f, 0.5f, 0.5f, false), weights[i]) << ages[i];
    EXPECT_EQ(EventFadeFactor(1.5f, 2.0f, 0.0f, 0.0f, false), 1.0f);
    EXPECT_EQ(EventFadeFactor(2.5f, 2.0f, 0.0f, 0.0f, false), 0.0f);  // a fade-out below the guard
    EXPECT_EQ(EventFadeFactor(100.0f, -1.0f, 0.5f, 0.5f, true), 1.0f);
    EXPECT_NEAR(EventDistanceFactor(15.0f, {10.0f, 20.0f}), 0.5f, 1e-5f);
    EXPECT_EQ(EventDistanceFactor(5.0f, {10.0f, 20.0f}), 1.0f);
    EXPECT_EQ(EventDistanceFactor(25.0f, {10.0f, 20.0f}), 0.0f);
    EXPECT_NEAR(EventFacingFactor(-1.0f, {-1.0f, 0.0f}), 0.0f, 1e-5f);
    EXPECT_NEAR(EventFacingFactor(-0.5f, {-1.0f, 0.0f}), 0.5f, 1e-4f);
}

TEST_F(PostEventTest, TheOverrideFollowsTheFadeAndGoesAtTheEnd) {
    SceneGraph scene{RenderSettings()};
    auto* flash = Started<PostEventInstance>("Flash", WORLD_FX);
    ASSERT_NE(flash, nullptr);
    ASSERT_EQ(flash->State(), kFXS_Playing);
    SettingsOverride* applied = scene.Overrides().Find(flash->Override());
    ASSERT_NE(applied, nullptr);
    std::vector<float> weights;
    int ticks = 0;
    while (flash->Tick(0.25f) == kFXS_Playing && ++ticks < 100)
        weights.push_back(applied->weight);
    EXPECT_EQ(weights, (std::vector<float>{0.0f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.0f}));
    EXPECT_EQ(flash->Age(), 2.5f);
    EXPECT_EQ(scene.Overrides().Find(flash->Override()), nullptr);

    // Without a modifier nothing starts.
    EXPECT_EQ(Started<PostEventInstance>("Bare", WORLD_FX)->State(), kFXS_Finished);
}

TEST_F(PostEventTest, AnEndlessEventIgnoresTheCameraAtStartAndKillFadesItOut) {
    SceneGraph scene{RenderSettings()};
    view.at = vec3(1, 2, 33);  // 30 units away: past Distance
    auto* ever = Started<PostEventInstance>("Ever", WORLD_FX);
    ASSERT_EQ(ever->State(), kFXS_Playing);
    ever->Tick(1.0f);
    ever->Tick(1.0f);
    EXPECT_EQ(ever->Weight(), 0.0f);  // faded in, but out of range
    view.at = vec3(1, 2, 3);
    ever->Tick(1.0f);
    EXPECT_EQ(ever->Weight(), 1.0f);
    ever->Kill();
    EXPECT_EQ(ever->EndTime(), 1.0f);
    EXPECT_EQ(ever->Age(), 0.5f);
    ever->Tick(0.25f);
    EXPECT_EQ(ever->Weight(), 1.0f);
    ever->Tick(0.25f);
    EXPECT_EQ(ever->Weight(), 0.5f);
    ever->Tick(0.25f);
    EXPECT_EQ(ever->Tick(0.25f), kFXS_Finished);
}

// Who may end or refuse a post event: the camera decides only outside the
// Game world; a Game-world instance ends by its age alone.
TEST_F(PostEventTest, TheCameraNeverEndsAGameWorldPostEvent) {
    SceneGraph scene{RenderSettings()};
    struct Case {
        const char* effect;
        int32_t world;
        int camera;  // 0 near and facing, 1 far or looking away, 2 none
        int32_t atStart;
        float weight;  // after the first tick
    } cases[] = {
        {"Near", WORLD_FX, 0, kFXS_Playing, 1.0f},   {"Near", WORLD_FX, 1, kFXS_Finished, 0.0f},
        {"Near", WORLD_FX, 2, kFXS_Playing, 1.0f},   {"Near", WORLD_Game, 1, kFXS_Playing, 0.0f},
        {"Facing", WORLD_FX, 1, kFXS_Finished, 0.0f}, {"Facing", WORLD_Game, 1, kFXS_Playing, 1.0f},
        {"Facing", WORLD_Game, 0, kFXS_Playing, 0.0f},
    };
    for (const Case& c : cases) {
        view.present = c.camera != 2;
        view.inFrustum = c.camera == 0;
        view.at = c.camera == 0 ? vec3(1, 2, 3 + 5) : vec3(1, 2, 3 + 25);
        view.forward = c.camera == 0 ? vec3(0, 0, -1) : vec3(0, 0, 1);
        auto* post = Started<PostEventInstance>(c.effect, c.world);
        ASSERT_NE(post, nullptr);
        EXPECT_EQ(post->State(), c.atStart) << c.effect << " " << c.world << " " << c.camera;
        if (post->State() == kFXS_Playing) {
            post->Tick(0.5f);
            EXPECT_NEAR(post->Weight(), c.weight, 1e-4f) << c.effect << " " << c.world << " " << c.camera;
            // The override gone from under it ends only a local instance.
            SettingsOverride::Handle registered = post->Override();
            scene.RemoveSettingsOverride(registered);
            EXPECT_EQ(post->Tick(0.5f), c.world == WORLD_Game ? kFXS_Playing : kFXS_Finished);
        }
        effects->DestroyEffect(handle, EffectEnd::kImmediately);
    }
}

TEST_F(PostEventTest, TimeEventsWriteChannelZeroByWeight) {
    SimDouble simulation;
    view.present = false;
    auto* slow = Started<TimeEventInstance>("Slow", WORLD_Game);
    slow->Tick(0.5f);
    EXPECT_FLOAT_EQ(simulation.Channel0(), 1.0f);  // weight 0 at age 0
    slow->Tick(0.5f);
    EXPECT_FLOAT_EQ(simulation.Channel0(), 0.6f);  // half weight
    slow->Tick(0.5f);
    EXPECT_FLOAT_EQ(simulation.Channel0(), 0.2f);  // full weight
    slow->Stop();
    EXPECT_EQ(slow->State(), kFXS_Finished);
    EXPECT_EQ(simulation.Channel0(), 1.0f);

    // Two at once: the last ticked wins.
    auto* half = Started<TimeEventInstance>("Half", WORLD_Game);
    EffectHandle first = handle;
    auto* quarter = Started<TimeEventInstance>("Quarter", WORLD_Game);
    half->Tick(0.1f);
    quarter->Tick(0.1f);
    EXPECT_EQ(simulation.Channel0(), 0.25f);
    quarter->Tick(0.1f);
    half->Tick(0.1f);
    EXPECT_EQ(simulation.Channel0(), 0.5f);
    effects->DestroyEffect(first, EffectEnd::kImmediately);
}

// A scale past the sane range is refused as the record is read, one line
// per effect however long it plays, and the effect leaves the speed alone.
TEST_F(PostEventTest, AScaleOutsideItsRangeIsRefusedOnceAndNeverReachesTheWorlds) {
    SimDouble simulation;
    test::TraceCapture trace;
    AddEffects("bad_scales.pack", {{"Huge", "{ Timeline = [TimeEvent { Duration = 9; TimeScale = 1e30; }]; }"},
                                   {"Zero", "{ Timeline = [TimeEvent { Duration = 9; TimeScale = 0; }]; }"},
                                   {"Back", "{ Timeline = [TimeEvent { Duration = 9; TimeScale = -5; }]; }"}});
    for (const char* name : {"Huge", "Zero", "Back"}) {
        auto* time = Started<TimeEventInstance>(name, WORLD_Game);
        ASSERT_NE(time, nullptr) << name;
        for (int tick = 0; tick < 10; ++tick)
            time->Tick(0.1f);
        EXPECT_EQ(simulation.Channel0(), 1.0f) << name;
        effects->DestroyEffect(handle, EffectEnd::kImmediately);
    }
    int refusals = 0;
    for (const test::TraceLine& line : trace.Lines())
        refusals += line.text.find("TimeScale") != std::string::npos;
    EXPECT_EQ(refusals, 3);
}

// Single player keeps the camera's say over any world's time event; in a
// multiplayer game only the Game world's write, weighted by their fade.
TEST_F(PostEventTest, InAMultiplayerGameOnlyTheGameWorldScalesTime) {
    SimDouble simulation;
    test::SessionDouble session;
    struct Case {
        bool multiplayer;
        int32_t world;
        int camera;  // 0 at 15 units, 1 at 25, 2 none
        int32_t atStart;
        float channel0;
    } cases[] = {
        {false, WORLD_Game, 0, kFXS_Playing, 0.75f}, {false, WORLD_Game, 1, kFXS_Finished, 1.0f},
        {false, WORLD_FX, 0, kFXS_Playing, 0.75f},   {false, WORLD_Game, 2, kFXS_Playing, 0.5f},
        {true, WORLD_Game, 0, kFXS_Playing, 0.5f},   {true, WORLD_Game, 1, kFXS_Playing, 0.5f},
        {true, WORLD_Game, 2, kFXS_Playing, 0.5f},   {true, WORLD_FX, 0, kFXS_Playing, 1.0f},
    };
    for (const Case& c : cases) {
        SetCurrentGameSession(c.multiplayer ? &session : nullptr);
        view.present = c.camera != 2;
        view.at = vec3(1, 2, c.camera == 0 ? 18.0f : 28.0f);
        simulation.SetTimeScale(0, 1.0f);
        auto* time = Started<TimeEventInstance>("Far", c.world);
        ASSERT_NE(time, nullptr);
        EXPECT_EQ(time->State(), c.atStart) << c.multiplayer << " " << c.world << " " << c.camera;
        time->Tick(0.1f);
        EXPECT_NEAR(simulation.Channel0(), c.channel0, 1e-4f) << c.multiplayer << " " << c.world << " " << c.camera;
        effects->DestroyEffect(handle, EffectEnd::kImmediately);
    }
}

}  // namespace
}  // namespace Yx
