/*
 * Keeps a patch's entrances, its table of crossing costs between them, and the obstructions that
 * alter those costs. A search over the patch's graph, or a stored record, fills the base table;
 * obstruction effects then go onto a private copy, so the base can be restored without searching
 * again. The entrance list holds handles, while the nodes and portals they name live in the tile
 * under one shared index. Pair indices follow entrance positions, so a change to the list calls
 * for RefreshEntrances and a new base table. When loading, the graph comes first, then
 * ReadEntrances, then ReadPortalsAndCosts.
 */
#include "navigation/patch.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/math_util.h"
#include "core/memory.h"
#include "core/seam_registry.h"
#include "core/segment2.h"
#include "navigation/hlg_tile.h"
#include "navigation/nav_graph_search.h"
#include "navigation/nav_record_io.h"
#include "navigation/path_obstruction.h"
#include "navigation/terrain_graph_cost_modifier.h"

namespace Yx {

namespace {

// Not owned: replacing the lookup hands the old pointer back and deletes nothing.
NavPointLookup* g_pointLookup = nullptr;

int32_t* AllocateTable(uint32_t count) {
    // Null for a count of zero is a valid empty table, so callers must test the count before
    // treating null as a failed allocation.
    if (count == 0)
        return nullptr;
    return static_cast<int32_t*>(Memory::Alloc(size_t(count) * sizeof(int32_t), alignof(int32_t), kMEMTAG_Navigation));
}

// The bounding rectangle of a segment, grown by the obstruction reach.
NavRect ReachAround(const Segment2& segment) {
    // The segment's deltas may be negative, so the ends are sorted per axis: x 10 with dx -6 gives
    // 4 to 10 before growing.
    const float x0 = segment.x;
    const float x1 = segment.x + segment.dx;
    const float z0 = segment.z;
    const float z1 = segment.z + segment.dz;
    return NavRect{x0 < x1 ? x0 : x1, z0 < z1 ? z0 : z1, x0 < x1 ? x1 : x0, z0 < z1 ? z1 : z0}.Grown(
        Patch::kObstructionReach);
}

}  // namespace

NavPointLookup* GetNavPointLookup() { return g_pointLookup; }

NavPointLookup* SetNavPointLookup(NavPointLookup* lookup) {
    NavPointLookup* previous = g_pointLookup;
    g_pointLookup = lookup;
    return previous;
}
YX_SEAM("SetNavPointLookup", "navigation", g_pointLookup != nullptr);

// ---- Patch.

int32_t Patch::NodeClearance(const NavigationGraph& graph, uint32_t node) {
    if (node >= graph.GetNodeCount())
        return 0;
    if (graph.GetGraphKind() == kNavGraph_Mesh) {
        const auto& mesh = static_cast<const NavMeshGraph&>(graph);
        return FloatToInt32Saturating(mesh.NodeCost(node).costClearance * 16384.0f);
    }
    // An open terrain cell with field 3 gives 3 * 16384 = 49152; fields from kFieldBlocked up give
    // 0, the same as a node outside the graph.
    const uint32_t field = TerrainGraph::Field(static_cast<const TerrainGraph&>(graph).GetCell(node));
    return field < TerrainGraph::kFieldBlocked ? int32_t(field) * 16384 : 0;
}

Patch::Patch(uint32_t handle, HLGTile* tile, NavigationGraph* graph) : m_handle(handle), m_tile(tile), m_graph(graph) {
    m_entrances.AttachBuffer(m_entranceStorage, kInlineEntrances);
}

Patch::~Patch() {
    // A non-null list means the patch is registered with its tile, so the two are undone together.
    // The obstructions belong to others and are not deleted; taking this patch off their own lists
    // is the work of StripObstructions.
    if (m_obstructions != nullptr) {
        delete m_obstructions;
        if (m_tile != nullptr)
            m_tile->RemoveObstructedPatch(this);
    }
    delete m_effects;
    FreeTables();
}

// The base patch knows no grid; TerrainPatch overrides this with a query to its tile.
Patch* Patch::GetNeighbourPatch(int, int) const { return nullptr; }

YxSampledHeightFieldShape* Patch::GetTerrainShape() const {
    return m_tile != nullptr ? m_tile->TerrainShape() : nullptr;
}

void Patch::FreeTables() {
    // Without effects both pointers name the same block, so the table in use is freed separately
    // only when it is a private copy.
    if (m_costs != m_baseCosts)
        Memory::Free(m_costs);
    Memory::Free(m_baseCosts);
    m_costs = nullptr;
    m_baseCosts = nullptr;
    m_costCount = 0;
}

// Drops the private copy along with the old base, so a caller with effects must make and fill a
// new copy afterwards. The new entries are uninitialised until the caller writes them. On failure
// the patch has no table and PairCost answers -1.
bool Patch::NewBaseTable(uint32_t count) {
    FreeTables();
    int32_t* table = AllocateTable(count);
    if (table == nullptr && count != 0)
        return false;
    m_baseCosts = table;
    m_costs = table;
    m_costCount = count;
    return true;
}

void Patch::MakePrivateCosts() {
    if (m_costs != m_baseCosts || m_costCount == 0)
        return;
    int32_t* copy = AllocateTable(m_costCount);
    // If memory runs out the patch goes on sharing the base table, and ApplyEffect and
    // RecomputeCosts then do nothing.
    if (copy == nullptr)
        return;
    std::memcpy(copy, m_baseCosts, size_t(m_costCount) * sizeof(int32_t));
    m_costs = copy;
}

void Patch::ApplyEffect(const ObstructionEffect& effect) {
    const uint32_t index = PairIndex(effect.i, effect.j);
    // Effects made before the entrances changed may name pairs the table no
    // longer has.
    if (index >= m_costCount || m_costs == m_baseCosts)
        return;
    int32_t& cost = m_costs[index];
    if (effect.factor < 0) {
        cost = -1;
    } else if (cost >= 0) {
        // A soft effect scales the base cost, not the current one, so overlapping soft
        // obstructions do not add up: base 10000 becomes 40000 and stays there after a second. The
        // product is taken in 64 bits, since a base of 600000000 would overflow and is capped at
        // INT32_MAX instead. A pair already at -1 is left closed.
        const int64_t raised = int64_t(effect.factor) * m_baseCosts[index];
        const int32_t capped = raised > INT32_MAX ? INT32_MAX : int32_t(raised);
        cost = cost > capped ? cost : capped;
    }
}

// Effects cannot be undone one by one, because a maximum or a -1 loses the earlier value; the copy
// is therefore reset to the base and the remaining effects are replayed.
void Patch::RecomputeCosts() {
    if (m_costs == m_baseCosts || m_costCount == 0)
        return;
    std::memcpy(m_costs, m_baseCosts, size_t(m_costCount) * sizeof(int32_t));
    if (m_effects != nullptr)
        for (const ObstructionEffect& effect : *m_effects)
            ApplyEffect(effect);
}

HLGNode* Patch::EntranceNode(uint32_t i) const {
    if (m_tile == nullptr || i >= m_entrances.Count())
        return nullptr;
    // Just the index part of the handle is used: a patch's entrances are nodes of its own tile.
    // Twins may lie in another tile and go through FindNode instead.
    const uint32_t index = HLGHandleIndex(m_entrances[i]);
    return index < m_tile->NodeCount() ? &m_tile->Node(index) : nullptr;
}

HLGPortal* Patch::EntrancePortal(uint32_t i) const {
    if (m_tile == nullptr || i >= m_entrances.Count())
        return nullptr;
    const uint32_t index = HLGHandleIndex(m_entrances[i]);
    return index < m_tile->NodeCount() ? &m_tile->Portal(index) : nullptr;
}

bool Patch::NodePosition(uint32_t handle, vec2& out) const {
    const HLGNode* node = m_tile != nullptr ? m_tile->FindNode(handle) : nullptr;
    // A node slot without a patch is free and has no position.
    if (node == nullptr || node->patch == nullptr || node->patch->GetGraph() == nullptr)
        return false;
    out = node->patch->GetGraph()->GetNodePosition2D(node->graphNode);
    return true;
}

void Patch::RefreshEntrances() {
    for (uint32_t i = 0; i < m_entrances.Count(); ++i) {
        HLGNode* node = EntranceNode(i);
        if (node == nullptr)
            continue;
        // Removing an entrance shifts the later ones down, so the stored positions must be
        // renewed. Eight bits suffice while a patch keeps to kHLGMaxEntrances.
        node->entranceIndex = uint8_t(i);
        if (m_graph != nullptr)
            node->clearance = NodeClearance(*m_graph, node->graphNode);
    }
}

// ---- Obstructions.

void Patch::ApplyObstruction(PathObstruction& obstruction) {
    if (m_obstructions == nullptr) {
        m_obstructions = new (std::nothrow) Array<PathObstruction*>(kMEMTAG_Navigation);
        if (m_obstructions == nullptr)
            return;
        // The patch registers with its tile on the first obstruction, and RemoveObstruction undoes
        // this with the last.
        if (m_tile != nullptr)
            m_tile->AddObstructedPatch(this);
    }
    m_obstructions->PushBack(&obstruction);
    const uint32_t n = m_entrances.Count();
    for (uint32_t i = 0; i < n; ++i) {
        vec2 from;
        if (!NodePosition(m_entrances[i], from))
            continue;
        for (uint32_t j = i; j < n; ++j) {
            vec2 to;
            // The diagonal entry stands for the step across the border, so its segment runs to the
            // entrance's twin; with no twin to be found the pair is skipped.
            if (j == i) {
                const HLGNode* node = EntranceNode(i);
                if (node == nullptr || !NodePosition(node->twin, to))
                    continue;
            } else if (!NodePosition(m_entrances[j], to)) {
                continue;
            }
            const Segment2 segment{from.x, from.y, to.x - from.x, to.y - from.y};
            // The negated comparison also skips a distance that is NaN. A distance of exactly 4
            // does not count as near.
            if (!(DistanceToObstruction(ReachAround(segment), segment, obstruction, false) < kObstructionReach))
                continue;
            if (m_effects == nullptr) {
                m_effects = new (std::nothrow) Array<ObstructionEffect>(kMEMTAG_Navigation);
                if (m_effects == nullptr)
                    return;
                // The private copy must exist before the first ApplyEffect, which refuses to touch
                // a shared table.
                MakePrivateCosts();
            }
            const ObstructionEffect effect{&obstruction, uint8_t(i), uint8_t(j),
                                           obstruction.IsHard() ? kHardFactor : kSoftFactor};
            m_effects->PushBack(effect);
            ApplyEffect(effect);
        }
    }
}

void Patch::RemoveObstruction(PathObstruction& obstruction) {
    if (m_effects != nullptr) {
        // Walks backwards so that RemoveAt shifts just the entries already checked.
        for (uint32_t k = m_effects->Count(); k-- > 0;)
            if ((*m_effects)[k].obstruction == &obstruction)
                m_effects->RemoveAt(k);
        if (!m_effects->IsEmpty()) {
            RecomputeCosts();
        } else {
            // With no effects left the base table is again the right answer, so the copy is
            // dropped rather than recomputed.
            delete m_effects;
            m_effects = nullptr;
            if (m_costs != m_baseCosts)
                Memory::Free(m_costs);
            m_costs = m_baseCosts;
        }
    }
    if (m_obstructions == nullptr)
        return;
    m_obstructions->Remove(&obstruction);
    if (m_obstructions->IsEmpty()) {
        if (m_tile != nullptr)
            m_tile->RemoveObstructedPatch(this);
        delete m_obstructions;
        m_obstructions = nullptr;
    }
}

void Patch::StripObstructions() {
    // The obstructions must forget this patch before the list that names them is deleted. What is
    // edited here is their list of patch handles, not the list being walked.
    if (m_obstructions != nullptr)
        for (PathObstruction* obstruction : *m_obstructions)
            obstruction->Patches().Remove(m_handle);
    delete m_effects;
    m_effects = nullptr;
    if (m_costs != m_baseCosts)
        Memory::Free(m_costs);
    m_costs = m_baseCosts;
    delete m_obstructions;
    m_obstructions = nullptr;
    if (m_tile != nullptr)
        m_tile->RemoveObstructedPatch(this);
}

int32_t Patch::ObstructionFactor(const Segment2& segment) const {
    if (m_obstructions == nullptr)
        return 1;
    const NavRect reach = ReachAround(segment);
    int32_t factor = 1;
    for (const PathObstruction* obstruction : *m_obstructions) {
        if (!(DistanceToObstruction(reach, segment, *obstruction, true) < kObstructionReach))
            continue;
        // A hard obstruction settles the answer at once. A soft one does not end the loop, as a
        // hard one may follow; two soft ones still give 4, not 16.
        if (obstruction->IsHard())
            return -1;
        factor = kSoftFactor;
    }
    return factor;
}

// ---- Pair costs.

bool Patch::ComputePairCosts(const NavGraphCostModifier* modifier, PairCostProgress& progress, int32_t budget) {
    const uint32_t n = m_entrances.Count();
    if (m_graph == nullptr || progress.table == nullptr) {
        // Without a graph or a table the work counts as done just for a patch with no entrances.
        return n == 0;
    }
    uint32_t i = progress.i;
    uint32_t j = progress.j;
    // With fewer than two entrances there are no pairs to search, so no search is acquired and
    // only the diagonal is filled.
    if (i + 1 < n) {
        NavGraphSearch* search = m_graph->AcquireSearch();
        if (search == nullptr)
            return false;
        int32_t done = 0;
        while (i + 1 < n) {
            if (done >= budget)
                break;
            const HLGNode* from = EntranceNode(i);
            const HLGNode* to = EntranceNode(j);
            int32_t cost = -1;
            if (from == nullptr || to == nullptr ||
                !search->FindPathCost(from->graphNode, to->graphNode, modifier, cost) || cost < 0)
                cost = -1;
            // Unreachable pairs are stored as -1 and use up budget like the others.
            progress.table[PairIndex(i, j)] = cost;
            ++done;
            // Pairs run row by row. With three entrances the order is (0,1), (0,2), (1,2); a
            // budget of 2 stops with i = 1, j = 2, and the next call resumes there. The entrance
            // list must not change between calls, or the saved position and the table size no
            // longer fit.
            if (++j >= n) {
                ++i;
                j = i + 1;
            }
        }
        // The search goes back to the graph before either return, so an unfinished computation
        // does not hold one between calls.
        m_graph->ReleaseSearch(search);
        progress.i = i;
        progress.j = j;
        if (i + 1 < n)
            return false;
    }
    for (uint32_t k = 0; k < n; ++k)
        progress.table[PairIndex(k, k)] = kTwinCrossingCost;
    return true;
}

void Patch::RebuildCosts(const NavGraphCostModifier* modifier) {
    if (!NewBaseTable(PairCount(m_entrances.Count())))
        return;
    PairCostProgress progress;
    progress.table = m_baseCosts;
    ComputePairCosts(modifier, progress, kUnlimitedBudget);
    if (m_effects != nullptr) {
        // The copy is made after the base is filled, because it starts as a duplicate of it.
        // RecomputeCosts alone would return at once, since NewBaseTable left the two tables
        // shared.
        MakePrivateCosts();
        RecomputeCosts();
    }
}

// The source must not be this patch's own table, which NewBaseTable frees before the copy. It
// should hold costs without obstruction effects, as those are applied again on top.
void Patch::SetBaseCosts(const int32_t* table) {
    const uint32_t count = PairCount(m_entrances.Count());
    if (!NewBaseTable(count))
        return;
    if (count != 0 && table != nullptr)
        std::memcpy(m_baseCosts, table, size_t(count) * sizeof(int32_t));
    if (m_effects != nullptr) {
        MakePrivateCosts();
        RecomputeCosts();
    }
}

// ---- Entrances.

void Patch::LinkEntrances(const HLGTile* tile) {
    for (uint32_t i = 0; i < m_entrances.Count(); ++i) {
        HLGNode* node = EntranceNode(i);
        const HLGPortal* portal = EntrancePortal(i);
        // A portal slot with no patch is unused.
        if (node == nullptr || portal == nullptr || portal->patch == nullptr)
            continue;
        if (tile != nullptr && HLGHandleSlot(portal->neighbour) != uint32_t(tile->TileId()))
            continue;
        // Sets this side of the link only; the neighbour's node gets its twin when its own patch
        // is linked. If no match is found the old twin is kept.
        if (const HLGPortal* twin = FindTwinPortal(*portal))
            node->twin = twin->node;
    }
}

void Patch::UnlinkEntrances(const HLGTile& tile) {
    for (uint32_t i = 0; i < m_entrances.Count(); ++i) {
        HLGNode* node = EntranceNode(i);
        const HLGPortal* portal = EntrancePortal(i);
        if (node == nullptr || portal == nullptr || portal->patch == nullptr ||
            HLGHandleSlot(portal->neighbour) != uint32_t(tile.TileId()))
            continue;
        if (HLGHandleSlot(node->twin) == uint32_t(tile.TileId()) && HLGHandleIndex(node->twin) < tile.NodeCount()) {
            HLGNode& twin = const_cast<HLGTile&>(tile).Node(HLGHandleIndex(node->twin));
            // The other side is cleared only if it still points back here, so a link it has since
            // made to another node survives.
            if (twin.twin == node->handle)
                twin.twin = kNavNoHandle;
        }
        node->twin = kNavNoHandle;
    }
}

void Patch::RemoveEntrancesOfKind(int32_t kind) {
    if (m_tile == nullptr)
        return;
    // Backwards, because RemoveAt shifts later entrances down. Neither the remaining nodes'
    // positions nor the pair table are updated here.
    for (uint32_t i = m_entrances.Count(); i-- > 0;) {
        const HLGPortal* portal = EntrancePortal(i);
        HLGNode* node = EntranceNode(i);
        if (portal == nullptr || node == nullptr || portal->patch == nullptr || portal->kind != kind)
            continue;
        // The twin's link back must go before FreeNode, or it would name a freed slot.
        if (HLGNode* twin = m_tile->FindNode(node->twin))
            if (twin->twin == node->handle)
                twin->twin = kNavNoHandle;
        const uint32_t index = HLGHandleIndex(m_entrances[i]);
        m_entrances.RemoveAt(i);
        m_tile->FreeNode(index);
    }
}

HLGPortal* Patch::FindTwinPortal(const HLGPortal& portal) const {
    if (m_tile == nullptr)
        return nullptr;
    const Patch* other = portal.patch;
    // A portal that names this patch itself says nothing about the other side, so the neighbour
    // handle is resolved through the tile.
    if (other == this || other == nullptr)
        other = m_tile->FindPatch(portal.neighbour);
    if (other == nullptr || other->m_tile == nullptr)
        return nullptr;
    // Portal ends are relative to their tile, so both sides are moved to world space before
    // comparing; the patches may lie in different tiles.
    const vec3 a = portal.a + m_tile->Origin();
    const vec3 b = portal.b + m_tile->Origin();
    auto near = [](const vec3& p, const vec3& q) {
        // The tolerance applies to the sum over the axes: 0.0004 off on two axes matches, on all
        // three (0.0012) it does not. Ends are compared a to a and b to b, so a reversed portal is
        // no match.
        return std::fabs(p.x - q.x) + std::fabs(p.y - q.y) + std::fabs(p.z - q.z) <= 0.001f;
    };
    for (uint32_t k = 0; k < other->m_entrances.Count(); ++k) {
        HLGPortal* candidate = other->EntrancePortal(k);
        if (candidate == nullptr || candidate->patch == nullptr || candidate->neighbour != m_handle)
            continue;
        const vec3& origin = other->m_tile->Origin();
        if (near(candidate->a + origin, a) && near(candidate->b + origin, b))
            return candidate;
    }
    return nullptr;
}

// ---- Stored form.

void Patch::WriteEntrances(NavRecordWriter& writer) const {
    writer.U32(m_handle);
    writer.I32(int32_t(m_entrances.Count()));
    for (uint32_t i = 0; i < m_entrances.Count(); ++i) {
        const HLGNode* node = EntranceNode(i);
        // The index is stored without the tile slot; the reader rebuilds the handle from the tile
        // it loads into.
        writer.I32(int32_t(HLGHandleIndex(m_entrances[i])));
        writer.I32(node != nullptr ? int32_t(node->graphNode) : 0);
    }
}

bool Patch::ReadEntranceList(NavRecordReader& reader) {
    uint32_t handle = 0;
    if (!reader.U32(handle))
        return false;
    if (handle != m_handle)
        return reader.Fail("a patch's handle does not match its place in the tile");
    uint32_t count = 0;
    // An entrance record takes two 32-bit values, hence 8 bytes each.
    if (!reader.SignedCount(count, 8, "an entrance count exceeds the data"))
        return false;
    if (count > kHLGMaxEntrances)
        return reader.Fail("a patch has more than 254 entrances");
    const uint32_t graphNodes = m_graph != nullptr ? m_graph->GetNodeCount() : 0;
    for (uint32_t e = 0; e < count; ++e) {
        uint32_t index = 0;
        uint32_t graphNode = 0;
        if (!reader.U32(index) || !reader.U32(graphNode))
            return false;
        index &= kHLGIndexMask;
        graphNode &= 0xFFFF;
        if (index >= m_tile->NodeCount())
            return reader.Fail("a node index lies outside the tile's nodes");
        HLGNode& node = m_tile->Node(index);
        // A set patch marks a slot as taken, whether by this patch or by one read earlier.
        if (node.patch != nullptr)
            return reader.Fail("a node index is used twice");
        // Without a graph the limit is 0, so an entrance is refused here before the graph is
        // dereferenced below.
        if (graphNode >= graphNodes)
            return reader.Fail("an entrance's graph node lies outside its graph");
        node.patch = this;
        node.handle = MakeHLGHandle(uint32_t(m_tile->TileId()), index);
        // Twins are not stored; LinkEntrances finds them again from the portals.
        node.twin = kNavNoHandle;
        node.graphNode = uint16_t(graphNode);
        node.entranceIndex = uint8_t(e);
        node.clearance = NodeClearance(*m_graph, graphNode);
        m_entrances.PushBack(node.handle);
    }
    return true;
}

bool Patch::ReadEntrances(NavRecordReader& reader) { return ReadEntranceList(reader); }

void Patch::WritePortalsAndCosts(NavRecordWriter& writer) const {
    for (uint32_t i = 0; i < m_entrances.Count(); ++i) {
        const HLGPortal* portal = EntrancePortal(i);
        const bool has = portal != nullptr && portal->patch != nullptr;
        writer.I32(has ? portal->kind : -1);
        // An entrance without a portal is written with kind -1 and the patch's own handle, which
        // lets the record pass the reader's owner check.
        writer.U32(has ? portal->neighbour : m_handle);
        writer.Vec3(has ? portal->a : vec3(0, 0, 0));
        writer.Vec3(has ? portal->b : vec3(0, 0, 0));
        writer.U32(has ? portal->patch->GetHandle() : m_handle);
    }
    const uint32_t count = PairCount(m_entrances.Count());
    writer.I32(int32_t(count));
    // Writes base costs, not those in use, so passing obstructions do not end up in the stored
    // form.
    for (uint32_t k = 0; k < count; ++k)
        writer.I32(k < m_costCount ? m_baseCosts[k] : -1);
}

bool Patch::ReadPortalsAndCosts(NavRecordReader& reader) {
    const uint32_t tileId = uint32_t(m_tile->TileId());
    for (uint32_t i = 0; i < m_entrances.Count(); ++i) {
        HLGPortal portal;
        uint32_t owner = 0;
        if (!reader.I32(portal.kind) || !reader.U32(portal.neighbour) || !reader.Vec3(portal.a) ||
            !reader.Vec3(portal.b) || !reader.U32(owner))
            return false;
        if (HLGHandleSlot(portal.neighbour) >= kHLGTableSlots)
            return reader.Fail("a portal names a patch outside the tile table");
        if (!std::isfinite(portal.a.x) || !std::isfinite(portal.a.y) || !std::isfinite(portal.a.z) ||
            !std::isfinite(portal.b.x) || !std::isfinite(portal.b.y) || !std::isfinite(portal.b.z))
            return reader.Fail("a portal's end point is not finite");
        portal.patch = HLGHandleSlot(owner) == tileId ? m_tile->OwnPatch(owner) : nullptr;
        if (portal.patch == nullptr)
            return reader.Fail("a portal's owner is not a patch of the tile");
        // Not null here, because ReadEntranceList has already checked the index against the tile's
        // nodes.
        const HLGNode* node = EntranceNode(i);
        portal.node = node->handle;
        const vec2 p = m_graph->GetNodePosition2D(node->graphNode);
        // The crossing's place along the portal is not in the record; it is derived from the
        // entrance node's position.
        portal.t = HLGTile::PortalParameter(portal, p, m_tile->Origin());
        m_tile->Portal(HLGHandleIndex(node->handle)) = portal;
    }
    uint32_t count = 0;
    if (!reader.SignedCount(count, 4, "a pair table exceeds the data"))
        return false;
    // Three entrances need exactly 6 entries; any other size would misplace pairs.
    if (count != PairCount(m_entrances.Count()))
        return reader.Fail("a pair table's size does not match the entrances");
    if (!NewBaseTable(count))
        return reader.Fail("no memory for a pair table");
    for (uint32_t k = 0; k < count; ++k) {
        if (!reader.I32(m_baseCosts[k]))
            return false;
        if (m_baseCosts[k] < -1)
            return reader.Fail("a pair cost is below -1");
    }
    return true;
}

// ---- Terrain patches.

TerrainPatch::TerrainPatch(uint32_t handle, HLGTile* tile, int32_t column, int32_t row, uint8_t* cells)
    : Patch(handle, tile, &m_terrainGraph),
      m_column(column),
      m_row(row),
      m_terrainGraph(vec3(float(column) * kSize, 0.0f, float(row) * kSize), cells,
                     column * int32_t(TerrainGraph::kGridSize), row * int32_t(TerrainGraph::kGridSize)) {
    // The base constructor received the graph's address before the graph was built and merely
    // stored it; the graph can be used from here on.
    m_terrainGraph.SetPatch(this);
}

NavRect TerrainPatch::GetBounds() const {
    const vec3& origin = m_terrainGraph.GetOrigin();
    return NavRect{origin.x, origin.z, origin.x + kSize, origin.z + kSize};
}

uint32_t TerrainPatch::NodeAtPortal(const HLGPortal& portal, const vec3& point) const {
    // A point on the border may fall into the neighbour's cell, so it is nudged inwards: on the
    // plus x side of column 0, x = 32 becomes 31.5 and lands in the last cell. An unknown kind
    // leaves it unmoved.
    vec3 p = point;
    switch (portal.kind) {
        case kHLGPortal_MinusZ:
            p.z += 0.5f;
            break;
        case kHLGPortal_PlusX:
            p.x -= 0.5f;
            break;
        case kHLGPortal_PlusZ:
            p.z -= 0.5f;
            break;
        case kHLGPortal_MinusX:
            p.x += 0.5f;
            break;
        default:
            break;
    }
    uint32_t node = 0;
    return m_terrainGraph.FindNodeAt(p.x, p.z, node) ? node : kNavNoHandle;
}

void TerrainPatch::WriteEntrances(NavRecordWriter& writer) const {
    Patch::WriteEntrances(writer);
    writer.I32(int32_t(m_linkedMeshPatches.Count()));
    for (uint32_t handle : m_linkedMeshPatches)
        writer.U32(handle);
}

bool TerrainPatch::ReadEntrances(NavRecordReader& reader) {
    if (!ReadEntranceList(reader))
        return false;
    uint32_t count = 0;
    if (!reader.SignedCount(count, 4, "a linked mesh count exceeds the data"))
        return false;
    const HLGTile& tile = *GetTile();
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t handle = 0;
        if (!reader.U32(handle))
            return false;
        // Mesh patches are numbered after the terrain grid: with a grid of 16 and 3 meshes,
        // indices 16 to 18 pass. Testing the lower bound first keeps the unsigned subtraction from
        // wrapping.
        const uint32_t index = HLGHandleIndex(handle);
        if (HLGHandleSlot(handle) != uint32_t(tile.TileId()) || index < tile.GridSize() ||
            index - tile.GridSize() >= tile.MeshPatches().Count())
            return reader.Fail("a linked mesh patch is not a mesh patch of the tile");
        m_linkedMeshPatches.PushBack(handle);
    }
    return true;
}

void TerrainPatch::RebuildCosts() { RebuildCosts(&TerrainGraphCostModifier::RadiusOne()); }

Patch* TerrainPatch::GetNeighbourPatch(int dx, int dz) const {
    const HLGTile* tile = GetTile();
    return tile != nullptr ? tile->NeighbourTerrainPatch(*this, dx, dz) : nullptr;
}

// ---- Mesh patches.

NavMeshPatch::NavMeshPatch(uint32_t handle, HLGTile* tile) : Patch(handle, tile, &m_meshGraph) {
    m_meshGraph.SetPatch(this);
}

NavRect NavMeshPatch::GetBounds() const {
    // The mesh bounds are relative to the graph's origin, so it is added to both corners; y is
    // dropped.
    const vec3& origin = m_meshGraph.GetOrigin();
    const vec3& low = m_meshGraph.BoundsMin();
    const vec3& high = m_meshGraph.BoundsMax();
    return NavRect{origin.x + low.x, origin.z + low.z, origin.x + high.x, origin.z + high.z};
}

}  // namespace Yx
