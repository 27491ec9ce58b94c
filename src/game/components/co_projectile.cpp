/*
 * Runs a projectile's set-up, flight and end on top of its rigid body, and holds the replaceable
 * sweeper that finds what it meets. OnAdded builds the cast shape, the trail and the optional
 * marker, and OnEntityCreated takes the start positions again. Each Tick checks the range, casts
 * for hits and updates the spawner, and only then advances m_previousPosition, so both steps still
 * see where the last tick ended. EndFlight destroys the entity, while OnRemoved frees the shape,
 * trail and marker and reports a miss if the target was not reported before.
 */
#include "game/components/co_projectile.h"

#include <cmath>

#include "effects/effect_manager.h"
#include "game/combat/combat_messages.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/message.h"
#include "object/entity/messages.h"
#include "object/entity/sync_state.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"
#include "physics/components/linear_cast_shape.h"
#include "physics/world/physics_system.h"
#include "physics/world/team_collision_filter.h"
#include "platform/physkit/pk_rigid_body.h"
#include "render/scene/co_light.h"
#include "sim/sim_world.h"

namespace Yx {

YX_RTTI_DEFINE(CoProjectile, CoPhysicsRigidBody)

namespace {

constexpr const char* kProjectileRecord = "CoProjectile";
// Filter word fields: the layer (or query), team mode and team, and the
// system group.
constexpr uint32_t kLayerBits = 0x1Fu;
// Six bits, 15 to 20. The layer lies below in bits 0 to 4 and the group starts right above at bit
// 21, so the three fields can be combined with OR without overlapping.
constexpr uint32_t kTeamBits = 0x3Fu << 15;
constexpr uint32_t kGroupShift = 21;
// Where the marker's light sits above its entity.
const vec3 kMarkerLightPosition(0.0f, 2.0f, 0.0f);

ProjectileSweeper g_defaultSweeper;
// Null selects g_defaultSweeper. An installed sweeper is not owned here, so whoever installs it
// must keep it alive until it is replaced.
ProjectileSweeper* g_sweeper = nullptr;

}  // namespace

const AttributeList& CoProjectile::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoProjectile, CoPhysicsRigidBody>([](AttributeDeclarer<CoProjectile>& d) {
        using C = CoProjectile;
        // These helpers register an attribute together with its default and return it, so that a
        // description can be chained on. The defaults repeat the member initialisers in the class;
        // change both together.
        const auto number = [&](const char* name, float C::*member, float value) -> Attribute& {
            return d.Add(new FiniteAttribute<float>(MemberOffset<C>(member), name, kProjectileRecord))
                .SetDefault(Any::MakeFloat(value));
        };
        const auto vector = [&](const char* name, vec3 C::*member, const vec3& value) -> Attribute& {
            return d.Add(new FiniteAttribute<vec3>(MemberOffset<C>(member), name, kProjectileRecord))
                .SetDefault(Any::Make(value));
        };
        const auto range = [&](const char* name, Range<float> C::*member) -> Attribute& {
            return d.Add(new FiniteAttribute<Range<float>>(MemberOffset<C>(member), name, kProjectileRecord))
                .SetDefault(Any::Make(Range<float>{1.0f, 1.0f}));
        };
        const auto flag = [&](const char* name, bool C::*member, bool value) -> Attribute& {
            return d.Member(name, member).SetDefault(Any::Make(value));
        };
        const vec3 zero(0.0f, 0.0f, 0.0f);
        flag("DestroyOnContact", &C::destroyOnContact, true)
            .SetDescription("Whether the object will be destroyed on contact.");
        flag("ExplodeOnRange", &C::explodeOnRange, true)
            .SetDescription("Whether the object will explode when it reaches max range.");
        flag("IgnoreAllies", &C::ignoreAllies, false)
            .SetDescription("Whether the projectile will ignore contacts with allies.");
        flag("AlignWithVelocity", &C::alignWithVelocity, false)
            .SetDescription("Whether the projectile is aligned with its velocity while in flight.");
        d.Member("CastShapeCollisionQuery", &C::castShapeCollisionQuery)
            .SetDefault(Any::Make(kQUERY_HardObstruction))
            .SetDescription(kCollisionQueryHelp);
        vector("AttachPosition", &C::attachPosition, zero);
        vector("AttachOrientation", &C::attachOrientation, vec3(0.0f, 0.0f, 1.0f));
        // The default of -1 fails the range >= 0 test in Tick and so means no limit. A range of 0
        // passes it and ends the flight on the first tick.
        number("Range", &C::range, -1.0f).SetDescription("Distance projectile will travel before being destroyed.");
        d.Member("SpawnProto", &C::spawnProto)
            .SetDescription("Entity that gets created on set intervals for as long as projectile exists.");
        number("SpawnInterval", &C::spawnInterval, 1.0f)
            .SetDescription("Amount of time in between creation of spawned entities.");
        vector("SpawnAngularImpulse", &C::spawnAngularImpulse, zero)
            .SetDescription("Angular impulse applied to the spawn entity on creation");
        number("SpawnLinearImpulseStrength", &C::spawnLinearImpulseStrength, 0.0f)
            .SetDescription("Strength of linear impulse applied to the spawn entity on creation");
        number("SpawnVerticalImpulseStrength", &C::spawnVerticalImpulseStrength, 0.0f)
            .SetDescription("Strength of Y component of the linear impulse applied to the spawn entity on creation");
        number("DamageAmount", &C::damageAmount, 0.0f).SetDescription("The amount damage dealt during the explosion.");
        d.Member("DamageType", &C::damageType)
            .SetDefault(Any::Make(kDAMAGE_Normal))
            .SetDescription("Whether the type of damage dealt durin the explosion.");
        number("ImpulseMagnitude", &C::impulseMagnitude, 0.0f)
            .SetDescription("The amount of force applied by the explosion.");
        d.Member("CollisionSound", &C::collisionSound)
            .SetDescription("Sound to play when the projectile hits something and dies.");
        number("CharacterRammingDamage", &C::characterRammingDamage, 0.0f)
            .SetDescription("Damage applied to characters on collision based on the projectiles velocity.");
        number("ObstructionRammingDamage", &C::obstructionRammingDamage, 0.0f)
            .SetDescription("Damage applied to vehicle, buildings etc. on collision based on the projectiles velocity.");
        number("MinRammingDamageSpeed", &C::minRammingDamageSpeed, 0.0f)
            .SetDescription("The minimum speed the projectile must be moving to deal ramming damage.");
        number("MaxRammingDamageSpeed", &C::maxRammingDamageSpeed, 0.0f)
            .SetDescription("The speed the projectile must be moving to deal full ramming damage.");
        flag("NegateGravity", &C::negateGravity, false)
            .SetDescription("Whether or not to apply an upward force to the projectile equal to gravity.");
        d.Member("TrailEffect", &C::trailEffect).SetDescription("The effect that leaves a trail behind the projectile.");
        number("MaxEstimatedImpactVelocity", &C::maxEstimatedImpactVelocity, 1.0f)
            .SetDescription("Estimated max speed of impact, used for tweaking impact sound");
        d.Member("HitBuff", &C::hitBuff).SetDescription("A buff to apply to an entity thats hit.");
        d.Member("SummonTexture", &C::summonTexture);
        range("SummonIndicatorSize", &C::summonIndicatorSize);
        range("SummonIndicatorBrightness", &C::summonIndicatorBrightness);
        d.Member("BuffEffects", &C::buffEffects).SetDescription("Used for buff effects on the projectile");
    });
}

// Starts without a body resource and on the ghost layer. CreateCastShape later gives a system
// group only to a body whose layer is no longer the ghost one.
CoProjectile::CoProjectile() : CoPhysicsRigidBody(RsRef<PhysicsRigidBody>(), kDefaultCollisionFilter) {}

CoProjectile::~CoProjectile() {
    // OnRemoved deletes the shape too and sets the pointer to null, so this frees it only when
    // that has not happened.
    delete m_castShape;
    m_castShape = nullptr;
}

CoProjectile* CoProjectile::Of(const Entity* entity) {
    return entity != nullptr ? entity->GetComponent<CoProjectile>() : nullptr;
}

// ---- Set-up.

void CoProjectile::SetOwner(Entity* owner) { m_owner.Set(owner); }

void CoProjectile::SetHomingTarget(Entity* target, bool report) {
    // The old target and both flags are cleared first. The new target is stored only when report
    // is true; otherwise m_target stays empty, and OnRemoved sends no miss.
    m_reportTarget = false;
    m_targetReported = false;
    m_target.Reset();
    if (target != nullptr && report) {
        m_reportTarget = true;
        m_target.Set(target);
    }
}

void CoProjectile::SetTarget(const vec3& position) {
    // Stored even while there is no marker: CreateSummonIndicator places a later one here, and
    // GrowSummonIndicator measures its progress against this point.
    m_targetPosition = position;
    if (Entity* marker = m_summonIndicator.Get())
        if (CoTransform* transform = marker->GetCoTransform())
            transform->SetAbsPosition(position);
}

void CoProjectile::OnTargetEntity(Entity*) {}

float CoProjectile::ArmorMultiplier(int32_t armorType) const {
    return armorType >= 0 && armorType < 4 ? armorMultipliers[armorType] : 1.0f;
}

// ---- Life.

void CoProjectile::OnAdded() {
    Entity* self = GetEntity();
    self->keepWhenOutOfWorld = false;
    // The base class goes first, because CreateCastShape below needs the rigid body and its shape.
    CoPhysicsRigidBody::OnAdded();
    const vec3 position = GetAbsPosition();
    const quat orientation = GetAbsOrientation();
    m_previousPosition = position;
    m_launchPosition = position;
    CreateCastShape(position);

    EntityWorld* world = self->GetWorld();
    EffectManager* effects = EffectManager::Get();
    if (trailEffect.IsValid() && effects != nullptr && world != nullptr) {
        m_trail = effects->CreateEffect(trailEffect, position, 1.0f, orientation, int32_t(world->Index()), nullptr,
                                        -1, 1.0f, true);
        if (EffectInstance* trail = effects->Resolve(m_trail))
            trail->AttachToEntity(self->Handle(), vec3(0.0f, 0.0f, 0.0f));
    }
    // The marker is created at the current m_targetPosition; a later SetTarget moves it.
    if (summonTexture.IsValid())
        CreateSummonIndicator();
    else
        m_summonIndicator.Reset();
    buffVisuals.entity = self->Handle();
    buffVisuals.table = buffEffects;
    // A hit reads the impact table (a blocking load when not resident):
    // asked for now, so that a hit does not stall the tick.
    if (GetImpactEffects().IsSet())
        GetImpactEffects().GetEffects().Preload(3);
}

void CoProjectile::OnEntityCreated() {
    CoPhysicsRigidBody::OnEntityCreated();
    const vec3 position = GetAbsPosition();
    m_previousPosition = position;
    m_launchPosition = position;
    // The shape was built at the position known in OnAdded, so it has to move along with the start
    // positions.
    if (m_castShape != nullptr)
        m_castShape->SetPosition(position);
}

void CoProjectile::CreateCastShape(const vec3& position) {
    Entity* self = GetEntity();
    uint32_t castWord = uint32_t(castShapeCollisionQuery) & kLayerBits;
    // A ghost body keeps its filter word and sweeps with the query bits alone. Any other body gets
    // a fresh system group, which it shares with its cast shape.
    if (!IsGhost()) {
        TeamCollisionFilter* filter = PhysicsSystem::GetCollisionFilter();
        const uint32_t group = filter != nullptr ? filter->GetNewSystemGroup(self->GetWorld()) : 0;
        const uint32_t body = GetCollisionFilter();
        // Layer and team are kept and the group is replaced; bits 5 to 14 are cleared. Group 3,
        // for example, is stored as 3 << 21, or 0x600000.
        SetCollisionFilter((body & (kLayerBits | kTeamBits)) | (group << kGroupShift));
        castWord |= (body & kTeamBits) | (group << kGroupShift);
    }
    auto* world = dynamic_cast<SimWorld*>(self->GetWorld());
    PkRigidBody* body = GetRigidBody();
    const PkShape* shape = body != nullptr ? body->Collidable().Shape() : nullptr;
    // Without a simulation world or a body shape m_castShape stays null, and the default sweeper
    // then answers no hits.
    if (world == nullptr || shape == nullptr)
        return;
    PkShapePhantom* phantom = LinearCastShape::CreatePhantom(*world, position, const_cast<PkShape*>(shape), castWord);
    if (phantom == nullptr)
        return;
    // Owned by this component and deleted in OnRemoved or the destructor. The layer argument is
    // cut to the low five bits; the full word is set separately below.
    m_castShape = new LinearCastShape(int32_t(castWord & kLayerBits), *world, phantom, position);
    // The region holds its own reference.
    phantom->RemoveReference();
    // The region's own word (the world sweeps cast with it) carries the
    // team and the group too, so that no sweep finds the projectile's body.
    m_castShape->SetCollisionFilter(castWord);
}

void CoProjectile::CreateSummonIndicator() {
    Entity* self = GetEntity();
    // Several projectiles show markers of this name at once and nothing
    // looks one up: it stays out of the world's name table.
    Entity* marker = Entity::Create(Name::Intern("SummonIndicator"), self->GetWorld(), self->GetDomain());
    if (marker == nullptr)
        return;
    if (CoTransform* transform = marker->AddTransform())
        transform->SetAbsPosition(m_targetPosition);
    auto* light = RTTICast<CoProjectedLight>(marker->AddComponentOfType(CoProjectedLight::StaticType()));
    if (light != nullptr) {
        light->SetTexture(summonTexture);
        // The marker starts at the minimum of both ranges, the same values GrowSummonIndicator
        // gives at zero progress.
        light->SetDiameter(summonIndicatorSize.min);
        light->brightness = summonIndicatorBrightness.min;
        light->position = kMarkerLightPosition;
        light->changed = true;
    }
    m_summonIndicator.Set(marker);
}

void CoProjectile::OnRemoved() {
    // The looks go while the entity is still there to show them.
    buffVisuals.Reset();
    CoPhysicsRigidBody::OnRemoved();
    delete m_castShape;
    m_castShape = nullptr;
    // The manager may already be gone, and a projectile without a trail holds a null handle; in
    // both cases there is nothing to destroy.
    if (EffectManager* effects = EffectManager::Get(); effects != nullptr && !m_trail.IsNull())
        effects->DestroyEffect(m_trail, EffectEnd::kImmediately);
    m_trail = EffectHandle();
    if (Entity* marker = m_summonIndicator.Get())
        marker->Destroy();
    m_summonIndicator.Reset();
    // Sent only when reporting was asked for and no report on the target has gone out, so a shot
    // does not count as both hit and missed. If the owner no longer exists, the miss is dropped.
    if (m_reportTarget && !m_targetReported)
        if (Entity* owner = m_owner.Get())
            SendMessage(new RangedShotMissedTargetMessage(), owner);
}

void CoProjectile::OnCollisionEvents(const Array<PhysicsContact>&, const Array<PhysicsContact>&) {}

void CoProjectile::EndFlight(bool sendKilled) {
    Entity* self = GetEntity();
    if (sendKilled) {
        // The message goes out before Destroy, while the entity is still there to receive it.
        // Victim and weapon are both the projectile itself; the killer is its owner.
        auto* killed = new KilledMessage();
        killed->victim.Set(self);
        killed->killer.Set(m_owner.Get());
        killed->weapon.Set(self);
        SendMessage(killed, self);
    }
    self->Destroy();
}

void CoProjectile::Tick(float dt) {
    CoPhysicsRigidBody::Tick(dt);
    const vec3 position = GetAbsPosition();
    // No force is applied: the velocity is set back to launchVelocity on each tick. This cancels
    // gravity, but also any other change of speed or direction since the last tick.
    if (negateGravity)
        SetVelocity(launchVelocity);
    // Squared lengths avoid a square root. With range 10 and a displacement of (6, 0, 8), 36 + 64
    // = 100 reaches 100 and the flight ends. The distance is the straight line from the launch
    // point, not the path flown.
    if (range >= 0.0f && (position - m_launchPosition).LengthSquared() >= range * range) {
        // explodeOnRange only decides whether the KilledMessage is sent; the entity is destroyed
        // either way. The return skips the cast for this tick.
        EndFlight(explodeOnRange);
        return;
    }
    CastForHits(dt);
    UpdateSpawner(dt);
    // Puts the projectile back at the position read at the start of the tick, whatever the cast or
    // the spawner did to it.
    SetAbsPosition(position);
    m_previousPosition = position;
    if (alignWithVelocity) {
        vec3 velocity = GetVelocity();
        if (std::fabs(velocity.x) + std::fabs(velocity.y) + std::fabs(velocity.z) > 0.00001f) {
            velocity.Normalize();
            SetAbsOrientation(quat::LookRotation(velocity, vec3(0.0f, 1.0f, 0.0f)));
        }
    }
    // Called after the alignment, so the trail takes this tick's orientation.
    FollowWithTrail(position);
    GrowSummonIndicator(position);
}

void CoProjectile::FollowWithTrail(const vec3& position) {
    EffectManager* effects = EffectManager::Get();
    if (EffectInstance* trail = effects != nullptr ? effects->Resolve(m_trail) : nullptr)
        trail->SetTransform(GetAbsOrientation(), position);
}

void CoProjectile::GrowSummonIndicator(const vec3& position) {
    Entity* marker = m_summonIndicator.Get();
    auto* light = marker != nullptr ? marker->GetComponent<CoProjectedLight>() : nullptr;
    if (light == nullptr)
        return;
    // Both are straight distances from the launch point, so on a curved flight the marker follows
    // the distance gained rather than the length of the arc.
    const float covered = (position - m_launchPosition).Length();
    const float total = (m_targetPosition - m_launchPosition).Length();
    // A target at the launch point: the projectile is already there.
    float t = total > 0.0f ? covered / total : 1.0f;
    // The projectile can fly past the aimed point; without the clamp the marker would grow beyond
    // its maximum.
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    // Squaring makes the growth slow at first and fast near the target. Halfway, t = 0.5 gives w =
    // 0.25, so a size range of 2 to 10 yields 2 * 0.75 + 10 * 0.25 = 4.
    const float w = t * t;
    light->SetDiameter(summonIndicatorSize.min * (1.0f - w) + summonIndicatorSize.max * w);
    light->brightness = summonIndicatorBrightness.min * (1.0f - w) + summonIndicatorBrightness.max * w;
    light->changed = true;
}

void CoProjectile::HashSyncState(SyncStateHash& hash) const {
    CoPhysicsRigidBody::HashSyncState(hash);
    // Only the number of hits is hashed, not which entities were hit. The trail and the light's
    // values are left out because they are presentation, while a new member that affects the
    // simulation belongs in this list.
    hash.Int(int32_t(m_hitList.Count()));
    hash.Int(m_owner.Handle());
    hash.Int(m_target.Handle());
    hash.Bool(m_reportTarget);
    hash.Bool(m_targetReported);
    hash.Float(m_spawnTimer);
    hash.Vec3(m_previousPosition);
    hash.Vec3(m_launchPosition);
    hash.Vec3(m_targetPosition);
    hash.Int(m_summonIndicator.Handle());
}

// ---- The sweeper seam.

int32_t ProjectileSweeper::Sweep(CoProjectile& projectile, const vec3& start, const vec3& end, RayHit* hits) {
    LinearCastShape* shape = projectile.GetCastShape();
    // LinearCastShape::Sweep takes the end before the start, the reverse of this method's own
    // order.
    return shape != nullptr ? shape->Sweep(hits, end, start) : 0;
}

// Chosen anew on each call, so a change through SetProjectileSweeper applies from the next call
// on.
ProjectileSweeper& GetProjectileSweeper() { return g_sweeper != nullptr ? *g_sweeper : g_defaultSweeper; }

ProjectileSweeper* SetProjectileSweeper(ProjectileSweeper* sweeper) {
    // The previous pointer is returned so that a caller can restore it afterwards. It is null if
    // the default was in use, and passing null back selects the default again.
    ProjectileSweeper* previous = g_sweeper;
    g_sweeper = sweeper;
    return previous;
}

}  // namespace Yx
