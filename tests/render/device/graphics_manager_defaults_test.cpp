// The graphics manager's default resources over the resource system: the
// textures an install has are loaded and kept, the others stay null; the
// sky box is made at run time; everything is given back at the end.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/gfx/gfx_test_support.h"
#include "platform/gfx/validating_device.h"
#include "render/device/graphics_manager.h"
#include "render/device/index_buffer.h"
#include "render/device/mesh.h"
#include "render/device/render_context.h"
#include "render/device/render_device_test_support.h"
#include "render/device/texture.h"
#include "render/device/vertex_buffer.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"
#include "resources/rs_test_support.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// Adds a validating device to the resource system fixture. Tests may add pack files first and then
// call Make, since the manager looks for its default textures while it is being created.
class GraphicsManagerDefaults : public test::RsFixture {
protected:
    void SetUp() override {
        test::RsFixture::SetUp();
        device = gfx::test::MakeDevice(64, 64);
    }
    void TearDown() override {
        // A test may already have destroyed the manager itself. The order matters: the manager
        // gives back its resources, the resource system then shuts down, and only after that can
        // the device be checked for leaks.
        if (GraphicsManager::Get() != nullptr)
            GraphicsManager::Destroy();
        test::RsFixture::TearDown();
        gfx::test::DestroyExpectingNoLeaks(device);
    }
    GraphicsManager* Make() {
        // Create takes the size by reference and may change it, so it needs variables rather than
        // literals.
        int32_t width = 64;
        int32_t height = 64;
        return GraphicsManager::Create(width, height, 0, nullptr, device.get());
    }
    std::unique_ptr<gfx::ValidatingDevice> device;
};

TEST_F(GraphicsManagerDefaults, TexturesOfTheInstallAreKeptAndContextsCopyThem) {
    // Different widths, 4 and 8, let the checks below tell the two textures apart if they were
    // swapped.
    const std::string white = test::TexturePayload(*device, 4);
    const std::string noise = test::TexturePayload(*device, 8);
    ASSERT_NE(AddFile("Common.pack",
                      {{GraphicsManager::DefaultTextureName(kDefaultTextureWhite), &Texture::StaticRsDescriptor(),
                        white},
                       {GraphicsManager::DefaultTextureName(kDefaultTextureNoise), &Texture::StaticRsDescriptor(),
                        noise}}),
              nullptr);
    GraphicsManager* manager = Make();
    ASSERT_NE(manager, nullptr);
    Texture* whiteTexture = manager->DefaultTextureObject(kDefaultTextureWhite);
    ASSERT_NE(whiteTexture, nullptr);
    EXPECT_EQ(whiteTexture->width, 4u);
    ASSERT_NE(manager->DefaultTextureObject(kDefaultTextureNoise), nullptr);
    EXPECT_EQ(manager->DefaultTextureObject(kDefaultTextureNoise)->width, 8u);
    // These names have no entry in the pack, and a missing default texture leaves a null slot
    // without failing Create.
    for (uint32_t index : {kDefaultTextureBlack, kDefaultTextureGray, kDefaultTextureGrid, kDefaultTextureNormal})
        EXPECT_EQ(manager->DefaultTextureObject(index), nullptr) << index;
    EXPECT_FALSE(manager->DefaultTextureRef(kDefaultTextureBlack).IsValid());
    for (uint32_t i = 0; i < GraphicsManager::kDefaultModelCount; ++i)
        EXPECT_EQ(manager->DefaultModel(i), nullptr) << i;
    // The screen quad exists although the pack holds no model, so it does not depend on the
    // install.
    EXPECT_NE(manager->ScreenQuadVertices(), nullptr);
    EXPECT_NE(manager->ScreenQuadIndices(), nullptr);

    RenderContext* context = manager->CreateRenderContext();
    // The context holds the same pointer as the manager, not a second texture.
    EXPECT_EQ(context->defaultTextures[kDefaultTextureWhite], whiteTexture);
    EXPECT_EQ(context->unitBox.indices, nullptr);

    // The reference helpers: resident rows answer at once, an unresolved
    // name answers null and requests nothing.
    const TextureRef whiteRef = manager->DefaultTextureRef(kDefaultTextureWhite);
    EXPECT_EQ(whiteRef.GetIfResident(), whiteTexture);
    EXPECT_EQ(whiteRef.GetOrLoad(), whiteTexture);
    const TextureRef none;
    none.RequestLoad(3);
    EXPECT_EQ(none.GetIfResident(), nullptr);
    EXPECT_EQ(none.GetOrLoad(), nullptr);

    // The manager's end gives back what it acquired (the device checks that
    // nothing is left at the fixture's end).
    EXPECT_GE(Rs_InstanceMgr::Get()->LockCount(whiteRef.Row()), 1u);
    GraphicsManager::Destroy();
    // whiteRef is still in scope here, so a count of 0 also shows that a reference alone does not
    // lock its row. whiteTexture must not be used after this point.
    EXPECT_EQ(Rs_InstanceMgr::Get()->LockCount(whiteRef.Row()), 0u);
}

// The sky box: 24 positions, 12 triangles with the listed winding, the
// unit bounds, drawn with the run-time material.
TEST_F(GraphicsManagerDefaults, TheSkyBoxIsMadeAtRunTime) {
    // No pack file is added, so everything checked below has to be built by the manager itself.
    GraphicsManager* manager = Make();
    ASSERT_NE(manager, nullptr);
    Mesh* skyBox = manager->SkyBox();
    ASSERT_NE(skyBox, nullptr);
    ASSERT_EQ(skyBox->subsets.Count(), 1u);
    const MeshSubset& subset = *skyBox->subsets[0];
    ASSERT_NE(subset.indices, nullptr);
    EXPECT_EQ(subset.indices->Count(), 36u);
    EXPECT_EQ(subset.indices->Count() / 3, 12u);
    ASSERT_EQ(subset.streams.Count(), 1u);
    // Four corners for each of six faces; corners are not shared between faces.
    EXPECT_EQ(subset.streams[0]->VertexCount(), 24u);
    // The distance from the centre to a corner of a box reaching from -1 to 1 on each axis: the
    // root of 1 + 1 + 1.
    EXPECT_FLOAT_EQ(skyBox->sphere.radius, std::sqrt(3.0f));
    EXPECT_EQ(skyBox->materials.Count(), 1u);
    EXPECT_TRUE(skyBox->materials[0].IsValid());
    // The bytes are read as uint16_t below, which is only right for 16-bit indices.
    EXPECT_FALSE(subset.indices->Is32Bit());
    ASSERT_NE(subset.indices->Buffer(), nullptr);
    void* bytes = nullptr;
    // 36 indices of 2 bytes make 72 bytes, the whole buffer.
    ASSERT_EQ(subset.indices->Buffer()->Lock(0, 72, gfx::kLockReadOnly, &bytes), gfx::Result::kOk);
    const uint16_t* indices = static_cast<const uint16_t*>(bytes);
    // Two triangles over vertices 0 to 3. The last face uses 20 to 23 and lists its corners in
    // another order, so one pattern with an offset would not reproduce both.
    const uint16_t firstFace[6] = {2, 3, 0, 1, 0, 3};
    const uint16_t lastFace[6] = {20, 22, 21, 23, 21, 22};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(indices[i], firstFace[i]) << i;
        // Five faces of six indices come before the last one, so it starts at 30.
        EXPECT_EQ(indices[30 + i], lastFace[i]) << i;
    }
    // The loop uses EXPECT rather than ASSERT, so a mismatch does not skip this unlock.
    subset.indices->Buffer()->Unlock();
}

}  // namespace
}  // namespace Yx
