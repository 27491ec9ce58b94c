// The SDL2 output. SDL's types stay in this file.
#include <SDL.h>

#include <new>

#include "core/timer.h"
#include "core/trace.h"
#include "platform/audio/audio_mixer.h"
#include "platform/audio/audio_output.h"

namespace Yx {

namespace {

// SDL pulls the sound: its audio thread runs Callback, which calls the mixer, while the other
// methods stay on the main thread. The callback reads m_mixer and m_channels without a lock, so
// both are set before the device is unpaused, and m_mixer is cleared only after it is closed.
class SdlOutput final : public AudioOutput {
public:
    SdlOutput(const AudioClock& clock, const AudioFailures& failures) : m_clock(clock), m_failures(failures) {
        // A failure here is only logged. The object stays usable, but DriverCount answers 0 and
        // Open fails.
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
            m_subsystem = true;
        } else {
            Trace::Printf(TT_Sound, TL_Warning, "SDL audio: %s", SDL_GetError());
        }
        m_start = Now();
    }
    ~SdlOutput() override {
        Close();
        if (m_subsystem) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
    }
    AudioOutputKind Kind() const override { return AudioOutputKind::Sdl; }
    int DriverCount() const override {
        if (!m_subsystem || m_failures.noDriver) {
            return 0;
        }
        // SDL may answer a negative count when it cannot list the devices; that reads as none.
        int count = SDL_GetNumAudioDevices(0);
        return count > 0 ? count : 0;
    }
    const char* DriverName(int index) const override {
        if (index < 0 || index >= DriverCount()) {
            return "";
        }
        const char* name = SDL_GetAudioDeviceName(index, 0);
        return name ? name : "";
    }
    AudioResult Open(AudioMixer* mixer) override {
        if (!m_subsystem) {
            return kAudioErrOutputInit;
        }
        SDL_AudioSpec want{};
        want.freq = kAudioOutputRate;
        want.format = AUDIO_F32SYS;
        want.channels = uint8_t(mixer->OutputChannels());  // SDL's order is the mixer's
        want.samples = uint16_t(mixer->BlockFrames());
        want.callback = &SdlOutput::Callback;
        want.userdata = this;
        m_mixer = mixer;
        SDL_AudioSpec have{};
        // The null name asks for the default device. With no changes allowed in the last argument,
        // SDL converts to the hardware's format itself, so the callback gets the layout in want
        // and have needs no check.
        m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (m_device == 0) {
            Trace::Printf(TT_Sound, TL_Warning, "SDL audio: no %d-channel output: %s", int(want.channels),
                          SDL_GetError());
            m_mixer = nullptr;
            // A device without a buffer in a wide layout: the caller may retry in stereo.
            return want.channels > kAudioOutputChannels ? kAudioErrOutputCreateBuffer : kAudioErrOutputInit;
        }
        m_channels = want.channels;
        m_lostReported = false;
        // SDL opens devices paused, so callbacks with sound to mix begin here.
        SDL_PauseAudioDevice(m_device, 0);
        return kAudioOk;
    }
    void Close() override {
        if (m_device != 0) {
            SDL_CloseAudioDevice(m_device);  // waits for a running callback
            m_device = 0;
        }
        m_mixer = nullptr;
    }
    // Unsigned subtraction stays right when the counter wraps: a start of 0xFFFFFFF0 and a reading
    // of 0x10 give 32.
    uint32_t Milliseconds() const override { return Now() - m_start; }
    // Polled by the system's update, so no window event loop is needed.
    bool DeviceLost() override {
        if (m_device == 0 || m_lostReported) {
            return false;
        }
        // A loss is reported once per Open, which resets the flag. The deviceStops failure makes
        // an open device count as stopped.
        if (m_failures.deviceStops || SDL_GetAudioDeviceStatus(m_device) == SDL_AUDIO_STOPPED) {
            m_lostReported = true;
            return true;
        }
        return false;
    }

private:
    uint32_t Now() const {
        if (m_clock.milliseconds) {
            return m_clock.milliseconds(m_clock.user);
        }
        static const TimerClock system = TimerClock::System();
        // Ticks per millisecond, at least 1 so the division below cannot be by zero; 10,000,000
        // ticks a second give 10,000.
        const int64_t perMs = system.performanceFrequency >= 1000 ? system.performanceFrequency / 1000 : 1;
        return uint32_t(uint64_t(system.performanceCounter() / perMs));
    }
    static void Callback(void* user, Uint8* stream, int bytes) {
        auto* self = static_cast<SdlOutput*>(user);
        // SDL counts bytes, the mixer frames: with 6 channels a frame is 24 bytes, so 12,288 bytes
        // are 512 frames.
        self->m_mixer->Render(reinterpret_cast<float*>(stream),
                              uint32_t(bytes) / (sizeof(float) * uint32_t(self->m_channels)));
    }

    AudioClock m_clock;
    AudioFailures m_failures;
    bool m_subsystem = false;
    SDL_AudioDeviceID m_device = 0;
    int m_channels = kAudioOutputChannels;
    bool m_lostReported = false;
    AudioMixer* m_mixer = nullptr;
    uint32_t m_start = 0;
};

}  // namespace

AudioOutput* NewSdlAudioOutput(const AudioClock& clock, const AudioFailures& failures) {
    return AudioNew<SdlOutput>(clock, failures);
}

}  // namespace Yx
