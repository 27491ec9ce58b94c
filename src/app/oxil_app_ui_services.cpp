// OxilApp's services for the user interface: the session's pause and
// voice, the pause menu's actions, the gateway's dialogs and the chat.
#include "app/oxil_app.h"

#include "app/app_rules_services.h"
#include "app/frontend.h"
#include "app/net_script_driver.h"
#include "audio/audio_manager.h"
#include "core/trace.h"
#include "dialogue/line_codes/common_line_codes.h"
#include "dialogue/line_codes/line_code_ids.h"
#include "game/rules/game_rules.h"
#include "game/rules/vantor_rules.h"
#include "input/input_manager.h"
#include "net/game_session.h"
#include "net/text_chat.h"
#include "object/reflection/enum_registry.h"
#include "platform/online/daemon_client.h"
#include "platform/online/platform_client.h"
#include "platform/video/video_player.h"
#include "profile/data/game_options.h"
#include "profile/game_profile.h"
#include "profile/rich_presence.h"
#include "profile/save_storage.h"
#include "render/scene/scene_graph.h"
#include "sim/lockstep/deterministic_gateway.h"
#include "sim/lockstep/gateway_hooks.h"
#include "sim/lockstep/lockstep_net_messages.h"
#include "ui/flash/flash_manager.h"
#include "ui/flash/flash_markup.h"
#include "ui/hud.h"
#include "ui/lobby_hud.h"
#include "ui/main_menu.h"
#include "ui/modal_dialog.h"
#include "ui/oxil_hud.h"
#include "ui/ui_services.h"

namespace Yx {

namespace {

// With no session manager this answers false, so before a session layer exists the interface
// counts as not paused.
bool UiSessionGamePaused() {
    const SessionManager* sessions = SessionManager::Get();
    return sessions != nullptr && sessions->IsGamePaused();
}

bool UiSessionVoiceTransmitting() {
    const SessionManager* sessions = SessionManager::Get();
    return sessions != nullptr && sessions->IsVoiceTransmitting();
}

// Rich presence reads the local lobby HUD's mode.
bool LocalLobbyHudMode(int32_t& mode) {
    // The HUD is looked up at each call. When there is none, mode keeps whatever the caller had in
    // it, so only a true return makes it meaningful.
    const LobbyHud* hud = LobbyHud::GetLocal();
    if (hud == nullptr)
        return false;
    mode = hud->CurrentMode();
    return true;
}

// The pause menu's confirmed actions.
void MenuResetSessions() {
    if (SessionManager* sessions = SessionManager::Get())
        sessions->Reset();
}

void MenuRequestRestart() {
    if (SessionManager* sessions = SessionManager::Get())
        sessions->SetRestartRequested(true);
}

void MenuRequestAppQuit() {
    Trace::Printf(TT_Gui, TL_Info, "Quit asked for from the menu");
    if (GameApp* app = GameApp::Get())
        app->SetQuitRequested();
}

bool MenuPlatformLoggedOn() { return PlatformClient::Get().IsLoggedOn(); }

void UiSessionRequestPause() {
    if (SessionManager* sessions = SessionManager::Get())
        sessions->RequestPause();
}

// Unlike the session queries above, a missing object answers true here: without a GameApp the
// window counts as active.
bool UiApplicationActive() {
    const GameApp* app = GameApp::Get();
    return app == nullptr || app->IsActive();
}

// The lock-step layer names its dialog's lines by their engine-wide
// identifiers ("kLC_TitleError"); an unknown name shows an empty text.
LineCode CommonLineOfName(const char* name) {
    // The null test runs before the registry lookup, and id is cast to LineCodeIDs only after
    // FindValue has succeeded, so the initial -1 never reaches CommonLineCodes::Lookup.
    int32_t id = -1;
    if (name == nullptr || !EnumRegistry::FindValue(typeid(LineCodeIDs), name, id))
        return LineCode();
    return CommonLineCodes::Lookup(static_cast<LineCodeIDs>(id));
}

// Title and body are resolved separately, so one unknown name blanks only its own line and the
// dialog still opens. Without a game dialog the request is dropped.
void ShowGatewayDialog(const char* titleCode, const char* bodyCode, int32_t mode) {
    if (ModalDialog* dialog = ModalDialog::GameDialog())
        dialog->DisplayLineCodes(CommonLineOfName(titleCode), CommonLineOfName(bodyCode), mode);
}

// A quit requested of the gateway: every sound stops, music too, and so
// does the pads' ordinary rumble.
void StopSoundsAndRumble() {
    if (AudioManager* audio = AudioManager::Get())
        audio->StopAllSounds(false);
    InputManager::Get().StopRumble();
}

// The hooks are one shared structure that SetChatServices also edits. Reading the current copy,
// changing two members and writing it back keeps addChatLine as it was; starting from an empty
// structure would wipe it.
void SetGatewayUiHooks(bool installed) {
    GatewayHooks hooks = GetGatewayHooks();
    hooks.showModalDialog = installed ? &ShowGatewayDialog : nullptr;
    hooks.stopSoundsAndRumble = installed ? &StopSoundsAndRumble : nullptr;
    SetGatewayHooks(hooks);
}

// The chat's display is the local HUD, whichever is current.
class LocalHudChatDisplay : public TextChatDisplay {
public:
    // Each method fetches the local HUD anew, so no pointer is held across a HUD's replacement,
    // and calls made without a HUD have no effect.
    void SetTextChatMode(bool on) override {
        if (Hud* hud = Hud::GetLocal())
            hud->SetTextChatMode(on);
    }
    void SetLocalTextChatMessage(const WString& text) override {
        if (Hud* hud = Hud::GetLocal())
            hud->SetLocalTextChatMessage(text);
    }
    // False comes back both when there is no HUD and when the HUD itself declines the line.
    bool AddTextChatMessage(const WString& sender, const WString& text) override {
        Hud* hud = Hud::GetLocal();
        return hud != nullptr && hud->AddTextChatMessage(sender, text);
    }
};
// It has static storage, so the pointer given to SetTextChatDisplay outlives every OxilApp install
// and removal.
LocalHudChatDisplay g_chatDisplay;

void AddChatLine(int32_t sender, const char16_t* text) {
    if (TextChat* chat = TextChat::Get())
        chat->OnMessage(sender, WString(text));
}

// Sets or clears the three links of the chat together: the gateway's hook for incoming lines, the
// display they appear on, and the factory for outgoing messages.
void SetChatServices(bool installed) {
    GatewayHooks hooks = GetGatewayHooks();
    hooks.addChatLine = installed ? &AddChatLine : nullptr;
    SetGatewayHooks(hooks);
    SetTextChatDisplay(installed ? &g_chatDisplay : nullptr);
    // The unary plus turns the captureless lambda into a plain function pointer. The factory
    // returns a message made with new, so whoever calls it has to see to its release.
    SetTextChatMessageFactory(
        installed ? +[](const WString& text, int32_t local) -> NetMessage* { return new NetMsgTextChat(text, local); }
                  : nullptr);
}

}  // namespace

// The flag makes a second call harmless. Without it, the second run would store this app's own
// services as the previous ones, and RemoveUiServices would put those back instead of the
// originals.
void OxilApp::InstallUiServices() {
    if (m_uiServicesInstalled)
        return;
    UiAppServices services;
    services.isGamePaused = &UiSessionGamePaused;
    services.requestSessionPause = &UiSessionRequestPause;
    services.isWindowActive = &UiApplicationActive;
    services.isVoiceTransmitting = &UiSessionVoiceTransmitting;
    m_previousUiServices = SetUiAppServices(services);
    MainMenu::Hooks menu;
    menu.setRestartRequested = &MenuRequestRestart;
    menu.resetSessions = &MenuResetSessions;
    menu.requestAppQuit = &MenuRequestAppQuit;
    menu.isLoggedOn = &MenuPlatformLoggedOn;
    m_previousMenuHooks = MainMenu::SetHooks(menu);
    // The address of a member is handed out here, so RemoveUiServices must run before this object
    // is destroyed.
    SetFlashInputAliases(&m_inputAliases);
    SetGatewayUiHooks(true);
    // The chat is created before its hook is set, since AddChatLine drops lines while
    // TextChat::Get() returns null.
    TextChat::Create();
    SetChatServices(true);
    SetRichPresenceLobbyMode(&LocalLobbyHudMode);
    m_uiServicesInstalled = true;
}

// Services and menu hooks return to the values saved at installation, while the remaining links
// are cleared to null. Without a prior installation the saved values mean nothing, hence the early
// return.
void OxilApp::RemoveUiServices() {
    if (!m_uiServicesInstalled)
        return;
    SetUiAppServices(m_previousUiServices);
    MainMenu::SetHooks(m_previousMenuHooks);
    MainMenu::ResetState();
    SetFlashInputAliases(nullptr);
    SetGatewayUiHooks(false);
    SetChatServices(false);
    SetRichPresenceLobbyMode(nullptr);
    m_uiServicesInstalled = false;
}

void OxilApp::ApplyProfanityOption() {
    GameProfile* profile = m_sessionManager != nullptr ? m_sessionManager->LocalProfile() : nullptr;
    const GameOptions* options = profile != nullptr ? profile->Options() : nullptr;
    // The option permits profanity while the movie setting bleeps it, hence the negation:
    // profanity true gives bleeping false. If the session manager, profile, options or Flash
    // manager is missing, the current setting stays.
    if (m_flash != nullptr && options != nullptr)
        m_flash->SetBleepEnabled(!options->profanity);
}

}  // namespace Yx
