/*
 * Prepares the cell bytes of terrain graphs: it blocks cells that are too steep, obstructed or
 * isolated, then works out how far the others lie from the nearest invalid cell. PrepareCells
 * resets the bytes and sets the slope classes; CastPathingRays tests each valid cell with an
 * upward and a downward ray and ends by pruning. ResetClearance and PropagateClearance then
 * rebuild the distances. The fill also writes into neighbouring patches of the rebuild set, so the
 * whole set has to be reset before its first patch is propagated.
 */
#include "navigation/terrain_graph_prep.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/math_util.h"
#include "navigation/terrain_graph.h"
#include "object/entity/entity.h"
#include "physics/components/co_physics_rigid_body.h"
#include "physics/terrain/sampled_height_field.h"

namespace Yx {

namespace {

constexpr int32_t kGridSide = int32_t(TerrainGraph::kGridSize);
constexpr float kCos45 = 0.70710678f;
// The pathing rays reach this far above and below a cell.
constexpr float kRayReach = 512.0f;
constexpr uint32_t kPathingRayFilter = 21;
constexpr float kHeightTolerance = 1e-5f;
// Hits this close from both sides are one surface met twice.
constexpr float kSameSurface = 0.003f;
constexpr uint32_t kMaxFillDistance = 32;

uint8_t WithField(uint8_t cell, uint32_t field) {
    return uint8_t((cell & ~TerrainGraph::kFieldMask) | (field & TerrainGraph::kFieldMask));
}

// Casts one vertical ray from p.y + fromOffset to p.y + toOffset and lists
// the heights, relative to the cell, of the hits that count; true when a
// hit blocks the cell (below its blocking height, judged by blocks).
template <class Blocks>
bool CastCellRay(const PathingRayQuery& query, const PhysicsBoxCache* cache, YxAllPathingRayHitCollector& collector,
                 const vec3& p, float fromOffset, float toOffset, const Entity* ignored, Array<float>& heights,
                 Blocks blocks) {
    // The query works in coordinates shifted by OriginOffset, so both ray ends are moved there,
    // while the heights below use the unshifted p.y.
    const vec3 offset = query.OriginOffset();
    PathingRayInput input;
    input.from = vec3(p.x, p.y + fromOffset, p.z) - offset;
    input.to = vec3(p.x, p.y + toOffset, p.z) - offset;
    input.filterInfo = kPathingRayFilter;
    input.cache = cache;
    // Also restores the early-out fraction, which a full collector leaves at 0.
    collector.Clear();
    query.CastRay(input, collector);
    for (const YxAllPathingRayHitCollector::Hit& hit : collector.Hits()) {
        if (ignored != nullptr && hit.owner.Peek() == ignored)
            continue;
        const float f = hit.fraction;
        // The height at the hit minus the cell's own: on the upward ray from -512 to +512,
        // fraction 0.501 gives about 1.02.
        const float h = (1.0f - f) * (p.y + fromOffset) + f * (p.y + toOffset) - p.y;
        heights.PushBack(h);
        if (blocks(h, hit.blockingHeight))
            return true;
    }
    return false;
}

// One side of the solid test: merges the two lists from one end, counting
// +1 for each value of first and -1 for each of second, up to the first
// value beyond 0 (in the walking direction). Of a pair within kSameSurface
// only one counts: the second list's value is passed over at the first
// pair when secondFirst, then the other list's, alternately.
template <class Beyond>
int32_t MergeCount(const float* first, uint32_t firstCount, const float* second, uint32_t secondCount, bool secondFirst,
                   Beyond beyond) {
    int32_t count = 0;
    uint32_t i = 0;
    uint32_t j = 0;
    // Two close pairs cancel out: with -4 and -1 in both lists, the first pair drops the second
    // list's -4 and counts +1, the next drops the first list's -1 and counts -1, giving 0.
    bool skipSecond = secondFirst;
    while (i < firstCount || j < secondCount) {
        const bool hasFirst = i < firstCount;
        const bool hasSecond = j < secondCount;
        if (hasFirst && hasSecond && std::fabs(first[i] - second[j]) <= kSameSurface) {
            // A pair straddling 0 does not end the walk: one value is dropped and the other stays
            // to be judged next.
            if (beyond(first[i]) && beyond(second[j]))
                break;
            if (skipSecond)
                ++j;
            else
                ++i;
            skipSecond = !skipSecond;
            continue;
        }
        // The next value in the walking direction: the one not beyond the
        // other.
        const bool takeFirst = hasFirst && (!hasSecond || !beyond(first[i] - second[j]));
        const float value = takeFirst ? first[i] : second[j];
        if (beyond(value))
            break;
        if (takeFirst) {
            ++count;
            ++i;
        } else {
            --count;
            ++j;
        }
    }
    return count;
}

}  // namespace

// ---- Rebuild set.

bool NavRebuildSet::Contains(const Patch* patch) const {
    for (const Patch* p : m_patches)
        if (p == patch)
            return true;
    return false;
}

void NavRebuildSet::Add(const Patch* patch) {
    if (patch != nullptr && !Contains(patch))
        m_patches.PushBack(patch);
}

// ---- Collector.

void YxAllPathingRayHitCollector::AddHit(const PathingRayHit& hit) {
    // Once the list is full, further hits are refused, and the early-out fraction of 0 ends the
    // search along the ray.
    if (m_hits.Count() >= kMaxHits) {
        SetEarlyOutFraction(0.0f);
        return;
    }
    if (const Entity* owner = hit.owner) {
        if (owner->IsDestroyed())
            return;
        const auto* body = owner->GetComponent<CoPhysicsRigidBody>();
        if (body != nullptr && !body->CountsForPathing())
            return;
    }
    // A NaN fraction would give a NaN height, which the sorts in PassesSolidTest cannot order.
    if ((hit.filterInfo & kIgnoreBit) != 0 || std::isnan(hit.fraction))
        return;
    Hit record{};
    record.normal = hit.normal;
    record.fraction = hit.fraction;
    record.shapeKeyCount = Min(hit.shapeKeyCount, PathingRayHit::kMaxShapeKeys);
    std::memcpy(record.shapeKeys, hit.shapeKeys, sizeof record.shapeKeys);
    record.root = hit.root;
    record.owner.Set(hit.owner);
    record.blockingHeight = (hit.filterInfo & kHighBlockerBit) != 0 ? kHighBlockingHeight : kLowBlockingHeight;
    m_hits.PushBack(static_cast<Hit&&>(record));
    if (m_hits.Count() >= kMaxHits)
        SetEarlyOutFraction(0.0f);
}

void YxAllPathingRayHitCollector::Clear() {
    m_hits.ClearKeepStorage();
    SetEarlyOutFraction(1.0f);
}

// ---- Slope classes and cell preparation.

uint32_t SlopeClassOfCosine(float cosine) {
    if (!(cosine >= kCos45))
        return 4;
    // t is the angle as a share of 45 degrees. Cosine 0.866 (30 degrees) gives t = 0.667, 4 * t *
    // t = 1.78 and class 1. At 45 degrees the result is 4, which the clamp brings down to 3, since
    // 4 stands for too steep.
    const float t = AcosClamped(cosine) / 45.0f;
    const int32_t slope = FloatToInt32Saturating(4.0f * t * t);
    return uint32_t(Clamp(slope, 0, 3));
}

uint32_t SlopeClass(const TerrainGraph& graph, uint32_t column, uint32_t row) {
    const YxSampledHeightFieldShape* shape = graph.GetTerrainShape();
    // Without a heightfield every cell counts as flat, whereas a cell beyond the samples of an
    // existing one is refused with class 4.
    if (shape == nullptr)
        return 0;
    const int64_t x = int64_t(graph.GetSampleOffsetX()) + column;
    const int64_t z = int64_t(graph.GetSampleOffsetZ()) + row;
    if (x < 0 || z < 0 || x >= shape->GetSampleCountX() || z >= shape->GetSampleCountZ())
        return 4;
    return SlopeClassOfCosine(shape->GetSlopeCosineAt(int32_t(x), int32_t(z)));
}

// Has to run before the other passes, since it overwrites every byte: cost classes, blocks and
// forced-walkable flags are lost, and only whether a cell was solid is carried over, in the local
// array.
void PrepareCells(TerrainGraph& graph) {
    uint8_t* cells = graph.Cells();
    bool solid[TerrainGraph::kCellCount];
    for (uint32_t node = 0; node < TerrainGraph::kCellCount; ++node) {
        solid[node] = TerrainGraph::Field(cells[node]) == TerrainGraph::kFieldSolid;
        cells[node] = 29;
    }
    for (uint32_t node = 0; node < TerrainGraph::kCellCount; ++node) {
        if (!solid[node])
            continue;
        // The fresh 29 makes the cell valid, so MarkCellBlocked can act on it; the next line then
        // raises the field to solid.
        graph.MarkCellBlocked(node, &cells[node]);
        cells[node] = WithField(cells[node], TerrainGraph::kFieldSolid);
    }
    if (YxSampledHeightFieldShape* shape = graph.GetTerrainShape())
        shape->PrepareSamples();
    for (uint32_t node = 0; node < TerrainGraph::kCellCount; ++node) {
        const uint32_t slope = SlopeClass(graph, node % TerrainGraph::kGridSize, node / TerrainGraph::kGridSize);
        // Solid cells get a class too, with their field untouched; slope 2 sets 0x40. For class 4
        // the validity check keeps a solid cell from dropping to 30.
        if (slope < 4)
            cells[node] = uint8_t((cells[node] & ~TerrainGraph::kClassMask) | slope << TerrainGraph::kClassShift);
        else if (graph.IsNodeValid(node))
            graph.MarkCellBlocked(node, &cells[node]);
    }
}

// ---- Pathing rays.

bool PassesSolidTest(Array<float>& up, Array<float>& down) {
    // An up hit below the cell with no down hit to cancel it puts the cell inside a body. A body
    // from -5 to -2 gives up -5 and down -2, which cancel; one from -2 to 3 leaves +1 and fails.
    // The caller's arrays come back sorted.
    std::sort(up.begin(), up.end());
    std::sort(down.begin(), down.end(), [](float a, float b) { return b < a; });
    const uint32_t nUp = up.Count();
    const uint32_t nDown = down.Count();
    // Below the cell, from the lowest values upwards: up +1, down -1, the
    // down value of the first close pair passed over.
    Array<float> upAscending(up);
    Array<float> downAscending(down);
    std::reverse(downAscending.begin(), downAscending.end());
    const int32_t below =
        MergeCount(upAscending.Data(), nUp, downAscending.Data(), nDown, true, [](float v) { return v > 0.0f; });
    if (below > 0)
        return false;
    // Above, from the highest values downwards: down +1, up -1, the up
    // value of the first close pair passed over.
    Array<float> upDescending(up);
    std::reverse(upDescending.begin(), upDescending.end());
    const int32_t above =
        MergeCount(down.Data(), nDown, upDescending.Data(), nUp, true, [](float v) { return v < 0.0f; });
    return above < 1;
}

void CastPathingRays(TerrainGraph& graph, const Entity* ignored) {
    const PathingRayQuery* query = GetPathingRayQuery();
    if (query != nullptr) {
        // One cache of the patch's bodies serves every ray of the pass.
        vec3 low;
        vec3 high;
        query->GetBroadPhaseExtents(low, high);
        const vec3 offset = query->OriginOffset();
        const vec3& origin = graph.GetOrigin();
        // Only x and z are narrowed, to the patch plus one unit on each side; the height range
        // stays that of the broad phase.
        low.x = origin.x - 1.0f - offset.x;
        low.z = origin.z - 1.0f - offset.z;
        high.x = origin.x + float(kGridSide) + 1.0f - offset.x;
        high.z = origin.z + float(kGridSide) + 1.0f - offset.z;
        PhysicsBoxCache* cache = query->CreateBoxCache(low, high);
        YxAllPathingRayHitCollector collector;
        Array<float> up(kMEMTAG_Navigation);
        Array<float> down(kMEMTAG_Navigation);
        uint8_t* cells = graph.Cells();
        for (uint32_t node = 0; node < TerrainGraph::kCellCount; ++node) {
            if (!graph.IsNodeValid(node))
                continue;
            const vec3 p = graph.GetNodePosition(node);
            up.ClearKeepStorage();
            down.ClearKeepStorage();
            // The tests stop at the first that blocks, so PassesSolidTest never gets a list cut
            // short by a blocking hit. The tolerance makes a hit at the cell's own height block as
            // well. A hit exactly at the limit blocks on the up ray but not on the down ray.
            if (CastCellRay(*query, cache, collector, p, -kRayReach, kRayReach, ignored, up,
                            [](float h, float limit) { return h > -kHeightTolerance && h <= limit; }) ||
                CastCellRay(*query, cache, collector, p, kRayReach, -kRayReach, ignored, down,
                            [](float h, float limit) { return h > -kHeightTolerance && h < limit; }) ||
                !PassesSolidTest(up, down))
                graph.MarkCellBlocked(node, &cells[node]);
        }
        collector.Clear();
        query->ReleaseBoxCache(cache);
    }
    PruneIsolatedCells(graph);
}

// One pass in index order, leaving border cells alone. Later cells see earlier blocks at once: a
// corridor one cell wide running towards +x from its closed end vanishes cell by cell, while one
// closed at its +x end loses only that last cell.
void PruneIsolatedCells(TerrainGraph& graph) {
    uint8_t* cells = graph.Cells();
    for (uint32_t node = 0; node < TerrainGraph::kCellCount; ++node) {
        const uint32_t column = node % TerrainGraph::kGridSize;
        const uint32_t row = node / TerrainGraph::kGridSize;
        if (column < 1 || column > 30 || row < 1 || row > 30 || !graph.IsNodeValid(node))
            continue;
        if (graph.CountValidNeighbours(node) < 2)
            graph.MarkCellBlocked(node, &cells[node]);
    }
}

// The fill only ever lowers a field, so without this reset the small distances around an obstacle
// that has gone would stay. Blocked, solid and forced-walkable cells keep their fields.
void ResetClearance(TerrainGraph& graph) {
    uint8_t* cells = graph.Cells();
    for (uint32_t node = 0; node < TerrainGraph::kCellCount; ++node)
        if (TerrainGraph::Field(cells[node]) < 29 && (cells[node] & TerrainGraph::kForcedWalkable) == 0)
            cells[node] = WithField(cells[node], 29);
}

// ---- Clearance propagation.

namespace {

struct Fill {
    const NavRebuildSet& set;

    // The fill from the invalid cell (sourceColumn, sourceRow) reaching
    // (column, row) of graph, moving in slot direction.
    void Propagate(const TerrainGraph* graph, int32_t sourceColumn, int32_t sourceRow, int32_t column, int32_t row,
                   uint32_t direction) const {
        // Source and target move into the neighbour's coordinates together, which keeps their
        // difference: source column 30 and target 32 become -2 and 0. A patch outside the rebuild
        // set ends the fill and keeps its fields.
        if (column < 0 || column >= kGridSide || row < 0 || row >= kGridSide) {
            const TerrainGraph* next = nullptr;
            uint32_t cell = 0;
            if (!graph->LookupNeighbourCell(column, row, next, cell) || !set.Contains(next->GetPatch()))
                return;
            // Into the neighbour's coordinates.
            const int32_t shiftX = column < 0 ? -kGridSide : (column >= kGridSide ? kGridSide : 0);
            const int32_t shiftZ = row < 0 ? -kGridSide : (row >= kGridSide ? kGridSide : 0);
            graph = next;
            sourceColumn -= shiftX;
            sourceRow -= shiftZ;
            column -= shiftX;
            row -= shiftZ;
        }
        // Cells touching the source, diagonals included, get 0. From a source at (4, 4) to a cell
        // at (8, 7), dx is 3 and dz is 2, so the distance is floor(3.6) = 3.
        const int32_t dx = Max(std::abs(column - sourceColumn) - 1, 0);
        const int32_t dz = Max(std::abs(row - sourceRow) - 1, 0);
        const uint32_t distance = uint32_t(std::floor(std::sqrt(float(dx * dx + dz * dz))));
        uint8_t& cell = graph->Cells()[row * kGridSide + column];
        const uint32_t field = TerrainGraph::Field(cell);
        // A smaller field, left by a nearer source, ends this arm; an equal one lets it go on.
        // Open fields are at most 29, so the last test also stops distances of 30 and 31 from
        // being written as blocked or solid.
        if (distance >= kMaxFillDistance || (cell & TerrainGraph::kForcedWalkable) != 0 ||
            field >= TerrainGraph::kFieldBlocked || field < distance)
            return;
        cell = WithField(cell, distance);
        static constexpr int32_t kStep[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
        // Only the arms along x branch off along z, and those branches run straight on, so one
        // source reaches a cell by at most one route.
        if (direction == 1 || direction == 3) {
            Propagate(graph, sourceColumn, sourceRow, column, row - 1, 0);
            Propagate(graph, sourceColumn, sourceRow, column, row + 1, 2);
        }
        Propagate(graph, sourceColumn, sourceRow, column + kStep[direction][0], row + kStep[direction][1], direction);
    }
};

}  // namespace

void PropagateClearance(TerrainGraph& graph, const NavRebuildSet& rebuildSet) {
    static constexpr int32_t kStep[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    const Fill fill{rebuildSet};
    const uint8_t* cells = graph.Cells();
    for (uint32_t node = 0; node < TerrainGraph::kCellCount; ++node) {
        // The fill neither changes a field of 30 or more nor writes one, so the set of sources
        // stays the same while this loop runs.
        if (TerrainGraph::Field(cells[node]) < TerrainGraph::kFieldBlocked)
            continue;
        const int32_t column = int32_t(node) % kGridSide;
        const int32_t row = int32_t(node) / kGridSide;
        for (uint32_t direction = 0; direction < 4; ++direction)
            fill.Propagate(&graph, column, row, column + kStep[direction][0], row + kStep[direction][1], direction);
    }
}

}  // namespace Yx
