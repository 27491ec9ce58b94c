/*
 * Converts the socket's control packets between bytes and fields. Reader and writer each spell out
 * the field order of every kind, so a change to one needs the same change in the other. A
 * welcome's trailing payload is not copied: it points into the caller's buffer and lives only as
 * long as that does.
 */
#include "net/net_control_packet.h"

#include "core/stream.h"

namespace Yx {

namespace {

bool HasValueByte(uint8_t kind) { return kind != kNSC_Request && kind != kNSC_KeepAlive && kind <= kNSC_KeepAlive; }
bool HasOwner(uint8_t kind) { return kind >= kNSC_Request && kind <= kNSC_Leave; }

}  // namespace

bool IsNetControlPacket(const uint8_t* payload, uint32_t size) {
    return payload != nullptr && size >= kNetControlHeaderBytes && payload[0] == kNetControlMarkerByte &&
           payload[1] == kNetControlMarkerByte;
}

bool ReadNetControlPacket(const uint8_t* payload, uint32_t size, NetControlPacket& packet) {
    if (!IsNetControlPacket(payload, size))
        return false;
    MemReader reader(payload + 2, size - 2);
    // Clears what an earlier read left. A packet that ends within its fields can leave some of
    // them filled, so use the result only when the answer is true.
    packet = NetControlPacket();
    if (!reader.SerializeU8(packet.kind))
        return false;
    bool ok = true;
    switch (packet.kind) {
        case kNSC_Request:
            ok = reader.SerializeU64(packet.owner);
            break;
        case kNSC_Accept:
            ok = reader.SerializeU64(packet.owner) && reader.SerializeU8(packet.value);
            break;
        case kNSC_Welcome:
        case kNSC_Leave:
            ok = reader.SerializeU8(packet.value) && reader.SerializeU64(packet.owner);
            break;
        case kNSC_Ping:
        case kNSC_Pong:
            ok = reader.SerializeU8(packet.value);
            break;
        // Keep-alives and unknown kinds both succeed here, so the caller has to check the kind.
        default:
            break;
    }
    if (!ok)
        return false;
    if (packet.kind == kNSC_Welcome) {
        // The reader started after the two marker bytes, hence the 2. Kind, value and owner take 1
        // + 1 + 8 = 10 bytes, so the payload starts at byte 12, and a 20-byte packet leaves 8.
        const uint32_t used = uint32_t(reader.Position()) + 2;
        packet.rest = payload + used;
        packet.restSize = size - used;
    }
    return true;
}

bool WriteNetControlHeader(Stream& stream, uint8_t kind, uint8_t value, uint64_t owner) {
    uint8_t marker = kNetControlMarkerByte;
    bool ok = stream.SerializeU8(marker) && stream.SerializeU8(marker) && stream.SerializeU8(kind);
    // The accept's byte follows its owner id; the other kinds' bytes lead.
    if (kind == kNSC_Accept)
        return ok && stream.SerializeU64(owner) && stream.SerializeU8(value);
    if (HasValueByte(kind))
        ok = ok && stream.SerializeU8(value);
    if (HasOwner(kind))
        ok = ok && stream.SerializeU64(owner);
    return ok;
}

}  // namespace Yx
