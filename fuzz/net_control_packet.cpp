// Fuzz target of the socket's control packets, which any machine that
// reaches the game's port may send: any input is read as one packet. No
// read may crash or read past the packet; a welcome's trailing bytes (the
// joiner's id of the join handshake) lie inside it; a packet read writes a
// header that reads back to the same packet.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/stream.h"
#include "net/net_control_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Yx;
    if (size > 64 * 1024)
        return 0;
    NetControlPacket packet;
    if (!ReadNetControlPacket(data, uint32_t(size), packet))
        return 0;
    if (!IsNetControlPacket(data, uint32_t(size)))
        abort();
    if (packet.restSize != 0 && (packet.rest < data || packet.rest + packet.restSize != data + size))
        abort();
    if (packet.kind < kNSC_Request || packet.kind > kNSC_KeepAlive)
        return 0;
    ArrayWriter header;
    if (!WriteNetControlHeader(header, packet.kind, packet.value, packet.owner))
        abort();
    // Kinds without a value byte or owner read none: the rewritten header
    // reads back to what was read.
    NetControlPacket again;
    if (!ReadNetControlPacket(header.Bytes().Data(), header.Bytes().Count(), again) || again.kind != packet.kind ||
        again.value != packet.value || again.owner != packet.owner || again.restSize != 0)
        abort();
    if (packet.kind != kNSC_Welcome && header.Bytes().Count() > size)
        abort();
    if (std::memcmp(header.Bytes().Data(), data, header.Bytes().Count() < size ? header.Bytes().Count() : size) != 0)
        abort();
    return 0;
}
