// Fuzz target of the lock-step readers: any input is read as a sequence of
// input messages, as a recording or a lock-step packet carries them, and
// again as one network payload (identifier byte, relay byte, body) after a
// byte that picks the channel it arrived on. No read may crash or read past
// the input; every message read writes bytes that read back to the same
// message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/stream.h"
#include "net/net_message.h"
#include "sim/lockstep/input_message.h"

namespace {

using namespace Yx;

bool SameBytes(const ArrayWriter& a, const ArrayWriter& b) {
    return a.Bytes().Count() == b.Bytes().Count() &&
           std::memcmp(a.Bytes().Data(), b.Bytes().Data(), a.Bytes().Count()) == 0;
}

void ReadInputMessages(const uint8_t* data, size_t size) {
    MemReader reader(data, size);
    while (reader.BytesLeft() > 0) {
        InputMessage* message = InputMessage::Read(reader, 0);
        if (message == nullptr)
            break;
        // Texts end at an inner zero and camera coordinates are clamped, so
        // the first writing may differ from the input; it must then be stable.
        ArrayWriter first;
        if (!InputMessage::Write(first, *message))
            abort();
        MemReader again(first.Bytes().Data(), first.Bytes().Count());
        InputMessage* copy = InputMessage::Read(again, 0);
        if (copy == nullptr || again.BytesLeft() != 0)
            abort();
        ArrayWriter second;
        if (!InputMessage::Write(second, *copy) || !SameBytes(first, second))
            abort();
        delete copy;
        delete message;
    }
}

// The first byte picks the arrival channel, the rest is one payload.
void ReadNetMessage(const uint8_t* data, size_t size) {
    if (size == 0)
        return;
    const uint8_t channel = data[0] % kNetChannelCount;
    NetMessage* message = NetMessage::CreateFrom(data + 1, size - 1, 0, channel);
    if (message == nullptr)
        return;
    ArrayWriter first;
    if (!message->WriteTo(first))
        abort();
    NetMessage* copy = NetMessage::CreateFrom(first.Bytes().Data(), first.Bytes().Count(), 0, channel);
    if (copy == nullptr)
        abort();
    ArrayWriter second;
    if (!copy->WriteTo(second) || !SameBytes(first, second))
        abort();
    delete copy;
    delete message;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReadInputMessages(data, size);
    ReadNetMessage(data, size);
    return 0;
}
