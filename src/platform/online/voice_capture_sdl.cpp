// SDL's types stay in this file.
#include "platform/online/voice_capture_sdl.h"

#include <SDL.h>

#include "core/trace.h"

namespace Yx {

namespace {

// Owns an open SDL device and one count of the audio subsystem; the destructor closes the device
// before giving the count back.
class SdlVoiceCapture final : public VoiceCaptureSource {
public:
    explicit SdlVoiceCapture(SDL_AudioDeviceID device) : m_device(device) {}
    ~SdlVoiceCapture() override {
        SDL_CloseAudioDevice(m_device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    void Start() override {
        SDL_ClearQueuedAudio(m_device);  // nothing recorded while stopped is sent
        SDL_PauseAudioDevice(m_device, 0);
    }
    void Stop() override { SDL_PauseAudioDevice(m_device, 1); }
    uint32_t Read(int16_t* out, uint32_t capacity) override {
        // SDL counts bytes, the interface samples: a capacity of 512 asks for 1024 bytes, and 600
        // bytes received answer 300.
        return SDL_DequeueAudio(m_device, out, capacity * uint32_t(sizeof(int16_t))) / uint32_t(sizeof(int16_t));
    }

private:
    SDL_AudioDeviceID m_device;
};

}  // namespace

std::unique_ptr<VoiceCaptureSource> OpenSdlVoiceCapture() {
    // The subsystem is counted: the audio output may hold it too.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        Trace::Printf(TT_Net, TL_Warning, "Voice capture: %s", SDL_GetError());
        return nullptr;
    }
    SDL_AudioSpec want{};
    want.freq = int(kVoiceSampleRate);
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = nullptr;  // queued
    // The 1 asks for a capture device, and the final 0 allows no format changes, so SDL converts
    // to the requested rate and layout. The device opens paused and records nothing until Start.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 1, &want, nullptr, 0);
    if (device == 0) {
        Trace::Printf(TT_Net, TL_Warning, "Voice capture: no capture device: %s", SDL_GetError());
        // Undoes this function's own init, since no object exists whose destructor would.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    return std::make_unique<SdlVoiceCapture>(device);
}

}  // namespace Yx
