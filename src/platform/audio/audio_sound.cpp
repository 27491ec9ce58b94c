// A sound's sub-sounds, open state, sync points, length and release.
#include "platform/audio/audio_event_system.h"
#include "platform/audio/audio_system.h"
#include "platform/audio/audio_system_channel.h"
#include "platform/audio/audio_system_internal.h"

namespace Yx {

AudioResult AudioSound::GetSubSound(int index, AudioSound** out) {
    if (!out) {
        return kAudioErrInvalidArgument;
    }
    *out = nullptr;
    AudioOpenState state;
    GetOpenState(&state);
    if (state == AudioOpenState::Loading) {
        return kAudioErrNotReady;
    }
    if (state == AudioOpenState::Error) {
        // The result is read only after the acquire load in GetOpenState has shown that loading
        // ended.
        return m_openResult;
    }
    if (index != 0 || !m_sub) {
        return kAudioErrIndex;
    }
    *out = m_sub;
    return kAudioOk;
}

AudioResult AudioSound::GetOpenState(AudioOpenState* out) const {
    if (!out) {
        return kAudioErrInvalidArgument;
    }
    *out = AudioOpenState(m_state.load(std::memory_order_acquire));
    return kAudioOk;
}

AudioResult AudioSound::AddSyncPoint(uint32_t offset, AudioTimeUnit unit, int* outIndex) {
    if (!m_pcm) {
        // A sound with a ring is a stream and takes no sync points; without one, the samples are
        // not there yet.
        return m_ring ? kAudioErrInvalidArgument : kAudioErrNotReady;
    }
    uint32_t frame = unit == AudioTimeUnit::Ms ? MsToFrames(offset, m_pcm->rate) : offset;
    if ((unit != AudioTimeUnit::Ms && unit != AudioTimeUnit::Pcm) || frame > m_pcm->frames) {
        return AudioArgumentError("AudioSound::AddSyncPoint", "offset beyond the sound or unknown unit");
    }
    if (m_syncCount >= uint32_t(kAudioMaxSyncPoints)) {
        return kAudioErrMemory;
    }
    // Kept in ascending order; the index answered is the point's place.
    uint32_t at = m_syncCount;
    // Equal frames go behind those already stored. With points at 100 and 200, adding 150 answers
    // 1 and moves 200 from index 1 to 2, so indexes handed out earlier can shift.
    while (at > 0 && m_syncFrames[at - 1] > frame) {
        m_syncFrames[at] = m_syncFrames[at - 1];
        --at;
    }
    m_syncFrames[at] = frame;
    ++m_syncCount;
    if (outIndex) {
        *outIndex = int(at);
    }
    return kAudioOk;
}

AudioResult AudioSound::GetLength(uint32_t* ms) const {
    if (!ms) {
        return kAudioErrInvalidArgument;
    }
    *ms = 0;
    if (m_ring) {
        *ms = 0xFFFFFFFFu;  // a stream has no end
        return kAudioOk;
    }
    // A sound without samples of its own answers with its sub-sound's length. The product below
    // needs 64 bits: at 48000 Hz, frames * 1000 passes 32 bits after about 89 seconds.
    const AudioSound* sound = m_pcm ? this : m_sub;
    if (m_state.load(std::memory_order_acquire) != int32_t(AudioOpenState::Ready) || !sound || !sound->m_pcm) {
        return kAudioErrNotReady;
    }
    *ms = uint32_t(uint64_t(sound->m_pcm->frames) * 1000 / sound->m_pcm->rate);
    return kAudioOk;
}

AudioResult AudioSound::Release() {
    // Releasing a sub-sound releases its parent, so the caller must treat both pointers as gone.
    if (m_parent) {
        return m_parent->Release();
    }
    m_system->ReleaseSound(this);
    return kAudioOk;
}

}  // namespace Yx
