// NetLANLobby: finds sessions on the local network by UDP broadcast.
//
// A searcher broadcasts a query (version word, kind 1, its random 64-bit
// id) to the five lobby ports; every advertiser that hears it broadcasts an
// answer (version word, kind 2, the query's id echoed, its own id, its
// session description in byte form) to the port the query came from. All
// integers are little-endian; the version word is NetVersionInfo's. A
// lobby binds the first free of the five ports from
// NetSettings::lanPortBase, so up to five lobbies of one machine take part.
//
// Any host of the network may send anything: a datagram of another
// version or kind is ignored, a description is taken only whole and valid
// (NetSessionInfo's reader) and only for host type kHT_LAN, a search takes
// at most NetLobby::kMaxResults advertisers, and an advertiser answers at
// most kMaxAnswersPerSecond queries a second of its frame time.
//
// Advertising and searching share one socket and one state, the one
// started last. A search ends by itself after kSearchSeconds.
//
// Threading: main thread only; Update polls the socket without waiting.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/stream.h"
#include "net/net_lobby.h"
#include "platform/os/os_udp.h"

namespace Yx {

class NetLANLobby final : public NetLobby {
public:
    enum State : int32_t {
        kIdle = 0,
        kAdvertising = 1,
        kSearching = 2,
    };
    enum DatagramKind : uint32_t {
        kQuery = 1,
        kAnswer = 2,
    };
    static constexpr uint32_t kPortCount = 5;
    // Received datagrams are cut to this.
    static constexpr uint32_t kBufferBytes = 1024;
    // Bytes ahead of an answer's description; a query's whole length.
    static constexpr uint32_t kAnswerHeaderBytes = 24;
    static constexpr uint32_t kQueryBytes = 16;
    static constexpr double kSearchSeconds = 3.0;
    static constexpr uint32_t kMaxAnswersPerSecond = 10;
    // Datagrams one Update reads at most.
    static constexpr uint32_t kMaxDatagramsPerUpdate = 256;

    NetLANLobby(NetLobbyCallbacks* callbacks, HostType hostType);
    ~NetLANLobby() override;

    void Update(double frameTime) override;
    // Opens the socket unless advertising already (false when no port is
    // free); the advertisement becomes description's byte form (false when
    // it cannot be written).
    bool StartAdvertising(const NetSessionInfo& description) override;
    bool IsAdvertising(const NetSessionInfo*) const override { return m_state == kAdvertising; }
    void StopAdvertising() override { StopIn(kAdvertising); }
    // The filter is ignored: every local-network session is found.
    bool StartSearching(const NetSessionParams* filter) override;
    bool IsSearching() const override { return m_state == kSearching; }
    void StopSearching() override { StopIn(kSearching); }
    void Shutdown() override;

    int32_t GetState() const { return m_state; }
    // This lobby's random id: the query's and the answer's.
    uint64_t Id() const { return m_id; }
    // The bound port; 0 while the socket is closed.
    uint16_t Port() const { return m_socket.LocalPort(); }
    double SearchTimeLeft() const { return m_searchLeft; }
    // Waits until a datagram waits on the socket or timeoutMs pass: for a
    // caller (a test) that would otherwise poll.
    bool WaitForDatagram(uint32_t timeoutMs) const;

private:
    bool OpenSocket();
    void CloseSocket();
    // Closes the socket and goes idle when in state.
    void StopIn(int32_t state);
    // The version word, kind and id ahead of every datagram, into m_out.
    void WriteHeader(uint32_t kind, uint64_t id);
    // To the broadcast address on port.
    void Broadcast(uint16_t port, const void* bytes, uint32_t size);
    void Answer(uint64_t queryId, uint16_t port);
    void TakeAnswer(uint32_t size, uint32_t fromAddress);

    OsUdpSocket m_socket;
    int32_t m_state = kIdle;
    uint64_t m_id = 0;
    Array<uint8_t> m_advertisement;
    uint8_t m_buffer[kBufferBytes] = {};
    // The advertisers taken into this search's results.
    Array<uint64_t> m_answered;
    double m_searchLeft = 0.0;
    // Frame time [s], and the answers given since the current second of it
    // began.
    double m_clock = 0.0;
    double m_answerWindowStart = 0.0;
    uint32_t m_answersInWindow = 0;
    ArrayWriter m_out;
};

}  // namespace Yx
