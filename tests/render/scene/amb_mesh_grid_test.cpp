#include "render/scene/amb_mesh_grid.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "render/device/render_context.h"
#include "render/scene/amb_mesh_snapshot.h"
#include "render/scene/scene_frame.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// The terrain's ambient data, as the services double hands it out: tables
// by data handle, resident or not.
struct AmbientDataDouble {
    struct Data {
        std::vector<AmbientTile> tiles;
        std::vector<int32_t> cells;
        uint32_t width = 0;
        uint32_t height = 0;
        bool resident = true;
    };
    std::map<uint32_t, Data> data;
    std::vector<uint32_t> requests;
};
AmbientDataDouble* g_ambientData = nullptr;

bool ResolveDouble(const RsRefBase& handle, AmbientTileTable& out) {
    auto found = g_ambientData->data.find(handle.Value());
    if (found == g_ambientData->data.end() || !found->second.resident)
        return false;
    AmbientDataDouble::Data& d = found->second;
    out = {d.tiles.data(), uint32_t(d.tiles.size()), d.cells.data(), uint32_t(d.cells.size()), d.width, d.height};
    return true;
}

void RequestDouble(const RsRefBase& handle, int32_t priority) {
    EXPECT_EQ(priority, AmbMeshGrid::kDataPriority);
    g_ambientData->requests.push_back(handle.Value());
}

class AmbMeshGridTest : public ::testing::Test {
protected:
    AmbMeshGridTest() : previous(SetAmbientTileServices({&ResolveDouble, &RequestDouble})) {
        g_ambientData = &ambient;
        SceneFrame::InitArenaPool();
        frame = std::make_unique<SceneFrame>();
        SceneCamera camera;
        camera.SetPerspective(60.0f, 640, 480, 1.0f, 1000.0f);
        frame->viewB.SetFromCamera(camera);
    }
    ~AmbMeshGridTest() override {
        frame.reset();
        grid.reset();
        SceneFrame::FreeArenaPool();
        SetAmbientTileServices(previous);
        g_ambientData = nullptr;
    }

    // Data of one tile (meshes) on a width x height table of tile 0.
    RsRefBase AddData(uint32_t row, uint32_t width, uint32_t height, bool resident = true) {
        const RsRefBase handle(RsRefFromRow(row));
        AmbientDataDouble::Data& d = ambient.data[handle.Value()];
        d.tiles.push_back(AmbientTile{-10.0f, 50.0f, meshes.data(), uint32_t(meshes.size())});
        d.cells.assign(size_t(width) * height, 0);
        d.width = width;
        d.height = height;
        d.resident = resident;
        return handle;
    }
    // A square region of cells x cells centred on (x, z).
    void AddRegion(SceneKey key, float x, float z, int32_t cells, const RsRefBase& data) {
        AmbientRegionDesc desc;
        desc.centre = vec3(x, 0.0f, z);
        desc.size = vec3(float(cells) * 32.0f, 0.0f, float(cells) * 32.0f);
        desc.data = data;
        desc.tableColumns = desc.tableRows = uint32_t(cells);
        grid->AddRegion(desc, key, desc.centre);
    }
    uint32_t CellsWithData() const {
        uint32_t count = 0;
        for (int32_t r = 0; r < AmbMeshGrid::kSide; ++r)
            for (int32_t c = 0; c < AmbMeshGrid::kSide; ++c)
                count += grid->CellAt(c, r).hasData ? 1u : 0u;
        return count;
    }

    AmbientTileServices previous;
    AmbientDataDouble ambient;
    std::vector<AmbientTileMesh> meshes{{0.0f, 10.0f}, {40.0f, 1000.0f}};
    std::unique_ptr<AmbMeshGrid> grid = std::make_unique<AmbMeshGrid>();
    std::unique_ptr<SceneFrame> frame;
};

// One cell of camera movement refills exactly the row or column that
// enters the window, at the far side, continuing the region's cells.
TEST_F(AmbMeshGridTest, AOneCellStepRefillsOneRowOrColumn) {
    AddRegion({1, 1}, 0, 0, 32, AddData(3, 32, 32));
    grid->Update({5, 0, 5});
    ASSERT_TRUE(grid->IsPlaced());
    EXPECT_EQ(grid->Fills(), 121u);
    EXPECT_EQ(CellsWithData(), 121u);
    EXPECT_EQ(grid->CellAt(5, 5).box.min, vec3(0, -10, 0));
    grid->Update({20, 0, 30});  // inside the centre cell: nothing
    EXPECT_EQ(grid->Fills(), 121u);

    grid->Update({37, 0, 5});
    EXPECT_EQ(grid->Fills(), 132u);
    EXPECT_EQ(grid->CellAt(5, 5).box.min.x, 32.0f);
    EXPECT_EQ(grid->CellAt(10, 5).box.min.x, 192.0f);
    EXPECT_EQ(grid->CellAt(9, 5).box.max.x, 192.0f);
    grid->Update({37, 0, -27});
    EXPECT_EQ(grid->Fills(), 143u);
    EXPECT_EQ(grid->CellAt(5, 0).box.min.z, -192.0f);
    EXPECT_EQ(CellsWithData(), 121u);
}

// Where no region lies a cell gets an open 1000 x 1100 x 1000 box and no
// data, so it never draws; the draw-all switch does not change that.
TEST_F(AmbMeshGridTest, ACellOutsideEveryRegionNeverDraws) {
    AddRegion({1, 1}, 10000, 10000, 4, AddData(3, 4, 4));
    grid->Update({0, 7, 0});
    const AmbMeshGrid::Cell& cell = grid->CellAt(5, 5);
    EXPECT_EQ(cell.box.max - cell.box.min, vec3(1000, 1100, 1000));
    EXPECT_EQ(cell.box.min.y, -93.0f);
    EXPECT_FALSE(cell.hasData);
    frame->settings.options.drawAllAmbientCells = 1;
    grid->Draw(*frame);
    EXPECT_EQ(frame->ambient.Count(), 0u);
}

// Per mesh: drawn while its range plus its fade reach past the cell's
// nearest point; wholly near when the whole cell lies within the fade; close
// within 0.8 of it (plus 5).
TEST_F(AmbMeshGridTest, MeshCodesFollowRangeAndFade) {
    AddRegion({1, 1}, 0, 0, 32, AddData(3, 32, 32));
    grid->Update({0, 0, 0});
    frame->settings.options.drawAllAmbientCells = 1;  // every cell, in view or not
    frame->viewB.position = vec3(0, 0, 0);
    frame->playerPosition = vec3(16, 0, 16);
    grid->Draw(*frame);
    const AmbMeshGrid::Cell& centre = grid->CellAt(5, 5);  // x, z 0..32: near 0
    ASSERT_EQ(centre.codes.Count(), 2u);
    EXPECT_EQ(centre.codes[0], AmbMeshGrid::kCode_Drawn | AmbMeshGrid::kCode_Close);
    EXPECT_EQ(centre.codes[1], AmbMeshGrid::kCode_Drawn | AmbMeshGrid::kCode_Close);
    EXPECT_TRUE(centre.whollyNear);
    EXPECT_TRUE(centre.playerInside);
    const AmbMeshGrid::Cell& ahead = grid->CellAt(5, 9);  // z 128..160: near 128
    EXPECT_EQ(ahead.codes[0], 0u);                       // 10 + 48 < 128, whatever its fade
    EXPECT_EQ(ahead.codes[1], AmbMeshGrid::kCode_Drawn | AmbMeshGrid::kCode_Fades);
    EXPECT_FALSE(ahead.playerInside);
    EXPECT_EQ(frame->ambient.Count(), 121u);
    EXPECT_EQ(frame->decals.Count(), 121u);
    const auto* snapshot = static_cast<const AmbMeshSnapshot*>(frame->ambient[0]);
    ASSERT_EQ(snapshot->codeCount, 2u);
    // Without the terrain's draw slot a snapshot draws nothing.
    RenderContext context;
    EXPECT_FALSE(const_cast<AmbMeshSnapshot*>(snapshot)->Draw(context));

    // In the frustum test's hands only cells ahead of the eye draw.
    frame->Reset();
    frame->settings.options.drawAllAmbientCells = 0;
    grid->Draw(*frame);
    EXPECT_GT(frame->ambient.Count(), 0u);
    EXPECT_LT(frame->ambient.Count(), 121u);
}

// A removed region leaves its cells without data until they are refilled;
// data that is not resident is asked for once and attached when it is.
TEST_F(AmbMeshGridTest, RemovedAndLoadingDataDrawNothingUntilThere) {
    const RsRefBase data = AddData(3, 32, 32, false);
    AddRegion({1, 1}, 0, 0, 32, data);
    EXPECT_EQ(ambient.requests, std::vector<uint32_t>{data.Value()});
    grid->Update({5, 0, 5});
    EXPECT_EQ(CellsWithData(), 121u);
    EXPECT_FALSE(grid->CellAt(5, 5).valid);
    frame->settings.options.drawAllAmbientCells = 1;
    grid->Draw(*frame);
    EXPECT_EQ(frame->ambient.Count(), 0u);
    ambient.data[data.Value()].resident = true;
    grid->Draw(*frame);
    EXPECT_EQ(frame->ambient.Count(), 121u);
    EXPECT_TRUE(grid->CellAt(5, 5).valid);

    grid->RemoveRegion({1, 1});
    EXPECT_EQ(grid->Regions().Count(), 0u);
    EXPECT_EQ(CellsWithData(), 0u);
    frame->Reset();
    grid->Draw(*frame);
    EXPECT_EQ(frame->ambient.Count(), 0u);
    AddRegion({1, 1}, 0, 0, 32, data);
    grid->Update({5, 0, 5});  // still inside the centre cell: not refilled
    EXPECT_EQ(CellsWithData(), 0u);
}

// A region larger than its data's table is read within the table, and a
// tile index past the tile list reads as no tile, reported once.
TEST_F(AmbMeshGridTest, ARegionLargerThanItsTableNeverReadsPastIt) {
    const RsRefBase data = AddData(3, 4, 4);
    ambient.data[data.Value()].cells[5] = 9;  // only tile 0 exists
    ambient.data[data.Value()].cells.resize(15);  // one short of 4 x 4
    AddRegion({2, 2}, 0, 0, 32, data);
    test::TraceCapture capture;
    grid->Update({500, 0, 500});  // the region's far corner: column 31
    EXPECT_EQ(grid->CellAt(5, 5).column, 31);
    EXPECT_FALSE(grid->CellAt(5, 5).hasData);  // table entry 15 is past the table's end
    grid->Update({-500, 0, -500});
    int warnings = 0;
    for (const test::TraceLine& line : capture.Lines())
        warnings += line.text.find("Ambient region 2,2") != std::string::npos ? 1 : 0;
    EXPECT_EQ(warnings, 1);
    EXPECT_TRUE(grid->CellAt(5, 5).hasData);
}

}  // namespace
}  // namespace Yx
