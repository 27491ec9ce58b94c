/*
 * Runs the mixer on the calling thread for the null and offline kinds, and picks which output a
 * caller gets. Open stores the mixer that the mixing calls need. After that the null kind turns
 * elapsed seconds into frames and mixes them into a scratch buffer, while the offline kind fills
 * the caller's buffer. Each kind refuses the other's mixing call.
 */
#include "platform/audio/audio_output.h"

#include <new>

#include "platform/audio/audio_mixer.h"

namespace Yx {

namespace {

// Null and offline: the mixer runs on the calling thread, and the clock is
// the count of frames mixed.
class VirtualOutput final : public AudioOutput {
public:
    VirtualOutput(AudioOutputKind kind, bool noDriver) : m_kind(kind), m_noDriver(noDriver) {}
    ~VirtualOutput() override { Memory::Free(m_scratch); }
    AudioOutputKind Kind() const override { return m_kind; }
    // The no-driver failure changes only what is reported here and in DriverName; Open and the
    // mixing calls ignore it.
    int DriverCount() const override { return m_noDriver ? 0 : 1; }
    const char* DriverName(int index) const override {
        if (index != 0 || m_noDriver) {
            return "";
        }
        return m_kind == AudioOutputKind::Offline ? "Offline output" : "No output";
    }
    AudioResult Open(AudioMixer* mixer) override {
        m_mixer = mixer;
        if (m_kind == AudioOutputKind::Null && !m_scratch) {
            m_scratch = static_cast<float*>(
                Memory::New(sizeof(float) * kAudioMaxOutputChannels * kAudioMaxBlockFrames, kMEMTAG_Sound));
            if (!m_scratch) {
                return kAudioErrMemory;
            }
        }
        return kAudioOk;
    }
    void Close() override { m_mixer = nullptr; }
    void Advance(float dt) override {
        // The negated test drops NaN as well as zero and negative steps. A step over an hour is
        // skipped whole, not shortened.
        if (m_kind != AudioOutputKind::Null || !m_mixer || !(dt > 0.0f) || dt > 3600.0f) {
            return;
        }
        // The leftover fraction of a frame waits for the next call, so short steps lose no time: a
        // carry of 0.4 plus 800.3 mixes 800 frames and keeps 0.7.
        m_carry += double(dt) * kAudioOutputRate;
        uint64_t frames = uint64_t(m_carry);
        m_carry -= double(frames);
        while (frames > 0) {
            uint32_t block = frames < kAudioMaxBlockFrames ? uint32_t(frames) : uint32_t(kAudioMaxBlockFrames);
            m_mixer->Render(m_scratch, block);
            frames -= block;
        }
    }
    AudioResult Render(float* out, uint32_t frames) override {
        if (m_kind != AudioOutputKind::Offline || !m_mixer || (!out && frames)) {
            return kAudioErrInvalidArgument;
        }
        m_mixer->Render(out, frames);
        return kAudioOk;
    }
    uint32_t Milliseconds() const override {
        return m_mixer ? uint32_t(m_mixer->FramesRendered() * 1000 / kAudioOutputRate) : 0;
    }

private:
    AudioOutputKind m_kind;
    bool m_noDriver;
    AudioMixer* m_mixer = nullptr;
    float* m_scratch = nullptr;
    double m_carry = 0.0;
};

}  // namespace

AudioOutput* NewAudioOutput(AudioOutputKind kind, const AudioClock& clock, const AudioFailures& failures) {
    if (kind == AudioOutputKind::Sdl) {
        return NewSdlAudioOutput(clock, failures);
    }
    return AudioNew<VirtualOutput>(kind, failures.noDriver);
}

void DeleteAudioOutput(AudioOutput* output) { AudioDelete(output); }

}  // namespace Yx
