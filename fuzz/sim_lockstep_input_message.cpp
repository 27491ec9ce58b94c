// Fuzz target of the input-message reader: any input is read as a sequence
// of messages, as a recording or a lock-step packet carries them. No read
// may crash or read past the input; every message read writes bytes that
// read back to the same message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/stream.h"
#include "sim/lockstep/input_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Yx;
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
        if (!InputMessage::Write(second, *copy) || second.Bytes().Count() != first.Bytes().Count() ||
            std::memcmp(second.Bytes().Data(), first.Bytes().Data(), first.Bytes().Count()) != 0)
            abort();
        delete copy;
        delete message;
    }
    return 0;
}
