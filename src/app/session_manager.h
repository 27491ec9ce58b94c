// SessionManager: the game's sessions as the application sees them. It is
// made by type name (the configuration's GameType followed by
// "SessionManager"), hosts or joins a session, keeps the current one, and
// passes the life of its game (started, running, ended, paused, unpaused)
// to the callbacks the application hands it.
//
// Local sessions run on the in-process transport; online kinds need the
// platform client and fail without it. While a manager exists it answers
// the simulation's session questions (is a game set up, is it paused) and
// the modal dialog's pause release.
//
// One manager per process (Get). Threading: main thread; the callbacks run
// inside Update.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "app/game_setup_records.h"
#include "net/game_session.h"
#include "object/reflection/rtti_object.h"

namespace Yx {

class LoopbackNetwork;
struct GameOptions;

// The local player's profile as the session layer reaches it; the profile
// subsystem supplies it.
class SessionProfile {
public:
    virtual ~SessionProfile() = default;
    // The player agreed to desync uploads.
    virtual bool UploadEnabled() const = 0;
    // Writes everything the profile keeps.
    virtual void SaveAll() = 0;
    // Writes the player's options.
    virtual void SaveOptions() = 0;
    // The player's options record; null while the profile has none.
    virtual GameOptions* Options() { return nullptr; }
    // The player's progress, as the loading screen chooses its picture.
    virtual bool PlayedTutorial() const { return false; }
    virtual bool CampaignFinished() const { return false; }
    // The level of the first campaign mission not passed yet; 0 for none.
    virtual uint32_t NextCampaignLevel() const { return 0; }
};

// The platform's requests to the game: a lobby to join once the manager
// can.
struct PlatformCallbackRecord {
    uint64_t lobbyToJoin = 0;
    bool joinPending = false;
};

// The session kinds the front end hosts.
enum SessionKind : int32_t {
    kSessionKind_Local = 0,
    kSessionKind_InternetLobby = 3,
};

// Host and join results.
enum SessionResult : int32_t {
    kSessionResult_Ok = 0,
    kSessionResult_Unavailable = 1,  // the platform is not available
    kSessionResult_Busy = 2,         // a session is already hosted or joined
    kSessionResult_UnknownKind = 3,
};

// A session's network state.
inline constexpr int32_t kSessionState_Failed = 4;
inline constexpr int32_t kSessionState_Ready = 5;

// Why the manager leaves a session.
inline constexpr int32_t kLeaveReason_QuitRequested = 1;
inline constexpr int32_t kLeaveReason_AloneInMatch = 4;

class SessionManager : public RTTIObject {
    YX_RTTI_DECLARE(SessionManager)
public:
    SessionManager();
    ~SessionManager() override;
    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    // The process's manager, null when none.
    static SessionManager* Get();
    // Answers the previous one; the slot does not own the manager.
    static SessionManager* Set(SessionManager* manager);
    // A new manager of the type named gameType + "SessionManager"; null
    // (logged) when no such type exists or it is not a session manager.
    static SessionManager* CreateByName(const String& gameType);

    // Keeps copies of the set-up parameters and the callbacks (not owned;
    // null: nobody hears).
    virtual void Init(const OxilGameParams& game, const PlayerSetupParams& players, const TeamSetupParams& teams,
                      SessionManagerCallbacks* callbacks);
    const OxilGameParams& GameParams() const { return m_gameParams; }
    SessionManagerCallbacks* Callbacks() const { return m_callbacks; }

    // ---- Sessions.
    // Creates a session of kind; kSessionResult_Ok when it is hosted.
    int32_t Host(int32_t kind, bool advertise, bool online);
    // Sets the current session's game up (its gateway) and starts it on
    // levelId, paused once in play when pausedAtStart; false without a
    // session or when its game already runs.
    bool LaunchGame(int32_t levelId, bool pausedAtStart = false);
    // The next game launched starts on levelId's mission missionId instead
    // of the level asked for (once): the tests' copy of the program goes
    // straight to a mission. Main thread, before that launch.
    static void OverrideNextLaunch(int32_t levelId, int32_t missionId);
    // The top session's network state: kSessionState_Ready while a session
    // waits in its lobby or plays, -1 without one.
    int32_t TopSessionState() const;
    // The hosted or joined session, or null.
    GameSession* GetCurrentSession() const;
    int32_t LastResult() const { return m_lastResult; }
    // Leaves the current session (reason logged).
    void Leave(int32_t reason);
    // Clears pending joins and leaves the current session.
    void Reset();
    // Closes every session (shut-down).
    void CloseAllSessions();
    // A pause of the current session's game for a modal dialog: taken only
    // while at most one player is connected (nobody else waits on it).
    void RequestPause();
    // Gives back a pause a modal dialog held.
    void ReleasePause();
    bool IsGamePaused() const;
    // A game is set up in the current session.
    bool IsGameSetUp() const;
    // A session is hosted or joined and its network is up.
    bool HasLiveSession() const;
    // With a live session, the socket's time-out becomes seconds (zero or
    // less: none); answers whether it changed.
    bool SetNetworkTimeout(int32_t seconds);
    // Every live session's in-game connection monitoring.
    void SetConnectionMonitoring(bool on);

    // The request word: 1 a game is to start, 2 a join is under way; the
    // front end resets it.
    int32_t requestWord = 0;

    // ---- The game's state.
    bool InGame() const { return m_inGame; }
    // Changes the in-game flag and notifies the manager when it changed.
    void SetInGame(bool inGame);
    uint32_t InGameNotifications() const { return m_inGameNotifications; }

    SessionProfile* LocalProfile() const { return m_localProfile; }
    SessionProfile* SetLocalProfile(SessionProfile* profile);
    PlatformCallbackRecord& PlatformCallbacks() { return m_platform; }

    // Runs the current session's game and transport; frameTime (seconds)
    // passes for its connections.
    void Update(float frameTime);

protected:
    // The in-game flag changed.
    virtual void OnInGameChanged() { ++m_inGameNotifications; }

private:
    void InstallSessionHooks();
    void DropSession();

    OxilGameParams m_gameParams;
    PlayerSetupParams m_playerParams;
    TeamSetupParams m_teamParams;
    SessionManagerCallbacks* m_callbacks = nullptr;
    SessionProfile* m_localProfile = nullptr;
    PlatformCallbackRecord m_platform;
    std::unique_ptr<LoopbackNetwork> m_network;
    // Sessions left during Update, deleted when it returns.
    std::vector<std::unique_ptr<LoopbackNetwork>> m_retired;
    bool m_updating = false;
    GameSession* m_session = nullptr;
    int32_t m_lastResult = kSessionResult_Ok;
    bool m_inGame = false;
    uint32_t m_inGameNotifications = 0;
    bool m_hooksInstalled = false;
};

// The game's manager (GameType "Oxil").
class OxilSessionManager : public SessionManager {
    YX_RTTI_DECLARE(OxilSessionManager)
};

}  // namespace Yx
