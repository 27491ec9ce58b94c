// FrontEnd: the title screen. Opens the title movie while no game runs,
// signs a controller and its profile in, checks for a save device, and
// starts a game: an online session when the platform user is logged on, a
// local one otherwise, or the join the session manager set up. The title
// movie's scripts drive it through the script namespace "frontend"; the game
// application updates it once per frame.
//
// One front end per process (Get). Main thread only.
#pragma once
#include <cstdint>

struct lua_State;

namespace Yx {

class FlashMovieInstance;
class GameSession;
class VantorModalDialog;
struct GameOptions;

// The layer of the front end's movie and dialog, below the loading screens.
inline constexpr int32_t kFrontEndLayer = 65517;
inline constexpr const char* kFrontEndMovieName = "UI/Flash/FrontEnd/FrontEnd";
inline constexpr const char* kFrontEndMusicSet = "Audio/Music/FrontEnd";
inline constexpr uint32_t kLobbyLevelId = 4;
inline constexpr uint32_t kTutorialLevelId = 5;

// The session manager's request word.
enum FrontEndRequest : int32_t { kFrontEndRequestNone = 0, kFrontEndRequestHost = 1, kFrontEndRequestJoin = 2 };

// Session kinds and network states the front end relies on; their meaning
// belongs to the session layer.
inline constexpr int32_t kSessionKindLocal = 0;
inline constexpr int32_t kSessionKindLocalNetwork = 1;
inline constexpr int32_t kSessionKindOnline = 3;
inline constexpr int32_t kSessionStateFailed = 4;
inline constexpr int32_t kSessionStateInLobby = 5;

// The start-game state machine.
enum FrontEndStartState : int32_t {
    kStartIdle = 0,
    kStartHostOnline = 1,
    kStartHostLocal = 2,
    kStartWaitOnline = 3,
    kStartWaitLocal = 4,
    kStartWaitJoin = 5,
    kStartInGame = 6,
    kStartReturn = 7,
    kStartFailed = 8,
};

// The first campaign mission the profile has not passed.
struct CampaignProgress {
    uint32_t levelId = 0;
    uint32_t missionId = 0;
    bool finished = false;
};

// What the front end needs of the session manager and of its local profile.
// The session layer implements it; this base answers as when there is no
// session manager: no request, no session, no profile, and hosting fails.
class FrontEndSessions {
public:
    virtual ~FrontEndSessions() = default;

    // The request word (FrontEndRequest).
    virtual int32_t Request() const { return kFrontEndRequestNone; }
    virtual void SetRequest(int32_t) {}
    // Clears pending join or find state and leaves the current session.
    virtual void Reset() {}
    // Hosts a session of kind; 0 on success.
    virtual int32_t Host(int32_t /*kind*/, bool /*first*/, bool /*second*/) { return -1; }
    // The result of the last host or join (0: success).
    virtual int32_t LastHostOrJoinResult() const { return 0; }
    // The top session's network state, -1 without a top session.
    virtual int32_t TopSessionState() const { return -1; }
    // Sets the top session's map and its pause at the start, then launches
    // its game; false when the launch failed.
    virtual bool LaunchTopSession(uint32_t /*levelId*/, bool /*pausedAtStart*/) { return false; }
    // The manager's compatibility check of the joined session's information.
    virtual bool JoinedSessionCompatible() const { return true; }
    // A join got under way: the joined session plays the levels the data
    // lists now, as a hosted one does.
    virtual void OnJoinStarted() {}
    // The current game session (hosted or joined, else the top live one).
    virtual GameSession* CurrentSession() const { return nullptr; }
    // Sets the current session's map and launches its game; false when the
    // launch failed.
    virtual bool LaunchCurrentSession(uint32_t /*levelId*/) { return false; }
    // Makes the controller slot the active user's (creating its profile when
    // needed).
    virtual void SetActiveUserSlot(int32_t /*slot*/) {}

    // ---- The local profile.
    virtual bool HasProfile() const { return false; }
    // Null without a profile.
    virtual GameOptions* ProfileOptions() { return nullptr; }
    virtual void SaveProfileOptions() {}
    // The platform user the profile belongs to (two 32-bit words).
    virtual uint64_t ProfileUserId() const { return 0; }
    virtual bool ProfileHasSaveStorage() const { return false; }
    // Loads the profile's saved data from its storage.
    virtual void LoadProfileData() {}
    virtual bool PlayedTutorial() const { return false; }
    virtual CampaignProgress NextCampaignMission() const { return CampaignProgress(); }
};

// What the front end calls outside the session layer; a null entry
// takes its default.
struct FrontEndHooks {
    // Makes the front end's music set current and asks for its "Splash"
    // state; default: the music player's registered set of that name.
    void (*startMusic)() = nullptr;
    // The text of a LineCodeIDs value, null when missing.
    const char* (*textOfId)(int32_t id) = nullptr;
    // Saves the profile's options when the options menu left them
    // changed; default: nothing.
    void (*flushOptionsSave)() = nullptr;
};

// The configuration switches the front end reads.
struct FrontEndSettings {
    bool showTutorial = false;
    bool showMainMenu = false;
    // The first idle update asks for the start itself, as the title's start
    // button would: a run without a player goes straight to the lobby.
    bool skipToLobby = false;
    // The kind the start hosts first (local play when that fails): a
    // private online session, or one found on the local network.
    int32_t hostKind = kSessionKindOnline;
};

class FrontEnd {
public:
    // Creates the process's front end (the one existing is kept), registers
    // "frontend" into L (when given) and makes the front end's dialog; null
    // (reported) when a global named frontend is not a table. sessions is
    // not owned and must outlive the front end; null takes a base
    // FrontEndSessions.
    static FrontEnd* Create(lua_State* L, FrontEndSessions* sessions, const FrontEndHooks& hooks = FrontEndHooks(),
                            const FrontEndSettings& settings = FrontEndSettings());
    // Closes the movie and deletes the front end; nothing without one.
    static void Destroy();
    static FrontEnd* Get();

    FrontEnd(const FrontEnd&) = delete;
    FrontEnd& operator=(const FrontEnd&) = delete;

    // Creates the title movie ahead of time (not loaded), once; nothing
    // without a Flash manager.
    void PreloadMovie();
    void Update();
    void CloseMovie();
    // Sends the title movie back to its start. keepProfile: only the device
    // is asked for again; otherwise the controller and profile too.
    void Reset(bool keepProfile);
    void StartMusic();
    // Asks, on the front end's dialog, whether desync reports may be sent.
    void AskUploadPermission();
    // The title movie's start button: the permission question first when
    // the profile was never asked, else the start.
    void CreateBoat();
    // The title movie's controller lock: the first slot holding Start, else
    // A, else slot 0.
    void LockController();
    // The title movie's start of the lobby in the current session.
    bool StartGame();
    // The lobby level's id: the tutorial's when it is on and unplayed.
    uint32_t LobbyLevelId() const;

    // Dialog answers.
    void OnUploadPermission(int32_t answer);
    void OnNoDevice(int32_t answer);

    FlashMovieInstance* PreloadedMovie() const { return m_preloaded; }
    FlashMovieInstance* Movie() const { return m_movie; }
    // The front end's own dialog (on the menus' layer).
    VantorModalDialog& Dialog() const { return *m_dialog; }
    bool SplashPending() const { return m_splashPending; }
    bool ProfileChosen() const { return m_profileChosen; }
    bool DeviceChosen() const { return m_deviceChosen; }
    bool SaveFileOk() const { return m_saveFileOk; }
    bool StartRequested() const { return m_startRequested; }
    int32_t StartState() const { return m_startState; }
    int32_t PadToLock() const { return m_padToLock; }
    bool DeviceCheckPending() const { return m_deviceCheckPending; }
    uint64_t LastUser() const { return m_lastUser; }
    // Tests put the machine in a state.
    void SetStartState(int32_t state) { m_startState = state; }

    // One step of the start-game state machine; false when it did not act.
    bool StepStartMachine();

private:
    FrontEnd(FrontEndSessions* sessions, const FrontEndHooks& hooks, const FrontEndSettings& settings);
    ~FrontEnd();

    void RequestStart();
    void PrepareLobbyLoad();
    void OpenMovie();
    void ReleaseMovie(FlashMovieInstance*& movie);
    // The lobby level is hosted: the machine waits for it in next.
    void OnHosted(int32_t next);

    FrontEndSessions* m_sessions;
    FrontEndHooks m_hooks;
    FrontEndSettings m_settings;
    FlashMovieInstance* m_preloaded = nullptr;
    FlashMovieInstance* m_movie = nullptr;
    bool m_movieMissingReported = false;
    bool m_splashPending = false;
    bool m_profileChosen = false;
    bool m_deviceChosen = false;
    bool m_saveFileOk = true;
    bool m_startRequested = false;
    int32_t m_startState = kStartIdle;
    int32_t m_padToLock = -1;
    bool m_deviceCheckPending = false;
    VantorModalDialog* m_dialog = nullptr;
    uint64_t m_lastUser = 0;
    bool m_skipDone = false;
};

}  // namespace Yx
