// CoResource: a collectable pickup (scrap, loot or cash). Scrap that lies
// near a player's mech is picked up; suction, the resource gatherer and,
// with PickupOnDie, its killer collect the others. Collecting happens once:
// scrap is shared out among the players, loot counts toward the mission's
// loot, cash goes to the war chest; the collector's statistics grow, an
// effect and a sound play and the entity goes. Scrap nobody takes de-rezzes
// after its lifetime (CoDerez).
//
// Lock-step: the countdowns, the flags and the body switch are Game-world
// state; the effect's direction is drawn from SimRandom, only when an
// effect is set. The loot icon, the loot notice, the effect and the sound
// are written, never read. Threading: main thread, inside the Game tick.
#pragma once
#include <cstdint>

#include "audio/data/sound_cue.h"
#include "effects/effect.h"
#include "game/components/data/resource_type.h"
#include "object/entity/component.h"
#include "physics/components/physics_rigid_body.h"
#include "resources/rs_ref.h"

namespace Yx {

class CoResource : public Component {
    YX_RTTI_DECLARE(CoResource)
public:
    static const AttributeList& GetAttributeList();
    static constexpr float kTicksPerSecond = 30.0f;

    static CoResource* Of(const Entity* entity);

    // Collects for collector (null: none); a second call only removes the
    // entity again (nothing more with PickupOnDie).
    void Collect(Entity* collector);
    // disable: a pickup with a rigid body becomes a plain transform; else a
    // plain transform gets its saved body back on layer kLAYER_FastDebris.
    void SetPhysicsEnabled(bool disable);

    void HandleMessage(Message& message) override;
    void Tick(float dt) override;
    void HashSyncState(SyncStateHash& hash) const override;

    // Seconds; storing also restarts the body ticks (x 30, truncated).
    float GetRigidBodyLifetime() const { return m_rigidBodyLifetime; }
    void SetRigidBodyLifetime(float seconds);
    int32_t BodyTicks() const { return m_bodyTicks; }
    void SetBodyTicks(int32_t ticks) { m_bodyTicks = ticks; }
    bool IsCollected() const { return m_collected; }

    // Attributes (seconds and world units).
    RsRef<Effect> effect;
    SoundCue pickupSound;
    float resourceAmount = 10.0f;
    float lifetime = 30.0f;
    float derezLifetime = 10.0f;
    float derezFadeTime = 15.0f;
    float pickupDistance = 3.0f;
    bool pickupOnDie = false;
    bool alive = false;
    ResourceType type = kRT_Scrap;
    // Set by suction when it pulls the pickup; cleared after every tick.
    bool pulledThisTick = false;

private:
    void Award(Entity& self, Entity* collector);
    void AwardScrap(int32_t collectorIndex);
    void StartEffect(Entity& self, Entity* collector, const vec3& position);
    void Remove(Entity& self);
    void TickScrap(Entity& self, float dt);
    void HandToDerez(Entity& self);
    void CheckProximity(Entity& self);
    void ShowLootIcon(Entity& self);

    RsRef<PhysicsRigidBody> m_savedBody;
    float m_rigidBodyLifetime = 5.0f;
    bool m_collected = false;
    int32_t m_pickupCountdown = 8;  // ticks
    int32_t m_pickupInterval = 8;   // ticks
    int32_t m_bodyTicks = 150;      // 0: off or not counting
};

}  // namespace Yx
