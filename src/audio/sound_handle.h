// SoundHandle: the audio manager's name for a started sound instance. The
// null handle names none. Handles are presentation: they never enter
// simulation state.
#pragma once
#include <cstdint>

namespace Yx {

class SoundInstance;

struct SoundHandle {
    SoundInstance* instance = nullptr;
    int32_t index = -1;
    int32_t generation = -1;

    bool IsNull() const { return instance == nullptr && index == -1 && generation == -1; }
    friend bool operator==(const SoundHandle&, const SoundHandle&) = default;
};

}  // namespace Yx
