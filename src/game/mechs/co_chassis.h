// CoChassis: a mech's chassis sounds and effects. An idle hum whose event
// parameter follows the mech's movement speed with a small wander, a turn
// and an aim-pitch sound the player controllers drive, a downed sound, and
// two effects only the local player's own mech shows. It keeps the sound
// groups its sounds come from loaded while any chassis uses them.
//
// Lock-step: all of it is presentation. The wander feeds only the idle
// sound's parameter, so it draws from LocalRandom(), never from the Game
// world's generator: whether audio runs on a machine cannot change the
// simulation. The local player's effects live in the LocalGame world's
// effect list, which no peer shares.
//
// Threading: main thread, in the tick of the entity's world.
#pragma once
#include <cstdint>

#include "audio/data/sound_cue.h"
#include "audio/sound_handle.h"
#include "core/array.h"
#include "core/name.h"
#include "core/range.h"
#include "core/vec3.h"
#include "effects/effect.h"
#include "effects/effect_instance.h"
#include "object/entity/component.h"
#include "resources/rs_ref.h"

namespace Yx {

class CoChassis : public Component {
    YX_RTTI_DECLARE(CoChassis)
public:
    // Seconds a sound group waits on the unload list after its last user.
    static constexpr float kSoundGroupUnloadDelay = 5.0f;

    static const AttributeList& GetAttributeList();
    // The entity's chassis, or null.
    static CoChassis* Of(const Entity* entity);

    CoChassis();
    ~CoChassis() override;

    // Starts the turn, aim-pitch and idle sounds that do not play yet.
    void StartSounds();
    // Stops the three sounds and the downed sound.
    void StopSounds();
    // StartSounds, and for the local player's mech its two effects.
    void StartPlayerChassis();
    // The turn (aim-pitch) sound's parameter takes |value| while it plays.
    void SetTurnSoundParameter(float value);
    void SetTiltSoundParameter(float value);
    void SetDowned(bool downed);

    // ---- Component.
    // Counts a user of each known sound group (off the unload list).
    void OnAdded() override;
    // Stops everything, ends the effects and gives the groups back.
    void OnRemoved() override;
    // dt: seconds.
    void Tick(float dt) override;

    // ---- What the player controllers write: the mech's movement speed,
    // the factor of the idle parameter.
    float idleSpeed = 0.0f;

    // ---- Attributes.
    vec3 soundOffset{0.0f, 5.0f, 0.0f};
    Range<float> idleFluctuateAmountRange{0.02f, 0.2f};
    Range<float> idleFluctuateRateRange{0.05f, 0.12f};
    SoundCue idleSound;
    Name idleSoundVelocityParamName;
    SoundCue aimPitchSound;
    SoundCue turnSound;
    Name turnSoundVelocityParamName;
    SoundCue downedSound;
    RsRef<Effect> orientedEffect;
    RsRef<Effect> worldSpaceEffect;
    Array<Name> soundGroups;

    // ---- State (tests read it).
    float IdleValue() const { return m_idleValue; }
    float IdleTarget() const { return m_idleTarget; }
    float IdleRate() const { return m_idleRate; }
    bool IsRising() const { return m_rising; }
    const EffectHandle& OrientedEffectHandle() const { return m_orientedEffect; }
    const EffectHandle& WorldEffectHandle() const { return m_worldEffect; }

private:
    vec3 SoundPosition() const;
    // The idle value's wander over dt seconds (the sound plays).
    void Wander(float dt);

    float m_idleTarget = 0.0f;
    float m_idleValue = 0.0f;
    float m_idleRate = 1.0f;
    bool m_rising = true;
    SoundHandle m_idleHandle;
    int32_t m_idleParameter = -1;
    SoundHandle m_aimHandle;
    int32_t m_aimParameter = -1;
    SoundHandle m_turnHandle;
    int32_t m_turnParameter = -1;
    SoundHandle m_downedHandle;
    EffectHandle m_orientedEffect;
    EffectHandle m_worldEffect;
    // OnAdded counted this chassis as a user of its sound groups.
    bool m_soundGroupsHeld = false;
};

}  // namespace Yx
