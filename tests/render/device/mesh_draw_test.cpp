/*
 * Draws small meshes on a test device and judges the result by the device's call trace and by the
 * values left in the shader variables. The fixture opens a scene and starts a trace; a test then
 * adds subsets and materials, builds a MeshDrawRecord and calls DrawMesh or DrawMeshDepth. Draws
 * turns the trace into one entry per successful draw and starts a new trace, so anything else
 * wanted from the trace has to be read before it. A few tests leave meshes out and check
 * SetMaterialConstants or RenderCubeMapFace directly.
 */
#include "render/device/mesh_draw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "render/device/draw_test_support.h"
#include "render/device/material.h"
#include "render/device/mesh.h"
#include "render/device/mesh_test_support.h"
#include "render/device/texture_registry.h"
#include "resources/rs_test_support.h"

namespace Yx {
namespace {

using K = ShaderParameterKind;

// The variables the test programs declare. The skinning palette has 6 registers of 4 floats,
// exactly enough for two joints of 12 floats each.
std::vector<test::DrawVariable> MeshVariables() {
    return {{"g_mModelToCamWorld", K::kFloat, 4},  {"g_vSpecularColor", K::kFloat},
            {"g_vEnvironmentMapColor", K::kFloat}, {"g_vGlowColor", K::kFloat},
            {"g_vLayerFloats", K::kFloat},         {"g_vFogColor", K::kFloat},
            {"g_vTransparencyFloats", K::kFloat},  {"g_bDepth", K::kBool},
            {"g_samAlbedo", K::kTexture, 0},       {"g_samLayer1", K::kTexture, 0},
            {"g_avSkinningMatrices", K::kFloat, 6}};
}

// One drawn subset: its vertex count (each subset has its own) and the cull
// word and stencil reference in force.
struct Drawn {
    uint32_t vertices;
    uint32_t cull;
    uint32_t stencilRef;
    // In bytes, unlike the offsets given to a draw record, which count vertices.
    uint32_t streamOffset;
};

// Owns everything a draw needs and hands out raw pointers to it, so those pointers are good only
// until TearDown.
class MeshDrawTest : public test::RsFixture {
protected:
    // The device comes first because the draw context is built on a raw pointer to it. The trace
    // starts last, which keeps the creation of the mesh and the opening of the scene out of what
    // the tests read.
    void SetUp() override {
        RsFixture::SetUp();
        devices = std::make_unique<test::DeviceManager>();
        draw = std::make_unique<test::DrawContext>(std::vector<std::string>{"RenderMesh", "RenderHair"},
                                                   MeshVariables(), devices->device.get());
        mesh = devices->manager->CreateMesh();
        devices->device->BeginScene();
        draw->StartTrace();
    }
    // Undoes SetUp with the device manager going last: the context points at its device, and the
    // mesh has to be handed back to its manager while that still exists.
    void TearDown() override {
        devices->device->EndScene();
        draw.reset();
        test::DestroyMesh(*devices->manager, mesh);
        materials.clear();
        RsFixture::TearDown();
        devices.reset();
    }

    RenderContext& Context() { return *draw->context; }

    // A subset of vertexCount vertices (distinct per subset: the trace tells
    // the draws apart by it) drawn with material index.
    MeshSubset* Subset(uint32_t vertexCount, uint8_t material) {
        MeshSubset* subset =
            test::AddStreamsSubset(*devices->manager, *mesh, {kVERTTYPE_Position}, vertexCount, 6, false, 1);
        // An index into the material list of the draw record. It is not checked here, so a test
        // can point a subset past the end of the list on purpose.
        subset->materialIndex = material;
        return subset;
    }

    // Each material sits in its own allocation, so pointers returned earlier stay good when the
    // vector grows. The pass mask is set after the shader name, so that nothing derived from the
    // name can replace it.
    Material* NewMaterial(const char* shader = "RenderMesh") {
        materials.push_back(std::make_unique<Material>());
        Material* m = materials.back().get();
        m->SetShaderName(shader);
        m->passMask = 1;
        return m;
    }

    // Makes a texture that counts as loaded without reading a file: the instance gets a row in the
    // resource manager, the row becomes its own reference, and the device's texture registry is
    // told about it. A reference is then added by hand before the value is returned.
    uint32_t LoadedTexture() {
        Texture* texture = Texture::Create(kMEMTAG_Texture);
        const int32_t row = manager->AddInstance(&Texture::StaticRsDescriptor(), texture);
        texture->ownRef = RsRefFromRow(uint32_t(row));
        devices->manager->Textures().Add(texture);
        RsRefBase(texture->ownRef).AddRef();
        return texture->ownRef;
    }

    MeshDrawRecord Record(const std::vector<const Material*>& list) {
        // The record stores only a pointer to the list, so the list is copied into a member that
        // outlives the call. A second call replaces that member, after which an earlier record
        // must not be drawn.
        table = list;
        MeshDrawRecord record;
        record.materials = table.data();
        record.materialCount = uint32_t(table.size());
        return record;
    }

    // The draws since the trace started, with the states in force.
    std::vector<Drawn> Draws() {
        // A state shows up in the trace only when it is set, and one that is already in force may
        // not be set again. The walk therefore keeps the latest cull mode, stencil reference and
        // stream offset in members that carry over from one call to the next, and stamps them on
        // each draw.
        devices->device->StopTrace();
        std::vector<Drawn> out;
        for (const gfx::TraceEntry& e : devices->device->GetTrace().Entries()) {
            if (e.kind == gfx::CallKind::kSetRenderState && e.args[0] == uint32_t(gfx::RenderState::kCullMode))
                cull = e.args[1];
            if (e.kind == gfx::CallKind::kSetRenderState && e.args[0] == uint32_t(gfx::RenderState::kStencilRef))
                stencilRef = e.args[1];
            if (e.kind == gfx::CallKind::kSetStreamSource && e.args[0] == 0)
                offset = e.args[2];
            // Refused draws are left out; the fourth argument of the call is the vertex count that
            // identifies the subset.
            if (e.kind == gfx::CallKind::kDrawIndexedPrimitive && e.result == gfx::Result::kOk)
                out.push_back({e.args[3], cull, stencilRef, offset});
        }
        // A fresh trace makes the next call return only the draws that come after this one.
        draw->StartTrace();
        return out;
    }
    static std::vector<uint32_t> Vertices(const std::vector<Drawn>& draws) {
        std::vector<uint32_t> out;
        for (const Drawn& d : draws)
            out.push_back(d.vertices);
        return out;
    }

    // The device states in force, followed through the trace.
    uint32_t cull = 0;
    uint32_t stencilRef = 0;
    uint32_t offset = 0;
    std::unique_ptr<test::DeviceManager> devices;
    std::unique_ptr<test::DrawContext> draw;
    Mesh* mesh = nullptr;
    std::vector<std::unique_ptr<Material>> materials;
    // Backs the material pointer of the record made last by Record.
    std::vector<const Material*> table;
};

TEST_F(MeshDrawTest, ALoadingDiffuseTextureSkipsItsSubsetsAndOneBindServesConsecutiveSubsets) {
    Material* loading = NewMaterial();
    ASSERT_NE(AddFile("late.pak", {{"late", &Texture::StaticRsDescriptor(), "x"}}), nullptr);
    // The name resolves to an entry of the file just added, but nothing loads it, so the material
    // has a diffuse texture that is not ready.
    loading->textures[Material::kSlotDiffuse] = TextureRef(Rs_ResolveName("late", Texture::StaticRsDescriptor()));
    Material* ready = NewMaterial();
    Subset(3, 0);
    Subset(4, 0);
    Subset(5, 1);
    Subset(6, 1);
    Subset(7, 2);  // past the list: skipped and counted
    DrawMesh(Record({loading, ready}), Context(), *mesh);
    // Subsets 3 and 4 wait for their texture, while 5 and 6 share the ready material and are drawn
    // after a single binding.
    EXPECT_EQ(Vertices(Draws()), (std::vector<uint32_t>{5, 6}));
    // One failed binding for the loading material, one for the ready one.
    EXPECT_EQ(Context().materialBindings, 1u);
    // Only the subset whose index lies past the list counts as skipped; the two that wait for a
    // texture do not.
    EXPECT_EQ(Context().skippedSubsets, 1u);
    EXPECT_EQ(Context().RefusedDraws(), 0u);
}

TEST_F(MeshDrawTest, HeldBackHairDrawsLastWithBackFacesFirstBelowQualityTwo) {
    Material* hair = NewMaterial("RenderHair");
    hair->flags |= Material::kFlagDoubleSided;
    hair->blendMode = kBLEND_Alpha;
    Material* plain = NewMaterial();
    Subset(3, 0);
    Subset(4, 1);
    MeshDrawRecord record = Record({hair, plain});
    Context().depthPrepass = false;
    DrawMesh(record, Context(), *mesh);
    std::vector<Drawn> draws = Draws();
    // The hair comes first in the mesh but is drawn after the plain subset, and twice: once for
    // each side. This is an assertion because the lines below index into the draws.
    ASSERT_EQ(Vertices(draws), (std::vector<uint32_t>{4, 3, 3}));
    EXPECT_EQ(draws[1].cull, kCullCounterClockwise);
    EXPECT_EQ(draws[2].cull, kCullClockwise);
    EXPECT_EQ(draw->BoundProgram(), "RenderHair");

    // An alpha-blended two-sided hair material at quality 2: front faces.
    record.quality = 2;
    DrawMesh(record, Context(), *mesh);
    draws = Draws();
    ASSERT_EQ(Vertices(draws), (std::vector<uint32_t>{4, 3}));
    EXPECT_EQ(draws[1].cull, kCullClockwise);

    // The prepass covers hair that asks for it, with the depth switch.
    hair->flags |= Material::kFlagDepthPrepass;
    Context().depthPrepass = true;
    DrawMesh(record, Context(), *mesh);
    EXPECT_EQ(Vertices(Draws()), (std::vector<uint32_t>{4, 3, 3}));
    EXPECT_FALSE(draw->Bool(ShaderVars::g_bDepth));
}

TEST_F(MeshDrawTest, CullFollowsMirroringAndSidednessButNotInTheDepthEntry) {
    Material* one = NewMaterial();
    Material* two = NewMaterial();
    two->flags |= Material::kFlagDoubleSided;
    // Two subsets in a row share the one-sided material, so the test also covers the second draw,
    // where the material is already bound.
    Subset(3, 0);
    Subset(4, 0);
    Subset(5, 1);
    MeshDrawRecord record = Record({one, two});
    // Mirroring reverses the winding of the triangles, so one-sided materials have to cull the
    // opposite way. A two-sided one culls nothing in either case.
    record.mirrored = 1;
    DrawMesh(record, Context(), *mesh);
    std::vector<Drawn> draws = Draws();
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].cull, kCullCounterClockwise);
    EXPECT_EQ(draws[1].cull, kCullCounterClockwise);
    EXPECT_EQ(draws[2].cull, kCullNone);
    // After the mesh the wanted cull mode is clockwise again, so a mirrored mesh does not affect
    // what is drawn next.
    EXPECT_EQ(Context().Cache().Wanted().words[kRSW_CullMode], kCullClockwise);

    // The same record goes through the depth entry with a shader override. Its mirrored field has
    // no effect there: the one-sided subsets cull clockwise, and the two-sided one still culls
    // nothing.
    Context().shaderOverride = &ShaderId::BuiltIn(ShaderIds::RenderMesh);
    DrawMeshDepth(*mesh, Context(), record);
    draws = Draws();
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].cull, kCullClockwise);
    EXPECT_EQ(draws[1].cull, kCullClockwise);
    EXPECT_EQ(draws[2].cull, kCullNone);
}

TEST_F(MeshDrawTest, BiasedBlendedDecalsKeepAlphaOutOfTargetOneForTheirDrawOnly) {
    Material* decal = NewMaterial();
    decal->blendMode = kBLEND_Alpha;
    decal->flags &= uint16_t(~Material::kFlagSceneImage);
    Subset(3, 0)->depthBiasLevel = 2;
    // An offset set by the caller, which has to survive the subset's own bias, as checked at the
    // end.
    Context().SetDepthOffset(0.5f);
    DrawMesh(Record({decal}), Context(), *mesh);
    std::vector<uint32_t> writes;
    // Read before Draws is called, since that starts a new trace and these calls would be lost.
    for (const gfx::TraceEntry& e : draw->Calls(gfx::CallKind::kSetRenderState))
        if (e.args[0] == uint32_t(gfx::RenderState::kColourWriteEnable1))
            writes.push_back(e.args[1]);
    // Write masks have one bit per channel, with alpha as 8. So 7 writes red, green and blue for
    // the decal, and 15 turns alpha back on after it.
    EXPECT_EQ(writes, (std::vector<uint32_t>{7, 15}));
    EXPECT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Context().DepthOffset(), 0.5f);
    EXPECT_FALSE(Context().Cache().blendedDecal);
}

TEST_F(MeshDrawTest, StencilReferencesMarkMaterialsInTheirRanges) {
    Material* a = NewMaterial();
    Material* b = NewMaterial();
    // The reference falls in 1 to 31 without the second argument and in 33 to 63 with it, so
    // neither 0 nor 32 is ever expected. Asking again for the same material has to give the same
    // number.
    for (const Material* m : {a, b}) {
        const uint8_t low = MaterialStencilReference(*m, false);
        const uint8_t high = MaterialStencilReference(*m, true);
        EXPECT_GE(low, 1);
        EXPECT_LE(low, 31);
        EXPECT_GE(high, 33);
        EXPECT_LE(high, 63);
        EXPECT_EQ(high, MaterialStencilReference(*m, true));
    }
    // Materials are numbered as they are made, not by address: two made one
    // after the other are told apart, and a copy is a material of its own.
    EXPECT_NE(MaterialStencilReference(*a, false), MaterialStencilReference(*b, false));
    const Material copy(*a);
    EXPECT_NE(MaterialStencilReference(copy, false), MaterialStencilReference(*a, false));
    // Stencil needs a depth target with stencil bits, hence D24S8.
    Texture* colour = draw->MakeTexture(kTextureRenderTarget, kTEXFMT_8888, 64);
    Texture* depth = draw->MakeTexture(kTextureRenderTarget, kTEXFMT_D24S8, 64);
    Context().SetRenderTarget(colour, depth, false);
    Subset(3, 0);
    DrawMesh(Record({a}), Context(), *mesh);
    const std::vector<Drawn> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    // The draw uses the upper range, the one asked for with true.
    EXPECT_EQ(draws[0].stencilRef, MaterialStencilReference(*a, true));
}

TEST_F(MeshDrawTest, TheDepthAndColourPassesSkinASubsetWithTheSamePalette) {
    // Two joints of distinct values; the palette holds two positions.
    float joints[24];
    for (uint32_t i = 0; i < 24; ++i)
        joints[i] = float(i + 1);
    // Differs from both joints in every value, so a palette left over from before the draw cannot
    // pass the comparison.
    const float poison[24] = {};
    const uint16_t both[2] = {0, 1};
    struct Case {
        const char* name;
        std::vector<uint8_t> list;
        // The joint each palette position must hold.
        uint32_t expected[2];
    };
    // A subset without a list of its own names the skeleton's joints in
    // order (it used to keep the previous draw's palette).
    const Case cases[] = {{"own list", {1, 0}, {1, 0}}, {"no list", {}, {0, 1}}};
    Material* m = NewMaterial();
    MeshSubset* subset = Subset(4, 0);
    mesh->secondShort = 0;  // skinned
    MeshDrawRecord record = Record({m});
    record.joints = joints;
    record.jointCount = 2;
    Context().shaderOverride = nullptr;
    for (const Case& c : cases)
        for (const bool depth : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (depth ? ", depth" : ", colour"));
            // One subset serves all the cases, so its list is emptied before the joints of this
            // case go in.
            subset->joints.Clear();
            for (const uint8_t joint : c.list)
                subset->joints.PushBack(joint);
            // Loads the wrong palette before each draw. A pass that fails to upload its own then
            // leaves zeros behind and is caught.
            Context().SetSkinningMatrices(poison, 2, both, 2);
            // Started after the wrong palette is set, so that only the draw's own uploads can be
            // found in the trace.
            draw->StartTrace();
            if (depth) {
                // The depth entry draws with the override. It is cleared right afterwards, because
                // the colour pass has to use the material's own shader.
                Context().shaderOverride = &ShaderId::BuiltIn(ShaderIds::RenderMesh);
                DrawMeshDepth(*mesh, Context(), record);
                Context().shaderOverride = nullptr;
            } else {
                DrawMesh(record, Context(), *mesh);
            }
            EXPECT_TRUE(Context().Inputs().g_bSkinning);
            // Looks for an upload of 6 registers, the size of two joints of 3 registers each.
            // Without it the values compared below might never have reached the device.
            bool uploaded = false;
            for (const gfx::TraceEntry& e : draw->Calls(gfx::CallKind::kSetVertexShaderConstantF))
                uploaded = uploaded || e.args[1] == 6;
            EXPECT_TRUE(uploaded);
            const float* palette = draw->Floats(ShaderVars::g_avSkinningMatrices);
            // One position is 12 floats, or 48 bytes, and is compared byte for byte with the joint
            // it should hold.
            for (uint32_t position = 0; position < 2; ++position)
                EXPECT_EQ(std::memcmp(palette + position * 12, joints + c.expected[position] * 12, 48), 0) << position;
        }
}

TEST_F(MeshDrawTest, AFadingMeshMaterialScalesItsFadedTermsOnly) {
    Material* m = NewMaterial();
    // With each term at 1, the constant read back is the scale that was applied to it: 0.5 if it
    // faded, 1 if it did not.
    m->specularColor = vec3{1, 1, 1};
    m->environmentMapIntensity = 1.0f;
    m->translucenceIntensity = 1.0f;
    m->layer1Strength = 1.0f;
    // Layer 1 gets a texture that is already loaded, since a missing one could keep the material
    // from being set up.
    m->textures[Material::kSlotLayer1] = TextureRef(LoadedTexture());
    ASSERT_NE(m->flags & Material::kFlagNoNormalMaps, 0u);
    struct Case {
        uint32_t slotMask;
        uint16_t extraFlags;
        float specular, environment, glow, layer;
    };
    // With an empty slot mask and no strong specular flag, each of the four terms is scaled by the
    // fade. In the second row 0x80, 0x4 and 0x40 exempt the environment, glow and layer terms, and
    // the flag exempts specular.
    const Case cases[] = {
        {0, 0, 0.5f, 0.5f, 0.5f, 0.5f},
        {0x80 | 0x4 | 0x40, Material::kFlagStrongSpecular, 1.0f, 1.0f, 1.0f, 1.0f},
    };
    // Kept so that each row starts from the same flags and the extra bit of one does not leak into
    // another.
    const uint16_t flags = m->flags;
    for (const Case& c : cases) {
        m->textureSlotMask = c.slotMask;
        m->flags = uint16_t(flags | c.extraFlags);
        ASSERT_TRUE(SetMaterialConstants(nullptr, Context(), *m, 0.5f));
        EXPECT_FLOAT_EQ(draw->Floats(ShaderVars::g_vSpecularColor)[0], c.specular);
        EXPECT_FLOAT_EQ(draw->Floats(ShaderVars::g_vEnvironmentMapColor)[0], c.environment);
        EXPECT_FLOAT_EQ(draw->Floats(ShaderVars::g_vGlowColor)[0], c.glow);
        EXPECT_FLOAT_EQ(draw->Floats(ShaderVars::g_vLayerFloats)[0], c.layer);
    }
    // A material outside the faded shaders ignores the fade.
    m->SetShaderName("RenderSky");
    m->textureSlotMask = 0;
    ASSERT_TRUE(SetMaterialConstants(nullptr, Context(), *m, 0.5f));
    EXPECT_FLOAT_EQ(draw->Floats(ShaderVars::g_vSpecularColor)[0], 1.0f);
}

TEST_F(MeshDrawTest, FogFollowsTheBlendMode) {
    Material* m = NewMaterial();
    const float fog[3] = {0.25f, 0.5f, 0.75f};
    std::copy(fog, fog + 3, Context().fogColour);
    struct Case {
        uint8_t blend;
        float red;
    };
    // Fog must not change what lies behind a blended surface, so it takes the value that has no
    // effect in each mode: 1 for multiplying, 0 for adding or subtracting. Ordinary alpha blending
    // uses the context's fog colour, whose red is 0.25.
    for (const Case c : {Case{kBLEND_Multiply, 1.0f}, Case{kBLEND_Additive, 0.0f}, Case{kBLEND_Subtractive, 0.0f},
                         Case{kBLEND_Alpha, 0.25f}}) {
        m->blendMode = c.blend;
        ASSERT_TRUE(SetMaterialConstants(nullptr, Context(), *m, 1.0f));
        EXPECT_EQ(draw->Floats(ShaderVars::g_vFogColor)[0], c.red) << int(c.blend);
    }
}

TEST_F(MeshDrawTest, RingFedSubsetsStartAtTheirSliceAndNeverPastTheBuffer) {
    Material* m = NewMaterial();
    Subset(4, 0);
    // The ring's slice after an odd-sized one starts at the next multiple
    // of the stride: 3 vertices in.
    const uint32_t stride = GetVertexStride(kVERTTYPE_Position);
    uint32_t offset = 0;
    EXPECT_FALSE(VertexOffsetFromBytes(3 * stride + 1, stride, offset));
    ASSERT_TRUE(VertexOffsetFromBytes(3 * stride, stride, offset));
    EXPECT_EQ(offset, 3u);

    MeshSubset* ring = Subset(10, 0);  // its stream stands in for the ring's buffer
    // Taken out of the mesh so that only the four-vertex subset is drawn, while its stream remains
    // usable as the source.
    mesh->subsets.RemoveAt(1);
    MeshDrawRecord record = Record({m});
    record.instanceBuffer = ring->streams[0];
    // Pairs subset 0 with a start of 3 vertices. Its four vertices then end at 7, within the
    // buffer's ten. The record points at this array, so it has to live until the draw is done.
    const SubsetVertexOffset offsets[] = {{0, offset}};
    record.vertexOffsets = offsets;
    record.vertexOffsetCount = 1;
    DrawMesh(record, Context(), *mesh);
    std::vector<Drawn> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].streamOffset, 3 * stride);

    // Seven vertices in, the subset's four would pass the ten: skipped.
    const SubsetVertexOffset late[] = {{0, 7}};
    record.vertexOffsets = late;
    DrawMesh(record, Context(), *mesh);
    EXPECT_TRUE(Draws().empty());
    EXPECT_EQ(Context().skippedSubsets, 1u);
    // Put back so that it is destroyed together with the mesh in TearDown.
    mesh->subsets.PushBack(ring);
}

TEST_F(MeshDrawTest, SubsetsSharingAMaterialStayWithinTheirCallBudget) {
    // Eight subsets over four materials, two consecutive subsets each.
    Material* list[4];
    for (Material*& m : list)
        m = NewMaterial();
    // Integer division gives subsets 0 and 1 material 0, 2 and 3 material 1, and so on, with
    // vertex counts from 3 to 10.
    for (uint32_t i = 0; i < 8; ++i)
        Subset(3 + i, uint8_t(i / 2));
    const MeshDrawRecord record = Record({list[0], list[1], list[2], list[3]});
    DrawMesh(record, Context(), *mesh);  // first draw: every state unknown
    // Called only to throw away the first trace and start a new one, so that the count below
    // covers the second draw alone, when the states are already known.
    Draws();
    DrawMesh(record, Context(), *mesh);
    devices->device->StopTrace();
    // Counted before Draws is called, which starts a new trace. The limit of 32 averages four
    // device calls per subset.
    const uint32_t calls = devices->device->GetTrace().Entries().Count();
    EXPECT_EQ(Draws().size(), 8u);
    // Four bindings for each of the two draws: consecutive subsets share one, and the counter runs
    // on from the first draw.
    EXPECT_EQ(Context().materialBindings, 8u);
    // Frozen at the count measured when mesh drawing landed.
    EXPECT_LE(calls, 32u);
}

TEST_F(MeshDrawTest, CubeFacesLookAlongTheirAxesAndCopyIntoTheirFace) {
    // The view's back row is the negated look-at target and its up row the
    // table's up (the GL picture of the scene library's end-to-end tests
    // checks that each face then shows the wall on its own axis).
    const vec3 axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}};
    const vec3 ups[6] = {{0, 1, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -1}, {0, 1, 0}, {0, 1, 0}};
    Texture* cube = devices->manager->CreateCubeTexture(kTEXFMT_8888, 16, 1, kTextureRenderTarget);
    ASSERT_NE(cube, nullptr);
    Texture* colour = draw->MakeTexture(kTextureRenderTarget, kTEXFMT_8888, 16);
    // The scene is drawn into this target, which is as large as a cube face, and each finished
    // face is copied out of it.
    Context().SetRenderTarget(colour, nullptr, false);
    draw->StartTrace();
    for (uint32_t f = 0; f < 6; ++f) {
        Context().RenderCubeMapFace(*cube, 0, f);
        // Rows hold four floats, so index 4 starts the up row and index 8 the back row. Face 0
        // looks along (1, 0, 0), which makes its back row (-1, 0, 0).
        const float* view = Context().StoredProjection();
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(view[8 + k], -(&axes[f].x)[k], 1e-6f) << "face " << f;
            EXPECT_NEAR(view[4 + k], (&ups[f].x)[k], 1e-6f) << "face " << f;
        }
    }
    const std::vector<gfx::TraceEntry> faces = draw->Calls(gfx::CallKind::kGetSurfaceLevel);
    std::vector<uint32_t> copied;
    // Surfaces of ordinary textures are recorded by the same call with kTraceNoFace, so they are
    // filtered out. What remains has to be each face once, in order.
    for (const gfx::TraceEntry& e : faces)
        if (e.args[1] != gfx::kTraceNoFace)
            copied.push_back(e.args[1]);
    EXPECT_EQ(copied, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    // One copy per face, none skipped and none repeated.
    EXPECT_EQ(draw->Calls(gfx::CallKind::kStretchRect).size(), 6u);
    Context().SetRenderTarget(nullptr, nullptr, true);
    devices->manager->ReleaseTexture(cube);
    devices->manager->FlushDeferredReleases();
    devices->manager->FlushDeferredReleases();
}

}  // namespace
}  // namespace Yx
