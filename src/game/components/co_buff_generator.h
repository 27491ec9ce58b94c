// CoBuffGenerator: applies its buff to every entity within a radius of its
// entity for as long as they stay (healing fields, slowing or damaging
// auras, a weapon's area effect). A standing partition query reports the
// entities that enter and leave; each entering entity gets one persistent
// instance with the generator's entity as instigator, each leaving one loses
// it. The looks fade towards the edge; a sound and a dialog play while it
// buffs; its life can be limited (counted in entity-ticks: one tick of
// buffing N entities costs N); it can require its entity to move fast; it
// tells its entity when it starts and stops affecting anything
// (GeneratorAffectingEntitiesMessage, GeneratorAffectingNoEntitiesMessage:
// game/combat/combat_messages.h).
//
// Lock-step: the affected list, the flags and the life are Game-world
// state, changed in the query's handle order. The fade's post and fog
// weight and the buffing sound are presentation and never read back.
// Ownership: the generator owns its query; the entries hold counted entity
// handles. Threading: main thread, inside the Game world's tick.
#pragma once
#include <cstdint>

#include "audio/data/sound_cue.h"
#include "audio/sound_handle.h"
#include "core/array.h"
#include "core/name.h"
#include "game/buffs/buff.h"
#include "object/entity/component.h"
#include "object/entity/entity_partition.h"
#include "object/entity/entity_ref.h"
#include "physics/world/collision_layers.h"

namespace Yx {

class CoBuffGenerator : public Component, public IEntityPartitionEventListener {
    YX_RTTI_DECLARE(CoBuffGenerator)
public:
    static const AttributeList& GetAttributeList();
    // Ticks per second of LifeDuration.
    static constexpr float kTicksPerSecond = 30.0f;
    // Squared speeds (units per second) of the moving-fast test: to stay
    // fast, and to become fast.
    static constexpr float kStayFastSquared = 25.0f;
    static constexpr float kBecomeFastSquared = 100.0f;

    struct AffectedEntity {
        EntityRef entity;
        Buff::Handle instance;
    };

    CoBuffGenerator() = default;
    // Releases the entries' handles without removing their buffs.
    ~CoBuffGenerator() override;
    CoBuffGenerator(const CoBuffGenerator&) = delete;
    CoBuffGenerator& operator=(const CoBuffGenerator&) = delete;

    static CoBuffGenerator* Of(const Entity* entity);

    // Nothing when unchanged, or when switching on a limited generator out
    // of life. Off releases the affected entities.
    void SetActive(bool value);
    // Stores radius (world units) and rebuilds the query; the next run then
    // also removes the buff from affected entities the new query lacks.
    void SetRadiusOfEffect(float radius);
    void SetBuff(const RsRef<Buff>& buff);
    // Replaces the buff the affected entities carry.
    void SetAppliedBuff(const RsRef<Buff>& buff);
    // Removes the instance from every affected entity; no message.
    void ReleaseAffectedEntities();
    // Each instance's fade and the buffing flag.
    void UpdateFade();

    // ---- Component.
    void HandleMessage(Message& message) override;
    void OnAdded() override;
    void Tick(float dt) override;
    void OnSiblingAdded(Component& sibling) override;
    void OnSiblingRemoved(Component& sibling) override;
    void HashSyncState(SyncStateHash& hash) const override;

    // ---- IEntityPartitionEventListener.
    void OnPartitionEvent(const Array<Entity*>& entered, const Array<Entity*>& left) override;

    float GetRadiusOfEffect() const { return m_radiusOfEffect; }
    const RsRef<Buff>& GetBuff() const { return m_buff; }
    const RsRef<Buff>& GetAppliedBuff() const { return m_appliedBuff; }
    bool IsActive() const { return active; }
    bool IsBuffing() const { return m_buffing; }
    int32_t GetLife() const { return m_life; }
    const Array<AffectedEntity>& Affected() const { return m_affected; }
    const PartitionQuery* Query() const { return m_query; }

    // Attributes (RadiusOfEffect and Buff through their setters).
    float fadeDistance = 2.0f;  // world units
    bool onlyBuffWhenMovingFast = false;
    // The live state; "StartActive" is stored here.
    bool active = false;
    bool limitedLife = false;
    float lifeDuration = -1.0f;  // seconds
    bool destroyOnNoLife = false;
    Name buffingDialog;
    SoundCue buffingSound;
    CollisionQuery collisionFilter = kQUERY_Damageable;
    TeamCollisionMode teamFilter = kTCM_NoTeam;
    bool offLimitsWhenBuffing = false;

private:
    void ApplyTo(Entity& entity);
    void DeleteQuery();
    void RunQuery();
    // After a rebuild: the affected entities outside the first result set
    // lose the buff, as a left report would tell.
    void DropOutsiders();
    void RemoveEntry(uint32_t index);
    // Off without the life test: the query emptied, the entities released.
    void SwitchOff();
    void TickSound();
    void TickLife();

    float m_radiusOfEffect = 10.0f;
    RsRef<Buff> m_appliedBuff;
    RsRef<Buff> m_buff;
    bool m_movingFast = false;
    bool m_buffing = false;
    int32_t m_life = -1;  // entity-ticks
    bool m_rebuilt = false;
    SoundHandle m_sound;
    PartitionQuery* m_query = nullptr;
    Array<AffectedEntity> m_affected{kMEMTAG_Gameplay};
};

}  // namespace Yx
