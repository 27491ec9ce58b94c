// Fuzz target of what the game's socket reads from other machines: control
// packets (request, accept, welcome with the join handshake's id, leave,
// ping, pong, keep-alive) and data packets on any channel, from a peer that
// speaks the protocol as it likes. Each input is a run of packets (a channel
// byte, a u16 length, the payload), sent from a bare client of an
// in-process hub to a socket with one owner, which admits every connection
// (as a session's socket does); the first byte may put a valid request
// first, so that the rest meets a connection that is being linked. No
// packet may crash the socket or read past what arrived, and every packet
// handed to the owner lies inside what was sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/stream.h"
#include "core/trace.h"
#include "net/net_channel_callbacks.h"
#include "net/net_control_packet.h"
#include "net/net_identity.h"
#include "net/net_socket.h"
#include "platform/online/hub_client.h"
#include "platform/online/online_hub.h"

namespace {

using namespace Yx;

constexpr uint64_t kKey = MakePlatformId(1, kPlatformAccount_Group, 0, 501);
constexpr uint32_t kMaxPacketBytes = 2048;

// Sends what a welcome carries, as the session does, and checks what it is
// handed.
class Owner : public NetChannelCallbacks {
public:
    void OnJoinRequest(int32_t, const uint8_t* payload, uint32_t size) override { Check(payload, size); }
    void OnPacket(int32_t, const uint8_t* payload, uint32_t size, uint8_t) override { Check(payload, size); }
    void WriteHandshake(Stream& stream) override {
        uint64_t id = self;
        stream.SerializeU64(id);
    }

    uint64_t self = 0;

private:
    // Every byte handed over is read, so that a read past the packet shows.
    void Check(const uint8_t* payload, uint32_t size) {
        if (size > 0 && payload == nullptr)
            abort();
        volatile uint8_t sum = 0;
        for (uint32_t i = 0; i < size; ++i)
            sum = uint8_t(sum + payload[i]);
        (void)sum;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (Trace::SetDebugOutput(false), true);
    (void)quiet;
    if (size == 0 || size > 16 * 1024)
        return 0;
    OnlineHub hub;
    const uint64_t hostId = hub.AddUser("host");
    const uint64_t peerId = hub.AddUser("peer");
    HubClient host(hub, hostId);
    HubClient peer(hub, peerId);
    if (!host.Init() || !peer.Init())
        return 0;
    Owner owner;
    owner.self = hostId;
    {
        NetSocketOptions options;
        NetSocket socket(host, options);
        socket.AddLobby(0);
        if (socket.RegisterOwner(kKey, &owner) == nullptr)
            return 0;
        auto step = [&] {
            hub.Advance(16);
            host.RunCallbacks();
            peer.RunCallbacks();
            socket.Update(1.0 / 64.0);
            // What the socket answers the peer is read and dropped.
            uint32_t waiting = 0;
            uint8_t answer[kMaxPacketBytes];
            for (int32_t channel = 0; channel < kP2PChannelCount; ++channel)
                while (peer.IsP2PPacketAvailable(&waiting, channel))
                    peer.ReadP2PPacket(answer, sizeof answer, &waiting, nullptr, channel);
        };
        if ((data[0] & 1) != 0) {
            ArrayWriter request;
            WriteNetControlHeader(request, kNSC_Request, 0, kKey);
            peer.SendP2PPacket(hostId, request.Bytes().Data(), request.Bytes().Count(), P2PSend::kReliable, 2);
            step();
        }
        MemReader reader(data + 1, size - 1);
        uint8_t channel = 0;
        uint16_t length = 0;
        uint8_t payload[kMaxPacketBytes];
        while (reader.SerializeU8(channel) && reader.SerializeU16(length)) {
            length = uint16_t(length % kMaxPacketBytes);
            if (length == 0 || !reader.Serialize(payload, length))
                break;
            peer.SendP2PPacket(hostId, payload, length, P2PSend::kReliable, int32_t(channel % kP2PChannelCount));
            step();
        }
        for (int i = 0; i < 4; ++i)
            step();
    }
    return 0;
}
