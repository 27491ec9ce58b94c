/*
 * Keeps two process-wide sets of function pointers through which user interface code reaches the
 * game application and the player controllers. A setter replaces its whole set, null members
 * included, and hands back the old one so that a caller can restore it. The wrappers test their
 * pointer on each call and have a fixed fallback, so they can be called before anything is
 * installed. Nothing here locks the sets.
 */
#include "ui/ui_services.h"

#include "core/seam_registry.h"

namespace Yx {

namespace {
UiAppServices g_appServices;
UiPlayerServices g_playerServices;
}  // namespace

UiAppServices SetUiAppServices(const UiAppServices& services) {
    const UiAppServices previous = g_appServices;
    g_appServices = services;
    return previous;
}

UiPlayerServices SetUiPlayerServices(const UiPlayerServices& services) {
    const UiPlayerServices previous = g_playerServices;
    g_playerServices = services;
    return previous;
}
YX_SEAM("SetUiAppServices.isGamePaused", "ui", g_appServices.isGamePaused != nullptr);
YX_SEAM("SetUiAppServices.requestSessionPause", "ui", g_appServices.requestSessionPause != nullptr);
YX_SEAM("SetUiAppServices.isWindowActive", "ui", g_appServices.isWindowActive != nullptr);
YX_SEAM("SetUiPlayerServices.markMenuClosed", "ui", g_playerServices.markMenuClosed != nullptr);
YX_SEAM("SetUiPlayerServices.activeCameraView", "ui", g_playerServices.activeCameraView != nullptr);

const UiAppServices& GetUiAppServices() { return g_appServices; }
const UiPlayerServices& GetUiPlayerServices() { return g_playerServices; }

bool UiGamePaused() { return g_appServices.isGamePaused != nullptr && g_appServices.isGamePaused(); }

void UiRequestSessionPause() {
    if (g_appServices.requestSessionPause != nullptr)
        g_appServices.requestSessionPause();
}

// The test is turned round compared with the other queries: without a function the answer is true,
// hence the || in place of &&.
bool UiWindowActive() { return g_appServices.isWindowActive == nullptr || g_appServices.isWindowActive(); }

bool UiVoiceTransmitting() {
    return g_appServices.isVoiceTransmitting != nullptr && g_appServices.isVoiceTransmitting();
}

void UiMarkMenuClosed() {
    if (g_playerServices.markMenuClosed != nullptr)
        g_playerServices.markMenuClosed();
}

bool UiActiveCameraView(ScreenView& view) {
    return g_playerServices.activeCameraView != nullptr && g_playerServices.activeCameraView(view);
}

}  // namespace Yx
