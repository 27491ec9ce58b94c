/*
 * Keeps one process-wide pad source and forwards reads and block requests for a slot to it; with
 * none installed, reads give the neutral pad and block requests answer false.
 */
#include "input/pad_source.h"

#include "core/seam_registry.h"
#include "input/input_state.h"

namespace Yx {

namespace {
// Not owned: a source must be replaced here before it is destroyed.
PadSource* g_source = nullptr;
}  // namespace

PadSource* SetPadSource(PadSource* source) {
    PadSource* previous = g_source;
    g_source = source;
    return previous;
}
YX_SEAM("SetPadSource", "input", g_source != nullptr);

PadSource* GetPadSource() { return g_source; }

// No source or a negative active pad gives slot 0.
int32_t LocalPadSlot() {
    const int32_t slot = g_source ? g_source->ActivePad() : -1;
    return slot < 0 ? 0 : slot;
}

void ReadPad(InputState& pad, int32_t slot) {
    pad.Reset();
    if (g_source)
        g_source->GetPadState(pad, slot);
}

void ReadPadIgnoringBlock(InputState& pad, int32_t slot) {
    pad.Reset();
    if (g_source)
        g_source->GetPadStateIgnoringBlock(pad, slot);
}

bool BlockPadSlot(int32_t slot) { return g_source != nullptr && g_source->BlockPad(slot); }

bool UnblockPadSlot(int32_t slot) { return g_source != nullptr && g_source->UnblockPad(slot); }

}  // namespace Yx
