// OnlineHub: the online platform's whole state in one process, as one plain
// state machine: users, peer-to-peer sessions and packets, lobbies,
// statistics and leaderboards, with a virtual clock and fault injection.
// HubClient serves one user of it through the PlatformClient interface;
// the online daemon serves it to other processes.
//
// Every call that a client makes takes the acting user first; a user that
// does not exist or is not logged on can do nothing (the call answers as
// without a platform), except give something up: leave a lobby, close a
// peer session. Reports (events and call results) are queued per
// user and taken by that user's client (TakeEvents); at most
// maxQueuedEvents events wait per user, the oldest dropped beyond that
// (one warning per overflow). Call results are never dropped: a user has
// only as many as the calls it made.
//
// Time: Now() in milliseconds, advanced only by Advance. A packet becomes
// available to its receiver when the hub's time reaches its delivery time
// (at once for a packet without latency).
//
// Peer-to-peer sessions, per ordered pair of users: a user that sends to
// another, or accepts it, has opened the session from its side. A packet
// from a user the receiver has no session with is held (at most
// maxHeldPackets per receiver and maxHeldMs of hub time, the oldest dropped
// beyond that) and raises one session request at the receiver; accepting
// releases the held packets in order, closing drops them, and a receiver
// that sends to the sender has accepted. A sender that gets no accept and
// no packet back within connectFailureMs gets a connect failure, and what
// it sent is dropped. Reliable packets arrive in send order per (pair,
// channel) after the latency; unreliable ones are lost at the loss rate and
// arrive after the latency plus a jitter, so they may be reordered. A
// partitioned pair delivers nothing: unreliable packets are lost, reliable
// ones wait, and one that waits connectFailureMs fails the sessions on both
// sides. A removed user's sessions fail at their other ends.
//
// Lobbies: created with the creator as owner and first member. Any user
// holding a lobby's id may join it, whatever its type (private, friends-only
// and invisible lobbies are only not listed), while it exists, is joinable
// and is not full. Leaving passes ownership to the oldest remaining member;
// an empty lobby is deleted. Only the owner sets data, owner, type, limit
// and joinability. A data change raises the data update at every member and
// every user that requested that lobby's data; joins and departures raise
// the member change at the other members; an invitation raises the join
// request at the invitee at once (or is held, with holdInvitations).
//
// Services: each user has the user, friends and statistics interfaces
// unless SetInterfaces takes one away. Without the friends interface the
// user's client answers no persona names; without the user or the friends
// interface, or logged off, an overlay page does not open (opened pages are
// recorded, the last kOverlayPageLimit per user); without the statistics
// interface the statistics, achievement and leaderboard calls answer false
// or do not start. A persona name longer than kPersonaNameMaxUnits makes no
// user.
//
// Statistics: achievements per user, set by name and kept only when the
// user stores. Once the application's achievement names are configured
// (SetAchievementNames), a name outside them answers false and changes
// nothing (so does "-1", the name of no achievement); setting one that is
// set answers true again. RequestCurrentStats without a logged-on user or
// the statistics interface answers false and reports nothing; otherwise the
// received event follows. StoreStats keeps what was set and reports the
// stored event with success, or (FailNext) with failure, with or without
// "no space" (the store then keeps nothing).
//
// Leaderboards exist when configured (AddLeaderboard); entries ranked by
// score, higher first, then by user id; rank = position + 1. A global range
// is ranks start to end clipped to the board (empty beyond its end); around
// the user, ranks r + start to r + end for the user's rank r, clipped at
// both ends, and nothing when the user has no entry; friends, the user and
// the friends that have entries; listed users, the entries of the first
// kLeaderboardMaxUsers listed ids that exist. Every entry carries its user,
// global rank, score and 64 detail integers as uploaded.
//
// Statistics and leaderboard reports (the received and stored events, finds,
// uploads, downloads) are due callLatencyMs after their call and wait in the
// hub until Advance reaches that time. Every call that starts reports within
// that latency or is cancelled: a board reset (ResetLeaderboard) and logging
// a user off turn the user's finds and downloads that have not reached its
// client into failures; a removed user's client fails its own pending calls
// at its next RunCallbacks.
//
// Failure switches (FailNext): the next call of one kind by one user
// reports the given failure; each switch fails one call, in the order they
// were set. They are hub state, so one seed and one script of switches
// give one sequence of reports.
//
// Determinism: loss and jitter come from the hub's own generator, seeded by
// the settings; everything else follows the order of the calls, so two runs
// with one seed and one sequence of calls give the same reports.
//
// Threading: every call takes the hub's lock, so a client may send from
// another thread (a keep-alive thread). The hub has no thread of its own.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/string.h"
#include "core/wstring.h"
#include "platform/online/online_event.h"
#include "platform/online/online_types.h"

namespace Yx {

// Faults of every pair. loss [0, 1] and jitter apply to unreliable sends,
// latency to unreliable sends and, unless reliableLatencyMs is 0 or more,
// to reliable ones too [ms].
struct OnlineFaults {
    // The longest latency or jitter a daemon takes: a minute.
    static constexpr uint32_t kMaxDelayMs = 60000;
    double loss = 0.0;
    uint32_t latencyMs = 0;
    uint32_t jitterMs = 0;
    int32_t reliableLatencyMs = -1;
    // One user on a bad line: its unreliable sends, both ways, are also lost
    // at lossyUserLoss [0, 1]. 0: nobody.
    uint64_t lossyUser = 0;
    double lossyUserLoss = 0.0;
    uint32_t ReliableLatency() const { return reliableLatencyMs >= 0 ? uint32_t(reliableLatencyMs) : latencyMs; }
};

struct OnlineHubSettings {
    uint32_t seed = 1;
    uint32_t appId = 1;
    // A session without answer, or a blocked reliable packet, fails after
    // this long [ms].
    uint64_t connectFailureMs = 10000;
    // Packets from strangers held per receiver, and for how long [ms].
    uint32_t maxHeldPackets = 64;
    uint64_t maxHeldMs = 10000;
    // Events waiting per user.
    uint32_t maxQueuedEvents = 4096;
    // Packet bytes waiting for one receiver (in flight, held from strangers
    // and arrived but not read); beyond it a reliable send to that receiver
    // is refused and an unreliable one dropped, with one warning until the
    // queue drains to half [bytes]. 0: no limit. Four full packets: far
    // more than a lock-step game keeps waiting.
    uint64_t maxQueuedBytesPerReceiver = 4ull << 20;
    // Invitations are kept (HeldInvitations) instead of raising the join
    // request: tests of declined invitations.
    bool holdInvitations = false;
    // Statistics and leaderboard reports are due this long after their call
    // [ms].
    uint64_t callLatencyMs = 0;
    // The faults the hub starts with (SetFaults changes them).
    OnlineFaults faults;
};

// What one user sent to peers: every packet the hub took, lost ones
// included.
struct OnlineSentCount {
    uint64_t user = 0;
    uint64_t bytes = 0;
    uint64_t packets = 0;
};

struct OnlineInvitation {
    uint64_t lobby = 0;
    uint64_t from = 0;
    uint64_t to = 0;
};

struct OnlineHubState;

class OnlineHub {
public:
    explicit OnlineHub(const OnlineHubSettings& settings = OnlineHubSettings());
    ~OnlineHub();
    OnlineHub(const OnlineHub&) = delete;
    OnlineHub& operator=(const OnlineHub&) = delete;

    // ---- Users
    // The id of the account number (counted from 1) as an individual user.
    static uint64_t UserIdFor(uint32_t accountNumber);
    // Adds a user with the next free account number and answers its id (0
    // for a name beyond kPersonaNameMaxUnits). Invalid UTF-8 in the name
    // becomes U+FFFD.
    uint64_t AddUser(const char* personaNameUtf8, bool loggedOn = true);
    // Adds a user with a given id; false for an id that is not a valid
    // individual id or that exists, or for a name beyond
    // kPersonaNameMaxUnits.
    bool AddUserWithId(uint64_t user, const char* personaNameUtf8, bool loggedOn = true);
    // The user leaves every lobby and its peer sessions fail at the other
    // ends; its queued reports are dropped.
    bool RemoveUser(uint64_t user);
    bool HasUser(uint64_t user) const;
    // A user logged off keeps its id; its finds and downloads not yet taken
    // by its client fail.
    bool SetLoggedOn(uint64_t user, bool loggedOn);
    bool IsLoggedOn(uint64_t user) const;
    // Makes friends the user's whole friends list (everybody until set).
    bool SetFriends(uint64_t user, const uint64_t* friends, uint32_t count);
    bool AreFriends(uint64_t user, uint64_t other) const;
    // Empty for an unknown user.
    WString PersonaName(uint64_t user) const;
    uint32_t AppId() const;
    // The user's services (all by default; none for an unknown user).
    bool SetInterfaces(uint64_t user, const OnlineInterfaces& interfaces);
    OnlineInterfaces Interfaces(uint64_t user) const;

    // ---- Time and faults
    uint64_t Now() const;
    // Moves the clock on: delivers what is due, holds, expires and fails.
    void Advance(uint64_t ms);
    // The earliest hub time at which Advance has something to do (a
    // delivery, an expiry, a failure); kNothingDue when nothing waits. A
    // server that follows a real clock sleeps until then.
    static constexpr uint64_t kNothingDue = ~uint64_t(0);
    uint64_t NextDueTime() const;
    void SetFaults(const OnlineFaults& faults);
    OnlineFaults Faults() const;
    // A partitioned pair delivers nothing in either direction until healed.
    void Partition(uint64_t a, uint64_t b);
    void Heal(uint64_t a, uint64_t b);
    void SetHoldInvitations(bool hold);

    // ---- Reports
    // Moves the user's queued reports to the end of out, oldest first.
    void TakeEvents(uint64_t user, Array<OnlineEvent>& out);
    // Drops a queued call result (a lobby creation or entry that succeeded is
    // undone); false when the call is not queued for the user.
    bool CancelCall(uint64_t user, OnlineCall call);
    // Cancels every call result queued for the user; answers how many.
    uint32_t CancelAllCalls(uint64_t user);
    void SetCallLatency(uint64_t ms);
    uint64_t CallLatency() const;
    // The payload of a lobby list or download result, taken once.
    bool TakeLobbyList(uint64_t user, OnlineCall call, Array<uint64_t>& lobbies);
    bool TakeDownload(uint64_t user, OnlineCall call, Array<LeaderboardEntry>& entries);

    // ---- Peer-to-peer packets (as PlatformClient, for user)
    bool SendP2PPacket(uint64_t user, uint64_t to, const void* data, uint32_t size, P2PSend kind, int32_t channel);
    bool IsP2PPacketAvailable(uint64_t user, uint32_t* size, int32_t channel) const;
    bool ReadP2PPacket(uint64_t user, void* buffer, uint32_t capacity, uint32_t* size, uint64_t* sender,
                       int32_t channel);
    bool AcceptP2PSession(uint64_t user, uint64_t peer);
    bool CloseP2PSession(uint64_t user, uint64_t peer);

    // ---- Lobbies (as PlatformClient, for user)
    OnlineCall CreateLobby(uint64_t user, LobbyType type, int32_t maxMembers);
    OnlineCall JoinLobby(uint64_t user, uint64_t lobby);
    void LeaveLobby(uint64_t user, uint64_t lobby);
    bool InviteUserToLobby(uint64_t user, uint64_t lobby, uint64_t invitee);
    bool SetLobbyOwner(uint64_t user, uint64_t lobby, uint64_t owner);
    bool SetLobbyMemberLimit(uint64_t user, uint64_t lobby, int32_t limit);
    bool SetLobbyType(uint64_t user, uint64_t lobby, LobbyType type);
    bool SetLobbyJoinable(uint64_t user, uint64_t lobby, bool joinable);
    bool SetLobbyData(uint64_t user, uint64_t lobby, const char* key, const char* value);
    bool RequestLobbyData(uint64_t user, uint64_t lobby);
    bool AddLobbyListStringFilter(uint64_t user, const char* key, const char* value, LobbyComparison comparison);
    OnlineCall RequestLobbyList(uint64_t user);
    void OpenInviteDialog(uint64_t user, uint64_t lobby);
    bool OpenOverlayPage(uint64_t user, const char* name);
    // Queries of any lobby: 0 or empty when it does not exist.
    uint64_t LobbyOwner(uint64_t lobby) const;
    int32_t LobbyMemberLimit(uint64_t lobby) const;
    int32_t LobbyMemberCount(uint64_t lobby) const;
    uint64_t LobbyMemberByIndex(uint64_t lobby, int32_t index) const;
    String LobbyData(uint64_t lobby, const char* key) const;
    bool LobbyExists(uint64_t lobby) const;
    LobbyType GetLobbyType(uint64_t lobby) const;
    bool IsLobbyJoinable(uint64_t lobby) const;
    // Every lobby, in creation order.
    void ListLobbies(Array<uint64_t>& lobbies) const;
    // Data keys of a lobby in the order they were first set.
    void LobbyDataKeys(uint64_t lobby, Array<String>& keys) const;
    // Invitations kept while holdInvitations is set; invitation dialogs
    // opened by a user and the lobby of the last.
    void HeldInvitations(Array<OnlineInvitation>& invitations) const;
    uint32_t InviteDialogCount(uint64_t user) const;
    uint64_t LastInviteDialogLobby(uint64_t user) const;
    // Overlay pages the user opened, oldest first.
    void OverlayPages(uint64_t user, Array<String>& pages) const;

    // ---- Statistics and leaderboards (as PlatformClient, for user)
    bool RequestCurrentStats(uint64_t user);
    bool SetAchievement(uint64_t user, const char* name);
    bool StoreStats(uint64_t user);
    // Whether the user's achievement was stored.
    bool IsAchievementStored(uint64_t user, const char* name) const;
    // The application's achievement names (1-kAchievementMaxNameBytes each;
    // false, nothing changed, for any other). Until set, any name of that
    // length is one.
    bool SetAchievementNames(const char* const* names, uint32_t count);
    // Makes the user's next call of op report failure how; false for a
    // failure op does not report or an unknown user.
    bool FailNext(uint64_t user, OnlineOp op, OnlineFailure how);
    // Configures a leaderboard (names of 1-128 bytes); false when it exists.
    bool AddLeaderboard(const char* name);
    // Empties a board; its finds and downloads not yet taken fail. False for
    // an unknown name.
    bool ResetLeaderboard(const char* name);
    // The handle a find of the board answers; 0 for an unknown name.
    uint64_t LeaderboardHandle(const char* name) const;
    // Puts an entry on a board without a call (tests and set-up): score and
    // 64 detail integers, replacing the user's entry. False for an unknown
    // board or user.
    bool SetLeaderboardEntry(uint64_t leaderboard, uint64_t user, int32_t score,
                             const int32_t (&details)[kLeaderboardDetailCount]);
    // The entries of a board; 0 for an unknown handle.
    int32_t LeaderboardEntryCount(uint64_t leaderboard) const;
    OnlineCall FindLeaderboard(uint64_t user, const char* name);
    OnlineCall UploadLeaderboardScore(uint64_t user, uint64_t leaderboard, LeaderboardUpload method, int32_t score,
                                      const int32_t* details, int32_t detailCount);
    OnlineCall DownloadLeaderboardEntries(uint64_t user, uint64_t leaderboard, LeaderboardRequest request,
                                          int32_t start, int32_t end);
    OnlineCall DownloadLeaderboardEntriesForUsers(uint64_t user, uint64_t leaderboard, const uint64_t* users,
                                                  int32_t count);

    // ---- Inspection for tests
    // Packets held for the user from strangers; packets in flight.
    uint32_t HeldPacketCount(uint64_t user) const;
    uint32_t InFlightPacketCount() const;
    // Bytes of the packets waiting for the user (maxQueuedBytesPerReceiver
    // bounds them); with 0, for every user together.
    uint64_t QueuedPacketBytes(uint64_t user = 0) const;
    // The peer-to-peer traffic of every user that sent, in the order each
    // first sent, kept after the user is removed (the first
    // kMaxSentCounts users that sent are counted).
    static constexpr uint32_t kMaxSentCounts = 4096;
    void SentCounts(Array<OnlineSentCount>& out) const;

private:
    OnlineHubState* m;
};

}  // namespace Yx
