/*
 * Draws one small plant tile through a snapshot and compares the instance ranges and shader
 * constants that come out. SetUp puts a material and two meshes into resource rows, builds a tile
 * whose single patch holds 16 instances, and points the snapshot at it. Run makes one draw with
 * tracing on and turns the traced stream settings into pairs of first instance and count. The
 * tests then change densities, codes, entries or meshes in place and run again, so state such as
 * depthComplete carries over from one Run to the next.
 */
#include "render/terrain/amb_mesh_draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "platform/gfx/gfx_types.h"
#include "render/device/buffer_chunks.h"
#include "render/device/draw_test_support.h"
#include "render/device/material.h"
#include "render/device/mesh.h"
#include "render/device/graphics_manager.h"
#include "render/device/index_buffer.h"
#include "render/device/render_device_test_support.h"
#include "render/device/vertex_buffer.h"
#include "render/device/render_enums.h"
#include "render/scene/amb_mesh_grid.h"
#include "render/scene/amb_mesh_snapshot.h"
#include "render/scene/scene_frame.h"
#include "render/terrain/amb_tile_data.h"
#include "resources/files/mem_file.h"
#include "resources/rs_test_support.h"

namespace Yx {
namespace {

using Kind = ShaderParameterKind;
using Bytes = std::vector<uint8_t>;

// One instanced draw as the device saw it.
struct Drawn {
    uint32_t first;
    uint32_t count;
    // Lets whole lists of draws be compared with a single EXPECT_EQ.
    bool operator==(const Drawn&) const = default;
};

constexpr uint32_t kNear = AmbMeshGrid::kCode_Drawn;
constexpr uint32_t kFading = AmbMeshGrid::kCode_Drawn | AmbMeshGrid::kCode_Fades;

// A tile of one patch of 16 instances over two layers of two mesh slots,
// drawn through a snapshot on the validating device; the meshes live in
// resource rows.
class AmbMeshDrawTest : public test::RsFixture {
protected:
    void SetUp() override {
        // The base fixture comes first, as the rows below are added through its manager.
        RsFixture::SetUp();
        devices = std::make_unique<test::DeviceManager>();
        draw = std::make_unique<test::DrawContext>(
            std::vector<std::string>{"RenderAmbMesh"},
            std::vector<test::DrawVariable>{{"g_vInstanceParams", Kind::kFloat},
                                            {"g_bFade", Kind::kBool},
                                            {"g_bShadowOverlay", Kind::kBool},
                                            {"g_bShadowMap0", Kind::kBool},
                                            {"g_bWindMotion", Kind::kBool},
                                            {"g_fWindMotion", Kind::kFloat}},
            devices->device.get());
        auto* material = new Material;
        material->SetShaderName("RenderAmbMesh");
        // All bits are set, so that which layers appear depends on their codes and the pass, not
        // on the material.
        material->passMask = 0xFFFFFFFFu;
        const int32_t materialRow = manager->AddInstance(&Material::StaticRsDescriptor(), material);
        ASSERT_GE(materialRow, 0);
        for (RsRef<Mesh>& ref : meshes) {
            Mesh* mesh = devices->manager->CreateMesh();
            AddQuad(*mesh);
            // The mesh names its material by resource row, which is why the material was added
            // before the meshes.
            mesh->materials.PushBack(RsRefBase(RsRefFromRow(uint32_t(materialRow))));
            const int32_t row = manager->AddInstance(&Mesh::StaticRsDescriptor(), mesh);
            ASSERT_GE(row, 0);
            ref = RsRef<Mesh>(RsRefFromRow(uint32_t(row)));
        }
        BuildTile();
        // Points into the tile's view, so it can be taken only after BuildTile has built that
        // view.
        snapshot.tile = &tile.View().tiles[0];
        snapshot.owner = &frame;
        // The snapshot refers to the fixture's array, so a test that writes codes[1] changes the
        // next draw without touching the snapshot.
        snapshot.codes = codes;
        snapshot.codeCount = 2;
        snapshot.bounds = Box3(vec3(0, 0, 0), vec3(32, 4, 32));
        snapshot.whollyNear = true;
        devices->device->BeginScene();
    }
    void TearDown() override {
        // The order matters: the scene ends, the tile and the resource rows let go of their
        // buffers, and the manager flushes what was deferred. The devices go last because the
        // steps before still use them.
        devices->device->EndScene();
        tile.Clear(devices->manager);
        draw.reset();
        RsFixture::TearDown();
        devices->manager->FlushDeferredReleases();
        devices->manager->FlushDeferredReleases();
        devices.reset();
    }

    // One part: a quad of four positions, material 0.
    void AddQuad(Mesh& mesh) {
        GraphicsManager& graphics = *devices->manager;
        auto* part = new MeshSubset();
        // Four positions of three floats, 12 bytes each.
        const Bytes positions(4 * 12, 0);
        VertexDescription vertices;
        vertices.data = positions.data();
        vertices.count = 4;
        vertices.vertexType = kVERTTYPE_Position;
        part->streams.PushBack(graphics.CreateVertexBuffer(kMEMTAG_Mesh, kVertexBufferManaged, vertices));
        const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
        IndexDescription indices;
        indices.data = quad;
        indices.count = 6;
        indices.is32Bit = false;
        part->indices = graphics.CreateIndexBuffer(indices);
        part->vertexCount = 4;
        // The declaration is made from the part's streams, so the vertex buffer has to be in the
        // list by now.
        part->declaration = graphics.GetVertexDeclarationForStreams(part->streams.Data(), 1, nullptr);
        mesh.subsets.PushBack(part);
    }

    // Layer 0: slots of 7 and 3 instances; layer 1: one slot of 6.
    void BuildTile() {
        // The instances lie in one buffer as consecutive runs: 0 to 6 for the first slot, 7 to 9
        // for the second and 10 to 15 for layer 1. The expected ranges in the tests come from
        // these starts of 0, 7 and 10.
        tile.meshData.Resize(2);
        tile.meshData[0].numMesh = 2;
        tile.meshData[0].meshes[0] = meshes[0];
        tile.meshData[0].meshes[1] = meshes[1];
        tile.meshData[0].hasWindResponse[1] = true;
        tile.meshData[1].numMesh = 1;
        tile.meshData[1].meshes[0] = meshes[1];
        tile.gridWidth = tile.gridHeight = 1;
        // The one grid cell holds index 0, the only patch.
        tile.grid = Array<int32_t>({0});
        auto* patch = new (Memory::Alloc(sizeof(AmbMeshPatch), alignof(AmbMeshPatch), kMEMTAG_AmbMesh)) AmbMeshPatch;
        patch->instanceCount = 16;
        patch->heightScale = 2.0f;
        patch->entries.Resize(2);
        // An entry's count is the sum of its slots: 7 + 3 = 10 here and 6 + 0 = 6 below, 16
        // together.
        patch->entries[0] = Entry(10, 2, 7, 3, 40.0f);
        patch->entries[1] = Entry(6, 1, 6, 0, 100.0f);
        Bytes header;
        // Each word is written lowest byte first.
        for (const uint32_t word : {kVertexChunkTag, 16u})
            for (int i = 0; i < 4; ++i)
                header.push_back(uint8_t(word >> (8 * i)));
        header.insert(header.end(), {0, uint8_t(kVERTTYPE_AmbMesh_Expand), 0, 0, 0});
        // 16 instances of 24 bytes; Run divides by the same 24 to turn a byte offset into an
        // instance number.
        Bytes bytes(16 * 24, 0);
        MemFile headerFile(header.data(), header.size(), false, false);
        MemFile bytesFile(bytes.data(), bytes.size(), false, false);
        BinaryStream in(headerFile, false);
        BinaryStream data(bytesFile, false);
        const char* why = nullptr;
        patch->vertexBuffer = ReadVertexChunk(*devices->manager, in, data, kMEMTAG_AmbMesh, why);
        ASSERT_NE(patch->vertexBuffer, nullptr) << why;
        tile.patches.PushBack(patch);
        // Built last, once the layers, the grid and the patch are in place.
        ASSERT_TRUE(tile.BuildView());
    }
    static AmbMeshPatchEntry Entry(uint16_t count, uint8_t slots, uint16_t first, uint16_t second, float fade) {
        AmbMeshPatchEntry entry;
        entry.count = count;
        entry.meshCount = slots;
        entry.meshInstances[0] = first;
        entry.meshInstances[1] = second;
        entry.fadeDistance = fade;
        entry.fadeRange = 20.0f;
        return entry;
    }

    // The instance ranges drawn by one call.
    std::vector<Drawn> Run(uint32_t passMask, bool depth) {
        RenderContext& context = *draw->context;
        context.passMask = passMask;
        // Drops what earlier runs recorded, so the result holds this draw alone.
        devices->device->ClearTrace();
        devices->device->StartTrace();
        AmbMeshDraw::Draw(snapshot, context, depth);
        devices->device->StopTrace();
        std::vector<Drawn> out;
        // Both values outlive an entry of the trace: a draw uses whatever was set last before it.
        uint32_t first = 0;
        uint32_t count = 0;
        for (const gfx::TraceEntry& e : devices->device->GetTrace().Entries()) {
            // Stream 1 carries the instances, and its byte offset gives the first one: 168 / 24 =
            // 7.
            if (e.kind == gfx::CallKind::kSetStreamSource && e.args[0] == 1)
                first = uint32_t(e.args[2]) / 24;
            // The frequency of stream 0 holds the instance count together with the indexed-data
            // flag, which is masked off to leave the count.
            if (e.kind == gfx::CallKind::kSetStreamSourceFreq && e.args[0] == 0 &&
                (e.args[1] & gfx::kStreamIndexedData) != 0)
                count = uint32_t(e.args[1]) & ~gfx::kStreamIndexedData;
            if (e.kind == gfx::CallKind::kDrawIndexedPrimitive)
                out.push_back({first, count});
        }
        return out;
    }
    const float* Params() { return draw->Floats(ShaderVars::g_vInstanceParams); }

    std::unique_ptr<test::DeviceManager> devices;
    std::unique_ptr<test::DrawContext> draw;
    RsRef<Mesh> meshes[2];
    AmbTileData tile;
    SceneFrame frame{false};
    uint32_t codes[2] = {kNear, kNear};
    AmbMeshSnapshot snapshot;
};

TEST_F(AmbMeshDrawTest, SlotsDrawPrefixesOfTheirRunsAndTheOffsetAlwaysAdvances) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The three densities combine into one scale held between 0 and 1. A slot draws its run times
    // that scale, cut to a whole number and at least 1: at 0.5, runs of 7, 3 and 6 give 3, 1 and
    // 3. The starts stay at 7 and 10, as the offset moves by the full run. A NaN ends up as full
    // density.
    const struct {
        float density[3];
        std::vector<Drawn> drawn;
    } cases[] = {
        {{1, 1, 1}, {{0, 7}, {7, 3}, {10, 6}}},
        {{0.5f, 1, 1}, {{0, 3}, {7, 1}, {10, 3}}},  // trunc(3.5) = 3: V..V+2, then V += 7
        {{1, 0, 1}, {{0, 1}, {7, 1}, {10, 1}}},     // at least one instance per slot
        {{1, 1, -1}, {{0, 1}, {7, 1}, {10, 1}}},    // a negative scale is 0
        {{5, 5, 5}, {{0, 7}, {7, 3}, {10, 6}}},     // held to 1: never past a run
        {{nan, 0.5f, 0.5f}, {{0, 7}, {7, 3}, {10, 6}}},
    };
    for (const auto& c : cases) {
        std::copy(c.density, c.density + 3, frame.ambientDensity);
        EXPECT_EQ(Run(1, false), c.drawn) << c.density[0] << " " << c.density[1] << " " << c.density[2];
    }
    // An empty entry keeps the offset; an empty slot draws nothing.
    std::fill(frame.ambientDensity, frame.ambientDensity + 3, 1.0f);
    // Edits to the patch reach the next draw without another BuildView.
    AmbMeshPatch& patch = *tile.patches[0];
    patch.entries[0].count = 0;
    // With count 0 the first entry is passed over and its slots do not move the offset, so layer 1
    // starts at 0 instead of 10.
    EXPECT_EQ(Run(1, false), (std::vector<Drawn>{{0, 6}}));
    patch.entries[0].count = 10;
    patch.entries[0].meshInstances[0] = 0;
    // An empty first slot moves the offset by 0, so the second slot starts at 0 and layer 1 at 3.
    EXPECT_EQ(Run(1, false), (std::vector<Drawn>{{0, 3}, {3, 6}}));
}

TEST_F(AmbMeshDrawTest, AMissingMeshIsRequestedAndTheNextSlotDrawsItsOwnInstances) {
    ASSERT_NE(AddFile("plants", {{"far_plant", &Mesh::StaticRsDescriptor(), "x"}}), nullptr);
    // The name resolves to a valid row whose mesh has not been loaded, which is different from an
    // invalid reference.
    const RsRef<Mesh> missing(Rs_ResolveName("far_plant", Mesh::StaticRsDescriptor()));
    ASSERT_TRUE(missing.IsValid());
    tile.meshData[0].meshes[0] = missing;
    // The missing slot draws nothing but still moves the offset by its 7 instances; otherwise the
    // next mesh would be drawn with the wrong ones.
    EXPECT_EQ(Run(1, false), (std::vector<Drawn>{{7, 3}, {10, 6}}));
    EXPECT_NE(manager->State(missing.Row()) & Rs_InstanceMgr::kStateRequested, 0u);
}

TEST_F(AmbMeshDrawTest, FadingLayersDrawOnlyUnderPassEightAndNeverInDepth) {
    codes[1] = kFading;
    EXPECT_EQ(Run(1, false), (std::vector<Drawn>{{0, 7}, {7, 3}}));
    // The fading layer starts at 10 even though layer 0 is not drawn in this pass: its 10
    // instances are still counted.
    EXPECT_EQ(Run(8, false), (std::vector<Drawn>{{10, 6}}));
    EXPECT_EQ(Run(1, true), (std::vector<Drawn>{{0, 7}, {7, 3}}));
    // A layer left out (here a fading one) leaves the depth draw
    // incomplete: no overlay.
    EXPECT_FALSE(snapshot.depthComplete);
    codes[1] = kNear;
    // With both layers near, the depth draw leaves nothing out and marks the snapshot as complete.
    Run(1, true);
    EXPECT_TRUE(snapshot.depthComplete);
    // The colour draw uses the mark up: it turns the overlay on and clears the mark, so the second
    // colour draw below gets no overlay until another depth draw has run.
    Run(1, false);
    EXPECT_TRUE(draw->Bool(ShaderVars::g_bShadowOverlay));
    EXPECT_FALSE(snapshot.depthComplete);
    Run(1, false);
    EXPECT_FALSE(draw->Bool(ShaderVars::g_bShadowOverlay));
    // No depth draw for a cell without a wholly near layer.
    snapshot.whollyNear = false;
    EXPECT_TRUE(Run(1, true).empty());
}

TEST_F(AmbMeshDrawTest, FadeDistancesAreClampedAndChooseTheFirstCascade) {
    codes[0] = 0;  // only layer 1 sets the constants last
    AmbMeshPatchEntry& entry = tile.patches[0]->entries[1];
    // A fade distance of 500 is cut to 176, and one of 10 is raised to 48 with ambientMinFade set.
    // The entry's range of 20 gives 1 / 20 = 0.05, while ambientNoFade gives 176 and 0.1 whatever
    // the entry says. The first cascade is chosen from the clamped distance, with the limit
    // between 60.8 and 60.9: 48 is within it.
    const struct {
        float fade;
        bool noFade;
        bool minFade;
        float c;
        float inverseRange;
        bool cascade0;
    } cases[] = {
        {500.0f, false, false, 176.0f, 0.05f, false}, {100.0f, true, false, 176.0f, 0.1f, false},
        {60.8f, false, false, 60.8f, 0.05f, true},    {60.9f, false, false, 60.9f, 0.05f, false},
        {10.0f, false, true, 48.0f, 0.05f, true},
    };
    for (const auto& c : cases) {
        entry.fadeDistance = c.fade;
        frame.ambientNoFade = c.noFade;
        frame.ambientMinFade = c.minFade;
        Run(1, false);
        EXPECT_FLOAT_EQ(Params()[0], c.c) << c.fade;
        EXPECT_FLOAT_EQ(Params()[1], c.inverseRange) << c.fade;
        EXPECT_EQ(draw->Bool(ShaderVars::g_bShadowMap0), c.cascade0) << c.fade;
    }
    // The range is clamped to 0 <= low <= high.
    entry.rangeLow = -2.0f;
    entry.rangeHigh = -5.0f;
    Run(1, false);
    EXPECT_EQ(Params()[2], 0.0f);
    EXPECT_EQ(Params()[3], 0.0f);
}

TEST_F(AmbMeshDrawTest, OnlyNearCellsOfMeshesThatAnswerToWindSwayWithTheGridsPhase) {
    // Layer 1 draws last: its one slot's switch is what the program holds.
    const float phase = AmbMeshGrid::windMotion;
    AmbMeshGrid::windMotion = 1.5f;
    const struct {
        uint32_t code;
        bool answers;
        bool sways;
    } cases[] = {
        {kNear | AmbMeshGrid::kCode_Close, true, true},
        {kNear, true, false},
        {kNear | AmbMeshGrid::kCode_Close, false, false},
    };
    // Swaying needs both the close code on the cell and a mesh that answers to wind; the second
    // and third cases each lack one of them.
    for (const auto& c : cases) {
        codes[1] = c.code;
        tile.meshData[1].hasWindResponse[0] = c.answers;
        // All three slots are drawn in every case: the wind conditions change the switch, not what
        // is drawn.
        ASSERT_EQ(Run(1, false).size(), 3u);
        EXPECT_EQ(draw->Bool(ShaderVars::g_bWindMotion), c.sways) << c.code << " " << c.answers;
        // The phase is handed to the shader even when the switch is off.
        EXPECT_EQ(draw->Floats(ShaderVars::g_fWindMotion)[0], 1.5f);
    }
    AmbMeshGrid::windMotion = phase;
}

}  // namespace
}  // namespace Yx
