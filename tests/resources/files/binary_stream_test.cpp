/*
 * Checks how BinaryStream encodes values into a File and decodes them again, and how ReadWholeFile
 * loads a complete file into an array. The stream tests run on in-memory files: either values are
 * written, the file is rewound and the same stream reads them back, or hand-made bytes are wrapped
 * read-only and parsed. Stream and file share one position, so call order matters: a read starts
 * where the previous one stopped. The last test adds real files from a temporary folder.
 */
#include "resources/files/binary_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/memory.h"
#include "resources/files/file.h"
#include "resources/files/file_system_fixture.h"
#include "resources/files/mem_file.h"
#include "support/test_support.h"

namespace Yx {
namespace {

std::vector<uint8_t> Contents(MemFile& file) { return std::vector<uint8_t>(file.Data(), file.Data() + file.GetSize()); }

// A read-only file over bytes.
struct Reader {
    explicit Reader(std::vector<uint8_t> data)
        : bytes(std::move(data)), file(bytes.data(), bytes.size(), false, false) {}
    // Must stay declared before file: members are initialised in declaration order, and file is
    // built on the pointer into this vector without owning it.
    std::vector<uint8_t> bytes;
    MemFile file;
};

TEST(BinaryStream, WordsAreSwappedOnlyForBigEndianFiles) {
    for (const bool swap : {false, true}) {
        MemFile file;
        BinaryStream stream(file, swap);
        EXPECT_EQ(stream.WriteU32(0x11223344), 1);
        EXPECT_EQ(stream.WriteFloat(1.0f), 1);
        // 1.0f has the bit pattern 0x3F800000, so the float takes the same byte order as the
        // integer before it.
        const std::vector<uint8_t> expected = swap ? std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x3F, 0x80, 0, 0}
                                                   : std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11, 0, 0, 0x80, 0x3F};
        EXPECT_EQ(Contents(file), expected);

        file.Seek(0, File::kSeekBegin);
        uint32_t value = 0;
        EXPECT_EQ(stream.ReadU32(value), 1);
        EXPECT_EQ(value, 0x11223344u);
        EXPECT_EQ(stream.ExpectU32(0x3F800000), 1);
        EXPECT_EQ(stream.ReadU32(value), 0);  // at the end
        // A failed read leaves the caller's variable alone, so the word from the earlier read is
        // still there.
        EXPECT_EQ(value, 0x11223344u);
    }
    MemFile file;
    BinaryStream stream(file, true);
    const float matrix[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // The answer is a byte count, 12 floats of 4 bytes, whereas WriteU32 answers 1 for a whole
    // word.
    EXPECT_EQ(stream.WriteMatrix3x4(matrix), 48);
    // The last of the 12 floats starts at 11 * 4 = 44.
    file.Seek(44, File::kSeekBegin);
    EXPECT_EQ(stream.ExpectU32(0x41400000), 1);  // 12.0f
    file.Seek(0, File::kSeekBegin);
    EXPECT_EQ(stream.ExpectU32(0x41400000), 0);
}

TEST(BinaryStream, ReadStringCutsLongTextsAndSkipsTheRest) {
    MemFile file;
    BinaryStream stream(file, false);
    EXPECT_EQ(stream.WriteU32(10), 1);
    // The ten bytes include the literal's terminating zero, which agrees with the length word
    // written just before.
    file.Write("abcdefghi", 10);
    EXPECT_EQ(stream.WriteU32(77), 1);
    // A null text is stored as its length word alone, and it reads back below as an empty string.
    EXPECT_EQ(stream.WriteString(nullptr), 4);
    // 4 bytes of length, 5 characters and the terminating zero.
    EXPECT_EQ(stream.WriteString("hello"), 10);

    file.Seek(0, File::kSeekBegin);
    char small[4];
    // The answer is the stored length, not the 3 characters that fitted, so a caller can notice
    // the cut.
    EXPECT_EQ(stream.ReadString(sizeof small, small), 10);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(stream.ExpectU32(77), 1);  // the next read starts after the stored text
    char buffer[16] = "stale";
    EXPECT_EQ(stream.ReadString(sizeof buffer, buffer), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(stream.ReadString(sizeof buffer, buffer), 6);
    EXPECT_STREQ(buffer, "hello");
    // With no room even for a terminator the read can only fail.
    EXPECT_EQ(stream.ReadString(0, buffer), -1);
}

// Lengths and counts come from the file: a bad one fails without reading
// past the buffer or allocating what the file cannot hold.
TEST(BinaryStream, BadLengthsAndCountsFailCleanly) {
    test::TraceCapture trace;
    {
        Reader r({3, 0, 0, 0, 'a', 'b', 'c'});  // no terminator stored
        BinaryStream stream(r.file, false);
        char buffer[8];
        // Filling the buffer first proves that the terminator found below was put there by
        // ReadString.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(stream.ReadString(sizeof buffer, buffer), 3);
        EXPECT_STREQ(buffer, "abc");
    }
    {
        Reader r({3, 0, 0, 0, 'a', 'b', 'c'});
        BinaryStream stream(r.file, false);
        char buffer[3];
        EXPECT_EQ(stream.ReadString(sizeof buffer, buffer), 3);
        EXPECT_STREQ(buffer, "ab");
    }
    // 100 is simply more than the 3 bytes that follow; 0xFFFFFFF0 is so near the 32-bit limit that
    // adding a little to it in 32 bits would wrap.
    for (const uint32_t count : {100u, 0xFFFFFFF0u}) {
        SCOPED_TRACE(count);
        std::vector<uint8_t> data = {
            uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16), uint8_t(count >> 24), 1, 2, 3};
        // One reader per call, so that each call meets the count at position 0.
        Reader a(data), b(data), c(data);
        Array<uint8_t> bytes = {9, 9};
        EXPECT_EQ(BinaryStream(a.file, false).ReadByteArray(bytes), -1);
        EXPECT_TRUE(bytes.IsEmpty());
        void* block = &bytes;
        EXPECT_EQ(BinaryStream(b.file, false).ReadBlock(&block), -1);
        EXPECT_EQ(block, nullptr);
        char buffer[8] = "stale";
        EXPECT_EQ(BinaryStream(c.file, false).ReadString(sizeof buffer, buffer), -1);
        EXPECT_STREQ(buffer, "");
    }
    // Three failing calls for each of the two counts. The short word below comes after this check
    // and is not counted.
    EXPECT_EQ(trace.ErrorCount(), 6);
    // Two bytes cannot even hold the count, so the failure comes before any length is known.
    Reader shortWord({1, 0});
    Array<uint8_t> bytes;
    EXPECT_EQ(BinaryStream(shortWord.file, false).ReadByteArray(bytes), -1);
}

TEST(BinaryStream, ByteArraysAndBlocks) {
    // Three records in a row: count 3 with 7, 8, 9; count 0; count 2 with 5, 6.
    Reader r({3, 0, 0, 0, 7, 8, 9, 0, 0, 0, 0, 2, 0, 0, 0, 5, 6});
    BinaryStream stream(r.file, false);
    Array<uint8_t> bytes;
    EXPECT_EQ(stream.ReadByteArray(bytes), 3);
    ASSERT_EQ(bytes.Count(), 3u);
    EXPECT_EQ(bytes[2], 9);
    EXPECT_EQ(stream.ReadByteArray(bytes), 0);  // a count of 0
    EXPECT_TRUE(bytes.IsEmpty());
    void* block = nullptr;
    EXPECT_EQ(stream.ReadBlock(&block), 2);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(block)[1], 6);
    EXPECT_EQ(Memory::BlockTag(block), uint32_t(kMEMTAG_RsrcSystem));
    // The block is handed over to the caller, who frees it through Memory.
    Memory::Free(block);

    Reader empty({0, 0, 0, 0});
    block = &bytes;
    EXPECT_EQ(BinaryStream(empty.file, false).ReadBlock(&block), 0);
    EXPECT_EQ(block, nullptr);
}

TEST(BinaryStream, PadToAlignment) {
    MemFile file;
    BinaryStream stream(file, false);
    EXPECT_EQ(stream.PadToAlignment(8), 0);  // already aligned
    file.Write("abcde", 5);
    // 5 bytes need 3 zeros to reach the next multiple of 8.
    EXPECT_EQ(stream.PadToAlignment(8), 3);
    EXPECT_EQ(file.GetSize(), 8);
    EXPECT_EQ(stream.PadToAlignment(8), 0);
    EXPECT_EQ(stream.PadToAlignment(0), 0);
    EXPECT_EQ(Contents(file), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 0, 0, 0}));
}

class ReadWholeFileTest : public test::FileSystemFixture {};

TEST_F(ReadWholeFileTest, ReadsFromTheStartAndRefusesWhatCannotFit) {
    folder.Write("whole.bin", "0123456789");
    folder.Write("empty.bin", "");
    std::unique_ptr<File> file(File::Open(Engine("whole.bin").c_str(), File::kRead));
    ASSERT_NE(file, nullptr);
    // Moves the position off the start, to show that the load does not begin at the current
    // position.
    file->Seek(4, File::kSeekBegin);
    Array<uint8_t> bytes;
    ASSERT_TRUE(ReadWholeFile(*file, bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789");
    std::unique_ptr<File> empty(File::Open(Engine("empty.bin").c_str(), File::kRead | File::kAsync));
    ASSERT_NE(empty, nullptr);
    // The array still holds the ten bytes of the first file, so an empty file has to clear it.
    EXPECT_TRUE(ReadWholeFile(*empty, bytes));
    EXPECT_TRUE(bytes.IsEmpty());

    // A file larger than an array can hold is refused before anything is read.
    test::TraceCapture trace;
    uint8_t one = 0;
    // The claimed size is one above the limit while only one byte really exists. This works only
    // because the refusal comes before any read.
    MemFile huge(&one, size_t(kArrayMaxCount) + 1, false, false);
    bytes = {1};
    EXPECT_FALSE(ReadWholeFile(huge, bytes));
    EXPECT_TRUE(bytes.IsEmpty());
    EXPECT_EQ(trace.ErrorCount(), 1);
}

}  // namespace
}  // namespace Yx
