// The game namespace's screen fade and overlay functions over the scene
// graph's fade and the render-target set's overlay (main thread, from
// scripts).
#include <algorithm>
#include <cmath>

#include "core/trace.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "render/scene/render_target_set.h"
#include "render/scene/scene_graph.h"

namespace Yx {

namespace {

// A finite number argument, or false (reported) for anything else.
bool FiniteArgument(lua_State* L, int index, float& out) {
    out = LuaNumberToFloat(LuaCheckNumber(L, index));
    if (std::isfinite(out))
        return true;
    Trace::Printf(TT_Lua, TL_Error, "%s: argument %d is not a finite number", LuaFunctionName(L), index);
    return false;
}

// game.SetAlphaFadeout(on): on heads to black from fully black at once.
int SetAlphaFadeout(lua_State* L) {
    SceneGraph* scene = SceneGraph::Get();
    if (scene == nullptr)
        return 0;
    const bool on = LuaToBool(L, 1);
    scene->SetAlphaFadeout(on);
    if (on)
        scene->Settings().fadeLevel = 1.0f;
    return 0;
}

// game.SetFadeoutStrength(level): the fade level, held to 0..1.
int SetFadeoutStrength(lua_State* L) {
    float level;
    SceneGraph* scene = SceneGraph::Get();
    if (scene != nullptr && FiniteArgument(L, 1, level))
        scene->Settings().fadeLevel = std::clamp(level, 0.0f, 1.0f);
    return 0;
}

// game.SetFadeHoldPeriod(seconds): the fade holds at least that long.
int SetFadeHoldPeriod(lua_State* L) {
    float seconds;
    SceneGraph* scene = SceneGraph::Get();
    if (scene != nullptr && FiniteArgument(L, 1, seconds)) {
        float& hold = scene->Settings().fadeDelay;
        hold = std::max(hold, std::max(seconds, 0.0f));
    }
    return 0;
}

// game.SetOverlayTexture(name, strength): "" or a strength below 1e-5 takes
// the overlay down.
int SetOverlayTexture(lua_State* L) {
    RenderTargetSet* targets = RenderTargetSet::Get();
    float strength;
    if (targets == nullptr || !FiniteArgument(L, 2, strength))
        return 0;
    const char* name = LuaGetResourceName(L, 1);
    const TextureRef texture =
        name != nullptr && name[0] != '\0' ? TextureRef::Resolve(name) : TextureRef();
    targets->SetOverlayTexture(texture, strength);
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "SetAlphaFadeout", SetAlphaFadeout)
YX_SCRIPT_FUNCTION(game, "SetFadeoutStrength", SetFadeoutStrength)
YX_SCRIPT_FUNCTION(game, "SetFadeHoldPeriod", SetFadeHoldPeriod)
YX_SCRIPT_FUNCTION(game, "SetOverlayTexture", SetOverlayTexture)

}  // namespace Yx
