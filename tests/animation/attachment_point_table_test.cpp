/*
 * Checks that an attachment point table survives its text and binary forms and that bad input is
 * refused with an error. One sample text feeds both halves: the text helpers read and write
 * through the table's resource descriptor, and the binary helpers carry the bytes together with a
 * separate list of names. Corrupt binary cases are made by patching a good image at known offsets.
 */
#include "animation/attachment_point_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// The reader takes a pointer to the object pointer and fills the caller's table in place. Success
// needs both a true result and a stream without errors. The first error is handed out in either
// case and is empty when there was none.
bool ReadText(const std::string& text, AttachmentPointTable& table, std::string* error = nullptr) {
    TextInputDataStream stream(text.c_str(), text.size());
    void* holder = &table;
    const bool ok = AttachmentPointTable::StaticRsDescriptor().reader(&holder, stream) && !stream.HasError();
    if (error != nullptr)
        *error = stream.FirstError().CStr();
    return ok;
}

std::string WriteText(const AttachmentPointTable& table) {
    TextOutputDataStream stream;
    EXPECT_TRUE(AttachmentPointTable::StaticRsDescriptor().writer(&table, stream));
    // The return type copies the text into a std::string before the local stream goes away.
    return stream.Text().CStr();
}

const char kTable[] =
    "AttachmentPointTable { IndexHashTable = { Hand = [1, 2]; Back = [0]; Hand = [2, 1]; };"
    "AttachmentPoints = [<\"\", <0, 1, 0>, <0, 90, 0>>, <RightHand, <0.5, 0, 0>, <0, 0, 0>>,"
    " <LeftHand, <-0.5, 0, 0>, <10, 20, 30>>]; }";

TEST(AttachmentPointTable, TextFormRoundTrips) {
    AttachmentPointTable table;
    std::string error;
    ASSERT_TRUE(ReadText(kTable, table, &error)) << error;
    ASSERT_EQ(table.PointCount(), 3u);
    // A group given twice keeps the last list.
    const Array<int32_t>* hand = table.FindGroup(Name::Intern("Hand"));
    ASSERT_NE(hand, nullptr);
    ASSERT_EQ(hand->Count(), 2u);
    EXPECT_EQ((*hand)[0], 2);
    EXPECT_EQ(table.FindGroup(Name::Intern("Tail")), nullptr);
    // The empty joint Name stands for the entity itself.
    EXPECT_TRUE(table.GetPoint(0)->Get<0>().IsEmpty());
    EXPECT_EQ(table.GetPoint(2)->Get<2>(), Euler(10, 20, 30));

    AttachmentPointTable again;
    const std::string text = WriteText(table);
    ASSERT_TRUE(ReadText(text, again, &error)) << error << "\n" << text;
    // Comparing the two written texts covers the whole table at once; the checks after it make
    // sure that the values themselves were not lost in both.
    EXPECT_EQ(WriteText(again), text);
    ASSERT_EQ(again.PointCount(), 3u);
    EXPECT_EQ(again.GetPoint(1)->Get<0>(), Name::Intern("RightHand"));
    EXPECT_EQ(again.GetPoint(1)->Get<1>(), vec3(0.5f, 0, 0));
    ASSERT_EQ(again.FindGroup(Name::Intern("Back"))->Count(), 1u);
    EXPECT_EQ((*again.FindGroup(Name::Intern("Back")))[0], 0);
}

TEST(AttachmentPointTable, TextEdgeCasesAndErrors) {
    AttachmentPointTable empty;
    ASSERT_TRUE(ReadText("AttachmentPointTable { IndexHashTable = {}; AttachmentPoints = []; }", empty));
    EXPECT_EQ(empty.indexHashTable.Count(), 0u);

    std::string error;
    AttachmentPointTable noList;
    EXPECT_FALSE(ReadText("{ AttachmentPoints = <Hand, <0, 0, 0>, <0, 0, 0>>; }", noList, &error));
    EXPECT_NE(error.find("expected token '[', got something else"), std::string::npos) << error;

    // Indices that name no point are dropped with a reported error.
    AttachmentPointTable outOfRange;
    test::TraceCapture capture;
    // With a single point only index 0 is valid, so 5 and -1 are dropped. The read answers false,
    // yet the table keeps the valid index and passes Validate.
    EXPECT_FALSE(ReadText("{ IndexHashTable = { Hand = [0, 5, -1]; }; AttachmentPoints = [<Hand, <0,0,0>, <0,0,0>>]; }",
                          outOfRange, &error));
    EXPECT_NE(error.find("name no attachment point"), std::string::npos) << error;
    ASSERT_EQ(outOfRange.FindGroup(Name::Intern("Hand"))->Count(), 1u);
    EXPECT_TRUE(outOfRange.Validate());
}

// Writes the binary form and reads it back from a buffer of exactly its size.
struct Binary {
    std::string bytes;
    // Names are kept beside the bytes rather than in them, so a reader needs both parts, with the
    // names in the order they were written.
    Array<Name> names;
};
Binary WriteBinary(const AttachmentPointTable& table) {
    Binary out;
    MemFile file;
    BinaryStream stream(file, false);
    EXPECT_TRUE(AttachmentPointTable::WriteBinary(stream, table, out.names));
    out.bytes.assign(reinterpret_cast<const char*>(file.Data()), size_t(file.GetSize()));
    return out;
}
bool ReadBinary(const Binary& in, AttachmentPointTable& table) {
    std::vector<char> buffer(in.bytes.begin(), in.bytes.end());
    MemFile file(buffer.data(), buffer.size(), false, false);
    BinaryStream stream(file, false);
    ImageNameReader names(in.names);
    return AttachmentPointTable::ReadBinary(stream, names, table);
}
// The four bytes are in the machine's own order.
std::string Word(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

TEST(AttachmentPointTable, BinaryFormRoundTripsAndRefusesCorruptData) {
    AttachmentPointTable table;
    ASSERT_TRUE(ReadText(kTable, table));
    const Binary good = WriteBinary(table);
    // Two groups and three points give five names; the empty joint name of the first point counts
    // too.
    ASSERT_EQ(good.names.Count(), 2u + 3u);
    AttachmentPointTable read;
    ASSERT_TRUE(ReadBinary(good, read));
    EXPECT_EQ(WriteText(read), WriteText(table));
    EXPECT_GE(read.indexHashTable.SlotCount(), 8u);

    // Layout: group count at 0; the first group's index count at 4.
    auto with = [&good](size_t at, const std::string& bytes) {
        Binary copy = good;
        copy.bytes.replace(at, bytes.size(), bytes);
        return copy;
    };
    Binary fewNames = good;
    fewNames.names.Resize(4);
    // The group count takes 4 bytes, the group with two indices 4 + 8 and the group with one index
    // 4 + 4, which puts the point count at offset 24. The sum is the same whichever group is
    // written first, and the next line checks it.
    const size_t pointCountAt = 4 + (4 + 8) + (4 + 4);
    ASSERT_EQ(good.bytes.substr(pointCountAt, 4), Word(3));
    struct Case {
        const char* what;
        Binary data;
    };
    // Several values sit just past a limit: six groups against five names, index 3 against points
    // 0 to 2, and four names where two groups leave only two for three points. The huge counts
    // must be refused for lack of data behind them.
    const std::vector<Case> cases = {
        {"empty", Binary{std::string(), Array<Name>()}},
        {"huge group count", with(0, Word(0xFFFFFFFFu))},
        {"more groups than names", with(0, Word(6))},
        {"huge index count", with(4, Word(0x40000000u))},
        {"group index past the points", with(8, Word(3))},
        {"negative group index", with(8, Word(0xFFFFFFFFu))},
        {"huge point count", with(pointCountAt, Word(0x20000000u))},
        {"more points than names", fewNames},
        {"cut inside a point", Binary{good.bytes.substr(0, good.bytes.size() - 2), good.names}},
    };
    // A refusal leaves the table empty, with nothing half read, and reports exactly one error.
    for (const Case& c : cases) {
        test::TraceCapture capture;
        AttachmentPointTable refused;
        EXPECT_FALSE(ReadBinary(c.data, refused)) << c.what;
        EXPECT_EQ(refused.PointCount(), 0u) << c.what;
        EXPECT_EQ(refused.indexHashTable.Count(), 0u) << c.what;
        EXPECT_EQ(capture.ErrorCount(), 1) << c.what;
    }
}

}  // namespace
}  // namespace Yx
