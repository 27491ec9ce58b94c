// What the gameplay components give combat at start-up: the AI's gameplay
// seam (itself the buffs') extended with the buff generator (its start and
// life, and releasing what it affects), for the weapons and emplacements
// below, and the projectiles: a weapon's launch set-up of a CoProjectile
// and a CoSlowProjectileAI, the holder's buff looks on a projectile, and
// the ramming projectile of a flung body part.
//
// Threading: main thread, inside the Game world's tick.
#pragma once

#include "game/ai/ai_gameplay.h"

namespace Yx {

class ComponentsCombatGameplay : public AiCombatGameplay {
public:
    bool GetBuffGenerator(const Entity& entity, BuffGeneratorState& out) const override;
    void ReleaseAffectedEntities(Entity& generator) override;
    // The weapon's calls in order: owner, homing target (reported when the
    // homing value is not 0), its fields, the aimed point, the target entity.
    bool LaunchProjectile(Entity& projectile, const ProjectileLaunch& launch) override;
    CoPhysics* AddRammingProjectile(Entity& gib, const RsRef<PhysicsRigidBody>& body, int32_t layer,
                                    float rammingDamage, Entity& owner) override;
    void SetSlowProjectileTarget(Entity& projectile, const vec3& point, float fraction) override;
    // A ray shot's tracer: its CoBullet (added when missing) set to fly.
    bool SetBulletFlight(Entity& bullet, const BulletFlight& flight) override;
    // An emplacement's upgrade: its CoMineLayer fuses its mines.
    void DetonateMines(Entity& layer) override;
    // A projectile shows the looks of source's active buffs at intensity 1.
    void ApplyBuffVisuals(Entity& source, Entity& target) override;

    // The pickups and the de-rez fade (components_pickups_gameplay.cpp).
    void AddDerez(Entity& entity, float seconds) override;
    void CopyDerez(Entity& entity, const Entity& timingSource) override;
    void AddDefaultDerez(Entity& entity) override;
    bool HasDerez(const Entity& entity) const override;
    void StartDeathDerez(Entity& entity, float delay, float duration, float thirdTime, bool sink) override;
    bool GetResource(const Entity& entity, ResourceState& out) const override;
    void MarkResourceSucked(Entity& resource) override;
    bool CollectResource(Entity& resource, Entity* collector) override;
    void SetResourcePhysicsEnabled(Entity& resource, bool enabled) override;
    void SetResourceBodyTicks(Entity& resource, int32_t ticks) override;
    bool ReclaimStoppedGib() override;
    Entity* GetGatheredFor(const Entity& gatherer) const override;
    void SetGatheredFor(Entity& gatherer, Entity& gatheredFor) override;
};

// Installs the seam above; done once before main.
void InstallComponentsGameplay();

}  // namespace Yx
