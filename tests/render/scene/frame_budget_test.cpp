/*
 * Counts the device calls of one main pass over a fixed scene and holds each kind of call to an
 * upper limit. The fixture builds the device, the shader programs, the light volumes and one mesh
 * in a resource row. The test then fills a frame with lights and snapshots that all share that
 * mesh and one material, classifies them, and traces only the drawing. A lower limit on draws at
 * the end keeps a pass that skips work from passing as cheap.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "render/device/draw_test_support.h"
#include "render/device/material.h"
#include "render/device/mesh.h"
#include "render/device/mesh_test_support.h"
#include "render/scene/data/fixed_point_key.h"
#include "render/scene/light_volume_test_support.h"
#include "render/scene/mesh_snapshot.h"
#include "render/scene/render_mesh_test_support.h"
#include "resources/rs_test_support.h"

namespace Yx {
namespace {

using Kind = ShaderParameterKind;
using S = RenderSnapshot;

// A fixed scene, 50 meshes (one in five blended and lit per object) and 8
// point lights (two static-only), drawn by the main pass on the validating
// device. The device calls per frame are a regression budget: a change that
// sends more state than these figures fails here.
class SceneFrameBudget : public test::RsFixture {
protected:
    void SetUp() override {
        RsFixture::SetUp();
        devices = std::make_unique<test::DeviceManager>();
        // The draw context is made on the manager's own device, so the mesh, the light volumes and
        // the traced calls all belong to one device.
        draw = std::make_unique<test::DrawContext>(
            std::vector<std::string>{"RenderMesh", "ImageCopy", "RenderDeferredLightStencil",
                                     "RenderDeferredLightStencilStaticOnly", "RenderDeferredPointLight",
                                     "RenderDeferredPointLightNoSpecular"},
            std::vector<test::DrawVariable>{{"g_mModelToCamWorld", Kind::kFloat, 4},
                                            {"g_bDepth", Kind::kBool},
                                            {"g_bPointLightA", Kind::kBool},
                                            {"g_vPointLightPosA", Kind::kFloat},
                                            {"g_vPointLightColorA", Kind::kFloat},
                                            {"g_vProjectedLightAttenuation", Kind::kFloat},
                                            {"g_samSourceA", Kind::kTexture},
                                            {"g_samScreenImage", Kind::kTexture},
                                            {"g_samScreenNormal", Kind::kTexture}},
            devices->device.get());
        volume = std::make_unique<test::LightVolumeGeometry>(*devices->manager);
        mesh = devices->manager->CreateMesh();
        // The subset's material index of 0 selects the single entry that the test puts in each
        // snapshot's material list.
        test::AddStreamsSubset(*devices->manager, *mesh, {kVERTTYPE_Position}, 4, 6, false, 1)->materialIndex = 0;
        material.SetShaderName("RenderMesh");
        material.passMask = 0xFF;
        // From here the resource row owns the mesh, and the raw pointer must not be deleted by the
        // fixture.
        const int32_t row = manager->AddInstance(&Mesh::StaticRsDescriptor(), mesh);
        ASSERT_GE(row, 0);
        meshRef = MeshRef(RsRefFromRow(uint32_t(row)));
        devices->device->BeginScene();
    }
    // The order matters: the frame goes before the snapshots its drawables point at, and the
    // device manager goes last because the mesh, the volumes and the draw context were made from
    // it.
    void TearDown() override {
        devices->device->EndScene();
        frame.reset();
        snapshots.clear();
        volume.reset();
        draw.reset();
        RsFixture::TearDown();  // the row owns the mesh
        devices.reset();
    }

    std::unique_ptr<test::DeviceManager> devices;
    std::unique_ptr<test::DrawContext> draw;
    std::unique_ptr<test::LightVolumeGeometry> volume;
    Mesh* mesh = nullptr;
    MeshRef meshRef;
    Material material;
    std::unique_ptr<SceneFrame> frame = std::make_unique<SceneFrame>(false);
    // Held by pointer so that a snapshot keeps its address while the vector grows; the frame's
    // drawables store that address.
    std::vector<std::unique_ptr<StaticMeshSnapshot>> snapshots;
};

TEST_F(SceneFrameBudget, MainPassOfFiftyMeshesAndEightLights) {
    test::LookFromOrigin(*frame);
    // The lights stand 20, 25 and so on up to 55 units along the view direction with a radius of
    // 3, so the origin is outside every volume. Even ones have no specular part and the first two
    // are static-only, which mixes the kinds of light the pass has to switch between. All eight
    // are added before any snapshot takes the address of one.
    for (int i = 0; i < 8; ++i) {
        PointLightRecord light;
        light.position = frame->viewB.forward * (20.0f + float(i) * 5.0f);
        light.radius = 3.0f;
        light.intensity = 1.0f;
        light.specularIntensity = i % 2 == 0 ? 0.0f : 0.5f;
        light.staticOnly = i < 2 ? 1 : 0;
        light.distanceKey = FixedPointKey(20.0f + float(i) * 5.0f);
        frame->pointLights.PushBack(light);
    }
    for (int i = 0; i < 50; ++i) {
        snapshots.push_back(std::make_unique<StaticMeshSnapshot>());
        StaticMeshSnapshot& s = *snapshots.back();
        s.owner = frame.get();
        s.mesh = meshRef;
        s.materials.PushBack(&material);
        s.sortKey = i;
        // Every fifth mesh is blended, which makes 10 of the 50. Of the 40 opaque ones, the 20
        // with an even index are also flagged static.
        s.flags = i % 5 == 0 ? uint32_t(S::kFlag_Blended | S::kFlag_LocalLights)
                             : uint32_t(S::kFlag_Opaque | (i % 2 == 0 ? S::kFlag_StaticMesh : 0u));
        // The first light is one of 2 to 6 and the second is always 7, so the static-only lights 0
        // and 1 are not used here. For example, meshes 20 and 25 both give 20 / 10 = 25 / 10 = 2
        // and so take light 4.
        if (i % 5 == 0) {
            // Pairs of neighbours share their lights.
            s.localPointLights[0] = &frame->pointLights[uint32_t(2 + (i / 10) % 6)];
            s.localPointLights[1] = &frame->pointLights[7];
        }
        frame->drawables.PushBack(&s);
    }
    frame->targets.sceneColour = draw->MakeTexture(kTextureRenderTarget);
    frame->targets.copy = draw->MakeTexture(kTextureRenderTarget);
    frame->targets.normal = draw->MakeTexture(kTextureRenderTarget);
    frame->targets.pointLightVolume = volume->buffers;
    // Terrain and ambient meshes are switched off so that the counts come from the 50 meshes and
    // the 8 lights.
    frame->settings.options.terrain = 0;
    frame->settings.options.ambientMeshes = 0;
    draw->context->SetRenderTarget(frame->targets.sceneColour,
                                   draw->MakeTexture(kTextureRenderTarget, kTEXFMT_D24S8), true);
    // Classification has to come before the pass that draws from it. The trace starts after it, so
    // target setup and classification are not charged to the budget.
    frame->ClassifyDrawables();
    draw->StartTrace();
    frame->DrawMainPass(*draw->context);
    struct Figure {
        const char* name;
        std::vector<gfx::CallKind> kinds;
        size_t budget;
    };
    // The 66 draws are 50 meshes plus two volumes for each of 8 lights. As the final check asks
    // for at least the same number, the draw count has to be exactly 66. The other rows are upper
    // limits only.
    const Figure figures[] = {
        {"draws", {gfx::CallKind::kDrawIndexedPrimitive}, 66},
        {"render states", {gfx::CallKind::kSetRenderState}, 114},
        {"constant uploads",
         {gfx::CallKind::kSetVertexShaderConstantF, gfx::CallKind::kSetPixelShaderConstantF,
          gfx::CallKind::kSetPixelShaderConstantB, gfx::CallKind::kSetVertexShaderConstantB},
         25},
        {"sampler changes", {gfx::CallKind::kSetTexture, gfx::CallKind::kSetSamplerState}, 51},
    };
    // A figure adds up the calls of all its kinds, so constant uploads are counted by call and not
    // by how many registers each one sends.
    for (const Figure& figure : figures) {
        size_t count = 0;
        for (gfx::CallKind kind : figure.kinds)
            count += draw->Calls(kind).size();
        std::printf("%s: %zu (budget %zu)\n", figure.name, count, figure.budget);
        EXPECT_LE(count, figure.budget) << figure.name;
    }
    // Every light drew its stencil and light volumes; every mesh drew once.
    EXPECT_GE(draw->Calls(gfx::CallKind::kDrawIndexedPrimitive).size(), 50u + 16u);
}

}  // namespace
}  // namespace Yx
