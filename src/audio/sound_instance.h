// SoundInstance: a started sound as the game drives it while it plays. The
// audio manager makes and frees every instance (memory tag "Sound"); owners
// know it only through a SoundHandle and stop it, they never free it. An
// instance may be delayed (no object yet), playing (an event of the layer,
// or a channel for a plain sample), or virtual (culled, kept, restarted by
// the update when audible again).
//
// Sounds are presentation: nothing here is read by the simulation, and no
// Game-world code branches on an instance's state. Threading: main thread,
// under the audio manager's use.
#pragma once
#include <cstdint>

#include "audio/sound_handle.h"
#include "core/name.h"
#include "core/slot_array.h"
#include "core/vec3.h"

namespace Yx {

class AudioEvent;
class AudioManager;

// The flag word of an instance.
enum SoundInstanceFlag : uint32_t {
    kSoundPlainSample = 0x1,      // the object is a channel
    kSound3D = 0x2,
    kSoundRetriggerRadius = 0x4,  // the cue has a retrigger radius
    kSoundCutoffRadius = 0x8,     // the cue has a cut-off radius
    kSoundUnloadOnSilence = 0x10,
    kSoundNoObject = 0x20,        // no object yet, or its event data freed
    kSoundKeep = 0x40,            // survives losing its object; restarted when audible
    kSoundMuted = 0x80,
    kSoundHeadRelative = 0x100,
    kSoundDelayed = 0x400,
    kSoundInBleep = 0x800,
    kSoundStreamed = 0x2000,
    // A streamed line whose recording still opens: its event starts once
    // it is open (the line code is kept, no object yet).
    kSoundAwaitingData = 0x4000,
};

class SoundInstance {
public:
    SoundInstance() = default;
    virtual ~SoundInstance() = default;
    SoundInstance(const SoundInstance&) = delete;
    SoundInstance& operator=(const SoundInstance&) = delete;

    // Sets the event's parameter at index (SoundCue::GetParameterIndex) to
    // value; an index below 0 is ignored.
    virtual void SetParameter(int32_t index, float value);
    // Keys the parameter at index off (the event plays its release) and
    // clears keep; without a usable parameter, stops as Stop does.
    virtual void KeyOffOrStop(int32_t index);
    // Stores the position of a 3-D sound and moves its object; nothing for
    // a 2-D sound.
    virtual void Set3DPosition(const vec3& position);
    // Stops the sound as its event ends (a fade where it has one) / at once;
    // either clears keep and the delayed start and ends its ducking.
    virtual void Stop() { Stop(false); }
    virtual void StopNow() { Stop(true); }
    // Whether the sound still plays or waits to (delayed, or kept virtual).
    virtual bool IsPlaying() const;
    // Linear volume factor of the object, finite and >= 0.
    virtual void SetVolume(float volume);
    // Pauses the object (the instance pause switch of other pieces).
    virtual void SetPaused(bool paused);
    // Mutes the object only.
    virtual void SetMuted(bool muted);
    // Sets the instance's mute flag and mutes the object when it changes.
    virtual void SetMuteFlag(bool muted);
    // Play position in seconds; 0 without object.
    virtual float GetPosition() const;
    // Loop region in seconds; end -1 means the sound's last millisecond.
    virtual void SetLoopPoints(float start, float end);
    // True while a sound of the object still loads.
    virtual bool IsBusy() const;
    // Whether the sound holds its start until its streamed data is there
    // (a sound loaded ahead and paused until its moment).
    virtual void SetWaitForData(bool wait) { m_waitForData = wait; }
    bool WaitsForData() const { return m_waitForData; }
    // Frees the cue's loaded data once the sound has ended.
    void MarkUnloadOnSilence() { m_flags |= kSoundUnloadOnSilence; }

    uint32_t Flags() const { return m_flags; }
    bool HasObject() const { return m_event != nullptr || m_hasChannel; }
    AudioEvent* Event() const { return m_event; }
    const vec3& Position() const { return m_position; }
    int32_t DuckingId() const { return m_duckingId; }
    const Name& CueName() const { return m_cueName; }

private:
    friend class AudioManager;
    int32_t Stop(bool immediate);

    AudioManager* m_manager = nullptr;
    uint32_t m_flags = 0;
    int32_t m_timer = 0;  // ms: the start delay while delayed, else to the next distance check
    AudioEvent* m_event = nullptr;
    uint32_t m_channel = 0;
    bool m_hasChannel = false;
    Name m_cueName;
    int32_t m_cueId = -1;
    bool m_plainSample = false;
    SoundHandle m_handle;
    int32_t m_lineCode = -1;  // of a streamed line holding a cache entry, else -1
    vec3 m_position{0.0f, 0.0f, 0.0f};
    int32_t m_duckingId = -1;
    bool m_waitForData = false;
};

// The sound handle of a slot of a handle table.
inline SoundHandle MakeSoundHandle(const PoolHandle<SoundInstance>& slot) {
    return slot.IsNull() ? SoundHandle{} : SoundHandle{slot.array, int32_t(slot.index), int32_t(slot.generation)};
}

// The instance a handle names; null for the null handle and for a handle
// whose instance is gone.
inline SoundInstance* ResolveSound(const SoundHandle& handle) {
    return handle.table != nullptr ? handle.table->Get(uint32_t(handle.index), uint32_t(handle.generation)) : nullptr;
}

}  // namespace Yx
