// EffectTable: the keyed and positional text forms of MaterialMap, the
// default entry, and the overlong and misspelt tables.
#include "effects/data/effect_table.h"

#include <gtest/gtest.h>

#include <string>

#include "object/text/text_input_data_stream.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// Reads text through the resource type's reader into table.
bool ReadTable(const std::string& text, EffectTable& table) {
    // The reader takes the address of a pointer to the object, so a local holder is aimed at the
    // caller's table and it is filled in place. Success needs both the reader's own result and a
    // stream without errors.
    TextInputDataStream stream(text.c_str(), text.size());
    void* holder = &table;
    return EffectTable::StaticRsDescriptor().reader(&holder, stream) && !stream.HasError();
}

std::string Names(const EffectTable& table) {
    std::string out;
    for (const EffectRef& entry : table.materialMap)
        out += (entry.IsEmpty() ? std::string("-") : std::string(entry.GetName().CStr())) + " ";
    return out;
}

TEST(EffectTable, KeyedEntriesFillOnlyTheirMaterialsAndTheFirstIsTheDefault) {
    EffectTable table;
    ASSERT_TRUE(ReadTable("EffectTable { MaterialMap = { kPMT_Water = Splash; kPMT_Metal = Sparks; }; }", table));
    EXPECT_EQ(table.materialMap[kPMT_Metal].GetName(), "Sparks");
    EXPECT_EQ(table.materialMap[kPMT_Water].GetName(), "Splash");
    int empty = 0;
    for (const EffectRef& entry : table.materialMap)
        empty += entry.IsEmpty() ? 1 : 0;
    // The map has 26 slots, and 26 less the two named ones leaves 24 empty.
    EXPECT_EQ(empty, 24);
    // No default yet: a material without an entry gets nothing.
    EXPECT_EQ(table.EffectOrDefault(kPMT_Dirt), nullptr);
    EXPECT_EQ(table.EffectOrDefault(kPMT_NoFX), nullptr);

    ASSERT_TRUE(ReadTable("EffectTable { MaterialMap = { kPMT_None = Puff; kPMT_Metal = Sparks; }; }", table));
    // A material with its own entry gets it. One without an entry, and the out-of-range indices -1
    // and kPMT_Num, fall back to the first entry, here Puff.
    const struct {
        int32_t material;
        const char* expected;
    } cases[] = {{kPMT_Metal, "Sparks"}, {kPMT_Dirt, "Puff"}, {kPMT_NoFX, "Puff"}, {-1, "Puff"}, {kPMT_Num, "Puff"}};
    for (const auto& c : cases) {
        const EffectRef* entry = table.EffectOrDefault(c.material);
        ASSERT_NE(entry, nullptr) << c.material;
        EXPECT_EQ(entry->GetName(), c.expected) << c.material;
    }
    // EffectFor has no fallback, so the same material that just gave Puff gives null.
    EXPECT_EQ(table.EffectFor(kPMT_Dirt), nullptr);
}

TEST(EffectTable, APositionalListFillsInOrderAndAnOverlongOneEndsOnTheLast) {
    EffectTable table;
    ASSERT_TRUE(ReadTable("EffectTable { MaterialMap = [A, B, C]; }", table));
    // Three entries and the first empty slot make exactly eight characters, each name being
    // followed by a space.
    EXPECT_EQ(Names(table).substr(0, 8), "A B C - ");
    std::string list;
    // Builds thirty names, E1 to E30, for 26 slots. E1 to E25 take the first 25 slots, and the
    // rest overwrite the last one in turn, so it ends up holding E30 while its neighbour keeps
    // E25.
    for (int i = 1; i <= 30; ++i)
        list += (i > 1 ? ", E" : "E") + std::to_string(i);
    EffectTable overlong;
    ASSERT_TRUE(ReadTable("EffectTable { MaterialMap = [" + list + "]; }", overlong));
    EXPECT_EQ(overlong.materialMap[kPMT_NoFX].GetName(), "E25");
    EXPECT_EQ(overlong.materialMap[kPMT_Sweat].GetName(), "E30");
}

TEST(EffectTable, AMisspeltMaterialFailsTheRead) {
    test::TraceCapture trace;
    EffectTable table;
    EXPECT_FALSE(ReadTable("EffectTable { MaterialMap = { kPMT_Metl = Sparks; }; }", table));
    // An unknown key becomes -1, which is outside the 26 slots and is reported instead of being
    // skipped.
    EXPECT_TRUE(trace.Contains("invalid enum value (kPMT_Metl = -1, limit 26)"));
}

}  // namespace
}  // namespace Yx
