// Terrain patches side by side for the navigation tests: a columns x rows
// block of patches of one tile at the world origin, each with its graph
// placed in the world, and a point lookup over them (installed while the
// fixture lives).
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "navigation/patch.h"
#include "navigation/terrain_graph.h"
#include "navigation/world_origin.h"
#include "physics/terrain/sampled_height_field.h"
#include "platform/physkit/pk_test_support.h"

namespace Yx::test {

// The physics kit started for as long as a test's heightfield lives: put
// it first among the bases so that it outlives the shape.
class NavTestKit {
public:
    NavTestKit() { StartTestKit(m_memory); }
    ~NavTestKit() { StopTestKit(m_memory); }

private:
    CountingMemory m_memory;
};

// A heightfield shape of countX x countZ samples whose readers' answers a
// test supplies.
inline YxSampledHeightFieldShape::Desc NavTestFieldDesc(int32_t countX, int32_t countZ) {
    YxSampledHeightFieldShape::Desc desc;
    desc.settings.xResolution = countX + 1;
    desc.settings.zResolution = countZ + 1;
    desc.heightRange = 1.0f;
    return desc;
}

// Heights from a function of the sample.
class NavTestHeightField final : private NavTestKit, public YxSampledHeightFieldShape {
public:
    NavTestHeightField(int32_t countX, int32_t countZ, float (*height)(int32_t, int32_t))
        : YxSampledHeightFieldShape(NavTestFieldDesc(countX, countZ), nullptr),
          m_countX(countX),
          m_countZ(countZ),
          m_height(height) {}
    int32_t GetSampleCountX() const override { return m_countX; }
    int32_t GetSampleCountZ() const override { return m_countZ; }
    float GetHeightAt(int32_t x, int32_t z) const override { return m_height(x, z); }
    float GetSlopeCosineAt(int32_t, int32_t) const override { return 1.0f; }

private:
    int32_t m_countX;
    int32_t m_countZ;
    float (*m_height)(int32_t, int32_t);
};

class PatchGrid;

class TestPatch final : public Patch {
public:
    NavRect GetBounds() const override { return NavRect(); }
    uint32_t NodeAtPortal(const HLGPortal&, const vec3&) const override { return kNavNoHandle; }
    void RebuildCosts() override {}
    NavigationGraph* GetGraph() const override { return graph.get(); }
    Patch* GetNeighbourPatch(int dx, int dz) const override;
    YxSampledHeightFieldShape* GetTerrainShape() const override;

    PatchGrid* grid = nullptr;
    int column = 0;
    int row = 0;
    uint8_t cells[TerrainGraph::kCellCount];
    std::unique_ptr<TerrainGraph> graph;
};

class PatchGrid final : public NavPointLookup {
public:
    // Every cell starts as fill (29: open ground far from any wall).
    PatchGrid(int columns, int rows, uint8_t fill = 29) : m_columns(columns), m_rows(rows) {
        m_patches.resize(size_t(columns * rows));
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                TestPatch& patch = *m_patches[size_t(r * columns + c)];
                patch.grid = this;
                patch.column = c;
                patch.row = r;
                patch.SetHandle(uint32_t(r * columns + c));
                std::memset(patch.cells, fill, sizeof patch.cells);
                patch.graph = std::make_unique<TerrainGraph>(vec3(float(c * 32), 0.0f, float(r * 32)), patch.cells,
                                                             c * 32, r * 32);
                patch.graph->PlaceInWorld(vec3(), 0, 0);
                patch.graph->SetPatch(&patch);
            }
        }
        m_previous = SetNavPointLookup(this);
    }
    ~PatchGrid() override { SetNavPointLookup(m_previous); }

    TestPatch* At(int column, int row) {
        if (column < 0 || row < 0 || column >= m_columns || row >= m_rows)
            return nullptr;
        return m_patches[size_t(row * m_columns + column)].get();
    }
    TerrainGraph& Graph(int column = 0, int row = 0) { return *At(column, row)->graph; }
    // The byte of world cell (x, z).
    uint8_t& Cell(int x, int z) { return At(x / 32, z / 32)->cells[(z % 32) * 32 + x % 32]; }

    Patch* FindTerrainPatchAt(const vec3& point) const override {
        if (!(point.x >= 0.0f && point.z >= 0.0f))
            return nullptr;
        const int c = int(point.x) / 32;
        const int r = int(point.z) / 32;
        return const_cast<PatchGrid*>(this)->At(c, r);
    }
    bool HasMeshSurfaceOver(const vec3& point) const override {
        return point.x >= meshMin.x && point.x < meshMax.x && point.z >= meshMin.z && point.z < meshMax.z;
    }

    // A mesh surface over this box of (x, z); none by default.
    vec3 meshMin{-1.0f, 0.0f, -1.0f};
    vec3 meshMax{-1.0f, 0.0f, -1.0f};
    YxSampledHeightFieldShape* heightField = nullptr;

private:
    struct Slot {
        std::unique_ptr<TestPatch> patch = std::make_unique<TestPatch>();
        TestPatch& operator*() const { return *patch; }
        TestPatch* get() const { return patch.get(); }
    };
    int m_columns;
    int m_rows;
    std::vector<Slot> m_patches;
    NavPointLookup* m_previous = nullptr;
};

inline Patch* TestPatch::GetNeighbourPatch(int dx, int dz) const { return grid->At(column + dx, row + dz); }
inline YxSampledHeightFieldShape* TestPatch::GetTerrainShape() const { return grid->heightField; }

// Cell index of (column, row).
constexpr uint32_t CellAt(int column, int row) { return uint32_t(row * 32 + column); }

}  // namespace Yx::test
