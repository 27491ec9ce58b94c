// The trail remap table: normalisation after a text read, the compiled form
// with its count check, and the lookup against a linear reference.
#include "game/combat/effect_remap_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/random_generator.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "resources/rs_test_support.h"

namespace Yx {
namespace {

// A reference word of row (valid).
RsRef<Effect> RowRef(uint32_t row) { return RsRef<Effect>((row << 4) | 1u); }

struct Entry {
    uint32_t source;
    uint32_t replacement;
};

EffectRemapTable Appended(const std::vector<Entry>& entries) {
    EffectRemapTable table;
    for (const Entry& e : entries)
        table.Append(RowRef(e.source), RowRef(e.replacement));
    return table;
}

std::vector<Entry> Rows(const EffectRemapTable& table) {
    std::vector<Entry> out;
    for (const EffectRemapPair& pair : table)
        out.push_back({pair.source.Row(), pair.replacement.Row()});
    return out;
}

bool operator==(const Entry& a, const Entry& b) { return a.source == b.source && a.replacement == b.replacement; }

TEST(EffectRemapTable, NormalisingSortsAndKeepsTheLastOfEqualKeys) {
    struct Case {
        const char* label;
        std::vector<Entry> written;
        std::vector<Entry> expected;  // empty replacement 0: either of two allowed
    };
    const Case cases[] = {
        {"in order with a repeat keeps the last", {{1, 10}, {1, 11}, {2, 12}}, {{1, 11}, {2, 12}}},
        {"one pair stays", {{5, 9}}, {{5, 9}}},
        {"sorted and unique stays", {{1, 2}, {3, 4}}, {{1, 2}, {3, 4}}},
        {"repeat at the end", {{1, 2}, {3, 4}, {3, 5}, {3, 6}}, {{1, 2}, {3, 6}}},
    };
    for (const Case& c : cases) {
        EffectRemapTable table = Appended(c.written);
        table.Normalise();
        EXPECT_EQ(Rows(table), c.expected) << c.label;
    }
    // Out of order: sorted, and one of the two pairs of the repeated key
    // survives (the sort is not stable).
    EffectRemapTable table = Appended({{2, 20}, {1, 11}, {1, 12}});
    table.Normalise();
    ASSERT_EQ(table.Count(), 2u);
    EXPECT_EQ(table[0].source.Row(), 1u);
    EXPECT_TRUE(table[0].replacement.Row() == 11u || table[0].replacement.Row() == 12u);
    EXPECT_EQ(table[1].source.Row(), 2u);
}

TEST(EffectRemapTable, LookupAgreesWithALinearSearchOverRandomTables) {
    RandomGenerator rng(86);
    const RsRef<Effect> empty;  // the null word sorts after every row
    for (int round = 0; round < 200; ++round) {
        EffectRemapTable table;
        const uint32_t pairs = rng.Next() % 9;
        for (uint32_t i = 0; i < pairs; ++i) {
            const bool nullSource = rng.Next() % 8 == 0;
            table.Insert(nullSource ? empty : RowRef(rng.Next() % 24), RowRef(100 + i));
        }
        for (uint32_t row = 0; row < 26; ++row) {
            const RsRef<Effect> effect = row == 25 ? empty : RowRef(row);
            RsRef<Effect> expected = effect;
            for (const EffectRemapPair& pair : table)
                if (EffectRemapTable::KeyOf(pair.source) == EffectRemapTable::KeyOf(effect))
                    expected = pair.replacement;
            EXPECT_EQ(table.Lookup(effect).Value(), expected.Value()) << "round " << round << " row " << row;
        }
    }
    // An empty table maps every effect to itself; a key below every source
    // too.
    EXPECT_EQ(EffectRemapTable().Lookup(RowRef(3)).Value(), RowRef(3).Value());
    EXPECT_EQ(Appended({{5, 9}}).Lookup(RowRef(1)).Value(), RowRef(1).Value());
}

// Compiled bytes: a count, then the pairs' two words.
std::vector<uint8_t> Bytes(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(w >> (8 * i)));
    return out;
}

TEST(EffectRemapTable, TheCompiledFormInsertsInOrderAndRefusesAShortTable) {
    const std::vector<uint8_t> good = Bytes({3, RowRef(7).Value(), RowRef(70).Value(), RowRef(2).Value(),
                                             RowRef(20).Value(), RowRef(7).Value(), RowRef(71).Value()});
    EffectRemapTable table;
    CompiledDataReader reader(good.data(), uint32_t(good.size()));
    ASSERT_TRUE(CompiledValue<EffectRemapTable>::Apply(reader, Array<Any>(), table));
    EXPECT_EQ(Rows(table), (std::vector<Entry>{{2, 20}, {7, 71}}));

    // A count beyond the bytes left is refused before the table grows.
    const std::vector<uint8_t> shortTable = Bytes({0x40000000u, RowRef(1).Value(), RowRef(2).Value()});
    EffectRemapTable refused;
    CompiledDataReader shortReader(shortTable.data(), uint32_t(shortTable.size()));
    EXPECT_FALSE(CompiledValue<EffectRemapTable>::Apply(shortReader, Array<Any>(), refused));
    EXPECT_TRUE(refused.IsEmpty());
}

class EffectRemapTableText : public test::RsFixture {};

TEST_F(EffectRemapTableText, ReadsTheRecordFormNormalisedAndWritesItBack) {
    std::vector<test::MemRsFile::Entry> entries;
    for (const char* name : {"FxA", "FxB", "FxX", "FxY", "FxZ"})
        entries.emplace_back(name, &Effect::StaticRsDescriptor(), test::MungedText("Effect { }"));
    ASSERT_NE(AddFile("trails.pack", entries), nullptr);
    const uint32_t rowA = RsRef<Effect>::Resolve("FxA").Row();
    const uint32_t rowB = RsRef<Effect>::Resolve("FxB").Row();
    ASSERT_LT(rowA, rowB);
    // Out of key order, A repeated: two pairs, A first.
    const char* text = "EffectRemapTable { FxB = FxX; FxA = FxY; FxA = FxZ; }";
    TextInputDataStream in(text, std::strlen(text));
    EffectRemapTable table;
    ASSERT_TRUE(TextValue<EffectRemapTable>::Read(in, table));
    ASSERT_EQ(table.Count(), 2u);
    EXPECT_EQ(table[0].source.Row(), rowA);
    EXPECT_EQ(table[1].source.Row(), rowB);
    EXPECT_EQ(table.Lookup(RsRef<Effect>::Resolve("FxB")).Value(), RsRef<Effect>::Resolve("FxX").Value());
    TextOutputDataStream out;
    ASSERT_TRUE(TextValue<EffectRemapTable>::Write(out, table));
    TextInputDataStream again(out.Text().CStr(), out.Text().Length());
    EffectRemapTable reread;
    ASSERT_TRUE(TextValue<EffectRemapTable>::Read(again, reread));
    EXPECT_TRUE(reread == table);
}

}  // namespace
}  // namespace Yx
