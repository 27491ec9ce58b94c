// The platform client: whether the online platform is there, the user's
// identity, peer-to-peer packets, lobbies, the invitation overlay,
// statistics and leaderboards, and the callback pump that reports events
// and the results of calls.
//
// The default client (NullOnline) answers "unavailable": no user, sends
// refused, nothing available, calls that fail to start; the front end then
// hosts locally. Tests install a HubClient over an in-process OnlineHub;
// the program may install a client of the online daemon. The session layer
// takes the client it uses from its owner, so that several peers with a
// client each can live in one process.
//
// Reporting: events and call results reach listeners only inside
// RunCallbacks, never from inside the call that caused them; RunCallbacks
// delivers what was queued when it started. A call that starts answers a
// handle (OnlineCall, 0 when it could not start; a call without listener
// does not start) and later reports to the listener that started it, once;
// a cancelled call never reports.
//
// Where the first cut of this interface and what the profile relies on of
// the platform differ (the overlay page, the services' presence, failed
// stores, board totals, cancelling every call), the profile's reliance
// decides: the calls below answer as it expects.
//
// Main thread only, except WriteMiniDump (the crash filter's thread) and
// SendP2PPacket of a client that says it is thread-safe.
#pragma once
#include <cstdint>

#include "core/string.h"
#include "core/wstring.h"
#include "platform/online/online_types.h"

namespace Yx {

// What the platform reports. Every operation defaults to nothing; a
// listener overrides what it needs.
class OnlineListener {
public:
    virtual ~OnlineListener() = default;

    // ---- Events: every registered listener.
    // A user with whom this user has no peer-to-peer session sent a packet.
    virtual void OnP2PSessionRequest(uint64_t /*user*/) {}
    // The peer-to-peer session with user failed (no answer, lost route, the
    // user left).
    virtual void OnP2PConnectFail(uint64_t /*user*/) {}
    // The user asked to join a lobby (an invitation from inviter).
    virtual void OnLobbyJoinRequested(uint64_t /*lobby*/, uint64_t /*inviter*/) {}
    // A lobby's data changed or a data request was answered; false when
    // the lobby does not exist.
    virtual void OnLobbyDataUpdate(uint64_t /*lobby*/, bool /*success*/) {}
    // A member of a lobby this user is in entered or left.
    virtual void OnLobbyMemberChanged(uint64_t /*lobby*/, uint64_t /*user*/, LobbyMemberChange /*change*/) {}
    // The user's statistics arrived (RequestCurrentStats) or were stored
    // (StoreStats), for the application appId. A failed store says whether
    // the platform had no space left.
    virtual void OnStatsReceived(uint32_t /*appId*/, uint64_t /*user*/, bool /*success*/) {}
    virtual void OnStatsStored(uint32_t /*appId*/, uint64_t /*user*/, bool /*success*/, bool /*noSpace*/) {}

    // ---- Call results: the listener that started the call. success false
    // is a failure of the service itself.
    virtual void OnLobbyCreated(OnlineCall /*call*/, bool /*success*/, uint64_t /*lobby*/) {}
    virtual void OnLobbyEntered(OnlineCall /*call*/, uint64_t /*lobby*/, LobbyEnterResponse /*response*/) {}
    // The list is read with LobbyByIndex until the next list result.
    virtual void OnLobbyList(OnlineCall /*call*/, bool /*success*/, int32_t /*count*/) {}
    // leaderboard is 0 when no leaderboard has the name.
    virtual void OnLeaderboardFound(OnlineCall /*call*/, bool /*success*/, uint64_t /*leaderboard*/) {}
    virtual void OnScoreUploaded(OnlineCall /*call*/, bool /*success*/, bool /*scoreChanged*/, int32_t /*rank*/) {}
    // The entries are read with DownloadedEntry(download, i) until the next
    // RunCallbacks.
    virtual void OnEntriesDownloaded(OnlineCall /*call*/, bool /*success*/, uint64_t /*download*/, int32_t /*count*/) {}
};

class PlatformClient {
public:
    virtual ~PlatformClient() = default;

    // ---- Client
    // Starts the client; false when the platform is not available. The
    // answer is kept for IsAvailable.
    virtual bool Init() = 0;
    virtual bool IsAvailable() const = 0;
    // Writes a crash dump for the exception code; does nothing without a
    // platform.
    virtual void WriteMiniDump(uint32_t exceptionCode, const void* exceptionInfo, uint32_t buildNumber) = 0;
    // Stops the client: listeners are dropped, pending calls never report,
    // and every service answers as without a platform.
    virtual void Shutdown() = 0;

    // ---- Callbacks
    // Delivers the queued events and call results; once per frame.
    virtual void RunCallbacks() = 0;
    // Waits at most timeoutMs until something arrives from the platform and
    // queues it; false at once when there is nothing to wait on (offline, or
    // a client without a connection of its own).
    virtual bool WaitForInput(uint32_t timeoutMs) { return false; }
    // A listener receives every event from now on; adding it twice keeps
    // one entry. The caller keeps it alive until it is removed.
    virtual void AddListener(OnlineListener* listener) = 0;
    // From now on the listener receives nothing: neither events nor the
    // results of the calls it started (those are cancelled).
    virtual void RemoveListener(OnlineListener* listener) = 0;
    // The call never reports. A cancelled lobby creation or entry leaves the
    // lobby it made or entered.
    virtual void CancelCall(OnlineCall call) = 0;
    // Cancels every call of this client that has not reported: shut-down
    // and quit paths, so that nothing waits on the platform.
    virtual void CancelAllCalls() = 0;

    // ---- Services: whether each is there (none without a platform).
    virtual bool HasUserInterface() const = 0;
    virtual bool HasFriendsInterface() const = 0;
    virtual bool HasUserStatsInterface() const = 0;

    // ---- User
    // Polled every frame.
    virtual bool IsLoggedOn() const = 0;
    // The platform user's id, 0 when there is none. A profile keeps it as
    // two 32-bit words (UserIdHigh, UserIdLow).
    virtual uint64_t UserId() const = 0;
    // The current user's name; empty without a user or the friends
    // interface.
    virtual WString PersonaName() const = 0;
    // Any user's name; empty for an unknown user or without the friends
    // interface.
    virtual WString FriendPersonaName(uint64_t user) const = 0;
    // The application's id on the platform; 0 without a platform.
    virtual uint32_t AppId() const = 0;

    // ---- Peer-to-peer packets (channels 0 to 12)
    // Sends size bytes (1 to kP2PMaxPacketBytes) to user, which opens this
    // side's session with it. False (nothing sent) without a platform, for
    // an empty or larger packet, a channel outside 0-12 or the user itself.
    // A reliable packet the service cannot take (its receiver holds too
    // much) fails the session on both sides: each hears a connect failure,
    // and packets sent after it reach no reader until the two accept each
    // other again; a client that sends from a queue answers true before.
    virtual bool SendP2PPacket(uint64_t user, const void* data, uint32_t size, P2PSend kind, int32_t channel) = 0;
    // True when a packet waits on channel; size gets its size.
    virtual bool IsP2PPacketAvailable(uint32_t* size, int32_t channel) = 0;
    // Takes the oldest packet of channel: copies at most capacity bytes into
    // buffer (the rest of the packet is dropped), size gets the packet's
    // true size and sender its sender. False when none waits.
    virtual bool ReadP2PPacket(void* buffer, uint32_t capacity, uint32_t* size, uint64_t* sender, int32_t channel) = 0;
    // Opens this side's session with user: its held packets become
    // available, in order.
    virtual bool AcceptP2PSession(uint64_t user) = 0;
    // Closes this side's session with user; its held and waiting packets
    // are dropped.
    virtual bool CloseP2PSession(uint64_t user) = 0;

    // ---- Lobbies
    // Reports OnLobbyCreated; the creator owns the lobby and is its first
    // member. maxMembers 1 to kLobbyMaxMembers.
    virtual OnlineCall CreateLobby(LobbyType type, int32_t maxMembers, OnlineListener* listener) = 0;
    // Reports OnLobbyEntered. Any user holding a lobby's id may join it,
    // whatever its type, while it exists, is joinable and is not full.
    virtual OnlineCall JoinLobby(uint64_t lobby, OnlineListener* listener) = 0;
    // Ownership passes to the oldest remaining member; an empty lobby is
    // deleted.
    virtual void LeaveLobby(uint64_t lobby) = 0;
    // The invitee receives OnLobbyJoinRequested; only members invite.
    virtual bool InviteUserToLobby(uint64_t lobby, uint64_t user) = 0;
    // 0 for an unknown lobby.
    virtual uint64_t LobbyOwner(uint64_t lobby) const = 0;
    // The owner's calls: another user's call answers false and changes
    // nothing. A new owner must be a member; a limit is 1 to
    // kLobbyMaxMembers.
    virtual bool SetLobbyOwner(uint64_t lobby, uint64_t user) = 0;
    virtual bool SetLobbyMemberLimit(uint64_t lobby, int32_t limit) = 0;
    virtual bool SetLobbyType(uint64_t lobby, LobbyType type) = 0;
    virtual bool SetLobbyJoinable(uint64_t lobby, bool joinable) = 0;
    // 0 for an unknown lobby.
    virtual int32_t LobbyMemberLimit(uint64_t lobby) const = 0;
    virtual int32_t LobbyMemberCount(uint64_t lobby) const = 0;
    // Members in the order they joined; 0 beyond the count.
    virtual uint64_t LobbyMemberByIndex(uint64_t lobby, int32_t index) const = 0;
    // Empty when the key is not set or the lobby is unknown.
    virtual String LobbyData(uint64_t lobby, const char* key) const = 0;
    // The owner's call; an empty value removes the key. Refused (false) for
    // keys outside 1-kLobbyMaxKeyBytes, values above kLobbyMaxValueBytes and
    // a key beyond kLobbyMaxKeys. Members and requesters get
    // OnLobbyDataUpdate.
    virtual bool SetLobbyData(uint64_t lobby, const char* key, const char* value) = 0;
    // Reports OnLobbyDataUpdate (false when the lobby does not exist); this
    // user then also hears of the lobby's later data changes.
    virtual bool RequestLobbyData(uint64_t lobby) = 0;
    // Adds a filter to the next RequestLobbyList. Numbers compare as numbers
    // when both the lobby's value and the filter's are whole decimal
    // integers, else as text (bytes); a lobby without the key fails every
    // comparison but "not equal". False (not added) for a key or value
    // beyond the data limits or beyond kLobbyMaxFilters filters.
    virtual bool AddLobbyListStringFilter(const char* key, const char* value, LobbyComparison comparison) = 0;
    // Reports OnLobbyList: public, joinable lobbies that are not full, in
    // creation order, that pass every filter added since the last request.
    virtual OnlineCall RequestLobbyList(OnlineListener* listener) = 0;
    // Lobby index of the last list result; 0 beyond it.
    virtual uint64_t LobbyByIndex(int32_t index) const = 0;

    // ---- Overlay
    // Opens the platform's invitation dialog for the lobby.
    virtual void OpenInviteDialog(uint64_t lobby) = 0;
    // Opens the overlay at a page ("Achievements"); true only with the user
    // and friends interfaces and a logged-on user. Names 1-kOnlineMaxNameBytes.
    virtual bool OpenOverlayPage(const char* name) = 0;

    // ---- Statistics and leaderboards (all need the statistics interface)
    // Reports OnStatsReceived; false (nothing reported) without a logged-on
    // user.
    virtual bool RequestCurrentStats() = 0;
    // Unlocks an achievement by name (1-kAchievementMaxNameBytes, one of the
    // application's achievements); it is kept by the platform only at the
    // next StoreStats. Setting one that is set answers true again.
    virtual bool SetAchievement(const char* name) = 0;
    // Reports OnStatsStored.
    virtual bool StoreStats() = 0;
    // Reports OnLeaderboardFound; a name beyond kOnlineMaxNameBytes does not
    // start.
    virtual OnlineCall FindLeaderboard(const char* name, OnlineListener* listener) = 0;
    // Reports OnScoreUploaded. detailCount 0 to kLeaderboardDetailCount
    // integers; the rest of the 64 are 0.
    virtual OnlineCall UploadLeaderboardScore(uint64_t leaderboard, LeaderboardUpload method, int32_t score,
                                              const int32_t* details, int32_t detailCount,
                                              OnlineListener* listener) = 0;
    // Reports OnEntriesDownloaded with the entries in rank order (entries
    // are ranked by score, higher first, then by user id).
    virtual OnlineCall DownloadLeaderboardEntries(uint64_t leaderboard, LeaderboardRequest request, int32_t start,
                                                  int32_t end, OnlineListener* listener) = 0;
    // The entries of the listed users that have one, in rank order; of a
    // longer list the first kLeaderboardMaxUsers ids are taken.
    virtual OnlineCall DownloadLeaderboardEntriesForUsers(uint64_t leaderboard, const uint64_t* users, int32_t count,
                                                          OnlineListener* listener) = 0;
    // Entry index of a download reported in this RunCallbacks; false beyond
    // it or for another download.
    virtual bool DownloadedEntry(uint64_t download, int32_t index, LeaderboardEntry* entry) const = 0;
    // The entries of a found board (its total); 0 for an unknown handle.
    virtual int32_t LeaderboardEntryCount(uint64_t leaderboard) const = 0;

    // The installed client; the unavailable one when none is. Never null.
    static PlatformClient& Get();
    // Installs a client (null puts the default back); returns the previous
    // one (null when it was the default). The caller owns both.
    static PlatformClient* Set(PlatformClient* client);
};

inline uint32_t UserIdHigh(uint64_t id) { return static_cast<uint32_t>(id >> 32); }
inline uint32_t UserIdLow(uint64_t id) { return static_cast<uint32_t>(id); }

// The client with no platform behind it: every call fails the way the
// session layer's paths without a platform expect. Test doubles derive
// from it and override what they need.
class NullOnline : public PlatformClient {
public:
    bool Init() override { return false; }
    bool IsAvailable() const override { return false; }
    void WriteMiniDump(uint32_t, const void*, uint32_t) override {}
    void Shutdown() override {}

    void RunCallbacks() override {}
    void AddListener(OnlineListener*) override {}
    void RemoveListener(OnlineListener*) override {}
    void CancelCall(OnlineCall) override {}
    void CancelAllCalls() override {}

    bool HasUserInterface() const override { return false; }
    bool HasFriendsInterface() const override { return false; }
    bool HasUserStatsInterface() const override { return false; }

    bool IsLoggedOn() const override { return false; }
    uint64_t UserId() const override { return 0; }
    WString PersonaName() const override { return WString(); }
    WString FriendPersonaName(uint64_t) const override { return WString(); }
    uint32_t AppId() const override { return 0; }

    bool SendP2PPacket(uint64_t, const void*, uint32_t, P2PSend, int32_t) override { return false; }
    bool IsP2PPacketAvailable(uint32_t* size, int32_t) override;
    bool ReadP2PPacket(void*, uint32_t, uint32_t* size, uint64_t* sender, int32_t) override;
    bool AcceptP2PSession(uint64_t) override { return false; }
    bool CloseP2PSession(uint64_t) override { return false; }

    OnlineCall CreateLobby(LobbyType, int32_t, OnlineListener*) override { return kOnlineCallFailed; }
    OnlineCall JoinLobby(uint64_t, OnlineListener*) override { return kOnlineCallFailed; }
    void LeaveLobby(uint64_t) override {}
    bool InviteUserToLobby(uint64_t, uint64_t) override { return false; }
    uint64_t LobbyOwner(uint64_t) const override { return 0; }
    bool SetLobbyOwner(uint64_t, uint64_t) override { return false; }
    bool SetLobbyMemberLimit(uint64_t, int32_t) override { return false; }
    bool SetLobbyType(uint64_t, LobbyType) override { return false; }
    bool SetLobbyJoinable(uint64_t, bool) override { return false; }
    int32_t LobbyMemberLimit(uint64_t) const override { return 0; }
    int32_t LobbyMemberCount(uint64_t) const override { return 0; }
    uint64_t LobbyMemberByIndex(uint64_t, int32_t) const override { return 0; }
    String LobbyData(uint64_t, const char*) const override { return String(); }
    bool SetLobbyData(uint64_t, const char*, const char*) override { return false; }
    bool RequestLobbyData(uint64_t) override { return false; }
    bool AddLobbyListStringFilter(const char*, const char*, LobbyComparison) override { return false; }
    OnlineCall RequestLobbyList(OnlineListener*) override { return kOnlineCallFailed; }
    uint64_t LobbyByIndex(int32_t) const override { return 0; }

    void OpenInviteDialog(uint64_t) override {}
    bool OpenOverlayPage(const char*) override { return false; }

    bool RequestCurrentStats() override { return false; }
    bool SetAchievement(const char*) override { return false; }
    bool StoreStats() override { return false; }
    OnlineCall FindLeaderboard(const char*, OnlineListener*) override { return kOnlineCallFailed; }
    OnlineCall UploadLeaderboardScore(uint64_t, LeaderboardUpload, int32_t, const int32_t*, int32_t,
                                      OnlineListener*) override {
        return kOnlineCallFailed;
    }
    OnlineCall DownloadLeaderboardEntries(uint64_t, LeaderboardRequest, int32_t, int32_t, OnlineListener*) override {
        return kOnlineCallFailed;
    }
    OnlineCall DownloadLeaderboardEntriesForUsers(uint64_t, const uint64_t*, int32_t, OnlineListener*) override {
        return kOnlineCallFailed;
    }
    bool DownloadedEntry(uint64_t, int32_t, LeaderboardEntry*) const override { return false; }
    int32_t LeaderboardEntryCount(uint64_t) const override { return 0; }
};

}  // namespace Yx
