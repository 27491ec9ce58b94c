/*
 * Runs the lobby hud from registration to teardown: it owns the Flash overlays and the full-screen
 * movie, decides what is visible, and lets the host offer a mission. Update drives each frame: it
 * loads missing overlays, writes the subtitle, applies mode changes, then refreshes markers and
 * icons. Full screens share one pointer, m_screenMovie, so whatever is open must be closed before
 * another is taken. Opening a screen uses up its preloaded movie, and closing can create it again.
 * The visibility flags are shared by SetEnabled, CreateMovies and CloseScreen.
 */
#include "ui/lobby/oxil_lobby_hud.h"

#include <new>

#include "audio/music_player.h"
#include "core/seam_registry.h"
#include "effects/effect_manager.h"
#include "game/player/co_controller_lobby_player.h"
#include "game/rules/lobby_rules.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "net/rules_level_list.h"
#include "net/text_chat.h"
#include "object/entity/entity.h"
#include "profile/game_profile.h"
#include "ui/flash/flash_manager.h"
#include "ui/flash/flash_movie_instance.h"
#include "ui/hud_icon_list.h"
#include "ui/hud_writes.h"
#include "ui/lobby/lobby_hud_session.h"
#include "ui/main_menu.h"
#include "ui/vantor_modal_dialog.h"
#include "ui/vantor_sys_display.h"

namespace Yx {

namespace {

constexpr int32_t kOverlayTextureClass = 3;
constexpr int32_t kScreenTextureClass = 1;
// Maps whose meaning the level list gives: the offer falls back to the
// session's default for them.
constexpr uint32_t kDefaultOfferMap = 5;
// When a win would advance to another mission of this map, or into it from an earlier level,
// ChooseOffer leaves the choice to the session.
constexpr uint32_t kSessionChoiceMap = 7;

// The lobby's initial mode, cleared by each new lobby HUD.
int32_t g_initialLobbyMode = kLHM_None;

struct LobbyVars {
    Name lower = Name::Intern("g_Lower");
    Name style = Name::Intern("g_Style");
    Name subtitle = Name::Intern("g_Subtitle");
    Name chatMessage = Name::Intern("g_TextChatMessage");
    Name chatLocal = Name::Intern("g_TextChatLocalMessage");
    Name chatMode = Name::Intern("g_bsChatMode");
};
// Built on the first call, so interning the names does not depend on the order in which static
// objects are initialised.
const LobbyVars& Vars() {
    static const LobbyVars vars;
    return vars;
}

Hud* MakeLobbyHud(Entity* owner) { return new (std::nothrow) OxilLobbyHud(owner); }

}  // namespace

// Accepts null, so callers can pass overlays that are not loaded yet. The Flash lock covers the
// change.
void OxilLobbyHud::SetVisible(FlashMovieInstance* movie, bool visible) {
    if (movie == nullptr)
        return;
    OsLock lock(FlashLock());
    movie->SetVisible(visible);
}

// Indexed by screen number, in step with m_screenRefs and m_preloadedScreens. The loops that
// resolve and preload screens start at kMissionScreen.
const char* const OxilLobbyHud::kScreenMovies[kScreenCount] = {
    "",
    "",
    "UI/Flash/CustomizeLobbyHUD/CustomizeLobbyHUD",
    "UI/Flash/MatchmakeLobbyHUD2/MatchmakeLobbyHUD2",
    "UI/Flash/PostMission/PostMission",
    "UI/Flash/RegimentUpdates/RegimentUpdates",
    "UI/Flash/Credits/Credits",
};

// Null without a session, and also when the session runs rules of another kind; callers use it as
// the test for being in a lobby.
LobbyRules* OxilLobbyHud::CurrentLobbyRules() {
    GameSession* session = GetCurrentGameSession();
    return session != nullptr ? dynamic_cast<LobbyRules*>(session->Rules()) : nullptr;
}

void OxilLobbyHud::InstallMaker() { LobbyHud::SetMaker(&MakeLobbyHud); }

namespace {
// The value is never read; its initialiser runs for the side effect, registering the maker during
// static initialisation.
[[maybe_unused]] const bool g_makerInstalled = [] {
    OxilLobbyHud::InstallMaker();
    return true;
}();
}  // namespace

// Both registrations return the hud they replace. The old pointers are kept so that the destructor
// can put them back.
OxilLobbyHud::OxilLobbyHud(Entity* owner)
    : Hud(owner), m_previousLocal(Hud::SetLocal(this)), m_previousLobby(LobbyHud::SetLocal(this)) {
    g_initialLobbyMode = kLHM_None;
    // Must come before PreloadScreenMovies, which skips references that are not valid.
    ResolveScreenMovies();
    // The movie the mission left with the session moves here: one owner.
    if (GameSession* session = GetCurrentGameSession())
        m_handedOverScreen = session->SetPostMissionMovie(nullptr);
    // A nonzero arrival map means the players come from a mission, so the lobby starts in loot
    // mode instead of with no mode.
    if (const LobbyRules* rules = CurrentLobbyRules(); rules != nullptr && rules->GetArrivalMap() != 0)
        g_initialLobbyMode = kLHM_Loot;
    SetDialog(new (std::nothrow) VantorModalDialog(kDialogLayer));
    m_iconList = new (std::nothrow) HudIconList();
    m_requestedMode = g_initialLobbyMode;
    BuildRewardImages(1);
    BuildRewardImages(0);
    OfferMission();
    PreloadScreenMovies();
    m_widescreen = Hud::IsWidescreenDisplay();
}

OxilLobbyHud::~OxilLobbyHud() {
    if (EffectManager* effects = EffectManager::Get())
        effects->DestroyEffect(m_projectionEffect, EffectEnd::kWindDown);
    // RequestClose saves the options when their screen is open.
    MainMenu::Get().RequestClose();
    // Done before CloseScreen below, which is told not to preload; otherwise the movies released
    // here would be created again during teardown.
    ReleasePreloadedScreens();
    ClearLeaderboardMech();
    for (RewardImageTable*& table : m_rewardImages) {
        delete table;
        table = nullptr;
    }
    if (FlashManager* flash = FlashManager::Get())
        flash->ReleaseMovie(m_handedOverScreen, true);
    CloseScreen(false);
    CloseMechBay();
    ReleaseOverlayMovies();
    if (VantorSysDisplay* display = VantorSysDisplay::Get(); display != nullptr && display->Movie() != nullptr)
        display->SetMessage("");
    MusicPlayer::Get().RequestState("LoadingMission");
    delete m_iconList;
    m_iconList = nullptr;
    // The cutscene manager would otherwise go on holding a listener that no longer exists.
    if (m_transitionCutscene != nullptr || watched != nullptr)
        if (CutsceneManager* cutscenes = CutsceneManager::Get())
            cutscenes->RemoveListener(*this);
    // Restores the earlier hud only while this one is still registered. If a newer hud has taken
    // over, putting the old pointer back would displace it.
    if (LobbyHud::GetLocal() == this)
        LobbyHud::SetLocal(m_previousLobby);
    if (Hud::Registered() == this)
        Hud::SetLocal(m_previousLocal);
}

OxilLobbyHud* OxilLobbyHud::GetLocal() {
    if (CurrentLobbyRules() == nullptr)
        return nullptr;
    return dynamic_cast<OxilLobbyHud*>(LobbyHud::GetLocal());
}

void OxilLobbyHud::RegisterModeEnum() {
    YX_REGISTER_ENUM(kLHM_None);
    YX_REGISTER_ENUM(kLHM_MainMenu);
    YX_REGISTER_ENUM(kLHM_Inspect);
    YX_REGISTER_ENUM(kLHM_Customize);
    YX_REGISTER_ENUM(kLHM_Mission);
    YX_REGISTER_ENUM(kLHM_Matchmake);
    YX_REGISTER_ENUM(kLHM_Loot);
    YX_REGISTER_ENUM(kLHM_Stats);
    YX_REGISTER_ENUM(kLHM_Quit);
}

// ---- The host's mission offer.

bool OxilLobbyHud::ChooseOffer(const RulesLevelList& levels, LobbyHudSession& session, int32_t outcome,
                               uint32_t& map, uint32_t& mission) {
    // map and mission come in as the pair just played and leave as the pair to offer. A listed
    // pair is offered again unless it was won. With missions 10, 11 and 12 in a level, winning 11
    // offers 12, and winning 12 moves on to a later level.
    RulesLevelInfo level;
    // Identifiers come from peers' set-up: only listed ones are offered.
    const bool listed =
        map != 0 && mission != 0 && levels.FindLevel(map, level) && level.missionIds.Find(mission) >= 0;
    bool useDefault = map == kDefaultOfferMap || !listed;
    if (!useDefault && outcome == kArrivalWon) {
        const int32_t at = level.missionIds.Find(mission);
        if (uint32_t(at) + 1 < level.missionIds.Count()) {
            if (map == kSessionChoiceMap)
                useDefault = true;
            else
                mission = level.missionIds[uint32_t(at) + 1];
        } else {
            // The first later level with missions; the search ends at a
            // level numbered 0 or the list's end.
            const uint32_t count = levels.LevelCount();
            // Should IndexOf give -1, i starts at 0 and the loop does not run, rather than
            // beginning again at the first level.
            for (int32_t i = levels.IndexOf(map) + 1; i > 0 && uint32_t(i) < count; ++i) {
                const uint32_t id = levels.LevelIdAt(uint32_t(i));
                RulesLevelInfo next;
                if (id == 0)
                    break;
                if (!levels.FindLevel(id, next) || next.missionIds.Count() == 0)
                    continue;
                if (id == kSessionChoiceMap) {
                    useDefault = true;
                } else {
                    map = id;
                    mission = next.missionIds[0];
                }
                break;
            }
        }
    }
    // If the search found no later level, map and mission are unchanged and the same mission is
    // offered again. The session is asked only when a default is needed, and its false means there
    // is nothing to offer.
    return !useDefault || session.PickDefaultMission(map, mission);
}

void OxilLobbyHud::OfferMission() {
    LobbyHudSession& session = GetLobbyHudSession();
    const LobbyRules* rules = CurrentLobbyRules();
    // Only the host or relay makes the offer; on other machines this does nothing.
    if (rules == nullptr || !session.IsLocalHostOrRelay())
        return;
    uint32_t map = rules->GetArrivalMap();
    uint32_t mission = rules->GetArrivalMission();
    if (!ChooseOffer(GetRulesLevelList(), session, rules->GetArrivalOutcome(), map, mission))
        return;
    // The session's own map and mission are set before the display message goes out with the same
    // pair.
    session.SetMap(map);
    session.SetMission(mission);
    session.SendSetMapDisplay(map, mission, false);
}

// ---- Hud slots.

void OxilLobbyHud::SetSubtitleLineCode(LineCode lineCode, int32_t style) {
    m_subtitleLineCode = lineCode.id;
    m_subtitleStyle = style;
}

// A negative id, a code without a name and switching off all give the bare text "*"; a code named
// X gives "*X". Switching off also passes a duration of 0.
void OxilLobbyHud::ShowSubtitleLineCode(bool on, float duration) {
    const char* name = on && m_subtitleLineCode >= 0 ? LineCode::GetName(m_subtitleLineCode) : nullptr;
    SetSubtitle(String::Format("*%s", name != nullptr ? name : "").CStr(), on ? duration : 0.0f);
}

// The timer alone is not enough: a text written without a style of its own leaves the shown style
// at -1 and does not count.
bool OxilLobbyHud::IsSubtitleShowing() const { return SubtitleTimer() > 0.0f && m_shownSubtitleStyle != -1; }

// Works out visibility afresh from the flags, so OpenScreen can call it with an unchanged value
// just to apply them. An open screen hides the annotations, mech bay and space movies, and of the
// first two at most one shows. Subtitles and text chat are not touched here.
void OxilLobbyHud::SetEnabled(bool on) {
    m_enabled = on;
    const bool screenOpen = m_screenMovie != nullptr;
    SetVisible(m_hudMovie, on);
    // Moves the movie on by one fixed step as it is shown, without waiting for its next regular
    // advance.
    if (on && m_hudMovie != nullptr)
        m_hudMovie->Advance(FlashManager::kStep);
    SetVisible(m_annotationsMovie, !screenOpen && !m_mechBayOpen && m_noSignShown && on);
    SetVisible(m_mechBayMovie, !screenOpen && m_mechBayOpen && on);
    SetVisible(m_spaceMovie, !screenOpen && on);
    SetVisible(m_screenMovie, on);
    if (on && m_screenMovie != nullptr)
        m_screenMovie->Advance(FlashManager::kStep);
}

void OxilLobbyHud::ShowMainMenu(bool on) {
    if (on)
        RequestMode(kLHM_MainMenu);
    else if (m_currentMode == kLHM_MainMenu)
        RequestMode(kLHM_None);
}

void OxilLobbyHud::SetSubtitlesEnabled(bool on) { SetVisible(m_subtitlesMovie, on); }

bool OxilLobbyHud::AddTextChatMessage(const WString& senderName, const WString& text) {
    // False tells the caller that the message was not written because the chat movie is not
    // loaded.
    if (m_textChatMovie == nullptr)
        return false;
    HudWriteWString(m_textChatMovie, Vars().chatMessage, HudChatLine(senderName, text));
    return true;
}

void OxilLobbyHud::SetLocalTextChatMessage(const WString& text) {
    HudWriteWString(m_textChatMovie, Vars().chatLocal, HudChatText(text));
}

void OxilLobbyHud::SetTextChatMode(bool on) {
    if (m_textChatMovie == nullptr)
        return;
    HudWriteString(m_textChatMovie, Vars().chatMode, on ? "true" : "false");
    // Each push of focus on entering chat needs the matching pop on leaving, or the chat movie
    // would keep the input.
    if (FlashManager* flash = FlashManager::Get()) {
        if (on)
            flash->PushInputFocus(m_textChatMovie);
        else
            flash->PopInputFocus(m_textChatMovie);
    }
    m_textChatMode = on;
    if (!on)
        if (CoControllerLobbyPlayer* controller = CoControllerLobbyPlayer::Of(Owner()))
            controller->SetInputResync();
}

void OxilLobbyHud::SetSystemMessage(const char* text) {
    if (VantorSysDisplay* display = VantorSysDisplay::Create())
        display->SetMessage(text);
}

void OxilLobbyHud::AddIcon(Entity* entity, const char* icon, const char* state, const WString& info,
                           const vec3& offset, const char* extra) {
    // Update empties the list after each push to the movie, so an icon that should stay must be
    // added again every frame.
    if (m_iconList != nullptr)
        m_iconList->AddIcon(entity, Name(), icon, state, info, offset, extra);
}

void OxilLobbyHud::SendPlayIntro() {
    LobbyHudSession& session = GetLobbyHudSession();
    const int32_t local = session.LocalPlayerIndex();
    // Returning before m_introSent is set leaves the intro marked as unsent while the local player
    // has no index.
    if (local < 0)
        return;
    m_introSent = true;
    session.SendPlayIntro(local);
}

// ---- Movies.

FlashMovieInstance* OxilLobbyHud::LoadOverlay(const char* name, int32_t layer, int32_t group, bool takesInput,
                                              bool visible) {
    FlashManager* flash = FlashManager::Get();
    if (flash == nullptr)
        return nullptr;
    const DUIMovieRef ref = DUIMovieRef::Resolve(name);
    FlashMovieInstance* movie =
        flash->LoadMovie(false, layer, flash->CreateMovie(ref, kOverlayTextureClass, true), ref);
    if (movie == nullptr)
        return nullptr;
    // The settings are made under one hold of the Flash lock, so no other holder of it sees a
    // half-configured movie.
    OsLock lock(FlashLock());
    movie->updateGroup = group;
    movie->takesInput = takesInput;
    movie->arrowKeysFromLeftStick = true;
    movie->SetTransparentBackground(true);
    movie->SetVisible(visible);
    return movie;
}

// Runs every frame but loads only what is still null, so a load that failed is tried again on the
// next frame. The visibility arguments follow SetEnabled, so that a movie arriving late starts in
// the right state.
void OxilLobbyHud::CreateMovies() {
    const bool screenOpen = m_screenMovie != nullptr;
    bool hudCreated = false;
    if (m_hudMovie == nullptr) {
        m_hudMovie = LoadOverlay(kHudMovie, kHudLayer, kFlashGroupFrame, false, m_enabled);
        hudCreated = m_hudMovie != nullptr;
    }
    if (m_subtitlesMovie == nullptr) {
        // Starts hidden whatever m_enabled says; SetSubtitlesEnabled is what shows it.
        m_subtitlesMovie = LoadOverlay(kSubtitlesMovie, kSubtitleLayer, kFlashGroupTick, false, false);
        if (m_subtitlesMovie != nullptr && !m_subtitlesLowered) {
            HudWriteBool(m_subtitlesMovie, Vars().lower, true);
            m_subtitlesLowered = true;
        }
    }
    if (m_annotationsMovie == nullptr)
        m_annotationsMovie = LoadOverlay(kAnnotationsMovie, kMarkerLayer, kFlashGroupTick, false,
                                         m_enabled && !screenOpen && !m_mechBayOpen && m_noSignShown);
    if (m_mechBayMovie == nullptr)
        m_mechBayMovie =
            LoadOverlay(kMechBayMovie, kScreenLayer, kFlashGroupTick, true, m_enabled && !screenOpen && m_mechBayOpen);
    if (m_spaceMovie == nullptr)
        m_spaceMovie = LoadOverlay(kSpaceMovie, kMarkerLayer, kFlashGroupTick, false, m_enabled && !screenOpen);
    if (m_textChatMovie == nullptr)
        m_textChatMovie = LoadOverlay(kTextChatMovie, kTextChatLayer, kFlashGroupFrame, false, m_enabled);
    // Tells UpdateStatus whether the hud movie was loaded in this very call.
    UpdateStatus(hudCreated);
}

FlashMovieInstance* OxilLobbyHud::PreloadedScreen(int32_t index) const {
    return index >= kMissionScreen && index < kScreenCount ? m_preloadedScreens[index] : nullptr;
}

void OxilLobbyHud::ResolveScreenMovies() {
    for (int32_t i = kMissionScreen; i < kScreenCount; ++i)
        m_screenRefs[i] = DUIMovieRef::Resolve(kScreenMovies[i]);
}

void OxilLobbyHud::PreloadScreenMovies() {
    FlashManager* flash = FlashManager::Get();
    if (flash == nullptr)
        return;
    // Fills only the empty places, so calling it after one screen was used creates just that one
    // again.
    for (int32_t i = kMissionScreen; i < kScreenCount; ++i)
        if (m_preloadedScreens[i] == nullptr && m_screenRefs[i].IsValid())
            m_preloadedScreens[i] = flash->CreateMovie(m_screenRefs[i], kScreenTextureClass, true);
}

void OxilLobbyHud::ReleasePreloadedScreens() {
    FlashManager* flash = FlashManager::Get();
    for (FlashMovieInstance*& movie : m_preloadedScreens)
        if (movie != nullptr && flash != nullptr)
            flash->ReleaseMovie(movie, true);
}

void OxilLobbyHud::ReleaseOverlayMovies() {
    FlashManager* flash = FlashManager::Get();
    if (flash == nullptr)
        return;
    // Focus is popped before the movie is released, so the focus stack is not left with a movie
    // that is gone. The mech bay movie below follows the same order.
    flash->PopInputFocus(m_textChatMovie);
    flash->ReleaseMovie(m_hudMovie, true);
    flash->ReleaseMovie(m_annotationsMovie, true);
    flash->ReleaseMovie(m_spaceMovie, true);
    flash->ReleaseMovie(m_subtitlesMovie, true);
    flash->ReleaseMovie(m_textChatMovie, true);
    flash->PopInputFocus(m_mechBayMovie);
    flash->ReleaseMovie(m_mechBayMovie, true);
}

void OxilLobbyHud::ReleaseHandedOverScreen() {
    if (m_handedOverScreen == nullptr)
        return;
    if (FlashManager* flash = FlashManager::Get())
        flash->ReleaseMovie(m_handedOverScreen, true);
}

// ---- Screens.

bool OxilLobbyHud::OpenScreen(int32_t index) {
    if (index < kMissionScreen || index >= kScreenCount)
        return false;
    // The bay and any open screen are closed first, because m_screenMovie holds one movie. The
    // true lets CloseScreen refill the preloaded places before this one is used.
    LeaveMechBay();
    CloseScreen(true);
    FlashManager* flash = FlashManager::Get();
    if (flash == nullptr)
        return false;
    // Clearing the place hands the movie over; otherwise ReleasePreloadedScreens would release it
    // a second time.
    FlashMovieInstance* preloaded = m_preloadedScreens[index];
    m_preloadedScreens[index] = nullptr;
    m_screenMovie = flash->LoadMovie(false, kScreenLayer, preloaded, m_screenRefs[index]);
    if (m_screenMovie == nullptr)
        return false;
    {
        OsLock lock(FlashLock());
        m_screenMovie->updateGroup = kFlashGroupFrame;
        m_screenMovie->takesInput = true;
        m_screenMovie->arrowKeysFromLeftStick = true;
        m_screenMovie->SetTransparentBackground(true);
    }
    // With m_screenMovie now set, this shows the screen if the hud is enabled and hides the
    // overlays beneath it.
    SetEnabled(m_enabled);
    SetVisible(m_annotationsMovie, false);
    SetVisible(m_mechBayMovie, false);
    SetVisible(m_spaceMovie, false);
    flash->PushInputFocus(m_screenMovie);
    SetAvatarInputBlocked(true);
    MusicPlayer::Get().RequestState("UIActive");
    // Tells CloseScreen that focus, the avatar's input block and the music state were changed here
    // and have to be undone.
    m_screenHasFocus = true;
    if (TextChat* chat = TextChat::Get())
        chat->Close(false);
    return true;
}

void OxilLobbyHud::CloseScreen(bool preloadAgain) {
    // Without an open screen the rest still runs: camera cutscenes stop and the overlays return to
    // what their flags allow.
    if (m_screenMovie != nullptr) {
        FlashManager* flash = FlashManager::Get();
        if (m_screenHasFocus) {
            SetAvatarInputBlocked(false);
            // Focus must be given up while the movie still exists, so this comes before the
            // release below.
            if (flash != nullptr)
                flash->PopInputFocus(m_screenMovie);
            MusicPlayer::Get().RequestState(MusicPlayer::kNormalState);
        }
        if (flash != nullptr)
            flash->ReleaseMovie(m_screenMovie, true);
        m_screenMovie = nullptr;
    }
    StopCameraCutscenes();
    SetVisible(m_annotationsMovie, m_enabled && m_noSignShown);
    SetVisible(m_mechBayMovie, m_enabled && m_mechBayOpen);
    SetVisible(m_spaceMovie, m_enabled);
    if (preloadAgain)
        PreloadScreenMovies();
}

void OxilLobbyHud::AdoptPostMissionScreen() {
    // Closes the current screen first; overwriting m_screenMovie would lose the only pointer to
    // it.
    CloseScreen(true);
    m_screenMovie = m_handedOverScreen;
    // Ownership moves to m_screenMovie. Left set, this pointer would have the destructor release
    // the same movie twice.
    m_handedOverScreen = nullptr;
    if (m_screenMovie == nullptr)
        return;
    OsLock lock(FlashLock());
    m_screenMovie->takesInput = true;
    m_screenMovie->arrowKeysFromLeftStick = true;
}

void OxilLobbyHud::SetAvatarInputBlocked(bool blocked) {
    if (CoControllerLobbyPlayer* controller = CoControllerLobbyPlayer::Of(Owner()))
        controller->SetInputBlocked(blocked);
}

// ---- The frame.

void OxilLobbyHud::TickMenuDelay() {
    // Negative means no countdown is running. A delay of 0 hides the menu on this call and a delay
    // of 2 on the third; afterwards the value stays at -1.
    if (m_menuHideDelay < 0)
        return;
    if (--m_menuHideDelay < 0)
        ShowFrontEndMenuMovie(false);
}

void OxilLobbyHud::ShowFrontEndMenuMovie(bool shown) {
    MainMenu& menu = MainMenu::Get();
    menu.SetScreenMovieShown(shown);
    menu.SetPauseMenuShown(shown);
}

void OxilLobbyHud::UpdateSubtitle() {
    // Only a change of text triggers a write, so a new style with the same text waits until the
    // text changes.
    if (m_subtitlesMovie == nullptr || SubtitleText() == m_lastSubtitleText)
        return;
    // The style is written before the text, so it is in place when the new text arrives.
    HudWriteNumber(m_subtitlesMovie, Vars().style, double(m_subtitleStyle));
    HudWriteString(m_subtitlesMovie, Vars().subtitle, SubtitleText().CStr());
    m_lastSubtitleText = SubtitleText();
    m_shownSubtitleStyle = m_subtitleStyle;
    // A style serves one text. Unless SetSubtitleLineCode gives another, the next text is written
    // with -1.
    m_subtitleStyle = -1;
}

void OxilLobbyHud::Update(float dt) {
    // The toggle is applied before CreateMovies, so overlays loaded in this frame already follow
    // the new state.
    if (m_toggleRequested) {
        SetEnabled(!m_enabled);
        m_toggleRequested = false;
    }
    TickMenuDelay();
    CreateMovies();
    UpdateSubtitle();
    UpdateMissionOffer();
    // Frames are counted only until the session first allows mode changes; after that the flag
    // skips the call. Modes requested earlier, such as the constructor's, can then be handled
    // below.
    if (!m_modeChangesAllowed && GetLobbyHudSession().AllowModeChanges(++m_framesMade))
        m_modeChangesAllowed = true;
    ApplyModeChange();
    UpdateNodes();
    UpdateSlotCursor();
    TickMapDisplayDelay();
    if (m_hintTimer > 0.0f)
        m_hintTimer -= dt;
    // The timer runs out even with no launch pending, so the hint then plays as soon as one is
    // shown, and repeats every kHintRestart while it stays.
    if (m_hintTimer <= 0.0f && m_pendingLaunchShown) {
        PlayCustomizeHint();
        m_hintTimer = kHintRestart;
    }
    UpdateTutorialQueue();
    UpdateMechBayVariables();
    // The icons gathered since the last push are sent together and then dropped. Until the
    // annotations movie exists they stay in the list.
    if (m_annotationsMovie != nullptr && m_iconList != nullptr) {
        m_iconList->PushToFlash(m_annotationsMovie);
        m_iconList->Clear();
    }
    UpdatePlayerSign();
    Hud::Update(dt);
}

}  // namespace Yx
