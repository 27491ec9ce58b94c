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
    // The cue names a cue of the cue tables; until the tables resolve
    // names, a cue with a name counts as valid.
    bool IsValid() const { return !name.IsEmpty(); }
    // The index of a named parameter of the cue's audio event, or -1 (no
    // audio event has parameters yet).
    int32_t GetParameterIndex(const char* parameter) const { return -1; }
    // The length of the cue's sound in seconds: the installed lookup's
    // answer, 0 without one.
    float GetLength() const;

    // What knows the cues' lengths (the audio manager's cue table, when it
    // keeps one) installs its lookup; null removes it. Answers the
    // previous one. Main thread.
    using LengthLookup = float (*)(const SoundCue& cue);
    static LengthLookup SetLengthLookup(LengthLookup lookup);
};

YX_TEXT_VALUE_DECLARE(SoundCue)

}  // namespace Yx
