/*
 * Checks how the texture resource manager builds, empties, destroys, measures and writes textures
 * for rows of the resource system, and how its munge settings are read from text. The fixture
 * starts the resource system and then a device manager. Most tests save a real texture to get
 * payload bytes, add a referenced row and load the bytes into it. The record's address stays fixed
 * for its row while device objects come and go beneath it, and replaced objects wait in the
 * release queue. The last tests need no device.
 */
#include "render/device/texture_rs_mgr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "object/reflection/attribute.h"
#include "object/reflection/attribute_list.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "platform/gfx/gfx_resource.h"
#include "render/device/render_device_test_support.h"
#include "render/device/texture.h"
#include "render/device/texture_registry.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_system.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using Bytes = std::vector<uint8_t>;

// The resource system and a graphics manager on a validating device; the
// texture type is bound to this thread.
class TextureRsMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The resource system comes up first, because the row manager is fetched from it and the
        // device manager is built on top of it.
        ASSERT_TRUE(Rs_Init());
        rows = Rs_InstanceMgr::Get();
        m = std::make_unique<test::DeviceManager>();
    }
    void TearDown() override {
        m.reset();
        // A test may already have shut the resource system down itself, in which case the row
        // manager is null and there is nothing to end.
        if (Rs_InstanceMgr::Get() != nullptr)
            Rs_Shutdown();
    }

    const Rs_Descriptor& Type() const { return Texture::StaticRsDescriptor(); }
    TextureRsMgr& Manager() const { return TextureRsMgr::Instance(); }

    // A munged payload of a width x width texture.
    Bytes Payload(uint32_t width) {
        // The bytes come from saving a real texture, so they match what the loader expects. The
        // source is released and flushed before returning, which leaves the live and pending
        // counts as the caller had them.
        Texture* source = (*m)->CreateTexture(kTEXFMT_8888, width, width, 1, 0);
        EXPECT_NE(source, nullptr);
        MemFile file;
        BinaryStream out(file, false);
        EXPECT_TRUE(source->SaveToStream(out));
        (*m)->ReleaseTexture(source);
        (*m)->FlushDeferredReleases();
        // The bytes are copied out because the MemFile that holds them ends with this method.
        return Bytes(file.Data(), file.Data() + file.GetSize());
    }

    // A row of the texture type that one reference holds.
    uint32_t ReferencedRow() {
        // The row index comes back signed and is checked before it is made unsigned. The reference
        // added here outlasts the temporary RsRefBase, and Unload gives it back.
        const int32_t row = rows->AddInstance(&Type(), nullptr);
        EXPECT_GE(row, 0);
        RsRefBase(RsRefFromRow(uint32_t(row))).AddRef();
        return uint32_t(row);
    }

    void* Load(uint32_t row, Bytes& payload) {
        // Each load wraps the bytes in a new MemFile, so one payload can be loaded more than once,
        // each time from its start. The helper carries the row that the texture is for.
        MemFile data(payload.data(), payload.size(), false, false);
        RsCacheHelper helper{row};
        return Manager().ConstructFromData(helper, Type(), nullptr, nullptr, &data, nullptr);
    }

    // Drops the row's reference and unloads it while the manager lives.
    void Unload(uint32_t row) {
        // The reference goes first, so the row is no longer held when it is unloaded.
        RsRefBase(RsRefFromRow(row)).Release();
        rows->UnloadInstance(row, Type(), true, false, false);
    }

    // Counts the managed pool alone, which is where textures created with flags 0 live.
    uint64_t LiveTextures() const { return m->Live(gfx::ResourceKind::kTexture, gfx::Pool::kManaged).objects; }

    Rs_InstanceMgr* rows = nullptr;
    // Held by pointer so that a test can end the device manager before or after the resource
    // system.
    std::unique_ptr<test::DeviceManager> m;
};

TEST_F(TextureRsMgrTest, AReloadKeepsTheRecordAndFreesTheOldTextureAtTheSecondFlush) {
    const uint32_t row = ReferencedRow();
    Bytes small = Payload(8);
    Bytes large = Payload(16);
    // Payload flushed both of its source textures, so the counts below belong to the row's texture
    // alone.
    ASSERT_EQ(LiveTextures(), 0u);

    auto* record = static_cast<Texture*>(Load(row, small));
    ASSERT_NE(record, nullptr);
    // The record is the row's placeholder, made for the load.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(record), rows->InstanceWord(row) & ~uintptr_t(1));
    EXPECT_FALSE(record->IsPlaceholder());
    EXPECT_EQ(record->ownRef, RsRefFromRow(row));
    EXPECT_EQ(record->width, 8);
    EXPECT_TRUE((*m)->Textures().Contains(record));
    // Load runs just the construction step, so the test itself reports the finished load to the
    // row.
    rows->CompleteLoad(row, record);
    EXPECT_EQ(LiveTextures(), 1u);

    // The reload answers with the same address, so pointers to the record stay good while its
    // width goes from 8 to 16. Two textures are live now: the new one and the old one waiting in
    // the queue.
    EXPECT_EQ(Load(row, large), record);
    EXPECT_EQ(record->width, 16);
    EXPECT_EQ(record->ownRef, RsRefFromRow(row));
    EXPECT_EQ(LiveTextures(), 2u);
    (*m)->FlushFrameReleases();
    // The first frame flush must not free the old texture yet. Only the second brings the count
    // from 2 to 1.
    EXPECT_EQ(LiveTextures(), 2u);
    (*m)->FlushFrameReleases();
    EXPECT_EQ(LiveTextures(), 1u);

    // A refused payload leaves the record as it was.
    Bytes broken = large;
    broken[8] = 0x7F;  // the format word
    {
        test::TraceCapture trace;
        EXPECT_EQ(Load(row, broken), nullptr);
        EXPECT_TRUE(trace.Contains("refused"));
    }
    // The null result reports the failure alone. The row's record still has the 16-wide texture
    // from the last good load.
    EXPECT_EQ(record->width, 16);
    EXPECT_TRUE(record->HasDeviceObject());
    Unload(row);
}

TEST_F(TextureRsMgrTest, AFailedFirstLoadLeavesThePlaceholder) {
    const uint32_t row = ReferencedRow();
    // The placeholder is made before the load, so its address can be compared with the row's word
    // after the failure.
    auto* placeholder = static_cast<Texture*>(rows->GetOrCreateInstance(row, Type(), true));
    ASSERT_NE(placeholder, nullptr);
    EXPECT_TRUE(placeholder->IsPlaceholder());
    Bytes payload = Payload(8);
    // An 8 x 8 texture of four-byte texels has 256 bytes of them, so cutting ten bytes makes the
    // data end too early.
    payload.resize(payload.size() - 10);
    {
        test::TraceCapture trace;
        EXPECT_EQ(Load(row, payload), nullptr);
    }
    EXPECT_EQ(rows->InstanceWord(row) & ~uintptr_t(1), reinterpret_cast<uintptr_t>(placeholder));
    EXPECT_TRUE(placeholder->IsPlaceholder());
    EXPECT_FALSE(placeholder->HasDeviceObject());
    Unload(row);
}

TEST_F(TextureRsMgrTest, PlaceholdersAreFreedAtOnceAndLoadedTexturesQueued) {
    Texture* placeholder = Texture::Create(kMEMTAG_Texture);
    placeholder->flags = kTexturePlaceholder;
    // A placeholder has no device object to wait for, so nothing enters the queue.
    Manager().DestroyObject(Type(), placeholder);
    EXPECT_EQ((*m)->PendingTextureReleases(), 0u);

    Texture* loaded = (*m)->CreateTexture(kTEXFMT_8888, 4, 4, 1, 0);
    ASSERT_NE(loaded, nullptr);
    // A loaded texture leaves the list at once, but its object stays live until the flush, which
    // returns the number it released, here 1.
    Manager().DestroyObject(Type(), loaded);
    EXPECT_FALSE((*m)->Textures().Contains(loaded));
    EXPECT_EQ((*m)->PendingTextureReleases(), 1u);
    EXPECT_EQ(LiveTextures(), 1u);
    EXPECT_EQ((*m)->FlushDeferredReleases(), 1u);
    EXPECT_EQ(LiveTextures(), 0u);
}

// The graphics manager may go before the resource system or after it: a
// texture a row holds is freed once, by whichever goes last, and never read
// after that. A listed texture no row holds goes with the registry.
TEST_F(TextureRsMgrTest, EitherShutDownOrderFreesARowsTextureOnce) {
    for (const bool graphicsFirst : {true, false}) {
        SCOPED_TRACE(graphicsFirst ? "graphics manager first" : "resource system first");
        // The first pass ends both systems, so the second has to start them again, in the order
        // SetUp uses.
        if (m == nullptr) {
            ASSERT_TRUE(Rs_Init());
            rows = Rs_InstanceMgr::Get();
            m = std::make_unique<test::DeviceManager>();
        }
        const uint32_t row = ReferencedRow();
        Bytes payload = Payload(8);
        auto* record = static_cast<Texture*>(Load(row, payload));
        ASSERT_NE(record, nullptr);
        ASSERT_TRUE((*m)->Textures().Contains(record));
        // No row and no pointer keeps this texture, so it is left to the registry to free when the
        // device manager goes.
        ASSERT_NE((*m)->CreateTexture(kTEXFMT_8888, 4, 4, 1, 0), nullptr);
        if (graphicsFirst) {
            // The row still holds the record here, so the registry takes away the device object
            // and leaves the record for Rs_Shutdown to free.
            m.reset();
            // Left to its row, empty.
            EXPECT_TRUE(record->IsPlaceholder());
            EXPECT_FALSE(record->HasDeviceObject());
            Rs_Shutdown();
        } else {
            // In this order the shutdown frees the row's record while the registry still exists,
            // so the record must be off the list before the device manager goes. The pointer is
            // not read again.
            Rs_Shutdown();
            m.reset();
        }
        // The row manager ended with Rs_Shutdown, so the pointer would dangle. The next pass
        // fetches a new one.
        rows = nullptr;
    }
}

TEST_F(TextureRsMgrTest, MakingAPlaceholderEmptiesALoadedTextureInPlace) {
    // This row was just added and nothing references it, so no placeholder is made for it.
    EXPECT_EQ(Manager().CreatePlaceholder(RsRefFromRow(uint32_t(rows->AddInstance(&Type(), nullptr))), Type()),
              nullptr);
    const uint32_t row = ReferencedRow();
    Bytes payload = Payload(8);
    auto* record = static_cast<Texture*>(Load(row, payload));
    ASSERT_NE(record, nullptr);
    // The loaded record is emptied where it stands: the address is the same, and its old device
    // object goes to the queue as the one pending release.
    EXPECT_EQ(Manager().CreatePlaceholder(RsRefFromRow(row), Type()), record);
    EXPECT_TRUE(record->IsPlaceholder());
    EXPECT_FALSE(record->HasDeviceObject());
    EXPECT_EQ((*m)->PendingTextureReleases(), 1u);
    // A placeholder is answered as it is.
    EXPECT_EQ(Manager().CreatePlaceholder(RsRefFromRow(row), Type()), record);
    Unload(row);
}

TEST_F(TextureRsMgrTest, MemorySizeIsTheLevelsPlusTheTwoRecords) {
    Texture* texture = (*m)->CreateTexture(kTEXFMT_8888, 256, 256, 9, 0);
    ASSERT_NE(texture, nullptr);
    // Counts texels level by level: 256 x 256, 128 x 128 and so on down to 1 x 1 gives 87381. At
    // four bytes each that is 349524 bytes, before the two records are added.
    uint64_t levels = 0;
    for (uint32_t level = 0; level < 9; ++level)
        levels += uint64_t(256 >> level) * (256 >> level);
    EXPECT_EQ(Manager().GetSize(texture), 4 * levels + sizeof(Texture) + sizeof(TextureInternal));
    EXPECT_EQ(Manager().GetSize(nullptr), 0u);
    (*m)->ReleaseTexture(texture);
}

TEST_F(TextureRsMgrTest, WritesPayloadsThatLoadAndReportTheFlags) {
    // A flag is set so that the first hash word has something other than 0 to report.
    Texture* texture = (*m)->CreateTexture(kTEXFMT_8888, 8, 8, 1, kTextureStateBit0);
    ASSERT_NE(texture, nullptr);
    MemFile extra;
    MemFile data;
    RsCacheHelper helper;
    RsHashRecord hash{};
    // The fill pattern shows whether the second word is really written: left alone it would read
    // 0xABABABAB, not 0.
    std::memset(hash.bytes, 0xAB, sizeof hash.bytes);
    Manager().WriteMungedParts(texture, Type(), helper, extra, data, hash);
    uint32_t words[2];
    std::memcpy(words, hash.bytes, sizeof words);
    EXPECT_EQ(words[0], texture->flags);
    EXPECT_EQ(words[1], 0u);
    EXPECT_EQ(extra.GetSize(), 0);
    // Writing leaves the position at the end of the data, so it goes back to the start before the
    // payload is read.
    data.Seek(0, File::kSeekBegin);
    BinaryStream in(data, false);
    Texture* loaded = (*m)->LoadTexture(in);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->width, 8);
    (*m)->ReleaseTexture(texture);
    (*m)->ReleaseTexture(loaded);
}

TEST_F(TextureRsMgrTest, ASecondBlockIsRefused) {
    const uint32_t row = ReferencedRow();
    Bytes payload = Payload(8);
    MemFile first(payload.data(), payload.size(), false, false);
    MemFile second(payload.data(), payload.size(), false, false);
    Array<File*> blocks;
    blocks.PushBack(&first);
    blocks.PushBack(&second);
    RsCacheHelper helper{row};
    test::TraceCapture trace;
    EXPECT_EQ(Manager().ConstructFromFiles(helper, Type(), nullptr, nullptr, blocks, nullptr), nullptr);
    EXPECT_TRUE(trace.Contains("2 blocks"));
    // A row word of 0 shows that the refusal came before a placeholder was made for the row.
    EXPECT_EQ(rows->InstanceWord(row), 0u);
    Unload(row);
}

TEST(TextureRsMgr, BuffersAreAddedUnlessTheSizeIsMinusOneAndOnlyTheFirstFreed) {
    TextureRsMgr& manager = TextureRsMgr::Instance();
    Array<RsBuffer> buffers;
    // 0xFFFFFFFF is minus one as an unsigned size, and this call adds nothing to the array. The
    // next two calls append one buffer each.
    manager.FillBuffers(kRsNullRef, nullptr, 0xFFFFFFFFu, buffers);
    EXPECT_TRUE(buffers.IsEmpty());
    manager.FillBuffers(kRsNullRef, nullptr, 64, buffers);
    manager.FillBuffers(kRsNullRef, nullptr, 32, buffers);
    ASSERT_EQ(buffers.Count(), 2u);
    // The pointer is saved before the release, because the manager frees just the first buffer and
    // the test has to free this one itself.
    void* second = buffers[1].data;
    manager.ReleaseBuffers(buffers);
    Memory::Free(second);
}

TEST(TextureRsMgr, MungeRecordsDescribeEachByteOnce) {
    // The record's size is passed along so that the check can compare it with the bytes the
    // attributes cover. A result of 0 means no complaint.
    EXPECT_EQ(CheckAttributeList(TextureRsMgr::MungeParams::GetAttributeList(), sizeof(TextureRsMgr::MungeParams),
                                 "MungeParams"),
              0u);
    EXPECT_EQ(CheckAttributeList(TextureRsMgr::TextureParams::GetAttributeList(), sizeof(TextureRsMgr::TextureParams),
                                 "TextureParams"),
              0u);
    EXPECT_EQ(CheckAttributeList(TextureRsMgr::Tweak::GetAttributeList(), sizeof(TextureRsMgr::Tweak), "Tweak"), 0u);
    EXPECT_EQ(CheckAttributeList(TextureRsMgr::TexturePtrData::GetAttributeList(), sizeof(TextureRsMgr::TexturePtrData),
                                 "TexturePtrData"),
              0u);
    // The nested settings are also listed as one whole attribute. It lacks the write flag, since
    // their members are attributes of MungeParams in their own right, as the MaxSize entry in the
    // next test shows.
    const Attribute* whole = TextureRsMgr::MungeParams::GetAttributeList().FindByName("DefaultParams");
    ASSERT_NE(whole, nullptr);
    EXPECT_FALSE(whole->HasFlags(kATTR_Write));
    TextureRsMgr::MungeParams params;
    EXPECT_EQ(params.defaultParams.compressedFormat, -1);
    EXPECT_TRUE(params.tweakParams.IsEmpty());
}

TEST(TextureRsMgr, MungeRecordsReadFromTextWithTheirDefaults) {
    // The second tweak leaves out its type name, so the reader has to take it from the element
    // type of the array.
    const char text[] =
        "TextureRsMgr::MungeParams { MaxSize = 512; EnableGamma = true; "
        "TweakParams = [ TextureRsMgr::Tweak { MatchDir = \"ui/icons/small\"; MaxMips = 3; }, "
        "{ MatchName = \"hud/a.tga\"; } ]; }";
    // The size leaves out the string's closing null character.
    TextInputDataStream stream(text, sizeof text - 1);
    TextureRsMgr::MungeParams* params = nullptr;
    ASSERT_TRUE(ReadObject(stream, params));
    ASSERT_NE(params, nullptr);
    EXPECT_TRUE(params->compression);
    // MaxSize stands directly in the MungeParams text but lands in the nested default settings.
    EXPECT_EQ(params->defaultParams.maxSize, 512u);
    EXPECT_TRUE(params->defaultParams.enableGamma);
    EXPECT_EQ(params->defaultParams.compressedFormat, -1);
    EXPECT_EQ(params->defaultParams.maxMips, 0u);
    ASSERT_EQ(params->tweakParams.Count(), 2u);
    const TextureRsMgr::Tweak& dir = params->tweakParams[0];
    // Forward slashes in the text come back as backslashes, so a path compared with these fields
    // needs the same form.
    EXPECT_STREQ(dir.MatchDir().CStr(), "ui\\icons\\small");
    EXPECT_EQ(dir.maxMips, 3);
    const TextureRsMgr::Tweak& name = params->tweakParams[1];
    EXPECT_STREQ(name.MatchName().CStr(), "hud\\a.tga");
    EXPECT_TRUE(name.MatchDir().IsEmpty());
    // A number that a tweak's text does not give stays at -1, which keeps it apart from a given 0.
    // The default settings differ: their maxMips starts at 0.
    for (int32_t value :
         {int32_t(name.compressedFormat), name.maxSize, name.maxMips, name.autoReduceMaxLevels, name.smoothBinaryAlpha,
          name.enableGamma, name.convertGammaToPWL, name.reduceLevels, name.matchSize.first, name.matchSize.second})
        EXPECT_EQ(value, -1);
    EXPECT_EQ(name.mipMapSharpen, -1.0f);
    EXPECT_EQ(name.autoReduceTolerance, -1.0f);
    // ReadObject allocated this record and the caller owns it. ReadStructAttributes below fills a
    // record that already exists.
    delete params;

    const char source[] = "TextureRsMgr::TexturePtrData { TextureFiles = [\"a.tga\", \"b.tga\"]; DesiredMip = 2; }";
    TextInputDataStream sourceStream(source, sizeof source - 1);
    TextureRsMgr::TexturePtrData data;
    ASSERT_TRUE(ReadStructAttributes(sourceStream, data));
    ASSERT_EQ(data.textureFiles.Count(), 2u);
    EXPECT_STREQ(data.textureFiles[1].CStr(), "b.tga");
    EXPECT_EQ(data.desiredMip, 2);
    EXPECT_FALSE(data.asRectangle);
}

}  // namespace
}  // namespace Yx
