/*
 * Runs a local-network lobby on one non-blocking broadcast socket that advertising and searching
 * share, with m_state saying which of the two owns it. Starting either opens the socket if needed;
 * Update then drains it and hands queries to Answer or answers to TakeAnswer, depending on the
 * state. Outgoing bytes are built in the scratch writer m_out, so a description has to be moved to
 * m_advertisement before the next header is written. Time is the sum of the frame times given to
 * Update, so the search timeout and the answer limit stand still when it is not called.
 */
#include "net/net_lan_lobby.h"

#include "core/memory_tag.h"
#include "core/trace.h"
#include "net/net_session_info.h"
#include "net/net_settings.h"

namespace Yx {

namespace {

// Where broadcasts go when the configured address is the limited broadcast
// and this machine has no interface for it (only loopback).
constexpr uint32_t kLimitedBroadcast = 0xFFFFFFFFu;

// One flag for the whole process: once one lobby finds the limited broadcast unreachable, the
// others go straight to loopback. Nothing sets it back.
bool& UseLoopbackBroadcast() {
    static bool s_loopback = false;
    return s_loopback;
}

uint32_t LoopbackBroadcast() { return OsIpv4(127, 255, 255, 255); }

}  // namespace

NetLANLobby::NetLANLobby(NetLobbyCallbacks* callbacks, HostType hostType)
    : NetLobby(hostType, callbacks),
      // Drawn as a session's sync id is: machine-local, never the
      // simulation's generator.
      m_id(NewSessionSyncId()),
      m_advertisement(kMEMTAG_Network),
      m_answered(kMEMTAG_Network),
      m_out(kMEMTAG_Network) {}

NetLANLobby::~NetLANLobby() { CloseSocket(); }

// Tries the ports upward from lanPortBase and keeps the first on which all four steps succeed.
// Several lobbies on one machine thus end up on different ports, which is why a query has to go to
// each of them.
bool NetLANLobby::OpenSocket() {
    if (m_socket.IsOpen())
        return true;
    const uint16_t base = GetNetSettings().lanPortBase;
    for (uint32_t i = 0; i < kPortCount; ++i) {
        const uint16_t port = uint16_t(base + i);
        if (m_socket.Open() == OsNetError::kNone && m_socket.Bind(port) == OsNetError::kNone &&
            m_socket.SetNonBlocking() == OsNetError::kNone && m_socket.AllowBroadcast() == OsNetError::kNone)
            return true;
        // A port that failed halfway may leave the socket open, so it is closed before the next
        // try; after the last one this also leaves it closed for the caller.
        m_socket.Close();
    }
    Trace::Printf(TT_Net, TL_Warning, "NetLANLobby: none of the ports %u to %u could be bound", unsigned(base),
                  unsigned(base + kPortCount - 1));
    return false;
}

void NetLANLobby::CloseSocket() { m_socket.Close(); }

bool NetLANLobby::WaitForDatagram(uint32_t timeoutMs) const {
    return m_socket.WaitReadable(timeoutMs) == OsNetError::kNone;
}

void NetLANLobby::Broadcast(uint16_t port, const void* bytes, uint32_t size) {
    const uint32_t configured = GetNetSettings().lanBroadcastAddress;
    const bool limited = configured == kLimitedBroadcast;
    // Only the limited broadcast is ever replaced by loopback; another configured address is used
    // as it stands, even when the flag is set.
    const uint32_t address = limited && UseLoopbackBroadcast() ? LoopbackBroadcast() : configured;
    OsNetError error = m_socket.SendTo(address, port, bytes, size);
    if (error == OsNetError::kNetworkUnreachable && limited && !UseLoopbackBroadcast()) {
        UseLoopbackBroadcast() = true;
        Trace::Printf(TT_Net, TL_Info,
                      "NetLANLobby: the network is unreachable for 255.255.255.255; broadcasting to "
                      "127.255.255.255 from now on");
        error = m_socket.SendTo(LoopbackBroadcast(), port, bytes, size);
    }
    if (error != OsNetError::kNone)
        Trace::Printf(TT_Net, TL_Warning, "NetLANLobby: a datagram to port %u was not sent: %s", unsigned(port),
                      OsNetErrorText(error));
}

bool NetLANLobby::StartAdvertising(const NetSessionInfo& description) {
    m_out.Bytes().ClearKeepStorage();
    // Serialize works on a changeable object, so a copy is written. This happens before the state
    // or the old advertisement is touched: a description that fails leaves a running advertisement
    // as it was.
    NetSessionInfo written = description;
    if (!written.Serialize(m_out))
        return false;
    if (m_state != kAdvertising) {
        if (!OpenSocket())
            return false;
        m_state = kAdvertising;
    }
    m_advertisement = m_out.Bytes();
    // The answer header takes 24 of the 1024 bytes, so a description of up to 1000 bytes arrives
    // whole. A longer one is still advertised, with only this warning.
    if (m_advertisement.Count() + kAnswerHeaderBytes > kBufferBytes)
        Trace::Printf(TT_Net, TL_Warning,
                      "NetLANLobby: the advertised description takes %u bytes; searchers cut answers at %u",
                      m_advertisement.Count(), kBufferBytes);
    return true;
}

// The state check keeps StopSearching from closing the socket under an advertisement, and the
// other way round.
void NetLANLobby::StopIn(int32_t state) {
    if (m_state != state)
        return;
    CloseSocket();
    m_state = kIdle;
}

// Writes 4 + 4 + 8 = 16 bytes, which is kQueryBytes; Update reads them back in the same order.
// Whatever m_out held before is lost.
void NetLANLobby::WriteHeader(uint32_t kind, uint64_t id) {
    uint32_t version = GetNetVersionInfo().version;
    m_out.Bytes().ClearKeepStorage();
    m_out.SerializeU32(version);
    m_out.SerializeU32(kind);
    m_out.SerializeU64(id);
}

bool NetLANLobby::StartSearching(const NetSessionParams*) {
    // A running search goes on with its time and results; no second query is sent.
    if (m_state == kSearching)
        return true;
    if (!OpenSocket())
        return false;
    m_results.Clear();
    m_answered.Clear();
    WriteHeader(kQuery, m_id);
    const uint16_t base = GetNetSettings().lanPortBase;
    // Sent from the bound socket, so the port advertisers see as the sender is the one this lobby
    // listens on. The query goes out once per search, and a failed send is only traced.
    for (uint32_t i = 0; i < kPortCount; ++i)
        Broadcast(uint16_t(base + i), m_out.Bytes().Data(), m_out.Bytes().Count());
    m_state = kSearching;
    m_searchLeft = kSearchSeconds;
    return true;
}

void NetLANLobby::Shutdown() {
    CloseSocket();
    m_state = kIdle;
    m_searchLeft = 0.0;
}

void NetLANLobby::Answer(uint64_t queryId, uint16_t port) {
    // Each answer goes to the whole network: a flood of queries must not
    // become a flood of answers.
    if (m_clock - m_answerWindowStart >= 1.0) {
        m_answerWindowStart = m_clock;
        m_answersInWindow = 0;
    }
    if (m_answersInWindow >= kMaxAnswersPerSecond)
        return;
    ++m_answersInWindow;
    WriteHeader(kAnswer, queryId);
    uint64_t id = m_id;
    m_out.SerializeU64(id);
    m_out.Bytes().Append(m_advertisement.Data(), m_advertisement.Count());
    Broadcast(port, m_out.Bytes().Data(), m_out.Bytes().Count());
}

// The caller has checked that size is at least kAnswerHeaderBytes; otherwise the subtraction below
// could wrap or the advertiser id be missing.
void NetLANLobby::TakeAnswer(uint32_t size, uint32_t fromAddress) {
    MemReader reader(m_buffer + kQueryBytes, size - kQueryBytes);
    uint64_t advertiser = 0;
    reader.SerializeU64(advertiser);
    if (m_answered.Find(advertiser) >= 0 || m_answered.Count() >= kMaxResults || m_results.Count() >= kMaxResults)
        return;
    NetSessionInfo description;
    if (!description.Serialize(reader) || description.hostType != kHT_LAN)
        return;
    // The sender's address as the socket saw it replaces whatever the description claims.
    description.address.ipv4 = fromAddress;
    m_answered.PushBack(advertiser);
    const uint32_t result = m_results.Add(description);
    if (result != NetLobbyResults::kNoResult)
        Report(kNLE_Added, result);
}

void NetLANLobby::Update(double frameTime) {
    m_clock += frameTime;
    if (m_state == kSearching) {
        m_searchLeft -= frameTime;
        if (m_searchLeft < 0.0) {
            // Closed and idle before the report, so that the callback finds the search over and
            // may start a new one; the return then leaves that one to the next update.
            CloseSocket();
            m_state = kIdle;
            Report(kNLE_Finished, 0);
            return;
        }
    }
    if (m_state != kAdvertising && m_state != kSearching)
        return;
    const uint32_t localVersion = GetNetVersionInfo().version;
    // A callback may stop the lobby: the loop ends with its state. A
    // sender that never pauses leaves the rest to the next frame.
    const int32_t state = m_state;
    for (uint32_t read = 0; read < kMaxDatagramsPerUpdate && m_state == state; ++read) {
        OsUdpDatagram datagram;
        if (m_socket.Receive(m_buffer, kBufferBytes, datagram) != OsNetError::kNone)
            break;
        if (datagram.size < kQueryBytes)
            continue;
        MemReader reader(m_buffer, datagram.size);
        uint32_t version = 0;
        uint32_t kind = 0;
        uint64_t id = 0;
        reader.SerializeU32(version);
        reader.SerializeU32(kind);
        reader.SerializeU64(id);
        if (version != localVersion)
            continue;
        // Broadcasts can come back to their sender. An advertiser skips answers, a searcher skips
        // queries, and the echoed id sorts out answers meant for another searcher.
        if (state == kAdvertising && kind == kQuery)
            Answer(id, datagram.fromPort);
        else if (state == kSearching && kind == kAnswer && id == m_id && datagram.size >= kAnswerHeaderBytes)
            TakeAnswer(datagram.size, datagram.fromAddress);
    }
}

}  // namespace Yx
