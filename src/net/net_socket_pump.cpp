// NetSocket: the data path. Sending to one connection and to all, the local
// queue, the update with its receive pump, pings and time-outs, voice, the
// keep-alives of the service thread and the packet trace.
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "core/stream.h"
#include "core/string.h"
#include "core/thread.h"
#include "net/net_channel_callbacks.h"
#include "net/net_control_packet.h"
#include "net/net_message.h"
#include "net/net_socket.h"
#include "object/entity/sync_trace_hooks.h"
#include "platform/online/platform_client.h"

namespace Yx {

namespace {

// Reads a channel that the platform announces but then fails to deliver
// this many times in one pump are left for the next pump.
constexpr uint32_t kMaxFailedReads = 16;
// Socket channels per slot: one per message channel.
constexpr int32_t kChannelsPerSlot = kNetChannelCount;

bool IsReliable(uint8_t channel) { return channel != kNetChannel_Unreliable; }

// The bytes of a packet as the trace writes them: decimal, each followed by
// a comma.
String TraceBytes(const uint8_t* bytes, uint32_t size) {
    String text;
    for (uint32_t i = 0; i < size; ++i) {
        char number[8];
        const int length = std::snprintf(number, sizeof(number), "%u,", unsigned(bytes[i]));
        text.Append(number, length);
    }
    return text;
}

// The trace goes to the main thread's sink only, and only into its line
// ring: this peer's packet timing must not reach the hashed tick blocks.
// Only the main thread asks (the service thread's keep-alives are
// unreliable, and unreliable sends are not traced); the thread test is the
// costly part, so it comes second.
bool PacketTraceOn() { return GetSyncTraceSink() != nullptr && IsMainThread(); }

// A request or an accept: what a remote sends before its link completes.
bool IsLinkOpening(const uint8_t* bytes, uint32_t size) {
    if (!IsNetControlPacket(bytes, size))
        return false;
    const uint8_t kind = bytes[kNetControlHeaderBytes - 1];  // after the marker
    return kind == kNSC_Request || kind == kNSC_Accept;
}

}  // namespace

void AppendNetTraceLine(const char* format, ...) {
    SyncTraceSink* sink = GetSyncTraceSink();
    if (sink == nullptr || !IsMainThread())
        return;
    va_list args;
    va_start(args, format);
    String line;
    line.VPrintf(format, args);
    va_end(args);
    sink->AppendRingLine(line.CStr(), line.Length());
}

// ---- Sending

int32_t NetSocket::SocketChannel(uint64_t owner, uint8_t channel, bool* keyed, const NetConnection* remote) const {
    const int32_t* slot = m_ownerSlots.Find(owner);
    const bool own = slot != nullptr && *slot >= 0 && *slot < kMultiplexSlot &&
                     (remote == nullptr || !remote->keyedOwners.Contains(owner));
    if (keyed != nullptr)
        *keyed = !own;
    return own ? *slot * kChannelsPerSlot + channel : kKeyedChannelBase + channel;
}

bool NetSocket::SendRaw(uint64_t remote, const OutPacket& packet, bool broadcast) {
    const bool sent =
        m_client.SendP2PPacket(remote, packet.data, packet.size,
                               packet.reliable ? P2PSend::kReliable : P2PSend::kUnreliable, packet.socketChannel);
    if (packet.reliable && PacketTraceOn()) {
        if (broadcast)
            AppendNetTraceLine("PB to id=%u, channel=%u %d gt=%f buff=%s\n", UserIdLow(remote), unsigned(packet.socketChannel),
                      int32_t(packet.size), m_time,
                      TraceBytes(static_cast<const uint8_t*>(packet.data), packet.size).CStr());
        else
            AppendNetTraceLine("PS to id=%u, %u %d gt=%f\n", UserIdLow(remote), unsigned(packet.socketChannel),
                      int32_t(packet.size), m_time);
    }
    return sent;
}

void NetSocket::BuildPacket(uint64_t owner, uint8_t channel, const void* payload, uint32_t size, OutPacket& packet,
                            const NetConnection* remote) const {
    bool keyed = false;
    packet.socketChannel = SocketChannel(owner, channel, &keyed, remote);
    packet.reliable = IsReliable(channel);
    packet.data = payload;
    packet.size = size;
    if (!keyed)
        return;
    // On the shared channels the owner's key leads.
    ArrayWriter writer(kMEMTAG_Network);
    writer.SerializeU64(owner);
    writer.Serialize(const_cast<void*>(payload), size);
    packet.keyed = static_cast<Array<uint8_t>&&>(writer.Bytes());
    packet.data = packet.keyed.Data();
    packet.size = packet.keyed.Count();
}

bool NetSocket::SendPacket(int32_t connection, uint64_t owner, uint8_t channel, const void* payload, uint32_t size) {
    const NetConnection* c = Conn(connection);
    if (c == nullptr || connection == m_localIndex)
        return false;
    OutPacket packet;
    BuildPacket(owner, channel, payload, size, packet, c);
    return SendRaw(c->remoteId, packet, false);
}

bool NetSocket::SendControl(int32_t connection, uint64_t owner, uint8_t kind, uint8_t value) {
    ArrayWriter packet(kMEMTAG_Network);
    WriteNetControlHeader(packet, kind, value, owner);
    const uint8_t channel = kind <= kNSC_Leave ? kNetChannel_System : kNetChannel_Unreliable;
    return SendPacket(connection, owner, channel, packet.Bytes().Data(), packet.Bytes().Count());
}

void NetSocket::QueueLocal(uint64_t owner, uint8_t channel, const void* payload, uint32_t size) {
    LocalPayload entry;
    entry.bytes.SetTag(kMEMTAG_Network);
    entry.bytes.Append(static_cast<const uint8_t*>(payload), size);
    entry.owner = owner;
    entry.channel = SocketChannel(owner, channel, nullptr);
    m_localQueue.PushBack(static_cast<LocalPayload&&>(entry));
}

bool NetSocket::SendTo(const void* payload, uint32_t size, uint64_t owner, uint8_t channel, int32_t connection) {
    if (payload == nullptr || size == 0 || channel >= kNetChannelCount)
        return false;
    OsLock lock(m_lock);
    if (m_localIndex >= 0 && connection == m_localIndex) {
        QueueLocal(owner, channel, payload, size);
        return true;
    }
    const NetConnection* c = Conn(connection);
    if (c == nullptr || c->State(owner) != kNetLink_Connected)
        return false;
    SendPacket(connection, owner, channel, payload, size);
    return true;
}

bool NetSocket::Broadcast(uint64_t owner, const void* payload, uint32_t size, uint8_t channel) {
    if (payload == nullptr || size == 0 || channel >= kNetChannelCount)
        return false;
    OsLock lock(m_lock);
    int32_t linked = 0;
    for (const NetConnection* c : m_connections)
        linked += c != nullptr && c->State(owner) > kNetLink_None ? 1 : 0;
    if (linked > 1) {
        // Built once for every connection (and once keyed for those that
        // file the owner elsewhere).
        OutPacket packet;
        BuildPacket(owner, channel, payload, size, packet);
        OutPacket keyedPacket;
        bool keyedBuilt = false;
        for (int32_t i = 0; i < kMaxConnections; ++i) {
            const NetConnection* c = m_connections[i];
            if (c == nullptr || i == m_localIndex || c->State(owner) != kNetLink_Connected)
                continue;
            if (!c->keyedOwners.Contains(owner)) {
                SendRaw(c->remoteId, packet, true);
                continue;
            }
            if (!keyedBuilt) {
                BuildPacket(owner, channel, payload, size, keyedPacket, c);
                keyedBuilt = true;
            }
            SendRaw(c->remoteId, keyedPacket, true);
        }
    }
    QueueLocal(owner, channel, payload, size);
    m_broadcast = true;
    return true;
}

// ---- Update

void NetSocket::Update(double frameTime) {
    if (!std::isfinite(frameTime) || frameTime < 0.0)
        frameTime = 0.0;
    {
        OsLock lock(m_lock);
        m_time += frameTime;
    }
    DeliverLocal();
    {
        OsLock lock(m_lock);
        ++m_updateCounter;
        Pump();
        ExpireIncoming();
        m_broadcast = false;
        for (NetConnection* c : m_connections) {
            if (c == nullptr)
                continue;
            c->marked = 0;
            c->age += frameTime;
        }
    }
}

void NetSocket::DeliverLocal() {
    for (;;) {
        LocalPayload entry;
        NetChannelCallbacks* callbacks = nullptr;
        int32_t local = -1;
        {
            OsLock lock(m_lock);
            if (m_localQueue.IsEmpty())
                return;
            entry = static_cast<LocalPayload&&>(m_localQueue[0]);
            m_localQueue.RemoveAt(0);
            local = m_localIndex;
            const uint64_t owner = ResolveKey(entry.owner);
            if (NetConnection* c = Conn(local))
                NoteChain(*c, entry.channel, entry.owner);
            callbacks = Callbacks(owner);
        }
        // Outside the lock, as every payload an owner receives.
        if (callbacks != nullptr)
            callbacks->OnPacket(local, entry.bytes.Data(), entry.bytes.Count(),
                                uint8_t(entry.channel % kChannelsPerSlot));
    }
}

void NetSocket::Pump() {
    if (m_client.IsAvailable()) {
        for (int32_t i = kMaxConnections - 1; i >= 0; --i) {
            const NetConnection* c = m_connections[i];
            if (c != nullptr && i != m_localIndex && !c->voiceOut.IsEmpty())
                m_client.SendP2PPacket(c->remoteId, c->voiceOut.Data(), c->voiceOut.Count(),
                                       P2PSend::kUnreliableNoDelay, kVoiceChannel);
        }
    }
    for (NetConnection* c : m_connections)
        if (c != nullptr)
            c->voiceOut.ClearKeepStorage();
    PumpVoice();
    if (m_client.IsAvailable())
        for (int32_t channel = 0; channel < kVoiceChannel; ++channel)
            PumpChannel(channel);
    PingAndExpire();
}

void NetSocket::PumpVoice() {
    uint32_t announced = 0;
    while (m_client.IsP2PPacketAvailable(&announced, kVoiceChannel)) {
        Array<uint8_t> packet(kMEMTAG_Network);
        uint32_t size = 0;
        uint64_t sender = 0;
        if (announced == 0 || !packet.TryResize(announced) ||
            !m_client.ReadP2PPacket(packet.Data(), announced, &size, &sender, kVoiceChannel))
            return;  // the rest waits for the next pump
        packet.Resize(size < announced ? size : announced);
        const int32_t index = ConnectionOf(sender);
        // The last packet only: an unread one is replaced.
        if (index >= 0)
            m_connections[index]->voiceIn = static_cast<Array<uint8_t>&&>(packet);
    }
}

void NetSocket::PumpChannel(int32_t socketChannel) {
    uint32_t announced = 0;
    uint32_t failures = 0;
    while (failures < kMaxFailedReads && m_client.IsP2PPacketAvailable(&announced, socketChannel)) {
        // Room for exactly the announced size; the read answers the true
        // size. The buffer stays for the next packet (grown, never shrunk).
        uint8_t none = 0;
        const bool sized = announced > 0 && (m_packet.Count() >= announced || m_packet.TryResize(announced));
        uint32_t size = 0;
        uint64_t sender = 0;
        if (!m_client.ReadP2PPacket(sized ? m_packet.Data() : &none, sized ? announced : 0, &size, &sender,
                                    socketChannel)) {
            ++failures;
            continue;
        }
        if (!sized)
            continue;  // nothing to read, or no memory for it: dropped
        Receive(socketChannel, sender, m_packet.Data(), size < announced ? size : announced, announced);
    }
}

void NetSocket::Receive(int32_t socketChannel, uint64_t sender, const uint8_t* bytes, uint32_t size,
                        uint32_t announced) {
    int32_t index = ConnectionOf(sender);
    if (PacketTraceOn())
        AppendNetTraceLine("RPPP from %d, %u == %u, channel=%d gametime=%f buff=%s\n", index, size, announced, socketChannel,
                  m_time, TraceBytes(bytes, size).CStr());
    if (index < 0) {
        uint64_t lobby = 0;
        if (sender == 0 || !AdmittingLobby(sender, &lobby))
            return;
        index = CreateConnection(sender);
        if (index < 0)
            return;
        // Closed unless an owner links it in time.
        m_connections[index]->deadline = m_time + kLinkWaitSeconds;
        AddIncoming(index);
    }
    NetConnection* c = m_connections[index];
    const uint32_t serial = c->serial;
    c->lastReceive = m_time;

    uint64_t key = 0;
    const int32_t slot = socketChannel / kChannelsPerSlot;
    if (slot == kMultiplexSlot) {
        if (size < kKeyBytes)
            return;  // no whole key: nobody's packet
        MemReader reader(bytes, kKeyBytes);
        reader.SerializeU64(key);
        bytes += kKeyBytes;
        size -= kKeyBytes;
    } else {
        key = m_slotTable[slot];
        // A link packet names its owner: when the remote files that owner
        // under another entry (it holds more or fewer sessions than this
        // peer), this slot means another owner or none here. Both sides then
        // key that owner's traffic with this remote.
        NetControlPacket control;
        if (IsNetControlPacket(bytes, size) && ReadNetControlPacket(bytes, size, control) && control.owner != 0) {
            const uint64_t named = ResolveKey(control.owner);
            if (named != (key != 0 ? ResolveKey(key) : 0) && Owner(named) != nullptr) {
                key = control.owner;
                c->keyedOwners.Set(named, 1);
            }
        }
    }
    if (!IsLinkOpening(bytes, size))
        c->awaitingRemote = false;
    const uint64_t owner = key != 0 ? ResolveKey(key) : 0;
    NetChannelCallbacks* callbacks = owner != 0 ? Callbacks(owner) : nullptr;
    if (owner == 0 || Owner(owner) == nullptr)
        return;
    // The remote links keyed to an owner this side sends on its own entry
    // (it heard this side's link packet on an entry of another owner):
    // answer keyed. Only link packets teach it, so a lobby's switch from
    // keyed to own entries at the match's start keys nothing for good.
    if (slot == kMultiplexSlot && SocketChannel(owner, 0, nullptr) < kKeyedChannelBase) {
        NetControlPacket control;
        if (IsNetControlPacket(bytes, size) && ReadNetControlPacket(bytes, size, control) && control.owner != 0)
            c->keyedOwners.Set(owner, 1);
    }
    NoteChain(*c, socketChannel, key);

    if (IsNetControlPacket(bytes, size)) {
        HandleControl(index, owner, bytes, size);
    } else if (c->State(owner) == kNetLink_Connected && callbacks != nullptr) {
        // The owner may send, or be slow, without blocking the service thread.
        m_lock.Leave();
        callbacks->OnPacket(index, bytes, size, uint8_t(socketChannel % kChannelsPerSlot));
        m_lock.Enter();
    }
    // Control handling or the owner may have closed it already.
    c = ConnIf(index, serial);
    if (c != nullptr && !c->AnyLinked())
        CloseConnection(index);
}

void NetSocket::PingAndExpire() {
    const bool pingCycle = m_time - m_lastPingCycle > kPingInterval;
    if (pingCycle)
        m_lastPingCycle = m_time;
    int32_t lost[kMaxConnections];
    uint32_t lostSerial[kMaxConnections];
    int32_t lostCount = 0;
    for (int32_t i = 0; i < kMaxConnections; ++i) {
        NetConnection* c = m_connections[i];
        uint64_t holder = 0;
        if (c == nullptr || i == m_localIndex || c->HighestState(&holder) != kNetLink_Connected)
            continue;
        // A link the remote has not completed yet waits for it until the
        // request's deadline.
        const bool waiting = c->awaitingRemote && m_time <= c->deadline;
        if (m_timeout != 0.0 && c->lastReceive != 0.0 && m_time - c->lastReceive > m_timeout && !waiting) {
            lost[lostCount] = i;
            lostSerial[lostCount++] = c->serial;
        } else if (pingCycle) {
            SendControl(i, holder, kNSC_Ping, c->StartPing(m_time, kPingWindowPings));
        }
    }
    for (int32_t k = 0; k < lostCount; ++k)
        if (ConnIf(lost[k], lostSerial[k]) != nullptr)
            ConnectionLost(lost[k]);

    // Outgoing attempts: ended ones leave the list, expired ones fail.
    Array<OutgoingConnect> expired(kMEMTAG_Network);
    for (uint32_t k = 0; k < m_outgoing.Count();) {
        const OutgoingConnect entry = m_outgoing[k];
        const NetConnection* c = Conn(entry.connection);
        if (c == nullptr || c->remoteId != entry.remote || c->State(entry.owner) != kNetLink_Connecting) {
            m_outgoing.RemoveAt(k);
        } else if (m_time > c->deadline) {
            m_outgoing.RemoveAt(k);
            expired.PushBack(entry);
        } else {
            ++k;
        }
    }
    for (const OutgoingConnect& entry : expired) {
        NetConnection* c = Conn(entry.connection);
        if (c == nullptr || c->remoteId != entry.remote)
            continue;
        const uint32_t serial = c->serial;
        const int32_t userValue = c->UserValue(entry.owner);
        c->ownerStates.Set(entry.owner, kNetLink_None);
        if (NetChannelCallbacks* callbacks = Callbacks(entry.owner))
            callbacks->OnHandshakeFailed(userValue);
        if (ConnIf(entry.connection, serial) != nullptr)
            CloseConnection(entry.connection);
    }

    if (m_client.IsAvailable())
        for (uint64_t user : m_closeList)
            m_client.CloseP2PSession(user);
    m_closeList.ClearKeepStorage();
}

void NetSocket::ExpireIncoming() {
    for (uint32_t k = 0; k < m_incoming.Count();) {
        const int32_t index = m_incoming[k];
        NetConnection* c = Conn(index);
        if (c == nullptr) {
            m_incoming.RemoveAt(k);
            continue;
        }
        if (m_time <= c->deadline) {
            ++k;
            continue;
        }
        m_incoming.RemoveAt(k);
        // The requests that were never completed end silently; a link
        // another owner completed keeps the connection.
        for (auto& entry : c->ownerStates)
            if (entry.value == kNetLink_Connecting)
                entry.value = kNetLink_None;
        if (!c->AnyLinked())
            CloseConnection(index);
    }
}

// ---- Keep-alives

void NetSocket::SendKeepAlives() {
    for (int32_t i = 0; i < kMaxConnections; ++i) {
        const NetConnection* c = m_connections[i];
        uint64_t holder = 0;
        if (c != nullptr && i != m_localIndex && c->HighestState(&holder) == kNetLink_Connected)
            SendControl(i, holder, kNSC_KeepAlive, 0);
    }
}

void NetSocket::KeepAlive(bool send) {
    OsLock lock(m_lock);
    ++m_updateCounter;
    if (send && !IsMainThread())
        SendKeepAlives();
}

void NetSocket::ServiceStep() {
    if (IsBlockingMessageActive())
        return;
    OsLock lock(m_lock);
    if (m_updateCounter == 0)
        SendKeepAlives();
    m_updateCounter = 0;
}

// ---- Voice and ping statistics

void NetSocket::QueueVoice(int32_t connection, const void* bytes, uint32_t length) {
    if (bytes == nullptr || length == 0)
        return;
    OsLock lock(m_lock);
    NetConnection* c = Conn(connection);
    if (c == nullptr)
        return;
    const uint64_t total = uint64_t(c->voiceOut.Count()) + length;
    if (total > kArrayMaxCount)
        return;
    uint32_t capacity = c->voiceOut.Capacity() > 0 ? c->voiceOut.Capacity() : 1;
    while (capacity < total)
        capacity <<= 1;
    if (!c->voiceOut.Reserve(capacity))
        return;
    c->voiceOut.Append(static_cast<const uint8_t*>(bytes), length);
}

void NetSocket::ReadVoice(int32_t connection, void* destination, uint32_t* length) {
    if (destination == nullptr || length == nullptr || *length == 0)
        return;
    OsLock lock(m_lock);
    NetConnection* c = Conn(connection);
    uint32_t n = 0;
    if (c != nullptr) {
        n = c->voiceIn.Count() < *length ? c->voiceIn.Count() : *length;
        if (n > 0)
            std::memcpy(destination, c->voiceIn.Data(), n);
        c->voiceIn.ClearKeepStorage();
    }
    *length = n;
}

double NetSocket::GetPingDeviation(int32_t connection) const {
    OsLock lock(m_lock);
    const NetConnection* c = Conn(connection);
    return c != nullptr && connection != m_localIndex ? c->PingDeviation() : 0.0;
}

void NetSocket::ResetPing(int32_t connection, double rttMs) {
    OsLock lock(m_lock);
    if (NetConnection* c = Conn(connection))
        c->ResetPing(rttMs);
}

}  // namespace Yx
