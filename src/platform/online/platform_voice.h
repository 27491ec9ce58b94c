// The platform's voice functions: recording the local user's voice from a
// capture source, handing it out compressed (voice_codec.h), decompressing
// what other players sent to 16-bit mono PCM at 11000 Hz, and the in-game
// speaking indicator.
//
// Capture comes from a source the program gives (a capture device, or a
// test source); without one nothing is ever recorded. Compressed voice is
// handed out in packets of at most kVoiceMaxFrameBytes.
//
// Threading: main thread only; a source's Read is called from
// GetAvailableVoice on the main thread.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/online/voice_codec.h"

namespace Yx {

// Captured 16-bit mono PCM at 11000 Hz.
class VoiceCaptureSource {
public:
    virtual ~VoiceCaptureSource() = default;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // Up to capacity samples captured since the last read; answers how many.
    virtual uint32_t Read(int16_t* out, uint32_t capacity) = 0;
};

// Opens the source a PlatformVoice without one records from, on its first
// recording; null: nothing is recorded. The program installs it at start-up
// (the capture device); tests give their sources directly.
using VoiceCaptureOpener = std::unique_ptr<VoiceCaptureSource> (*)();
// Answers the previous opener.
VoiceCaptureOpener SetDefaultVoiceCapture(VoiceCaptureOpener opener);

enum class VoiceResult : int32_t {
    kOk = 0,
    kNotRecording = 1,
    kNoData = 2,
    kBufferTooSmall = 3,
    kDataCorrupted = 4,
    kUnsupportedRate = 5,
};

class PlatformVoice {
public:
    // At most this much captured voice waits (2 s); older samples go.
    static constexpr uint32_t kMaxPendingSamples = 2 * kVoiceSampleRate;

    // source may be null (nothing is recorded); the caller keeps it alive.
    // A given source, even null, replaces the default one.
    void SetCaptureSource(VoiceCaptureSource* source);
    void StartRecording();
    void StopRecording();
    bool IsRecording() const { return m_recording; }
    // The compressed bytes GetVoice would hand out now.
    VoiceResult GetAvailableVoice(uint32_t* compressedBytes);
    // As much pending voice as one packet of capacity bytes holds.
    VoiceResult GetVoice(void* out, uint32_t capacity, uint32_t* written);
    // A packet from another player into out (capacity bytes); only
    // kVoiceSampleRate is offered.
    VoiceResult DecompressVoice(const void* packet, uint32_t size, void* out, uint32_t capacity, uint32_t* written,
                                uint32_t sampleRate);
    // The platform's indicator that user speaks in the game.
    void SetInGameVoiceSpeaking(uint64_t user, bool speaking);
    bool IsInGameVoiceSpeaking() const { return m_speaking; }

private:
    void Pull();
    // The samples one packet of capacity bytes holds.
    static uint32_t PacketSamples(uint32_t capacity);

    VoiceCaptureSource* m_source = nullptr;
    std::unique_ptr<VoiceCaptureSource> m_defaultSource;  // opened on the first recording
    bool m_sourceChosen = false;                          // given, or the default tried once
    VoiceEncoder m_encoder;
    std::vector<int16_t> m_pending;
    bool m_recording = false;
    bool m_speaking = false;
};

}  // namespace Yx
