// CoIdleSound: an entity's ambient sound, played when the entity is made
// or again after random silent intervals, at the entity (3-D, following it)
// or everywhere. Scripts start and stop it (game.TriggerAmbientSound).
//
// Presentation only: whether a sound plays is the audio system's answer
// (no device, voice limits), so the silence countdown and its draws
// (LocalRandom) never reach the Game world's state, its checksum or its
// trace. Threading: main thread, inside its world's tick.
#pragma once
#include <cstdint>

#include "audio/data/sound_cue.h"
#include "audio/sound_handle.h"
#include "core/range.h"
#include "object/entity/component.h"

namespace Yx {

class CoIdleSound : public Component {
    YX_RTTI_DECLARE(CoIdleSound)
public:
    static const AttributeList& GetAttributeList();
    static constexpr float kTicksPerSecond = 30.0f;

    static CoIdleSound* Of(const Entity* entity);

    // Stops a playing sound at once, then starts it again (3-D only with a
    // transform).
    void Play();
    // Lets a playing sound fade out.
    void Stop();
    bool IsPlaying() const;

    void OnAdded() override;
    void OnRemoved() override;
    void Tick(float dt) override;

    int32_t SilenceCountdown() const { return m_silenceCountdown; }

    // Attributes.
    bool playOnCreation = true;
    bool playSoundInIntervals = false;
    bool sound3D = true;
    Range<float> silentInterval{7.0f, 10.0f};  // seconds
    SoundCue ambientSound;

private:
    int32_t m_silenceCountdown = 0;  // ticks
    SoundHandle m_sound;
};

}  // namespace Yx
