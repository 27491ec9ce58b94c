/*
 * Checks the visual types' level-of-detail table from its number conversion up to its loading.
 * Thresholds and hysteresis are turned into clamped fixed-point integer keys, so the conversion is
 * tested first, and then the text reading that corrects or refuses entries and derives those keys.
 * LoadVisualTypes finally puts a table behind GetVisualTypeDefinition, which serves defaults while
 * none is loaded. The loaded table is shared state, so the tests that load one unload it
 * afterwards.
 */
#include "render/scene/data/visual_type.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "object/reflection/enum_registry.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "render/scene/data/fixed_point_key.h"
#include "resources/rs_test_support.h"
#include "support/test_support.h"

namespace Yx {
namespace {

constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();

// Fractions are dropped toward zero, values out of range stop at the nearest limit, and NaN gives
// the top key. The clamp has to come before the conversion, because C++ leaves converting an
// out-of-range double to an integer undefined. A double cannot hold 2^63 - 1, which rounds up to
// 2^63, so 2^63 itself must already count as too large.
TEST(FixedPointKey, TruncatesAndClampsEveryKey) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double scaled;
        int64_t key64;
        int32_t key32;
    } cases[] = {
        {0.0, 0, 0},
        {16384.9, 16384, 16384},
        {-1.5, -1, -1},  // toward zero
        {4611686018427387904.0, int64_t(1) << 62, kMax32},
        {9223372036854775808.0, kMax64, kMax32},  // 2^63: the first value past the top
        {1e300, kMax64, kMax32},
        {-1e300, std::numeric_limits<int64_t>::min(), std::numeric_limits<int32_t>::min()},
        {2147483647.5, 2147483647, kMax32},
        {-2147483648.5, -2147483648LL, std::numeric_limits<int32_t>::min()},
        {nan, kMax64, kMax32},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TruncateToKey64(c.scaled), c.key64) << c.scaled;
        EXPECT_EQ(TruncateToKey32(c.scaled), c.key32) << c.scaled;
    }
    // One unit is 16384 steps: 2.5 * 16384 = 40960.
    EXPECT_EQ(FixedPointKey(2.5), 40960);
}

// An out-of-range number falls back to kVT_Default and is not moved to the nearest type. 15 is the
// first value past the top, and -1 is the value of kVT_Invalid.
TEST(VisualType, StoredValuesOutsideTheTableReadTheDefault) {
    EXPECT_EQ(ClampVisualType(kVT_SmallCharacter), kVT_SmallCharacter);
    for (int32_t bad : {-1, 15, 1000, std::numeric_limits<int32_t>::min()})
        EXPECT_EQ(ClampVisualType(bad), kVT_Default) << bad;
    EXPECT_EQ(EnumRegistry::FindValuesByName(typeid(VisualType), "kVT_SetDressingHumanScale"), 12);
    EXPECT_EQ(EnumRegistry::FindValuesByName(typeid(VisualType), "kVT_Invalid"), -1);
    EXPECT_EQ(EnumRegistry::ValueCount(typeid(VisualType)), 16u);
}

// Reads "VisualTypeDefs = <defs>" into a fresh table; the result of the read.
bool ReadTable(const std::string& defs, VisualTypeDefinitions& table) {
    // The argument is pasted in as it stands, so a test can also pass malformed text to see it
    // refused.
    const std::string text = "VisualTypeDefinitions { VisualTypeDefs = " + defs + "; }";
    TextInputDataStream in(text.c_str(), text.size());
    // ReadObject takes a pointer by reference. Pointing it at the caller's table makes the read
    // fill that table.
    VisualTypeDefinitions* object = &table;
    return ReadObject(in, object);
}

TEST(VisualTypeDefinitions, ReadingCorrectionsAndKeys) {
    VisualTypeDefinitions table;
    ASSERT_TRUE(
        ReadTable("{ kVT_Character = { DiagonalLODThresholds = [0, 0, 0, 0]; "
                  "DistanceLODThresholds = [10, 20, 1e30, 40]; DiagonalLODHysteresis = [2, -1, 0.5, 0.05]; "
                  "DistanceLODHysteresis = [0.5, 0.05, 0.05, 2]; }; "
                  "kVT_Vehicle = { LODThresholds = [2, 3]; }; }",
                  table));
    // A diagonal hysteresis key is the threshold times the hysteresis limited to 0..0.95, times
    // 16384. At level 0 that is 1 * 0.95 * 16384 = 15564.8, cut to 15564. Distance keys work the
    // same way: 10 * 16384 = 163840, and half of it is 81920. At level 3, 0.95f lies just under
    // 0.95, so the product falls just short of 622592 and is cut to 622591.
    const VisualTypeDefinition& character = table.defs[kVT_Character];
    const struct {
        uint32_t level;
        float diagonal;
        int64_t diagonalKey, diagonalHysteresis, distanceKey, distanceHysteresis;
    } cases[] = {
        // All-zero thresholds become 1.0; hysteresis 2 is used as 0.95, -1 as 0.
        {0, 1.0f, 16384, 15564, 163840, 81920},
        {1, 1.0f, 16384, 0, 327680, 16384},
        {2, 1.0f, 16384, 8192, kMax64, kMax32},  // a huge distance clamps both keys
        {3, 1.0f, 16384, 819, 655360, 622591},   // 40 * 0.95f * 16384 in double
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        // An all-zero threshold list is corrected in the field itself, while an out-of-range
        // hysteresis is limited just for its key.
        EXPECT_EQ(character.diagonalLODThresholds[c.level], c.diagonal);
        EXPECT_EQ(character.diagonalThresholdKeys[c.level], c.diagonalKey);
        EXPECT_EQ(character.diagonalHysteresisKeys[c.level], c.diagonalHysteresis);
        EXPECT_EQ(character.distanceThresholdKeys[c.level], c.distanceKey);
        EXPECT_EQ(character.distanceHysteresisKeys[c.level], c.distanceHysteresis);
    }
    EXPECT_EQ(character.diagonalLODHysteresis[0], 2.0f);  // the stored value stays
    // The older name fills the same thresholds; those it leaves at 0 become 1.
    const VisualTypeDefinition& vehicle = table.defs[kVT_Vehicle];
    // The list may be shorter than the four levels: here it gives two numbers, and the last level
    // still ends up at 1.
    EXPECT_EQ(vehicle.diagonalLODThresholds[0], 2.0f);
    EXPECT_EQ(vehicle.diagonalLODThresholds[1], 3.0f);
    EXPECT_EQ(vehicle.diagonalLODThresholds[3], 1.0f);
    // Types not listed keep their defaults (and derived keys).
    const VisualTypeDefinition& bird = table.defs[kVT_Bird];
    EXPECT_EQ(bird.distanceCullingRange, vec2(10000, 20000));
    EXPECT_EQ(bird.distanceThresholdKeys[0], 10000 * 16384LL);
    EXPECT_EQ(bird.diagonalThresholdKeys[0], 16384);
}

// There are two grades of refusal. An unusable type name or a malformed list fails the whole read;
// a number that is not finite or a repeated type is reported, but the read still succeeds. A name
// of no type looks up as -1, so its message has the same form as the one for kVT_Invalid.
TEST(VisualTypeDefinitions, RefusedEntries) {
    const struct Case {
        const char* name;
        const char* defs;
        bool ok;
        const char* message;
    } cases[] = {
        {"the invalid type", "{ kVT_Invalid = { }; }", false, "invalid enum value (kVT_Invalid = -1, limit 15)"},
        {"a name of no type", "{ kVT_Plane = { }; }", false, "invalid enum value (kVT_Plane = -1, limit 15)"},
        {"no brace or list", "kVT_Bird", false, "expected token '[', got something else"},
        {"a number that is not finite", "{ kVT_Bird = { DistanceCullingRange = <nan, 5>; }; }", true,
         "kVT_Bird has a number that is not finite"},
        {"a type listed twice", "{ kVT_Bird = { DistanceCullingRange = <1, 2>; }; kVT_Bird = { }; }", true,
         "kVT_Bird is listed twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TraceCapture trace(true);
        VisualTypeDefinitions table;
        // For the type listed twice, the <1, 2> of the first entry must not survive the second,
        // empty one. In the NaN case, the valid 5 is dropped together with the NaN.
        EXPECT_EQ(ReadTable(c.defs, table), c.ok);
        EXPECT_TRUE(trace.Contains(c.message));
        // Whatever was refused, the bird keeps (or gets back) its defaults.
        EXPECT_EQ(table.defs[kVT_Bird].distanceCullingRange, vec2(10000, 20000));
    }
}

// Reading accepts the plain LODThresholds name, but writing must use the Diagonal and Distance
// names, so text that is read and written again moves to the newer form.
TEST(VisualTypeDefinitions, RoundTripsThroughTextWithoutTheOlderName) {
    VisualTypeDefinitions table;
    ASSERT_TRUE(
        ReadTable("{ kVT_Detail = { DiagonalCullingRange = <4, 8>; DiagonalLODThresholds = [9, 7, 5, 3]; "
                  "DistanceLODHysteresis = [0.1, 0.2, 0.3, 0.4]; }; "
                  "kVT_SmallCharacter = { DistanceShaderLODRange = <50, 60>; }; }",
                  table));
    TextOutputDataStream out;
    ASSERT_TRUE(WriteRTTIObject(out, &table));
    const std::string text = out.Text().CStr();
    // Visits every occurrence and looks at the eight characters before it, since "Diagonal" and
    // "Distance" are both eight letters long. Testing at >= 8 first keeps the unsigned subtraction
    // from wrapping around.
    for (size_t at = text.find("LODThresholds"); at != std::string::npos; at = text.find("LODThresholds", at + 1))
        EXPECT_TRUE(at >= 8 && (text.compare(at - 8, 8, "Diagonal") == 0 || text.compare(at - 8, 8, "Distance") == 0))
            << text.substr(at > 20 ? at - 20 : 0, 40);
    // The loop above would also pass on text without any thresholds, so one has to be present.
    EXPECT_NE(text.find("DiagonalLODThresholds"), std::string::npos);

    VisualTypeDefinitions back;
    TextInputDataStream in(text.c_str(), text.size());
    VisualTypeDefinitions* object = &back;
    ASSERT_TRUE(ReadObject(in, object));
    // Covers the types the text did not list too, so defaults must survive the trip as well.
    // Floats are compared exactly, which means the written digits must be enough to restore values
    // such as 0.1, and the derived keys must match again.
    for (uint32_t type = 0; type < kVisualTypeCount; ++type) {
        SCOPED_TRACE(type);
        const VisualTypeDefinition& a = table.defs[type];
        const VisualTypeDefinition& b = back.defs[type];
        EXPECT_EQ(a.diagonalCullingRange, b.diagonalCullingRange);
        EXPECT_EQ(a.distanceShaderLODRange, b.distanceShaderLODRange);
        for (uint32_t i = 0; i < VisualTypeDefinition::kLevels; ++i) {
            EXPECT_EQ(a.diagonalLODThresholds[i], b.diagonalLODThresholds[i]);
            EXPECT_EQ(a.distanceLODHysteresis[i], b.distanceLODHysteresis[i]);
            EXPECT_EQ(a.diagonalHysteresisKeys[i], b.diagonalHysteresisKeys[i]);
            EXPECT_EQ(a.distanceHysteresisKeys[i], b.distanceHysteresisKeys[i]);
        }
    }
}

// The loaded table outlives a single test, so it is dropped after each one; otherwise the next
// test would start with the previous table in place of the defaults.
class LoadVisualTypesTest : public test::RsFixture {
protected:
    void TearDown() override {
        // Comes before the base teardown, so the table is released while the fixture's resource
        // setup is still there.
        UnloadVisualTypes();
        RsFixture::TearDown();
    }
};

// Goes through three states in order: no file, a loaded table, and unloaded again. Each step
// relies on the one before it, so the file may not be added until the failing load has been
// checked.
TEST_F(LoadVisualTypesTest, TheTableOrTheDefaults) {
    {
        test::TraceCapture trace(true);
        EXPECT_FALSE(LoadVisualTypes());
        EXPECT_TRUE(trace.Contains("Renderer/VisualTypes.VsTyp"));
    }
    // A failed load still leaves usable definitions: lookups give the defaults.
    EXPECT_EQ(GetVisualTypeDefinition(kVT_Vista).distanceLODThresholds[0], 10000.0f);
    EXPECT_EQ(GetVisualTypeDefinition(kVT_Vista).diagonalLODThresholds[0], 1.0f);

    // The entry is named with a backslash and without the extension that the error message shows,
    // and the load must still find it. Its 5000 differs from the default 10000, which tells the
    // two tables apart.
    ASSERT_NE(
        AddFile("renderer.pak", {{"Renderer\\VisualTypes", &VisualTypeDefinitions::StaticRsDescriptor(),
                                  test::MungedText("VisualTypeDefinitions { VisualTypeDefs = { kVT_Vista = { "
                                                   "DistanceLODThresholds = [5000, 6000, 7000, 8000]; }; }; }")}}),
        nullptr);
    ASSERT_TRUE(LoadVisualTypes());
    EXPECT_EQ(GetVisualTypeDefinition(kVT_Vista).distanceLODThresholds[0], 5000.0f);
    EXPECT_EQ(GetVisualTypeDefinition(kVT_Vista).distanceThresholdKeys[3], 8000 * 16384LL);
    // Compares addresses: an index outside the table gives the default entry itself, not a copy.
    EXPECT_EQ(&GetVisualTypeDefinition(99), &GetVisualTypeDefinition(kVT_Default));
    // Unloading brings the defaults back, so lookups keep working afterwards. References taken
    // from the loaded table should not be kept past this call.
    UnloadVisualTypes();
    EXPECT_EQ(GetVisualTypeDefinition(kVT_Vista).distanceLODThresholds[0], 10000.0f);
}

}  // namespace
}  // namespace Yx
