// The preparation passes that rebuild a terrain graph's cell bytes when a
// region of the world changes, run by the region rebuild in this order:
//
//   1. PrepareCells on every patch of the rebuild list (slope classes from
//      the heightfield; solid cells stay solid, everything else opens);
//   2. (the rebuild stamps forced-walkable cells along open mesh edges);
//   3. CastPathingRays on every patch of the list (roofs, bridges and
//      solids block cells), each patch joining the rebuild set first;
//   4. ResetClearance on the neighbours of listed patches that are not yet
//      in the set, which they then join;
//   5. PropagateClearance on every patch of the set, limited to the set.
//
// Cells, hits and patches are visited in index order and hits arrive in the
// physics world's content order, so every peer builds the same cells.
//
// Threading: main thread, while no search runs and the physics world does
// not step.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/hash_table.h"
#include "core/vec4.h"
#include "object/entity/entity_ref.h"
#include "physics/world/pathing_ray_query.h"

namespace Yx {

class Entity;
class Patch;
class TerrainGraph;

// The patches whose cells are being rebuilt, keyed by patch handle and
// walked in the table's slot order (which depends on the handles and the
// order of adding only).
class NavRebuildSet {
public:
    bool Contains(const Patch* patch) const;
    // Adds the patch unless it (or its handle) is already in.
    void Add(Patch* patch);
    uint32_t Count() const { return m_patches.Count(); }
    template <class F>
    void ForEach(F&& visit) const {
        for (const auto& entry : m_patches)
            visit(*entry.value);
    }

private:
    HashTable<uint32_t, Patch*> m_patches{kMEMTAG_Navigation};
};

// Collects the hits of one pathing ray that count: not from a body that is
// gone, inactive, out of pathing or moving in a way that excludes it, and
// not from a collidable whose filter information has its sign bit set. It
// keeps the first 16 and then stops the cast.
class YxAllPathingRayHitCollector final : public PathingRayHitCollector {
public:
    static constexpr uint32_t kMaxHits = 16;
    // Blocking heights: a hit at most this high above a cell blocks it.
    static constexpr float kLowBlockingHeight = 5.0f;
    static constexpr float kHighBlockingHeight = 20.0f;
    // Filter information bits of the hit collidable.
    static constexpr uint32_t kIgnoreBit = 1u << 31;
    static constexpr uint32_t kHighBlockerBit = 1u << 30;

    struct Hit {
        vec4 normal;
        float fraction;
        uint32_t shapeKeys[PathingRayHit::kMaxShapeKeys];
        uint32_t shapeKeyCount;
        const PkCollidable* root;
        EntityRef owner;
        float blockingHeight;
    };

    void AddHit(const PathingRayHit& hit) override;

    const Array<Hit>& Hits() const { return m_hits; }
    // Empties the hits (releasing their owners) and opens the cast again.
    void Clear();

private:
    Array<Hit> m_hits = Array<Hit>(kMEMTAG_Navigation);
};

// The slope class of a cell from the heightfield's steepest-slope cosine
// there: 4 steeper than 45 degrees, else min(3, trunc(4 t^2)) with t the
// angle / 45 degrees (class 1 from 22.5, 2 from about 31.8, 3 from about
// 39.0 degrees). 0 without a heightfield.
uint32_t SlopeClass(const TerrainGraph& graph, uint32_t column, uint32_t row);
// From an already sampled slope cosine.
uint32_t SlopeClassOfCosine(float cosine);

void PrepareCells(TerrainGraph& graph);
// ignored: an entity whose collidables do not count, or null.
void CastPathingRays(TerrainGraph& graph, const Entity* ignored);
// Whether a cell whose hits above and below (heights relative to the cell,
// up: from the upward ray, down: from the downward ray) leave it outside
// every solid. Sorts both lists.
bool PassesSolidTest(Array<float>& up, Array<float>& down);
// Blocks every valid cell off the patch border with fewer than two valid
// neighbours, in index order.
void PruneIsolatedCells(TerrainGraph& graph);
void ResetClearance(TerrainGraph& graph);
void PropagateClearance(TerrainGraph& graph, const NavRebuildSet& rebuildSet);

}  // namespace Yx
