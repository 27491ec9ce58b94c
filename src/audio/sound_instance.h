// SoundInstance: a started sound as the game drives it while it plays:
// parameters of its audio event, a key-off, its 3-D position and stopping.
// Sounds are presentation: nothing here is read by the simulation.
//
// Until sound instances exist every handle the audio manager answers is the
// null handle, which resolves to no instance, so every call on a sound does
// nothing. Threading: main thread.
#pragma once
#include <cstdint>

#include "audio/sound_handle.h"
#include "core/vec3.h"

namespace Yx {

class SoundInstance {
public:
    virtual ~SoundInstance() = default;
    // Sets the audio event's parameter at index (SoundCue::GetParameterIndex)
    // to value; an index below 0 is ignored.
    virtual void SetParameter(int32_t index, float value) {}
    // Keys off the event's parameter at index, or stops the sound when it
    // has none to key off.
    virtual void KeyOffOrStop(int32_t index) {}
    // Moves a playing 3-D sound.
    virtual void Set3DPosition(const vec3& position) {}
    // Stops the sound as its event ends (a fade where it has one) / at once.
    virtual void Stop() {}
    virtual void StopNow() {}
    // Whether the sound still plays (it has not ended or been stopped).
    virtual bool IsPlaying() const { return true; }
};

// The instance a handle names; null for the null handle.
inline SoundInstance* ResolveSound(const SoundHandle& handle) { return handle.instance; }

}  // namespace Yx
