/*
 * Checks the binary streams by writing values into an ArrayWriter and reading the bytes back
 * through a MemReader. The same Serialize calls serve both directions, so reads must follow the
 * order of the writes. Texts and arrays are stored as a 32-bit count followed by their elements,
 * and hand-made byte arrays show what a read leaves behind when the input is short or malformed.
 */
#include "core/stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/memory.h"
#include "core/string.h"
#include "core/wstring.h"
#include "support/test_support.h"

namespace Yx {
namespace {

std::vector<uint8_t> Bytes(const ArrayWriter& writer) {
    return std::vector<uint8_t>(writer.Bytes().begin(), writer.Bytes().end());
}

TEST(Stream, CountsAreLittleEndianWords) {
    ArrayWriter writer;
    uint32_t value = 0x11223344;
    ASSERT_TRUE(writer.SerializeU32(value));
    EXPECT_EQ(Bytes(writer), (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));

    // The four bytes hold one word, so the second read must fail and leave back at 0x11223344.
    MemReader reader(writer.Bytes().Data(), writer.Bytes().Count());
    uint32_t back = 0;
    ASSERT_TRUE(reader.SerializeU32(back));
    EXPECT_EQ(back, value);
    EXPECT_FALSE(reader.SerializeU32(back));  // nothing left
    EXPECT_EQ(back, value);
}

TEST(Stream, FixedWidthValuesAreLittleEndianAndShortReadsMoveNothing) {
    ArrayWriter writer;
    uint8_t byte = 0xAB;
    uint16_t half = 0x1122;
    uint64_t id = 0x0110000100ABCDEFull;
    float single = 0.5f;
    double wide = -2.0;
    // The && chain runs left to right, which fixes the layout: 1 + 2 + 8 + 4 + 8 = 23 bytes with
    // no padding. 0.5f is 0x3F000000 and -2.0 is 0xC000000000000000, so their nonzero bytes come
    // last.
    ASSERT_TRUE(writer.SerializeU8(byte) && writer.SerializeU16(half) && writer.SerializeU64(id) &&
                writer.SerializeF32(single) && writer.SerializeF64(wide));
    EXPECT_EQ(Bytes(writer), (std::vector<uint8_t>{0xAB, 0x22, 0x11, 0xEF, 0xCD, 0xAB, 0x00, 0x01, 0x00, 0x10, 0x01, 0,
                                                   0,    0,    0x3F, 0,    0,    0,    0,    0,    0,    0,    0xC0}));

    MemReader reader(writer.Bytes().Data(), writer.Bytes().Count());
    uint8_t byteBack = 0;
    uint16_t halfBack = 0;
    uint64_t idBack = 0;
    float singleBack = 0;
    double wideBack = 0;
    ASSERT_TRUE(reader.SerializeU8(byteBack) && reader.SerializeU16(halfBack) && reader.SerializeU64(idBack) &&
                reader.SerializeF32(singleBack));
    EXPECT_EQ(byteBack, byte);
    EXPECT_EQ(halfBack, half);
    EXPECT_EQ(idBack, id);
    EXPECT_EQ(singleBack, single);
    // Three bytes are short of a float: nothing moves, the value stays.
    MemReader shortReader(writer.Bytes().Data(), 3);
    EXPECT_TRUE(shortReader.SerializeU8(byteBack));
    EXPECT_FALSE(shortReader.SerializeF32(singleBack));
    EXPECT_EQ(singleBack, single);
    // One byte of three is consumed, and the failed float read must not use up the other two, so
    // the 16-bit read that follows still succeeds.
    EXPECT_EQ(shortReader.BytesLeft(), 2u);
    EXPECT_TRUE(shortReader.SerializeU16(halfBack));
    ASSERT_TRUE(reader.SerializeF64(wideBack));
    EXPECT_EQ(wideBack, wide);
}

TEST(Stream, OneRoutineWritesAndReadsEveryType) {
    struct Record {
        String name;
        WString title;
        Array<uint8_t> blob;
        // The stream decides the direction. The first failure ends the chain, and the fields after
        // it are not touched.
        bool Serialize(Stream& stream) {
            return name.Serialize(stream) && title.Serialize(stream) && blob.Serialize(stream);
        }
    };
    Record out;
    out.name = "mech";
    out.title.AppendUtf8("Bär");
    out.blob = {1, 2, 3};
    ArrayWriter writer;
    ASSERT_TRUE(out.Serialize(writer));
    // "mech": 5 and five bytes; "Bär": 4 and eight bytes; the blob: 3 and three bytes.
    EXPECT_EQ(writer.Bytes().Count(), 4u + 5 + 4 + 8 + 4 + 3);
    // Offset 9 skips the first text (4 + 5). The 12 bytes are the count 4, then B, 0xE4, r and the
    // terminator as 16-bit little-endian units; the count is in units, not bytes.
    EXPECT_EQ(std::memcmp(writer.Bytes().Data() + 9, "\x04\0\0\0B\0\xe4\0r\0\0\0", 12), 0);

    Record in;
    in.name = "old";
    MemReader reader(writer.Bytes().Data(), writer.Bytes().Count());
    ASSERT_TRUE(in.Serialize(reader));
    EXPECT_STREQ(in.name.CStr(), "mech");
    EXPECT_TRUE(in.title == out.title);
    EXPECT_EQ(in.blob.Count(), 3u);
    EXPECT_EQ(in.blob[2], 3);
    EXPECT_EQ(reader.BytesLeft(), 0u);
}

TEST(Stream, EmptyValuesAreTheSingleWordZero) {
    String text;
    WString wide;
    Array<uint8_t> bytes;
    ArrayWriter writer;
    ASSERT_TRUE(text.Serialize(writer) && wide.Serialize(writer) && bytes.Serialize(writer));
    // Three count words of 4 bytes make 12. An empty text writes no terminator, unlike "mech",
    // whose count of 5 includes it.
    EXPECT_EQ(Bytes(writer), std::vector<uint8_t>(12, 0));

    // Filled first, so that the values can end empty only if reading a zero count clears them.
    text = "was here";
    wide.AppendLatin1("was here");
    bytes = {9};
    MemReader reader(writer.Bytes().Data(), writer.Bytes().Count());
    ASSERT_TRUE(text.Serialize(reader) && wide.Serialize(reader) && bytes.Serialize(reader));
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(text.Chars().Data(), nullptr);  // storage freed
    EXPECT_TRUE(wide.IsEmpty());
    EXPECT_TRUE(bytes.IsEmpty());
}

// Counts come from files and the network: a count beyond the bytes left is
// refused before anything is allocated, and the value ends empty.
TEST(Stream, ReadsOfBadCountsFailCleanly) {
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
    };
    const Case cases[] = {
        {"count beyond the data", {5, 0, 0, 0, 'a', 'b'}},
        {"huge count", {0xFF, 0xFF, 0xFF, 0xFF, 'a'}},
        {"short count word", {5, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TraceCapture trace;
        String text("kept?");
        MemReader r1(c.data.data(), c.data.size());
        EXPECT_FALSE(text.Serialize(r1));
        EXPECT_TRUE(text.IsEmpty());
        WString wide;
        wide.AppendLatin1("kept?");
        MemReader r2(c.data.data(), c.data.size());
        EXPECT_FALSE(wide.Serialize(r2));
        EXPECT_TRUE(wide.IsEmpty());
        Array<uint8_t> bytes = {1};
        MemReader r3(c.data.data(), c.data.size());
        EXPECT_FALSE(bytes.Serialize(r3));
        EXPECT_TRUE(bytes.IsEmpty());
        // With a whole count word, each of the three types reports one error for the refused
        // count, giving 3. The two-byte case fails while reading the count itself, which reports
        // nothing.
        EXPECT_EQ(trace.ErrorCount(), c.data.size() >= 4 ? 3 : 0);
    }
}

TEST(Stream, ReadTextIsAlwaysTerminatedAndEndsAtAZero) {
    const uint8_t unterminated[] = {3, 0, 0, 0, 'a', 'b', 'c'};
    String text;
    MemReader r1(unterminated, sizeof unterminated);
    ASSERT_TRUE(text.Serialize(r1));
    EXPECT_STREQ(text.CStr(), "ab");  // the stored terminator's place holds a zero
    EXPECT_EQ(text.Length(), 2u);

    // All five counted bytes are present, but the text ends at the zero in second place, so its
    // length is 1 and not 4.
    const uint8_t inner[] = {5, 0, 0, 0, 'a', 0, 'c', 'd', 0};
    MemReader r2(inner, sizeof inner);
    ASSERT_TRUE(text.Serialize(r2));
    EXPECT_EQ(text.Length(), 1u);
    EXPECT_STREQ(text.CStr(), "a");
}

TEST(MemReader, FreesAnOwnedBlock) {
    // Under the leak checker a block that is not freed fails the run.
    void* block = Memory::New(16, kMEMTAG_Network);
    std::memset(block, 0, 16);
    // The reader takes over the block and frees it when destroyed, so the test must not free it as
    // well.
    MemReader reader(block, 16, /*owns=*/true);
    uint32_t word = 1;
    EXPECT_TRUE(reader.SerializeU32(word));
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(reader.Position(), 4u);
}

}  // namespace
}  // namespace Yx
