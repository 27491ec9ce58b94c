// OxilApp's hooks for scripts and the rules: pause, loading screen, mission
// pause and quit, leaving a session, and the war chest's achievements.
#include "app/oxil_app.h"

#include <new>

#include "app/app_rules_services.h"
#include "app/frontend.h"
#include "app/net_script_driver.h"
#include "game/mechs/data/war_chest.h"
#include "game/rules/game_rules.h"
#include "game/rules/vantor_rules.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "profile/data/achievement_ids.h"
#include "profile/game_profile.h"
#include "session/session_script_functions.h"
#include "sim/lockstep/deterministic_gateway.h"
#include "ui/hud.h"
#include "ui/lobby_hud.h"
#include "ui/main_menu.h"
#include "ui/modal_dialog.h"
#include "ui/oxil_hud.h"

namespace Yx {

namespace {

// Why a quit to the menu leaves a session without a lock-step gateway.
constexpr int32_t kLeaveReasonQuitToMenu = 1;

OxilApp* RunningOxilApp() { return dynamic_cast<OxilApp*>(GameApp::Get()); }

void ScriptTogglePause() {
    if (OxilApp* app = RunningOxilApp())
        app->TogglePause();
}

// The movies pause while the window is inactive or minimized, or while the
// application holds its pause (the pause menu asked for or open).
bool FlashMoviesPaused() {
    const YxApp* app = YxApp::Current();
    if (app != nullptr && (!app->IsActive() || app->IsMinimized()))
        return true;
    const OxilApp* oxil = RunningOxilApp();
    return oxil != nullptr && oxil->PauseMenu() != kPauseMenu_Idle;
}

void ScriptShowPauseUI() {
    if (OxilApp* app = RunningOxilApp())
        app->RequestPauseMenu();
}

void ScriptBeginLoadingScreen(bool show) {
    if (OxilApp* app = RunningOxilApp())
        app->BeginLoadingScreen(show);
}

// The mission's own pause and quit: nothing unless the current rules are
// the mission rules.
RulesPauseResult ToggleMissionPause(bool releaseOnly) {
    VantorRules* rules = GetVantorRules();
    if (rules == nullptr)
        return kRulesPause_NoMission;
    if (releaseOnly) {
        rules->Unpause();
        return kRulesPause_Released;
    }
    switch (rules->TogglePause()) {
        case VantorRules::kPauseToggle_Paused: return kRulesPause_Paused;
        case VantorRules::kPauseToggle_Released: return kRulesPause_Released;
        default: return kRulesPause_Nothing;
    }
}

void RequestMissionQuit() {
    if (VantorRules* rules = GetVantorRules())
        rules->RequestQuitToMenu();
}

// The last use of the session by its caller: leaving may delete it.
void ScriptMarkSessionQuit(GameSession& session) {
    const OxilApp* app = RunningOxilApp();
    SessionManager* manager = app != nullptr ? app->Sessions() : nullptr;
    if (manager != nullptr && manager->GetCurrentSession() == &session)
        manager->Leave(kLeaveReasonQuitToMenu);
}

// The war chest's purchases and credits feed the local profile's
// achievements.
void OnWarChestPurchase() {
    if (GameProfile* profile = GameProfile::GetLocal())
        profile->UnlockAchievement(kACHV_CORE_PURCHASE);
}

void OnWarChestCredits(float amount) {
    if (OxilAchievementTracker* tracker = OxilAchievementTracker::Get())
        tracker->UpdateProgress(kACHV_COLL_CASH, amount);
}

}  // namespace

void OxilApp::InstallAppScriptHooks() {
    if (m_appHooksInstalled)
        return;
    AppScriptHooks hooks;
    hooks.togglePause = &ScriptTogglePause;
    hooks.showPauseUI = &ScriptShowPauseUI;
    hooks.beginLoadingScreen = &ScriptBeginLoadingScreen;
    // A session's quit is its gateway's quit request, which the script
    // function makes itself; sessions without a gateway are left.
    hooks.markSessionQuit = &ScriptMarkSessionQuit;
    hooks.requestRulesQuit = &RequestMissionQuit;
    m_previousAppHooks = SetAppScriptHooks(hooks);
    m_previousPauseToggle = SetRulesPauseToggle(&ToggleMissionPause);
    m_previousWarChestHooks = SetWarChestHooks({&OnWarChestPurchase, &OnWarChestCredits});
    SetSessionFlashPauseQuery(&FlashMoviesPaused);
    m_appHooksInstalled = true;
    m_rulesApplication = new (std::nothrow) AppRulesApplication(*this);
    m_previousRulesApplication = SetRulesApplication(m_rulesApplication);
}

void OxilApp::RemoveAppScriptHooks() {
    if (!m_appHooksInstalled)
        return;
    SetAppScriptHooks(m_previousAppHooks);
    m_previousAppHooks = AppScriptHooks();
    SetRulesPauseToggle(m_previousPauseToggle);
    m_previousPauseToggle = nullptr;
    SetWarChestHooks(m_previousWarChestHooks);
    SetSessionFlashPauseQuery(nullptr);
    m_previousWarChestHooks = WarChestHooks();
    m_appHooksInstalled = false;
    SetRulesApplication(m_previousRulesApplication);
    m_previousRulesApplication = nullptr;
    delete m_rulesApplication;
    m_rulesApplication = nullptr;
}

}  // namespace Yx
