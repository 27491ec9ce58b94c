// SoundProperties: the game-side description of one audio event (one cue):
// positional or not, looping, re-trigger limits, what it ducks while it
// plays and its parameter names. The programmer report of a sound project
// holds one per event; the cue table keeps them under their cue names.
//
// What the simulation may read of it (which cues exist, Duration) comes
// from data alike on every peer.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/hash_table.h"
#include "core/name.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"

namespace Yx {

struct SoundProperties : Object {
    YX_RECORD_DECLARE(SoundProperties)
public:
    static const AttributeList& GetAttributeList();

    SoundProperties() = default;
    SoundProperties(const Name& cueName, const HashTable<Name, int32_t>& parameters)
        : params(parameters), name(cueName) {}

    // Mends what a file may hold: ducking lists of unequal lengths keep the
    // shorter length, non-finite numbers take their defaults; each mend is
    // reported (under where). True when nothing needed mending.
    bool Sanitise(const char* where);

    int32_t projectIndex = -1;  // set when copied into the cue table
    int32_t id = -1;
    bool is3D = false;
    bool headRelative = false;
    bool loops = false;
    bool unloadOnSilence = false;
    float duration = 0.0f;
    float retriggerRadius = -1.0f;
    float cutoffRadius = -1.0f;
    int32_t maxRetriggerInstances = 1;
    float minRetriggerTime = 0.0f;
    float soundDelayTime = 0.0f;
    Array<Name> categoriesToDuck;
    Array<float> duckingVolumes;
    float duckingSustainTime = -1.0f;
    float duckingReleaseTime = -1.0f;
    HashTable<Name, int32_t> params;
    Name name;
};

}  // namespace Yx
