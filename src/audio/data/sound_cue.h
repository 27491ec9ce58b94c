// SoundCue: a cue named in data. It resolves lazily, on first use, to the
// id of its event (project index << 16 | the event's id in its project)
// through the audio manager's cue table, and keeps the id, so a copy made
// after the first use carries it. A plain-sample cue carries the audio
// layer's 32-bit sound id instead of an event. Stored and written as its
// name alone.
//
// What the queries answer comes only from the loaded projects and reports,
// which exist alike on every peer (the manager runs on the null output when
// sound is off); GetLength with a line code reads the local voice language
// and is for presentation only.
#pragma once
#include <cstdint>

#include "core/name.h"
#include "object/text/text_value.h"

namespace Yx {

struct SoundCue {
    Name name;
    // The event's system id, or the layer's sound id of a plain-sample cue;
    // -1 while unresolved. Resolution writes it, even through a const cue.
    mutable int32_t id = -1;
    bool plainSample = false;

    bool IsEmpty() const { return name.IsEmpty(); }
    // The cue can be played: resolved now or before. Without a resolver
    // installed (no audio manager), a cue with a name counts as valid.
    bool IsValid() const;
    // The index of a named parameter of the cue's event, or -1.
    int32_t GetParameterIndex(const char* parameter) const;
    // Seconds: the streamed line's length when lineCode names a slot, else
    // the plain sample's or the event's length; 0 for a cue that cannot play.
    float GetLength(int32_t lineCode = -1) const;
    // Frees the loaded data of the cue's event; true when done or when the
    // cue is not valid.
    bool FreeEventData() const;
    // Active instances of the cue's event as the layer counts them; 0 for an
    // invalid or plain-sample cue.
    int32_t GetActiveInstanceCount() const;

    // What resolves cues (the audio manager while it runs); any may be null.
    struct Resolver {
        bool (*resolve)(const SoundCue& cue) = nullptr;  // sets id; answers IsValid
        int32_t (*parameterIndex)(const SoundCue& cue, const char* parameter) = nullptr;
        bool (*freeEventData)(const SoundCue& cue) = nullptr;
        int32_t (*activeInstances)(const SoundCue& cue) = nullptr;
    };
    // Installs resolver (an empty one removes it); answers the previous.
    // Main thread.
    static Resolver SetResolver(const Resolver& resolver);
    using LengthLookup = float (*)(const SoundCue& cue, int32_t lineCode);
    static LengthLookup SetLengthLookup(LengthLookup lookup);
};

YX_TEXT_VALUE_DECLARE(SoundCue)

// A static cue: made from its name alone on first use and, like any cue,
// resolved on its first play; the one record serves every later play, so the
// name is interned once. A cue whose event no loaded project has stays
// unresolved and plays nothing.
template <const char* kName>
const SoundCue& StaticSoundCue() {
    static const SoundCue cue{Name::Intern(kName)};
    return cue;
}

}  // namespace Yx
