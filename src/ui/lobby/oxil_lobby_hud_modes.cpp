// The lobby HUD's mode machine: a requested mode is applied once a frame,
// leaving the current mode (its exit actions) before entering the next.
#include "audio/audio_manager.h"
#include "audio/data/sound_cue.h"
#include "core/trace.h"
#include "game/player/co_controller_lobby_player.h"
#include "game/rules/lobby_rules.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "net/rules_level_list.h"
#include "game/mechs/data/driver_outfit.h"
#include "net/setup_data.h"
#include "platform/online/platform_client.h"
#include "platform/video/video_player.h"
#include "profile/game_profile.h"
#include "resources/files/file_system.h"
#include "ui/flash/flash_manager.h"
#include "ui/flash/flash_movie_instance.h"
#include "ui/hud_writes.h"
#include "ui/lobby/lobby_hud_session.h"
#include "ui/lobby/oxil_lobby_hud.h"
#include "ui/main_menu.h"
#include "ui/vantor_modal_dialog.h"

namespace Yx {

namespace {

// The map whose finished mission chains the credits and the regiment
// screen; any other credits map plays the content's intro instead.
constexpr uint32_t kCreditsMap = 8;
constexpr const char* kContentIntroVideo = "Data/Binks/DLC1_Mars_Intro.bik";
constexpr const char* kCreditsVideo = "Data/Binks/Credits.bik";
// Scales for the environment sound category, set by ApplyModeChange: full volume while no mode is
// open, a fifth of it in any mode.
constexpr float kEnvironmentScaleWalking = 1.0f;
constexpr float kEnvironmentScaleInMode = 0.2f;

// Inspect and customize share one bay, so EnterMode sets the bay up only when coming from outside
// this pair.
bool IsBay(int32_t mode) { return mode == kLHM_Inspect || mode == kLHM_Customize; }
// Loot and stats share one screen, so going from one to the other only changes the movie's label.
bool IsPostMission(int32_t mode) { return mode == kLHM_Loot || mode == kLHM_Stats; }

// The last mission's record in the level list; false when it is not there.
bool LastMission(const LobbyRules& rules, RulesMissionInfo& mission) {
    // An arrival map of 0 means there is no last mission, and the level list is not searched.
    return rules.GetArrivalMap() != 0 &&
           GetRulesLevelList().FindMission(rules.GetArrivalMap(), rules.GetArrivalMission(), mission);
}

// Accepts a null movie, because EnterMode goes to the post-mission label without checking that the
// screen opened.
void GotoLabel(FlashMovieInstance* movie, const char* label) {
    if (movie != nullptr)
        movie->GotoLabel(label);
}

}  // namespace

const char* LobbyModeName(int32_t mode) {
    switch (mode) {
        case kLHM_None: return "kLHM_None";
        case kLHM_MainMenu: return "kLHM_MainMenu";
        case kLHM_Inspect: return "kLHM_Inspect";
        case kLHM_Customize: return "kLHM_Customize";
        case kLHM_Mission: return "kLHM_Mission";
        case kLHM_Matchmake: return "kLHM_Matchmake";
        case kLHM_Loot: return "kLHM_Loot";
        case kLHM_Stats: return "kLHM_Stats";
        case kLHM_RegimentUpdate: return "kLHM_RegimentUpdate";
        case kLHM_PersonalUpdate: return "kLHM_PersonalUpdate";
        case kLHM_LeaderboardMech: return "kLHM_LeaderboardMech";
        case kLHM_Credits: return "kLHM_Credits";
        case kLHM_Quit: return "kLHM_Quit";
        default: return "unknown";
    }
}

void OxilLobbyHud::PlaySwoosh(const SoundCue& cue) {
    if (AudioManager* audio = AudioManager::Get())
        audio->PlaySound(cue);
}

void OxilLobbyHud::PlayVideo(const char* path, bool subtitles) {
    VideoPlayer* player = VideoPlayer::Get();
    // A read path only: names climbing out of the data or absolute ones
    // are refused there.
    const String full = MakeReadPath(path);
    if (player == nullptr || full.IsEmpty())
        return;
    if (subtitles)
        player->PlayFullscreenWithSubtitles(full.CStr());
    else
        player->PlayFullscreen(full.CStr(), false, true, true);
}

// Only records the wish; ApplyModeChange carries it out. Several requests before that leave just
// the last one in effect, and a value outside the mode range is dropped without touching an
// earlier request.
void OxilLobbyHud::RequestMode(int32_t mode) {
    if (mode < kLHM_None || mode > kLHM_Last)
        return;
    // The leaderboards are on the main menu: their mech is shown only from
    // there, so no station is left for a refused request.
    if (mode == kLHM_LeaderboardMech && m_currentMode != kLHM_MainMenu)
        return;
    m_requestedMode = mode;
}

void OxilLobbyHud::OnConfirmCancelMode(int32_t answer, int32_t) {
    if (answer != 1)
        return;
    // Looks up the local HUD when the answer arrives instead of using a stored one. The cast gives
    // null for another kind of HUD, and the answer is then dropped.
    if (OxilLobbyHud* hud = dynamic_cast<OxilLobbyHud*>(LobbyHud::GetLocal()))
        hud->RequestMode(kLHM_None);
}

// Leaves the old mode, enters the new one and only then updates m_currentMode, so both steps still
// see the old mode there. The requested mode is read afresh after each step, because either may
// change it.
void OxilLobbyHud::ApplyModeChange() {
    if (!m_modeChangesAllowed || m_requestedMode == m_currentMode)
        return;
    // The main menu may have closed since the request.
    if (m_requestedMode == kLHM_LeaderboardMech && m_currentMode != kLHM_MainMenu) {
        // The request is withdrawn rather than kept, or it would take effect later when the main
        // menu opens again.
        m_requestedMode = m_currentMode;
        return;
    }
    const int32_t previous = m_currentMode;
    // A redirect made while leaving is entered straight away, since EnterMode switches on
    // m_requestedMode. Winning a credits mission on map 8 thus turns a request to leave the stats
    // into the credits, and leaving those leads to the regiment screen.
    LeaveMode(m_requestedMode);
    EnterMode(previous);
    UpdateVisibility();
    m_currentMode = m_requestedMode;
    // The mode the HUD holds now: leaving or entering may have redirected
    // the request.
    Trace::Printf(TT_Gui, TL_Info, "Lobby mode: %s -> %s", previous < 0 ? "start" : LobbyModeName(previous),
                  LobbyModeName(m_currentMode));
    if (m_currentMode == kLHM_None) {
        if (m_hudMovie != nullptr)
            m_hudMovie->Advance(FlashManager::kStep);
        // A prompt put off earlier goes before the one for the current station. The value -1 marks
        // that none is waiting, so it is restored once the prompt has been requested.
        if (m_deferredPromptMode != -1) {
            RequestStationMode(m_deferredPromptPlayer, m_deferredPromptMode);
            m_deferredPromptMode = -1;
            m_deferredPromptPlayer = -1;
        } else {
            RequestStationMode(m_stationPlayer, m_promptMode);
        }
    }
    if (AudioManager* audio = AudioManager::Get())
        audio->SetCategoryScale(Name::Intern("FX/Environment"),
                                m_currentMode == kLHM_None ? kEnvironmentScaleWalking : kEnvironmentScaleInMode);
}

void OxilLobbyHud::LeaveMode(int32_t next) {
    LobbyHudSession& session = GetLobbyHudSession();
    const LobbyRules* rules = CurrentLobbyRules();
    switch (m_currentMode) {
    case kLHM_Mission:
        // Gives back the station taken for this mode, so that it does not stay locked after the
        // player has left.
        session.SendRequestStationLock(kLHM_Mission, false);
        PlaySwoosh(StaticSoundCue<kCueSwooshMissionOut>());
        if (CoControllerLobbyPlayer* controller = CoControllerLobbyPlayer::Of(Owner()))
            controller->FaceMech();
        break;
    case kLHM_Matchmake:
        session.SendRequestStationLock(kLHM_Matchmake, false);
        break;
    case kLHM_MainMenu:
        // The menu stays open when the leaderboard mech is next. If that mech cannot be shown,
        // EnterMode falls back to the main menu mode, and the menu is still there.
        if (next != kLHM_LeaderboardMech)
            MainMenu::Get().RequestClose();
        break;
    case kLHM_Customize:
        // Changes made in the bay live in the session's setup data; they are copied to the profile
        // here. Each part is copied only if the session has it, so a missing loadout or outfit
        // does not overwrite the stored one.
        if (GameProfile* profile = GameProfile::GetLocal()) {
            Loadout loadout;
            if (session.LocalSetupLoadout(loadout))
                profile->SetCurrentLoadout(loadout);
            DriverOutfit outfit;
            if (session.LocalSetupOutfit(outfit))
                profile->SetCurrentOutfit(outfit);
        }
        PlaySwoosh(StaticSoundCue<kCueSwooshMechCustomOut>());
        break;
    case kLHM_Inspect:
        PlaySwoosh(StaticSoundCue<kCueSwooshMechCustomOut>());
        break;
    case kLHM_Stats: {
        RulesMissionInfo mission;
        // Films and credits follow only a won mission that the level list knows. The mission's own
        // film comes first, then either the credits mode or the content intro.
        if (rules != nullptr && LastMission(*rules, mission) && rules->GetArrivalOutcome() == kArrivalWon) {
            if (!mission.movie.IsEmpty())
                PlayVideo(mission.movie.CStr(), true);
            if (mission.credits) {
                if (rules->GetArrivalMap() == kCreditsMap)
                    m_requestedMode = kLHM_Credits;
                else
                    PlayVideo(kContentIntroVideo, false);
            }
        }
        // Done whatever the outcome was, so the loot of this mission is not kept for the next
        // visit.
        session.ClearProfileLoot();
        break;
    }
    case kLHM_RegimentUpdate:
    case kLHM_PersonalUpdate:
        // Saves only on the way back to walking; going from one update screen to the other does
        // not write the profile.
        if (next == kLHM_None)
            if (GameProfile* profile = GameProfile::GetLocal())
                profile->SaveAll();
        break;
    case kLHM_LeaderboardMech: {
        ClearLeaderboardMech();
        m_menuHideDelay = -1;
        ShowFrontEndMenuMovie(true);
        // The leaderboard mech can only be left for the main menu, whatever was requested, because
        // it was opened from there. The front-end movie is shown again before the menu mode is
        // entered.
        m_requestedMode = kLHM_MainMenu;
        const CoControllerLobbyPlayer* controller = CoControllerLobbyPlayer::Of(Owner());
        if (controller != nullptr && controller->LobbyState() == 0)
            SetEnabled(false);
        PlaySwoosh(StaticSoundCue<kCueSwooshMechCustomOut>());
        break;
    }
    case kLHM_Credits:
        if (rules != nullptr && rules->GetArrivalMap() == kCreditsMap) {
            m_requestedMode = kLHM_RegimentUpdate;
        } else {
            PlayVideo(kContentIntroVideo, false);
            // Marks the intro as played in the session. The stats branch plays the same video
            // without setting this mark.
            session.SetPlayedContentIntro();
        }
        break;
    default:
        break;
    }
}

void OxilLobbyHud::EnterMode(int32_t previous) {
    LobbyHudSession& session = GetLobbyHudSession();
    switch (m_requestedMode) {
    case kLHM_None:
        // The intro is requested only if neither this HUD has sent it nor the session has its flag
        // set, so returning to walking later does not ask again.
        if (!m_introSent && !session.IntroFlag()) {
            SendPlayIntro();
        }
        MovePlayerToStation(0);
        ReleaseHandedOverScreen();
        CloseScreen(true);
        LeaveMechBay();
        if (previous == kLHM_Matchmake)
            QueueTutorial("PostRadioRoomTutorial", false);
        break;
    case kLHM_MainMenu:
        CloseScreen(true);
        LeaveMechBay();
        MainMenu::Get().RequestPauseMenu();
        break;
    case kLHM_Inspect:
    case kLHM_Customize:
        // Switching between inspect and customize keeps the cached slots, the camera and the
        // player's place. Running this again would restart the view and hold the markers back once
        // more.
        if (!IsBay(previous)) {
            ResetMechBayCache();
            // UpdateNodes counts this down before it places the first markers. The reset of the
            // cache and this delay belong together at each fresh entry.
            m_nodeDelay = kNodeDelayFrames;
            EnterMechBay();
            MovePlayerToStation(m_requestedMode);
            PlaySwoosh(StaticSoundCue<kCueSwooshMechCustomIn>());
            PlayCameraCutscene("MechRiduCutscene", true);
        }
        // On map 1 the mission number picks the lesson: mission 1 gives weapons, 4 the legs and 7
        // the boss warning, while 0, 5 and 6 have none. The bound is checked before the table is
        // read.
        if (m_requestedMode == kLHM_Customize && session.SelectedMap() == 1) {
            static const char* const kTutorials[8] = {nullptr,
                                                      "WeaponCustomizeTutorial",
                                                      "EmplacementCustomizeTutorial",
                                                      "ChassisCustomizeTutorial",
                                                      "LegCustomizeTutorial",
                                                      nullptr,
                                                      nullptr,
                                                      "BossWarningTutorial"};
            const uint32_t mission = session.SelectedMission();
            if (mission < 8 && kTutorials[mission] != nullptr)
                QueueTutorial(kTutorials[mission], true);
        }
        break;
    case kLHM_Mission:
        // The steps below use m_screenMovie, so they run only when the screen has opened.
        if (OpenScreen(kMissionScreen)) {
            MovePlayerToStation(kLHM_Mission);
            PlaySwoosh(StaticSoundCue<kCueSwooshMissionIn>());
            PlayCameraCutscene("MissionSelectCutscene", false);
            m_mapDisplayDelay = m_mapDisplayDelayReload;
            m_screenMovie->Advance(FlashManager::kStep);
            m_screenMovie->GotoLabel("missionSelect");
            // The movie is told the current launch state on opening, since a launch may already be
            // pending when the player comes to this screen.
            HudWriteBool(m_screenMovie, Name::Intern("g_bPendingLaunch"), m_pendingLaunch);
        }
        break;
    case kLHM_Matchmake:
        if (PlatformClient::Get().IsLoggedOn()) {
            if (OpenScreen(kMatchmakeScreen)) {
                MovePlayerToStation(kLHM_Matchmake);
                PlayCameraCutscene("CommsCutscene", false);
            }
        } else {
            if (VantorModalDialog* dialog = Dialog())
                dialog->DisplayLineCodes(LineCode("BOAT056TEXT"), LineCode("KTPC082TEXT"), 1);
            // Without a log-on the mode falls back to walking, and the lock on the radio room is
            // released below so the station does not stay taken by a player who never used it.
            m_requestedMode = kLHM_None;
        }
        if (m_requestedMode == kLHM_None)
            session.SendLockStation(kRadioRoomStation, false, -1);
        break;
    case kLHM_Loot:
    case kLHM_Stats:
        // A screen handed over from before is adopted first. Otherwise one is opened only when
        // coming from outside the loot and stats pair, as the open movie serves both.
        if (m_handedOverScreen != nullptr)
            AdoptPostMissionScreen();
        else if (!IsPostMission(previous))
            OpenScreen(kPostMissionScreen);
        GotoLabel(m_screenMovie, m_requestedMode == kLHM_Loot ? "loot" : "stats");
        break;
    case kLHM_RegimentUpdate:
    case kLHM_PersonalUpdate:
        OpenScreen(kRegimentScreen);
        break;
    case kLHM_LeaderboardMech:
        ResetMechBayCache();
        if (ShowLeaderboardMech())
            m_leaderboardMechBuilt = true;
        else
            m_requestedMode = m_currentMode;
        break;
    case kLHM_Credits:
        PlayVideo(kCreditsVideo, true);
        OpenScreen(kCreditsScreen);
        break;
    case kLHM_Quit:
        // The hook is optional; without one, the quit mode is entered but nothing is asked of the
        // application.
        if (MainMenu::GetHooks().requestAppQuit != nullptr)
            MainMenu::GetHooks().requestAppQuit();
        break;
    default:
        break;
    }
}

}  // namespace Yx
