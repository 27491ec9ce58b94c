// The scene graph's render commands and what they change: the streamed tile
// entries, the object caches, the ambient-mesh grid, and the recent decals.
// The main thread queues commands; the render thread applies them at the
// top of each loop within a budget of 1/30 s, carrying what is left over to
// the next loop ahead of anything queued meanwhile.
//
// Threading: the queueing functions and decals on the main thread; the
// entries, caches and grid change only while commands are applied (render
// thread, or the flush with the device borrowed).
#pragma once
#include <cstdint>

#include "core/matrix44.h"
#include "core/vec3.h"
#include "render/scene/amb_mesh_grid.h"
#include "render/scene/data/ambient_region.h"
#include "render/scene/data/terrain_level_desc.h"
#include "render/scene/decal_snapshot.h"
#include "render/scene/object_cache.h"
#include "render/scene/scene_graph.h"
#include "render/scene/scene_task.h"
#include "resources/rs_ref.h"

namespace Yx {

class RsClumpInstance;

// A streamed tile's render entry.
struct SceneGraph::TileEntry {
    SceneKey key;
    vec3 position;
    AmbientRegionDesc region;
    uint32_t id = 0;
    ObjectCache* cache = nullptr;
    TerrainTileRefs terrain;

    ~TileEntry();
    // Drops the held cache (one reference) and holds cache instead.
    void HoldCache(ObjectCache* next);
};

struct SceneGraph::RenderCommand {
    enum Kind : uint32_t {
        kTileEntry = 1,
        kTileObjectCache = 3,
        kDetachTileObjectCache = 4,
        kLevelObjectCache = 5,
        kClearTiles = 6,
        kAddAmbientRegion = 8,
        kRemoveAmbientRegion = 9,
    };
    Kind kind = kTileEntry;
    SceneKey key;
    uint32_t id = 0;
    TileEntry* entry = nullptr;
    ObjectCache* cache = nullptr;
    // Kind 3: the entry's reference on the cache has been taken.
    bool entryRefTaken = false;
};

// A recent decal: the record its frame snapshot is made from.
struct SceneGraph::Decal : DecalRecord {};

}  // namespace Yx
