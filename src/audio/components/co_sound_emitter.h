// CoSoundEmitter: plays one positional cue at its entity from the moment the
// entity has a transform, keeps it there (or at the point of the entity's
// trigger volume or spline nearest the listener), mutes it on request and
// stops it when removed or, when asked to, when its entity is killed. The
// cue is started with the keep flag, so the audio manager restarts it when
// it ends or comes back into range: it repeats until stopped.
//
// Presentation: it is ticked with the simulation but only drives a sound;
// nothing it answers reaches the Game world. A static emitter costs one
// transform-chain version comparison per tick. Threading: main thread.
#pragma once
#include <cstdint>

#include "audio/audio_manager.h"
#include "audio/data/sound_cue.h"
#include "audio/sound_handle.h"
#include "core/array.h"
#include "core/vec3.h"
#include "object/entity/component.h"

namespace Yx {

class CoTransform;

class CoSoundEmitter : public Component {
    YX_RTTI_DECLARE(CoSoundEmitter)
public:
    static const AttributeList& GetAttributeList();

    // Stops a playing sound (the manager frees it).
    ~CoSoundEmitter() override;
    // A KilledMessage stops the sound when stopOnEntityKilled is set.
    void HandleMessage(Message& message) override;
    // Stops the sound without cutting it.
    void OnRemoved() override;
    // Repositions the sound when it follows a shape or its transform chain
    // moved, then applies Mute.
    void Tick(float dt) override;
    // A transform starts the sound (a trigger volume as the transform makes
    // it follow the volume); a spline makes it follow the spline.
    void OnSiblingAdded(Component& sibling) override;

    // Where the sound is placed: the transform's position, or the point of
    // the trigger volume's box or the spline nearest the listener.
    vec3 GetSoundPosition();

    const SoundHandle& Sound() const { return m_sound; }
    bool FollowsVolume() const { return m_followsVolume; }
    bool FollowsSpline() const { return m_followsSpline; }

    // Attributes.
    SoundCue sound;
    bool mute = false;
    bool stopOnEntityKilled = false;

private:
    void StopSound();
    CoTransform* Transform() const;
    static vec3 TransformPosition(CoTransform& transform);

    SoundHandle m_sound;
    bool m_followsVolume = false;
    bool m_followsSpline = false;
    uint64_t m_chainVersion = 0;
    Array<SoundPathSegment> m_path;  // the spline's segments, reused
};

}  // namespace Yx
