/*
 * Runs the title screen and the way from it into a lobby. Update is the driver: it settles user,
 * controller and save storage first, then closes the movie if a level is running, else steps the
 * start machine, and opens the movie only when the machine had nothing to do. Calls from the
 * movie's scripts and dialog answers mostly leave marks, such as m_padToLock, m_deviceCheckPending
 * and m_startState, which a later Update picks up. Dialog answers come back through plain
 * functions that find the front end by the process-wide pointer.
 */
#include "app/frontend.h"

#include "app/level_registry.h"
#include "app/loading_background.h"
#include "app/loading_monitor.h"
#include "audio/music_player.h"
#include "core/trace.h"
#include "dialogue/line_codes/line_code.h"
#include "dialogue/line_codes/line_code_ids.h"
#include "input/input_manager.h"
#include "input/input_state.h"
#include "net/game_session.h"
#include "object/script/script_function_registry.h"
#include "platform/online/platform_client.h"
#include "profile/data/game_options.h"
#include "render/device/device_ownership.h"
#include "render/scene/scene_graph.h"
#include "sim/simulation_manager.h"
#include "ui/flash/flash_manager.h"
#include "ui/vantor_modal_dialog.h"

namespace Yx {

namespace {

// Set by Create and cleared by Destroy. The dialog callbacks carry no context of their own, so
// they reach the front end through it and do nothing while it is null.
FrontEnd* g_frontEnd = nullptr;

constexpr float kMovieStep = 1.0f / 30.0f;
// Dialog modes: a question answered by the player, a notice.
constexpr int32_t kDialogQuestion = 3;
constexpr int32_t kDialogNotice = 1;
// The movie's variable that sends it back to its start: 1 keeps the
// profile, 2 signs out.
constexpr const char* kResetVariable = "g_iReset";
constexpr const char* kSplashLabel = "Splash";
// The title's textures are wanted at once.
constexpr int32_t kTitleTextureClass = 3;

const Name& ResetVariable() {
    static const Name name = Name::Intern(kResetVariable);
    return name;
}

// The address of this function also identifies the question: CreateBoat compares it with the top
// dialog's callback to see whether the question is already showing.
void UploadPermissionAnswered(int32_t answer, int32_t) {
    if (g_frontEnd != nullptr)
        g_frontEnd->OnUploadPermission(answer);
}

void NoDeviceAnswered(int32_t answer, int32_t) {
    if (g_frontEnd != nullptr)
        g_frontEnd->OnNoDevice(answer);
}

// Update turns presenting off while no title movie is open and no game runs; CloseMovie turns it
// on again. Without a scene graph nothing happens.
void SetScenePresents(bool present) {
    if (SceneGraph* scene = SceneGraph::Get())
        scene->SetPresentsFrames(present);
}

}  // namespace

FrontEnd* FrontEnd::Get() { return g_frontEnd; }

FrontEnd* FrontEnd::Create(lua_State* L, FrontEndSessions* sessions, const FrontEndHooks& hooks,
                           const FrontEndSettings& settings) {
    // A second call returns the existing front end and ignores its arguments, so the sessions,
    // hooks and settings of the first call stay in force.
    if (g_frontEnd != nullptr)
        return g_frontEnd;
    // A script that took the name frontend leaves the title movie without
    // its calls: start-up ends (RegisterNamespace reports the conflict).
    if (L != nullptr && !ScriptHost::RegisterNamespace(L, g_scriptFunctions_frontend))
        return nullptr;
    g_frontEnd = new FrontEnd(sessions, hooks, settings);
    return g_frontEnd;
}

void FrontEnd::Destroy() {
    delete g_frontEnd;
    g_frontEnd = nullptr;
}

FrontEnd::FrontEnd(FrontEndSessions* sessions, const FrontEndHooks& hooks, const FrontEndSettings& settings)
    : m_sessions(sessions), m_hooks(hooks), m_settings(settings), m_dialog(new VantorModalDialog(kFrontEndLayer)) {
    if (m_sessions == nullptr) {
        // The base class holds no data, so one static instance can be shared. It keeps m_sessions
        // non-null, which the other methods rely on, as they call through it unchecked.
        static FrontEndSessions s_none;
        m_sessions = &s_none;
    }
}

// Closing goes first because it also hands presenting back to the scene; the preloaded movie is a
// separate slot and needs its own release.
FrontEnd::~FrontEnd() {
    CloseMovie();
    ReleaseMovie(m_preloaded);
    delete m_dialog;
}

void FrontEnd::PreloadMovie() {
    FlashManager* flash = FlashManager::Get();
    if (m_preloaded == nullptr && flash != nullptr)
        m_preloaded = flash->CreateMovie(DUIMovieRef::Resolve(kFrontEndMovieName), kTitleTextureClass, true);
}

// Takes the slot by reference, so one routine serves both m_movie and m_preloaded. Input focus is
// popped before the release, while the movie is still valid. Without a movie or a Flash manager
// the slot is left as it is.
void FrontEnd::ReleaseMovie(FlashMovieInstance*& movie) {
    FlashManager* flash = FlashManager::Get();
    if (movie == nullptr || flash == nullptr)
        return;
    OsLock lock(FlashLock());
    flash->PopInputFocus(movie);
    flash->ReleaseMovie(movie, true);
}

// May be called with no movie open, as Update does on each frame with a level: presenting is still
// switched on, but the trace line appears only when a movie was really there.
void FrontEnd::CloseMovie() {
    SetScenePresents(true);
    if (m_movie != nullptr)
        Trace::Printf(TT_Gui, TL_Info, "Title screen closed");
    ReleaseMovie(m_movie);
}

void FrontEnd::OpenMovie() {
    // The preloaded movie is handed over: the slot must not keep a movie
    // that closing will free.
    FlashManager* flash = FlashManager::Get();
    const DUIMovieRef ref = DUIMovieRef::Resolve(kFrontEndMovieName);
    FlashMovieInstance* movie = m_preloaded;
    m_preloaded = nullptr;
    if (flash != nullptr) {
        if (movie == nullptr)
            movie = flash->CreateMovie(ref, kTitleTextureClass, true);
        // The loaded movie replaces the local pointer, so a failed load ends in the null check
        // below just as a failed creation does.
        movie = flash->LoadMovie(false, kFrontEndLayer, movie, ref);
    }
    if (movie == nullptr) {
        // Tried again every idle frame; said once.
        if (!m_movieMissingReported)
            Trace::Printf(TT_Default, TL_Warning, "The title movie '%s' could not be opened", kFrontEndMovieName);
        m_movieMissingReported = true;
        return;
    }
    OsLock lock(FlashLock());
    movie->updateGroup = kFlashGroupFrame;
    movie->takesInput = true;
    movie->SetTransparentBackground(false);
    // The title takes the keys unless a movie above it holds them.
    flash->FocusIfTop(movie);
    movie->Advance(kMovieStep);
    // Stored only after the setup is complete. A failed open returns earlier and leaves m_movie
    // null, which is what makes Update try again.
    m_movie = movie;
    Trace::Printf(TT_Gui, TL_Info, "Title screen shown");
}

// Both ways clear the device choice. Keeping the profile queues a new storage check for Update;
// signing out instead drops the active pad, a pad still waiting to be locked and any queued check,
// since these belong to the player who is leaving.
void FrontEnd::Reset(bool keepProfile) {
    if (keepProfile) {
        m_deviceCheckPending = true;
    } else {
        InputManager::Get().ClearActivePad();
        m_padToLock = -1;
        m_profileChosen = false;
        m_deviceCheckPending = false;
    }
    m_deviceChosen = false;
    m_saveFileOk = true;
    if (m_movie != nullptr) {
        OsLock lock(FlashLock());
        m_movie->SetNumber(ResetVariable(), keepProfile ? 1.0f : 2.0f);
    }
}

// A startMusic hook replaces the whole default path. In that path the set is made current before
// its state is requested, and a missing set only costs the music.
void FrontEnd::StartMusic() {
    if (m_hooks.startMusic != nullptr) {
        m_hooks.startMusic();
        return;
    }
    MusicPlayer& music = MusicPlayer::Get();
    const MusicSetRef set = MusicSetRef::Resolve(kFrontEndMusicSet);
    if (!set.IsValid()) {
        Trace::Printf(TT_Default, TL_Info, "No music set '%s': the title plays without music", kFrontEndMusicSet);
        return;
    }
    music.SetCurrent(set, false);
    music.RequestState(kSplashLabel);
}

void FrontEnd::AskUploadPermission() {
    m_dialog->DisplayLineCodes(LineCode("BOAT056TEXT"), LineCode("BOAT243TEXT"), kDialogQuestion,
                               &UploadPermissionAnswered);
}

// Ignored while the machine is busy, so a repeated press cannot restart hosting halfway.
// m_startRequested outlasts the host states, because the lobby launch reads it to decide on the
// pause and then clears it.
void FrontEnd::RequestStart() {
    if (m_startState != kStartIdle)
        return;
    m_startRequested = true;
    m_startState = kStartHostOnline;
}

// With options that were never prompted, the first press shows the question and the next presses
// do nothing while it is on top; the answer then starts the game through OnUploadPermission.
// Without a profile or its options the start is immediate.
void FrontEnd::CreateBoat() {
    const GameOptions* options = m_sessions->HasProfile() ? m_sessions->ProfileOptions() : nullptr;
    if (options != nullptr && !options->promptedForUploadPermissions) {
        // One question at a time: a second press while it shows would start
        // the game twice over the answers.
        const ModalDialogEntry* top = m_dialog->Top();
        if (top == nullptr || top->callback != &UploadPermissionAnswered)
            AskUploadPermission();
        return;
    }
    RequestStart();
}

// Answer 1 turns reports on; other answers leave that option unchanged. Either way the profile is
// marked as asked and saved, so the question does not return, and the start goes ahead.
void FrontEnd::OnUploadPermission(int32_t answer) {
    if (m_sessions->HasProfile()) {
        if (GameOptions* options = m_sessions->ProfileOptions()) {
            if (answer == 1)
                options->uploadReports = true;
            options->promptedForUploadPermissions = true;
        }
        m_sessions->SaveProfileOptions();
    }
    RequestStart();
}

// Answer 1 plays on without save storage, so the device counts as chosen although none was found.
// Other answers sign the player out.
void FrontEnd::OnNoDevice(int32_t answer) {
    if (answer == 1)
        m_deviceChosen = true;
    else
        Reset(false);
}

void FrontEnd::LockController() {
    InputManager& input = InputManager::Get();
    // With no players known yet, one zero-time update lets the manager poll before the buttons are
    // searched.
    if (input.PlayerCount() == 0)
        input.Update(0.0f);
    int32_t slot = input.FindPlayerHolding(kButton_Start);
    if (slot < 0)
        slot = input.FindPlayerHolding(kButton_A);
    if (slot < 0)
        slot = 0;
    if (slot < input.PlayerCount())
        input.SetActivePad(slot);
    // Set even when slot 0 is only the fallback and no such player exists, so the sign-in in
    // Update still runs. With Start held on slot 2 and A on slot 1, the result is 2.
    m_padToLock = slot;
}

// Launches directly, outside the start machine, and refuses when there is no session or its game
// already runs. It uses the plain lobby level, not the tutorial choice of LobbyLevelId.
bool FrontEnd::StartGame() {
    GameSession* session = m_sessions->CurrentSession();
    if (session == nullptr || session->RunsGame())
        return false;
    return m_sessions->LaunchCurrentSession(kLobbyLevelId);
}

uint32_t FrontEnd::LobbyLevelId() const {
    const bool tutorial = m_settings.showTutorial && m_sessions->HasProfile() && !m_sessions->PlayedTutorial();
    return tutorial ? kTutorialLevelId : kLobbyLevelId;
}

void FrontEnd::PrepareLobbyLoad() {
    // The borrow lasts until the function returns, so it covers both closing the movie and
    // starting the loading screen.
    DeviceBorrow device;
    CloseMovie();
    LoadingMonitor* monitor = LoadingMonitor::Get();
    // A held screen is left alone. A host request comes through here twice, once on leaving idle
    // and again when hosting succeeds, and the second pass must not restart the screen.
    if (monitor == nullptr || monitor->IsHeld())
        return;
    const uint32_t lobby = LobbyLevelId();
    Array<Name> generalTips;
    Array<Name> specificTips;
    if (const LevelRegistry* levels = LevelRegistry::Get()) {
        // The tutorial shows only its own tips; the lobby gets the general ones as well. Without a
        // registry both lists stay empty.
        if (lobby != kTutorialLevelId)
            generalTips = levels->LoadingTips();
        if (const LevelInfo* level = levels->FindLevel(lobby))
            specificTips = level->loadingTips;
    }
    const CampaignProgress progress = m_sessions->NextCampaignMission();
    const TextureRef background =
        ChooseLoadingBackground(m_sessions->PlayedTutorial(), progress.finished, progress.levelId);
    // Held in the same step, so the monitor cannot end the screen first.
    monitor->Start(background, true, &generalTips, &specificTips, true);
    monitor->SetResetBackgroundWhenIdle(true);
}

void FrontEnd::OnHosted(int32_t next) {
    PrepareLobbyLoad();
    m_startState = next;
}

// Handles one state per call; true tells Update to leave the title closed this frame. A normal
// online start goes 1, 3, 6, then 7 and 0 once the session is gone. If online hosting fails at
// once it goes 1, 2, 4, 6, and if it fails while waiting, 1, 3, 2, 4, 6.
bool FrontEnd::StepStartMachine() {
    switch (m_startState) {
        case kStartIdle:
            if (m_sessions->Request() == kFrontEndRequestHost) {
                OnHosted(kStartHostOnline);
                return true;
            }
            if (m_sessions->Request() == kFrontEndRequestJoin) {
                m_sessions->OnJoinStarted();
                OnHosted(kStartWaitJoin);
                return true;
            }
            return false;
        case kStartHostOnline:
            // Leaves any earlier session before hosting. The conditions below stop at the first
            // that fails, so Host is not tried without a profile and a logged-on user; local
            // hosting follows on the next step.
            m_sessions->Reset();
            if (m_sessions->HasProfile() && PlatformClient::Get().IsLoggedOn() &&
                m_sessions->Host(m_settings.hostKind, true, true) == 0)
                OnHosted(kStartWaitOnline);
            else
                m_startState = kStartHostLocal;
            return true;
        case kStartHostLocal:
            m_sessions->Reset();
            if (m_sessions->Host(kSessionKindLocal, true, false) == 0)
                OnHosted(kStartWaitLocal);
            else
                m_startState = kStartFailed;
            return true;
        case kStartWaitOnline:
        case kStartWaitLocal: {
            const int32_t state = m_sessions->TopSessionState();
            if (state < 0) {
                m_startState = kStartReturn;
            } else if (state == kSessionStateInLobby) {
                // Pausing needs both a start made through RequestStart and the main menu setting.
                // The dialog and the launch get the same value so that they agree on the pause.
                const bool paused = m_startRequested && m_settings.showMainMenu;
                if (ModalDialog* dialog = ModalDialog::GameDialog())
                    dialog->heldPause = paused;
                m_sessions->LaunchTopSession(LobbyLevelId(), paused);
                // How another game on the daemon finds this one.
                if (const GameSession* session = m_sessions->CurrentSession();
                    m_startState == kStartWaitOnline && session != nullptr && session->GetSessionID() != 0)
                    Trace::Printf(TT_Net, TL_Info, "Hosting lobby 0x%016llx online: others join with +connect_lobby 0x%016llx",
                                  static_cast<unsigned long long>(session->GetSessionID()),
                                  static_cast<unsigned long long>(session->GetSessionID()));
                // Changed only after the trace above, which still has to tell an online wait from
                // a local one.
                m_startState = kStartInGame;
                m_startRequested = false;
            } else if (state == kSessionStateFailed) {
                m_startState = m_startState == kStartWaitOnline ? kStartHostLocal : kStartFailed;
            }
            return true;
        }
        case kStartWaitJoin: {
            const int32_t state = m_sessions->TopSessionState();
            if (state < 0) {
                // No top session is not yet a failure while the last result is 0: the join may
                // still be under way, so the state stays. A non-zero result falls back to hosting
                // a lobby of one's own.
                if (m_sessions->LastHostOrJoinResult() != 0)
                    m_startState = kStartHostOnline;
            } else if (state == kSessionStateInLobby) {
                m_startState = kStartInGame;
                // An incompatible session only raises a notice; the machine stays in the game
                // state.
                if (!m_sessions->JoinedSessionCompatible()) {
                    if (ModalDialog* dialog = ModalDialog::GameDialog())
                        dialog->DisplayLineCodes(LineCode("KTPC088TEXT"), LineCode("KTPC006TEXT"), kDialogNotice);
                }
            } else if (state == kSessionStateFailed) {
                m_startState = kStartHostOnline;
            }
            return true;
        }
        case kStartInGame:
            if (m_sessions->CurrentSession() != nullptr)
                m_sessions->SetRequest(kFrontEndRequestNone);
            else
                m_startState = kStartReturn;
            return true;
        case kStartReturn:
            // Takes a step of its own, so the title opens on a later frame, after Update has
            // checked for a change of user in the idle state.
            m_startState = kStartIdle;
            return true;
        case kStartFailed: {
            m_sessions->SetRequest(kFrontEndRequestNone);
            if (LoadingMonitor* monitor = LoadingMonitor::Get()) {
                // The held lobby screen goes; a short one ends by itself.
                monitor->Stop();
                const Array<Name> none;
                monitor->Start(TextureRef(), false, &none, &none);
            }
            m_startState = kStartIdle;
            return true;
        }
        default:
            return false;
    }
}

// The order matters: a pad lock queues the storage check, which then runs in the same call, and
// all of this comes before the early returns for a running level or a busy start machine.
void FrontEnd::Update() {
    m_dialog->Tick();

    if (m_sessions->HasProfile() && m_sessions->CurrentSession() == nullptr && m_startState == kStartIdle) {
        const uint64_t user = m_sessions->ProfileUserId();
        if (user != m_lastUser) {
            m_lastUser = user;
            const int32_t request = m_sessions->Request();
            // A waiting host or join request keeps the controller and profile and only repeats the
            // storage check; otherwise the new user has to sign in from the start.
            Reset(request == kFrontEndRequestHost || request == kFrontEndRequestJoin);
            // Only on a change of user: emptying it every idle frame would
            // drop the questions the front end itself asks.
            m_dialog->Clear();
        }
    }

    if (m_padToLock >= 0) {
        m_dialog->Clear();
        m_sessions->SetActiveUserSlot(m_padToLock);
        m_profileChosen = true;
        m_padToLock = -1;
        m_deviceCheckPending = true;
        // Records the user just signed in. Otherwise the next idle frame would take this user for
        // a change and reset the title.
        m_lastUser = m_sessions->ProfileUserId();
    }

    if (m_deviceCheckPending) {
        m_deviceChosen = m_sessions->ProfileHasSaveStorage();
        if (m_deviceChosen) {
            m_sessions->LoadProfileData();
        } else {
            // Turns a missing hook or missing text into an empty string, so Display is not handed
            // a null pointer.
            auto text = [this](int32_t id) {
                const char* found = m_hooks.textOfId != nullptr ? m_hooks.textOfId(id) : nullptr;
                return found != nullptr ? found : "";
            };
            m_dialog->Display(text(kLC_TitleWarning), text(kLC_WarningNoSaveDeviceSelected), kDialogQuestion,
                              &NoDeviceAnswered);
        }
        // The check runs once per request, so the warning is not put up again on each frame; the
        // answer arrives through OnNoDevice.
        m_deviceCheckPending = false;
    }

    if (SimulationManager* simulation = SimulationManager::Get(); simulation != nullptr && simulation->Level()) {
        // A running level ends the start, whatever state it had reached, so the machine begins
        // from idle when the level goes away.
        m_startState = kStartIdle;
        CloseMovie();
        return;
    }

    if (m_settings.skipToLobby && !m_skipDone && m_startState == kStartIdle &&
        m_sessions->Request() == kFrontEndRequestNone) {
        // Remembered for the life of the front end: coming back from a game later shows the title
        // instead of starting again.
        m_skipDone = true;
        RequestStart();
    }

    if (StepStartMachine())
        return;

    if (m_movie == nullptr) {
        // A relaunch (the lobby to a mission and back) leaves a frame or
        // more without a level while its session runs on: the game has not
        // returned to the title, which stays closed with its pad signed in.
        const bool relaunch = m_sessions->CurrentSession() != nullptr;
        SetScenePresents(false);
        if (m_sessions->Request() == kFrontEndRequestNone) {
            if (m_hooks.flushOptionsSave != nullptr)
                m_hooks.flushOptionsSave();
            // A held loading screen does not end by itself and lies above the title's layer, so it
            // has to be stopped here.
            if (LoadingMonitor* monitor = LoadingMonitor::Get(); monitor != nullptr && monitor->IsHeld())
                monitor->Stop();
            if (ModalDialog* game = ModalDialog::GameDialog())
                game->enabled = true;
            m_dialog->enabled = true;
        }
        if (!relaunch && m_sessions->Request() == kFrontEndRequestNone) {
            OpenMovie();
            InputManager::Get().ClearActivePad();
            m_profileChosen = false;
            m_splashPending = true;
        }
    }

    // Kept apart from opening because the open can fail: the mark then stays until a movie exists
    // to receive the label.
    if (m_splashPending && m_movie != nullptr) {
        OsLock lock(FlashLock());
        m_movie->GotoLabel(kSplashLabel);
        m_splashPending = false;
    }
}

}  // namespace Yx
