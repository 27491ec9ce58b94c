// SoundHandle: the audio manager's name for a started sound instance: its
// handle table, slot and generation. A handle outlives its instance safely:
// once the instance is freed the slot's generation moves on and the handle
// resolves to null. The null handle names none. Handles are presentation:
// they never enter simulation state, files, traces or messages, and are
// never hashed or ordered.
#pragma once
#include <cstdint>

namespace Yx {

class SoundInstance;
template <class T>
class SlotArray;

struct SoundHandle {
    SlotArray<SoundInstance>* table = nullptr;
    int32_t index = -1;
    int32_t generation = -1;

    bool IsNull() const { return table == nullptr && index == -1 && generation == -1; }
    friend bool operator==(const SoundHandle&, const SoundHandle&) = default;
};

}  // namespace Yx
