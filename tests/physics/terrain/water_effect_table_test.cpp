/*
 * Reads and writes the table that holds one set of water effects for each physical material. Text
 * goes in through the resource type's reader and out through its writer, and the tests compare the
 * resulting entries. The material map can be given as a block keyed by material name, which
 * touches the named entries, or as a list that fills entries in order from index 0; the writer
 * uses the list. Keys are resolved through registered names, so the fixture registers those before
 * each test.
 */
#include "physics/terrain/water_effect_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "object/reflection/attribute_list.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "support/test_support.h"

namespace Yx {
namespace {

class WaterEffectTableTest : public ::testing::Test {
protected:
    // This runs once for each test, so registering the same names again must be harmless.
    void SetUp() override { RegisterPhysicalMaterialTypeNames(); }

    // Reads text into table through the resource type's reader.
    static bool Read(const std::string& text, WaterEffectTable& table, std::string* error = nullptr) {
        TextInputDataStream stream(text.c_str(), text.size());
        void* holder = &table;
        // Success needs both signs: the reader returns true and the stream has recorded no error.
        const bool ok = WaterEffectTable::StaticRsDescriptor().reader(&holder, stream) && !stream.HasError();
        if (error != nullptr)
            *error = stream.FirstError().CStr();
        return ok;
    }

    static std::string Write(const WaterEffectTable& table) {
        TextOutputDataStream stream;
        EXPECT_TRUE(WaterEffectTable::StaticRsDescriptor().writer(&table, stream));
        return stream.Text().CStr();
    }

    // The minimum speed for motion defaults to 0.1, the other two to 1.
    static void ExpectDefault(const WaterEffectData& entry) {
        EXPECT_TRUE(entry.entranceEffect.IsEmpty());
        EXPECT_TRUE(entry.exitEffect.IsEmpty());
        EXPECT_TRUE(entry.idleEffect.IsEmpty());
        EXPECT_TRUE(entry.motionEffect.IsEmpty());
        EXPECT_EQ(entry.entranceEffectMinSpeed, 1.0f);
        EXPECT_EQ(entry.exitEffectMinSpeed, 1.0f);
        EXPECT_EQ(entry.motionEffectMinSpeed, 0.1f);
    }

    // Speeds are compared exactly, so a round trip passes if the text form brings back the same
    // float.
    static bool Equal(const WaterEffectData& a, const WaterEffectData& b) {
        return a.entranceEffect == b.entranceEffect && a.exitEffect == b.exitEffect && a.idleEffect == b.idleEffect &&
               a.motionEffect == b.motionEffect && a.entranceEffectMinSpeed == b.entranceEffectMinSpeed &&
               a.exitEffectMinSpeed == b.exitEffectMinSpeed && a.motionEffectMinSpeed == b.motionEffectMinSpeed;
    }
};

TEST_F(WaterEffectTableTest, AttributesInDeclarationOrderWithDefaultsAndHelp) {
    const AttributeList& list = WaterEffectData::GetAttributeList();
    const char* names[] = {"EntranceEffect", "EntranceEffectMinSpeed", "ExitEffect",          "ExitEffectMinSpeed",
                           "IdleEffect",     "MotionEffect",           "MotionEffectMinSpeed"};
    // The count is asserted first because the loop below indexes seven attributes.
    ASSERT_EQ(list.Count(), 7u);
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_STREQ(list[i]->CStr(), names[i]);
    EXPECT_STREQ(list[6]->Description().CStr(),
                 "The entity must move this fast to be considered moving instead of idle.");
    const Attribute* map = WaterEffectTable::GetAttributeList().FindByName("MaterialMap");
    ASSERT_NE(map, nullptr);
    EXPECT_STREQ(map->Description().CStr(), "What WaterEffectData to use for different material types.");
    const Rs_Descriptor& type = WaterEffectTable::StaticRsDescriptor();
    EXPECT_STREQ(type.extensions, "WtrFx");
    EXPECT_STREQ(type.description, "Describes effects used when interacting with water");

    WaterEffectTable fresh;
    for (const WaterEffectData& entry : fresh.materialMap)
        ExpectDefault(entry);
}

TEST_F(WaterEffectTableTest, KeyedBlockSetsOnlyTheNamedMaterials) {
    WaterEffectTable table;
    ASSERT_TRUE(
        Read("WaterEffectTable { MaterialMap = { kPMT_Water = WaterEffectData { EntranceEffect = Effect "
             "\"Splash\"; MotionEffectMinSpeed = 0.5; }; }; }",
             table));
    // Entries missing from the block keep what the fresh table had, here the defaults.
    for (int i = 0; i < kPMT_Num; ++i) {
        SCOPED_TRACE(i);
        if (i != kPMT_Water)
            ExpectDefault(table.materialMap[i]);
    }
    const WaterEffectData& water = table.materialMap[kPMT_Water];
    // The name is kept even though no effect can be resolved from it, so a table can be read and
    // written without the effects it refers to.
    EXPECT_STREQ(water.entranceEffect.GetName().CStr(), "Splash");
    EXPECT_EQ(water.entranceEffect.Get(), nullptr);  // no effect type below physics
    EXPECT_EQ(water.motionEffectMinSpeed, 0.5f);
    // An attribute left out of a named entry also keeps its default.
    EXPECT_EQ(water.entranceEffectMinSpeed, 1.0f);
}

TEST_F(WaterEffectTableTest, BadKeysAndValuesFailTheRead) {
    // The enum has 26 materials numbered 0 to 25, so kPMT_Num is a known name whose value is one
    // past the end. kPMT_Lava is no known name, and a null error there means just the failure is
    // checked. The bare 5 is neither a block nor a list, and the message names the list's bracket.
    const struct {
        const char* map;
        const char* error;
    } cases[] = {
        {"{ kPMT_Num = WaterEffectData { }; }", "invalid enum value (kPMT_Num = 26, limit 26)"},
        {"{ kPMT_Lava = WaterEffectData { }; }", nullptr},
        {"5", "expected token '[', got something else"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.map);
        WaterEffectTable table;
        std::string error;
        test::TraceCapture trace;
        EXPECT_FALSE(Read(std::string("WaterEffectTable { MaterialMap = ") + c.map + "; }", table, &error));
        if (c.error != nullptr) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
}

TEST_F(WaterEffectTableTest, ListFormFillsInOrderAndLongListsEndInTheLastEntry) {
    // The keyed block and the list say the same.
    WaterEffectTable keyed, listed;
    ASSERT_TRUE(
        Read("WaterEffectTable { MaterialMap = { kPMT_Rubber = WaterEffectData { IdleEffect = Effect \"Drip\"; "
             "}; }; }",
             keyed));
    ASSERT_TRUE(
        Read("WaterEffectTable { MaterialMap = [ WaterEffectData { }, WaterEffectData { IdleEffect = Effect "
             "\"Drip\"; } ]; }",
             listed));
    for (int i = 0; i < kPMT_Num; ++i)
        EXPECT_TRUE(Equal(keyed.materialMap[i], listed.materialMap[i])) << i;

    std::string list = "WaterEffectTable { MaterialMap = [";
    // 27 entries for 26 places, each marked with its own number. The trailing comma this leaves
    // before the bracket is accepted.
    for (int i = 0; i < 27; ++i)
        list += " WaterEffectData { ExitEffectMinSpeed = " + std::to_string(i) + "; },";
    list += " ]; }";
    WaterEffectTable longTable;
    ASSERT_TRUE(Read(list, longTable));
    EXPECT_EQ(longTable.materialMap[0].exitEffectMinSpeed, 0.0f);
    EXPECT_EQ(longTable.materialMap[24].exitEffectMinSpeed, 24.0f);
    // Surplus entries are read into the last place, so entry 26 overwrites entry 25 there instead
    // of running past the array.
    EXPECT_EQ(longTable.materialMap[kPMT_Sweat].exitEffectMinSpeed, 26.0f);
}

TEST_F(WaterEffectTableTest, WriteThenReadGivesAnEqualTable) {
    WaterEffectTable table;
    table.materialMap[kPMT_Water].entranceEffect.SetName("Fx/Splash");
    table.materialMap[kPMT_Water].motionEffectMinSpeed = 0.25f;
    table.materialMap[kPMT_Mud].exitEffect.SetName("Fx/Squelch");
    // The last material is set as well, so a list written one entry short would fail the
    // comparison.
    table.materialMap[kPMT_Sweat].idleEffect.SetName("Fx/Drip");
    const std::string text = Write(table);
    // The list names no materials, so each entry is identified by its position and the untouched
    // ones must be written too.
    EXPECT_NE(text.find("MaterialMap = ["), std::string::npos) << text;
    EXPECT_NE(text.find("Effect \"Fx/Splash\""), std::string::npos) << text;
    WaterEffectTable back;
    ASSERT_TRUE(Read(text, back)) << text;
    for (int i = 0; i < kPMT_Num; ++i)
        EXPECT_TRUE(Equal(table.materialMap[i], back.materialMap[i])) << i;
}

TEST_F(WaterEffectTableTest, SampleDataReads) {
    std::ifstream file(YX_SAMPLE_DATA_DIR "/physics/Default.WtrFx");
    ASSERT_TRUE(file.good());
    // The extra parentheses keep this from being parsed as a function declaration. Stream buffer
    // iterators pass whitespace through, so the reader sees the text as it is in the file.
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    WaterEffectTable table;
    ASSERT_TRUE(Read(text, table));
    EXPECT_STREQ(table.materialMap[kPMT_Metal].exitEffect.GetName().CStr(), "FX/Water/DripHeavy");
    EXPECT_EQ(table.materialMap[kPMT_Metal].motionEffectMinSpeed, 0.5f);
    // The file leaves water at the defaults while metal differs, so a shift between entries would
    // show.
    ExpectDefault(table.materialMap[kPMT_Water]);
}

// A default-made reference names no table, so Get answers null.
TEST_F(WaterEffectTableTest, NullReferenceResolvesToNothing) { EXPECT_EQ(WaterEffectTableRef().Get(), nullptr); }

}  // namespace
}  // namespace Yx
