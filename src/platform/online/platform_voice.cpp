/*
 * Records voice into packets and decodes received ones. Pull moves samples from the capture source
 * into m_pending; GetAvailableVoice and GetVoice both pull first, then size or encode one frame
 * from its front. Both answer only between StartRecording and StopRecording, while DecompressVoice
 * works without recording.
 */
#include "platform/online/platform_voice.h"

#include <algorithm>
#include <atomic>

#include "core/seam_registry.h"

namespace Yx {

namespace {
std::atomic<VoiceCaptureOpener> g_defaultCapture{nullptr};
}  // namespace

// Empty, nothing is captured and voice is only received.
YX_OPTIONAL_SEAM("SetDefaultVoiceCapture", "platform/online", g_defaultCapture.load() != nullptr);

VoiceCaptureOpener SetDefaultVoiceCapture(VoiceCaptureOpener opener) { return g_defaultCapture.exchange(opener); }

void PlatformVoice::SetCaptureSource(VoiceCaptureSource* source) {
    // The old source may be the one m_defaultSource owns, so it is stopped and replaced before the
    // reset destroys it.
    if (m_recording && m_source != nullptr)
        m_source->Stop();
    m_source = source;
    m_sourceChosen = true;
    m_defaultSource.reset();
    if (m_recording && m_source != nullptr)
        m_source->Start();
}

void PlatformVoice::StartRecording() {
    if (m_recording)
        return;
    m_recording = true;
    m_encoder.Reset();
    // The device opens only once someone talks, and a failed open is not
    // retried every time the talk key goes down.
    if (!m_sourceChosen) {
        // Set even when no opener is installed, so an opener installed later has no effect on this
        // object.
        m_sourceChosen = true;
        if (const VoiceCaptureOpener opener = g_defaultCapture.load())
            m_defaultSource = opener();
        m_source = m_defaultSource.get();
    }
    if (m_source != nullptr)
        m_source->Start();
}

void PlatformVoice::StopRecording() {
    if (!m_recording)
        return;
    m_recording = false;
    if (m_source != nullptr)
        m_source->Stop();
    // Voice that GetVoice has not taken by now is lost.
    m_pending.clear();
}

void PlatformVoice::Pull() {
    if (m_source == nullptr)
        return;
    int16_t chunk[512];
    for (uint32_t read; (read = m_source->Read(chunk, 512)) > 0;) {
        // The min keeps the insert inside chunk should a source answer more than it was asked for.
        m_pending.insert(m_pending.end(), chunk, chunk + std::min<uint32_t>(read, 512));
        if (read < 512)
            break;
    }
    // Drops from the front, so the newest two seconds stay: at 11000 Hz, 22500 waiting samples
    // lose their oldest 500.
    if (m_pending.size() > kMaxPendingSamples)
        m_pending.erase(m_pending.begin(), m_pending.end() - kMaxPendingSamples);
}

uint32_t PlatformVoice::PacketSamples(uint32_t capacity) {
    // Each byte after the header holds two samples, so 10 such bytes carry 20, up to the frame
    // limit. The size test comes first because the unsigned subtraction would wrap for a capacity
    // below the header.
    return capacity < VoiceFrameBytes(1) ? 0 : std::min(kVoiceMaxFrameSamples, (capacity - kVoiceFrameHeaderBytes) * 2);
}

VoiceResult PlatformVoice::GetAvailableVoice(uint32_t* compressedBytes) {
    *compressedBytes = 0;
    if (!m_recording)
        return VoiceResult::kNotRecording;
    Pull();
    if (m_pending.empty())
        return VoiceResult::kNoData;
    // Sizes a single frame; a longer backlog takes several GetVoice calls.
    const uint32_t count = std::min<uint32_t>(uint32_t(m_pending.size()), kVoiceMaxFrameSamples);
    *compressedBytes = VoiceFrameBytes(count);
    return VoiceResult::kOk;
}

VoiceResult PlatformVoice::GetVoice(void* out, uint32_t capacity, uint32_t* written) {
    *written = 0;
    if (!m_recording)
        return VoiceResult::kNotRecording;
    Pull();
    if (m_pending.empty())
        return VoiceResult::kNoData;
    const uint32_t count = std::min<uint32_t>(uint32_t(m_pending.size()), PacketSamples(capacity));
    // Nothing has been removed yet, so the same samples can be fetched again with a larger buffer.
    if (count == 0)
        return VoiceResult::kBufferTooSmall;
    *written = m_encoder.EncodeFrame(m_pending.data(), count, static_cast<uint8_t*>(out), capacity);
    m_pending.erase(m_pending.begin(), m_pending.begin() + count);
    return VoiceResult::kOk;
}

VoiceResult PlatformVoice::DecompressVoice(const void* packet, uint32_t size, void* out, uint32_t capacity,
                                           uint32_t* written, uint32_t sampleRate) {
    *written = 0;
    if (sampleRate != kVoiceSampleRate)
        return VoiceResult::kUnsupportedRate;
    const int32_t bytes =
        DecodeVoicePacket(static_cast<const uint8_t*>(packet), size, static_cast<int16_t*>(out), capacity);
    // A negative count marks a packet that cannot be decoded; written stays 0.
    if (bytes < 0)
        return VoiceResult::kDataCorrupted;
    *written = uint32_t(bytes);
    return VoiceResult::kOk;
}

void PlatformVoice::SetInGameVoiceSpeaking(uint64_t, bool speaking) { m_speaking = speaking; }

}  // namespace Yx
