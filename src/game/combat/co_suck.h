// CoSuck: pulls things toward its entity while active. Each Game tick it
// gives loose physics bodies and players on the ground a horizontal impulse
// toward itself, or (resource-only) pulls the resources lying around along
// the full offset and collects those that come within MinRange, for the
// emplacement's owner when its entity is a placed emplacement. Scripts
// start and stop it; turret messages switch it when CanBeDisabled.
//
// Lock-step: the passes walk the Game world's component lists in list
// order, and every impulse is only accumulated into the physics component
// for the next physics step. The sounds are one machine's: the stress
// sounds are sized by the session's occupied slots, and nothing reads a
// sound back.
//
// Ownership: the component holds the handles of the sounds it started;
// StopSucking (or a new start) ends them. Threading: main thread, inside
// the Game world's tick.
#pragma once
#include <cstdint>

#include "audio/data/sound_cue.h"
#include "audio/sound_handle.h"
#include "core/array.h"
#include "core/vec3.h"
#include "object/entity/component.h"

namespace Yx {

class CoPhysics;

class CoSuck : public Component {
    YX_RTTI_DECLARE(CoSuck)
public:
    static const AttributeList& GetAttributeList();

    CoSuck() = default;
    static CoSuck* Of(const Entity* entity);

    // ---- Component.
    void HandleMessage(Message& message) override;
    void OnAdded() override;
    void Tick(float dt) override;
    void HashSyncState(SyncStateHash& hash) const override;

    // Starts sucking at strength (a factor on every impulse) and the sounds;
    // sounds of an earlier start are stopped first.
    void StartSucking(float strength);
    // Lets every sound end and stops sucking.
    void StopSucking();

    bool IsActive() const { return m_active; }
    float Strength() const { return m_strength; }
    // The factor on every impulse, without starting or stopping anything: a
    // player mech's attraction grows it with its radius.
    void SetStrength(float strength) { m_strength = strength; }
    const SoundHandle& SuckSoundHandle() const { return m_suckSound; }
    const Array<SoundHandle>& StressSounds() const { return m_stressSounds; }

    // ---- Keys (ranges in world units, horizontal; impulses per second).
    float minRange = 0.0f;
    float maxRange = 0.0f;
    float impulse = 0.0f;
    float impulseLoot = 0.0f;
    float impulsePlayer = 0.0f;
    SoundCue suckSound;
    SoundCue stressSound;
    bool beginActive = false;
    bool resourceSuckOnly = false;
    bool canBeDisabled = true;

private:
    void ResourcePass(Entity& self, float dt);
    void BodyPass(Entity& self, float dt);
    void PlayerPass(Entity& self, float dt);
    // magnitude along direction, scaled by 1 / the horizontal distance
    // (nothing at 0); a player's stress sound follows target.
    void Pull(CoPhysics& physics, Entity& target, const vec3& direction, float horizontal, float magnitude);
    void StopSounds();

    float m_strength = 1.0f;
    bool m_active = false;
    SoundHandle m_suckSound;
    Array<SoundHandle> m_stressSounds;
};

}  // namespace Yx
