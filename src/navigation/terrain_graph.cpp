/*
 * Presents a square grid of one-byte cells as a navigation graph, where a node is row times grid
 * size plus column. A cell byte holds a field, which blocks the cell from kFieldBlocked upwards,
 * and a forced-walkable bit beside it. World points become cell coordinates relative to the
 * graph's cell origin, so the graph must be placed before points are looked up. Steps beyond the
 * grid's edge continue in the graph of the neighbouring patch. Searches are borrowed from a pool
 * shared by all terrain graphs and returned to it under its lock.
 */
#include "navigation/terrain_graph.h"

#include <cmath>
#include <memory>
#include <new>

#include "core/color.h"
#include "core/hash.h"
#include "core/math_util.h"
#include "core/trace.h"
#include "navigation/co_navigation.h"
#include "navigation/hlg_cost_modifier.h"
#include "navigation/nav_cost.h"
#include "navigation/patch.h"
#include "navigation/terrain_graph_cost_modifier.h"
#include "navigation/terrain_graph_search.h"
#include "navigation/world_origin.h"
#include "physics/terrain/sampled_height_field.h"
#include "platform/os/os_sync.h"

namespace Yx {

namespace {

// Signed, so that columns and rows below 0 compare and subtract correctly instead of wrapping.
constexpr int32_t kGrid = int32_t(TerrainGraph::kGridSize);

// The searches shared by every terrain graph. Lives until exit, when the
// pooled searches are deleted.
struct TerrainSearchPool {
    OsCriticalSection lock;
    Array<TerrainGraphSearch*> idle{kMEMTAG_Navigation};

    ~TerrainSearchPool() {
        OsLock hold(lock);
        for (TerrainGraphSearch* search : idle)
            delete search;
        idle.Clear();
    }
};

// A function-local static is built on first use, even when several threads arrive at once, so the
// pool needs no start-up order.
TerrainSearchPool& SearchPool() {
    static TerrainSearchPool pool;
    return pool;
}

// The terrain graph of the patch under point: through the high-level
// graph's lookup when one is installed, else this graph when it holds the
// point.
const TerrainGraph* TerrainGraphUnder(const TerrainGraph& self, const vec3& point) {
    // An installed lookup has the last word: when it finds no terrain patch the answer is null,
    // without trying self.
    if (const NavPointLookup* lookup = GetNavPointLookup()) {
        const Patch* patch = lookup->FindTerrainPatchAt(point);
        const NavigationGraph* graph = patch != nullptr ? patch->GetGraph() : nullptr;
        if (graph == nullptr || graph->GetGraphKind() != kNavGraph_Terrain)
            return nullptr;
        return static_cast<const TerrainGraph*>(graph);
    }
    uint32_t node = 0;
    return self.FindNodeAt(point.x, point.z, node) ? &self : nullptr;
}

}  // namespace

// The offset and step tables share their slot order: 0 is -z, 1 is +x, 2 is +z, 3 is -x. WalkLine
// picks slots by these numbers, so a change of order must be made in all three places.
TerrainGraph::TerrainGraph(const vec3& origin, uint8_t* cells, int32_t sampleOffsetX, int32_t sampleOffsetZ)
    : m_origin(origin),
      m_localOrigin(origin),
      m_cells(cells),
      m_sampleOffsetX(sampleOffsetX),
      m_sampleOffsetZ(sampleOffsetZ),
      m_neighbourOffset{-kGrid, 1, kGrid, -1},
      m_neighbourStep{{0, -1}, {1, 0}, {0, 1}, {-1, 0}} {}

// Adds to the current origin, so a second call shifts the graph again; PlaceInWorld starts from
// m_localOrigin and can be repeated.
void TerrainGraph::AddTileOrigin(const vec3& tileOrigin) {
    m_cellOriginX = -1;
    m_cellOriginZ = -1;
    m_origin = m_origin + tileOrigin;
}

void TerrainGraph::PlaceInWorld(const vec3& tileOrigin, int32_t tileCellX, int32_t tileCellZ) {
    m_origin = m_localOrigin + tileOrigin;
    // The sum is formed in 64 bits so that it cannot overflow before it is clamped to the 16-bit
    // member.
    m_cellOriginX = int16_t(Clamp<int64_t>(int64_t(tileCellX) + m_sampleOffsetX, INT16_MIN, INT16_MAX));
    m_cellOriginZ = int16_t(Clamp<int64_t>(int64_t(tileCellZ) + m_sampleOffsetZ, INT16_MIN, INT16_MAX));
}

// Caches the patch's shape on first use. Threads that race here each ask the patch and store its
// answer; the release store pairs with the acquire load, so a reader that sees the pointer also
// sees what the storing thread wrote before. A null answer is not kept as final: the next call
// asks again.
YxSampledHeightFieldShape* TerrainGraph::GetTerrainShape() const {
    YxSampledHeightFieldShape* shape = m_terrainShape.load(std::memory_order_acquire);
    if (shape == nullptr && m_patch != nullptr) {
        shape = m_patch->GetTerrainShape();
        m_terrainShape.store(shape, std::memory_order_release);
    }
    return shape;
}

bool TerrainGraph::HasNeighbour(uint32_t node, uint32_t i) const {
    uint32_t neighbour = 0;
    return StepInGrid(node, i, neighbour);
}

// Does no edge check, so ask HasNeighbour first: slot 1 of the last cell in a row gives the first
// cell of the next row, and slot 3 of node 0 wraps to 4294967295. A slot out of range answers the
// node itself.
uint32_t TerrainGraph::GetNeighbour(uint32_t node, uint32_t i) const {
    return i < kNeighbourCount ? uint32_t(int64_t(node) + m_neighbourOffset[i]) : node;
}

// Steps all cost the same; differences between cells come from GetNodeCost.
int32_t TerrainGraph::GetEdgeCost(uint32_t, uint32_t) const { return kNavCellStepCost; }

int32_t TerrainGraph::GetNodeCost(uint32_t node) const {
    const uint8_t cell = GetCell(node);
    return NavCostAdd(ClassCost(cell), TerrainGraphCostModifier::Default().GetPenalty(Field(cell)));
}

// Looks at the field alone; the forced-walkable bit counts only in IsNodeNavigable and WalkLine.
bool TerrainGraph::IsNodeValid(uint32_t node) const { return Field(GetCell(node)) < kFieldBlocked; }

// Takes the last idle search, or makes a new one when the pool is empty; null when memory runs
// out. Hand the search back with ReleaseSearch.
NavGraphSearch* TerrainGraph::AcquireSearch() {
    TerrainGraphSearch* search = nullptr;
    {
        TerrainSearchPool& pool = SearchPool();
        OsLock hold(pool.lock);
        if (pool.idle.Count() != 0) {
            search = pool.idle.Back();
            pool.idle.Resize(pool.idle.Count() - 1);
        }
    }
    // The lock is already released: once removed from the pool, the search belongs to this caller
    // alone. It may have served another graph, hence SetGraph.
    if (search != nullptr) {
        search->Reset();
        search->SetGraph(this);
        return search;
    }
    auto* modifier = new (std::nothrow) TerrainGraphCostModifier(TerrainGraphCostModifier::Default());
    if (modifier == nullptr)
        return nullptr;
    search = new (std::nothrow) TerrainGraphSearch(this, modifier);
    // No search exists to take the modifier, so it is freed here.
    if (search == nullptr)
        delete modifier;
    return search;
}

void TerrainGraph::ReleaseSearch(NavGraphSearch* search) {
    if (search == nullptr)
        return;
    // The pool holds terrain searches only, since AcquireSearch gives them out without checking
    // their kind.
    auto* terrain = dynamic_cast<TerrainGraphSearch*>(search);
    if (terrain == nullptr) {
        Trace::Printf(TT_SAI, TL_Error, "TerrainGraph::ReleaseSearch: not a terrain search; left to its owner");
        return;
    }
    // Reset before the search enters the pool, while no other thread can acquire it.
    terrain->Reset();
    TerrainSearchPool& pool = SearchPool();
    OsLock hold(pool.lock);
    // A negative index means the pool could not store the search, which would otherwise leak.
    if (pool.idle.PushBack(terrain) < 0)
        delete terrain;
}

uint32_t TerrainGraph::PooledSearchCount() {
    TerrainSearchPool& pool = SearchPool();
    OsLock hold(pool.lock);
    return pool.idle.Count();
}

NavGraphCostModifier* TerrainGraph::CreateCostModifier(float radius, float avoidDistance) const {
    return new (std::nothrow) TerrainGraphCostModifier(radius, avoidDistance);
}

int32_t TerrainGraph::GetClearance(uint32_t node, const vec3&) const {
    const uint32_t field = Field(GetCell(node));
    return field < kFieldBlocked ? int32_t(field) : 0;
}

// Reads a cell that may lie one patch outside this grid. Where no terrain graph continues there
// the answer is 0, so the grid's outer rim attracts GetDirectionToInvalid like low clearance does.
int32_t TerrainGraph::ClearanceAround(int32_t column, int32_t row) const {
    uint8_t cell = 0;
    if (column >= 0 && column < kGrid && row >= 0 && row < kGrid) {
        cell = m_cells[row * kGrid + column];
    } else {
        const TerrainGraph* graph = nullptr;
        uint32_t index = 0;
        if (!LookupNeighbourCell(column, row, graph, index))
            return 0;
        cell = graph->GetCell(index);
    }
    return int32_t(Field(cell) % 30);
}

bool TerrainGraph::GetDirectionToInvalid(const vec3&, uint32_t node, int32_t& outClearance, vec2& outDirection) const {
    const uint32_t field = Field(GetCell(node));
    // Written before the tests below, so the caller gets the field even when the answer is false.
    outClearance = int32_t(field);
    if (field >= kFieldBlocked || node >= kCellCount)
        return false;
    const int32_t column = int32_t(node) % kGrid;
    const int32_t row = int32_t(node) / kGrid;
    auto v = [&](int32_t dx, int32_t dz) { return ClearanceAround(column + dx, row + dz); };
    // Weighted differences over the eight surrounding cells, the direct neighbours counting
    // double. The result points towards falling clearance and is not normalised: with 3 in the
    // whole left column and 1 in the right, x is 12 - 4 = 8 and z is 0. Equal surroundings cancel
    // to 0 and give no direction.
    const int32_t x = 2 * v(-1, 0) + v(-1, -1) + v(-1, 1) - 2 * v(1, 0) - v(1, -1) - v(1, 1);
    const int32_t z = 2 * v(0, -1) + v(-1, -1) + v(1, -1) - 2 * v(0, 1) - v(-1, 1) - v(1, 1);
    if (x == 0 && z == 0)
        return false;
    outDirection = vec2(float(x), float(z));
    return true;
}

bool TerrainGraph::CellCoordinates(float x, float z, int64_t& outColumn, int64_t& outRow) const {
    const vec3& world = GetNavWorldOrigin();
    // Adding 1 before the conversion and taking it off afterwards makes a point just below the
    // origin land in cell -1: -0.5 becomes 0.5, then 0, then -1. Without it, -0.5 would fall into
    // cell 0. The 64-bit results leave room to subtract the cell origin from a saturated value.
    outColumn = int64_t(FloatToInt32Saturating(x - world.x + 1.0f)) - 1 - m_cellOriginX;
    outRow = int64_t(FloatToInt32Saturating(z - world.z + 1.0f)) - 1 - m_cellOriginZ;
    return !std::isnan(x) && !std::isnan(z);
}

// Applies no bounds or NaN test, so it suits only points known to lie on this grid; FindNodeAt is
// the checked form.
uint32_t TerrainGraph::GetNodeAt(float x, float z) const {
    int64_t column = 0;
    int64_t row = 0;
    CellCoordinates(x, z, column, row);
    return uint32_t(row * kGrid + column);
}

bool TerrainGraph::FindNodeAt(float x, float z, uint32_t& outNode) const {
    int64_t column = 0;
    int64_t row = 0;
    if (!CellCoordinates(x, z, column, row) || column < 0 || column >= kGrid || row < 0 || row >= kGrid)
        return false;
    outNode = uint32_t(row * kGrid + column);
    return true;
}

bool TerrainGraph::IsPointInNode(uint32_t node, const vec3& point) const {
    const vec2 centre = GetNodePosition2D(node);
    const float dx = std::fabs(point.x - centre.x);
    const float dz = std::fabs(point.z - centre.y);
    // The larger of the two axis distances makes the area a square. The 0.01 beyond half a cell
    // lets neighbours overlap, so a point on their shared edge belongs to both.
    return (dx > dz ? dx : dz) < 0.51f;
}

float TerrainGraph::SampleHeight(uint32_t node) const {
    const YxSampledHeightFieldShape* shape = GetTerrainShape();
    if (shape == nullptr)
        return 0.0f;
    // The height field is indexed by its own samples, so the node's column and row are shifted by
    // this graph's sample offsets. The 64-bit sum is range-checked before it is narrowed.
    const int64_t x = int64_t(m_sampleOffsetX) + node % kGridSize;
    const int64_t z = int64_t(m_sampleOffsetZ) + node / kGridSize;
    if (x > INT32_MAX || z > INT32_MAX)
        return 0.0f;
    return shape->GetHeightOrZero(int32_t(x), int32_t(z));
}

vec3 TerrainGraph::GetNodePosition(uint32_t node) const {
    const vec2 flat = GetNodePosition2D(node);
    return vec3(flat.x, m_origin.y + SampleHeight(node), flat.y);
}

// Answers the cell's centre, hence the 0.5; the y of the result carries world z.
vec2 TerrainGraph::GetNodePosition2D(uint32_t node) const {
    const uint32_t column = node % kGridSize;
    const uint32_t row = (node / kGridSize) % kGridSize;
    return vec2(m_origin.x + float(column) + 0.5f, m_origin.z + float(row) + 0.5f);
}

// The point is ignored: a cell has a single height, its sample above the origin.
float TerrainGraph::GetHeightOnNode(uint32_t node, const vec3&) const { return m_origin.y + SampleHeight(node); }

bool TerrainGraph::IsNodeNavigable(const vec3&, float radius, uint32_t node) const {
    if (node >= kCellCount)
        return false;
    const uint8_t cell = m_cells[node];
    // Tested before the field, so a forced cell accepts any radius even when its field is blocked.
    if ((cell & kForcedWalkable) != 0)
        return true;
    const uint32_t field = Field(cell);
    if (field >= kFieldBlocked)
        return false;
    // NaN and negative radii need no clearance.
    const int64_t need = radius > 0.0f ? FloatToInt64Saturating(std::ceil(radius)) : 0;
    // The radius was rounded up, so 1.2 needs a field of at least 2.
    return int64_t(field) >= need;
}

// Follows the straight line from cell to cell, across patches if needed. On success outCost is
// set; on failure it is left alone and outStopPoint tells where the walk ended, which is start
// itself when the walk never began.
bool TerrainGraph::WalkLine(const vec3& start, const vec3& end, const Entity* entity, int32_t& outCost,
                            vec3& outStopPoint, int32_t) const {
    outStopPoint = start;
    if (const NavPointLookup* lookup = GetNavPointLookup()) {
        if (lookup->HasMeshSurfaceOver(start))
            return false;
    }
    const TerrainGraph* graph = TerrainGraphUnder(*this, start);
    const TerrainGraph* endGraph = TerrainGraphUnder(*this, end);
    if (graph == nullptr || endGraph == nullptr)
        return false;
    uint32_t cell = 0;
    uint32_t endCell = 0;
    if (!graph->FindNodeAtPoint(start, cell))
        return false;
    if (!endGraph->FindNodeAtPoint(end, endCell)) {
        outStopPoint = end;
        return false;
    }
    // Owned here, so every return below frees it.
    const std::unique_ptr<NavGraphCostModifier> modifier(CreateCostModifierForEntity(entity));
    if (modifier == nullptr)
        return false;
    // Also catches a line of no length on a cell, before the direction is divided by that length.
    // The cost is the cell's own rating.
    if (graph == endGraph && cell == endCell) {
        int32_t cost = 0;
        if (modifier->RateNode(*graph, cell, cost)) {
            outCost = cost;
            return true;
        }
        return false;
    }

    const float dx = end.x - start.x;
    const float dz = end.z - start.z;
    const float length = std::sqrt(dx * dx + dz * dz);
    // Written as a negation so that NaN is refused along with 0.
    if (!(length > 0.0f) || !std::isfinite(length))
        return false;
    const float dirX = dx / length;
    const float dirZ = dz / length;
    const vec3 local = start - graph->m_origin;
    const float cellX = std::fmod(local.x, 1.0f);
    const float cellZ = std::fmod(local.z, 1.0f);
    const uint32_t slotX = dirX > 0.0f ? 1 : 3;
    const uint32_t slotZ = dirZ > 0.0f ? 2 : 0;
    // fx and fz measure progress through the cell in the direction of travel, so one set of
    // formulas serves both signs. Entering at 0.3 and heading towards -x gives fx = 0.7, with 0.3
    // left to go.
    float fx = dirX > 0.0f ? cellX : 1.0f - cellX;
    float fz = dirZ > 0.0f ? cellZ : 1.0f - cellZ;
    const float absX = std::fabs(dirX);
    const float absZ = std::fabs(dirZ);
    // A straight line crosses at most this many cells; the bound also ends
    // a walk over patches that lead round in a circle.
    const int64_t maxSteps = FloatToInt64Saturating(std::fabs(dx) + std::fabs(dz)) + 4;

    int64_t cost = 0;
    for (int64_t steps = 0; steps <= maxSteps; ++steps) {
        // The end cell is recognised before it is rated, so the cost covers the cells left behind
        // and not the end cell.
        if (graph == endGraph && cell == endCell) {
            outCost = NavCostSaturate(cost);
            return true;
        }
        int32_t nodeCost = 0;
        if (!modifier->RateNode(*graph, cell, nodeCost))
            break;
        // A forced-walkable cell ends the walk successfully with the cost gathered so far,
        // provided the modifier accepted the cell just before.
        if ((graph->m_cells[cell] & kForcedWalkable) != 0) {
            outCost = NavCostSaturate(cost);
            return true;
        }
        bool crossX;
        if (dirX != 0.0f && dirZ != 0.0f) {
            // Compares the distances along the line to the next x and z borders. With fx 0.5, fz
            // 0.2 and direction (0.6, 0.8) these are 0.83 and 1.0, so x is crossed first; fz then
            // grows by 0.5 * 0.8 / 0.6 to 0.87 and fx restarts at 0. A tie crosses z.
            crossX = (1.0f - fx) / absX < (1.0f - fz) / absZ;
            if (crossX) {
                fz = fz + (1.0f - fx) * absZ / absX;
                // Rounding may carry the position past the border; keeping it below 1 leaves a
                // positive distance for the next comparison.
                if (fz > 1.0f)
                    fz = 0.99999f;
                fx = 0.0f;
            } else {
                fx = fx + (1.0f - fz) * absX / absZ;
                if (fx > 1.0f)
                    fx = 0.99999f;
                fz = 0.0f;
            }
        } else {
            // Along an axis only one kind of border is met, and the formulas above would divide by
            // zero.
            crossX = dirZ == 0.0f;
        }
        const uint32_t slot = crossX ? slotX : slotZ;
        uint32_t next = 0;
        if (StepInGrid(cell, slot, next)) {
            cost = int64_t(NavCostSaturate(cost + nodeCost + kNavCellStepCost));
            cell = next;
            continue;
        }
        // The step leaves the grid, so the column or row is now -1 or kGrid, which
        // LookupNeighbourCell turns into a cell of the adjoining patch. fx and fz carry over
        // unchanged.
        const int32_t column = int32_t(cell) % kGrid + graph->m_neighbourStep[slot][0];
        const int32_t row = int32_t(cell) / kGrid + graph->m_neighbourStep[slot][1];
        const TerrainGraph* neighbour = nullptr;
        uint32_t neighbourCell = 0;
        if (!graph->LookupNeighbourCell(column, row, neighbour, neighbourCell))
            break;
        graph = neighbour;
        cell = neighbourCell;
    }
    // The centre of the refused cell, or of the last cell reached when no terrain continues or the
    // steps ran out. The graph may by now be a neighbour's.
    outStopPoint = graph->GetNodePosition(cell);
    return false;
}

// Covers the cell bytes only, so graphs with equal cells hash alike wherever they stand.
uint32_t TerrainGraph::ComputeHash() const { return HashBlock(0, m_cells, kCellCount); }

void TerrainGraph::MarkCellBlocked(uint32_t, uint8_t* cell) {
    if (cell == nullptr)
        return;
    // Replaces just the field and keeps the other bits; blocked and forced-walkable cells stay as
    // they are.
    if (Field(*cell) < kFieldBlocked && (*cell & kForcedWalkable) == 0)
        *cell = uint8_t((*cell & ~kFieldMask) | kFieldBlocked);
}

void TerrainGraph::RenderToImage(uint32_t* pixels, uint32_t pitchBytes, uint32_t width, uint32_t height) const {
    if (pixels == nullptr)
        return;
    for (uint32_t node = 0; node < kCellCount; ++node) {
        // The sample offsets place this grid within a larger picture, so several graphs can draw
        // into the same image; pixels outside it are skipped.
        const int64_t x = int64_t(m_sampleOffsetX) + node % kGridSize;
        const int64_t y = int64_t(m_sampleOffsetZ) + node / kGridSize;
        if (x < 0 || y < 0 || x >= int64_t(width) || y >= int64_t(height))
            continue;
        const uint8_t cell = m_cells[node];
        Color colour;
        // Tested first, so a cell both blocked and forced walkable shows red, not blue.
        if (Field(cell) >= kFieldBlocked) {
            colour = Color(1.0f, 0.0f, 0.0f, 1.0f);
        } else if ((cell & kForcedWalkable) != 0) {
            colour = Color(0.0f, 0.0f, 1.0f, 1.0f);
        } else {
            // Dearer cells are darker: a cost of 65536 gives 1 - 4 / 16 = 0.75.
            const float g = 1.0f - float(GetNodeCost(node)) / 16384.0f / 16.0f;
            colour = Color(g, g, g, 1.0f);
        }
        // The pitch is in bytes, so the row is found through a byte pointer.
        auto* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) + uint64_t(y) * pitchBytes);
        row[x] = colour.ToArgb();
    }
}

int32_t TerrainGraph::CountValidCells() {
    // A negative count means not yet counted; later calls answer the stored number.
    if (m_validCellCount < 0) {
        int32_t count = 0;
        for (uint32_t node = 0; node < kCellCount; ++node)
            count += Field(m_cells[node]) < kFieldBlocked ? 1 : 0;
        m_validCellCount = count;
    }
    return m_validCellCount;
}

// Stays within this grid: a corner cell has at most 2 valid neighbours and another border cell at
// most 3, even where the next patch is walkable.
uint32_t TerrainGraph::CountValidNeighbours(uint32_t node) const {
    uint32_t count = 0;
    for (uint32_t slot = 0; slot < kNeighbourCount; ++slot) {
        uint32_t neighbour = 0;
        if (StepInGrid(node, slot, neighbour) && IsNodeValid(neighbour))
            ++count;
    }
    return count;
}

bool TerrainGraph::LookupNeighbourCell(int32_t column, int32_t row, const TerrainGraph*& outGraph,
                                       uint32_t& outCell) const {
    // Only the eight adjoining patches can be reached, so the cell may lie at most one grid size
    // outside.
    if (column < -kGrid || column >= 2 * kGrid || row < -kGrid || row >= 2 * kGrid)
        return false;
    const int sx = column < 0 ? -1 : (column >= kGrid ? 1 : 0);
    const int sz = row < 0 ? -1 : (row >= kGrid ? 1 : 0);
    const TerrainGraph* graph = this;
    if (sx != 0 || sz != 0) {
        const Patch* patch = m_patch != nullptr ? m_patch->GetNeighbourPatch(sx, sz) : nullptr;
        const NavigationGraph* other = patch != nullptr ? patch->GetGraph() : nullptr;
        if (other == nullptr || other->GetGraphKind() != kNavGraph_Terrain)
            return false;
        graph = static_cast<const TerrainGraph*>(other);
    }
    outGraph = graph;
    // Shifts the cell into the neighbour's own numbering: column -1 has sx -1 and becomes kGrid -
    // 1, the neighbour's last column.
    outCell = uint32_t((row - sz * kGrid) * kGrid + (column - sx * kGrid));
    return true;
}

// Answers how many multiples of (dx, dz) take a ray from (px, pz) to the border of a unit cell
// centred on 0.
float TerrainGraph::RayCellExit(float px, float pz, float dx, float dz) {
    constexpr float kMiss = 1e9f;
    constexpr float kTiny = 1e-5f;
    float tx = kMiss;
    float tz = kMiss;
    float missX = kMiss;
    float missZ = kMiss;
    if (std::fabs(dx) >= kTiny) {
        tx = ((dx >= 0.0f ? 0.5f : -0.5f) - px) / dx;
        // How far beyond the cell the ray is on the other axis when it meets this side; negative
        // means it leaves through this side.
        missX = std::fabs(pz + dz * tx) - 0.5f;
    }
    if (std::fabs(dz) >= kTiny) {
        tz = ((dz >= 0.0f ? 0.5f : -0.5f) - pz) / dz;
        missZ = std::fabs(px + dx * tz) - 0.5f;
    }
    // The side with the smaller miss wins. From (0, 0) along (1, 0.5), tx is 0.5 with miss -0.25
    // and tz is 1 with miss 0.5, so the answer is 0.5. An axis with almost no movement keeps kMiss
    // and loses; with none on either, kMiss itself is returned.
    return missZ >= missX ? tx : tz;
}

}  // namespace Yx
