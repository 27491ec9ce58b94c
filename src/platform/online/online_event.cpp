/*
 * Routes online events to listeners along two paths. A call's result goes only to the listener
 * tracked with that call, and once, since its entry is taken out on delivery; other events go to
 * the registered listeners. A call must therefore be tracked before its result is delivered, or
 * the result is dropped. The dispatcher keeps plain pointers, so a listener has to be removed
 * before it is destroyed, and removal hands back the ids of its pending calls.
 */
#include "platform/online/online_event.h"

#include "core/memory_tag.h"
#include "platform/online/platform_client.h"

namespace Yx {

namespace {

void DeliverEvent(OnlineListener& listener, const OnlineEvent& event) {
    switch (event.kind) {
        case OnlineEventKind::kP2PSessionRequest:
            listener.OnP2PSessionRequest(event.user);
            break;
        case OnlineEventKind::kP2PConnectFail:
            listener.OnP2PConnectFail(event.user);
            break;
        case OnlineEventKind::kLobbyJoinRequested:
            listener.OnLobbyJoinRequested(event.lobby, event.user);
            break;
        case OnlineEventKind::kLobbyDataUpdate:
            listener.OnLobbyDataUpdate(event.lobby, event.success);
            break;
        case OnlineEventKind::kLobbyMemberChanged:
            listener.OnLobbyMemberChanged(event.lobby, event.user, static_cast<LobbyMemberChange>(event.change));
            break;
        case OnlineEventKind::kStatsReceived:
            listener.OnStatsReceived(static_cast<uint32_t>(event.value), event.user, event.success);
            break;
        case OnlineEventKind::kStatsStored:
            // The last argument can be true only for a failure: change 1 with success set still
            // passes false.
            listener.OnStatsStored(static_cast<uint32_t>(event.value), event.user, event.success,
                                   !event.success && event.change != 0);
            break;
        case OnlineEventKind::kLobbyCreated:
            listener.OnLobbyCreated(event.call, event.success, event.lobby);
            break;
        case OnlineEventKind::kLobbyEntered:
            listener.OnLobbyEntered(event.call, event.lobby, static_cast<LobbyEnterResponse>(event.change));
            break;
        case OnlineEventKind::kLobbyList:
            listener.OnLobbyList(event.call, event.success, event.value);
            break;
        case OnlineEventKind::kLeaderboardFound:
            listener.OnLeaderboardFound(event.call, event.success, event.handle);
            break;
        case OnlineEventKind::kScoreUploaded:
            listener.OnScoreUploaded(event.call, event.success, event.change != 0, event.value);
            break;
        case OnlineEventKind::kEntriesDownloaded:
            listener.OnEntriesDownloaded(event.call, event.success, event.handle, event.value);
            break;
    }
}

}  // namespace

OnlineDispatcher::OnlineDispatcher() : m_listeners(kMEMTAG_Network), m_calls(kMEMTAG_Network) {}

// A listener is held once, so adding it again does not make it hear an event twice.
void OnlineDispatcher::AddListener(OnlineListener* listener) {
    if (listener != nullptr && m_listeners.Find(listener) < 0)
        m_listeners.PushBack(listener);
}

void OnlineDispatcher::RemoveListener(OnlineListener* listener, Array<OnlineCall>& cancelled) {
    m_listeners.Remove(listener);
    // Walks from the end so that a removal does not disturb the entries still to visit. With calls
    // 10 and 12 of this listener, cancelled gets 12, then 10.
    for (uint32_t i = m_calls.Count(); i-- > 0;) {
        if (m_calls[i].listener == listener) {
            cancelled.PushBack(m_calls[i].call);
            m_calls.RemoveAt(i);
        }
    }
}

// A call that failed at once has no result to wait for, so it leaves no entry.
void OnlineDispatcher::Track(OnlineCall call, OnlineListener* listener, OnlineEventKind result) {
    if (call != kOnlineCallFailed && listener != nullptr)
        m_calls.PushBack(PendingCall{call, listener, result});
}

void OnlineDispatcher::ForgetAll(Array<OnlineCall>& cancelled) {
    for (const PendingCall& pending : m_calls)
        cancelled.PushBack(pending.call);
    m_calls.Clear();
}

// The entries stay in place because Deliver needs them to find each failure's listener; clearing
// them here would get the failures dropped.
void OnlineDispatcher::FailAll(Array<OnlineEvent>& failures) const {
    for (const PendingCall& pending : m_calls)
        failures.PushBack(FailedResult(pending.call, pending.result));
}

bool OnlineDispatcher::Forget(OnlineCall call) {
    for (uint32_t i = 0; i < m_calls.Count(); ++i) {
        if (m_calls[i].call == call) {
            m_calls.RemoveAt(i);
            return true;
        }
    }
    return false;
}

void OnlineDispatcher::Clear() {
    m_listeners.Clear();
    m_calls.Clear();
}

OnlineEvent FailedResult(OnlineCall call, OnlineEventKind kind) {
    OnlineEvent failure;
    failure.kind = kind;
    failure.call = call;
    failure.success = false;
    // OnLobbyEntered is passed no success flag, only the response held in change, so the refusal
    // must be written there too.
    if (kind == OnlineEventKind::kLobbyEntered)
        failure.change = uint8_t(LobbyEnterResponse::kNotAllowed);
    return failure;
}

void OnlineDispatcher::Deliver(const OnlineEvent& event) {
    if (event.IsCallResult()) {
        for (uint32_t i = 0; i < m_calls.Count(); ++i) {
            if (m_calls[i].call == event.call) {
                OnlineListener* listener = m_calls[i].listener;
                // The entry goes before the listener is called: the listener may track or forget
                // calls from inside, which would make the index stale.
                m_calls.RemoveAt(i);
                DeliverEvent(*listener, event);
                return;
            }
        }
        // A result without an entry, such as one of a forgotten call, is never passed on to the
        // registered listeners.
        return;
    }
    // A listener may add or remove listeners from inside its call: walk a
    // copy, and skip those removed meanwhile.
    const Array<OnlineListener*> snapshot(m_listeners);
    // A listener added during the walk is not in the copy and first hears the next event. A
    // removed one is only compared by address, so it may already be gone.
    for (OnlineListener* listener : snapshot)
        if (m_listeners.Find(listener) >= 0)
            DeliverEvent(*listener, event);
}

}  // namespace Yx
