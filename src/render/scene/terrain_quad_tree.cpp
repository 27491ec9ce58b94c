/*
 * Keeps the one global factory slot for terrain objects; setting it answers the former value, so a
 * caller can put that back later.
 */
#include "render/scene/terrain_quad_tree.h"

#include "core/seam_registry.h"

namespace Yx {

namespace {
TerrainQuadTreeFactory g_factory = nullptr;
}  // namespace

YX_SEAM("SetTerrainQuadTreeFactory", "render/scene", g_factory != nullptr);

TerrainQuadTreeFactory SetTerrainQuadTreeFactory(TerrainQuadTreeFactory factory) {
    const TerrainQuadTreeFactory previous = g_factory;
    g_factory = factory;
    return previous;
}

TerrainQuadTreeFactory GetTerrainQuadTreeFactory() { return g_factory; }

}  // namespace Yx
