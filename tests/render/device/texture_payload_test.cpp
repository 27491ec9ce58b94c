/*
 * Exercises the stored form of a texture: a fixed header, a length word and a DDS file. The
 * helpers save a texture to bytes in either byte order, load such bytes through a device manager
 * and compare texels, or build a payload word by word so that single fields can be wrong. The
 * round trips go through the device, while the header tests call ReadHeader and WriteHeader on
 * bare records. Textures released through the manager wait in a queue, so the tests flush it
 * before they end or count live objects.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/memory.h"
#include "platform/gfx/dds_codec.h"
#include "platform/gfx/dds_texture.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_format.h"
#include "render/device/render_device_test_support.h"
#include "render/device/texture.h"
#include "render/device/texture_registry.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using Bytes = std::vector<uint8_t>;

// Eight description words and eight extra words of 4 bytes each. The length word follows at offset
// 64 and the file at 68.
constexpr size_t kPayloadHeaderBytes = 64;

// Low byte first whatever the host's order: 0x10040 becomes 40 00 01 00.
void PutWord(Bytes& out, uint32_t word) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(word >> (8 * i)));
}

// The description words and extra words of a header, little-endian, then n
// and the file.
Bytes PayloadOf(const uint32_t (&words)[8], const uint32_t (&extra)[8], const Bytes& file) {
    Bytes out;
    for (uint32_t word : words)
        PutWord(out, word);
    for (uint32_t word : extra)
        PutWord(out, word);
    PutWord(out, uint32_t(file.size()));
    out.insert(out.end(), file.begin(), file.end());
    return out;
}

Bytes Save(Texture& texture, bool bigEndian) {
    MemFile file;
    BinaryStream out(file, bigEndian);
    EXPECT_TRUE(texture.SaveToStream(out));
    return Bytes(file.Data(), file.Data() + file.GetSize());
}

Texture* Load(test::DeviceManager& m, const Bytes& payload, bool bigEndian) {
    MemFile file(const_cast<uint8_t*>(payload.data()), payload.size(), false, false);
    BinaryStream in(file, bigEndian);
    return m->LoadTexture(in);
}

// Every byte of every level (and face) of a texture, read through the
// device.
Bytes Texels(gfx::BaseTexture& texture) {
    Array<uint8_t> file;
    EXPECT_EQ(gfx::SaveTextureToDds(texture, file), gfx::Result::kOk);
    // The DDS header is skipped, so two textures compare by their texel data alone.
    return Bytes(file.Data() + gfx::kDdsHeaderBytes, file.Data() + file.Count());
}

// Fills every level and face of texture with bytes counting from seed.
void Fill(gfx::BaseTexture& texture, uint8_t seed) {
    // The face and level terms shift the pattern, so swapped faces or levels show up in a
    // comparison: with seed 100, face 2 starts at 162 and its level 1 would start at 169. Values
    // wrap at 256. The bytes are written as one run from the locked pointer, which presumes rows
    // and slices without padding.
    const gfx::TextureDesc desc = texture.GetDesc();
    const uint32_t faces = desc.kind == gfx::ResourceKind::kCubeTexture ? gfx::kCubeFaceCount : 1;
    for (uint32_t face = 0; face < faces; ++face)
        for (uint32_t level = 0; level < desc.levels; ++level) {
            // Counts all slices of a volume level, and whole blocks for a compressed format: an 8
            // x 8 DXT1 level takes 32 bytes, and the 4 x 4, 2 x 2 and 1 x 1 levels take 8 each.
            const uint64_t bytes =
                gfx::LevelBytes(desc.format, gfx::LevelExtent(desc.width, level), gfx::LevelExtent(desc.height, level),
                                gfx::LevelExtent(desc.depth, level));
            void* bits = nullptr;
            if (desc.kind == gfx::ResourceKind::kTexture) {
                gfx::LockedRect rect;
                static_cast<gfx::Texture&>(texture).LockRect(level, 0, &rect);
                bits = rect.bits;
            } else if (desc.kind == gfx::ResourceKind::kCubeTexture) {
                gfx::LockedRect rect;
                static_cast<gfx::CubeTexture&>(texture).LockRect(gfx::CubeFace(face), level, 0, &rect);
                bits = rect.bits;
            } else {
                gfx::LockedBox box;
                static_cast<gfx::VolumeTexture&>(texture).LockBox(level, 0, &box);
                bits = box.bits;
            }
            for (uint64_t i = 0; i < bytes; ++i)
                static_cast<uint8_t*>(bits)[i] = uint8_t(seed + face * 31 + level * 7 + i);
            if (desc.kind == gfx::ResourceKind::kTexture)
                static_cast<gfx::Texture&>(texture).UnlockRect(level);
            else if (desc.kind == gfx::ResourceKind::kCubeTexture)
                static_cast<gfx::CubeTexture&>(texture).UnlockRect(gfx::CubeFace(face), level);
            else
                static_cast<gfx::VolumeTexture&>(texture).UnlockBox(level);
        }
}

// Returns a zeroed 32-byte block with the given words at its front. It has room for eight words at
// most.
uint32_t* ExtraWords(std::initializer_list<uint32_t> words) {
    auto* block = static_cast<uint32_t*>(Memory::New(32, kMEMTAG_Texture));
    std::memset(block, 0, 32);
    uint32_t i = 0;
    for (uint32_t word : words)
        block[i++] = word;
    return block;
}

TEST(TexturePayload, EachKindRoundTripsInEitherByteOrder) {
    test::DeviceManager m;
    // A volume is made on the device and wrapped: no creation variant makes one.
    gfx::VolumeTexture* volumeObject = nullptr;
    ASSERT_EQ(m.device->CreateVolumeTexture(4, 4, 2, 2, 0, gfx::Format::kA8R8G8B8, gfx::Pool::kManaged, &volumeObject),
              gfx::Result::kOk);
    Texture* volume = Texture::Create(kMEMTAG_Texture);
    volume->WrapTexture(volumeObject, kTEXTYPE_Volume, 0, true);
    Texture* sources[] = {m->CreateTexture(kTEXFMT_8888, 8, 4, 2, kTextureStateBit0),
                          m->CreateCubeTexture(kTEXFMT_L8, 4, 1, 0), volume,
                          m->CreateTexture(kTEXFMT_DXT1, 8, 8, kTextureFullChain, 0)};
    // One nonzero word is enough for the block to be kept on loading; the other three sources have
    // no block and must come back without one.
    sources[0]->extraHeader = ExtraWords({0, 0, 7});
    for (bool bigEndian : {false, true}) {
        for (Texture* source : sources) {
            // The seed changes with the kind and the byte order, so texels from another source or
            // from the first pass can't match by chance.
            Fill(*source->internal->AsTexture(), uint8_t(source->kind + (bigEndian ? 100 : 0)));
            const Bytes payload = Save(*source, bigEndian);
            // The kind word in the target's byte order.
            EXPECT_EQ(payload[bigEndian ? 7 : 4], source->kind);
            Texture* loaded = Load(m, payload, bigEndian);
            ASSERT_NE(loaded, nullptr) << int(source->kind) << " " << bigEndian;
            EXPECT_EQ(loaded->kind, source->kind);
            EXPECT_EQ(loaded->format, source->format);
            EXPECT_EQ(loaded->width, source->width);
            EXPECT_EQ(loaded->height, source->height);
            EXPECT_EQ(loaded->depth, source->depth);
            EXPECT_EQ(loaded->mipCount, source->mipCount);
            EXPECT_EQ(loaded->flags, 0u);  // the wrap sets them, whatever the header held
            EXPECT_FALSE(loaded->internal->createdByDevice);
            EXPECT_EQ(Texels(*loaded->internal->AsTexture()), Texels(*source->internal->AsTexture()));
            if (source->extraHeader != nullptr) {
                ASSERT_NE(loaded->extraHeader, nullptr);
                EXPECT_EQ(std::memcmp(loaded->extraHeader, source->extraHeader, 32), 0);
            } else {
                EXPECT_EQ(loaded->extraHeader, nullptr);
            }
            m->ReleaseTexture(loaded);
        }
    }
    // The volume came from Texture::Create rather than from the manager, so it is destroyed
    // directly. The other sources go back through the manager's queue.
    Texture::Destroy(volume);
    m->ReleaseTexture(sources[0]);
    m->ReleaseTexture(sources[1]);
    m->ReleaseTexture(sources[3]);
    m->FlushDeferredReleases();
}

TEST(TexturePayload, ATenBitFileIsRecordedAsEightEightEightEight) {
    test::DeviceManager m;
    Texture* source = m->CreateTexture(kTEXFMT_A2R10G10B10, 4, 4, 1, 0);
    ASSERT_NE(source, nullptr);
    Texture* loaded = Load(m, Save(*source, false), false);
    ASSERT_NE(loaded, nullptr);
    // The record and the device texture differ here: the record names the 8888 format, while the
    // texels stay in the ten-bit format of the file.
    EXPECT_EQ(loaded->format, kTEXFMT_8888);
    EXPECT_EQ(loaded->internal->AsTexture()->GetDesc().format, gfx::Format::kA2R10G10B10);
    m->ReleaseTexture(loaded);
    m->ReleaseTexture(source);
    m->FlushDeferredReleases();
}

TEST(TextureHeader, AHandBuiltHeaderReadsIntoTheRecord) {
    // 256 x 128 has a chain of nine levels, 256 down to 1, so a mip count of 9 is the highest that
    // fits.
    const uint32_t words[8] = {0, kTEXTYPE_Bitmap, kTEXFMT_DXT1, 0x40, 256, 128, 0, 9};
    const uint32_t extra[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint32_t none[8] = {};
    for (const uint32_t* block : {extra, none}) {
        // The cast restores the array type that the loop's pointer lost, since PayloadOf takes its
        // words as arrays of eight.
        Bytes bytes = PayloadOf(words, *reinterpret_cast<const uint32_t(*)[8]>(block), {});
        // Cuts off the length word, leaving just what ReadHeader consumes.
        bytes.resize(kPayloadHeaderBytes);
        MemFile file(bytes.data(), bytes.size(), false, false);
        BinaryStream in(file, false);
        Texture texture;
        // A nonzero start value, so that the zero expected below must come from ReadHeader.
        texture.reserved = 9;
        ASSERT_TRUE(texture.ReadHeader(in));
        EXPECT_EQ(texture.kind, kTEXTYPE_Bitmap);
        EXPECT_EQ(texture.format, kTEXFMT_DXT1);
        // ReadHeader keeps the stored flags; it is the full load that ends with them at 0.
        EXPECT_EQ(texture.flags, 0x40u);
        EXPECT_EQ(texture.width, 256u);
        EXPECT_EQ(texture.height, 128u);
        EXPECT_EQ(texture.depth, 0u);
        EXPECT_EQ(texture.mipCount, 9u);
        EXPECT_EQ(texture.reserved, 0u);
        if (block == extra) {
            ASSERT_NE(texture.extraHeader, nullptr);
            EXPECT_EQ(std::memcmp(texture.extraHeader, extra, 32), 0);
        } else {
            EXPECT_EQ(texture.extraHeader, nullptr);  // all zero: kept as none
        }
        // Written back: the same 64 bytes (32 zero bytes for no extra block).
        MemFile written;
        BinaryStream out(written, false);
        ASSERT_TRUE(texture.WriteHeader(out));
        ASSERT_EQ(written.GetSize(), int64_t(kPayloadHeaderBytes));
        EXPECT_EQ(std::memcmp(written.Data(), bytes.data(), kPayloadHeaderBytes), 0);
    }
}

TEST(TextureHeader, CorruptHeadersAreRefusedBeforeAnythingChanges) {
    struct Case {
        uint32_t index;  // the word changed
        uint32_t value;
        const char* why;
    };
    // Each case spoils one word of the good header. Two values would look valid if narrowed too
    // early: 0x10040 cut to 16 bits is 64, and 0x100 plus a format cut to a byte is that format
    // again. The checks must therefore run on the full words.
    const Case cases[] = {
        {0, 1, "version"},
        {1, 3, "kind"},
        {2, 29, "unnamed format"},
        {2, kTEXFMT_DXN, "format without a device format"},
        {2, 0x100 + kTEXFMT_8888, "format past a byte"},
        {4, 0, "width 0"},
        {4, 16385, "width past 16384"},
        {5, 0x10040, "height that a 16-bit field would cut"},
        {6, 2049, "depth past 2048"},
        {7, 10, "more mips than the chain"},
        {7, 13, "13 is the full chain only in requests"},
    };
    // The 256 x 256 chain has nine levels, so this header is accepted as it stands and the 10 in
    // the cases is one too many.
    const uint32_t good[8] = {0, kTEXTYPE_Bitmap, kTEXFMT_8888, 0, 256, 256, 0, 9};
    const uint32_t extra[8] = {};
    auto read = [](const Bytes& bytes, Texture& texture) {
        MemFile file(const_cast<uint8_t*>(bytes.data()), bytes.size(), false, false);
        BinaryStream in(file, false);
        return texture.ReadHeader(in);
    };
    for (const Case& c : cases) {
        uint32_t words[8];
        std::memcpy(words, good, sizeof words);
        words[c.index] = c.value;
        Texture texture;
        // A marker that no case stores as its width: if it is still there after the refusal, the
        // record wasn't partly filled.
        texture.width = 7;
        test::TraceCapture capture;
        EXPECT_FALSE(read(PayloadOf(words, extra, {}), texture)) << c.why;
        EXPECT_EQ(capture.ErrorCount(), 1) << c.why;
        EXPECT_EQ(texture.width, 7u) << c.why;
    }
    // Volumes: sides past 2048 and a depth of 0; a short stream.
    const uint32_t wideVolume[8] = {0, kTEXTYPE_Volume, kTEXFMT_8888, 0, 4096, 4, 4, 1};
    const uint32_t flatVolume[8] = {0, kTEXTYPE_Volume, kTEXFMT_8888, 0, 4, 4, 0, 1};
    Bytes shortHeader = PayloadOf(good, extra, {});
    // 60 bytes hold fifteen of the sixteen words, so the stream ends inside the extra block.
    shortHeader.resize(60);
    test::TraceCapture capture;
    Texture texture;
    EXPECT_FALSE(read(PayloadOf(wideVolume, extra, {}), texture));
    EXPECT_FALSE(read(PayloadOf(flatVolume, extra, {}), texture));
    EXPECT_FALSE(read(shortHeader, texture));
    // One error for each of the three refusals; the record they leave behind is used again for the
    // header that is accepted.
    EXPECT_EQ(capture.ErrorCount(), 3);
    // A mip count of 0 asks for the full chain and is read.
    const uint32_t fullChain[8] = {0, kTEXTYPE_Cubemap, kTEXFMT_8888, 0, 64, 64, 0, 0};
    EXPECT_TRUE(read(PayloadOf(fullChain, extra, {}), texture));
}

TEST(TexturePayload, FilesThatDisagreeWithTheHeaderOrTheStreamAreRefused) {
    test::DeviceManager m;
    Texture* source = m->CreateTexture(kTEXFMT_8888, 8, 8, 1, 0);
    const Bytes payload = Save(*source, false);
    // The DDS file alone, without the header and its length word, to be put behind headers that
    // don't describe it.
    const Bytes file(payload.begin() + kPayloadHeaderBytes + 4, payload.end());
    // The source has to be gone before the cases run, or the counts at the end would include it.
    m->ReleaseTexture(source);
    m->FlushDeferredReleases();
    const uint32_t extra[8] = {};
    // The file holds a single 8 x 8 bitmap, so this header disagrees in kind and the next one in
    // size.
    const uint32_t asCube[8] = {0, kTEXTYPE_Cubemap, kTEXFMT_8888, 0, 8, 8, 0, 1};
    const uint32_t larger[8] = {0, kTEXTYPE_Bitmap, kTEXFMT_8888, 0, 16, 16, 0, 1};
    const uint32_t plain[8] = {0, kTEXTYPE_Bitmap, kTEXFMT_8888, 0, 8, 8, 0, 1};
    Bytes truncated = PayloadOf(plain, extra, file);
    // The length word still gives the full size, one byte more than the stream has left.
    truncated.resize(truncated.size() - 1);
    Bytes huge = PayloadOf(plain, extra, {});
    // Bytes 64 to 67 are the length word: FF FF FF 7F reads as 0x7FFFFFFF, about 2 GB, with no
    // file bytes behind it.
    huge[64] = huge[65] = huge[66] = 0xFF;
    huge[67] = 0x7F;
    // The length is right here, but the content isn't a DDS file, so the refusal has to come from
    // parsing it.
    Bytes garbage = PayloadOf(plain, extra, Bytes(file.size(), 0xAB));
    const Bytes cases[] = {PayloadOf(asCube, extra, file), PayloadOf(larger, extra, file), truncated, huge, garbage};
    for (const Bytes& bad : cases) {
        test::TraceCapture capture;
        // The claimed length must be checked against the stream before memory is taken for it;
        // otherwise the 2 GB case would go past this 1 MB limit.
        test::HeapCeiling ceiling(1 << 20);
        EXPECT_EQ(Load(m, bad, false), nullptr);
        EXPECT_GE(capture.ErrorCount(), 1);
        EXPECT_LT(ceiling.Largest(), size_t(1) << 20);
    }
    // A refused load leaves nothing behind, neither a registered texture nor a device object made
    // before the mismatch was found.
    EXPECT_EQ(m->Textures().Count(), 0u);
    EXPECT_EQ(m.Live(gfx::ResourceKind::kTexture, gfx::Pool::kManaged).objects, 0u);
}

}  // namespace
}  // namespace Yx
