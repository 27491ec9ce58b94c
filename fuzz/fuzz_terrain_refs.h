// The terrain targets' references: bare 32-bit words in the stream's byte
// order, so any input word is a reference and none needs the resource
// system.
#pragma once
#include <cstdint>

#include "render/terrain/terrain_ref_codec.h"
#include "resources/files/binary_stream.h"

namespace Yx::fuzz {

class WordRefs final : public TerrainRefCodec {
public:
    bool ReadRef(BinaryStream& in, Rs_Descriptor&, uint32_t& ref) override { return in.ReadU32(ref) == 1; }
    bool WriteRef(BinaryStream& out, uint32_t ref) override { return out.WriteU32(ref) == 1; }
};

}  // namespace Yx::fuzz
