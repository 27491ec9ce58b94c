// Where the mixer's blocks go: a sound device (SDL2), nothing (null: a
// virtual clock advanced by the caller), or a buffer rendered on demand
// (offline). Chosen once at start-up.
#pragma once
#include <cstdint>

#include "platform/audio/audio_types.h"

namespace Yx {

class AudioMixer;

// The system owns its output; its methods run on the main thread.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    virtual AudioOutputKind Kind() const = 0;
    // Drivers the output offers (0 with the no-driver failure) and their names.
    virtual int DriverCount() const = 0;
    virtual const char* DriverName(int index) const = 0;
    // Starts pulling blocks from the mixer. kAudioErrOutputInit when the
    // device cannot be opened.
    virtual AudioResult Open(AudioMixer* mixer) = 0;
    // Stops pulling; the mixer is not called after Close returns.
    virtual void Close() = 0;
    // The null output mixes dt seconds into scratch; the others ignore it.
    virtual void Advance(float dt) { (void)dt; }
    // Offline only: mixes frames into out (the mixer's channels interleaved).
    virtual AudioResult Render(float* out, uint32_t frames) {
        (void)out;
        (void)frames;
        return kAudioErrInvalidArgument;
    }
    // True once the device has stopped for good (the SDL output polls it).
    virtual bool DeviceLost() { return false; }
    // Monotonic milliseconds of this output's clock.
    virtual uint32_t Milliseconds() const = 0;
};

// Null when memory runs out. The SDL output reads clock (null members: the
// system timer) and starts and stops only the audio subsystem of SDL.
AudioOutput* NewAudioOutput(AudioOutputKind kind, const AudioClock& clock, const AudioFailures& failures);
void DeleteAudioOutput(AudioOutput* output);
AudioOutput* NewSdlAudioOutput(const AudioClock& clock, const AudioFailures& failures);

}  // namespace Yx
