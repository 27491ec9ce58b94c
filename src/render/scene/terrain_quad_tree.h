// TerrainQuadTree: the scene graph's view of the level's terrain renderer,
// which lies above this library. The scene graph makes one through the
// factory slot when a level prepares its render content, lends it to every
// frame it builds, and destroys it with the level; the terrain fills the
// slot at static initialisation. Without a factory there is no terrain
// object and frames draw no terrain.
//
// Ownership: the scene graph owns the object. Threading: made, set up and
// destroyed with the device held; the frame calls run on the render thread.
#pragma once

namespace Yx {

class RenderContext;
class SceneGraph;
struct SceneFrame;
struct TerrainLevelDesc;

class TerrainQuadTree {
public:
    virtual ~TerrainQuadTree() = default;
    // Builds the levels, index buffers and pools for level (once).
    virtual void SetUp(const TerrainLevelDesc& level) = 0;
    // Follows the frame's camera and focus: the levels move their windows.
    virtual void UpdateFrame(SceneFrame& frame) = 0;
    // Every level places its tile snapshots into frame.
    virtual void SubmitLevels(RenderContext& context, SceneFrame& frame) = 0;
    // After a device reset: geometry built at run time is built again.
    virtual void InvalidateGeometry() = 0;

    // While set, the reference positions keep their values (the frame's
    // terrain update switch off).
    bool hold = false;
};

// Makes the terrain object of graph (null: none). Answers the previous one.
using TerrainQuadTreeFactory = TerrainQuadTree* (*)(SceneGraph& graph);
TerrainQuadTreeFactory SetTerrainQuadTreeFactory(TerrainQuadTreeFactory factory);
TerrainQuadTreeFactory GetTerrainQuadTreeFactory();

}  // namespace Yx
