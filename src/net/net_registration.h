// NetRegistrationInternal: a network session's registration on the
// platform's lobbies. Hosting a session of host type 2 or more creates a
// platform lobby, joining one enters it; host types 0 and 1 (local play,
// local network) register without a platform call. It keeps the lobby's
// owner equal to the session's host, reopens the lobby after a game, sends
// invitations and uploads leaderboard entries one at a time. It reports to
// its session through NetRegistrationCallbacks, only while attached.
//
// Platform results count only in the states that wait for them, and only
// for the calls this registration started: a result that comes after Close
// (or after the call was replaced) is ignored.
//
// Owned by its session; made over the session's socket and platform client,
// which outlive it. Threading: main thread; platform results arrive inside
// the client's RunCallbacks.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/array.h"
#include "net/net_leaderboard.h"
#include "net/net_session_info.h"
#include "platform/online/online_types.h"

namespace Yx {

class NetRegistrationCallbacks;
class NetSocket;
class PlatformClient;

class NetRegistrationInternal {
public:
    enum State : int32_t {
        kIdle = 0,
        kCreating = 1,     // the platform lobby is being created
        kEntering = 2,     // the platform lobby is being entered
        kRegistered = 3,   // success is reported by the next updates
        kFailed = 4,       // failure is reported at every update
        kHostChanged = 7,  // the change is reported by the next update
        kUploading = 9,    // a leaderboard entry is being uploaded
        kClosed = 12,
    };
    // How long a joiner waits after entering before it reports success [s].
    static constexpr double kJoinDelaySeconds = 0.25;
    // Register's answer when the platform cannot start the registration.
    static constexpr int32_t kNotStarted = 2;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    NetRegistrationInternal(NetSocket& socket, PlatformClient& client, NetRegistrationCallbacks* owner);
    // Pending platform calls are cancelled; the lobby is not left (Close).
    ~NetRegistrationInternal();
    NetRegistrationInternal(const NetRegistrationInternal&) = delete;
    NetRegistrationInternal& operator=(const NetRegistrationInternal&) = delete;

    // Registers a copy of description, as host or joiner: 0 when started,
    // kNotStarted without a platform or while a lobby creation is pending.
    // A local-network host keys its description by its own user (the
    // socket's owner key its joiners then use).
    int32_t Register(const NetSessionInfo& description, bool asHost);
    // The session's host changed: description is taken (the local address
    // and user as the host's when isLocalHost; otherwise the lobby passes to
    // the named host when this user owns it). Reported at the next update.
    void AdoptHost(const NetSessionInfo& description, bool isLocalHost);
    // Takes a copy of description (the session's new one).
    void SetDescription(const NetSessionInfo& description) {
        m_description = description;
        m_hasDescription = true;
    }
    // After a game: the host reopens its platform lobby unless hidden.
    void EndGameOnLobby();
    // Invites user (a valid platform id) to the lobby, or opens the
    // platform's invitation dialog (null or another id); false without a
    // description.
    bool Invite(const uint64_t* user);
    // Queues a copy of entry for upload when user is the platform's current
    // user; false otherwise.
    bool QueueLeaderboardEntry(uint64_t user, const NetLeaderboardEntry& entry);
    // Applies the description's member limit and lobby type to the lobby
    // this peer hosts; true when there is none to apply to.
    bool ApplyToLobby();
    // Passes the lobby to the description's host when this user owns it.
    void TransferOwnership();
    void Update(double frameTime);
    // Pending calls cancelled, the lobby left and its key no longer
    // admitted, the description deleted.
    void Close();
    // The registration stops reporting.
    void Detach() { m_owner = nullptr; }

    int32_t GetState() const { return m_state; }
    bool IsHost() const { return m_isHost; }
    // Null before the first registration and after Close.
    const NetSessionInfo* Description() const { return m_hasDescription ? &m_description : nullptr; }
    NetSessionInfo* Description() { return m_hasDescription ? &m_description : nullptr; }
    // Set while another session lies above this one.
    void SetHidden(bool hidden) { m_hidden = hidden; }
    bool IsHidden() const { return m_hidden; }
    // Set while the session's game runs.
    void SetInGame(bool inGame) { m_inGame = inGame; }
    bool IsInGame() const { return m_inGame; }
    // Entries waiting for their upload (the current one not counted).
    uint32_t QueuedEntries() const { return m_queue.Count(); }

private:
    class Events;
    friend class Events;

    void OnLobbyCreated(uint64_t call, bool success, uint64_t lobby);
    void OnLobbyEntered(uint64_t call, uint64_t lobby, LobbyEnterResponse response);
    void OnLobbyMemberChanged(uint64_t lobby);
    void OnLeaderboardFound(uint64_t call, bool success, uint64_t leaderboard);
    void OnScoreUploaded(uint64_t call);
    // The lobby is ours: its id keys the description, its owner is the host.
    void TakeLobby(uint64_t lobby);
    void Upload();
    void StartNextUpload();
    void CancelCalls();

    NetSocket& m_socket;
    PlatformClient& m_client;
    Events* m_events = nullptr;
    NetRegistrationCallbacks* m_owner;
    NetSessionInfo m_description;
    bool m_hasDescription = false;
    int32_t m_state = kIdle;
    bool m_isHost = false;
    bool m_hidden = false;
    bool m_inGame = false;
    // Negative until the first update after entering.
    double m_joinDelay = -1.0;
    uint64_t m_createCall = 0;
    uint64_t m_enterCall = 0;
    uint64_t m_findCall = 0;
    uint64_t m_uploadCall = 0;
    bool m_hasEntry = false;
    NetLeaderboardEntry m_entry;
    uint64_t m_leaderboard = 0;
    Array<NetLeaderboardEntry> m_queue;
};

}  // namespace Yx
