// The terrain records' tests: references as bare words, byte buffers read
// and written through memory files, and hand-built fixtures kept as hex text
// (tests/render/terrain/data/*.hex: hex byte pairs, '#' to the end of a
// line is a comment), so a reader and writer that share a mistake still
// meet bytes laid out by hand.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "render/terrain/terrain_ref_codec.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"

namespace Yx::test {

using Bytes = std::vector<uint8_t>;

// References as bare 32-bit words in the stream's byte order.
class WordRefs final : public TerrainRefCodec {
public:
    bool ReadRef(BinaryStream& in, Rs_Descriptor&, uint32_t& ref) override { return in.ReadU32(ref) == 1; }
    bool WriteRef(BinaryStream& out, uint32_t ref) override { return out.WriteU32(ref) == 1; }
};

inline Bytes FileBytes(MemFile& file) { return Bytes(file.Data(), file.Data() + file.GetSize()); }

// A read-only memory file over bytes (kept alive by the caller).
class BytesFile : public MemFile {
public:
    explicit BytesFile(const Bytes& bytes) : MemFile(const_cast<uint8_t*>(bytes.data()), bytes.size(), false, false) {}
};

inline Bytes HexFixture(const char* name) {
    std::ifstream in(std::string(YX_RENDER_TERRAIN_TEST_DIR) + "/data/" + name);
    EXPECT_TRUE(in.good()) << name;
    Bytes bytes;
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string word;
        while (words >> word)
            for (size_t i = 0; i + 1 < word.size(); i += 2)
                bytes.push_back(uint8_t(std::stoul(word.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Little-endian words appended to bytes.
inline void PutU32(Bytes& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(value >> (8 * i)));
}

// Every 16- and 32-bit value of a little-endian stream swapped, given the
// widths of its fields in order: what a big-endian writer should produce.
inline Bytes Swapped(const Bytes& little, const std::vector<int>& widths) {
    Bytes big;
    size_t at = 0;
    for (int width : widths) {
        for (int i = width - 1; i >= 0; --i)
            big.push_back(little.at(at + size_t(i)));
        at += size_t(width);
    }
    EXPECT_EQ(at, little.size());
    return big;
}

}  // namespace Yx::test
