// The socket's control packets: the 16-bit marker C6 C6, a kind byte and
// the kind's fields (numbers little-endian). No message identifier is 0xC6,
// so a message payload never starts with the marker; a payload of two
// marker bytes alone is too short to be a control packet.
//
//   kind 1 request    owner id (8)
//   kind 2 accept     owner id (8), the byte 1
//   kind 3 welcome    sender's NAT value (1), owner id (8), owner payload
//   kind 4 leave      reason (1), owner id (8)
//   kind 5 ping       sequence (1)
//   kind 6 pong       sequence (1)
//   kind 7 keep-alive
//
// Kinds 1 to 4 travel reliably on the owner's System channel, 5 to 7
// unreliably on its Unreliable channel.
#pragma once
#include <cstdint>

namespace Yx {

class Stream;

enum NetControlKind : uint8_t {
    kNSC_Request = 1,
    kNSC_Accept = 2,
    kNSC_Welcome = 3,
    kNSC_Leave = 4,
    kNSC_Ping = 5,
    kNSC_Pong = 6,
    kNSC_KeepAlive = 7,
};

inline constexpr uint8_t kNetControlMarkerByte = 0xC6;
// Marker and kind.
inline constexpr uint32_t kNetControlHeaderBytes = 3;

// Whether a payload is a control packet: at least the header, starting with
// the marker.
bool IsNetControlPacket(const uint8_t* payload, uint32_t size);

// The fields of a received control packet.
struct NetControlPacket {
    uint8_t kind = 0;
    // The NAT value, the reason, the sequence or the accept byte.
    uint8_t value = 0;
    uint64_t owner = 0;
    // The welcome's owner payload.
    const uint8_t* rest = nullptr;
    uint32_t restSize = 0;
};

// Reads the fields of a control packet; false when it is shorter than its
// kind's fields. Unknown kinds read no field.
bool ReadNetControlPacket(const uint8_t* payload, uint32_t size, NetControlPacket& packet);

// Appends the marker, the kind and the kind's fixed fields (value and owner
// where the kind has them); the welcome's payload follows.
bool WriteNetControlHeader(Stream& stream, uint8_t kind, uint8_t value, uint64_t owner);

}  // namespace Yx
