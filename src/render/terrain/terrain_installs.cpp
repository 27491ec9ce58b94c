// What the terrain renderer gives the scene graph at static
// initialisation: the terrain object's factory and the frame's terrain
// stage; and the two script functions of its update lock.
#include <new>

#include "core/trace.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "render/scene/frame_services.h"
#include "render/scene/scene_frame.h"
#include "render/scene/scene_graph.h"
#include "render/terrain/terrain_renderer.h"

namespace Yx {

namespace {

TerrainQuadTree* MakeTerrain(SceneGraph& graph) { return new (std::nothrow) TerrainRenderer(&graph); }

// The frame carries the terrain it was built with; one the scene graph has
// destroyed since (a level unloaded while the frame waited) is not drawn.
void UpdateTerrain(SceneFrame& frame, RenderContext& context) {
    TerrainQuadTree* terrain = frame.terrain;
    if (const SceneGraph* graph = SceneGraph::Get())
        if (graph->Terrain() != terrain)
            return;
    if (terrain == nullptr)
        return;
    terrain->hold = frame.settings.options.terrainUpdate == 0;
    terrain->UpdateFrame(frame);
    terrain->SubmitLevels(context, frame);
}

const bool g_installed = [] {
    SetTerrainQuadTreeFactory(&MakeTerrain);
    SceneFrameHooks().updateTerrain = &UpdateTerrain;
    return true;
}();

// One boolean; anything else changes nothing.
int SetTerrainUpdateLockEnabled(lua_State* L) {
    if (lua_type(L, 1) == LUA_TBOOLEAN)
        TerrainRenderer::SetUpdateLock(lua_toboolean(L, 1) != 0);
    else
        Trace::Printf(TT_Lua, TL_Error, "%s: argument 1 is not a boolean", LuaFunctionName(L));
    return 0;
}

int GetTerrainUpdateLockEnabled(lua_State* L) {
    lua_pushboolean(L, TerrainRenderer::UpdateLock() ? 1 : 0);
    return 1;
}

}  // namespace

YX_SCRIPT_FUNCTION(debug, "SetTerrainUpdateLockEnabled", SetTerrainUpdateLockEnabled)
YX_SCRIPT_FUNCTION(debug, "GetTerrainUpdateLockEnabled", GetTerrainUpdateLockEnabled)

}  // namespace Yx
