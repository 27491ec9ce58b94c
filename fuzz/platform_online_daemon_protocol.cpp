// Fuzz target of the online daemon's wire protocol, both ways: any input is
// cut into frames as the daemon cuts what a client sends (and a client what
// the daemon sends), and each frame is read as the record its kind names:
// a request or control, an event, a lobby listing. No read may crash, read
// past the frame or size anything beyond its caps; a record read writes a
// frame that reads back to the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/stream.h"
#include "platform/online/daemon_protocol.h"

namespace {

using namespace Yx;

bool SameBytes(const Array<uint8_t>& a, const Array<uint8_t>& b) {
    return a.Count() == b.Count() && std::memcmp(a.Data(), b.Data(), a.Count()) == 0;
}

// Reads a T from the frame; when accepted, the frame it writes must read
// back to a record that writes the same frame.
template <class T>
void RoundTrip(const uint8_t* body, uint32_t size) {
    MemReader reader(body, size);
    T record;
    if (!record.Serialize(reader))
        return;
    Array<uint8_t> first(kMEMTAG_Network);
    if (!AppendDaemonFrame(first, record))
        abort();
    DaemonFrameReader frames;
    if (!frames.Append(first.Data(), first.Count()))
        abort();
    const uint8_t* again = nullptr;
    uint32_t againSize = 0;
    uint32_t length = 0;
    if (frames.Next(again, againSize, length) != DaemonFrameReader::kFrame || frames.Waiting() != 0)
        abort();
    MemReader second(again, againSize);
    T copy;
    if (!copy.Serialize(second))
        abort();
    Array<uint8_t> rewritten(kMEMTAG_Network);
    if (!AppendDaemonFrame(rewritten, copy) || !SameBytes(first, rewritten))
        abort();
}

void ReadFrame(const uint8_t* body, uint32_t size) {
    if (size == 0)
        abort();
    switch (body[0]) {
        case kDF_Event:
            RoundTrip<DaemonEvent>(body, size);
            break;
        case kDF_LobbyListing:
            RoundTrip<DaemonLobbyListing>(body, size);
            break;
        default:
            if (DaemonLayoutOf(body[0]).known)
                RoundTrip<DaemonFrame>(body, size);
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (4u << 20))
        return 0;
    // The first byte picks the cap the reader applies: the daemon's before a
    // hello, or a whole frame's.
    const uint32_t most = (data[0] & 1) != 0 ? kDaemonMaxTextBytes + kDaemonFrameOverheadBytes : kDaemonMaxFrameBytes;
    DaemonFrameReader frames;
    // In pieces, as a socket hands them over.
    size_t at = 1;
    while (at < size) {
        const size_t piece = std::min<size_t>(size - at, 1 + data[at - 1] * 37u);
        if (!frames.Append(data + at, uint32_t(piece)))
            abort();
        at += piece;
        for (;;) {
            const uint8_t* body = nullptr;
            uint32_t bodySize = 0;
            uint32_t length = 0;
            const DaemonFrameReader::Result result = frames.Next(body, bodySize, length, most);
            if (result == DaemonFrameReader::kTooLong) {
                if (length != 0 && length <= most)
                    abort();
                return 0;
            }
            if (result == DaemonFrameReader::kNeedMore)
                break;
            if (bodySize != length || bodySize > most)
                abort();
            ReadFrame(body, bodySize);
        }
    }
    return 0;
}
