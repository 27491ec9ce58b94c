/*
 * Checks that stored resource entries expand to their original bytes, and that damaged or
 * mismatched input is reported. Compress builds an entry with the munge compressor, and Expand
 * feeds it to a decoder in chunks of a chosen size, collecting the output in an extra and a data
 * segment. A decoder has to be reset, then given its output segments, then fed, then finished; the
 * result of Finish decides whether the entry is good.
 */
#include "resources/rs_decompressor.h"

#include <gtest/gtest.h>
#include <liblzf/lzf.h>

#include <string>
#include <vector>

#include "resources/files/mem_file.h"

namespace Yx {
namespace {

// Repeatable text that compresses well without being one constant run. It steps 7 letters at a
// time and shifts by one more every 13 characters: positions 0, 1 and 2 give a, h and o, and
// position 13 gives o where the plain step would give n.
std::string Pattern(size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i)
        text += char('a' + (i * 7 + i / 13) % 26);
    return text;
}

// extra then data as one stream of kind, through the munge compressor.
std::string Compress(uint32_t kind, const std::string& extra, const std::string& data) {
    MemFile out;
    RsMungeCompressor compressor;
    EXPECT_TRUE(compressor.Begin(kind, out));
    // The flag is true while more input follows and false on the last write. The file size is
    // compared after that write, before End.
    EXPECT_TRUE(compressor.Write(extra.data(), extra.size(), true));
    EXPECT_TRUE(compressor.Write(data.data(), data.size(), false));
    EXPECT_EQ(compressor.BytesTaken(), extra.size() + data.size());
    EXPECT_EQ(compressor.BytesWritten(), uint64_t(out.GetSize()));
    compressor.End();
    return std::string(reinterpret_cast<const char*>(out.Data()), size_t(out.GetSize()));
}

// Expands stored in chunks of chunk bytes into an extra and a data segment;
// the decode results and the two parts.
struct Expanded {
    // Both results are 0 on success and -1 on failure. finish is filled in even when decoding
    // stopped early.
    int decode = 0;
    int finish = 0;
    std::string extra;
    std::string data;
};
Expanded Expand(uint32_t kind, const std::string& stored, size_t extraSize, size_t dataSize, size_t chunk,
                size_t dataCapacity = SIZE_MAX) {
    Expanded result;
    // Both strings get their full size before their addresses are handed over; resizing them later
    // could move the memory the decoder writes to.
    result.extra.assign(extraSize, '?');
    result.data.assign(dataCapacity == SIZE_MAX ? dataSize : dataCapacity, '?');
    Rs_Decompressor decoder;
    // The expanded size given here stays extraSize + dataSize even when dataCapacity makes the
    // real segment smaller or larger. The tests use that difference to provoke failures.
    decoder.Reset(stored.size(), kind, extraSize + dataSize);
    decoder.AddOutput(result.extra.data(), result.extra.size());
    decoder.AddOutput(result.data.data(), result.data.size());
    // Stops at the first failing chunk and shortens the last one. The 5037 stored bytes of the
    // first test, in chunks of 4096, go in as 4096 and then 941.
    for (size_t at = 0; at < stored.size() && result.decode == 0; at += chunk)
        result.decode = decoder.Decode(stored.data() + at, std::min(chunk, stored.size() - at));
    result.finish = decoder.Finish();
    EXPECT_EQ(decoder.Kind(), 0u);
    return result;
}

TEST(Rs_Decompressor, StoredAndZlibEntriesSplitIntoExtraAndDataWhateverTheChunks) {
    const std::string extra = Pattern(37);
    const std::string data = Pattern(5000);
    for (const uint32_t kind : {kRsCompressionStored, kRsCompressionZlib}) {
        const std::string stored = Compress(kind, extra, data);
        if (kind == kRsCompressionStored)
            EXPECT_EQ(stored, extra + data);
        else
            EXPECT_LT(stored.size(), data.size());
        // The sizes 36 and 37 sit at the edge of the 37-byte extra part. In a stored entry, the
        // first leaves one byte of it for the next chunk and the second ends exactly on the
        // boundary.
        for (const size_t chunk : {size_t(1), size_t(3), size_t(36), size_t(37), size_t(4096), stored.size()}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << ", chunk " << chunk);
            const Expanded out = Expand(kind, stored, extra.size(), data.size(), chunk);
            EXPECT_EQ(out.decode, 0);
            EXPECT_EQ(out.finish, 0);
            EXPECT_EQ(out.extra, extra);
            EXPECT_EQ(out.data, data);
        }
    }
}

TEST(Rs_Decompressor, FailsOnShortOrCorruptInputAndUnknownKinds) {
    const std::string data = Pattern(3000);
    const std::string zlib = Compress(kRsCompressionZlib, "", data);
    // A stream cut short: all stored bytes consumed, the drain finds no more.
    const std::string cut = zlib.substr(0, zlib.size() / 2);
    Expanded out = Expand(kRsCompressionZlib, cut, 0, data.size(), 64);
    EXPECT_EQ(out.decode, 0);
    EXPECT_EQ(out.finish, -1);
    // Input that stops before the stored size: no drain.
    {
        std::string buffer(data.size(), 0);
        Rs_Decompressor decoder;
        decoder.Reset(zlib.size(), kRsCompressionZlib, data.size());
        decoder.AddOutput(buffer.data(), buffer.size());
        // Only 10 of the announced bytes arrive. That is no error while decoding, since more could
        // follow; Finish is where the gap shows.
        EXPECT_EQ(decoder.Decode(zlib.data(), 10), 0);
        EXPECT_EQ(decoder.Finish(), -1);
    }
    std::string corrupt = zlib;
    // XOR with a nonzero value always changes the byte, so the damage does not depend on what the
    // compressor wrote.
    corrupt[5] = char(corrupt[5] ^ 0x55);
    corrupt[6] = char(corrupt[6] ^ 0xAA);
    EXPECT_EQ(Expand(kRsCompressionZlib, corrupt, 0, data.size(), corrupt.size()).finish, -1);
    for (const uint32_t kind : {0u, 3u, 5u, 7u}) {
        out = Expand(kind, data, 0, data.size(), 100);
        EXPECT_EQ(out.decode, -1) << kind;  // at the first chunk
        EXPECT_EQ(out.finish, -1) << kind;
    }
    // Output segments too small for the expanded size: nothing written past them.
    out = Expand(kRsCompressionStored, data, 0, data.size(), 512, 1000);
    EXPECT_EQ(out.finish, -1);
    // The first chunk puts 512 bytes into the segment and the second can add only 488. What fitted
    // is still the correct start of the data.
    EXPECT_EQ(out.data, data.substr(0, 1000));
}

TEST(Rs_Decompressor, IgnoresInputBeyondTheEntry) {
    const std::string data = Pattern(100);
    // The announced stored size includes the tail, so it is the expanded size that ends the entry.
    // The last chunk holds bytes 98 to 103, two of data and four of tail.
    Expanded out = Expand(kRsCompressionStored, data + "tail", 0, data.size(), 7);
    EXPECT_EQ(out.finish, 0);
    EXPECT_EQ(out.data, data);
    const std::string zlib = Compress(kRsCompressionZlib, "", data);
    out = Expand(kRsCompressionZlib, zlib + "garbage", 0, data.size(), 5);
    EXPECT_EQ(out.finish, 0);
    EXPECT_EQ(out.data, data);
}

TEST(Rs_Decompressor, AnLzfBlockMustFillItsSegmentExactly) {
    const std::string data = Pattern(2000);
    std::vector<char> block(data.size() * 2);
    // lzf_compress returns 0 when the output does not fit, so the buffer is twice the input size
    // and the result is checked.
    const unsigned n = lzf_compress(data.data(), unsigned(data.size()), block.data(), unsigned(block.size()));
    ASSERT_GT(n, 0u);
    const std::string stored(block.data(), n);
    // The chunk is the whole block: this kind has to arrive in one piece.
    Expanded out = Expand(kRsCompressionLzf, stored, 0, data.size(), stored.size());
    EXPECT_EQ(out.finish, 0);
    EXPECT_EQ(out.data, data);
    // Into a larger segment, or handed in two pieces, it fails.
    EXPECT_EQ(Expand(kRsCompressionLzf, stored, 0, data.size(), stored.size(), data.size() + 1).finish, -1);
    EXPECT_EQ(Expand(kRsCompressionLzf, stored, 0, data.size(), stored.size() / 2).finish, -1);
    std::string corrupt = stored;
    corrupt[0] = char(0xFF);
    EXPECT_EQ(Expand(kRsCompressionLzf, corrupt, 0, data.size(), corrupt.size()).finish, -1);
}

// The decoder can read LZF entries, but the munge compressor does not produce them. After a
// refused Begin there is no open stream, so Write fails as well.
TEST(RsMungeCompressor, RefusesKindsItDoesNotWrite) {
    MemFile out;
    RsMungeCompressor compressor;
    EXPECT_FALSE(compressor.Begin(kRsCompressionLzf, out));
    EXPECT_FALSE(compressor.Begin(0, out));
    EXPECT_FALSE(compressor.Write("x", 1, false));
}

}  // namespace
}  // namespace Yx
