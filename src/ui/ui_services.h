// What the dialogs, markers and HUDs of the user interface ask of the
// libraries above it, through two slots those fill at start-up:
//
// - UiAppServices, filled by the game application: whether the game is
//   paused, a session pause for a modal dialog (SessionManager's; it is
//   given back through ModalDialog::SetReleaseSessionPause), and whether the
//   window is active (the system messages' timer runs only then);
// - UiPlayerServices, filled by the player controllers: the local lobby
//   controller's menu-closed flag, and the local player's active camera.
//
// A null member answers as noted. Install and read on the main thread.
#pragma once

namespace Yx {

struct ScreenView;

struct UiAppServices {
    // Null: not paused.
    bool (*isGamePaused)() = nullptr;
    // Null: no pause is taken.
    void (*requestSessionPause)() = nullptr;
    // Null: active.
    bool (*isWindowActive)() = nullptr;
    // The local player is transmitting voice. Null: not.
    bool (*isVoiceTransmitting)() = nullptr;
};

struct UiPlayerServices {
    // Sets the local lobby player controller's menu-closed flag (when the
    // local player's entity has one). Null: nothing.
    void (*markMenuClosed)() = nullptr;
    // Fills view from the local player's active camera (of the entity the
    // player controls instead of the mech, when there is one); false without
    // one. Null: no camera.
    bool (*activeCameraView)(ScreenView& view) = nullptr;
};

// Each answers the previous services.
UiAppServices SetUiAppServices(const UiAppServices& services);
UiPlayerServices SetUiPlayerServices(const UiPlayerServices& services);
const UiAppServices& GetUiAppServices();
const UiPlayerServices& GetUiPlayerServices();

// The calls through the slots, with their answers when a member is null.
bool UiGamePaused();
void UiRequestSessionPause();
bool UiWindowActive();
bool UiVoiceTransmitting();
void UiMarkMenuClosed();
bool UiActiveCameraView(ScreenView& view);

}  // namespace Yx
