// SoundCue: a cue named in data, with the cue-table index it resolves to
// (filled when the cue is first played) and a flag word of the player.
// Stored and written as its name alone.
#pragma once
#include <cstdint>

#include "core/name.h"
#include "object/text/text_value.h"

namespace Yx {

struct SoundCue {
    Name name;
    int32_t index = -1;  // into the cue table; -1 until resolved
    uint8_t flag = 0;

    bool IsEmpty() const { return name.IsEmpty(); }
};

YX_TEXT_VALUE_DECLARE(SoundCue)

}  // namespace Yx
