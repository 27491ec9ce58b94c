// The compressed clip's bytes: header layout, byte-order loads, the codec
// enumerations and the validation every clip passes before anything samples
// it.
//
// A clip is one block of bytes used in place. Header fields, offsets, counts,
// floats and halves are little-endian; key masks and 48-bit smallest-three
// values are big-endian. Offsets at 0x44-0x58 are relative to the field that
// holds them. Blocks are found through the block table, whose second word is
// the block's offset from the clip's first byte; it stays an offset (the
// sampler adds the clip's base), so nothing ever writes into the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Yx {

namespace Anim {

// Codec of a channel (bytes 0x1C-0x21 of the header).
enum CompressionType : int32_t {
    kACT_None = 0,
    kACT_Half = 1,
    kACT_Smallest3_48 = 2,
    kACT_Smallest3_32 = 3,
    kACT_Bitpacked = 4,
};

}  // namespace Anim

// Munge parameters that the runtime stores but never decodes by (their own
// namespace keeps the short names out of everyone's way).
namespace AnimParams {

enum AnimCompressionType : int32_t {
    kSpline = 0,
    kWavelet = 1,
    kDelta = 2,
    kUncompressed = 3,
    kPiecewise = 4,
};

enum AnimQuantizationType : int32_t {
    kFloat = 0,
    kHalf = 1,
    kBitpack = 2,
    kSmallest3 = 3,
    kOptimal = 4,
};

}  // namespace AnimParams

// Enters the three name tables in the enum registry; runs once during static
// initialisation, again harmlessly.
void RegisterAnimCompressionEnums();

namespace ClipFormat {

// Header offsets.
inline constexpr size_t kDuration = 0x04;
inline constexpr size_t kFrameRate = 0x08;
inline constexpr size_t kHeaderSize = 0x0C;
inline constexpr size_t kFlags = 0x0E;
inline constexpr size_t kJointCount = 0x12;
inline constexpr size_t kFloatCount = 0x14;
inline constexpr size_t kBlockEntries = 0x16;
inline constexpr size_t kRotationCodec = 0x1C;
inline constexpr size_t kScaleCodec = 0x1D;
inline constexpr size_t kTranslationCodec = 0x1E;
inline constexpr size_t kFloatCodec = 0x1F;
inline constexpr size_t kRootRotationCodec = 0x20;
inline constexpr size_t kRootTranslationCodec = 0x21;
// Constant and animated track counts of rotation, scale, translation and
// float, in that order, each a pair (constant, animated).
inline constexpr size_t kTrackCounts = 0x34;
inline constexpr size_t kBlockTableOffset = 0x44;
inline constexpr size_t kFrameTableOffset = 0x48;
// Constant value arrays of rotation, scale, translation and float.
inline constexpr size_t kConstValuesOffset = 0x4C;
inline constexpr size_t kIndexArrays = 0x60;
inline constexpr size_t kMinHeaderSize = 0x60;

inline constexpr uint8_t kFlagRootTranslation = 2;
inline constexpr uint8_t kFlagRootRotation = 4;

// Block header: section sizes, then the next-block and data offsets.
inline constexpr size_t kBlockHeaderSize = 0x24;
inline constexpr size_t kBlockNextOffset = 0x20;
inline constexpr size_t kBlockDataOffset = 0x22;
inline constexpr int kMaxInteriorFrames = 63;

// Channels in the order of the header counts and of the block sections.
enum Channel : int {
    kChannelRotation = 0,
    kChannelScale = 1,
    kChannelTranslation = 2,
    kChannelFloat = 3,
    kChannelCount = 4
};

// The block header's section sizes of one group: four channels (uint16) and
// the two root tracks (uint8 in the first-value and mask groups, uint16 in
// the key group).
enum Group : int { kFirstValues = 0, kMasks = 1, kKeys = 2, kGroupCount = 3 };

}  // namespace ClipFormat

// Loads and stores at any alignment, little-endian unless named otherwise.
template <class T>
inline T LoadLE(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}
template <class T>
inline void StoreLE(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof(T));
}
inline uint8_t LoadU8(const uint8_t* p) { return *p; }
inline uint16_t LoadU16(const uint8_t* p) { return LoadLE<uint16_t>(p); }
inline uint32_t LoadU32(const uint8_t* p) { return LoadLE<uint32_t>(p); }
inline int32_t LoadI32(const uint8_t* p) { return LoadLE<int32_t>(p); }
inline float LoadF32(const uint8_t* p) { return LoadLE<float>(p); }
inline uint64_t LoadU64BigEndian(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

// The clip codec's half rule: s << 31 | (e + 112) << 23 | m << 13 for every
// input (0x0000 gives 2^-15, exponent 31 a finite value). Not the IEEE
// conversion of core/half_float.h.
inline float ClipHalfToFloat(uint16_t h) {
    const uint32_t bits =
        (uint32_t(h & 0x8000u) << 16) | ((uint32_t((h >> 10) & 0x1F) + 112u) << 23) | (uint32_t(h & 0x3FFu) << 13);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Bytes of one stored entry of a channel under a codec, 0 when the sampler
// does not decode that pair (the channel stays unwritten).
size_t ClipEntrySize(int channel, int codec);

// Read-only view of a clip's header fields.
struct ClipHeaderView {
    const uint8_t* header;

    float Duration() const { return LoadF32(header + ClipFormat::kDuration); }
    float FrameRate() const { return LoadF32(header + ClipFormat::kFrameRate); }
    uint16_t HeaderSize() const { return LoadU16(header + ClipFormat::kHeaderSize); }
    uint8_t Flags() const { return header[ClipFormat::kFlags]; }
    int JointCount() const { return LoadU16(header + ClipFormat::kJointCount); }
    int FloatCount() const { return LoadU16(header + ClipFormat::kFloatCount); }
    int BlockEntries() const { return LoadU16(header + ClipFormat::kBlockEntries); }
    int Codec(int channel) const { return header[ClipFormat::kRotationCodec + size_t(channel)]; }
    int RootRotationCodec() const { return header[ClipFormat::kRootRotationCodec]; }
    int RootTranslationCodec() const { return header[ClipFormat::kRootTranslationCodec]; }
    int ConstCount(int channel) const { return LoadU16(header + ClipFormat::kTrackCounts + 4 * size_t(channel)); }
    int AnimCount(int channel) const { return LoadU16(header + ClipFormat::kTrackCounts + 4 * size_t(channel) + 2); }
    // Target of the self-relative offset stored at field.
    const uint8_t* Relative(size_t field) const { return header + field + LoadI32(header + field); }
    const uint8_t* BlockTable() const { return Relative(ClipFormat::kBlockTableOffset); }
    const uint8_t* FrameTable() const { return Relative(ClipFormat::kFrameTableOffset); }
    const uint8_t* ConstValues(int channel) const {
        return Relative(ClipFormat::kConstValuesOffset + 4 * size_t(channel));
    }
    // The eight uint16 index arrays follow each other from 0x60: constant
    // rotation, scale, translation, float (slots 0-3), then animated rotation
    // ... float (slots 4-7).
    size_t IndexArrayOffset(int slot) const;
    const uint8_t* ConstIndices(int channel) const { return header + IndexArrayOffset(channel); }
    const uint8_t* AnimIndices(int channel) const { return header + IndexArrayOffset(4 + channel); }
    // Offset of block b from the clip's first byte.
    uint32_t BlockOffset(int b) const { return LoadU32(BlockTable() + 8 * size_t(b) + 4); }
    uint16_t FirstFrame(int b) const { return LoadU16(FrameTable() + 4 * size_t(b)); }
    uint16_t InteriorFrames(int b) const { return LoadU16(FrameTable() + 4 * size_t(b) + 2); }
};

// Entries of an index array: rotations rounded up to 8, the rest to 4.
inline size_t PaddedIndexCount(int channel, int count) {
    const size_t multiple = channel == ClipFormat::kChannelRotation ? 8 : 4;
    return (size_t(count) + multiple - 1) / multiple * multiple;
}

inline constexpr size_t kClipTailBytes = 16;

inline size_t RoundUp4(size_t n) { return (n + 3) & ~size_t(3); }

// Entry k of an index array.
inline int IndexAt(const uint8_t* indices, size_t k) { return LoadU16(indices + 2 * k); }

// Checks every field the sampler reads against the size bytes at data, in
// 64-bit arithmetic, before anything else reads them; writes nothing. False
// and one error line under TT_Anim naming the check and the offset when a
// check fails. Only a clip that passes may be sampled, and then only from a
// copy followed by at least kClipTailBytes readable bytes (mask loads read
// whole 16-byte windows).
bool ValidateCompressedClip(const uint8_t* data, size_t size);

}  // namespace Yx
