// What the sound components read of components that sit above the audio: a
// trigger volume's box and a spline's segments. The library that knows both
// fills the slot at static initialisation; empty, an emitter follows only
// its transform.
//
// Threading: main thread only.
#pragma once

#include "audio/audio_manager.h"
#include "core/array.h"
#include "core/vec3.h"

namespace Yx {

class Component;

struct SoundShapeQueries {
    // Whether component is a trigger volume; when it is, its box relative
    // to its position in min and max.
    bool (*volumeBox)(const Component& component, vec3& min, vec3& max) = nullptr;
    // Whether component is a spline; when it is, its segments in out
    // (cleared first).
    bool (*splineSegments)(const Component& component, Array<SoundPathSegment>& out) = nullptr;
};

// Installs queries; answers the previous ones.
SoundShapeQueries SetSoundShapeQueries(const SoundShapeQueries& queries);
const SoundShapeQueries& GetSoundShapeQueries();

}  // namespace Yx
