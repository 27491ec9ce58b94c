// Patch: one patch of a tile, owning exactly one navigation graph. The
// patches and tiles of the high-level graph build on this; what graphs ask of
// their patch is declared here with its least behaviour, so that a patch
// without neighbours or terrain answers "none".
//
// NavPointLookup: the high-level graph's position queries that graphs use to
// look past their own patch (the terrain patch under a point, a mesh surface
// over it). Installed by the high-level graph at level start; with none
// installed a graph answers for itself alone.
//
// Ownership: a patch owns its graph; graphs point back without owning.
// Threading: answers are read on the search workers while the main thread
// keeps the patches unchanged.
#pragma once
#include "core/vec3.h"

namespace Yx {

class NavigationGraph;
class YxSampledHeightFieldShape;

class Patch {
public:
    virtual ~Patch() = default;
    // The graph of this patch, or null.
    virtual NavigationGraph* GetGraph() const { return nullptr; }
    // The patch beside this one in direction (dx, dz), each -1, 0 or +1
    // (x is the column, z the row); null when there is none.
    virtual Patch* GetNeighbourPatch(int dx, int dz) const {
        (void)dx;
        (void)dz;
        return nullptr;
    }
    // The heightfield of the patch's tile, or null.
    virtual YxSampledHeightFieldShape* GetTerrainShape() const { return nullptr; }
};

class NavPointLookup {
public:
    virtual ~NavPointLookup() = default;
    // The terrain patch under the world point (x and z), or null.
    virtual Patch* FindTerrainPatchAt(const vec3& point) const = 0;
    // Whether a navigation-mesh surface lies over the point: a mesh patch
    // whose surface there is above the terrain height less 1.
    virtual bool HasMeshSurfaceOver(const vec3& point) const = 0;
};

// The installed lookup, or null. The setter answers the one it replaces.
NavPointLookup* GetNavPointLookup();
NavPointLookup* SetNavPointLookup(NavPointLookup* lookup);

}  // namespace Yx
