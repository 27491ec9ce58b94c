/*
 * Decides whether the bytes of a compressed clip are laid out consistently enough to be decoded,
 * and registers the codec names at static initialization. ValidateCompressedClip checks the sizes,
 * then ClipChecker::Run works from the header inwards: scalar fields, index arrays, constant
 * values, the block and frame tables, and then each block through Block. The order matters, since
 * the tables must be known to lie in the header region before their entries are read. The first
 * failed check logs its reason and a byte offset through Refuse, and the false it returns travels
 * straight back to the caller.
 */
#include "animation/compressed_clip_format.h"

#include <bit>
#include <cmath>

#include "core/trace.h"
#include "object/reflection/enum_registry.h"

namespace Yx {

using namespace ClipFormat;

void RegisterAnimCompressionEnums() {
    // The codec names in the order the name table was always registered.
    EnumRegistry::Register("Anim::kACT_Bitpacked", Anim::kACT_Bitpacked);
    EnumRegistry::Register("Anim::kACT_None", Anim::kACT_None);
    EnumRegistry::Register("Anim::kACT_Half", Anim::kACT_Half);
    EnumRegistry::Register("Anim::kACT_Smallest3_32", Anim::kACT_Smallest3_32);
    EnumRegistry::Register("Anim::kACT_Smallest3_48", Anim::kACT_Smallest3_48);
    // From here on the names are registered bare, without the AnimParams scope, while the ones
    // above carry their Anim scope in the text.
    EnumRegistry::Register("kSpline", AnimParams::kSpline);
    EnumRegistry::Register("kWavelet", AnimParams::kWavelet);
    EnumRegistry::Register("kDelta", AnimParams::kDelta);
    EnumRegistry::Register("kUncompressed", AnimParams::kUncompressed);
    EnumRegistry::Register("kPiecewise", AnimParams::kPiecewise);
    EnumRegistry::Register("kFloat", AnimParams::kFloat);
    EnumRegistry::Register("kHalf", AnimParams::kHalf);
    EnumRegistry::Register("kBitpack", AnimParams::kBitpack);
    EnumRegistry::Register("kSmallest3", AnimParams::kSmallest3);
    EnumRegistry::Register("kOptimal", AnimParams::kOptimal);
}

namespace {
// The comma expression runs the registration while this variable is initialized, before main in a
// normal start; the bool exists only to give that call a place to happen.
[[maybe_unused]] const bool s_compressionEnumsRegistered = (RegisterAnimCompressionEnums(), true);
}  // namespace

// Bytes of one stored value: four floats make 16 for a rotation, three make 12 for a scale or
// translation, and the half codec halves its float sizes. A pair not listed gives 0, which
// ValueBytes turns into no bytes and Block takes as a reason to skip the channel.
size_t ClipEntrySize(int channel, int codec) {
    switch (channel) {
        case kChannelRotation:
            return codec == Anim::kACT_None ? 16 : codec == Anim::kACT_Smallest3_48 ? 6 : 0;
        case kChannelScale:
        case kChannelTranslation:
            return codec == Anim::kACT_None ? 12 : codec == Anim::kACT_Half ? 6 : 0;
        case kChannelFloat:
            return codec == Anim::kACT_None ? 4 : codec == Anim::kACT_Half ? 2 : 0;
        default:
            return 0;
    }
}

// Slots 0 to 3 are the constant tracks of the four channels and slots 4 to 7 the animated ones,
// stored back to back with 2 bytes per index. The offset of slot 5 is therefore kIndexArrays plus
// the four constant arrays and the animated array of channel 0, each at its padded length.
size_t ClipHeaderView::IndexArrayOffset(int slot) const {
    size_t offset = kIndexArrays;
    for (int s = 0; s < slot; ++s) {
        const int channel = s & 3;
        offset += 2 * PaddedIndexCount(channel, s < 4 ? ConstCount(channel) : AnimCount(channel));
    }
    return offset;
}

namespace {

// Returns false in every case, so a check can log and fail in a single return statement.
bool Refuse(const char* check, uint64_t offset) {
    Trace::Printf(TT_Anim, TL_Error, "CompressedClip: %s (offset 0x%llx); the clip is refused", check,
                  static_cast<unsigned long long>(offset));
    return false;
}

// Bytes of the first values (or constant values) of count tracks: the
// decoders that work four tracks at a time read whole groups of four; the
// smallest-three and float32 float decoders read entry by entry.
uint64_t ValueBytes(int channel, int codec, uint64_t count, bool constant) {
    // Five uncompressed rotations need 8 * 16 = 128 bytes because the count is rounded up to 8,
    // but five smallest-three ones need just 5 * 6 = 30. Uncompressed floats are counted singly
    // only as constants: five take 20 bytes there and 32 as first values.
    const uint64_t entry = ClipEntrySize(channel, codec);
    const bool singly = (channel == kChannelRotation && codec == Anim::kACT_Smallest3_48) ||
                        (constant && channel == kChannelFloat && codec == Anim::kACT_None);
    return entry * (singly ? count : RoundUp4(count));
}

// Bits start .. start + count - 1 of the big-endian bit string at p.
uint64_t MaskBits(const uint8_t* p, uint64_t start, int count) {
    uint64_t bits = 0;
    for (int j = 0; j < count; ++j) {
        const uint64_t bit = start + uint64_t(j);
        // Bit 0 is the top bit of byte 0, and earlier bits end up higher in the result. With a
        // first byte of 10110000, start 1 and count 3 read 0, 1, 1 and give 3. The result holds at
        // most 64 bits; Run's limit on interior frames keeps a count below that.
        bits = (bits << 1) | ((p[bit >> 3] >> (7 - (bit & 7))) & 1u);
    }
    return bits;
}

// Tracks are packed with no padding between them, so only the total is rounded up: 5 tracks of 7
// bits are 35 bits, or 5 bytes.
uint64_t MaskBytes(uint64_t tracks, int a) { return (tracks * uint64_t(a) + 7) / 8; }

// Borrows the caller's bytes for the length of one validation. It must be built only after the
// header size is known to be at least the minimum and no more than size, because the view reads
// header fields without further checks.
struct ClipChecker {
    const uint8_t* data;
    uint64_t size;
    ClipHeaderView view;
    uint64_t headerSize;

    // The target of the self-relative offset at field, when count bytes
    // from there lie in the header region.
    bool RelativeArray(size_t field, uint64_t bytes, const char* check, uint64_t& target) const {
        // The sum is formed in 64 bits, so a negative offset that points before the clip shows up
        // as a negative value instead of wrapping: field 0x40 with offset -0x50 gives -16 and is
        // refused.
        const int64_t at = int64_t(field) + int64_t(LoadI32(data + field));
        if (at < 0 || uint64_t(at) + bytes > headerSize)
            return Refuse(check, field);
        target = uint64_t(at);
        return true;
    }

    bool IndexArrays() const {
        uint64_t offset = kIndexArrays;
        for (int slot = 0; slot < 8; ++slot) {
            const int channel = slot & 3;
            const int count = slot < 4 ? view.ConstCount(channel) : view.AnimCount(channel);
            const uint64_t entries = PaddedIndexCount(channel, count);
            if (offset + 2 * entries > headerSize)
                return Refuse("index array beyond the header region", offset);
            const int limit = channel == kChannelFloat ? view.FloatCount() : view.JointCount();
            int previous = 0;
            for (uint64_t k = 0; k < entries; ++k) {
                // The padding entries are checked like the real ones, so they too must stay below
                // the limit and keep the order. Equal neighbours pass; only a drop is refused. The
                // order starts afresh for each slot.
                const int index = IndexAt(data + offset, k);
                if (index >= limit)
                    return Refuse("track index not below the track count", offset + 2 * k);
                if (index < previous)
                    return Refuse("index array not sorted", offset + 2 * k);
                previous = index;
            }
            offset += 2 * entries;
        }
        return true;
    }

    // Section sizes of one block against what the decoders read there.
    bool Block(int b, uint64_t blockAt, uint64_t end, bool sentinel) const {
        const uint8_t* block = data + blockAt;
        // The data offset counts from the start of the block, not of the clip. Run has already
        // made sure that the whole block header lies inside the clip before these fields are read.
        const uint64_t dataAt = blockAt + LoadU16(block + kBlockDataOffset);
        if (LoadU16(block + kBlockDataOffset) < kBlockHeaderSize)
            return Refuse("block data offset inside the block header", blockAt + kBlockDataOffset);
        // This is the number of mask bits per track, one for each interior frame. The end sentinel
        // has no interior frames and takes part only with its first values.
        const int a = sentinel ? 0 : view.InteriorFrames(b);
        const uint8_t flags = view.Flags();
        // A root track is checked only when its flag is set and its codec is uncompressed, which
        // is what the fixed entry sizes of 16 and 12 below rely on.
        const bool rootRotation = (flags & kFlagRootRotation) != 0 && view.RootRotationCodec() == Anim::kACT_None;
        const bool rootTranslation =
            (flags & kFlagRootTranslation) != 0 && view.RootTranslationCodec() == Anim::kACT_None;
        // Section sizes: four channels and two roots per group.
        uint64_t sizes[kGroupCount][6];
        uint64_t total = 0;
        for (int g = 0; g < kGroupCount; ++g) {
            const uint8_t* field = block + 0x0A * size_t(g);
            for (int c = 0; c < 4; ++c)
                sizes[g][c] = LoadU16(field + 2 * size_t(c));
            // The groups' size fields are 10 bytes apart. The first two groups keep their root
            // sizes in single bytes at 8 and 9, while the key group uses 16-bit values at 8 and
            // 10.
            sizes[g][4] = g == kKeys ? LoadU16(field + 8) : LoadU8(field + 8);
            sizes[g][5] = g == kKeys ? LoadU16(field + 10) : LoadU8(field + 9);
            if (!sentinel || g == kFirstValues)
                for (uint64_t s : sizes[g])
                    total += s;
        }
        if (dataAt + total > end)
            return Refuse(
                sentinel ? "end sentinel's first values beyond the clip" : "block sections overrun the next block",
                blockAt);
        uint64_t section = dataAt;
        uint64_t starts[kGroupCount][6];
        for (int g = 0; g < kGroupCount; ++g)
            for (int s = 0; s < 6; ++s) {
                // Sections follow one another in group order, and within a group the four channels
                // come before the two roots. Each start is thus the data start plus all sizes
                // before it, including those of sections that no later check looks at.
                starts[g][s] = section;
                section += sizes[g][s];
            }
        for (int c = 0; c < 4; ++c) {
            const int codec = view.Codec(c);
            const uint64_t entry = ClipEntrySize(c, codec);
            const uint64_t tracks = uint64_t(view.AnimCount(c));
            if (entry == 0 || tracks == 0)
                continue;
            // This applies to the sentinel as well, since its first values are decoded like those
            // of any block. The need is rounded to groups of four where the decoder reads that
            // way.
            if (sizes[kFirstValues][c] < ValueBytes(c, codec, tracks, false))
                return Refuse("first-value section too small", blockAt + 2 * size_t(c));
        }
        for (int c = 0; c < 4 && !sentinel; ++c) {
            const int codec = view.Codec(c);
            const uint64_t entry = ClipEntrySize(c, codec);
            const uint64_t tracks = uint64_t(view.AnimCount(c));
            if (entry == 0 || tracks == 0)
                continue;
            // The mask length is tested before its bits are counted, as the count below reads
            // every track's bits from that section.
            if (sizes[kMasks][c] < MaskBytes(tracks, a))
                return Refuse("mask section too small", blockAt + 0x0A + 2 * size_t(c));
            uint64_t keys = 0;
            // Each set bit stands for one stored key. Two tracks with 3 and 2 bits set hold 5
            // keys, so with 6-byte entries the key section must have at least 30 bytes.
            for (uint64_t k = 0; k < tracks; ++k)
                keys += uint64_t(std::popcount(MaskBits(data + starts[kMasks][c], k * uint64_t(a), a)));
            if (sizes[kKeys][c] < keys * entry)
                return Refuse("key section too small", blockAt + 0x14 + 2 * size_t(c));
        }
        // The order must match the size columns: index 0 is the rotation in column 4, index 1 the
        // translation in column 5.
        const bool roots[2] = {rootRotation, rootTranslation};
        for (int r = 0; r < 2; ++r) {
            if (!roots[r])
                continue;
            const uint64_t entry = r == 0 ? 16 : 12;
            if (sizes[kFirstValues][4 + r] < entry)
                return Refuse("root first-value section too small", blockAt + 8 + size_t(r));
            if (sentinel)
                continue;
            // A root has a mask of its own for a single track, so 9 interior frames take 2 bytes.
            if (sizes[kMasks][4 + r] < MaskBytes(1, a))
                return Refuse("root mask section too small", blockAt + 0x12 + size_t(r));
            const uint64_t keys = uint64_t(std::popcount(MaskBits(data + starts[kMasks][4 + r], 0, a)));
            if (sizes[kKeys][4 + r] < keys * entry)
                return Refuse("root key section too small", blockAt + 0x1C + 2 * size_t(r));
        }
        return true;
    }

    bool Run() {
        const float duration = view.Duration();
        // Zero is a valid duration, unlike the frame rate below, which must be above 0.
        if (!std::isfinite(duration) || duration < 0.0f)
            return Refuse("duration not finite or negative", kDuration);
        const float rate = view.FrameRate();
        if (!std::isfinite(rate) || !(rate > 0.0f))
            return Refuse("frame rate not finite and above 0", kFrameRate);
        if (view.JointCount() > 255 || view.FloatCount() > 255)
            return Refuse("more than 255 joint or float tracks", kJointCount);
        if (!IndexArrays())
            return false;
        for (int c = 0; c < 4; ++c) {
            uint64_t target;
            const uint64_t bytes = ValueBytes(c, view.Codec(c), uint64_t(view.ConstCount(c)), true);
            if (!RelativeArray(kConstValuesOffset + 4 * size_t(c), bytes, "constant values beyond the header region",
                               target))
                return false;
        }
        const int entries = view.BlockEntries();
        // The last entry is the end sentinel, so two entries are the least that describe one real
        // block.
        if (entries < 2)
            return Refuse("fewer than 2 block-table entries", kBlockEntries);
        uint64_t blockTable, frameTable;
        // A block-table entry takes 8 bytes and a frame-table entry 4. Both ranges must pass
        // before FirstFrame, InteriorFrames or BlockOffset is called, as those read the tables.
        if (!RelativeArray(kBlockTableOffset, 8 * uint64_t(entries), "block table beyond the header region",
                           blockTable) ||
            !RelativeArray(kFrameTableOffset, 4 * uint64_t(entries), "frame table beyond the header region",
                           frameTable))
            return false;
        if (view.FirstFrame(0) != 0)
            return Refuse("first block does not start at frame 0", frameTable);
        for (int b = 0; b + 1 < entries; ++b) {
            const uint64_t at = frameTable + 4 * uint64_t(b);
            // The limit also keeps one track's mask within the 64 bits that MaskBits can return.
            if (view.InteriorFrames(b) > kMaxInteriorFrames)
                return Refuse("more than 63 interior frames", at + 2);
            // A block covers its first frame and its interior frames, and the next starts right
            // after: first frame 0 with 15 interior frames requires 16 next. The widened sum
            // cannot wrap round to a matching value.
            if (uint64_t(view.FirstFrame(b + 1)) != uint64_t(view.FirstFrame(b)) + view.InteriorFrames(b) + 1)
                return Refuse("frame table not continuous", at + 4);
        }
        for (int b = 0; b < entries; ++b) {
            const uint64_t entryAt = blockTable + 8 * uint64_t(b) + 4;
            const uint64_t blockAt = view.BlockOffset(b);
            if (blockAt < headerSize || blockAt + kBlockHeaderSize > size)
                return Refuse("block outside the clip", entryAt);
            const bool sentinel = b + 1 == entries;
            uint64_t end = size;
            if (!sentinel) {
                end = view.BlockOffset(b + 1);
                // The distance to the next block is stored twice, in the block table and in the
                // block itself, and the two must agree exactly. The block's own field has 16 bits,
                // so neighbouring blocks start at most 65535 bytes apart.
                if (blockAt + LoadU16(data + blockAt + kBlockNextOffset) != end)
                    return Refuse("next-block offset does not reach the next block", blockAt + kBlockNextOffset);
            }
            if (!Block(b, blockAt, end, sentinel))
                return false;
        }
        return true;
    }
};

}  // namespace

bool ValidateCompressedClip(const uint8_t* data, size_t size) {
    // A clip of exactly the minimum header size is refused because blocks must follow the header,
    // whereas a header size field of exactly 0x60 passes below. This test comes first so that the
    // field can be read at all.
    if (data == nullptr || size <= kMinHeaderSize)
        return Refuse("96 bytes or fewer", 0);
    const uint16_t headerSize = LoadU16(data + kHeaderSize);
    if (headerSize > size)
        return Refuse("header size beyond the bytes supplied", kHeaderSize);
    if (headerSize < kMinHeaderSize)
        return Refuse("header size below 0x60", kHeaderSize);
    ClipChecker checker{data, size, ClipHeaderView{data}, headerSize};
    return checker.Run();
}

}  // namespace Yx
