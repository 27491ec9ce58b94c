// CombatGameplay: what combat asks of the gameplay subsystems above it —
// buffs and gib descriptions, the AI and its damage response tables, and
// the gameplay components (team, derez, kill counter, buff generator,
// bullet, interaction, mine layer, projectile, ragdoll gib, resource, slow
// projectile). Those libraries sit above combat, so combat declares the
// seam here and they install their implementation at start-up.
//
// Until then nothing is applied and every query answers none: no buff, no
// damage states, parts or pairs, no team, derez, unit type, kill count,
// generator, bullet, projectile, mine, resource or gib. Main thread, inside
// the Game world's tick; the seam does not own what it is given.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/vec3.h"
#include "game/combat/combat_gameplay_data.h"
#include "game/combat/data/combat_refs.h"
#include "object/entity/entity_handle.h"

namespace Yx {

class CoPhysics;
class Entity;

class CombatGameplay {
public:
    // The handle a buff application answers when nothing was applied.
    static constexpr int32_t kNoBuff = -1;

    virtual ~CombatGameplay() = default;

    // ---- Buffs (Buff::ApplyToEntity, Buff::ApplyRefToEntity).
    // Unless forced the buff is asked whether it may apply; answers the new
    // buff instance's handle, or kNoBuff.
    virtual int32_t ApplyBuff(const BuffRef& buff, Entity& target, Entity* source, bool forced, float scale) {
        return kNoBuff;
    }
    virtual int32_t ApplyBuffRef(Entity* source, bool flag, const vec3& impulse, const BuffRef& buff, Entity& target,
                                 Entity* instigator, float scale) {
        return kNoBuff;
    }

    // ---- Gib descriptions ("DamageStates", "DismembermentParts"), in order.
    virtual uint32_t GibDamageStateCount(const GibDataRef& gibs) const { return 0; }
    virtual bool GetGibDamageState(const GibDataRef& gibs, uint32_t index, GibDamageState& out) const { return false; }
    virtual uint32_t GibPartCount(const GibDataRef& gibs) const { return 0; }
    virtual bool GetGibPart(const GibDataRef& gibs, uint32_t index, GibDismembermentPart& out) const { return false; }

    // ---- Damage response tables: appends the pairs of type, in table order.
    virtual void CollectDamagePairs(const DamageResponseTableRef& table, DamageTypes type,
                                    Array<DamagePairView>& out) const {}

    // ---- AI controllers (CoControllerAI, CoControllerResourceGatherAI).
    virtual Entity* GetAITarget(const Entity& agent) const { return nullptr; }
    virtual void SetAITarget(Entity& agent, Entity* target) {}
    virtual void SetAISleepTime(Entity& agent, float seconds) {}
    virtual Entity* GetGatheredFor(const Entity& gatherer) const { return nullptr; }
    // Nothing for an entity without a CoControllerResourceGatherAI.
    virtual void SetGatheredFor(Entity& gatherer, Entity& gatheredFor) {}

    // ---- Gameplay components.
    // CoTeam::SetTeam (adds a CoTeam when the entity has none).
    virtual void SetTeam(Entity& entity, int32_t team, bool flag) {}
    // CoDerez: a new one fading over seconds, or the timing of another
    // entity's copied (an existing one is set instead of adding).
    virtual void AddDerez(Entity& entity, float seconds) {}
    virtual void CopyDerez(Entity& entity, const Entity& timingSource) {}
    // A CoDerez of the factory's default timing (nothing when the entity has
    // one); whether the entity has one.
    virtual void AddDefaultDerez(Entity& entity) {}
    virtual bool HasDerez(const Entity& entity) const { return false; }
    // A dead body's fade: an existing CoDerez gets the delay, the duration,
    // the third time and sink and starts over; without one a new CoDerez
    // (sink, delay, duration) is added. Seconds.
    virtual void StartDeathDerez(Entity& entity, float delay, float duration, float thirdTime, bool sink) {}
    virtual bool GetOxilTeam(const Entity& entity, OxilTeamInfo& out) const { return false; }
    // The faction of the entity's CoTeam (FactionType); 0 (neutral) without.
    virtual int32_t GetFaction(const Entity& entity) const { return 0; }
    // CoKillCounter: told of a kill its entity made; false without one.
    virtual bool NotifyKill(Entity& killer, Entity& victim) { return false; }
    virtual bool GetBuffGenerator(const Entity& entity, BuffGeneratorState& out) const { return false; }
    virtual void ReleaseAffectedEntities(Entity& generator) {}
    // CoBuffGenerator: StartActive and its linked record's enabled flag
    // become active (the record's entity list emptied when deactivating).
    virtual void SetBuffGeneratorActive(Entity& generator, bool active) {}
    // CoBullet: false without one.
    virtual bool SetBulletFlight(Entity& bullet, const BulletFlight& flight) { return false; }
    // CoInteraction (tested by type).
    virtual bool HasInteraction(const Entity& entity) const { return false; }
    // CoMineLayer::DetonateMines.
    virtual void DetonateMines(Entity& layer) {}
    // CoProjectile: false without one.
    virtual bool LaunchProjectile(Entity& projectile, const ProjectileLaunch& launch) { return false; }
    // A CoProjectile on gib with the rigid body on layer, ramming damage
    // owned by owner; null (nothing added) without the projectile component.
    virtual CoPhysics* AddRammingProjectile(Entity& gib, const RsRef<PhysicsRigidBody>& body, int32_t layer,
                                            float rammingDamage, Entity& owner) {
        return nullptr;
    }
    // CoRagdollGib::ReclaimStoppedGib: false when no gib can be had.
    virtual bool ReclaimStoppedGib() { return false; }
    // CoResource.
    virtual bool GetResource(const Entity& entity, ResourceState& out) const { return false; }
    virtual void MarkResourceSucked(Entity& resource) {}
    virtual bool CollectResource(Entity& resource, Entity* collector) { return false; }
    virtual void SetResourcePhysicsEnabled(Entity& resource, bool enabled) {}
    // The rigid-body lifetime countdown restarts at ticks.
    virtual void SetResourceBodyTicks(Entity& resource, int32_t ticks) {}
    // CoSlowProjectileAI::SetTarget (point, fraction).
    virtual void SetSlowProjectileTarget(Entity& projectile, const vec3& point, float fraction) {}
    // BuffVisuals::Apply: target takes on the look of source's active buffs.
    virtual void ApplyBuffVisuals(Entity& source, Entity& target) {}
};

// The installed seam (never null: the defaults when none); Set answers the
// previously installed one (null: none).
CombatGameplay& GetCombatGameplay();
CombatGameplay* SetCombatGameplay(CombatGameplay* gameplay);

}  // namespace Yx
