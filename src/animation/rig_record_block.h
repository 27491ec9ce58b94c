// A block of the rig's binary form: one 32-bit word, a count n, then n
// records of eight 32-bit words, every word swapped when the stream is.
#pragma once

#include <cstdint>

#include "core/array.h"

namespace Yx {

class BinaryStream;

struct RigRecord {
    uint32_t words[8] = {};
};
static_assert(sizeof(RigRecord) == 32);

// False when the stream fails.
bool WriteRigRecordBlock(BinaryStream& stream, uint32_t word, const Array<RigRecord>& records);
// False (logged, records empty) when the stream ends early or the count
// cannot fit the bytes left or an array.
bool ReadRigRecordBlock(BinaryStream& stream, uint32_t& word, Array<RigRecord>& records);

}  // namespace Yx
