// The game application as tests drive it: the loading monitor runs without
// its thread (tests step it), and the protected start-up pieces are public.
#pragma once
#include <cstdint>

#include "app/loading_monitor.h"
#include "app/oxil_app.h"
#include "profile/game_profile.h"
#include "ui/main_menu.h"

namespace Yx::test {

// Puts profile in the profile layer's slot (null: none) for a scope, then
// empties it: the manager's own profile, replaced meanwhile, may be gone.
class ProfileSlot {
public:
    explicit ProfileSlot(GameProfile* profile) { GameProfile::SetLocal(profile); }
    ~ProfileSlot() { GameProfile::SetLocal(nullptr); }
    ProfileSlot(const ProfileSlot&) = delete;
    ProfileSlot& operator=(const ProfileSlot&) = delete;
};

// The menus show screen (what the application reads as the menu state)
// while one is alive; nothing opens.
class ScreenMenu : public MainMenu {
public:
    explicit ScreenMenu(int32_t shown = kNoScreen) : screen(shown), m_previous(MainMenu::Set(this)) {}
    ~ScreenMenu() override { MainMenu::Set(m_previous); }
    ScreenMenu(const ScreenMenu&) = delete;
    ScreenMenu& operator=(const ScreenMenu&) = delete;
    int32_t Screen() const override { return screen; }
    int32_t screen;

private:
    MainMenu* m_previous;
};

class TestOxilApp : public OxilApp {
public:
    using OxilApp::ActivateLoadingMonitor;
    using OxilApp::ApplyCameraInversion;
    using OxilApp::ApplyRenderSettings;
    using OxilApp::CloseSessions;
    using OxilApp::CreateAppCamera;
    using OxilApp::CreateGameDialogs;
    using OxilApp::CreateIconMovie;
    using OxilApp::DestroyAppCamera;
    using OxilApp::DestroyGameDialogs;
    using OxilApp::EndFrameUpdate;
    using OxilApp::IconMovie;
    using OxilApp::InstallAppScriptHooks;
    using OxilApp::m_config;
    using OxilApp::m_flash;
    using OxilApp::m_gameDialog;
    using OxilApp::m_window;
    using OxilApp::RemoveAppScriptHooks;
    using OxilApp::UpdateCameraAndListener;

    // Tests place their own entity as the application camera.
    void SetAppCamera(Entity* camera) { m_appCamera.Set(camera); }

protected:
    static void NoSleep(uint32_t) {}

    LoadingMonitor::Hooks LoadingMonitorHooks() const override {
        LoadingMonitor::Hooks hooks = OxilApp::LoadingMonitorHooks();
        hooks.startThread = false;
        hooks.idleWaitMs = 0;
        hooks.sleep = &NoSleep;
        return hooks;
    }
};

}  // namespace Yx::test
