/*
 * Holds the installed view in one file-local pointer and implements StagePosition, which fetches
 * the active camera and leaves the placing to Hud::ProjectToStage.
 */
#include "ui/hud_game_view.h"

#include "core/seam_registry.h"
#include "render/scene/screen_view.h"
#include "ui/hud.h"
#include "ui/ui_services.h"

namespace Yx {

namespace {
HudGameView* g_hudView = nullptr;
}  // namespace

bool HudGameView::StagePosition(const Entity& entity, const vec3& offset, vec2& out) const {
    ScreenView camera;
    // Without an active camera, out keeps whatever the caller had in it.
    if (!UiActiveCameraView(camera))
        return false;
    out = Hud::ProjectToStage(const_cast<Entity*>(&entity), offset, camera);
    return true;
}

HudGameView* SetHudGameView(HudGameView* view) {
    HudGameView* previous = g_hudView;
    g_hudView = view;
    return previous;
}
YX_SEAM("SetHudGameView", "ui", g_hudView != nullptr);

HudGameView* GetHudGameView() { return g_hudView; }

}  // namespace Yx
