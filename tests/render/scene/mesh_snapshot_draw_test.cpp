/*
 * Draws mesh and decal snapshots on a device that records its calls, then counts the draws and
 * reads back the shader variables. The fixture makes one mesh, which Resident() hands to a
 * resource row; a test points its snapshot at that row, sets the snapshot's flags and the
 * context's pass mask, and calls Draw. Draws() and StreamOffsets() read the recorded trace and
 * start a new one, so each result covers just the calls since the last. The context is shared by
 * the draws of a test, which is why several tests check that its pass mask and shader override are
 * unchanged afterwards.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "animation/skinning_block.h"
#include "render/device/draw_test_support.h"
#include "render/device/material.h"
#include "render/device/mesh.h"
#include "render/device/mesh_test_support.h"
#include "render/device/shader_id.h"
#include "render/device/vertex_buffer.h"
#include "render/scene/decal_snapshot.h"
#include "render/scene/light_records.h"
#include "render/scene/mesh_snapshot.h"
#include "render/scene/scene_frame.h"
#include "resources/rs_test_support.h"

namespace Yx {
namespace {

using Kind = ShaderParameterKind;

// A one-subset mesh in a resource row, drawn through a static snapshot on
// the validating device.
class MeshSnapshotDrawTest : public test::RsFixture {
protected:
    // The device manager comes first because the draw context is built on its device. The scene is
    // opened last, so that the body of a test runs between BeginScene and EndScene.
    void SetUp() override {
        RsFixture::SetUp();
        devices = std::make_unique<test::DeviceManager>();
        draw = std::make_unique<test::DrawContext>(
            std::vector<std::string>{"RenderMesh", "RenderDecal"},
            std::vector<test::DrawVariable>{{"g_mModelToCamWorld", Kind::kFloat, 4},
                                            {"g_bDepth", Kind::kBool},
                                            {"g_bShadowRec", Kind::kBool},
                                            {"g_bPointLightA", Kind::kBool},
                                            {"g_samShadowOverlay", Kind::kTexture},
                                            {"g_samShadowMapAtlas", Kind::kTexture},
                                            {"g_vFoliageMotionStrength", Kind::kFloat},
                                            {"g_vWind", Kind::kFloat},
                                            {"g_vFoliageOffset", Kind::kFloat}},
            devices->device.get());
        mesh = devices->manager->CreateMesh();
        // Material index 0 refers to the snapshot's material list, where the fixture's own
        // material is put first a few lines below.
        test::AddStreamsSubset(*devices->manager, *mesh, {kVERTTYPE_Position}, 4, 6, false, 1)->materialIndex = 0;
        material.SetShaderName("RenderMesh");
        // 0xF admits the material to passes 1, 2, 4 and 8, so by default what a test sees left out
        // was left out by the snapshot and not by the material.
        material.passMask = 0xF;
        snapshot.materials.PushBack(&material);
        devices->device->BeginScene();
    }
    // The device manager is released last, because RsFixture::TearDown may still drop rows that
    // own meshes made by it. The mesh pointer is null here when a row has taken it over.
    void TearDown() override {
        devices->device->EndScene();
        draw.reset();
        test::DestroyMesh(*devices->manager, mesh);
        RsFixture::TearDown();
        devices.reset();
    }

    // Restarts the trace after counting, so two calls in a row report separate draws and not a
    // running total.
    uint32_t Draws() {
        const auto count = uint32_t(draw->Calls(gfx::CallKind::kDrawIndexedPrimitive).size());
        draw->StartTrace();
        return count;
    }

    // The mesh into a resource row (which owns it from then on).
    MeshRef Resident() {
        const int32_t row = manager->AddInstance(&Mesh::StaticRsDescriptor(), mesh);
        EXPECT_GE(row, 0);
        // Cleared so that TearDown does not destroy a mesh that now belongs to the row. Code that
        // needs to edit the mesh through this pointer has to do so before calling Resident().
        mesh = nullptr;
        return MeshRef(RsRefFromRow(uint32_t(row)));
    }
    // The stream offset of each draw since the trace started.
    std::vector<uint32_t> StreamOffsets() {
        std::vector<uint32_t> out;
        // Kept across entries, since a stream binding stays in force until it is replaced: a draw
        // without a new binding is reported with the offset of the one before.
        uint32_t offset = 0;
        devices->device->StopTrace();
        for (const gfx::TraceEntry& e : devices->device->GetTrace().Entries()) {
            if (e.kind == gfx::CallKind::kSetStreamSource && e.args[0] == 0)
                offset = e.args[2];
            if (e.kind == gfx::CallKind::kDrawIndexedPrimitive)
                out.push_back(offset);
        }
        draw->StartTrace();
        return out;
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
    // The snapshot has no mesh reference yet, so both entry points must return false instead of
    // drawing.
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
    // 14 is 2 + 4 + 8, the passes an ordinary opaque snapshot sits out. The three draws of the
    // late blended one match the count that the test for pass fourteen breaks down: depth and
    // colour under 8, then colour under 6.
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
        // Drawing under 14 changes the pass mask and shader override on the way. If they were not
        // put back, the next snapshot drawn with this context would use the wrong pass or the
        // depth shader.
        EXPECT_EQ(context.passMask, c.passMask);
        EXPECT_EQ(context.shaderOverride, nullptr);
    }
    // The row owns the mesh now.
    mesh = nullptr;
}

TEST_F(MeshSnapshotDrawTest, NearMeshesReceiveShadowsAndBlendedPassesBindObjectLights) {
    RenderContext& context = *draw->context;
    SceneFrame frame(false);
    frame.targets.shadowOverlay = draw->MakeTexture();
    frame.targets.shadowAtlas = draw->MakeTexture();
    Texture* white = draw->MakeTexture();
    // Stands in for the frame's shadow textures when the mesh is not near, so its address is what
    // the distant rows must find in both samplers.
    context.defaultTextures[kDefaultTextureWhite] = white;
    frame.pointLights.PushBack(PointLightRecord());
    frame.pointLights[0].intensity = 1.0f;
    frame.pointLights[0].radius = 5.0f;
    snapshot.mesh = Resident();
    snapshot.owner = &frame;
    snapshot.localPointLights[0] = &frame.pointLights[0];
    struct Case {
        uint8_t nearByte;
        uint32_t passMask;
        uint32_t extraFlags;
        bool lit;
    };
    // The near byte chooses the shadow textures and the pass mask chooses the lights, and the two
    // do not affect each other. Passes 2 and 4 bind the local light; pass 1 does so only with the
    // extra flag, and 0x40 does not.
    const Case cases[] = {
        {1, 1, 0, false},
        {0, 1, 0, false},
        {0, 2, 0, true},
        {0, 4, 0, true},
        {1, 1, RenderSnapshot::kFlag_LightsEveryPass, true},
        {1, 0x40, 0, false},
    };
    for (const Case& c : cases) {
        snapshot.nearByte = c.nearByte;
        // The flags are rebuilt for each row, so the extra flag of one case does not carry over
        // into the next.
        snapshot.flags = RenderSnapshot::kFlag_Opaque | RenderSnapshot::kFlag_LocalLights | c.extraFlags;
        context.passMask = c.passMask;
        ASSERT_TRUE(snapshot.Draw(context));
        const bool near = c.nearByte != 0;
        EXPECT_EQ(draw->Bool(ShaderVars::g_bShadowRec), near);
        EXPECT_EQ(draw->Slot(ShaderVars::g_samShadowOverlay).texture,
                  (near ? frame.targets.shadowOverlay : white)->internal);
        EXPECT_EQ(draw->Slot(ShaderVars::g_samShadowMapAtlas).texture,
                  (near ? frame.targets.shadowAtlas : white)->internal);
        EXPECT_EQ(draw->Bool(ShaderVars::g_bPointLightA), c.lit) << c.passMask << " " << c.extraFlags;
    }
    // The context must not keep pointing at a texture of this test once the test has ended.
    context.defaultTextures[kDefaultTextureWhite] = nullptr;
}

TEST_F(MeshSnapshotDrawTest, TheOpaqueOnlyDepthListSkipsSnapshotsThatAreNotOpaque) {
    RenderContext& context = *draw->context;
    SceneFrame frame(false);
    DynamicMeshSnapshot dynamic;
    // Both kinds of snapshot share one mesh, so the filter is tried on a static and on a dynamic
    // snapshot with the same geometry.
    snapshot.mesh = dynamic.mesh = Resident();
    dynamic.materials.PushBack(&material);
    snapshot.owner = dynamic.owner = &frame;
    Array<RenderSnapshot*> list(kMEMTAG_SceneGraph);
    list.PushBack(&snapshot);
    list.PushBack(&dynamic);
    context.passMask = 1;
    context.shaderOverride = &ShaderId::BuiltIn(ShaderIds::RenderMesh);
    draw->StartTrace();
    frame.DrawDepthList(context, list);
    // The unfiltered count is measured and not assumed; the rows below compare with it, and it
    // must be above zero or the rows expecting draws would prove nothing.
    const uint32_t both = Draws();
    ASSERT_GT(both, 0u);
    struct Case {
        uint32_t flags;
        bool opaqueOnly;
        uint32_t draws;
    };
    // Opaque and fading together do not count as opaque for the filtered list, although the opaque
    // flag is set. Without the filter the same flags draw both snapshots.
    const Case cases[] = {
        {RenderSnapshot::kFlag_Opaque, true, both},
        {RenderSnapshot::kFlag_Opaque | RenderSnapshot::kFlag_Fading, true, 0},
        {RenderSnapshot::kFlag_Blended, true, 0},
        {RenderSnapshot::kFlag_Opaque | RenderSnapshot::kFlag_Fading, false, both},
        {RenderSnapshot::kFlag_Blended, false, both},
    };
    for (const Case& c : cases) {
        snapshot.flags = dynamic.flags = c.flags;
        frame.DrawDepthList(context, list, c.opaqueOnly);
        EXPECT_EQ(Draws(), c.draws) << c.flags << (c.opaqueOnly ? " opaque only" : "");
        // The filter is passed on through this field of the frame. Left set, it would make the
        // next unfiltered list skip its fading and blended snapshots.
        EXPECT_FALSE(frame.opaqueDepthOnly);
    }
    context.shaderOverride = nullptr;
}

TEST_F(MeshSnapshotDrawTest, BlendShapedPartsDrawFromTheirRingSlice) {
    // Part 0 moved by weight 0 (0.5), part 1 by weight 1 (below the
    // threshold): only part 0 takes a slice of the ring.
    MeshSubset* shaped = mesh->subsets[0];
    // The number pushed is an index into the weights below and not a weight: the first part reads
    // 0.5, the second -0.0005.
    shaped->blendShapeWeights.PushBack(0);
    MeshSubset* still =
        test::AddStreamsSubset(*devices->manager, *mesh, {kVERTTYPE_Position}, 4, 6, false, 7);
    still->blendShapeWeights.PushBack(1);
    const uint32_t stride = GetVertexStride(kVERTTYPE_Position);
    // The ring starts out filled with a known pattern, so the comparison further down shows that
    // the part's vertices were really written over it.
    const test::Bytes pattern = test::Pattern(16 * stride, 99);
    VertexDescription description;
    description.data = pattern.data();
    description.count = 16;
    description.vertexType = kVERTTYPE_Position;
    VertexBufferRecord* ring = devices->manager->CreateVertexBuffer(kMEMTAG_Mesh, kVertexBufferManaged, description);
    ASSERT_NE(ring, nullptr);
    // Read before Finalize, as the reference for what should appear in the ring.
    const test::Bytes shapedBytes = test::BufferBytes(shaped->streams[0]->Device()->Buffer());

    DynamicMeshSnapshot dynamic;
    dynamic.mesh = Resident();
    dynamic.materials.PushBack(&material);
    const float weights[2] = {0.5f, -0.0005f};
    RingSlice slices[2];
    BlendShapeCopy copy;
    copy.weights = weights;
    copy.weightCount = 2;
    copy.slices = slices;
    copy.sliceCapacity = 2;
    dynamic.blendShapes = &copy;
    SceneFrame frame(false);
    frame.TakeRing(ring, 16 * stride, 0);
    // Finalize chooses the parts whose weight counts, takes room for them in the frame's ring,
    // writes their vertices and records slice and ring in the copy. Draw later finds the slices
    // there.
    dynamic.Finalize(frame, nullptr);
    ASSERT_EQ(copy.sliceCount, 1u);
    EXPECT_EQ(copy.ring, ring);
    EXPECT_EQ(slices[0].part, 0u);
    // After the guard at 0: the next vertex boundary.
    EXPECT_EQ(slices[0].byteOffset, stride);
    const test::Bytes ringBytes = test::BufferBytes(ring->Device()->Buffer());
    // The part was given a weight index but no shape data of its own, so its slice must equal the
    // source vertices byte for byte.
    EXPECT_TRUE(std::equal(shapedBytes.begin(), shapedBytes.end(), ringBytes.begin() + stride));

    RenderContext& context = *draw->context;
    context.passMask = 1;
    draw->StartTrace();
    ASSERT_TRUE(dynamic.Draw(context));
    // The shaped part reads from its slice, one stride into the ring; the other one must bind its
    // own stream again at offset 0, or it would inherit the slice.
    EXPECT_EQ(StreamOffsets(), (std::vector<uint32_t>{stride, 0}));
    // An offset off the vertex boundary would draw from the wrong vertex:
    // refused, the part draws unshaped.
    slices[0].byteOffset = stride + 1;
    ASSERT_TRUE(dynamic.Draw(context));
    EXPECT_EQ(StreamOffsets(), (std::vector<uint32_t>{0, 0}));

    // A ring without room for the part (the slice would cover the guard):
    // no slice, the part draws unshaped.
    DynamicMeshSnapshot starved;
    starved.mesh = dynamic.mesh;
    // The copy brings along the weights and the slice storage. Count and ring are cleared so that
    // whatever they show afterwards was put there by Finalize.
    BlendShapeCopy starvedCopy = copy;
    starvedCopy.sliceCount = 0;
    starvedCopy.ring = nullptr;
    starved.blendShapes = &starvedCopy;
    // The part needs 4 vertices and may start no earlier than one stride, behind the guard, so it
    // would end at 5 strides in a ring of 4.
    frame.TakeRing(ring, 4 * stride, 0);
    starved.Finalize(frame, nullptr);
    EXPECT_EQ(starvedCopy.sliceCount, 0u);
    EXPECT_EQ(starvedCopy.ring, nullptr);
    // The ring is released on the next line, so the frame must let go of its pointer first.
    frame.ring = nullptr;
    devices->manager->ReleaseVertexBuffer(ring);
}

TEST_F(MeshSnapshotDrawTest, DecalsDrawTheQuadWithACopyOfTheirMaterial) {
    auto* shared = new Material;
    shared->SetShaderName("RenderMesh");
    shared->transparency = 0.5f;
    const int32_t row = manager->AddInstance(&Material::StaticRsDescriptor(), shared);
    ASSERT_GE(row, 0);
    DecalRecord record;
    record.opacity = 1.0f;
    record.lifetime = 10.0f;
    DecalSnapshot decal(record);
    RenderContext& context = *draw->context;
    // With all bits set the pass mask cannot be the reason for a refusal; what is left is the
    // missing material or the missing model.
    context.passMask = 0xFFFFFFFFu;
    // No material, then no model: nothing.
    DecalSnapshot::SetDecalModel(mesh);
    EXPECT_FALSE(decal.Draw(context));
    decal.material = MaterialRef(RsRefFromRow(uint32_t(row)));
    DecalSnapshot::SetDecalModel(nullptr);
    EXPECT_FALSE(decal.Draw(context));

    DecalSnapshot::SetDecalModel(mesh);
    draw->StartTrace();
    // One draw for the quad. The decal needs its own shader, which it must set on a copy, because
    // the material in the row is shared with whatever else uses it.
    EXPECT_TRUE(decal.Draw(context));
    EXPECT_EQ(Draws(), 1u);
    // The shared material keeps its shader: other meshes draw with it.
    EXPECT_STREQ(shared->ShaderName(), "RenderMesh");
    // The model is static state of DecalSnapshot, and the mesh is destroyed in TearDown, so the
    // pointer may not outlive the test.
    DecalSnapshot::SetDecalModel(nullptr);
}

TEST_F(MeshSnapshotDrawTest, PassFourteenDrawsDepthAndColourUnderEightThenColourUnderSix) {
    RenderContext& context = *draw->context;
    snapshot.mesh = Resident();
    constexpr uint32_t kFadingBlended = RenderSnapshot::kFlag_Fading | RenderSnapshot::kFlag_Blended;
    // The material's passes tell the draws apart: depth and colour under 8,
    // colour under 6.
    const struct {
        uint32_t flags;
        uint32_t materialPasses;
        uint32_t draws;
    } cases[] = {
        {kFadingBlended, 0xF, 3}, {kFadingBlended, 8, 2}, {kFadingBlended, 6, 1}, {kFadingBlended, 1, 0},
        {RenderSnapshot::kFlag_Opaque, 0xF, 0},
    };
    for (const auto& c : cases) {
        snapshot.flags = c.flags;
        // The draw under 8 needs a material with bit 8 and the one under 6 a material with bit 2
        // or 4. 0xF meets both and gives 2 + 1 = 3 draws, 8 gives 2, 6 gives 1, and 1 shares no
        // bit with either.
        material.passMask = c.materialPasses;
        context.passMask = 14;
        draw->StartTrace();
        snapshot.Draw(context);
        EXPECT_EQ(Draws(), c.draws) << c.flags << " passes " << c.materialPasses;
        EXPECT_EQ(context.passMask, 14u);
        EXPECT_EQ(context.shaderOverride, nullptr);
        // The depth draw turns this shader variable on; it has to be off again at the end, or
        // later colour draws would run as depth draws.
        EXPECT_FALSE(draw->Bool(ShaderVars::g_bDepth));
    }
}

TEST_F(MeshSnapshotDrawTest, DepthCastersOnlyAndFadeAlphaChooseWhatDraws) {
    RenderContext& context = *draw->context;
    snapshot.mesh = Resident();
    const Mesh& data = *snapshot.mesh.GetIfResident();
    context.passMask = 1;
    context.shaderOverride = &ShaderId::BuiltIn(ShaderIds::RenderMesh);
    // The two flag words differ in bit 0x20 alone, so that bit is what keeps a snapshot out when
    // depthCastersOnly is set. The return value must agree with the number of draws.
    for (const auto& c : {std::pair{0x21u, 0u}, std::pair{0x01u, 1u}}) {
        snapshot.flags = c.first;
        MeshDrawRecord params;
        params.depthCastersOnly = 1;
        draw->StartTrace();
        EXPECT_EQ(snapshot.DrawShadowDepth(params, context, data), c.second != 0) << c.first;
        EXPECT_EQ(Draws(), c.second) << c.first;
    }
    context.shaderOverride = nullptr;
    // A fading snapshot below full alpha selects every material's faded
    // passes (here pass 2), at full alpha its own (pass 1).
    material.passMask = 1;
    material.fadedPassMask = 2;
    // The fading flag stays set for the four rows, so the fade value decides: at 1.0 the material
    // draws in pass 1, and at 0.99 it has already moved to pass 2 and is absent from pass 1.
    snapshot.flags = RenderSnapshot::kFlag_Opaque | RenderSnapshot::kFlag_Fading;
    const struct {
        float alpha;
        uint32_t passMask;
        uint32_t draws;
    } fades[] = {{1.0f, 1, 1}, {0.99f, 1, 0}, {0.99f, 2, 1}, {1.0f, 2, 0}};
    for (const auto& f : fades) {
        snapshot.fade = f.alpha;
        context.passMask = f.passMask;
        draw->StartTrace();
        snapshot.Draw(context);
        EXPECT_EQ(Draws(), f.draws) << f.alpha << " under " << f.passMask;
    }
}

TEST_F(MeshSnapshotDrawTest, FoliageConstantsRampWithTheSizeMetric) {
    RenderContext& context = *draw->context;
    snapshot.mesh = Resident();
    float block[MeshSnapshot::kSwayFloats] = {};
    // Wind x and z get different values so that a swapped or repeated component would show. The
    // offset is set in its fourth float, the one read back below.
    block[MeshSnapshot::kSway_Wind] = 2.0f;
    block[MeshSnapshot::kSway_Wind + 2] = 4.0f;
    block[MeshSnapshot::kSway_Offset + 3] = 9.0f;
    snapshot.swayBlock = block;
    const struct {
        float size;
        float a;
        // Two ramps run over the size, one after the other. At 0.075 the first is halfway and the
        // second still 0; at 0.1425 the first is full and the second halfway.
        float b;
    } cases[] = {{0.075f, 0.5f, 0.0f}, {0.2f, 1.0f, 1.0f}, {0.01f, 0.0f, 0.0f}, {0.1425f, 1.0f, 0.5f}};
    context.passMask = 1;
    for (const auto& c : cases) {
        snapshot.screenSize = c.size;
        ASSERT_TRUE(snapshot.Draw(context));
        const float* strength = draw->Floats(ShaderVars::g_vFoliageMotionStrength);
        EXPECT_NEAR(strength[0], c.a, 1e-5f) << c.size;
        EXPECT_NEAR(strength[1], c.b, 1e-5f) << c.size;
        EXPECT_NEAR(strength[2], c.b, 1e-5f) << c.size;
        // The wind is scaled by the first ramp, so at size 0.075 the 2 and 4 from the block arrive
        // as 1 and 2. The foliage offset is passed on unscaled and stays 9 at each size.
        EXPECT_NEAR(draw->Floats(ShaderVars::g_vWind)[0], 2.0f * c.a, 1e-5f);
        EXPECT_NEAR(draw->Floats(ShaderVars::g_vWind)[2], 4.0f * c.a, 1e-5f);
        EXPECT_EQ(draw->Floats(ShaderVars::g_vFoliageOffset)[3], 9.0f);
    }
}

TEST_F(MeshSnapshotDrawTest, ASkinnedMeshNeedingMoreBonesThanItsPaletteIsNotDrawn) {
    RenderContext& context = *draw->context;
    // The highest joint index is 3, so the palette must have at least 4 matrices, for joints 0 to
    // 3. It is set before Resident() because that call clears the fixture's mesh pointer.
    mesh->subsets[0]->maxJoint = 3;
    DynamicMeshSnapshot dynamic;
    dynamic.mesh = Resident();
    dynamic.materials.PushBack(&material);
    SkinningMatrix matrices[4];
    SkinningBlockHeader palette;
    palette.matrices = matrices;
    const Mesh& data = *dynamic.mesh.GetIfResident();
    context.passMask = 1;
    // With 3 matrices joint 3 would read past the end of the palette, so the draw is refused as a
    // whole; with 4 the same mesh is drawn. The array has 4 entries in both cases, so the count
    // alone decides.
    for (const auto& c : {std::pair{uint16_t(3), 0u}, std::pair{uint16_t(4), 1u}}) {
        palette.count = c.first;
        dynamic.skinning = &palette;
        MeshDrawRecord params;
        draw->StartTrace();
        EXPECT_EQ(dynamic.DrawColour(params, context, data), c.second != 0) << c.first;
        EXPECT_EQ(Draws(), c.second) << c.first;
    }
}

}  // namespace
}  // namespace Yx
