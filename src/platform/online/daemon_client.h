// DaemonClient: the platform client of one user of the online daemon
// (onlined), over one TCP connection to a loopback address. Several
// processes of one machine, each with its own client, share the daemon's
// platform: they host, join and play one game over 127.0.0.1.
//
// Init connects and says hello with the configured account number and
// persona name; the daemon makes that user and logs it on. Queries and
// calls travel to the daemon and wait for its answer (loopback: well under a
// millisecond); what arrives meanwhile is queued. Packets, events and call
// results arrive as frames and are read without blocking, into per-channel
// packet queues and the event queue, when packets are asked for or
// RunCallbacks runs; events and results are released only inside
// RunCallbacks, as HubClient releases them, so the session layer cannot
// tell the two apart.
//
// Losing the connection (the daemon ended, a malformed frame, no answer
// within DaemonLink::kTimeoutMs) makes the client unavailable and logged
// off; every peer it had a session with gets a connect failure and every
// call still waiting reports a failure, at the next RunCallbacks. An
// address outside 127.0.0.0/8 is refused (logged) and the program runs
// offline: the protocol is unauthenticated and in the clear.
//
// Threading: main thread, except SendP2PPacket, which may come from another
// thread (the socket's writes are under one lock): the socket service
// thread sends keep-alives while the main thread sends data.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/array.h"
#include "core/string.h"
#include "core/wstring.h"
#include "platform/online/daemon_link.h"
#include "platform/online/online_event.h"
#include "platform/online/online_fifo.h"
#include "platform/online/platform_client.h"
#include "platform/os/os_sync.h"

namespace Yx {

struct DaemonClientSettings {
    String address;  // "127.0.0.1"
    uint16_t port = 0;
    uint32_t account = 0;  // the user's account number (1 and up)
    String persona;        // UTF-8
};

class DaemonClient final : public PlatformClient, private DaemonFrameSink {
public:
    explicit DaemonClient(const DaemonClientSettings& settings);
    ~DaemonClient() override;

    const DaemonClientSettings& Settings() const { return m_settings; }
    // Waits at most timeoutMs until something arrives from the daemon, and
    // queues it (RunCallbacks or the packet calls then see it). False when
    // the client is offline. Tests, tools and a headless game's idle frames
    // wait on it instead of sleeping.
    bool WaitForInput(uint32_t timeoutMs) override;

    bool Init() override;
    bool IsAvailable() const override { return m_available.load(); }
    void WriteMiniDump(uint32_t, const void*, uint32_t) override {}
    void Shutdown() override;

    void RunCallbacks() override;
    void AddListener(OnlineListener* listener) override;
    void RemoveListener(OnlineListener* listener) override;
    void CancelCall(OnlineCall call) override;
    void CancelAllCalls() override;

    bool HasUserInterface() const override;
    bool HasFriendsInterface() const override;
    bool HasUserStatsInterface() const override;

    bool IsLoggedOn() const override;
    uint64_t UserId() const override;
    WString PersonaName() const override;
    WString FriendPersonaName(uint64_t user) const override;
    uint32_t AppId() const override;

    bool SendP2PPacket(uint64_t user, const void* data, uint32_t size, P2PSend kind, int32_t channel) override;
    bool IsP2PPacketAvailable(uint32_t* size, int32_t channel) override;
    bool ReadP2PPacket(void* buffer, uint32_t capacity, uint32_t* size, uint64_t* sender, int32_t channel) override;
    bool AcceptP2PSession(uint64_t user) override;
    bool CloseP2PSession(uint64_t user) override;

    OnlineCall CreateLobby(LobbyType type, int32_t maxMembers, OnlineListener* listener) override;
    OnlineCall JoinLobby(uint64_t lobby, OnlineListener* listener) override;
    void LeaveLobby(uint64_t lobby) override;
    bool InviteUserToLobby(uint64_t lobby, uint64_t user) override;
    uint64_t LobbyOwner(uint64_t lobby) const override;
    bool SetLobbyOwner(uint64_t lobby, uint64_t user) override;
    bool SetLobbyMemberLimit(uint64_t lobby, int32_t limit) override;
    bool SetLobbyType(uint64_t lobby, LobbyType type) override;
    bool SetLobbyJoinable(uint64_t lobby, bool joinable) override;
    int32_t LobbyMemberLimit(uint64_t lobby) const override;
    int32_t LobbyMemberCount(uint64_t lobby) const override;
    uint64_t LobbyMemberByIndex(uint64_t lobby, int32_t index) const override;
    String LobbyData(uint64_t lobby, const char* key) const override;
    bool SetLobbyData(uint64_t lobby, const char* key, const char* value) override;
    bool RequestLobbyData(uint64_t lobby) override;
    bool AddLobbyListStringFilter(const char* key, const char* value, LobbyComparison comparison) override;
    OnlineCall RequestLobbyList(OnlineListener* listener) override;
    uint64_t LobbyByIndex(int32_t index) const override;

    void OpenInviteDialog(uint64_t lobby) override;
    bool OpenOverlayPage(const char* name) override;

    bool RequestCurrentStats() override;
    bool SetAchievement(const char* name) override;
    bool StoreStats() override;
    OnlineCall FindLeaderboard(const char* name, OnlineListener* listener) override;
    OnlineCall UploadLeaderboardScore(uint64_t leaderboard, LeaderboardUpload method, int32_t score,
                                      const int32_t* details, int32_t detailCount, OnlineListener* listener) override;
    OnlineCall DownloadLeaderboardEntries(uint64_t leaderboard, LeaderboardRequest request, int32_t start, int32_t end,
                                          OnlineListener* listener) override;
    OnlineCall DownloadLeaderboardEntriesForUsers(uint64_t leaderboard, const uint64_t* users, int32_t count,
                                                  OnlineListener* listener) override;
    bool DownloadedEntry(uint64_t download, int32_t index, LeaderboardEntry* entry) const override;
    int32_t LeaderboardEntryCount(uint64_t leaderboard) const override;

private:
    struct QueuedPacket {
        uint64_t sender = 0;
        Array<uint8_t> bytes = Array<uint8_t>(kMEMTAG_Network);
    };
    // A call whose result has not arrived: on a lost connection it reports
    // a failure of the kind it waits for.
    struct PendingCall {
        OnlineCall call = kOnlineCallFailed;
        OnlineEventKind kind = OnlineEventKind::kLobbyCreated;
    };

    bool OnFrame(const uint8_t* body, uint32_t size) override;
    // Reads what arrived without waiting.
    void Pump();
    // The connection is gone: offline, with the failures it implies queued.
    void Lose();
    // A call to the daemon and its reply; false (and offline) when the
    // connection is lost. Queries are const to their callers: what arrives
    // while they wait is queued all the same.
    bool Ask(DaemonFrame& request, DaemonFrame& reply) const;
    // The reply's value of a request answered with one; fallback offline.
    uint64_t AskValue(DaemonFrame& request, uint64_t fallback = 0) const;
    // A request answered by nothing (sends, departures).
    bool Tell(DaemonFrame& request);
    // A call that reports to listener: tracked, or undone without one.
    OnlineCall Start(DaemonFrame& request, OnlineEventKind result, OnlineListener* listener);
    // A call given up before its result was delivered.
    void Abandon(OnlineCall call);
    // Whether the daemon's user has a service (0 user, 1 friends, 2
    // statistics).
    bool HasInterface(uint8_t which) const;
    // A result that nobody will hear: a lobby it made or entered is left.
    void Undo(const OnlineEvent& result);
    void AddPeer(uint64_t user);
    void RemovePeer(uint64_t user);
    void ClearQueues();

    const DaemonClientSettings m_settings;
    DaemonLink m_link;
    std::atomic<bool> m_available{false};
    std::atomic<bool> m_loggedOn{false};
    std::atomic<uint64_t> m_user{0};
    bool m_started = false;  // between a successful Init and Shutdown
    bool m_running = false;  // inside RunCallbacks
    uint32_t m_appId = 0;
    WString m_persona;
    OnlineDispatcher m_dispatcher;
    Array<DaemonEvent> m_events = Array<DaemonEvent>(kMEMTAG_Network);
    OnlineFifo<QueuedPacket> m_channels[kP2PChannelCount];
    // Users this one has a peer session with (sent to or accepted).
    mutable OsCriticalSection m_peersLock;
    Array<uint64_t> m_peers = Array<uint64_t>(kMEMTAG_Network);
    Array<PendingCall> m_pending = Array<PendingCall>(kMEMTAG_Network);
    // Given-up calls whose results are still on their way.
    Array<OnlineCall> m_abandoned = Array<OnlineCall>(kMEMTAG_Network);
    Array<uint64_t> m_lobbyList = Array<uint64_t>(kMEMTAG_Network);
    uint64_t m_download = 0;
    Array<LeaderboardEntry> m_downloadEntries = Array<LeaderboardEntry>(kMEMTAG_Network);
};

}  // namespace Yx
