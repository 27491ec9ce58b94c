// CoProjectile: a physical projectile (shell, grenade, bomblet, flung body
// part) flown by its rigid body. Each tick it sweeps its cast shape from
// where it was to where it is and, for each entity met, plays the impact
// effects, applies its hit buff and deals its damage once per entity. It
// ends on contact (DestroyOnContact), at Range, at the world's border or
// when anything else destroys it, and reports to its owner exactly one hit
// or miss of the target it was fired at. It can leave a trail, spawn other
// entities at intervals and show a growing marker at its aimed point.
//
// The firing weapon sets it up in this order: SetOwner, SetHomingTarget,
// the damage scale, chatter type, armour multipliers and launch velocity,
// SetTarget, OnTargetEntity, then the holder's buff looks (buffVisuals).
//
// Lock-step: the hit list, owner, target, timers, positions and the marker
// entity are Game-world state; the trail, impact effect, sounds and the
// marker's light values are presentation, written and never read.
// Threading: main thread, inside the Game world's tick (the rigid bodies'
// pass, right after the physics step).
#pragma once
#include <cstdint>

#include "audio/data/sound_cue.h"
#include "core/range.h"
#include "effects/effect.h"
#include "effects/effect_instance.h"
#include "game/buffs/buff_effect_table.h"
#include "game/buffs/buff_visuals.h"
#include "game/combat/data/combat_refs.h"
#include "object/entity/entity_ref.h"
#include "object/prototype/prototype_ref.h"
#include "physics/components/co_physics_rigid_body.h"
#include "physics/world/collision_layers.h"
#include "render/device/texture.h"
#include "sim/game_enums.h"

namespace Yx {

class LinearCastShape;
struct RayHit;

class CoProjectile : public CoPhysicsRigidBody {
    YX_RTTI_DECLARE(CoProjectile)
public:
    static const AttributeList& GetAttributeList();

    // The rigid body's filter word at construction: the ghost layer, no
    // team and no system group.
    static constexpr uint32_t kDefaultCollisionFilter = kLAYER_Ghost;
    // Sweeps of a body on any layer but the ghost one reach this many ticks
    // of travel ahead of the current position.
    static constexpr float kSweepLead = 1.25f;

    CoProjectile();
    ~CoProjectile() override;

    static CoProjectile* Of(const Entity* entity);

    // ---- Set-up (the firing weapon, dismemberment).
    void SetOwner(Entity* owner);
    // Which hit counts as one on the target and whether a miss is reported;
    // the projectile does not steer toward it.
    void SetHomingTarget(Entity* target, bool report);
    // The aimed point; the marker moves there.
    void SetTarget(const vec3& position);
    // The weapon's current target after the set-up; nothing here.
    virtual void OnTargetEntity(Entity* target);

    // ---- Flight.
    void OnAdded() override;
    // A prototype places its entity only after every component was added:
    // the launch and previous positions are taken again where it was placed,
    // so that neither the first sweep nor the range starts at the origin.
    void OnEntityCreated() override;
    void OnRemoved() override;
    void Tick(float dt) override;
    void HashSyncState(SyncStateHash& hash) const override;
    virtual void CastForHits(float dt);
    virtual void UpdateSpawner(float dt);
    // One accepted contact: each entity is hit at most once.
    virtual void HitEntity(Entity* entity, const vec3& position, const vec3& normal, int32_t material);

    // Impact effects come only from HitEntity: the plain body's contact
    // effects are not played.
    void OnCollisionEvents(const Array<PhysicsContact>& added, const Array<PhysicsContact>& removed) override;

    // ---- What tests and the seams read.
    Entity* GetOwner() { return m_owner.Get(); }
    Entity* GetTarget() { return m_target.Get(); }
    bool ReportsTarget() const { return m_reportTarget; }
    bool TargetReported() const { return m_targetReported; }
    uint32_t HitCount() const { return m_hitList.Count(); }
    LinearCastShape* GetCastShape() const { return m_castShape; }
    const vec3& GetPreviousPosition() const { return m_previousPosition; }
    const vec3& GetLaunchPosition() const { return m_launchPosition; }
    const vec3& GetTargetPosition() const { return m_targetPosition; }
    const EffectHandle& GetTrail() const { return m_trail; }
    Entity* GetSummonIndicator() { return m_summonIndicator.Get(); }
    float GetSpawnTimer() const { return m_spawnTimer; }
    // The damage a hit deals an armour type, before the scale: unknown
    // types (outside 0-3) count 1.0.
    float ArmorMultiplier(int32_t armorType) const;
    // The impact sound's "Bounce" parameter: speed over the estimate,
    // clamped to [0, 1]; a result not above 0 (or not a number) is 0.
    static float ImpactBounce(float speed, float maxEstimated);

    // ---- Attributes and the weapon's fields, in the record's order.
    bool destroyOnContact = true;
    bool explodeOnRange = true;
    bool ignoreAllies = false;
    bool alignWithVelocity = false;
    bool negateGravity = false;
    vec3 launchVelocity{0.0f, 0.0f, 0.0f};
    vec3 attachOrientation{0.0f, 0.0f, 1.0f};  // accepted; no behaviour
    vec3 attachPosition{0.0f, 0.0f, 0.0f};     // accepted; no behaviour
    float range = -1.0f;                       // world units; negative: unlimited
    float damageAmount = 0.0f;
    float damageScale = 1.0f;
    DamageTypes damageType = kDAMAGE_Normal;
    int32_t chatterWeaponType = 0;
    float impulseMagnitude = 0.0f;
    float characterRammingDamage = 0.0f;
    float obstructionRammingDamage = 0.0f;
    float minRammingDamageSpeed = 0.0f;  // world units covered per tick
    float maxRammingDamageSpeed = 0.0f;  // world units covered per tick
    SoundCue collisionSound;
    RsRef<Effect> trailEffect;
    float maxEstimatedImpactVelocity = 1.0f;  // world units per second
    PrototypeRef spawnProto;
    float spawnInterval = 1.0f;  // seconds
    vec3 spawnAngularImpulse{0.0f, 0.0f, 0.0f};
    float spawnLinearImpulseStrength = 0.0f;
    float spawnVerticalImpulseStrength = 0.0f;
    float armorMultipliers[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // by ArmorTypes
    BuffRef hitBuff;
    TextureRef summonTexture;
    Range<float> summonIndicatorSize{1.0f, 1.0f};
    Range<float> summonIndicatorBrightness{1.0f, 1.0f};
    CollisionQuery castShapeCollisionQuery = kQUERY_HardObstruction;
    RsRef<BuffEffectTable> buffEffects;
    BuffVisuals buffVisuals;

private:
    bool IsGhost() const { return (GetCollisionFilter() & 0x1Fu) == uint32_t(kLAYER_Ghost); }
    void CreateCastShape(const vec3& position);
    void CreateSummonIndicator();
    // The KilledMessage to its own entity (killer: the owner), then the
    // entity's destruction.
    void EndFlight(bool sendKilled);
    // Whether hit skips the entity (own entity, owner, an ally).
    bool SkipsEntity(Entity* entity);
    void PlayImpactEffects(Entity& entity, const vec3& position, const vec3& normal, int32_t material);
    float RammingFactor(float speed) const;
    void TraceVectors(const char* label, const char* name, const char* second, const vec3& a, const vec3& b) const;
    void FollowWithTrail(const vec3& position);
    void GrowSummonIndicator(const vec3& position);

    EntityHandleArray m_hitList{kMEMTAG_Container};
    EntityRef m_owner;
    bool m_reportTarget = false;
    bool m_targetReported = false;
    EntityRef m_target;
    EffectHandle m_trail;
    float m_spawnTimer = 0.0f;
    EntityRef m_summonIndicator;
    LinearCastShape* m_castShape = nullptr;
    vec3 m_previousPosition{0.0f, 0.0f, 0.0f};
    vec3 m_launchPosition{0.0f, 0.0f, 0.0f};
    vec3 m_targetPosition{0.0f, 0.0f, 0.0f};
};

// How a projectile's cast shape is swept: the default sweeps its
// LinearCastShape (nothing without one); tests answer from a script. Hits
// are answered closest first, at most LinearCastShape::kMaxHits.
class ProjectileSweeper {
public:
    virtual ~ProjectileSweeper() = default;
    virtual int32_t Sweep(CoProjectile& projectile, const vec3& start, const vec3& end, RayHit* hits);
};

// The installed sweeper (never null); Set answers the previous one (null:
// the default).
ProjectileSweeper& GetProjectileSweeper();
ProjectileSweeper* SetProjectileSweeper(ProjectileSweeper* sweeper);

}  // namespace Yx
