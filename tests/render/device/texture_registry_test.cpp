#include "render/device/texture_registry.h"

#include <gtest/gtest.h>

#include "platform/gfx/gfx_resource.h"
#include "render/device/render_device_test_support.h"
#include "render/device/texture.h"
#include "resources/rs_test_support.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using gfx::Pool;
using gfx::ResourceKind;

uint64_t LiveTextures(const test::DeviceManager& m) {
    uint64_t objects = 0;
    for (Pool pool : {Pool::kDefault, Pool::kManaged, Pool::kSystemMem})
        objects += m.Live(ResourceKind::kTexture, pool).objects;
    return objects;
}

// A UI kit texture that counts its references and rebinds.
struct CountingLink final : TextureUiLink {
    int refs = 1;
    int rebinds = 0;
    gfx::BaseTexture* object = nullptr;
    void AddRef() override { ++refs; }
    void Release() override { --refs; }
    void Reinitialise(gfx::BaseTexture* texture, uint32_t, uint32_t, Texture&) override {
        ++rebinds;
        object = texture;
    }
};

TEST(TextureRegistry, AReleasedTextureSurvivesOneFlushAndTheHolderKeepsAPlaceholder) {
    test::DeviceManager m;
    m->AddRenderContext(test::UnbindLog::Context());
    m->SetUnbindTextureFn(&test::UnbindLog::Unbind);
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
    registry.FlushReleases();
    EXPECT_EQ(LiveTextures(m), 1u);
    registry.FlushReleases();
    EXPECT_EQ(LiveTextures(m), 0u);

    // A placeholder is left alone unless the release is immediate.
    registry.Release(holder, false);
    EXPECT_EQ(holder, texture);
    registry.Release(holder, true);
    EXPECT_EQ(holder, nullptr);

    // The manager's release queues the record itself.
    Texture* another = m->CreateTexture(kTEXFMT_8888, 8, 8, 1, 0);
    m->ReleaseTexture(another);
    EXPECT_EQ(another, nullptr);
    EXPECT_EQ(registry.PendingCount(), 1u);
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
    registry.Swap(*loaded, *placeholder);
    EXPECT_TRUE(placeholder->HasDeviceObject());
    EXPECT_TRUE(registry.Contains(placeholder));
    EXPECT_FALSE(registry.Contains(loaded));
    EXPECT_EQ(registry.Count(), 1u);
    Texture::Destroy(loaded);
    m->ReleaseTexture(placeholder);
    m->FlushDeferredReleases();
}

TEST(TextureRegistry, AResetLeavesTargetsOfTheirOwnersAndRebindsUiTextures) {
    test::DeviceManager m;
    Texture* kept = m->CreateTexture(kTEXFMT_8888, 16, 16, 1, kTextureRenderTarget);
    Texture* owned = m->CreateTexture(kTEXFMT_8888, 16, 16, 1, kTextureRenderTarget | kTextureOwnerRecreates);
    Texture* queued = m->CreateTexture(kTEXFMT_8888, 16, 16, 1, kTextureRenderTarget);
    CountingLink link;
    kept->uiLink = &link;
    link.refs = 1;
    m->ReleaseTexture(queued);  // waits in queue A holding a default-pool object

    m->Textures().ReleaseDefaultPoolTextures();
    EXPECT_EQ(m.Live(ResourceKind::kTexture, Pool::kDefault).objects, 0u);
    ASSERT_EQ(m.device->Reset(m.device->Params()), gfx::Result::kOk);
    m->Textures().RestoreDefaultPoolTextures(*m.device);
    EXPECT_TRUE(kept->HasDeviceObject());
    EXPECT_FALSE(owned->HasDeviceObject());  // its owner makes it again
    EXPECT_EQ(link.rebinds, 1);
    EXPECT_EQ(link.object, kept->internal->AsTexture());
    EXPECT_EQ(link.refs, 1);  // held only during the call

    kept->uiLink = nullptr;
    m->ReleaseTexture(kept);
    m->ReleaseTexture(owned);
    m->FlushDeferredReleases();
}

class TextureRegistryBinding : public test::RsFixture {};

TEST_F(TextureRegistryBinding, TheTextureTypeIsBoundToTheRegistrysThreadWhileItLives) {
    const Rs_Descriptor& texture = Texture::StaticRsDescriptor();
    EXPECT_FALSE(texture.IsBoundThread());
    {
        test::DeviceManager m;
        EXPECT_TRUE(texture.IsBoundThread());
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
