/*
 * Checks how a scene's settings become the private copy that one frame draws with. Each test
 * changes the scene's records, calls CopySettingsToFrame and reads the result from the frame. The
 * copy takes the records over, switches off what other switches rule out, and blends the active
 * overrides on top. The scene must keep its own values throughout, because the next frame is
 * copied from them again.
 */
#include "render/scene/frame_settings.h"

#include <gtest/gtest.h>

#include "render/scene/frame_pass_support.h"
#include "render/scene/override_test_support.h"
#include "render/scene/post_process.h"
#include "render/scene/scene_graph.h"

namespace Yx {
namespace {

using test::Descriptions;

class CopySettingsToFrameTest : public testing::Test {
protected:
    // The camera query is static and shared by every scene, so it is cleared after each test even
    // if that test failed halfway.
    void TearDown() override { SceneGraph::SetOverrideCameraQuery(nullptr); }

    SceneGraph scene{RenderSettings()};
    FrameSettings frame;
};

TEST_F(CopySettingsToFrameTest, CopiesTheRecordsAndTheSunDirection) {
    SceneRenderSettings& state = scene.RenderState();
    state.options.gamma = 0.4f;
    state.options.cullingScales[kVT_Vehicle] = 0.5f;
    // Only entry 10 is written. Entry 0 keeps its default of 2.5, so the checks cover both a
    // changed and an untouched value.
    state.depthEdgeValues[10] = 7.0f;
    // The two sets get different values, so the check can tell which one was copied.
    state.switchSets[0].value36 = 9;
    state.switchSets[1].value36 = 11;
    SceneEnvironment& environment = scene.Environment();
    environment.post.exposure = 2.0f;
    environment.fog.fogBrightness = 3.0f;
    environment.perf.meshLODBias = 0.5f;
    environment.environment.lightAngle = 90.0f;
    environment.environment.sunDeclination = 0.0f;
    environment.environment.sunRotation = 0.0f;
    CopySettingsToFrame(scene, frame, 1.0f / 30.0f);
    EXPECT_EQ(frame.options.gamma, 0.4f);
    EXPECT_EQ(frame.options.cullingScales[kVT_Vehicle], 0.5f);
    EXPECT_EQ(frame.depthEdgeValues[0], 2.5f);
    EXPECT_EQ(frame.depthEdgeValues[10], 7.0f);
    EXPECT_EQ(frame.switches.value36, 9);  // the first set
    EXPECT_EQ(frame.post.exposure, 2.0f);
    EXPECT_EQ(frame.fog.fogBrightness, 3.0f);
    EXPECT_EQ(frame.perf.meshLODBias, 0.5f);
    // The sun straight overhead: the negated third row of the sun matrix,
    // which points down as the light travels.
    const vec3 row = environment.environment.GetSunMatrix().GetRow3(2);
    // The row is about (0, -1, 0) here, so negating it gives a y of 1: the frame's vector points
    // up towards the sun.
    EXPECT_EQ(frame.sunDirection, -row);
    EXPECT_NEAR(frame.sunDirection.y, 1.0f, 1e-6f);
    EXPECT_NEAR(frame.sunDirection.z, 0.0f, 1e-6f);
}

TEST_F(CopySettingsToFrameTest, MasksByTheScenesSwitches) {
    // Everything that can be masked starts on in the scene's copies.
    SceneRenderSettings& state = scene.RenderState();
    // These are turned on by hand because a mask only shows on a value that would otherwise arrive
    // as 1.
    RenderSwitches& own = state.switchSets[0];
    own.leading[6] = own.leading[13] = 1;
    own.group21[8] = own.group21[17] = 1;
    own.group12[1] = own.group12[3] = own.group12[4] = 1;

    CopySettingsToFrame(scene, frame, 0.0f);
    // The checks add up fields that are 0 or 1, so a sum equal to the number of fields means all
    // are on, and a sum of 0 means none is.
    EXPECT_EQ(frame.options.terrain + frame.options.ambientMeshes + frame.options.sky, 3);
    EXPECT_EQ(frame.switches.leading[0] + frame.switches.leading[6], 2);

    // Each case makes one change to the fully enabled state, then checks what the frame lost and,
    // in several cases, what it had to keep.
    const struct Case {
        const char* name;
        void (*set)(SceneRenderSettings&);
        void (*check)(const FrameSettings&);
    } cases[] = {
        {"world rendering off", [](SceneRenderSettings& s) { s.options.worldRendering = 0; },
         [](const FrameSettings& f) {
             EXPECT_EQ(f.options.terrain + f.options.sky + f.options.ambientMeshes, 0);
             EXPECT_EQ(f.switches.leading[0] + f.switches.leading[6], 0);
             EXPECT_EQ(f.switches.group21[8] + f.switches.group21[17], 0);
             // Switch 13 survives here but not under switch 12 below, so the two masks cover
             // different sets.
             EXPECT_EQ(f.switches.leading[13], 1);
         }},
        {"switch 12", [](SceneRenderSettings& s) { s.switchSets[0].leading[12] = 1; },
         [](const FrameSettings& f) {
             EXPECT_EQ(f.options.terrain + f.options.sky, 2);
             EXPECT_EQ(f.options.ambientMeshes + f.switches.leading[6] + f.switches.leading[13], 0);
             EXPECT_EQ(f.switches.group21[8] + f.switches.group21[17], 0);
             EXPECT_EQ(f.switches.group12[1] + f.switches.group12[3] + f.switches.group12[4], 0);
             // A neighbour in the same group stays on, which shows that the mask picks single
             // entries and does not clear the whole group.
             EXPECT_EQ(f.switches.group12[0], 1);
         }},
        {"switch 5 off", [](SceneRenderSettings& s) { s.switchSets[0].leading[5] = 0; },
         [](const FrameSettings& f) { EXPECT_EQ(f.options.ambientMeshes, 0); }},
        {"switch 18", [](SceneRenderSettings& s) { s.switchSets[0].leading[18] = 1; },
         [](const FrameSettings& f) {
             EXPECT_EQ(f.switches.group21[8], 0);
             EXPECT_EQ(f.switches.group21[17], 1);
         }},
        {"value 68 at 50", [](SceneRenderSettings& s) { s.switchSets[0].value68 = 50; },
         [](const FrameSettings& f) { EXPECT_EQ(f.switches.leading[6], 0); }},
        {"value 68 at 101", [](SceneRenderSettings& s) { s.switchSets[0].value68 = 101; },
         [](const FrameSettings& f) { EXPECT_EQ(f.switches.leading[6], 1); }},
        {"terrain frozen", [](SceneRenderSettings& s) { s.freezeTerrainLod = true; },
         [](const FrameSettings& f) { EXPECT_EQ(f.options.terrainUpdate, 0); }},
    };
    // Taken after everything is on and restored before each case, so the changes never add up.
    const SceneRenderSettings on = state;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state = on;
        c.set(state);
        // The frame is reused as well, so the copy must also bring back the values that the
        // previous case had masked to 0.
        CopySettingsToFrame(scene, frame, 0.0f);
        c.check(frame);
    }
    // The scene's own copies are left as they were.
    EXPECT_EQ(state.options.terrainUpdate, 1);
}

TEST_F(CopySettingsToFrameTest, BlendsOverridesAtTheFramesStepAndTheFixedOne) {
    Descriptions d;
    SettingsOverrideTable::Handle handle;
    // One override for each of the three records: post, fog and perf. The checks expect the full
    // values after a single copy, with no gradual blend in between.
    scene.Overrides().Add(Descriptions::List({d.Float("Exposure", 3)}),
                          Descriptions::List({d.Float("FogBrightness", 2)}),
                          Descriptions::List({d.Float("ShaderLODScale", 4)}), &handle, 1.0f, false);
    CopySettingsToFrame(scene, frame, 0.1f);
    EXPECT_EQ(frame.post.exposure, 3.0f);
    EXPECT_EQ(frame.fog.fogBrightness, 2.0f);
    EXPECT_EQ(frame.perf.shaderLODScale, 4.0f);
    EXPECT_EQ(scene.Environment().post.exposure, 1.0f);  // only the frame's copy changes
    const SettingsOverride& entry = *scene.Overrides().Find(handle);
    // The post modifier advances by the step passed in, here 0.1, while the fog and perf modifiers
    // advance by the fixed step whatever the frame took.
    EXPECT_FLOAT_EQ(entry.postModifiers[0]->Time(), 0.1f);
    EXPECT_FLOAT_EQ(entry.fogModifiers[0]->Time(), SettingsOverrideTable::kFixedStep);
    EXPECT_FLOAT_EQ(entry.perfModifiers[0]->Time(), SettingsOverrideTable::kFixedStep);

    // While the query answers true, the post overrides are left out and exposure returns to the
    // scene's 1.0. The fog override still applies.
    SceneGraph::SetOverrideCameraQuery([] { return true; });
    CopySettingsToFrame(scene, frame, 0.1f);
    EXPECT_EQ(frame.post.exposure, 1.0f);
    EXPECT_EQ(frame.fog.fogBrightness, 2.0f);
}

// Each of the player's display choices reaches the frame as the switch or
// option its pass reads, and only that one.
TEST_F(CopySettingsToFrameTest, ThePlayersDisplayChoicesReachTheFrame) {
    struct Case {
        const char* name;
        DisplayChoices choices;
    };
    // After the first case, each one turns off a single choice. The last also uses a negative
    // gamma, which must arrive unchanged.
    const Case cases[] = {
        {"all on", {0.3f, true, true, true, true}},
        {"no shadow maps", {0.3f, false, true, true, true}},
        {"no ambient occlusion", {0.3f, true, false, true, true}},
        {"no FXAA", {0.3f, true, true, false, true}},
        {"no bloom", {-0.2f, true, true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The scene is not reset between cases, so applying the choices must also turn back on
        // what the case before turned off.
        ApplyDisplayChoices(scene.RenderState(), c.choices);
        CopySettingsToFrame(scene, frame, 0.0f);
        EXPECT_EQ(frame.options.gamma, c.choices.gamma);
        EXPECT_EQ(FrameSwitchOn(frame.switches, kFrameSwitch_ShadowMaps), c.choices.shadowMaps);
        EXPECT_EQ(frame.options.ambientOcclusion != 0, c.choices.ambientOcclusion);
        // This choice is read through the same kind of decision the post passes take, not from one
        // field. Checking every choice in every case catches one that lands on another's switch.
        EXPECT_EQ(PostChoiceFromSwitches(frame.switches, 0.0f, true).fxaa, c.choices.fxaa);
        EXPECT_EQ(frame.options.brightnessBloom != 0, c.choices.bloom);
    }
}

}  // namespace
}  // namespace Yx
