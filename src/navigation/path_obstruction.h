// PathObstruction: a polygon in the horizontal plane that changes the cost
// of crossing patches while the game runs, hard (the crossings near it are
// impassable) or soft (they cost at least four times as much). Patches ask
// how near a straight crossing passes (DistanceToObstruction).
//
// The record here holds what patches read: the outline, its edges and
// bounds, the hard flag and the patches it was applied to. Records are made,
// applied and removed by the obstruction manager, which arrives with path
// serving; until then PathObstructionManager::Get answers none.
//
// Ownership: the manager owns its records; patches hold pointers to those
// applied to them. Threading: main thread, between searches.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/segment2.h"
#include "core/vec3.h"
#include "navigation/nav_rect.h"

namespace Yx {

class HLGTile;

class PathObstruction {
public:
    // The outline p0 .. pn-1 (world space, in order): edge i runs from p i to
    // p i+1, the last one back to p0. Bounds cover the points' x and z.
    PathObstruction(const vec3* points, uint32_t count, bool hard);

    const Array<vec3>& Points() const { return m_points; }
    const Array<Segment2>& Edges() const { return m_edges; }
    const NavRect& Bounds() const { return m_bounds; }
    bool IsHard() const { return m_hard; }
    bool IsActive() const { return m_active; }
    void SetActive(bool active) { m_active = active; }
    // Handles of the patches the obstruction has been applied to.
    Array<uint32_t>& Patches() { return m_patches; }
    const Array<uint32_t>& Patches() const { return m_patches; }

private:
    Array<vec3> m_points{kMEMTAG_Navigation};
    Array<Segment2> m_edges{kMEMTAG_Navigation};
    Array<uint32_t> m_patches = Array<uint32_t>(kMEMTAG_Navigation);
    NavRect m_bounds;
    bool m_active = false;
    bool m_hard;
};

// How near the segment passes the obstruction's edges, at most 4 (also when
// the rectangle misses the obstruction's bounds or it has no edges). With
// aheadOnly only edges whose point nearest the segment's start lies ahead
// of it (along the segment) count. NaN coordinates count as far.
float DistanceToObstruction(const NavRect& rectangle, const Segment2& segment, const PathObstruction& obstruction,
                            bool aheadOnly);

// The one obstruction manager of the process. Path serving makes it; until
// then there is none, and tiles activated have no obstructions to take.
class PathObstructionManager {
public:
    // The manager, or null while none exists.
    static PathObstructionManager* Get();
    // Applies every active obstruction to the terrain patches of a tile that
    // has just been activated.
    void ApplyToTile(HLGTile& tile);
};

}  // namespace Yx
