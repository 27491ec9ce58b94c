#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "render/device/draw_test_support.h"
#include "render/device/material.h"
#include "render/device/mesh.h"
#include "render/device/mesh_test_support.h"
#include "render/scene/mesh_snapshot.h"
#include "resources/rs_test_support.h"

namespace Yx {
namespace {

using Kind = ShaderParameterKind;

// A one-subset mesh in a resource row, drawn through a static snapshot on
// the validating device.
class MeshSnapshotDrawTest : public test::RsFixture {
protected:
    void SetUp() override {
        RsFixture::SetUp();
        devices = std::make_unique<test::DeviceManager>();
        draw = std::make_unique<test::DrawContext>(
            std::vector<std::string>{"RenderMesh"},
            std::vector<test::DrawVariable>{{"g_mModelToCamWorld", Kind::kFloat, 4}, {"g_bDepth", Kind::kBool}},
            devices->device.get());
        mesh = devices->manager->CreateMesh();
        test::AddStreamsSubset(*devices->manager, *mesh, {kVERTTYPE_Position}, 4, 6, false, 1)->materialIndex = 0;
        material.SetShaderName("RenderMesh");
        material.passMask = 0xF;
        snapshot.materials.PushBack(&material);
        devices->device->BeginScene();
    }
    void TearDown() override {
        devices->device->EndScene();
        draw.reset();
        test::DestroyMesh(*devices->manager, mesh);
        RsFixture::TearDown();
        devices.reset();
    }

    uint32_t Draws() {
        const auto count = uint32_t(draw->Calls(gfx::CallKind::kDrawIndexedPrimitive).size());
        draw->StartTrace();
        return count;
    }

    std::unique_ptr<test::DeviceManager> devices;
    std::unique_ptr<test::DrawContext> draw;
    Mesh* mesh = nullptr;
    Material material;
    StaticMeshSnapshot snapshot;
};

TEST_F(MeshSnapshotDrawTest, PassMaskFourteenDrawsOnlyBlendedOrFadingSnapshots) {
    RenderContext& context = *draw->context;
    // Not resident: nothing.
    EXPECT_FALSE(snapshot.Draw(context));
    EXPECT_FALSE(snapshot.DrawDepth(context));
    const int32_t row = manager->AddInstance(&Mesh::StaticRsDescriptor(), mesh);
    ASSERT_GE(row, 0);
    snapshot.mesh = MeshRef(RsRefFromRow(uint32_t(row)));
    struct Case {
        uint32_t flags;
        uint32_t passMask;
        bool drawn;
        uint32_t draws;
    };
    const Case cases[] = {
        {RenderSnapshot::kFlag_Opaque, 1, true, 1},
        {RenderSnapshot::kFlag_Opaque, 14, false, 0},
        {RenderSnapshot::kFlag_Opaque | RenderSnapshot::kFlag_Fading, 14, true, 2},  // depth, then colour
        {RenderSnapshot::kFlag_Blended, 14, true, 1},
        {RenderSnapshot::kFlag_Blended | RenderSnapshot::kFlag_BlendedLate, 14, true, 3},
    };
    for (const Case& c : cases) {
        snapshot.flags = c.flags;
        context.passMask = c.passMask;
        draw->StartTrace();
        EXPECT_EQ(snapshot.Draw(context), c.drawn) << c.flags;
        EXPECT_EQ(Draws(), c.draws) << c.flags << " under " << c.passMask;
        EXPECT_EQ(context.passMask, c.passMask);
        EXPECT_EQ(context.shaderOverride, nullptr);
    }
    // The row owns the mesh now.
    mesh = nullptr;
}

}  // namespace
}  // namespace Yx
