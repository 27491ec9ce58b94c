// CoSelfDestruct: makes its entity blow up. Five triggers set it off: the
// entity's death, a damage message, a hard collision of its rigid body (or
// a fast character contact), an entity entering a perimeter region around
// it, and a burning fuse. An "unlit fuse" turns the first trigger into a
// delay. The blow-up (Explode) runs once: the explosion at the entity, its
// sound and the sound filter, the remains, then the kill through the
// damageable (or the entity's destruction).
//
// Lock-step: the fuses, the blow-up and the remains are Game-world state;
// every draw comes from GetRNG in a fixed order (the fuses when added; per
// remains its offset, velocity and angular impulse). The sound, the sound
// filter (by the distance to the local player) and the alert flash's tint
// are local and read back by nothing. Reports of the physics listeners
// arrive at the fixed point of the tick where the physics layer dispatches
// them. Main thread only.
//
// Ownership: the component owns its explosion record, its perimeter region
// and its reference of the collision listener; the owner and the ignore
// list are counted handles.
#pragma once
#include <cstdint>

#include "audio/data/sound_cue.h"
#include "audio/data/sound_filter_data.h"
#include "core/array.h"
#include "core/range.h"
#include "core/vec3.h"
#include "object/entity/component.h"
#include "object/entity/entity_ref.h"
#include "object/prototype/prototype_ref.h"
#include "physics/components/co_physics.h"
#include "physics/world/collision_layers.h"
#include "profile/data/achievement_ids.h"
#include "sim/game_enums.h"

namespace Yx {

class RegionListener;
class RigidBodyListener;
struct ExplosionData;

class CoSelfDestruct : public Component, public IPhysicsEventListener {
    YX_RTTI_DECLARE(CoSelfDestruct)
public:
    static const AttributeList& GetAttributeList();

    // At most this many remains per blow-up, and live entities on the
    // ignore list; more is logged once and left out.
    static constexpr uint32_t kMaxRemains = 64;
    static constexpr uint32_t kMaxIgnored = 64;

    CoSelfDestruct();
    ~CoSelfDestruct() override;

    static CoSelfDestruct* Of(const Entity* entity);

    // ---- Component.
    void HandleMessage(Message& message) override;
    void OnAdded() override;
    void Tick(float dt) override;
    void OnSiblingAdded(Component& sibling) override;
    void OnSiblingRemoved(Component& sibling) override;
    void HashSyncState(SyncStateHash& hash) const override;

    // ---- Physics reports.
    void OnRegionEvents(const Array<TrackedEntry>& entered, const Array<TrackedEntry>& left) override;
    void OnCollisionEvents(const Array<PhysicsContact>& added, const Array<PhysicsContact>& removed) override;
    void OnCharacterContacts(const Array<PhysicsContact>& contacts) override;

    // The blow-up; every trigger calls it. With an unlit fuse the first call
    // only lights it.
    void Explode();
    // Lights the fuse with seconds left (a mine layer's detonation).
    void LightFuse(float seconds) {
        m_fuseLit = true;
        m_fuseTime = seconds;
    }

    // The entity credited with the explosion (null: none; the entity itself
    // is credited then).
    void SetOwner(Entity* owner);
    Entity* GetOwner() const;
    // The owner while it resolves, else the entity itself.
    Entity* CreditedEntity() const;
    // Contacts with entity never trigger. Entries that no longer resolve
    // are dropped first; an entity already listed, stale or beyond
    // kMaxIgnored live entries is not added (the last logged).
    void AddToIgnoreList(Entity* entity);
    uint32_t IgnoredCount() const { return m_ignored.Count(); }

    // ---- Accessor keys.
    bool GetTriggerOnCollision() const { return m_triggerOnCollision; }
    // Makes or removes the rigid body's collision listener.
    void SetTriggerOnCollision(bool on);
    bool GetTriggerOnPerimeter() const { return m_triggerOnPerimeter; }
    // Makes or destroys the perimeter region.
    void SetTriggerOnPerimeter(bool on);
    ExplosionData* GetExplosion() const { return m_explosion; }
    // Takes explosion (null: none), deleting the record held before.
    void SetExplosion(ExplosionData* explosion);

    // ---- Runtime state, read by the tests and the script functions.
    bool IsFuseLit() const { return m_fuseLit; }
    float FuseTime() const { return m_fuseTime; }          // seconds left
    float UnlitFuseTime() const { return m_unlitFuseTime; }  // -1: none
    bool IsDelayedByTrigger() const { return m_delayed; }
    bool HasExploded() const { return m_exploded; }
    bool HasPerimeterRegion() const { return m_region != nullptr; }
    bool HasCollisionListener() const { return m_collisionListener != nullptr; }

    // Set by the weapon that spawns the entity: the explosion's scale and
    // the damageable's death-explosion factor.
    float damageScale = 1.0f;
    // Set by components that trigger the blow-up: where the remains spawn
    // and how they are turned.
    bool overrideRemainsPosition = false;
    vec3 remainsPosition{0.0f, 0.0f, 0.0f};
    bool overrideRemainsOrientation = false;
    quat remainsOrientation{0.0f, 0.0f, 0.0f, 1.0f};

    // ---- Prototype keys, in registration order.
    bool triggerOnDeath = true;
    float terrainCollisionThreshold = 0.0f;
    float charRelVelExplosionThreshold = 0.0f;
    float objectCollisionThreshold = 0.0f;
    vec3 terrainCollisionDampeningDirection{0.0f, 1.0f, 0.0f};  // local
    float terrainCollisionDampeningAmount = 0.0f;
    float timeToLive = 0.0f;  // seconds; holds back the perimeter only
    bool triggerOnDamage = false;
    bool destroyEntityOnDestruct = false;
    CollisionQuery collisionQuery = kQUERY_Damageable;
    float perimeterRadius = -1.0f;  // world units; <= 0: no region
    bool perimeterEnemyOnly = true;
    bool perimeterTargetOnly = false;
    bool allowsIgnorePerimeter = false;
    Range<float> fuseTimeRange{-1.0f, -1.0f};      // seconds
    Range<float> unlitFuseTimeRange{-1.0f, -1.0f};  // seconds
    SoundFilterData filterData;
    SoundCue explosionSound;
    PrototypeRef remainsProto;
    uint32_t remainsCount = 1;
    vec3 remainsProtoVelocityMin{0.0f, 0.0f, 0.0f};  // world
    vec3 remainsProtoVelocityMax{0.0f, 0.0f, 0.0f};
    vec3 remainsProtoAngularImpulseMin{0.0f, 0.0f, 0.0f};
    vec3 remainsProtoAngularImpulseMax{0.0f, 0.0f, 0.0f};
    vec3 remainsPositionOffsetMin{0.0f, 0.0f, 0.0f};  // the entity's frame
    vec3 remainsPositionOffsetMax{0.0f, 0.0f, 0.0f};
    float remainsAISleepTime = 0.0f;  // seconds
    bool remainsArePersistent = true;
    // Carried for data and scripts; nothing here reads it.
    AchievementIDTypes achievementID = kACHV_DEFAULT;
    vec3 alertColor{1.0f, 0.0f, 0.0f};
    float alertIncandescence = 0.5f;
    float alertTime = 0.0f;                 // seconds before the blow-up
    float alertFlashStartInterval = 1.0f;   // seconds
    float alertFlashEndInterval = 0.25f;    // seconds
    float damageModifiers[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // by ArmorTypes

private:
    bool IsAlertFlashing() const;
    void ResetAlertTint();
    void TickAlertFlash();
    void MakeCollisionListener();
    void RemoveCollisionListener();
    void MakePerimeterRegion();
    void DestroyPerimeterRegion();
    // The contacts may trigger: the trigger is on, nothing delayed or
    // exploded it, and the entity has a transform.
    bool ContactsCount(bool trigger) const;
    bool IsIgnored(const Entity& entity) const;
    void SpawnRemains(Entity& self, Entity* credited);

    bool m_triggerOnCollision = false;
    bool m_triggerOnPerimeter = false;
    ExplosionData* m_explosion = nullptr;

    bool m_fuseLit = false;
    float m_fuseTime = -1.0f;
    float m_unlitFuseTime = -1.0f;
    bool m_delayed = false;
    bool m_exploded = false;
    bool m_useRemainsOffset = false;
    EntityRef m_owner;
    Array<EntityRef> m_ignored;
    RegionListener* m_region = nullptr;
    RigidBodyListener* m_collisionListener = nullptr;
};

}  // namespace Yx
