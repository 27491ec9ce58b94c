/*
 * Checks the reading and writing of DDS files in memory and their way into device textures and
 * back. DdsFixture makes an image with known texels for the writer, while RawDds lays out a header
 * word by word, so the reader is also tested on files the writer did not make, broken ones
 * included. ReadDds and WriteDds answer null on success and otherwise a text with the reason. An
 * image holds pointers to its texels rather than the texels themselves, so the bytes behind it
 * must live as long as it is used.
 */
#include "platform/gfx/dds_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "platform/gfx/dds_texture.h"
#include "platform/gfx/gfx_format.h"
#include "platform/gfx/gfx_names.h"
#include "platform/gfx/gfx_test_support.h"
#include "support/test_support.h"

namespace Yx::gfx {
namespace {

using test::Ref;

// An image of a description with every level's texels made up, and its file.
struct DdsFixture {
    // Lays the texels out as the file does: face after face, and within a face each level from the
    // largest down, a volume's level with its full depth. The buffer gets its final size before
    // pointers into it are taken; resizing it later could leave them dangling.
    explicit DdsFixture(const DdsDescription& description) {
        image.description = description;
        // The bytes of one face with its levels; an L8 image of 8 by 4 with four levels has 32 + 8
        // + 2 + 1 = 43.
        uint64_t total = 0;
        for (uint32_t level = 0; level < description.levels; ++level)
            total += LevelBytes(description.format, LevelExtent(description.width, level),
                                LevelExtent(description.height, level), LevelExtent(description.depth, level));
        texels.Resize(static_cast<uint32_t>(total * description.FaceCount()));
        // The step is odd, so the pattern repeats only after 256 bytes and a level read from a
        // wrong offset is likely to show.
        for (uint32_t i = 0; i < texels.Count(); ++i)
            texels[i] = static_cast<uint8_t>(i * 37 + 11);
        const uint8_t* p = texels.Data();
        for (uint32_t face = 0; face < description.FaceCount(); ++face) {
            for (uint32_t level = 0; level < description.levels; ++level) {
                const uint32_t w = LevelExtent(description.width, level);
                image.images.PushBack({p, RowPitch(description.format, w)});
                p += LevelBytes(description.format, w, LevelExtent(description.height, level),
                                LevelExtent(description.depth, level));
            }
        }
    }

    DdsImage image;
    Array<uint8_t> texels;
};

// The header words of a hand-built file, written as a reader expects them.
struct RawDds {
    // The defaults describe a 4 by 4 image with no pixel format yet; the helpers below fill that
    // in. Tests then change single fields to get the file they need.
    uint32_t magic = 0x20534444;
    uint32_t size = 124;
    uint32_t flags = 0x1007;
    uint32_t height = 4;
    uint32_t width = 4;
    uint32_t pitch = 0;
    uint32_t depth = 0;
    uint32_t mips = 0;
    uint32_t formatSize = 32;
    uint32_t formatFlags = 0;
    uint32_t fourCc = 0;
    uint32_t bits = 0;
    uint32_t masks[4] = {};
    uint32_t caps = 0x1000;
    uint32_t caps2 = 0;

    // Writes the 32 header words, 128 bytes, and then texelBytes bytes counting up from 0. The
    // payload's length is the caller's choice and is not checked against the header, so a file can
    // be made too short or too long on purpose.
    Array<uint8_t> Bytes(uint32_t texelBytes) const {
        const uint32_t words[32] = {magic,    size,     flags,    height,     width,       pitch,  depth, mips,
                                    0,        0,        0,        0,          0,           0,      0,     0,
                                    0,        0,        0,        formatSize, formatFlags, fourCc, bits,  masks[0],
                                    masks[1], masks[2], masks[3], caps,       caps2,       0,      0,     0};
        Array<uint8_t> out;
        // Each word goes out low byte first by shifting, so the file is the same whatever the byte
        // order of the machine.
        for (uint32_t word : words)
            for (int shift = 0; shift < 32; shift += 8)
                out.PushBack(static_cast<uint8_t>(word >> shift));
        for (uint32_t i = 0; i < texelBytes; ++i)
            out.PushBack(static_cast<uint8_t>(i));
        return out;
    }
};

constexpr uint32_t kDxt1 = 0x31545844;  // "DXT1"

bool SameBytes(const Array<uint8_t>& a, const Array<uint8_t>& b) {
    // The counts are compared first, so memcmp never runs past the shorter array, and it is
    // skipped for empty ones, which may have no data pointer.
    return a.Count() == b.Count() && (a.IsEmpty() || std::memcmp(a.Data(), b.Data(), a.Count()) == 0);
}

// A block format is named by its code, with flag 0x4 set for it, so the bit count and the masks
// stay 0.
RawDds Dxt1Header(uint32_t width, uint32_t height) {
    RawDds raw;
    raw.width = width;
    raw.height = height;
    raw.formatFlags = 0x4;
    raw.fourCc = kDxt1;
    return raw;
}

// An uncompressed format is told by its bit count and channel masks instead of a code. These give
// alpha in the top byte, then red, green and blue, which reads as kA8R8G8B8.
RawDds Argb8Header(uint32_t edge) {
    RawDds raw;
    raw.width = edge;
    raw.height = edge;
    raw.formatFlags = 0x41;
    raw.bits = 32;
    raw.masks[0] = 0x00FF0000;
    raw.masks[1] = 0x0000FF00;
    raw.masks[2] = 0x000000FF;
    raw.masks[3] = 0xFF000000;
    return raw;
}

// The formats put through the round trip, from single bytes to four floats, with three block
// formats among them.
constexpr Format kDdsFormats[] = {
    Format::kA8R8G8B8, Format::kX8R8G8B8,    Format::kA4R4G4B4, Format::kA1R5G5B5,      Format::kX1R5G5B5,
    Format::kR5G6B5,   Format::kA8,          Format::kL8,       Format::kL16,           Format::kA16B16G16R16,
    Format::kR16F,     Format::kG16R16F,     Format::kR32F,     Format::kA16B16G16R16F, Format::kA32B32G32R32F,
    Format::kDXT1,     Format::kDXT3,        Format::kDXT5,     Format::kQ8W8V8U8,      Format::kV16U16,
    Format::kX8L8V8U8, Format::kA2R10G10B10,
};

// Creates the texture of file's kind from its bytes and saves it back.
Result LoadAndSave(Device& device, const Array<uint8_t>& file, ResourceKind kind, uint32_t mipCount,
                   Array<uint8_t>& saved) {
    // Saving is tried only after a successful load, so a failed load answers its own result and
    // leaves saved as it was. The texture is released at the end of its branch, before the caller
    // checks the device for leaks.
    Result result = Result::kInvalidCall;
    if (kind == ResourceKind::kTexture) {
        Ref<Texture> texture;
        result = CreateTextureFromDds(device, file.Data(), file.Count(), mipCount, 0, Pool::kManaged, texture.Out());
        if (Succeeded(result))
            result = SaveTextureToDds(*texture.Get(), saved);
    } else if (kind == ResourceKind::kCubeTexture) {
        Ref<CubeTexture> texture;
        result =
            CreateCubeTextureFromDds(device, file.Data(), file.Count(), mipCount, 0, Pool::kManaged, texture.Out());
        if (Succeeded(result))
            result = SaveTextureToDds(*texture.Get(), saved);
    } else {
        // Any kind other than 2D or cube is treated as a volume.
        Ref<VolumeTexture> texture;
        result =
            CreateVolumeTextureFromDds(device, file.Data(), file.Count(), mipCount, 0, Pool::kManaged, texture.Out());
        if (Succeeded(result))
            result = SaveTextureToDds(*texture.Get(), saved);
    }
    return result;
}

TEST(DdsCodec, EveryFormatKindAndLevelCountRoundTripsThroughFilesAndTextures) {
    auto device = test::MakeDevice();
    struct Shape {
        ResourceKind kind;
        uint32_t width, height, depth;
    };
    const Shape shapes[] = {{ResourceKind::kTexture, 8, 4, 1},
                            {ResourceKind::kCubeTexture, 8, 8, 1},
                            {ResourceKind::kVolumeTexture, 4, 4, 2}};
    for (Format format : kDdsFormats) {
        for (const Shape& shape : shapes) {
            const uint32_t chain = FullChainLevels(shape.width, shape.height, shape.depth);
            // One level, the full chain and a chain that stops early. The full chain is 4 levels
            // for the first two shapes and 3 for the volume of 4 by 4 by 2.
            for (uint32_t levels : {1u, chain, 2u}) {
                SCOPED_TRACE(std::string(FormatName(format)) + " " + ResourceKindName(shape.kind) + " levels " +
                             std::to_string(levels));
                const DdsFixture fixture({shape.kind, format, shape.width, shape.height, shape.depth, levels});
                Array<uint8_t> file;
                ASSERT_EQ(WriteDds(fixture.image, file), nullptr);
                DdsImage read;
                ASSERT_EQ(ReadDds(file.Data(), file.Count(), read), nullptr);
                EXPECT_EQ(read.description.kind, shape.kind);
                EXPECT_EQ(read.description.format, format);
                EXPECT_EQ(read.description.levels, levels);
                EXPECT_EQ(read.description.depth, shape.depth);
                Array<uint8_t> again;
                // The image read back points into file, which therefore has to stay unchanged
                // while it is written again.
                ASSERT_EQ(WriteDds(read, again), nullptr);
                EXPECT_TRUE(SameBytes(again, file));
                EXPECT_EQ(file.Count(), kDdsHeaderBytes + fixture.texels.Count());
                EXPECT_EQ(std::memcmp(file.Data() + kDdsHeaderBytes, fixture.texels.Data(), fixture.texels.Count()), 0);

                // Block formats make no volumes on a device.
                if (shape.kind == ResourceKind::kVolumeTexture && IsCompressedFormat(format))
                    continue;
                Array<uint8_t> saved;
                // A count of 0 asks for the whole chain, so it is passed only when the file
                // already holds it. With fewer levels in the file, 0 would add filtered ones and
                // the saved bytes could not match; the exact count avoids that.
                ASSERT_EQ(LoadAndSave(*device, file, shape.kind, levels == chain ? 0 : levels, saved), Result::kOk);
                EXPECT_TRUE(SameBytes(saved, file));
            }
        }
    }
    test::DestroyExpectingNoLeaks(device);
}

TEST(DdsCodec, HandBuiltFilesReadToTheirDescriptions) {
    {
        const Array<uint8_t> file = Dxt1Header(4, 4).Bytes(8);  // one block; a level count of 0 reads as 1
        DdsImage image;
        ASSERT_EQ(ReadDds(file.Data(), file.Count(), image), nullptr);
        EXPECT_EQ(image.description.kind, ResourceKind::kTexture);
        EXPECT_EQ(image.description.format, Format::kDXT1);
        EXPECT_EQ(image.description.levels, 1u);
        ASSERT_EQ(image.images.Count(), 1u);
        // The level points straight behind the header in the caller's buffer: reading copies no
        // texels.
        EXPECT_EQ(image.Level(0, 0).bytes, file.Data() + 128);
        // For block formats the pitch is that of a row of blocks: one block of 8 bytes here.
        EXPECT_EQ(image.Level(0, 0).rowPitch, 8u);
    }
    {
        RawDds raw = Argb8Header(2);
        // The cube flag together with the bits of all six faces; the test of corrupt files leaves
        // one face bit out.
        raw.caps2 = 0x200 | 0xFC00;
        const Array<uint8_t> file = raw.Bytes(6 * 16);
        DdsImage image;
        ASSERT_EQ(ReadDds(file.Data(), file.Count(), image), nullptr);
        EXPECT_EQ(image.description.kind, ResourceKind::kCubeTexture);
        EXPECT_EQ(image.description.format, Format::kA8R8G8B8);
        ASSERT_EQ(image.images.Count(), 6u);
        // Faces follow each other, 2 * 2 * 4 = 16 bytes apiece, so face 3 starts 48 bytes in.
        EXPECT_EQ(image.Level(3, 0).bytes, file.Data() + 128 + 3 * 16);  // -Y
        EXPECT_EQ(image.Level(3, 0).rowPitch, 8u);
    }
    {
        RawDds raw;
        // A volume needs both a depth and its own flag in caps2. The sides of 4 come from the
        // defaults.
        raw.depth = 4;
        raw.mips = 3;
        raw.formatFlags = 0x20000;  // luminance
        raw.bits = 8;
        raw.masks[0] = 0xFF;
        raw.caps2 = 0x200000;
        const Array<uint8_t> file = raw.Bytes(64 + 8 + 1);  // 4x4x4, 2x2x2, 1x1x1
        DdsImage image;
        ASSERT_EQ(ReadDds(file.Data(), file.Count(), image), nullptr);
        EXPECT_EQ(image.description.kind, ResourceKind::kVolumeTexture);
        EXPECT_EQ(image.description.format, Format::kL8);
        EXPECT_EQ(image.description.depth, 4u);
        EXPECT_EQ(image.description.levels, 3u);
        EXPECT_EQ(image.Level(0, 1).bytes, file.Data() + 128 + 64);
        // The third level follows the first two: 64 + 8 = 72 bytes.
        EXPECT_EQ(image.Level(0, 2).bytes, file.Data() + 128 + 72);
        EXPECT_EQ(image.Level(0, 1).rowPitch, 2u);
    }
}

// Each file is sound but for the fault under test, and the reason is compared word for word, so a
// file turned down for some other fault fails the test.
TEST(DdsCodec, CorruptFilesAreRefusedWithTheirReason) {
    struct Case {
        const char* name;
        Array<uint8_t> file;
        const char* reason;
    };
    RawDds wrongMagic = Dxt1Header(4, 4);
    wrongMagic.magic = 0x20534443;
    RawDds pastTheData = Dxt1Header(8, 8);
    pastTheData.mips = 4;  // 32 + 8 + 8 + 8 bytes, 40 present
    // The size is 2^14 * 2^14 * 16 = 2^32 bytes, which is 0 in 32 bits. Summed that narrowly, the
    // level would seem to fit a file with no texels at all, so the reader has to count wider.
    RawDds overflow = Argb8Header(16384);
    overflow.formatFlags = 0x4;
    overflow.fourCc = 116;  // A32B32G32R32F: 4 GiB in one level
    RawDds fiveFaces = Argb8Header(2);
    fiveFaces.caps2 = 0x200 | 0x7C00;
    RawDds unknownCode = Dxt1Header(4, 4);
    unknownCode.fourCc = 0x44434241;  // "ABCD"
    RawDds extended = Dxt1Header(4, 4);
    extended.fourCc = 0x30315844;  // "DX10"
    RawDds headerSize = Dxt1Header(4, 4);
    headerSize.size = 120;
    RawDds swappedMasks = Argb8Header(2);
    swappedMasks.masks[0] = 0x000000FF;  // red low: a layout no format of ours has
    swappedMasks.masks[2] = 0x00FF0000;
    RawDds zeroDepth = Argb8Header(2);
    zeroDepth.caps2 = 0x200000;
    // Copied from zeroDepth for its volume flag; the depth of 100000 then tries the upper limit of
    // a side.
    RawDds deepVolume = zeroDepth;
    deepVolume.depth = 100000;
    // A 4 by 4 image has three levels: 4, 2 and 1. The file carries 64 bytes, more than four
    // levels would need, so the data's length cannot be the reason.
    RawDds tooManyLevels = Dxt1Header(4, 4);
    tooManyLevels.mips = 4;
    Array<uint8_t> truncated = Dxt1Header(4, 4).Bytes(8);
    // Cut from 136 bytes to 100, inside the header of 128.
    truncated.Resize(100);

    // The cast passes truncated on as an rvalue, as std::move would, and it is not used again
    // after this.
    Case cases[] = {
        {"truncated header", static_cast<Array<uint8_t>&&>(truncated), "shorter than the header"},
        {"wrong magic", wrongMagic.Bytes(8), "not a DDS file"},
        {"header size", headerSize.Bytes(8), "the header size is not 124"},
        {"level past the data", pastTheData.Bytes(40), "the levels reach past the data"},
        {"size overflow", overflow.Bytes(0), "the byte size is above 2^31"},
        {"cube with five faces", fiveFaces.Bytes(6 * 16), "a cube without all six faces"},
        {"DXT1 6 wide", Dxt1Header(6, 4).Bytes(16), "a compressed format needs sides that are multiples of 4"},
        {"unknown FourCC", unknownCode.Bytes(8), "an unknown FourCC code"},
        {"extended header", extended.Bytes(8), "the extended header is not supported"},
        {"unsupported masks", swappedMasks.Bytes(16), "an unsupported pixel format"},
        {"volume of depth 0", zeroDepth.Bytes(16), "a side is 0 or above 2048"},
        {"volume of absurd depth", deepVolume.Bytes(16), "a side is 0 or above 2048"},
        {"more levels than the chain", tooManyLevels.Bytes(64), "more levels than the chain has"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        DdsImage image;
        const char* reason = ReadDds(c.file.Data(), c.file.Count(), image);
        ASSERT_NE(reason, nullptr);
        EXPECT_STREQ(reason, c.reason);
        // A refused file leaves no levels behind, so a caller cannot pick up half an image.
        EXPECT_TRUE(image.images.IsEmpty());
    }
    // Trailing bytes are ignored.
    const Array<uint8_t> trailing = Dxt1Header(4, 4).Bytes(8 + 5);
    DdsImage image;
    EXPECT_EQ(ReadDds(trailing.Data(), trailing.Count(), image), nullptr);
}

TEST(DdsCodec, MissingLevelsAreBoxFilteredAndBlockFormatsKeepTheFilesLevels) {
    auto device = test::MakeDevice();
    // A 2 x 2 level of four colours: the level below is their mean.
    const uint32_t colours[4] = {0x10203040, 0x30405060, 0x50607080, 0x708090A0};
    const DdsFixture fixture({ResourceKind::kTexture, Format::kA8R8G8B8, 2, 2, 1, 1});
    DdsImage image = fixture.image;
    // The copied image is pointed at the colours instead of the fixture's texels, two texels of 4
    // bytes to a row.
    image.images[0] = {reinterpret_cast<const uint8_t*>(colours), 8};
    Array<uint8_t> file;
    ASSERT_EQ(WriteDds(image, file), nullptr);
    Ref<Texture> texture;
    ASSERT_EQ(
        CreateTextureFromDds(*device, file.Data(), file.Count(), kDdsWholeChain, 0, Pool::kManaged, texture.Out()),
        Result::kOk);
    ASSERT_EQ(texture->GetDesc().levels, 2u);
    LockedRect locked;
    // Level 1 is the one the file did not hold. It is locked for reading and unlocked again before
    // the texture is used further.
    ASSERT_EQ(texture->LockRect(1, kLockReadOnly, &locked), Result::kOk);
    uint32_t mean = 0;
    std::memcpy(&mean, locked.bits, 4);
    texture->UnlockRect(1);
    EXPECT_EQ(mean, 0x40506070u);

    // A volume's depth halves too: 2 x 2 x 2 to one texel.
    const uint8_t luminance[8] = {0, 10, 20, 30, 40, 50, 60, 70};
    // The temporary fixture and its texels are gone after this statement, so the one level must be
    // given new bytes before the volume is written.
    DdsImage volume = DdsFixture({ResourceKind::kVolumeTexture, Format::kL8, 2, 2, 2, 1}).image;
    volume.images[0] = {luminance, 2};
    ASSERT_EQ(WriteDds(volume, file), nullptr);
    Ref<VolumeTexture> box;
    ASSERT_EQ(CreateVolumeTextureFromDds(*device, file.Data(), file.Count(), 0, 0, Pool::kManaged, box.Out()),
              Result::kOk);
    LockedBox lockedBox;
    ASSERT_EQ(box->LockBox(1, kLockReadOnly, &lockedBox), Result::kOk);
    EXPECT_EQ(*static_cast<const uint8_t*>(lockedBox.bits), 35);
    box->UnlockBox(1);

    // A block format is not filtered: the file's one level is all there is.
    const Array<uint8_t> dxt = Dxt1Header(8, 8).Bytes(32);
    Ref<Texture> blocks;
    ASSERT_EQ(CreateTextureFromDds(*device, dxt.Data(), dxt.Count(), 0, 0, Pool::kManaged, blocks.Out()), Result::kOk);
    EXPECT_EQ(blocks->GetDesc().levels, 1u);
    // A count below the file's takes the first levels.
    const DdsFixture chain({ResourceKind::kTexture, Format::kL8, 8, 8, 1, 4});
    ASSERT_EQ(WriteDds(chain.image, file), nullptr);
    ASSERT_EQ(CreateTextureFromDds(*device, file.Data(), file.Count(), 2, 0, Pool::kManaged, texture.Out()),
              Result::kOk);
    EXPECT_EQ(texture->GetDesc().levels, 2u);

    // The references are dropped first, as a live texture would fail the leak check.
    texture.Reset();
    box.Reset();
    blocks.Reset();
    test::DestroyExpectingNoLeaks(device);
}

TEST(DdsCodec, AFileOfAnotherKindIsRefusedWithItsReasonLogged) {
    auto device = test::MakeDevice();
    RawDds raw = Argb8Header(2);
    // A sound cube file, so it is turned down for its kind alone.
    raw.caps2 = 0x200 | 0xFC00;
    const Array<uint8_t> cube = raw.Bytes(6 * 16);
    Ref<Texture> texture;
    Yx::test::TraceCapture trace;
    EXPECT_EQ(CreateTextureFromDds(*device, cube.Data(), cube.Count(), 0, 0, Pool::kManaged, texture.Out(), "Sky"),
              Result::kInvalidCall);
    EXPECT_FALSE(texture);
    // The name passed to the call opens the log line, which then gives the kind wanted and the
    // kind found.
    EXPECT_TRUE(trace.Contains("Sky: the 2D texture's DDS data is refused: the file holds a cube texture"));
    // The header asks for four blocks, 32 bytes, and the file has 8.
    const Array<uint8_t> truncated = Dxt1Header(8, 8).Bytes(8);
    Ref<Texture> other;
    EXPECT_EQ(CreateTextureFromDds(*device, truncated.Data(), truncated.Count(), 0, 0, Pool::kManaged, other.Out()),
              Result::kInvalidCall);
    EXPECT_TRUE(trace.Contains("the levels reach past the data"));
    // Neither refusal left a texture on the device.
    EXPECT_EQ(device->LiveResourceCount(), 0u);
    test::DestroyExpectingNoLeaks(device);
}

}  // namespace
}  // namespace Yx::gfx
