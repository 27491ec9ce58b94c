// The screens' texture and material services on the validating device: the
// texture is a held row whose record gets its device object only when the
// device's thread makes it, at the size given, and again after a reset;
// the material shows it with "RenderVideoScreen"; without a graphics
// manager or a texture nothing is made.
#include <gtest/gtest.h>

#include "render/device/material.h"
#include "render/device/render_device_test_support.h"
#include "render/device/shader_id.h"
#include "render/device/texture.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_system.h"
#include "video/video_screen.h"

namespace Yx {
namespace {

TEST(VideoScreenServices, TheTextureIsARecordUntilTheDevicesThreadMakesIt) {
    test::DeviceManager devices(64, 64);
    ASSERT_TRUE(Rs_Init());
    const Name name = Name::Intern("Data/Binks/TV_Test.bik");
    void* made = nullptr;
    const uint32_t textureRef = CreateVideoScreenTexture(name, &made);
    ASSERT_TRUE(RsRefIsValid(textureRef));
    auto* texture = static_cast<Texture*>(made);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(TextureRef(textureRef).GetIfResident(), texture);
    EXPECT_FALSE(texture->HasDeviceObject());
    EXPECT_TRUE(texture->IsRenderTarget());
    // Held: the row keeps its record while the list keeps the entry.
    EXPECT_GE(Rs_InstanceMgr::Get()->RefCount(RsRefRow(textureRef)), 1u);

    const uint32_t materialRef = CreateVideoScreenMaterial(name, textureRef);
    const Material* material = MaterialRef(materialRef).GetIfResident();
    ASSERT_NE(material, nullptr);
    EXPECT_STREQ(material->ShaderName(), "RenderVideoScreen");
    EXPECT_EQ(material->textures[Material::kSlotDiffuse], TextureRef(textureRef));

    ASSERT_TRUE(MakeVideoTargetObject(*texture, 320, 180));
    EXPECT_TRUE(texture->HasDeviceObject());
    EXPECT_EQ(texture->width, 320u);
    EXPECT_EQ(texture->height, 180u);
    // Made once: a later frame of another size keeps it.
    EXPECT_TRUE(MakeVideoTargetObject(*texture, 16, 16));
    EXPECT_EQ(texture->width, 320u);
    // A reset takes the object away and nothing else remakes it (the
    // owner does): the video's next frame makes it again.
    texture->Release();
    EXPECT_FALSE(texture->HasDeviceObject());
    EXPECT_TRUE(MakeVideoTargetObject(*texture, 320, 180));
    EXPECT_TRUE(texture->HasDeviceObject());

    // No texture: no material.
    EXPECT_FALSE(RsRefIsValid(CreateVideoScreenMaterial(name, kRsNullRef)));
    Rs_Shutdown();
}

TEST(VideoScreenServices, WithoutAGraphicsManagerNothingIsMade) {
    ASSERT_TRUE(Rs_Init());
    void* made = &made;
    EXPECT_FALSE(RsRefIsValid(CreateVideoScreenTexture(Name::Intern("Data/Binks/TV_Test.bik"), &made)));
    EXPECT_EQ(made, nullptr);
    Rs_Shutdown();
}

}  // namespace
}  // namespace Yx
