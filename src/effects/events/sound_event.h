// SoundEvent: the effect event that plays a sound cue as a 3-D sound where
// the effect is, keeps it there while the effect moves (or at the point of
// the owner's spline nearest the listener), and stops it when the effect is
// stopped or killed. The instance holds only the sound's handle; the audio
// manager owns the sound.
//
// Lock-step: sounds are presentation, but a world-0 event decides when its
// effect ends. A handle stops resolving for local reasons (no output, the
// listener's cut-off, retrigger limits, stealing), so a world-0 instance
// keeps its own clock on simulation time: a one-shot cue finishes once its
// start delay and duration from the cue table have passed, a looping cue
// only when stopped or killed, a cue without properties at its first tick.
// Other worlds finish when the handle stops resolving. Threading: main
// thread only.
#pragma once
#include <cstdint>

#include "audio/data/sound_cue.h"
#include "audio/audio_manager.h"
#include "audio/sound_handle.h"
#include "core/array.h"
#include "effects/event.h"

namespace Yx {

class SoundEvent : public Event {
    YX_RTTI_DECLARE(SoundEvent)
public:
    static const AttributeList& GetAttributeList();

    // Kind bit kEVK_Sound.
    EventInstance* CreateInstance(EffectInstance& effect, int32_t index, int32_t kindMask, const Transform& parent,
                                  float scale, int32_t world, Entity* owner) const override;

    SoundCue soundCue;
};

class SoundEventInstance : public EventInstance {
    YX_RTTI_DECLARE(SoundEventInstance)
public:
    SoundEventInstance(const SoundCue& cue, const Transform& parent, Entity* owner, const EffectInstance& effect,
                       int32_t index, int32_t world);
    // Stops a sound that still plays, as Stop does.
    ~SoundEventInstance() override;

    // The gore filter, then the cue at the instance's position; state 0.
    void Start() override;
    // Stops the sound without cutting it; state 1 (Start plays anew).
    void Stop() override;
    // Nothing once ending or finished; else forgets the spline, stops; 5.
    void Kill() override;
    void UnloadResources() override {}
    void SetTransform(const Transform& parent) override { SetTransformWithOffset(parent); }
    // Whether the cue resolves.
    bool IsLive() const override;
    int32_t Tick(float dt) override;
    // Null clears it.
    void SetSpline(const Spline* spline) override { m_spline = spline; }

    const SoundHandle& Sound() const { return m_sound; }
    int32_t State() const { return m_state; }

private:
    // The stop of Stop and the destructor.
    void StopSound();
    // World 0's own end: seconds after Start, or negative for never.
    void ComputeSimulationLength();

    SoundCue m_cue;
    SoundHandle m_sound;
    int32_t m_state = kFXS_NotStarted;
    const Spline* m_spline = nullptr;
    Array<SoundPathSegment> m_path;  // the spline's segments, reused each tick
    float m_elapsed = 0.0f;          // world 0: simulation seconds since Start
    float m_length = 0.0f;           // world 0: seconds to play; negative: until stopped
};

}  // namespace Yx
