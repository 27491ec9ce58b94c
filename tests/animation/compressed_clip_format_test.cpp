/*
 * Encodes one good clip, damages copies of it one field at a time and expects the validator to
 * refuse each with the message of the check concerned. The field offsets come from the good clip,
 * and they stay right for the copies because edits overwrite bytes in place or cut the end off.
 * The other tests cover the opposite case, codec bytes that must be accepted, and the names and
 * values under which the codec enums are registered.
 */
#include "animation/compressed_clip_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "animation/clip_fixtures.h"
#include "animation/compressed_skeletal_animation.h"
#include "object/reflection/enum_registry.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using namespace ClipFormat;

// Keeps the low 16 bits of v and writes them in little-endian order. The caller must leave room
// for both bytes after at, as only the first is indexed.
void Set16(std::vector<uint8_t>& b, size_t at, uint32_t v) { StoreLE(&b[at], uint16_t(v)); }
void Set32(std::vector<uint8_t>& b, size_t at, uint32_t v) { StoreLE(&b[at], v); }
void SetF(std::vector<uint8_t>& b, size_t at, float v) { StoreLE(&b[at], v); }

// A clip with every channel, both roots, constant and animated tracks and
// three blocks with keys.
std::vector<uint8_t> GoodBlob() {
    test::ClipShape shape;
    shape.rootRotation = true;
    shape.rootTranslation = true;
    animclip::EncodeOptions options;
    options.blockFrames = 32;
    // Marks the even frames 0, 2, 4 and so on to be kept. The clip needs real keys and masks,
    // because the cases that set a section's size to 0 are only wrong if that section has
    // something to hold.
    options.keepFrame = [](int frame) { return frame % 2 == 0; };
    return animclip::EncodeClip(test::MakeRawClip(17, shape), options);
}

// Byte offsets from the start of the clip: the two tables, the first two blocks and the end
// sentinel, which has the last entry of the block table.
struct Layout {
    size_t blockTable, frameTable;
    size_t block0, block1, sentinel;
};

Layout LayoutOf(const std::vector<uint8_t>& b) {
    const ClipHeaderView v{b.data()};
    // Braces evaluate from left to right in the order of the members, so a change to the order of
    // Layout's fields must be made here as well.
    return {size_t(v.BlockTable() - b.data()), size_t(v.FrameTable() - b.data()), v.BlockOffset(0), v.BlockOffset(1),
            v.BlockOffset(v.BlockEntries() - 1)};
}

// One field at a time over every check; each variant sits in a buffer of
// exactly its size, so a read past it fails under the sanitizers.
TEST(ValidateCompressedClip, RefusesEveryCorruptVariantWithItsCheck) {
    const std::vector<uint8_t> good = GoodBlob();
    // If the clip were already refused undamaged, every case below would pass or fail for the
    // wrong reason, so the test stops here in that event.
    ASSERT_TRUE(ValidateCompressedClip(good.data(), good.size()));
    const Layout at = LayoutOf(good);
    using Edit = std::function<void(std::vector<uint8_t>&)>;
    // The check is a part of the message that must be traced, and the edit makes the one change
    // that should cause it.
    struct Case {
        const char* check;
        Edit edit;
    };
    // An edit has to leave the checks that run before its own satisfied, or a different message
    // would be traced. Several values sit right at a limit: 96 bytes is the longest length refused
    // as too short, and 256 joints is one above the 255 allowed.
    const Case cases[] = {
        {"96 bytes or fewer", [](auto& b) { b.resize(96); }},
        {"header size below 0x60", [](auto& b) { Set16(b, kHeaderSize, 0x50); }},
        {"header size beyond the bytes supplied", [](auto& b) { Set16(b, kHeaderSize, 0xFFFF); }},
        {"duration not finite or negative", [](auto& b) { SetF(b, kDuration, -1.0f); }},
        {"duration not finite or negative", [](auto& b) { SetF(b, kDuration, NAN); }},
        {"frame rate not finite and above 0", [](auto& b) { SetF(b, kFrameRate, 0.0f); }},
        {"frame rate not finite and above 0", [](auto& b) { SetF(b, kFrameRate, -30.0f); }},
        {"frame rate not finite and above 0", [](auto& b) { SetF(b, kFrameRate, INFINITY); }},
        {"more than 255 joint or float tracks", [](auto& b) { Set16(b, kJointCount, 256); }},
        {"track index not below the track count", [](auto& b) { Set16(b, kJointCount, 2); }},
        {"track index not below the track count", [](auto& b) { Set16(b, kFloatCount, 1); }},
        {"index array not sorted",
         [](auto& b) {
             // The view is made over the damaged copy, not the good clip. Byte 4 is the third
             // 16-bit index of the scale channel; a 0 there follows larger indices and breaks the
             // ascending order.
             const ClipHeaderView v{b.data()};
             Set16(b, size_t(v.AnimIndices(kChannelScale) - b.data()) + 4, 0);
         }},
        {"index array beyond the header region", [](auto& b) { Set16(b, kTrackCounts + 2, 30000); }},
        {"constant values beyond the header region", [](auto& b) { Set32(b, kConstValuesOffset, 0x7FFFFFF0); }},
        {"constant values beyond the header region",
         [](auto& b) { Set32(b, kConstValuesOffset + 8, uint32_t(-0x100)); }},
        {"fewer than 2 block-table entries", [](auto& b) { Set16(b, kBlockEntries, 1); }},
        {"fewer than 2 block-table entries", [](auto& b) { Set16(b, kBlockEntries, 0); }},
        {"block table beyond the header region", [](auto& b) { Set16(b, kBlockEntries, 0xFFFF); }},
        {"block table beyond the header region", [](auto& b) { Set32(b, kBlockTableOffset, 0x80000000u); }},
        {"frame table beyond the header region", [](auto& b) { Set32(b, kFrameTableOffset, 0xFFFF); }},
        {"first block does not start at frame 0", [&](auto& b) { Set16(b, at.frameTable, 1); }},
        {"more than 63 interior frames", [&](auto& b) { Set16(b, at.frameTable + 2, 64); }},
        {"frame table not continuous", [&](auto& b) { Set16(b, at.frameTable + 4, 40); }},
        {"block outside the clip", [&](auto& b) { Set32(b, at.blockTable + 4, uint32_t(b.size())); }},
        {"block outside the clip", [&](auto& b) { Set32(b, at.blockTable + 4, 8); }},
        {"next-block offset does not reach the next block",
         [&](auto& b) { Set16(b, at.block0 + kBlockNextOffset, 16); }},
        {"block data offset inside the block header", [&](auto& b) { Set16(b, at.block0 + kBlockDataOffset, 0x10); }},
        {"first-value section too small", [&](auto& b) { Set16(b, at.block1 + 2, 0); }},
        {"first-value section too small", [&](auto& b) { Set16(b, at.sentinel + 6, 0); }},
        {"mask section too small", [&](auto& b) { Set16(b, at.block1 + 0x0A, 0); }},
        {"key section too small", [&](auto& b) { Set16(b, at.block0 + 0x18, 0); }},
        {"block sections overrun the next block", [&](auto& b) { Set16(b, at.block0 + 0x14, 0xF000); }},
        {"root first-value section too small", [&](auto& b) { b[at.block0 + 8] = 15; }},
        {"root mask section too small", [&](auto& b) { b[at.block0 + 0x13] = 0; }},
        {"root key section too small", [&](auto& b) { Set16(b, at.block1 + 0x1C, 16); }},
        {"end sentinel's first values beyond the clip", [&](auto& b) { b.resize(b.size() - 16 - 8); }},
    };
    for (const Case& c : cases) {
        // Starts from the good clip each time, so damage does not add up from case to case.
        std::vector<uint8_t> bytes = good;
        c.edit(bytes);
        // Cutting a vector down keeps its old capacity. Without this the 96-byte variant would
        // still sit in the full allocation, and a read past its end would go unnoticed.
        bytes.shrink_to_fit();
        // A new capture for each case, so the lines and the error count belong to this variant
        // alone.
        test::TraceCapture trace;
        EXPECT_FALSE(ValidateCompressedClip(bytes.data(), bytes.size())) << c.check;
        EXPECT_TRUE(trace.Contains(c.check)) << c.check << ": " << (trace.Lines().empty() ? "" : trace.Lines()[0].text);
        // One error and no more: validation stops at the first failed check. This is counted
        // before Create runs, so whatever Create traces does not disturb the number.
        EXPECT_EQ(trace.ErrorCount(), 1) << c.check;
        // Creating an animation from the same bytes must fail too and give null, not a partly
        // built object.
        EXPECT_EQ(CompressedSkeletalAnimation::Create(bytes.data(), bytes.size()), nullptr) << c.check;
    }
}

// Codec bytes the sampler does not decode are not an error.
TEST(ValidateCompressedClip, AcceptsCodecsTheSamplerSkips) {
    std::vector<uint8_t> bytes = GoodBlob();
    // Each codec field is a single byte, so these writes leave the neighbouring header fields as
    // they were.
    bytes[kRotationCodec] = Anim::kACT_Bitpacked;
    bytes[kFloatCodec] = Anim::kACT_Smallest3_48;
    bytes[kRootRotationCodec] = 1;
    EXPECT_TRUE(ValidateCompressedClip(bytes.data(), bytes.size()));
}

TEST(ValidateCompressedClip, CodecNamesAreRegistered) {
    const std::type_info& codecs = typeid(Anim::CompressionType);
    // The count and the values are written out as numbers, so adding or renumbering an enumerator
    // shows up here. Codec names are looked up with their Anim:: prefix, the two AnimParams enums
    // by the bare name.
    EXPECT_EQ(EnumRegistry::ValueCount(codecs), 5u);
    EXPECT_EQ(EnumRegistry::FindValuesByName(codecs, "Anim::kACT_Smallest3_48"), 2);
    EXPECT_EQ(EnumRegistry::FindValuesByName(typeid(AnimParams::AnimCompressionType), "kPiecewise"), 4);
    EXPECT_EQ(EnumRegistry::FindValuesByName(typeid(AnimParams::AnimQuantizationType), "kSmallest3"), 3);
}

}  // namespace
}  // namespace Yx
