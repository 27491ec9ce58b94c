/*
 * Checked setters for the per-visual-type options: a bad type or scale is logged and refused
 * before anything is written, so the type is a valid array index by the time it is used.
 */
#include "render/scene/render_options.h"

#include <cmath>

#include "core/trace.h"

namespace Yx {

namespace {

bool AcceptType(const char* function, int32_t type) {
    if (IsValidVisualType(type))
        return true;
    Trace::Printf(TT_Render, TL_Error, "%s: visual type %d is not one of 0 to %u; ignored", function, type,
                  kVisualTypeCount - 1);
    return false;
}

}  // namespace

bool RenderOptions::SetCullingScaleForType(int32_t type, float scale) {
    if (!AcceptType("SetCullingScaleForType", type))
        return false;
    // NaN and infinities are refused and the old scale stays; zero and negative scales pass.
    if (!std::isfinite(scale)) {
        Trace::Printf(TT_Render, TL_Error, "SetCullingScaleForType: the scale is not finite; ignored");
        return false;
    }
    cullingScales[type] = scale;
    return true;
}

bool RenderOptions::SetMeshLODForType(int32_t type, bool enabled) {
    if (!AcceptType("SetMeshLODForType", type))
        return false;
    meshLODs[type] = enabled ? 1 : 0;
    return true;
}

}  // namespace Yx
