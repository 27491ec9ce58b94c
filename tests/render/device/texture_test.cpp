/*
 * Checks texture records against the device objects behind them: which creations are accepted, how
 * flags choose pool and usage, how locks are counted, how sizes and formats are worked out, and
 * how records share or exchange objects. Textures are made through the device manager, and the
 * results are read both from the record and from the device's own description or call trace.
 * Released textures wait in a queue, so most tests end by releasing and flushing what they made.
 * The size and format tests need no device.
 */
#include "render/device/texture.h"

#include <gtest/gtest.h>

#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_format.h"
#include "render/device/render_device_test_support.h"
#include "render/device/texture_registry.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using gfx::Pool;
using gfx::test::Ref;

// Works for records that hold a texture object. Depth targets hold a surface and have to be read
// through AsSurface.
gfx::TextureDesc DescOf(const Texture& texture) { return texture.internal->AsTexture()->GetDesc(); }

// ReleaseTexture clears the pointer it is given, which here is the loop's copy. The caller's own
// pointers keep their old addresses and must not be used afterwards. The flush makes sure nothing
// is still queued when the next case starts.
void ReleaseAll(test::DeviceManager& m, std::initializer_list<Texture*> textures) {
    for (Texture* texture : textures)
        m->ReleaseTexture(texture);
    m->FlushDeferredReleases();
}

TEST(Texture, CreationChecksBlockSizesFormatsAndSides) {
    test::DeviceManager m;
    struct Case {
        int32_t format;
        uint32_t width, height;
        bool made;
    };
    // Block-compressed formats need sides that are multiples of 4, so 6 and 2 fail while 8888
    // accepts 6 x 6. DXN and G16R16 fail with good sides, so the format itself is refused. The
    // width has to be checked before it is narrowed: 70000 cut to 16 bits would be 4464 and look
    // acceptable.
    const Case cases[] = {
        {kTEXFMT_DXT1, 6, 8, false},     {kTEXFMT_DXT1, 8, 8, true},      {kTEXFMT_DXT5, 8, 2, false},
        {kTEXFMT_DXN, 8, 8, false},      {kTEXFMT_G16R16, 8, 8, false},   {kTEXFMT_8888, 6, 6, true},
        {kTEXFMT_8888, 16385, 4, false}, {kTEXFMT_8888, 70000, 4, false},
    };
    for (const Case& c : cases) {
        test::TraceCapture capture;
        Texture* texture = m->CreateTexture(c.format, c.width, c.height, 1, 0);
        EXPECT_EQ(texture != nullptr, c.made) << c.format << " " << c.width;
        if (c.made) {
            EXPECT_EQ(texture->width, c.width);
            EXPECT_TRUE(m->Textures().Contains(texture));
            ReleaseAll(m, {texture});
        } else {
            // A refusal has to be reported as an error as well as by the null result.
            EXPECT_GE(capture.ErrorCount(), 1) << c.format << " " << c.width;
        }
    }
    // Refused textures must leave no entry behind, and the accepted ones have been released.
    EXPECT_EQ(m->Textures().Count(), 0u);
}

TEST(Texture, FlagsChoosePoolAndUsageAndThirteenMipsIsTheFullChain) {
    test::DeviceManager m;
    struct Case {
        uint32_t flags;
        Pool pool;
        uint32_t usage;
    };
    const Case cases[] = {
        {0, Pool::kManaged, 0},
        {kTextureRenderTarget, Pool::kDefault, gfx::kUsageRenderTarget},
        {kTextureDynamic, Pool::kDefault, gfx::kUsageDynamic},
        {kTextureSystemMemory, Pool::kSystemMem, 0},
        {kTextureStateBit0 | kTextureStateBit1, Pool::kManaged, 0},
    };
    for (const Case& c : cases) {
        Texture* texture = m->CreateTexture(kTEXFMT_8888, 64, 32, kTextureFullChain, c.flags);
        ASSERT_NE(texture, nullptr) << c.flags;
        EXPECT_EQ(DescOf(*texture).pool, c.pool) << c.flags;
        EXPECT_EQ(DescOf(*texture).usage, c.usage) << c.flags;
        // A 64 x 32 texture halves through 64, 32, 16, 8, 4, 2 and 1 on its longer side, which
        // makes 7 levels. The record stores this real count, not the requested value.
        EXPECT_EQ(DescOf(*texture).levels, 7u);
        EXPECT_EQ(texture->mipCount, 7u);
        EXPECT_EQ(texture->flags, c.flags);
        EXPECT_EQ(texture->internal->renderTarget, (c.flags & kTextureRenderTarget) != 0);
        EXPECT_TRUE(texture->internal->createdByDevice);
        // Initial state bytes: 1 where flag bits 6 and 7 are set, else 0.
        EXPECT_EQ(texture->stateBytes[0], (c.flags & kTextureStateBit0) ? 1 : 0);
        EXPECT_EQ(texture->stateBytes[1], (c.flags & kTextureStateBit1) ? 1 : 0);
        ReleaseAll(m, {texture});
    }
    // Cube textures choose only from bits 0x89C2; volumes from none.
    Texture* cube = m->CreateCubeTexture(kTEXFMT_8888, 16, 1, kTextureRenderTarget | kTextureDepthStencilUse);
    ASSERT_NE(cube, nullptr);
    // The depth-stencil bit lies outside that mask, so the usage is that of a render target alone.
    EXPECT_EQ(DescOf(*cube).usage, gfx::kUsageRenderTarget);
    EXPECT_EQ(DescOf(*cube).kind, gfx::ResourceKind::kCubeTexture);
    ReleaseAll(m, {cube});
}

TEST(Texture, UndefinedFlagBitsChangeNothing) {
    test::DeviceManager m;
    // Each undefined bit is tried on top of managed, render target and dynamic textures, so a bit
    // that mattered only together with a defined flag would show too. The last value sets all of
    // kTextureUndefinedFlags at once.
    for (uint32_t base : {0u, uint32_t(kTextureRenderTarget), uint32_t(kTextureDynamic)}) {
        Texture* plain = m->CreateTexture(kTEXFMT_8888, 32, 32, 3, base);
        for (uint32_t bit : {0x10u, 0x800u, 0x4000u, 0x80000u, kTextureUndefinedFlags}) {
            Texture* marked = m->CreateTexture(kTEXFMT_8888, 32, 32, 3, base | bit);
            ASSERT_NE(marked, nullptr) << bit;
            const gfx::TextureDesc a = DescOf(*plain);
            const gfx::TextureDesc b = DescOf(*marked);
            EXPECT_EQ(a.pool, b.pool) << bit;
            EXPECT_EQ(a.usage, b.usage) << bit;
            EXPECT_EQ(a.levels, b.levels) << bit;
            EXPECT_EQ(a.format, b.format) << bit;
            Texture* cube = m->CreateCubeTexture(kTEXFMT_8888, 8, 1, base | bit);
            Texture* plainCube = m->CreateCubeTexture(kTEXFMT_8888, 8, 1, base);
            EXPECT_EQ(DescOf(*cube).pool, DescOf(*plainCube).pool) << bit;
            EXPECT_EQ(DescOf(*cube).usage, DescOf(*plainCube).usage) << bit;
            ReleaseAll(m, {marked, cube, plainCube});
        }
        // The plain texture is compared with every bit's variant, so it is released only after the
        // inner loop.
        ReleaseAll(m, {plain});
    }
}

TEST(Texture, DepthTargetsAreFullSizeSingleSampleSurfaces) {
    // The device is given the size of the targets made further down, 128 x 64.
    test::DeviceManager m(128, 64);
    // A depth-format render target is a surface record.
    Texture* depth = m->CreateTexture(kTEXFMT_D24S8, 32, 16, 1, kTextureRenderTarget);
    ASSERT_NE(depth, nullptr);
    EXPECT_TRUE(depth->flags & kTextureSurface);
    ASSERT_NE(depth->internal->AsSurface(), nullptr);
    EXPECT_EQ(depth->format, kTEXFMT_D24S8);
    ReleaseAll(m, {depth});

    // Supersampled targets: the colour target and the depth surface that
    // serves it share the full size and one sample, which the device accepts.
    for (uint32_t axis : {uint32_t(kTextureSupersampleX), uint32_t(kTextureSupersampleY)}) {
        // Both targets are made with the same flags, so the supersampling bits must affect them
        // alike. The requested 128 x 64 is already the full size and is not doubled along the
        // axis.
        const uint32_t flags = kTextureRenderTarget | kTextureSupersampled | axis;
        Texture* colour = m->CreateTexture(kTEXFMT_8888, 128, 64, 1, flags);
        Texture* target = m->CreateDepthTarget(flags, 128, 64);
        ASSERT_NE(colour, nullptr);
        ASSERT_NE(target, nullptr);
        const gfx::SurfaceDesc desc = target->internal->AsSurface()->GetDesc();
        EXPECT_EQ(desc.width, 128u);
        EXPECT_EQ(desc.height, 64u);
        EXPECT_EQ(desc.samples, 1u);
        EXPECT_EQ(target->width, 128u);
        EXPECT_EQ(target->height, 64u);
        EXPECT_EQ(target->mipCount, 1u);
        Ref<gfx::Surface> level;
        // AsTexture returns the base type, which cube textures share, so the cast is needed to
        // reach a level's surface.
        ASSERT_EQ(static_cast<gfx::Texture*>(colour->internal->AsTexture())->GetSurfaceLevel(0, level.Out()),
                  gfx::Result::kOk);
        ASSERT_EQ(m.device->BeginScene(), gfx::Result::kOk);
        // Binding both surfaces and clearing them together lets the device itself judge whether
        // the pair fits, beyond the sizes compared above.
        EXPECT_EQ(m.device->SetRenderTarget(0, level.Get()), gfx::Result::kOk);
        EXPECT_EQ(m.device->SetDepthStencilSurface(target->internal->AsSurface()), gfx::Result::kOk);
        EXPECT_EQ(m.device->Clear(gfx::kClearTarget | gfx::kClearZBuffer, 0, 1.0f, 0), gfx::Result::kOk);
        EXPECT_EQ(m.device->EndScene(), gfx::Result::kOk);
        // The device is pointed back at its back buffer and the depth surface is unbound before
        // either target is released.
        Ref<gfx::Surface> back;
        m.device->GetBackBuffer(back.Out());
        m.device->SetRenderTarget(0, back.Get());
        m.device->SetDepthStencilSurface(nullptr);
        // This reference would keep the colour target's surface alive past the release below.
        level.Reset();
        ReleaseAll(m, {colour, target});
    }
}

TEST(Texture, LocksAddressTheRightLevelAndCountUntilTheLastUnlock) {
    test::DeviceManager m;
    Texture* texture = m->CreateTexture(kTEXFMT_8888, 16, 16, 2, kTextureStateBit0);
    Texture* cube = m->CreateCubeTexture(kTEXFMT_8888, 8, 2, 0);
    // The trace starts after both textures exist, so it holds no creation calls. The order of
    // creation shows in its names, Texture#2 and CubeTexture#3.
    m.device->StartTrace();
    void* data = nullptr;
    uint32_t pitch = 0;
    // Level 1 of an 8-wide cube is 4 texels wide, so at four bytes each the pitch is 16. The trace
    // shows 0x8 passed on as READONLY, and the lock going to the POSITIVE_X face.
    ASSERT_TRUE(cube->Lock(1, &data, &pitch, 0x8));
    EXPECT_EQ(pitch, 16u);
    cube->Unlock(1);
    ASSERT_TRUE(texture->Lock(0, &data, &pitch, 0));
    EXPECT_EQ(pitch, 64u);
    ASSERT_TRUE(texture->Lock(1, &data, &pitch, 0x4));
    // The count belongs to the whole texture, not to a level: levels 0 and 1 are each locked once.
    EXPECT_EQ(texture->lockCount, 2u);
    EXPECT_EQ(texture->stateBytes[0], 1);
    EXPECT_EQ(texture->stateBytes[1], 1);
    texture->Unlock(1);
    EXPECT_EQ(texture->stateBytes[1], 1);  // one lock still held
    EXPECT_NE(texture->internal->rect.bits, nullptr);
    // Only the unlock that brings the count to 0 clears the stored address and changes the second
    // state byte from 1 to 2. The unlock of level 1 before it left both alone.
    texture->Unlock(0);
    EXPECT_EQ(texture->lockCount, 0u);
    EXPECT_EQ(texture->internal->rect.bits, nullptr);  // no stale address kept
    EXPECT_EQ(texture->stateBytes[0], 1);              // flag bit 6
    EXPECT_EQ(texture->stateBytes[1], 2);
    texture->Unlock(0);  // nothing at a count of 0
    // The trace also proves that the extra unlock did nothing: three locks are followed by three
    // unlocks and no fourth.
    EXPECT_EQ(gfx::test::TraceOf(*m.device,
                                 gfx::CallBit(gfx::CallKind::kLockRect) | gfx::CallBit(gfx::CallKind::kUnlockRect)),
              gfx::test::Lines({"LockRect CubeTexture#3 POSITIVE_X 1 READONLY", "UnlockRect CubeTexture#3 POSITIVE_X 1",
                                "LockRect Texture#2 0 0", "LockRect Texture#2 1 NOOVERWRITE", "UnlockRect Texture#2 1",
                                "UnlockRect Texture#2 0"}));
    ReleaseAll(m, {texture, cube});
}

TEST(Texture, MemorySizeSumsTheLevelsOfTheFormat) {
    struct Case {
        int32_t format;
        uint16_t width, height;
        uint8_t mips;
        uint64_t bytes;
    };
    // The fourth case adds 4 x 2 and 2 x 1 texels of 16 bytes, 128 + 32 = 160. A mip count of 0
    // gives 0 bytes, and so does format 38, for which no texel size is known.
    const Case cases[] = {
        {kTEXFMT_DXT1, 256, 256, 9, 43690},  // 87381 texels x 4 bits / 8, truncated
        {kTEXFMT_8888, 256, 256, 9, 349524},
        {kTEXFMT_8888, 256, 256, 0, 0},
        {kTEXFMT_A32B32G32R32F, 4, 2, 2, 4 * 2 * 16 + 2 * 1 * 16},
        {kTEXFMT_L8, 1, 1, 255, 1},  // levels past the sides add nothing
        {38, 16, 16, 1, 0},
    };
    for (const Case& c : cases) {
        // The record is filled by hand and has no device object, so the size must come from these
        // four fields alone.
        Texture texture;
        texture.format = uint8_t(c.format);
        texture.width = c.width;
        texture.height = c.height;
        texture.mipCount = c.mips;
        EXPECT_EQ(texture.GetMemorySize(), c.bytes) << c.format << " " << int(c.mips);
    }
    struct Bits {
        int32_t format;
        uint32_t bits;
    };
    // Numbers that name no format, such as 29 and -1, give 0 bits. This is what makes the size of
    // such a texture 0.
    for (const Bits& b :
         {Bits{kTEXFMT_CTX1, 4}, Bits{kTEXFMT_DXN_SWIZZLE_GGGR, 8}, Bits{kTEXFMT_G8R8, 16}, Bits{kTEXFMT_G16R16, 32},
          Bits{kTEXFMT_D24FS8, 32}, Bits{kTEXFMT_G32R32F, 64}, Bits{29, 0}, Bits{-1, 0}})
        EXPECT_EQ(GetTextureFormatBits(b.format), b.bits) << b.format;
}

TEST(Texture, FormatsMapBothWays) {
    EXPECT_EQ(ToDeviceFormat(kTEXFMT_A2R10G10B10), gfx::Format::kA2R10G10B10);
    EXPECT_EQ(ToDeviceFormat(kTEXFMT_X2R10G10B10), gfx::Format::kUnknown);
    EXPECT_EQ(ToDeviceFormat(kTEXFMT_DXT1_SWIZZLE_111G), gfx::Format::kUnknown);
    // The way back is not exact for this format: it maps to a device format of its own but returns
    // as 8888, as does a device format that is no texture format at all.
    EXPECT_EQ(FromDeviceFormat(gfx::Format::kA2R10G10B10), kTEXFMT_8888);
    EXPECT_EQ(FromDeviceFormat(gfx::Format::kIndex16), kTEXFMT_8888);
    for (int32_t format = 0; format <= kTEXFMT_DXN_SWIZZLE_GGGR; ++format) {
        const gfx::Format device = ToDeviceFormat(format);
        // Skips formats that the device has no match for and the one known exception above. The
        // rest must return to the value they started from.
        if (device != gfx::Format::kUnknown && format != kTEXFMT_A2R10G10B10) {
            EXPECT_EQ(FromDeviceFormat(device), format) << format;
        }
    }
}

TEST(Texture, AnAliasHoldsAReferenceOfItsOwnAndWrappingMayKeepTheFormat) {
    test::DeviceManager m;
    Texture* source = m->CreateTexture(kTEXFMT_0888, 32, 16, 2, kTextureRenderTarget);
    Texture* alias = m->CreateTextureAlias(kTextureSupersampleX, *source);
    ASSERT_NE(alias, nullptr);
    // The alias takes its flags from the argument, with the supersampled bit added, and does not
    // inherit the source's render target bit.
    EXPECT_EQ(alias->flags, kTextureSupersampleX | kTextureSupersampled);
    EXPECT_EQ(alias->width, 32u);
    EXPECT_EQ(alias->height, 16u);
    EXPECT_EQ(alias->format, kTEXFMT_0888);
    EXPECT_EQ(alias->internal->AsTexture(), source->internal->AsTexture());
    EXPECT_FALSE(alias->internal->createdByDevice);
    // The object's address is taken now, because releasing the source clears the source pointer.
    gfx::BaseTexture* object = source->internal->AsTexture();
    m->ReleaseTexture(source);
    m->FlushDeferredReleases();
    // The count is read after the flush, since until then the queue could still hold the source's
    // reference.
    EXPECT_EQ(object->RefCount(), 1);  // the alias's own
    {
        // An empty record has no device object to share, so the alias is refused with null.
        Texture empty;
        test::TraceCapture capture;
        EXPECT_EQ(m->CreateTextureAlias(0, empty), nullptr);
    }

    // With flag bit 24 a wrap keeps the record's format.
    Texture kept;
    kept.format = kTEXFMT_A8;
    // The wrap takes over one reference, which kept.Release() gives back. Without this extra one,
    // that release would use up the alias's reference.
    object->AddRef();
    kept.WrapTexture(object, kTEXTYPE_Bitmap, kTextureKeepFormat, false);
    EXPECT_EQ(kept.format, kTEXFMT_A8);
    // The format is kept, but the number of levels is still read from the device object.
    EXPECT_EQ(kept.mipCount, 2u);
    kept.Release();
    ReleaseAll(m, {alias});
}

TEST(Texture, SwapExchangesEverythingButResidencyAndUnbindsFirst) {
    test::DeviceManager m;
    m->AddRenderContext(test::UnbindLog::Context());
    m->SetUnbindTextureFn(&test::UnbindLog::Unbind);
    test::UnbindLog::calls = 0;
    Texture* a = m->CreateTexture(kTEXFMT_8888, 16, 8, 1, kTextureStateBit0);
    Texture* b = m->CreateTexture(kTEXFMT_L8, 4, 4, 2, 0);
    // These two values mark the record itself, so that the checks after the swap can tell what
    // stays with it from what moves.
    a->ownRef = 0x51;
    a->residency[0].renderCount = 3;
    TextureInternal* aInternal = a->internal;

    // Swapping a record with itself must leave it whole and not lose its objects.
    Texture::Swap(*a, *a);
    EXPECT_EQ(a->internal, aInternal);
    EXPECT_EQ(a->width, 16u);
    EXPECT_EQ(a->flags, kTextureStateBit0);

    test::UnbindLog::calls = 0;
    Texture::Swap(*a, *b);
    // Both records may be bound somewhere, so each is unbound once.
    EXPECT_EQ(test::UnbindLog::calls, 2);
    EXPECT_EQ(b->internal, aInternal);
    EXPECT_EQ(b->width, 16u);
    EXPECT_EQ(b->format, kTEXFMT_8888);
    EXPECT_EQ(a->format, kTEXFMT_L8);
    EXPECT_EQ(a->mipCount, 2u);
    // The owning reference stays too: it names the row that points at this record, and the
    // record's address has not changed.
    EXPECT_EQ(a->ownRef, 0x51u);
    EXPECT_EQ(a->residency[0].renderCount, 3u);
    EXPECT_EQ(b->ownRef, kRsNullRef);
    // The record now has the other's flags, without bit 6, so its first byte was 0. The update
    // sets it to 2.
    EXPECT_EQ(a->UpdateStateBytes(), 0);  // returns the previous first byte
    EXPECT_EQ(a->stateBytes[0], 2);
    // A moved texel range drops every binding of its texture.
    test::UnbindLog::calls = 0;
    Texture::OnRangeMoved(b, nullptr, nullptr);
    EXPECT_EQ(test::UnbindLog::calls, 1);
    EXPECT_EQ(test::UnbindLog::last, b);
    ReleaseAll(m, {a, b});
    // The function pointer and context are taken back before the manager ends, undoing the setup
    // at the top.
    m->SetUnbindTextureFn(nullptr);
    m->RemoveRenderContext(test::UnbindLog::Context());
}

}  // namespace
}  // namespace Yx
