// The records behind OnlineHub, shared by its source files. Every function
// here runs with the hub's lock held.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/array.h"
#include "core/random_generator.h"
#include "core/string.h"
#include "core/wstring.h"
#include "platform/online/online_event.h"
#include "platform/online/online_fifo.h"
#include "platform/online/online_hub.h"
#include "platform/online/online_types.h"
#include "platform/os/os_sync.h"

namespace Yx {

// A report about a user or a lobby.
inline OnlineEvent HubEvent(OnlineEventKind kind, uint64_t user, uint64_t lobby = 0) {
    OnlineEvent event;
    event.kind = kind;
    event.user = user;
    event.lobby = lobby;
    return event;
}

struct HubPacket {
    uint64_t from = 0;
    uint64_t to = 0;
    uint64_t deliverAt = 0;  // hub time [ms]
    uint64_t sequence = 0;   // send order, breaks ties of deliverAt
    uint64_t heldAt = 0;     // hub time it was held at the receiver [ms]
    int32_t channel = 0;
    bool reliable = false;
    Array<uint8_t> bytes = Array<uint8_t>(kMEMTAG_Network);
};

// One user's side of the peer session with peer.
struct HubSide {
    uint64_t peer = 0;
    bool open = false;       // sent to peer or accepted it
    bool requested = false;  // a session request about peer was raised
    bool waiting = false;    // sent without an answer since waitSince
    // A reliable packet between the two was refused: sending no longer opens
    // this side, only an accept does, so nothing sent after the hole reaches
    // a reader that has not yet heard of the failure.
    bool cut = false;
    uint64_t waitSince = 0;
    // Delivery time of the last reliable packet to peer, per channel.
    uint64_t lastReliableAt[kP2PChannelCount] = {};
};

struct HubAchievement {
    String name;
    bool set = false;
    bool stored = false;
};

struct HubFilter {
    String key;
    String value;
    LobbyComparison comparison = LobbyComparison::kEqual;
};

struct HubLobbyList {
    OnlineCall call = kOnlineCallFailed;
    Array<uint64_t> lobbies = Array<uint64_t>(kMEMTAG_Network);
};

struct HubDownload {
    OnlineCall call = kOnlineCallFailed;
    uint64_t board = 0;
    Array<LeaderboardEntry> entries = Array<LeaderboardEntry>(kMEMTAG_Network);
};

// A report due later (statistics and leaderboard calls under latency).
struct HubDelayed {
    uint64_t dueAt = 0;  // hub time [ms]
    OnlineEvent event;
};

struct HubFailSwitch {
    OnlineOp op = OnlineOp::kRequestStats;
    OnlineFailure how = OnlineFailure::kFailure;
};

struct HubUser {
    uint64_t id = 0;
    WString name;
    bool loggedOn = false;
    bool friendsSet = false;
    Array<uint64_t> friends = Array<uint64_t>(kMEMTAG_Network);
    Array<HubSide> sides = Array<HubSide>(kMEMTAG_Network);
    OnlineFifo<HubPacket> channels[kP2PChannelCount];
    // Packets from users this one has no session with, oldest first.
    Array<HubPacket> held = Array<HubPacket>(kMEMTAG_Network);
    OnlineFifo<OnlineEvent> reports;
    // Reports not yet due, in the order they were made.
    Array<HubDelayed> delayed = Array<HubDelayed>(kMEMTAG_Network);
    uint32_t queuedEvents = 0;  // reports that are not call results
    bool overflowWarned = false;
    // Bytes of the packets sent to this user and not yet read or dropped.
    uint64_t queuedPacketBytes = 0;
    bool packetsWarned = false;
    Array<HubLobbyList> lists = Array<HubLobbyList>(kMEMTAG_Network);
    Array<HubDownload> downloads = Array<HubDownload>(kMEMTAG_Network);
    Array<HubFilter> filters = Array<HubFilter>(kMEMTAG_Network);
    Array<HubAchievement> achievements = Array<HubAchievement>(kMEMTAG_Network);
    uint32_t inviteDialogs = 0;
    uint64_t lastInviteDialogLobby = 0;
    OnlineInterfaces interfaces;
    Array<String> overlayPages = Array<String>(kMEMTAG_Network);  // oldest first
    Array<HubFailSwitch> failures = Array<HubFailSwitch>(kMEMTAG_Network);
};

struct HubLobbyData {
    String key;
    String value;
};

struct HubLobby {
    uint64_t id = 0;
    LobbyType type = LobbyType::kPrivate;
    int32_t limit = 0;
    bool joinable = true;
    uint64_t owner = 0;
    Array<uint64_t> members = Array<uint64_t>(kMEMTAG_Network);       // in joining order
    Array<HubLobbyData> data = Array<HubLobbyData>(kMEMTAG_Network);  // in the order keys were first set
    Array<uint64_t> requesters = Array<uint64_t>(kMEMTAG_Network);
};

struct HubScore {
    uint64_t user = 0;
    int32_t score = 0;
    int32_t details[kLeaderboardDetailCount] = {};
};

struct HubLeaderboard {
    String name;
    Array<HubScore> scores = Array<HubScore>(kMEMTAG_Network);  // in rank order
};

struct HubPair {
    uint64_t a = 0;
    uint64_t b = 0;
};

struct OnlineHubState {
    explicit OnlineHubState(const OnlineHubSettings& hubSettings);
    // Under kMEMTAG_Network.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    OnlineHubSettings settings;
    OnlineFaults faults;
    RandomGenerator random;
    uint64_t now = 0;
    uint64_t nextSequence = 1;
    OnlineCall nextCall = 1;
    uint32_t nextUserAccount = 1;
    uint32_t nextLobbyAccount = 1;
    Array<HubUser> users = Array<HubUser>(kMEMTAG_Network);
    Array<HubLobby> lobbies = Array<HubLobby>(kMEMTAG_Network);
    Array<HubLeaderboard> leaderboards = Array<HubLeaderboard>(kMEMTAG_Network);
    // The application's achievement names; any name while unset.
    bool achievementsSet = false;
    Array<String> achievementNames = Array<String>(kMEMTAG_Network);
    // Packets in flight: a binary heap by (deliverAt, sequence).
    Array<HubPacket> inFlight = Array<HubPacket>(kMEMTAG_Network);
    // Reliable packets of partitioned pairs, in the order they came due.
    Array<HubPacket> blocked = Array<HubPacket>(kMEMTAG_Network);
    Array<HubPair> partitions = Array<HubPair>(kMEMTAG_Network);
    Array<OnlineInvitation> heldInvitations = Array<OnlineInvitation>(kMEMTAG_Network);
    Array<OnlineSentCount> sent = Array<OnlineSentCount>(kMEMTAG_Network);
    mutable OsCriticalSection lock;

    // ---- Users and reports (online_hub.cpp)
    HubUser* FindUser(uint64_t id);
    const HubUser* FindUser(uint64_t id) const;
    // The user when it exists and is logged on.
    HubUser* ActiveUser(uint64_t id);
    void Queue(HubUser& user, const OnlineEvent& event);
    // Queues a call result under a new handle and answers the handle.
    OnlineCall QueueResult(HubUser& user, OnlineEvent event);
    bool AreFriends(const HubUser& user, uint64_t other) const;
    // Calls one undelivered report of the user (due or queued) at a time,
    // in order; visit answers false to drop the report.
    template <class Visit>
    void VisitUndelivered(HubUser& user, Visit visit);

    // ---- Statistics (online_hub_stats.cpp)
    // The user when it exists, is logged on and has the statistics
    // interface.
    HubUser* StatsUser(uint64_t id);
    // Queues a statistics report, due after the call latency.
    void QueueStat(HubUser& user, const OnlineEvent& event);
    OnlineCall QueueStatResult(HubUser& user, OnlineEvent event);
    // Moves the reports that are due to the users' queues.
    void ReleaseDue();
    // Takes the user's next failure switch of op; false when none is set.
    bool TakeFailure(HubUser& user, OnlineOp op, OnlineFailure& how);
    // The user's finds and downloads not yet delivered (of one board; 0:
    // any) become failures.
    void FailBoardCalls(HubUser& user, uint64_t board);

    // ---- Peer sessions (online_hub_p2p.cpp)
    HubSide* FindSide(HubUser& user, uint64_t peer);
    HubSide& SideOf(HubUser& user, uint64_t peer);
    // The user's side with peer opened: its held packets from peer become
    // available and peer's wait for an answer ends.
    void OpenSide(HubUser& user, uint64_t peer);
    void DeliverDue();
    void Arrive(HubPacket&& packet);
    bool IsPartitioned(uint64_t a, uint64_t b) const;
    // Drops packets in flight or blocked from one user to another (0: any).
    void DropInFlight(uint64_t from, uint64_t to);
    void DropHeld(HubUser& user, uint64_t from);
    void DropAvailable(HubUser& user, uint64_t from);
    // A packet sent to packet.to leaves the hub (read or dropped): its bytes
    // no longer count against the receiver.
    void Unqueue(const HubPacket& packet);
    // from's session with to failed: from hears of it.
    void FailSide(uint64_t from, uint64_t to);
    void CheckFailures();
    void ForgetUserSessions(uint64_t removed);

    // ---- Lobbies (online_hub_lobbies.cpp)
    HubLobby* FindLobby(uint64_t id);
    const HubLobby* FindLobby(uint64_t id) const;
    HubLobby* OwnedLobby(uint64_t user, uint64_t lobby);
    void RemoveMember(uint64_t lobby, uint64_t user, LobbyMemberChange change);
    void RaiseDataUpdate(const HubLobby& lobby);
    void ForgetUserLobbies(uint64_t removed);
};

template <class Visit>
void OnlineHubState::VisitUndelivered(HubUser& user, Visit visit) {
    for (uint32_t i = 0; i < user.reports.Count();) {
        const bool event = !user.reports[i].IsCallResult();
        if (visit(user.reports[i])) {
            ++i;
            continue;
        }
        user.reports.RemoveAt(i);
        if (event)
            --user.queuedEvents;
    }
    for (uint32_t i = 0; i < user.delayed.Count();) {
        if (visit(user.delayed[i].event))
            ++i;
        else
            user.delayed.RemoveAt(i);
    }
}

}  // namespace Yx
