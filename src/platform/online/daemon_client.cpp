/*
 * Turns the platform client's calls into frames for the daemon and sorts the frames that come
 * back. Whether read by Pump, by WaitForInput or while a call waits for its reply, they pass
 * through OnFrame, which queues packets per channel and events in m_events; RunCallbacks then
 * hands the events to the dispatcher. Start enters a call in both the dispatcher and m_pending,
 * and cancelling takes it out of both. After a lost connection the client stays started, so
 * RunCallbacks can still deliver the queued failures until Shutdown.
 */
#include "platform/online/daemon_client.h"

#include <cstring>

#include "core/stream.h"
#include "core/trace.h"

namespace Yx {

DaemonClient::DaemonClient(const DaemonClientSettings& settings) : m_settings(settings) {}

DaemonClient::~DaemonClient() { Shutdown(); }

bool DaemonClient::Init() {
    if (m_available.load())
        return true;
    DaemonAddress address;
    address.port = m_settings.port;
    if (!ParseDaemonHost(m_settings.address.CStr(), address.ipv4)) {
        Trace::Printf(TT_Net, TL_Error, "Online: the service address '%s' is not an IPv4 address; running offline",
                      m_settings.address.CStr());
        return false;
    }
    DaemonFrame reply;
    if (!m_link.Open(address, DaemonRole::kUser, m_settings.account, m_settings.persona.CStr(), reply))
        return false;
    if (reply.small != uint8_t(DaemonHelloStatus::kAccepted)) {
        // Indexed by the status in the reply; the bound of 6 below keeps an unknown status from
        // reading past the table.
        static const char* const kWhy[] = {"",
                                           "it speaks another protocol version",
                                           "the user is connected already",
                                           "the account number is not valid",
                                           "no reason given",
                                           "the persona name is too long"};
        Trace::Printf(TT_Net, TL_Warning, "Online: the daemon at %s refused user %u: %s; running offline",
                      DaemonAddressText(address).CStr(), m_settings.account,
                      reply.small < 6 ? kWhy[reply.small] : "no reason given");
        m_link.Close();
        return false;
    }
    m_user.store(reply.a);
    m_appId = uint32_t(reply.number);
    m_loggedOn.store(reply.number2 != 0);
    m_persona = WString();
    m_persona.AppendUtf8(reply.key.CStr());
    m_started = true;
    // Set last: SendP2PPacket on another thread tests this flag before it reads the user id and
    // the logged-on state stored above.
    m_available.store(true);
    Trace::Printf(TT_Net, TL_Info, "Online: connected to the daemon at %s as user %u (%s)",
                  DaemonAddressText(address).CStr(), PlatformIdAccount(reply.a), reply.key.CStr());
    return true;
}

void DaemonClient::Shutdown() {
    // m_started outlives a lost connection, so a client that went offline by itself is still
    // cleared here, while a repeated call returns at once.
    if (!m_started && !m_available.load())
        return;
    m_link.Close();
    m_available.store(false);
    m_loggedOn.store(false);
    m_started = false;
    m_dispatcher.Clear();
    m_events.Clear();
    ClearQueues();
    {
        OsLock lock(m_peersLock);
        m_peers.Clear();
    }
    m_pending.Clear();
    m_abandoned.Clear();
    m_lobbyList.Clear();
    m_downloadEntries.Clear();
    m_download = 0;
}

bool DaemonClient::WaitForInput(uint32_t timeoutMs) {
    if (!m_available.load())
        return false;
    if (!m_link.Receive(timeoutMs, *this))
        Lose();
    return m_available.load();
}

void DaemonClient::Pump() {
    if (m_available.load() && !m_link.Receive(0, *this))
        Lose();
}

void DaemonClient::Lose() {
    // The exchange lets one caller through per connection, so the failures below are queued once
    // even when several calls notice the loss.
    if (!m_available.exchange(false))
        return;
    Trace::Printf(TT_Net, TL_Warning, "Online: the connection to the daemon at %s:%u was lost (%s); offline",
                  m_settings.address.CStr(), unsigned(m_settings.port), m_link.BrokenReason());
    m_link.Close();
    m_loggedOn.store(false);
    ClearQueues();
    Array<uint64_t> peers(kMEMTAG_Network);
    {
        OsLock lock(m_peersLock);
        // Moved out under the lock and reported after it, so the lock is not held while events are
        // queued.
        peers = static_cast<Array<uint64_t>&&>(m_peers);
        m_peers.Clear();
    }
    for (uint64_t peer : peers) {
        DaemonEvent failure;
        failure.event.kind = OnlineEventKind::kP2PConnectFail;
        failure.event.user = peer;
        m_events.PushBack(static_cast<DaemonEvent&&>(failure));
    }
    // Calls still waiting report what a failed service reports.
    for (const PendingCall& pending : m_pending) {
        // m_pending keeps its entries, because RunCallbacks drops a result that has none. If call
        // 7 already has its real result in the queue, that one is delivered and removes the entry;
        // the failure behind it then finds none and is dropped.
        DaemonEvent failure;
        failure.event = FailedResult(pending.call, pending.kind);
        m_events.PushBack(static_cast<DaemonEvent&&>(failure));
    }
    m_abandoned.Clear();
}

// Answering false marks the frame as malformed, which costs the connection. This can run inside
// any query that waits for its reply, so m_events and the channels may change during Ask.
bool DaemonClient::OnFrame(const uint8_t* body, uint32_t size) {
    MemReader reader(body, size);
    if (body[0] == kDF_Event) {
        DaemonEvent report;
        if (!report.Serialize(reader))
            return false;
        const OnlineEvent& event = report.event;
        if (event.IsCallResult()) {
            const int32_t abandoned = m_abandoned.Find(event.call);
            if (abandoned >= 0) {
                // One result settles a given-up call, so its entry goes with it and the listener
                // hears nothing.
                m_abandoned.RemoveAt(uint32_t(abandoned));
                Undo(event);
                return true;
            }
        } else if (event.kind == OnlineEventKind::kP2PConnectFail) {
            // Forgotten here so that a later Lose does not report a second failure for the same
            // peer.
            RemovePeer(event.user);
        }
        return m_events.PushBack(static_cast<DaemonEvent&&>(report)) >= 0;
    }
    DaemonFrame frame;
    if (!frame.Serialize(reader))
        return false;
    if (frame.kind == kDF_UserState) {
        m_loggedOn.store(frame.small != 0);
        return true;
    }
    // The number indexes m_channels below, so it must be in range first.
    if (frame.kind != kDF_Packet || frame.number < 0 || frame.number >= kP2PChannelCount || frame.bytes.IsEmpty())
        return false;
    QueuedPacket packet;
    packet.sender = frame.a;
    packet.bytes = static_cast<Array<uint8_t>&&>(frame.bytes);
    m_channels[frame.number].Push(static_cast<QueuedPacket&&>(packet));
    return true;
}

void DaemonClient::RunCallbacks() {
    // A listener that calls back into RunCallbacks returns here. Being offline is no reason to
    // return: the failures queued by Lose are delivered by this loop.
    if (m_running || !m_started)
        return;
    m_running = true;
    Pump();
    // Downloaded entries last until the next RunCallbacks, or until another download result
    // replaces them within the same one.
    m_download = 0;
    m_downloadEntries.Clear();
    // Only what was queued now: reports raised by the listeners' own calls
    // wait for the next pump.
    Array<DaemonEvent> reports = static_cast<Array<DaemonEvent>&&>(m_events);
    m_events.Clear();
    for (DaemonEvent& report : reports) {
        // A listener may have called Shutdown; the remaining reports are then dropped.
        if (!m_started)
            break;
        const OnlineEvent& event = report.event;
        if (event.IsCallResult()) {
            uint32_t i = 0;
            while (i < m_pending.Count() && m_pending[i].call != event.call)
                ++i;
            if (i == m_pending.Count()) {
                // Given up while it waited in this very pump.
                m_abandoned.Remove(event.call);
                Undo(event);
                continue;
            }
            // Removed before delivery, so that a connection lost in the listener's own calls
            // queues no failure for a call that has its result.
            m_pending.RemoveAt(i);
        }
        if (event.kind == OnlineEventKind::kLobbyList) {
            // Moved into place before the delivery, so the list is current when the listener hears
            // of it.
            m_lobbyList = static_cast<Array<uint64_t>&&>(report.lobbies);
        } else if (event.kind == OnlineEventKind::kEntriesDownloaded) {
            m_downloadEntries = static_cast<Array<LeaderboardEntry>&&>(report.entries);
            m_download = event.handle;
        }
        m_dispatcher.Deliver(event);
    }
    m_running = false;
}

void DaemonClient::AddListener(OnlineListener* listener) { m_dispatcher.AddListener(listener); }

void DaemonClient::RemoveListener(OnlineListener* listener) {
    Array<OnlineCall> cancelled(kMEMTAG_Network);
    m_dispatcher.RemoveListener(listener, cancelled);
    for (OnlineCall call : cancelled)
        Abandon(call);
}

void DaemonClient::CancelCall(OnlineCall call) {
    if (m_dispatcher.Forget(call))
        Abandon(call);
}

void DaemonClient::CancelAllCalls() {
    Array<OnlineCall> cancelled(kMEMTAG_Network);
    m_dispatcher.ForgetAll(cancelled);
    if (cancelled.IsEmpty())
        return;
    // Cleared before the request: if the connection is lost while asking, Lose finds no call to
    // report as failed. Results still held by a running RunCallbacks also find no entry and are
    // undone there.
    m_pending.Clear();
    // The daemon drops what its hub still holds; results it sent before
    // arrive ahead of its answer, so after it every result left is here.
    DaemonFrame request(kDF_CancelAllCalls);
    AskValue(request);
    // Runs backwards because RemoveAt shifts the later entries down: removing index 3 of 5 moves 4
    // to 3, which has been looked at already.
    for (uint32_t i = m_events.Count(); i-- > 0;) {
        const OnlineEvent& event = m_events[i].event;
        if (event.IsCallResult()) {
            Undo(event);
            m_events.RemoveAt(i);
        }
    }
    m_abandoned.Clear();
}

bool DaemonClient::HasInterface(uint8_t which) const {
    DaemonFrame request(kDF_HasInterface);
    request.small = which;
    return AskValue(request) != 0;
}

bool DaemonClient::HasUserInterface() const { return HasInterface(0); }

bool DaemonClient::HasFriendsInterface() const { return HasInterface(1); }

bool DaemonClient::HasUserStatsInterface() const { return HasInterface(2); }

// Looks for the result in turn at the daemon, in m_events and, failing both, notes the call in
// m_abandoned. Example: a listener cancels call 7 while the running RunCallbacks still holds its
// result. The daemon no longer has it, m_events does not either, so 7 is noted; the loop then
// reaches the result, finds no pending entry, removes the note and undoes it.
void DaemonClient::Abandon(OnlineCall call) {
    for (uint32_t i = 0; i < m_pending.Count(); ++i) {
        if (m_pending[i].call == call) {
            // Taken out before the daemon is asked, so a connection lost meanwhile queues no
            // failure for a call given up.
            m_pending.RemoveAt(i);
            break;
        }
    }
    // Still at the daemon: it drops the result and undoes what it did.
    DaemonFrame cancel(kDF_CancelCall);
    cancel.a = call;
    // Nonzero means the daemon dropped the result itself; offline, none can arrive any more.
    // Either way nothing is left to look for.
    if (AskValue(cancel) != 0 || !m_available.load())
        return;
    // Arrived already: dropped here.
    for (uint32_t i = 0; i < m_events.Count(); ++i) {
        const OnlineEvent& event = m_events[i].event;
        if (event.IsCallResult() && event.call == call) {
            Undo(event);
            m_events.RemoveAt(i);
            return;
        }
    }
    // On its way (or in the pump that runs now).
    m_abandoned.PushBack(call);
}

void DaemonClient::Undo(const OnlineEvent& result) {
    // The two kinds report success in different fields: a created lobby in success, an entered one
    // in change. Failed results left nothing to undo.
    const bool entered =
        (result.kind == OnlineEventKind::kLobbyCreated && result.success) ||
        (result.kind == OnlineEventKind::kLobbyEntered && result.change == uint8_t(LobbyEnterResponse::kSuccess));
    if (entered) {
        DaemonFrame leave(kDF_LeaveLobby);
        leave.a = result.lobby;
        Tell(leave);
    }
}

bool DaemonClient::Ask(DaemonFrame& request, DaemonFrame& reply) const {
    auto* self = const_cast<DaemonClient*>(this);
    if (!m_available.load())
        return false;
    if (self->m_link.Call(request, reply, *self))
        return true;
    // A call can fail with the link still open; then only this request is lost and the client
    // stays available.
    if (!self->m_link.IsOpen())
        self->Lose();
    return false;
}

// The fallback also stands in for a call that failed on an open link, so a caller cannot tell 0 as
// an answer from 0 as a failure.
uint64_t DaemonClient::AskValue(DaemonFrame& request, uint64_t fallback) const {
    DaemonFrame reply;
    return Ask(request, reply) ? reply.a : fallback;
}

bool DaemonClient::Tell(DaemonFrame& request) {
    if (!m_available.load())
        return false;
    if (m_link.Send(request))
        return true;
    if (!m_link.IsOpen())
        Lose();
    return false;
}

OnlineCall DaemonClient::Start(DaemonFrame& request, OnlineEventKind result, OnlineListener* listener) {
    // A call nobody would hear of is not started.
    if (listener == nullptr)
        return kOnlineCallFailed;
    const OnlineCall call = AskValue(request);
    if (call != kOnlineCallFailed) {
        // Tracking after the reply is early enough: a result that arrives during the wait stays in
        // m_events, and is matched only in RunCallbacks.
        m_dispatcher.Track(call, listener, result);
        m_pending.PushBack(PendingCall{call, result});
    }
    return call;
}

void DaemonClient::AddPeer(uint64_t user) {
    // Locked because SendP2PPacket may add a peer from another thread while the main thread
    // removes or reports peers.
    OsLock lock(m_peersLock);
    if (m_peers.Find(user) < 0)
        m_peers.PushBack(user);
}

void DaemonClient::RemovePeer(uint64_t user) {
    OsLock lock(m_peersLock);
    m_peers.Remove(user);
}

void DaemonClient::ClearQueues() {
    for (OnlineFifo<QueuedPacket>& channel : m_channels)
        channel.Clear();
}

// ---- User ------------------------------------------------------------------

bool DaemonClient::IsLoggedOn() const { return m_available.load() && m_loggedOn.load(); }

uint64_t DaemonClient::UserId() const { return m_available.load() ? m_user.load() : 0; }

// Names come through the friends interface.
WString DaemonClient::PersonaName() const { return HasFriendsInterface() ? m_persona : WString(); }

WString DaemonClient::FriendPersonaName(uint64_t user) const {
    if (!m_available.load())
        return WString();
    // The user's own name needs no name request, though PersonaName still asks whether the friends
    // interface is there.
    if (user == m_user.load())
        return PersonaName();
    DaemonFrame request(kDF_FriendName);
    request.a = user;
    DaemonFrame reply;
    WString name;
    if (Ask(request, reply))
        name.AppendUtf8(reply.key.CStr());
    return name;
}

uint32_t DaemonClient::AppId() const { return m_available.load() ? m_appId : 0; }

// ---- Peer-to-peer packets ----------------------------------------------------

bool DaemonClient::SendP2PPacket(uint64_t user, const void* data, uint32_t size, P2PSend kind, int32_t channel) {
    if (!m_available.load() || !m_loggedOn.load() || user == 0 || user == m_user.load() || data == nullptr ||
        size == 0 || size > kP2PMaxPacketBytes || channel < 0 || channel >= kP2PChannelCount ||
        uint8_t(kind) > uint8_t(P2PSend::kReliable))
        return false;
    DaemonFrame packet(kDF_SendPacket);
    packet.a = user;
    packet.small = uint8_t(kind);
    packet.number = channel;
    // Unlike Tell, a failed send does not call Lose: this may be another thread, and the event
    // queue and channels that Lose changes have no lock.
    if (packet.bytes.Append(static_cast<const uint8_t*>(data), size) < 0 || !m_link.Send(packet))
        return false;
    AddPeer(user);
    return true;
}

bool DaemonClient::IsP2PPacketAvailable(uint32_t* size, int32_t channel) {
    if (size != nullptr)
        *size = 0;
    if (channel < 0 || channel >= kP2PChannelCount)
        return false;
    // The socket is read only when the channel has run dry: with 3 packets queued, three reads
    // take them without a Pump and the fourth pumps.
    if (m_channels[channel].IsEmpty())
        Pump();
    // Availability is tested after the Pump, which may have lost the connection and emptied the
    // queues.
    if (!m_available.load() || m_channels[channel].IsEmpty())
        return false;
    if (size != nullptr)
        *size = m_channels[channel][0].bytes.Count();
    return true;
}

bool DaemonClient::ReadP2PPacket(void* buffer, uint32_t capacity, uint32_t* size, uint64_t* sender, int32_t channel) {
    if (size != nullptr)
        *size = 0;
    if (sender != nullptr)
        *sender = 0;
    if (!IsP2PPacketAvailable(nullptr, channel))
        return false;
    const QueuedPacket& packet = m_channels[channel][0];
    const uint32_t count = packet.bytes.Count();
    // A packet is read whole or cut, never in parts: with a capacity of 100 and a packet of 150
    // bytes, 100 are copied, *size becomes 150 and the other 50 go with the Pop. A null buffer
    // copies nothing but still consumes the packet.
    const uint32_t copied = buffer != nullptr ? (capacity < count ? capacity : count) : 0;
    if (copied > 0)
        std::memcpy(buffer, packet.bytes.Data(), copied);
    if (size != nullptr)
        *size = count;
    if (sender != nullptr)
        *sender = packet.sender;
    // packet refers into the queue, so the sender and the size are taken before this.
    m_channels[channel].Pop();
    return true;
}

bool DaemonClient::AcceptP2PSession(uint64_t user) {
    DaemonFrame request(kDF_AcceptSession);
    request.a = user;
    const bool accepted = AskValue(request) != 0;
    // Only an accepted session makes the user a peer, and so due a connect failure when the
    // connection is lost.
    if (accepted)
        AddPeer(user);
    return accepted;
}

bool DaemonClient::CloseP2PSession(uint64_t user) {
    DaemonFrame request(kDF_CloseSession);
    request.a = user;
    const bool closed = AskValue(request) != 0;
    // A refused close leaves the peer and its queued packets as they were.
    if (!closed)
        return false;
    RemovePeer(user);
    // What it sent before the close arrived ahead of the reply.
    for (OnlineFifo<QueuedPacket>& channel : m_channels)
        for (uint32_t i = channel.Count(); i-- > 0;)
            if (channel[i].sender == user)
                channel.RemoveAt(i);
    return true;
}

}  // namespace Yx
