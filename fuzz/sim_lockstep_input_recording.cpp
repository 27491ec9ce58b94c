// Fuzz target of recordings as -playback reads them: any input is one
// recording file (header words, the game's set-up, then slots of input
// messages, each heartbeat slot followed by its tick check), read in the
// order the gateway reads it. No read may crash, read past the file or size
// anything beyond the caps; the slots read feed a single-player input
// buffer as playback does, and a set-up read writes bytes that read back
// to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/stream.h"
#include "core/trace.h"
#include "net/setup_data.h"
#include "resources/files/file_stream.h"
#include "resources/files/mem_file.h"
#include "sim/lockstep/gateway_input_buffer.h"
#include "sim/lockstep/input_message.h"
#include "sim/lockstep/input_recording.h"

namespace {

using namespace Yx;

void DeleteSlot(GatewayInputBuffer::Slot& slot) {
    for (InputMessage*& message : slot) {
        delete message;
        message = nullptr;
    }
}

void CheckSetup(SetupData& setup) {
    ArrayWriter first;
    if (!SerializeSetup(first, setup))
        abort();
    MemReader again(first.Bytes().Data(), first.Bytes().Count());
    SetupData copy;
    if (!SerializeSetup(again, copy) || again.BytesLeft() != 0)
        abort();
    ArrayWriter second;
    if (!SerializeSetup(second, copy) || second.Bytes().Count() != first.Bytes().Count() ||
        std::memcmp(second.Bytes().Data(), first.Bytes().Data(), first.Bytes().Count()) != 0)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (Trace::SetDebugOutput(false), true);
    (void)quiet;
    MemFile file(const_cast<uint8_t*>(data), size, false, false);
    FileReader reader(&file, false);
    uint32_t header[kRecordingHeaderWords] = {};
    for (uint32_t& word : header)
        if (!reader.SerializeU32(word))
            return 0;
    SetupData setup;
    if (!SerializeSetup(reader, setup))
        return 0;
    CheckSetup(setup);
    const int32_t humans = setup.CountHumanPlayers();
    if (humans <= 0)
        return 0;
    GatewayInputBuffer buffer(humans, 0, -1, nullptr);
    for (int32_t player = 0; player < humans; ++player)
        buffer.StartPlayer(player, 0);
    while (reader.BytesLeft() > 0) {
        GatewayInputBuffer::Slot slot(kMEMTAG_TitleMisc);
        if (!GatewayInputBuffer::ReadSlot(reader, humans, slot)) {
            DeleteSlot(slot);
            break;
        }
        if (slot.Count() != uint32_t(humans))
            abort();
        const bool heartbeat = GatewayInputBuffer::IsHeartbeatSlot(slot);
        // A slot read writes and reads back alike.
        ArrayWriter written;
        if (!GatewayInputBuffer::WriteSlot(written, slot))
            abort();
        MemReader again(written.Bytes().Data(), written.Bytes().Count());
        GatewayInputBuffer::Slot copy(kMEMTAG_TitleMisc);
        if (!GatewayInputBuffer::ReadSlot(again, humans, copy) || again.BytesLeft() != 0)
            abort();
        DeleteSlot(copy);
        // Playback takes the messages; a taken slot's stay the buffer's.
        buffer.AppendRecordedSlot(slot);
        GatewayInputBuffer::Slot taken(kMEMTAG_TitleMisc);
        while (buffer.TakeSlot(taken))
            taken.Clear();
        if (!heartbeat)
            continue;
        TickCheck check;
        const CheckRead read = ReadTickCheck(reader, check);
        if (read == CheckRead::kDamaged)
            break;
        if (read == CheckRead::kRead && check.trace.Length() > kRecordingMaxTraceBytes)
            abort();
    }
    buffer.Clear();
    return 0;
}
