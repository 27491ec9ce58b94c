/*
 * Checks how textures enter, leave and change places in the registry's list, and what happens to
 * their device objects on the way. A release takes the record off the list at once but leaves the
 * device object in a queue, so the tests ask both the registry and the device's live counts. The
 * later tests take default-pool textures through a device reset and follow the thread binding of
 * the texture type. Each test builds its own device manager and reaches the registry through it.
 */
#include "render/device/texture_registry.h"

#include <gtest/gtest.h>

#include "platform/flash/kit_memory.h"
#include "platform/flash/playback_renderer.h"
#include "platform/gfx/gfx_resource.h"
#include "render/device/render_device_test_support.h"
#include "render/device/kit_texture.h"
#include "render/device/texture.h"
#include "resources/rs_test_support.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using gfx::Pool;
using gfx::ResourceKind;

// Sums over the three pools, so that 0 means no texture is alive wherever its creation flags
// placed it.
uint64_t LiveTextures(const test::DeviceManager& m) {
    uint64_t objects = 0;
    for (Pool pool : {Pool::kDefault, Pool::kManaged, Pool::kSystemMem})
        objects += m.Live(ResourceKind::kTexture, pool).objects;
    return objects;
}

TEST(TextureRegistry, AReleasedTextureSurvivesOneFlushAndTheHolderKeepsAPlaceholder) {
    test::DeviceManager m;
    m->AddRenderContext(test::UnbindLog::Context());
    m->SetUnbindTextureFn(&test::UnbindLog::Unbind);
    // The counter is static and shared with other tests, so it starts from 0 here.
    test::UnbindLog::calls = 0;
    TextureRegistry& registry = m->Textures();
    Texture* texture = m->CreateTexture(kTEXFMT_8888, 8, 8, 1, 0);
    Texture* holder = texture;
    registry.Release(holder, false);
    EXPECT_EQ(holder, texture);  // the record the materials hold stays valid
    EXPECT_TRUE(holder->IsPlaceholder());
    EXPECT_FALSE(holder->HasDeviceObject());
    EXPECT_FALSE(registry.Contains(texture));
    // Unbound when it leaves the list, and again by the exchange.
    EXPECT_EQ(test::UnbindLog::calls, 2);
    // The first flush only moves the queued object along, so 1 texture is still live after it. The
    // second flush frees it.
    registry.FlushReleases();
    EXPECT_EQ(LiveTextures(m), 1u);
    registry.FlushReleases();
    EXPECT_EQ(LiveTextures(m), 0u);

    // A placeholder is left alone unless the release is immediate.
    registry.Release(holder, false);
    EXPECT_EQ(holder, texture);
    // The immediate form clears the caller's pointer, which the deferred form left unchanged.
    registry.Release(holder, true);
    EXPECT_EQ(holder, nullptr);

    // The manager's release queues the record itself.
    Texture* another = m->CreateTexture(kTEXFMT_8888, 8, 8, 1, 0);
    m->ReleaseTexture(another);
    EXPECT_EQ(another, nullptr);
    EXPECT_EQ(registry.PendingCount(), 1u);
    // One call empties the queue here, unlike FlushReleases above, which needed two rounds before
    // the object was gone.
    m->FlushDeferredReleases();
    EXPECT_EQ(registry.PendingCount(), 0u);
    EXPECT_EQ(LiveTextures(m), 0u);
    m->SetUnbindTextureFn(nullptr);
    m->RemoveRenderContext(test::UnbindLog::Context());
}

TEST(TextureRegistry, SwapRepairsTheListWhenOnePlaceholderTakesTheObjects) {
    test::DeviceManager m;
    TextureRegistry& registry = m->Textures();
    Texture* loaded = m->CreateTexture(kTEXFMT_8888, 8, 8, 1, 0);
    Texture* placeholder = Texture::Create(kMEMTAG_Texture);
    placeholder->flags = kTexturePlaceholder;
    // The list has to follow the device objects: the record that receives them is added and the
    // one that loses them is removed, so the count stays at 1.
    registry.Swap(*loaded, *placeholder);
    EXPECT_TRUE(placeholder->HasDeviceObject());
    EXPECT_TRUE(registry.Contains(placeholder));
    EXPECT_FALSE(registry.Contains(loaded));
    EXPECT_EQ(registry.Count(), 1u);
    // After the swap this record is unlisted and holds no device object, so it is destroyed
    // directly. The other one now has to go through the manager.
    Texture::Destroy(loaded);
    m->ReleaseTexture(placeholder);
    m->FlushDeferredReleases();
}

// The kit stops drawing from a target before its object goes, and its kit
// texture is bound to the new object after the reset.
TEST(TextureRegistry, AResetLeavesTargetsOfTheirOwnersAndRebindsKitTextures) {
    // The inner scope ends before Shutdown, so the kit's renderer, its texture and the device
    // manager are gone while the kit is still running.
    flashkit::HeapAllocator heap;
    flashkit::Startup(&heap, nullptr);
    {
        flashkit::Ref<flashkit::NullPlaybackRenderer> playback =
            flashkit::Ref<flashkit::NullPlaybackRenderer>::Adopt(new flashkit::NullPlaybackRenderer);
        flashkit::Ref<flashkit::NullPlaybackTexture> shown =
            flashkit::Ref<flashkit::NullPlaybackTexture>::Adopt(playback->CreateTexture());
        test::DeviceManager m;
        Texture* kept = m->CreateTexture(kTEXFMT_8888, 16, 16, 1, kTextureRenderTarget);
        Texture* owned = m->CreateTexture(kTEXFMT_8888, 16, 16, 1, kTextureRenderTarget | kTextureOwnerRecreates);
        Texture* queued = m->CreateTexture(kTEXFMT_8888, 16, 16, 1, kTextureRenderTarget);
        // The kit texture stores the device handle and the address of the engine record. The
        // handle changes over the reset, while the address must not.
        shown->InitFromDevice(KitDeviceTexture(*kept), 16, 16, reinterpret_cast<uintptr_t>(kept));
        kept->kitTexture = shown.Get();
        m->ReleaseTexture(queued);  // waits in queue A holding a default-pool object

        // All three targets have to give up their default-pool objects before the reset, including
        // the one that is already released and merely queued.
        m->Textures().ReleaseDefaultPoolTextures();
        EXPECT_EQ(m.Live(ResourceKind::kTexture, Pool::kDefault).objects, 0u);
        EXPECT_EQ(shown->DeviceTexture(), 0u);
        // The link from the record to the kit texture outlives the device object, which is how the
        // restore finds what to bind again.
        EXPECT_EQ(kept->kitTexture, shown.Get());
        ASSERT_EQ(m.device->Reset(m.device->Params()), gfx::Result::kOk);
        m->Textures().RestoreDefaultPoolTextures(*m.device);
        EXPECT_TRUE(kept->HasDeviceObject());
        EXPECT_FALSE(owned->HasDeviceObject());  // its owner makes it again
        EXPECT_EQ(shown->DeviceTexture(), KitDeviceTexture(*kept));
        EXPECT_NE(shown->DeviceTexture(), 0u);
        EXPECT_EQ(shown->EngineTexture(), reinterpret_cast<uintptr_t>(kept));

        m->ReleaseTexture(kept);
        m->ReleaseTexture(owned);
        m->FlushDeferredReleases();
    }
    EXPECT_EQ(flashkit::Shutdown(), 0);
}

class TextureRegistryBinding : public test::RsFixture {};

TEST_F(TextureRegistryBinding, TheTextureTypeIsBoundToTheRegistrysThreadWhileItLives) {
    const Rs_Descriptor& texture = Texture::StaticRsDescriptor();
    EXPECT_FALSE(texture.IsBoundThread());
    {
        test::DeviceManager m;
        EXPECT_TRUE(texture.IsBoundThread());
        // This drops the thread binding although the manager still lives. BindDeviceThread with
        // null then binds the calling thread again.
        m->ResetStreamingWindow();
        EXPECT_FALSE(texture.IsBoundThread());
        m->BindDeviceThread(nullptr);
        EXPECT_TRUE(texture.IsBoundThread());
        EXPECT_TRUE(m->IsDeviceThread());
    }
    EXPECT_FALSE(texture.IsBoundThread());
}

}  // namespace
}  // namespace Yx
