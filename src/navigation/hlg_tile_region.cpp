// The region rebuild of a tile: the terrain cells under the boxes derived
// again from the heightfield and the physics world, the open edges of the
// neighbours' meshes stamped in, clearance spread over the patches and their
// neighbours, and the entrances, portals and pair costs along the rebuilt
// borders made anew.
#include <cmath>
#include <utility>

#include "core/math_util.h"
#include "core/trace.h"
#include "navigation/high_level_graph.h"
#include "navigation/hlg_tile.h"
#include "navigation/patch.h"
#include "navigation/terrain_graph_cost_modifier.h"
#include "navigation/terrain_graph_prep.h"

namespace Yx {

namespace {

constexpr int32_t kBorderGrid = int32_t(TerrainGraph::kGridSize);
constexpr int32_t kBorderLast = kBorderGrid - 1;
// The distance between samples along an edge. The factor 10.0 in StampOpenMeshEdges is its
// inverse, so the two must change together.
constexpr float kStampStep = 0.1f;
// Half a cell, a cell being one unit wide. It offsets the two extra samples beside each edge
// sample and widens a crossing at both ends.
constexpr float kStampSide = 0.5f;
constexpr float kMinEdgeLength = 0.00001f;
constexpr uint8_t kStampedField = 29;
// The border's crossing row must be cheaper by more than this to move off
// the run's midpoint.
constexpr double kCrossingMargin = 0.001;
// The temporary mover that prices border crossings.
constexpr float kBorderRadius = 0.0f;
constexpr float kBorderAvoidDistance = 20.0f;

// The cast is unchecked: the patch must be a terrain patch.
TerrainGraph& GraphOf(Patch& patch) { return static_cast<TerrainGraph&>(*patch.GetGraph()); }

bool BothValid(const TerrainGraph& p, uint32_t pNode, const TerrainGraph& q, uint32_t qNode) {
    return p.IsNodeValid(pNode) && q.IsNodeValid(qNode);
}

// A cell the modifier refuses gets the highest 32-bit cost instead of being dropped. The 64-bit
// result lets BuildBorder add two such cells, 4294967294 in all, without overflow.
int64_t RateCell(const NavGraphCostModifier& modifier, const TerrainGraph& graph, uint32_t node) {
    int32_t cost = 0;
    return modifier.RateNode(graph, node, cost) ? cost : int64_t(INT32_MAX);
}

vec3 Mean(const vec3& a, const vec3& b) { return vec3((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f); }

// One side of an entrance pair: a node in the patch's tile at graphNode,
// its portal towards neighbour.
bool AddEntrance(TerrainPatch& patch, uint32_t graphNode, int32_t kind, const Patch& neighbour, const vec3& a,
                 const vec3& b) {
    HLGTile& tile = *patch.GetTile();
    uint32_t handle = kNavNoHandle;
    HLGNode* node = tile.AllocateNode(handle);
    if (node == nullptr)
        return false;
    node->patch = &patch;
    node->twin = kNavNoHandle;
    node->graphNode = uint16_t(graphNode);
    // The index is taken before AppendEntrance raises the count, so it names the place the handle
    // is about to fill. It fits a byte because BuildBorder stops at kHLGMaxEntrances.
    node->entranceIndex = uint8_t(patch.EntranceCount());
    node->clearance = Patch::NodeClearance(patch.Graph(), graphNode);
    patch.AppendEntrance(handle);
    HLGPortal& portal = tile.Portal(HLGHandleIndex(handle));
    portal.patch = &patch;
    portal.kind = kind;
    portal.neighbour = neighbour.GetHandle();
    // Ends are kept relative to the tile's origin, whereas the a and b passed in are world
    // positions.
    portal.a = a - tile.Origin();
    portal.b = b - tile.Origin();
    portal.node = handle;
    // This comes last because PortalParameter reads the ends just set in the portal.
    portal.t = HLGTile::PortalParameter(portal, patch.Graph().GetNodePosition2D(graphNode), tile.Origin());
    return true;
}

// The entrance pairs along the border of p and q: along x (q at column + 1)
// or along z (q at row + 1).
void BuildBorder(TerrainPatch& p, TerrainPatch& q, bool alongX, const NavGraphCostModifier& modifier) {
    const TerrainGraph& gp = p.Graph();
    const TerrainGraph& gq = q.Graph();
    // Position k along the border: the cells of p and q there.
    auto pNode = [&](int32_t k) {
        // Nodes are numbered row * width + column. On a grid 8 wide, position 2 along x would be
        // node 2 * 8 + 7 = 23 in p and 16 in q; along z it would be 7 * 8 + 2 = 58 in p and 2 in
        // q.
        return uint32_t(alongX ? k * kBorderGrid + kBorderLast : kBorderLast * kBorderGrid + k);
    };
    auto qNode = [&](int32_t k) { return uint32_t(alongX ? k * kBorderGrid : k); };
    int32_t k = 0;
    // The border is cut into unbroken runs of positions where both sides are valid, and each run
    // yields at most one entrance pair. A run may end on the last position but does not begin
    // there.
    while (k < kBorderLast) {
        if (!BothValid(gp, pNode(k), gq, qNode(k))) {
            ++k;
            continue;
        }
        const int32_t first = k;
        int32_t last = k;
        while (last + 1 <= kBorderLast && BothValid(gp, pNode(last + 1), gq, qNode(last + 1)))
            ++last;
        // Advancing here, before the run is handled, keeps the loop moving when the entrance limit
        // skips the crossing below.
        k = last + 1;

        // A run from 3 to 8 starts at 3 + 5 / 2 = 5. Costs are whole numbers, so the margin means
        // strictly cheaper: an equal cost leaves the crossing at the midpoint, and among equally
        // cheap better cells the first one stays. A run of one cell skips the loop.
        int32_t best = first + (last - first) / 2;
        auto cost = [&](int32_t at) {
            return double(RateCell(modifier, gp, pNode(at)) + RateCell(modifier, gq, qNode(at)));
        };
        for (int32_t r = first; r < last; ++r)
            if (cost(best) - kCrossingMargin > cost(r))
                best = r;

        // Each end is averaged across the border, then pushed out by half a cell so the opening
        // covers whole cells. A run from 3 to 8 spans 5 units between its end nodes and 6 after
        // widening, one for each of its six cells.
        vec3 a = Mean(gp.GetNodePosition(pNode(first)), gq.GetNodePosition(qNode(first)));
        vec3 b = Mean(gp.GetNodePosition(pNode(last)), gq.GetNodePosition(qNode(last)));
        if (alongX) {
            a.z -= kStampSide;
            b.z += kStampSide;
        } else {
            a.x -= kStampSide;
            b.x += kStampSide;
        }
        // Both sides are checked before either is changed, so reaching the limit does not leave an
        // entrance on one side only.
        if (p.EntranceCount() >= kHLGMaxEntrances || q.EntranceCount() >= kHLGMaxEntrances) {
            Trace::Printf(TT_SAI, TL_Error, "HLGTile: patch 0x%08X or 0x%08X has 254 entrances; a crossing is left out",
                          p.GetHandle(), q.GetHandle());
            continue;
        }
        const int32_t pKind = alongX ? kHLGPortal_PlusX : kHLGPortal_PlusZ;
        const int32_t qKind = alongX ? kHLGPortal_MinusX : kHLGPortal_MinusZ;
        if (!AddEntrance(p, pNode(best), pKind, q, a, b) || !AddEntrance(q, qNode(best), qKind, p, a, b))
            Trace::Printf(TT_SAI, TL_Error, "HLGTile: no node slot left for a crossing of patch 0x%08X", p.GetHandle());
    }
}

}  // namespace

// Samples points along the flagged mesh edges of neighbouring tiles and marks the terrain cells
// under them as walkable. Run it after PrepareCells has finished for the whole collected list,
// since a stamp may fall in any of those patches.
void HLGTile::StampOpenMeshEdges(const Array<uint32_t>& collected) {
    // Only the rebuilt patches' cells change.
    auto stamp = [&](float x, float z) {
        int32_t cellX = 0;
        int32_t cellZ = 0;
        if (!HighLevelGraph::CellOf(vec3(x, 0.0f, z), cellX, cellZ))
            return;
        const int64_t rx = int64_t(cellX) - m_firstCellX;
        const int64_t rz = int64_t(cellZ) - m_firstCellZ;
        // Negative offsets must be rejected before the division below: it rounds towards zero, so
        // a cell just left of the tile would otherwise land in the first patch.
        if (rx < 0 || rz < 0 || rx >= int64_t(m_patchesPerRow) * kBorderGrid ||
            rz >= int64_t(m_patchesPerColumn) * kBorderGrid)
            return;
        TerrainPatch* patch = GridPatch(int32_t(rx / kBorderGrid), int32_t(rz / kBorderGrid));
        if (patch == nullptr || collected.Find(patch->GetHandle()) < 0)
            return;
        uint8_t& cell = patch->Graph().Cells()[(rz % kBorderGrid) * kBorderGrid + rx % kBorderGrid];
        // Only the class bits of the old cell survive; the field and the remaining flags are
        // replaced.
        cell = uint8_t((cell & TerrainGraph::kClassMask) | TerrainGraph::kForcedWalkable | kStampedField);
    };
    // Samples outside the tile (grown by a cell) stamp nothing: the walk is
    // clipped to it, keeping the samples' positions.
    const float lowX = m_origin.x - 1.0f;
    const float lowZ = m_origin.z - 1.0f;
    const float highX = m_origin.x + float(m_patchesPerRow * kBorderGrid) + 1.0f;
    const float highZ = m_origin.z + float(m_patchesPerColumn * kBorderGrid) + 1.0f;
    for (HLGTile* neighbour : m_neighbours) {
        if (neighbour == nullptr)
            continue;
        for (const NavMeshPatch* mesh : neighbour->m_meshPatches) {
            const NavMeshGraph& graph = mesh->Graph();
            const vec3& origin = graph.GetOrigin();
            for (const NavMeshTriangle& triangle : graph.Triangles()) {
                for (uint32_t e = 0; e < 3; ++e) {
                    if (triangle.edge[e].flag == 0)
                        continue;
                    // Edge e joins vertex e to the next one, so edge 2 wraps round from vertex 2
                    // to vertex 0. Vertices are relative to the mesh's origin.
                    const vec3 v0 = graph.Vertices()[triangle.vertex[e]] + origin;
                    const vec3 v1 = graph.Vertices()[triangle.vertex[(e + 1) % 3]] + origin;
                    const float dx = v1.x - v0.x;
                    const float dz = v1.z - v0.z;
                    float length = std::sqrt(dx * dx + dz * dz);
                    if (!std::isfinite(length) || !std::isfinite(v0.x) || !std::isfinite(v0.z))
                        continue;
                    // A length of 1 avoids dividing by almost zero. The direction then stays tiny,
                    // so the samples fall on nearly the same spot.
                    if (length < kMinEdgeLength)
                        length = 1.0f;
                    const float ux = dx / length;
                    const float uz = dz / length;
                    const float sideX = kStampSide * dz / length;
                    const float sideZ = kStampSide * dx / length;
                    // The parameter range (in samples) inside the grown tile.
                    double enter = 0.0;
                    // Whole units are walked, ten samples to each: a length of 3.7 gives samples 0
                    // to 30, the last one 3 units along.
                    double exit = std::floor(double(length)) * 10.0;
                    // Narrows the sample range along one axis; called for x and z, it leaves the
                    // overlap of both. An axis without movement cannot be divided by, so a start
                    // outside the limits sets exit to -1, which empties the range because enter is
                    // never below 0.
                    auto clip = [&](double start, double direction, double low, double high) {
                        if (direction == 0.0) {
                            if (start < low - 1.0 || start > high + 1.0)
                                exit = -1.0;
                            return;
                        }
                        // Distances become sample numbers: starting at 0 in direction 1 with low
                        // at 10, the entry is 9 / 0.1 = 90. A negative direction swaps the two
                        // bounds, and rounding outwards keeps samples on the boundary.
                        double t0 = (low - 1.0 - start) / (direction * kStampStep);
                        double t1 = (high + 1.0 - start) / (direction * kStampStep);
                        if (t0 > t1)
                            std::swap(t0, t1);
                        enter = Max(enter, std::floor(t0));
                        exit = Min(exit, std::ceil(t1));
                    };
                    clip(v0.x, ux, lowX, highX);
                    clip(v0.z, uz, lowZ, highZ);
                    for (double s = enter; s <= exit; s += 1.0) {
                        const float step = float(s) * kStampStep;
                        const float px = v0.x + ux * step;
                        const float pz = v0.z + uz * step;
                        stamp(px, pz);
                        stamp(px + sideX, pz + sideZ);
                        stamp(px - sideX, pz - sideZ);
                    }
                }
            }
        }
    }
}

// The steps depend on each other: cells first, then stamps, rays, clearance, borders and finally
// costs. Every loop finishes for all its patches before the next starts, because later steps read
// across patch borders.
void HLGTile::ApplyRegionUpdates(uint32_t count, const NavRect* boxes) {
    Array<uint32_t> collected(kMEMTAG_Navigation);
    CollectPatchesInBoxes(collected, boxes, count);
    if (collected.IsEmpty())
        return;
    for (uint32_t handle : collected)
        PrepareCells(GraphOf(*OwnPatch(handle)));
    StampOpenMeshEdges(collected);
    NavRebuildSet set;
    for (uint32_t handle : collected) {
        Patch* patch = OwnPatch(handle);
        set.Add(patch);
        CastPathingRays(GraphOf(*patch), nullptr);
    }
    for (uint32_t handle : collected) {
        const auto* patch = static_cast<const TerrainPatch*>(OwnPatch(handle));
        // The surrounding patches join the set because clearance reaches across borders. Their
        // cells are kept and only their clearance is reset; the Contains test keeps rebuilt
        // patches, and neighbours already added, from being reset here.
        for (int32_t dx = -1; dx <= 1; ++dx) {
            for (int32_t dz = -1; dz <= 1; ++dz) {
                TerrainPatch* near = PatchAtCell(patch->Column() + dx, patch->Row() + dz);
                if (near == nullptr || set.Contains(near))
                    continue;
                ResetClearance(near->Graph());
                set.Add(near);
            }
        }
    }
    // The set must be complete by now, since it is handed to each propagation. Clearance also has
    // to precede the borders, because AddEntrance copies it into the new nodes.
    set.ForEach([&](Patch& patch) { PropagateClearance(GraphOf(patch), set); });
    const TerrainGraphCostModifier modifier(kBorderRadius, kBorderAvoidDistance);
    set.ForEach([&](Patch& patch) {
        auto& p = static_cast<TerrainPatch&>(patch);
        // Column and Row count within p's own tile, so the lookups go through that tile rather
        // than this one.
        const HLGTile& tile = *p.GetTile();
        // Each patch handles only its plus sides, so a border shared by two patches of the set is
        // built once. Old entrances are removed from both sides first, or the new ones would be
        // added beside them. Borders with patches outside the set keep their entrances.
        if (TerrainPatch* q = tile.PatchAtCell(p.Column() + 1, p.Row()); q != nullptr && set.Contains(q)) {
            p.RemoveEntrancesOfKind(kHLGPortal_PlusX);
            q->RemoveEntrancesOfKind(kHLGPortal_MinusX);
            BuildBorder(p, *q, true, modifier);
        }
        if (TerrainPatch* r = tile.PatchAtCell(p.Column(), p.Row() + 1); r != nullptr && set.Contains(r)) {
            p.RemoveEntrancesOfKind(kHLGPortal_PlusZ);
            r->RemoveEntrancesOfKind(kHLGPortal_MinusZ);
            BuildBorder(p, *r, false, modifier);
        }
    });
    // A separate pass is needed because a patch's entrances also change when its lower neighbours
    // are visited. Costs can be made only once its whole entrance list is settled.
    set.ForEach([&](Patch& patch) {
        patch.RefreshEntrances();
        patch.RebuildCosts();
        patch.LinkEntrances(nullptr);
    });
}

}  // namespace Yx
