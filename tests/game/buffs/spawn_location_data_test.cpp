/*
 * Checks that SpawnLocationData survives the trip from munged bytes to object and back, and that
 * malformed bytes give no object. Form assembles the input bytes independently of the production
 * writer, so a mistake shared by reader and writer would still show. Loaded turns those bytes into
 * an object through the type's descriptor and hands it back to the same manager when it leaves
 * scope. The tests then compare the lookup table, the rewritten bytes and the traced errors with
 * hand-built expectations.
 */
#include "game/buffs/spawn_location_data.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "resources/files/mem_file.h"
#include "resources/rs_munged_round_trip.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// The binary form built by hand, field by field.
class Form {
public:
    // Appends the low byte first whatever the host's byte order: 12 becomes 0C 00 00 00. Returning
    // the form lets calls chain in file order.
    Form& Word(uint32_t value) {
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back(char(value >> (8 * i)));
        return *this;
    }
    // Stores the float's bit pattern, not its converted value, so 1.0f goes out as the word
    // 0x3F800000.
    Form& Float(float value) { return Word(std::bit_cast<uint32_t>(value)); }
    // The text with its zero, its length counting it.
    Form& Text(const std::string& text) {
        // "Node" is written as length 5, four letters and the zero, nine bytes in all.
        Word(uint32_t(text.size() + 1));
        m_bytes += text;
        m_bytes.push_back('\0');
        return *this;
    }
    Form& Raw(const std::string& bytes) {
        m_bytes += bytes;
        return *this;
    }
    // The y and z are fixed at 2 and 3, which is why expected positions elsewhere read (x, 2, 3).
    Form& Record(const std::string& key, float x, float value, const std::string& name) {
        return Text(key).Float(x).Float(2.0f).Float(3.0f).Float(value).Text(name);
    }
    const std::string& Bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

// Owns the constructed object for one scope; data may be null when construction fails, so tests
// assert on it before use.
struct Loaded {
    explicit Loaded(const std::string& bytes)
        : data(static_cast<SpawnLocationData*>(test::ConstructMunged(SpawnLocationData::StaticRsDescriptor(), bytes))) {
    }
    ~Loaded() {
        const Rs_Descriptor& d = SpawnLocationData::StaticRsDescriptor();
        d.manager->DestroyObject(d, data);
    }
    SpawnLocationData* data;
};

TEST(SpawnLocationData, DescriptorCarriesItsRegistrationRow) {
    const Rs_Descriptor& d = SpawnLocationData::StaticRsDescriptor();
    EXPECT_STREQ(d.name, "SpawnLocationData");
    EXPECT_STREQ(d.extensions, "SpDat");
    EXPECT_EQ(d.objectSize, 0u);
    EXPECT_EQ(d.flags, uint32_t(kRsFlagUnloadUnreferenced));
    EXPECT_EQ(d.version, 4u);
    EXPECT_EQ(d.kind, kRsKindBinary);
    SpawnLocationData data;
    EXPECT_EQ(d.manager->GetSize(&data), 0u);
}

TEST(SpawnLocationData, ReadsRecordsGroupedByKeyInFileOrder) {
    Loaded none(Form().Word(0).Bytes());
    ASSERT_NE(none.data, nullptr);
    EXPECT_TRUE(none.data->locations.IsEmpty());
    EXPECT_EQ(none.data->locations.SlotCount(), 8u);

    // Node_B sits between the two Node_A records, so grouping has to gather records that aren't
    // adjacent while keeping First ahead of Second.
    Loaded two(Form()
                   .Word(3)
                   .Record("Node_A", 1.0f, 5.0f, "First")
                   .Record("Node_B", 7.0f, -1.0f, "")
                   .Record("Node_A", 4.0f, 6.0f, "Second")
                   .Bytes());
    ASSERT_NE(two.data, nullptr);
    EXPECT_EQ(two.data->locations.Count(), 2u);
    const SpawnLocationData::Locations* a = two.data->Find(Name::Intern("Node_A"));
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->Count(), 2u);
    EXPECT_EQ((*a)[0], (SpawnLocation{vec3(1.0f, 2.0f, 3.0f), 5.0f, Name::Intern("First")}));
    EXPECT_EQ((*a)[1], (SpawnLocation{vec3(4.0f, 2.0f, 3.0f), 6.0f, Name::Intern("Second")}));
    const SpawnLocationData::Locations* b = two.data->Find(Name::Intern("Node_B"));
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE((*b)[0].name.IsEmpty());
}

TEST(SpawnLocationData, RoundTripKeepsEveryRecordInSlotOrder) {
    std::vector<std::string> keys;
    Form form;
    form.Word(12);
    // Twelve records over five keys give uneven groups: Node_0 gets 0, 5 and 10, while Node_4 gets
    // only 4 and 9.
    for (int i = 0; i < 12; ++i) {
        keys.push_back("Node_" + std::to_string(i % 5));
        form.Record(keys.back(), float(i), float(-i), "Spot_" + std::to_string(i));
    }
    Loaded first(form.Bytes());
    ASSERT_NE(first.data, nullptr);
    const std::string munged = test::MungedBytes(SpawnLocationData::StaticRsDescriptor(), first.data);
    Loaded second(munged);
    ASSERT_NE(second.data, nullptr);
    // The same records under the same keys, and written grouped by slot.
    Form expected;
    expected.Word(12);
    // The table's own iteration order drives the expected bytes, because the writer emits whole
    // groups and the input's interleaved order is lost.
    for (const auto& entry : first.data->locations) {
        const SpawnLocationData::Locations* back = second.data->Find(entry.key);
        ASSERT_NE(back, nullptr);
        // Equal counts must hold before the loop indexes both lists with the same i.
        ASSERT_EQ(back->Count(), entry.value.Count());
        for (uint32_t i = 0; i < entry.value.Count(); ++i) {
            EXPECT_EQ((*back)[i], entry.value[i]);
            const SpawnLocation& l = entry.value[i];
            expected.Text(entry.key.CStr())
                .Float(l.position.x)
                .Float(l.position.y)
                .Float(l.position.z)
                .Float(l.value)
                .Text(l.name.CStr());
        }
    }
    EXPECT_EQ(munged, expected.Bytes());
    // Big-endian writing swaps every word, lengths included.
    MemFile swapped;
    SpawnLocationDataRsManager::Write(*first.data, swapped, true);
    ASSERT_EQ(uint64_t(swapped.GetSize()), munged.size());
    // The leading count 12 is now 00 00 00 0C, so its low byte sits at index 3.
    EXPECT_EQ(swapped.Data()[3], 12u);
}

TEST(SpawnLocationData, LongTextsKeepTheirFirst255Bytes) {
    // The key exceeds the limit by 45 bytes and the name by just one. Finding the name intact
    // after the key also shows that the reader steps over the whole stored text, not just the 255
    // bytes it keeps.
    const std::string key(300, 'k');
    Loaded loaded(Form().Word(1).Record(key, 1.0f, 1.0f, std::string(256, 'n')).Bytes());
    ASSERT_NE(loaded.data, nullptr);
    const auto& entry = *loaded.data->locations.begin();
    EXPECT_EQ(std::string(entry.key.CStr()), key.substr(0, 255));
    EXPECT_EQ(std::string(entry.value[0].name.CStr()), std::string(255, 'n'));
}

TEST(SpawnLocationData, DamagedFormsAreRefused) {
    // Dropping three bytes from this form later leaves the name's length at 5 with only "Sp"
    // behind it.
    const std::string good = Form().Word(1).Record("Node", 1.0f, 1.0f, "Spot").Bytes();
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"N of 0xFFFFFFFF", Form().Word(0xFFFFFFFFu).Record("Node", 1.0f, 1.0f, "Spot").Bytes()},
        {"N beyond the records", Form().Word(2).Record("Node", 1.0f, 1.0f, "Spot").Bytes()},
        {"L1 past the end", Form().Word(1).Word(1000).Raw("Node").Bytes()},
        {"key without its zero",
         Form().Word(1).Word(4).Raw("Node").Float(1).Float(2).Float(3).Float(4).Text("Spot").Bytes()},
        {"record cut short", good.substr(0, good.size() - 3)},
        {"L2 of 0xFFFFFFFF", Form().Word(1).Text("Node").Float(1).Float(2).Float(3).Float(4).Word(0xFFFFFFFFu).Bytes()},
    };
    for (const auto& c : cases) {
        // A fresh capture per case, in place before the read, keeps the count of exactly one error
        // from mixing with other cases.
        test::TraceCapture trace;
        // Exact-size copies, so that AddressSanitizer sees any read beyond.
        std::vector<char> exact(c.bytes.begin(), c.bytes.end());
        MemFile file(exact.data(), exact.size(), false, false);
        SpawnLocationData* data = SpawnLocationDataRsManager::Read(file, "Test");
        EXPECT_EQ(data, nullptr) << c.what;
        EXPECT_EQ(trace.ErrorCount(), 1) << c.what;
    }
}

}  // namespace
}  // namespace Yx
