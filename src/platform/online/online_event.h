// One queued report of the online platform (an event or a call's result)
// as plain data, and the dispatcher that hands such reports to a client's
// listeners. The hub queues reports per user; a client takes its user's
// queue and dispatches it inside RunCallbacks.
//
// Threading: a dispatcher belongs to its client's main thread.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "platform/online/online_types.h"

namespace Yx {

class OnlineListener;

enum class OnlineEventKind : uint8_t {
    // Events: every listener.
    kP2PSessionRequest,   // user
    kP2PConnectFail,      // user
    kLobbyJoinRequested,  // lobby, user = inviter
    kLobbyDataUpdate,     // lobby, success
    kLobbyMemberChanged,  // lobby, user, change
    kStatsReceived,       // user, value = application id, success
    kStatsStored,         // user, value = application id, success, change = 1: failed for want of space
    // Call results: the listener that started the call.
    kLobbyCreated,       // call, success, lobby
    kLobbyEntered,       // call, lobby, response
    kLobbyList,          // call, success, value = count
    kLeaderboardFound,   // call, success, handle = leaderboard (0: none)
    kScoreUploaded,      // call, success, change = score changed, value = rank
    kEntriesDownloaded,  // call, success, handle = download, value = count
};

struct OnlineEvent {
    OnlineEventKind kind = OnlineEventKind::kP2PSessionRequest;
    bool success = true;
    // LobbyMemberChange, LobbyEnterResponse or the changed flag of an upload.
    uint8_t change = 0;
    int32_t value = 0;
    OnlineCall call = kOnlineCallFailed;
    uint64_t user = 0;
    uint64_t lobby = 0;
    uint64_t handle = 0;

    bool IsCallResult() const { return kind >= OnlineEventKind::kLobbyCreated; }
};

// What a call of the result kind reports when the service failed under it
// (a lost connection, a removed user).
OnlineEvent FailedResult(OnlineCall call, OnlineEventKind kind);

class OnlineDispatcher {
public:
    OnlineDispatcher();

    void AddListener(OnlineListener* listener);
    // Drops the listener and forgets its calls; their handles are appended
    // to cancelled so that the client can cancel them at the source.
    void RemoveListener(OnlineListener* listener, Array<OnlineCall>& cancelled);
    // Remembers which listener a started call reports to, and the kind of
    // its result.
    void Track(OnlineCall call, OnlineListener* listener, OnlineEventKind result);
    // Forgets a call; false when it was not pending.
    bool Forget(OnlineCall call);
    // Forgets every call; their handles are appended to cancelled.
    void ForgetAll(Array<OnlineCall>& cancelled);
    // A failed result for every pending call, in the order they started.
    void FailAll(Array<OnlineEvent>& failures) const;
    // Forgets every listener and call.
    void Clear();

    // A result goes to the listener of its call (once; nothing when the call
    // was forgotten); an event to every listener still registered when its
    // turn comes.
    void Deliver(const OnlineEvent& event);

private:
    struct PendingCall {
        OnlineCall call;
        OnlineListener* listener;
        OnlineEventKind result;
    };

    Array<OnlineListener*> m_listeners;
    Array<PendingCall> m_calls;
};

}  // namespace Yx
