// Fuzz target of the gateway's input buffer, which peers fill: any input is
// a buffer's size and delay, then a run of steps as the network brings them
// (a peer's input message, a synchronisation entry at a slot number, a start,
// an exclusion) with the game taking slots between them. No step may crash,
// leak or touch a message twice; every taken slot has one entry per player.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/array.h"
#include "core/stream.h"
#include "core/trace.h"
#include "sim/lockstep/gateway_input_buffer.h"
#include "sim/lockstep/input_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Yx;
    static const bool quiet = (Trace::SetDebugOutput(false), true);
    (void)quiet;
    if (size < 3 || size > 64 * 1024)
        return 0;
    const int32_t players = 1 + data[0] % 4;
    const uint32_t delay = data[1] % 8;
    const int32_t excluded = int32_t(data[2] % 6) - 1;
    GatewayInputBuffer buffer(players, delay, excluded < players ? excluded : -1, nullptr);
    MemReader reader(data + 3, size - 3);
    uint8_t step = 0;
    while (reader.SerializeU8(step)) {
        // One past the players, and one below: the buffer refuses both.
        const int32_t player = int32_t((step >> 3) % uint32_t(players + 2)) - 1;
        switch (step % 6) {
            case 0: {
                uint8_t heartbeats = 0;
                if (!reader.SerializeU8(heartbeats))
                    return 0;
                buffer.StartPlayer(player, heartbeats % 40);
                break;
            }
            case 1:
            case 2: {
                InputMessage* message = InputMessage::Read(reader, player < 0 ? 0 : player);
                if (message == nullptr)
                    return 0;
                if (step % 6 == 1) {
                    buffer.Insert(player, message);
                } else {
                    uint8_t slot = 0;
                    if (!reader.SerializeU8(slot)) {
                        delete message;
                        return 0;
                    }
                    buffer.InsertAtSlot(player, message, buffer.FirstSlotNumber() + int32_t(slot) - 64);
                }
                break;
            }
            case 3: {
                GatewayInputBuffer::Slot taken(kMEMTAG_TitleMisc);
                const bool ready = buffer.IsReady();
                if (buffer.TakeSlot(taken) && taken.Count() != uint32_t(players))
                    abort();
                (void)ready;
                taken.Clear();  // the buffer keeps owning the entries
                break;
            }
            case 4:
                buffer.Exclude(player);
                break;
            default: {
                Array<const InputMessage*> entries;
                int32_t firstSlot = 0;
                buffer.CollectPlayerInputs(player, entries, firstSlot);
                (void)buffer.CountQueuedHeartbeats(player);
                (void)buffer.IsPaused();
                (void)buffer.IsFrontHeartbeat();
                break;
            }
        }
    }
    return 0;
}
