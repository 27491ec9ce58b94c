#include "render/scene/settings_override.h"

#include <gtest/gtest.h>

#include "render/scene/data/render_settings_data.h"
#include "render/scene/override_test_support.h"

namespace Yx {
namespace {

using test::Descriptions;

struct Settings {
    PostSettings post;
    FogSettings fog;
    PerfSettings perf;
};

Settings Blended(SettingsOverrideTable& table, bool overrideCamera = false) {
    Settings s;
    table.Blend(s.post, s.fog, s.perf, 1.0f / 30.0f, overrideCamera);
    return s;
}

TEST(SettingsOverrideTable, SharesSaturateNewestFirst) {
    Descriptions d;
    const ModifierDescriptions none;
    const struct Case {
        const char* name;
        float olderWeight, newerWeight;
        float exposure;  // older sets 5, newer 3, from 1
    } cases[] = {
        {"two at weight 1: only the newer", 1.0f, 1.0f, 3.0f},
        // Each applies with factor 0.25, the newer first: 1 -> 1.5 -> 2.375.
        {"0.5 and 0.5", 0.5f, 0.5f, 2.375f},
        // The newer takes 0.25 (factor 0.0625), the older the 0.75 left.
        {"the newer leaves room", 1.0f, 0.25f, 1.125f + (5.0f - 1.125f) * 0.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsOverrideTable table;
        SettingsOverrideTable::Handle older, newer;
        table.Add(Descriptions::List({d.Float("Exposure", 5)}), none, none, &older, c.olderWeight, false);
        table.Add(Descriptions::List({d.Float("Exposure", 3)}), none, none, &newer, c.newerWeight, false);
        EXPECT_FLOAT_EQ(Blended(table).post.exposure, c.exposure);
    }
}

TEST(SettingsOverrideTable, HandlesAddReplaceAndRemove) {
    Descriptions d;
    const ModifierDescriptions none;
    SettingsOverrideTable table;
    SettingsOverrideTable::Handle handle;
    // Three empty lists: nothing added, the handle untouched.
    table.Add(none, none, none, &handle, 1.0f, false);
    EXPECT_TRUE(handle.IsNull());
    EXPECT_EQ(table.Count(), 0u);

    table.Add(none, Descriptions::List({d.Float("FogBrightness", 4)}), none, &handle, 1.0f, false);
    ASSERT_NE(table.Find(handle), nullptr);
    const SettingsOverrideTable::Handle first = handle;
    EXPECT_EQ(table.Find(first)->handle, first);        // it knows its own place
    table.Add(none, none, none, &handle, 1.0f, false);  // still nothing, the old one stays
    EXPECT_EQ(handle, first);
    EXPECT_EQ(table.Count(), 1u);

    // Adding with a live handle replaces its override.
    table.Add(none, none, Descriptions::List({d.Float("MeshLODBias", 0.5f)}), &handle, 1.0f, false);
    EXPECT_EQ(table.Count(), 1u);
    EXPECT_EQ(table.Find(first), nullptr);
    EXPECT_EQ(Blended(table).fog.fogBrightness, 1.0f);
    EXPECT_EQ(Blended(table).perf.meshLODBias, 0.5f);

    // Removing twice: the second does nothing; the slot is reused.
    table.Remove(handle);
    EXPECT_EQ(table.Count(), 0u);
    table.Remove(handle);
    table.Remove(first);
    SettingsOverrideTable other;
    other.Remove(handle);  // a foreign table ignores it too
    const uint32_t slots = table.SlotCount();
    SettingsOverrideTable::Handle again;
    table.Add(Descriptions::List({d.Float("Exposure", 2)}), none, none, &again, 1.0f, false);
    EXPECT_EQ(table.SlotCount(), slots);
    EXPECT_NE(again, handle);
    EXPECT_EQ(table.Find(handle), nullptr);
}

TEST(SettingsOverrideTable, DescriptionsWithoutAnAttributeAreLeftOut) {
    Descriptions d;
    const ModifierDescriptions none;
    SettingsOverride entry(Descriptions::List({d.Float("NoSuchSetting", 9), d.Float("Contrast", 2)}),
                           Descriptions::List({d.Float("Exposure", 2)}),  // a post name on the fog list
                           none, false);
    EXPECT_EQ(entry.postModifiers.Count(), 1u);
    EXPECT_EQ(entry.fogModifiers.Count(), 0u);
    EXPECT_EQ(entry.weight, 1.0f);
    EXPECT_TRUE(entry.handle.IsNull());

    // An override whose descriptions all fell out still takes its share.
    SettingsOverrideTable table;
    SettingsOverrideTable::Handle a, b;
    table.Add(Descriptions::List({d.Float("Contrast", 2)}), none, none, &a, 1.0f, false);
    table.Add(Descriptions::List({d.Float("NoSuchSetting", 9)}), none, none, &b, 1.0f, false);
    EXPECT_EQ(table.Find(b)->postModifiers.Count(), 0u);
    EXPECT_EQ(Blended(table).post.contrast, 1.0f);
    table.Remove(b);
    EXPECT_EQ(Blended(table).post.contrast, 2.0f);
}

TEST(SettingsOverrideTable, OverrideCameraKeepsFogAndPerformanceOnly) {
    Descriptions d;
    SettingsOverrideTable table;
    SettingsOverrideTable::Handle plain, kept;
    table.Add(Descriptions::List({d.Float("Exposure", 4)}), Descriptions::List({d.Float("FogBrightness", 3)}),
              Descriptions::List({d.Float("ShaderLODScale", 2)}), &plain, 1.0f, false);
    Settings s = Blended(table, true);
    EXPECT_EQ(s.post.exposure, 1.0f);
    EXPECT_EQ(s.fog.fogBrightness, 3.0f);
    EXPECT_EQ(s.perf.shaderLODScale, 2.0f);
    // A newer one that keeps its post modifiers applies them.
    table.Add(Descriptions::List({d.Float("Exposure", 6)}), ModifierDescriptions(), ModifierDescriptions(), &kept, 0.5f,
              true);
    s = Blended(table, true);
    EXPECT_EQ(s.post.exposure, 1.0f + (6.0f - 1.0f) * 0.25f);
}

}  // namespace
}  // namespace Yx
