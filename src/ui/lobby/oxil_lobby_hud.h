// OxilLobbyHud: the local player's HUD in the lobby ship. It owns the
// lobby's overlay movies (status bar, subtitles, annotations, 3-D markers,
// text chat, the mech bay) and at most one full-screen screen movie
// (mission select, matchmaking, the post-mission loot and statistics,
// regiment updates, credits), and runs the lobby's mode machine: which
// station or screen the player uses, with the sounds, videos, station
// releases and profile saves that entering and leaving each mode bring.
//
// The lobby player's controller makes it through LobbyHud's maker, which
// this library installs at start-up, and owns it. It registers itself as
// the local HUD and the local lobby HUD while it exists. Modes are only
// requested (RequestMode); Update applies one change a frame once the
// session allows mode changes. The station, mech-bay, tutorial and camera
// operations of the other lobby screens are declared here and do nothing
// yet. Main thread only; each movie write takes the Flash lock.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/name.h"
#include "core/string.h"
#include "cutscene/cutscene_manager.h"
#include "effects/effect_instance.h"
#include "object/entity/entity_ref.h"
#include "resources/rs_ref.h"
#include "ui/flash/flash_resources.h"
#include "ui/hud.h"
#include "ui/lobby_hud.h"

namespace Yx {

class FlashMovieInstance;
class HudIconList;
class LobbyHudSession;
class LobbyRules;
class RulesLevelList;

// The lobby HUD's modes as scripts name them.
enum LobbyHUDMode : int32_t {
    kLHM_None = 0,
    kLHM_MainMenu = 1,
    kLHM_Inspect = 3,
    kLHM_Customize = 4,
    kLHM_Mission = 5,
    kLHM_Matchmake = 6,
    kLHM_Loot = 9,
    kLHM_Stats = 10,
    kLHM_Quit = 15,
};
// Modes the machine uses that scripts have no names for.
inline constexpr int32_t kLHM_RegimentUpdate = 11;
inline constexpr int32_t kLHM_PersonalUpdate = 12;
inline constexpr int32_t kLHM_LeaderboardMech = 13;
inline constexpr int32_t kLHM_Credits = 14;
inline constexpr int32_t kLHM_Last = kLHM_Quit;

class OxilLobbyHud : public Hud, public LobbyHud, public CutsceneManager::CutsceneListener {
public:
    // Screens by index (2-6); lower indices hold none.
    static constexpr int32_t kScreenCount = 7;
    static constexpr int32_t kMissionScreen = 2;
    static constexpr int32_t kMatchmakeScreen = 3;
    static constexpr int32_t kPostMissionScreen = 4;
    static constexpr int32_t kRegimentScreen = 5;
    static constexpr int32_t kCreditsScreen = 6;
    // Layers.
    static constexpr int32_t kMarkerLayer = 32768;
    static constexpr int32_t kHudLayer = 32769;
    static constexpr int32_t kScreenLayer = 32770;
    static constexpr int32_t kTextChatLayer = 32771;
    static constexpr int32_t kSubtitleLayer = 32772;
    static constexpr int32_t kDialogLayer = 65517;
    // The status bar's station numbers released on leaving a screen.
    static constexpr int32_t kRadioRoomStation = 6;
    // The menu-hide delay after the leaderboard mech stands (frames).
    static constexpr int32_t kMenuHideFrames = 5;
    static constexpr float kHintRestart = 45.0f;

    static constexpr const char* kHudMovie = "UI/Flash/LobbyHUD/LobbyHUD";
    static constexpr const char* kMechBayMovie = "UI/Flash/MechBay/MechBay";
    static constexpr const char* kAnnotationsMovie = "UI/Flash/HUDAnnotations/HUDAnnotations";
    static constexpr const char* kSpaceMovie = "UI/Flash/HUD3DSpace/HUD3DSpace";
    static constexpr const char* kSubtitlesMovie = "UI/Flash/Subtitles/Subtitles";
    static constexpr const char* kTextChatMovie = "UI/Flash/TextChat/TextChat";
    // The screen movies by index ("" none).
    static const char* const kScreenMovies[kScreenCount];

    // The lobby HUD of owner (the local lobby avatar).
    explicit OxilLobbyHud(Entity* owner);
    ~OxilLobbyHud() override;
    OxilLobbyHud(const OxilLobbyHud&) = delete;
    OxilLobbyHud& operator=(const OxilLobbyHud&) = delete;

    // The local lobby HUD while the current session's rules are the
    // lobby's; null otherwise.
    static OxilLobbyHud* GetLocal();
    // The mode names for scripts (the game's enum registration).
    static void RegisterModeEnum();
    // Installs the maker of the lobby player's controller (start-up).
    static void InstallMaker();

    // ---- Hud.
    void SetSubtitleLineCode(LineCode lineCode, int32_t style) override;
    void ShowSubtitleLineCode(bool on, float duration) override;
    bool IsSubtitleShowing() const override;
    void Update(float dt) override;
    void Toggle() override { m_toggleRequested = true; }
    void SetEnabled(bool on) override;
    void ShowMainMenu(bool on) override;
    void SetSubtitlesEnabled(bool on) override;
    bool AddTextChatMessage(const WString& senderName, const WString& text) override;
    void SetLocalTextChatMessage(const WString& text) override;
    void SetTextChatMode(bool on) override;
    void SetSystemMessage(const char* text) override;

    // ---- LobbyHud.
    int32_t GetItemSlotSize(int32_t slot) const override { return 0; }
    bool IsSlotValid(int32_t slot) const override { return false; }
    int32_t GetKeySlot(int32_t slot) const override { return -1; }
    void SetCurrentSlot(int32_t slot, bool flag) override {}
    int32_t CurrentMode() const override { return m_currentMode; }
    int32_t RequestedMode() const override { return m_requestedMode; }
    // Values outside 0-15 are ignored; the leaderboard mech only from the
    // main menu.
    void RequestMode(int32_t mode) override;
    bool ModeChangesAllowed() const override { return m_modeChangesAllowed; }
    void SetModeChangesAllowed(bool allowed) override { m_modeChangesAllowed = allowed; }
    void AddIcon(Entity* entity, const char* icon, const char* state, const WString& info, const vec3& offset,
                 const char* extra) override;
    // Asks every peer to start the local avatar's intro, once a visit.
    void SendPlayIntro() override;

    // ---- Movies and screens.
    void CreateMovies();
    // Opens screen index (2-6) as the current screen; false when it does
    // not load.
    bool OpenScreen(int32_t index);
    void CloseScreen(bool preloadAgain);
    void AdoptPostMissionScreen();
    void ReleaseHandedOverScreen();
    void ResolveScreenMovies();
    void PreloadScreenMovies();
    void ReleasePreloadedScreens();
    void ReleaseOverlayMovies();
    void SetAvatarInputBlocked(bool blocked);
    void TickMenuDelay();
    void UpdateSubtitle();

    // ---- Modes.
    void ApplyModeChange();
    void LeaveMode(int32_t next);
    // A modal dialog's answer: 1 returns to walking the lobby.
    static void OnConfirmCancelMode(int32_t answer, int32_t userValue);

    // ---- The other lobby screens' operations (the mission offer and
    // stations, the mech bay, tutorials and rewards, the camera views):
    // declared in the frame's order, nothing yet.
    virtual void UpdateMissionOffer() {}
    virtual void UpdateNodes() {}
    virtual void UpdateSlotCursor() {}
    virtual void TickMapDisplayDelay() {}
    virtual void PlayCustomizeHint() {}
    virtual void UpdateTutorialQueue() {}
    virtual void UpdateMechBayVariables() {}
    virtual void UpdatePlayerSign() {}
    virtual void UpdateStatus(bool force) {}
    virtual void BuildRewardImages(int32_t table) {}
    virtual void EnterMechBay() {}
    virtual void LeaveMechBay() {}
    virtual void CloseMechBay() {}
    virtual void ResetMechBayCache() {}
    virtual void ClearLeaderboardMech() {}
    virtual void StopCameraCutscenes() {}
    virtual void MovePlayerToStation(int32_t station) {}
    virtual void RequestStationMode(int32_t player, int32_t mode) {}
    // False: no leaderboard entry to show.
    virtual bool ShowLeaderboardMech() { return false; }
    virtual void PlayCameraCutscene(const char* which, bool atMech) {}
    virtual void QueueTutorial(const char* name, bool silenceFirst) {}
    void UpdateVisibility() override {}
    void OnCutsceneEvent(CutsceneRef& cutscene) override {}

    // ---- Reading (tests, the other screens).
    FlashMovieInstance* HudMovie() const { return m_hudMovie; }
    FlashMovieInstance* ScreenMovie() const { return m_screenMovie; }
    FlashMovieInstance* MechBayMovie() const { return m_mechBayMovie; }
    FlashMovieInstance* HandedOverScreen() const { return m_handedOverScreen; }
    FlashMovieInstance* AnnotationsMovie() const { return m_annotationsMovie; }
    FlashMovieInstance* SpaceMovie() const { return m_spaceMovie; }
    FlashMovieInstance* SubtitlesMovie() const { return m_subtitlesMovie; }
    FlashMovieInstance* TextChatMovie() const { return m_textChatMovie; }
    // The preloaded instance of a screen (null outside 2-6).
    FlashMovieInstance* PreloadedScreen(int32_t index) const;
    HudIconList* Icons() const { return m_iconList; }
    bool IsEnabled() const { return m_enabled; }
    bool IsWidescreen() const { return m_widescreen; }
    bool ScreenHasFocus() const { return m_screenHasFocus; }
    int32_t MenuHideDelay() const { return m_menuHideDelay; }
    void SetMenuHideDelay(int32_t frames) { m_menuHideDelay = frames; }
    bool IsMechBayOpen() const { return m_mechBayOpen; }
    bool IsIntroSent() const { return m_introSent; }
    int32_t MapDisplayDelay() const { return m_mapDisplayDelay; }
    bool PendingLaunch() const { return m_pendingLaunch; }
    void SetPendingLaunch(bool pending) { m_pendingLaunch = pending; }
    // A station prompt that arrived during a mode, applied on the return
    // to walking.
    void DeferPrompt(int32_t player, int32_t mode) {
        m_deferredPromptPlayer = player;
        m_deferredPromptMode = mode;
    }
    void SetPrompt(int32_t player, int32_t mode) {
        m_stationPlayer = player;
        m_promptMode = mode;
    }
    bool LeaderboardMechBuilt() const { return m_leaderboardMechBuilt; }
    bool stationsEnabled = true;
    bool regimentViewed = true;
    CutsceneRef* introCutscene = nullptr;

    // The mission the host offers after the last one (map, mission; its
    // outcome): the one after a won mission in the level list, the last
    // one otherwise, the session's default for map 5, an unlisted or empty
    // one, or where map 7 would follow. False: nothing to offer.
    static bool ChooseOffer(const RulesLevelList& levels, LobbyHudSession& session, int32_t outcome, uint32_t& map,
                            uint32_t& mission);

protected:
    // The last mission's outcome that counts as won.
    static constexpr int32_t kArrivalWon = 1;
    // The current session's lobby rules; null outside the lobby.
    static LobbyRules* CurrentLobbyRules();
    // The mission the host offers on arrival: the last one played, the one
    // after it when it was won, or the session's default.
    void OfferMission();
    // Plays a 2-D sound cue by name.
    static void PlaySwoosh(const char* cue);
    // Plays a video full screen (with subtitles unless plain); the name is
    // resolved under the data root.
    static void PlayVideo(const char* path, bool subtitles);

    EffectHandle m_projectionEffect;

private:
    FlashMovieInstance* LoadOverlay(const char* name, int32_t layer, int32_t group, bool takesInput, bool visible);
    void EnterMode(int32_t previous);
    void ShowFrontEndMenuMovie(bool shown);

    // Fields in the order of their uses' documents.
    CutsceneRef* m_transitionCutscene = nullptr;
    bool m_widescreen = true;
    int32_t m_lootImageSlots[2] = {0, 0};
    FlashMovieInstance* m_hudMovie = nullptr;
    FlashMovieInstance* m_screenMovie = nullptr;
    FlashMovieInstance* m_mechBayMovie = nullptr;
    FlashMovieInstance* m_handedOverScreen = nullptr;
    FlashMovieInstance* m_annotationsMovie = nullptr;
    FlashMovieInstance* m_spaceMovie = nullptr;
    FlashMovieInstance* m_subtitlesMovie = nullptr;
    FlashMovieInstance* m_textChatMovie = nullptr;
    DUIMovieRef m_screenRefs[kScreenCount];
    FlashMovieInstance* m_preloadedScreens[kScreenCount] = {};
    int32_t m_promptMode = 0;
    int32_t m_requestedMode = kLHM_None;
    int32_t m_currentMode = -1;
    bool m_screenHasFocus = false;
    int32_t m_deferredPromptMode = -1;
    int32_t m_deferredPromptPlayer = -1;
    int32_t m_stationPlayer = -1;
    HudIconList* m_iconList = nullptr;
    int32_t m_menuHideDelay = -1;
    bool m_enabled = true;
    bool m_noSignShown = true;
    bool m_mechBayOpen = false;
    bool m_toggleRequested = false;
    bool m_modeChangesAllowed = false;
    bool m_hintGiven = false;
    float m_hintTimer = -1.0f;
    bool m_pendingLaunchShown = false;
    bool m_pendingLaunch = false;
    int32_t m_subtitleStyle = -1;
    int32_t m_shownSubtitleStyle = -1;
    int32_t m_subtitleLineCode = -1;
    String m_lastSubtitleText;
    int32_t m_mapDisplayDelay = -1;
    int32_t m_mapDisplayDelayReload = 30;
    Array<Name> m_tutorialQueue;
    bool m_leaderboardMechBuilt = false;
    bool m_introSent = false;
    bool m_textChatMode = false;
    bool m_subtitlesLowered = false;
    int32_t m_framesMade = 0;
    Hud* m_previousLocal = nullptr;
    LobbyHud* m_previousLobby = nullptr;
};

}  // namespace Yx
