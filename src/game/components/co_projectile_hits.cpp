// CoProjectile's sweep, its hits and its spawner.
#include <cmath>

#include "audio/audio_manager.h"
#include "audio/sound_instance.h"
#include "core/random_generator.h"
#include "core/string.h"
#include "effects/effect_manager.h"
#include "game/buffs/buff.h"
#include "game/buffs/co_team.h"
#include "game/combat/co_damageable.h"
#include "game/combat/co_weapon.h"
#include "game/combat/combat_messages.h"
#include "game/combat/damage_info.h"
#include "game/components/co_projectile.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/message.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/prototype/prototype.h"
#include "physics/components/linear_cast_shape.h"
#include "physics/world/kit_physics_world.h"

namespace Yx {

namespace {

// The relation value of friendly teams.
constexpr int kFriendlyRelation = 1;
// The damage step of the random-damage debug mode: (draw mod 6) thirds.
constexpr uint32_t kRandomDamageSteps = 6;
// Remainders 0 to 5 scale a hit by 0, 1/3, 2/3, 1, 4/3 or 5/3, so in this mode a hit can also deal
// nothing.
constexpr float kRandomDamageThird = 0.33333334f;

// Reads the cached component slot without a type check, so that slot has to hold a CoPhysics. The
// result can be null, and callers test it before use.
CoPhysics* PhysicsOf(const Entity& entity) {
    return static_cast<CoPhysics*>(entity.GetCachedComponent(kEntityCache_Physics));
}

void WriteLine(const String& line) {
    if (SyncTraceSink* sink = GetSyncTraceSink())
        sink->Append(line.CStr(), line.Length());
}

}  // namespace

// A null second name drops its field, while an empty string still goes through AppendSyncTraceName
// and gets its space. CastForHits passes an empty string for a missing owner, so its line keeps
// the same layout either way.
void CoProjectile::TraceVectors(const char* label, const char* name, const char* second, const vec3& a,
                                const vec3& b) const {
    String line(label);
    line.AppendChar(' ');
    AppendSyncTraceName(line, name);
    line.AppendChar(' ');
    if (second != nullptr) {
        AppendSyncTraceName(line, second);
        line.AppendChar(' ');
    }
    AppendSyncTraceVector(line, a);
    AppendSyncTraceVector(line, b);
    line.AppendChar('\n');
    WriteLine(line);
}

// The null test comes first because the later tests dereference the entity. The owner is compared
// by handle, so it need not be resolved. The ally test needs a CoTeam on both sides: without one,
// an entity can be hit even with ignoreAllies set.
bool CoProjectile::SkipsEntity(Entity* entity) {
    Entity* self = GetEntity();
    if (entity == nullptr || entity == self || entity->Handle() == m_owner.Handle())
        return true;
    return ignoreAllies && CoTeam::Of(self) != nullptr && CoTeam::Of(entity) != nullptr &&
           self->GetTeamRelation(*entity) == kFriendlyRelation;
}

// Sweeps from m_previousPosition to a point ahead of the present position and handles the hits in
// the order the sweeper returns them. m_previousPosition is only read here and in HitEntity, so it
// must still hold the earlier position when this runs.
void CoProjectile::CastForHits(float dt) {
    Entity* self = GetEntity();
    const vec3 position = GetAbsPosition();
    vec3 end = position;
    // A ghost gets no lead: its sweep ends where it already is.
    if (!IsGhost())
        end = position + GetVelocity() * (dt * kSweepLead);
    const bool traced = IsSyncTraced(self->GetWorld());
    if (traced) {
        Entity* owner = m_owner.Get();
        TraceVectors("Casting projectile", self->CStr(), owner != nullptr ? owner->CStr() : "", m_previousPosition,
                     end);
    }
    RayHit hits[LinearCastShape::kMaxHits];
    const int32_t count = GetProjectileSweeper().Sweep(*this, m_previousPosition, end, hits);
    bool first = true;
    for (int32_t i = 0; i < count && i < LinearCastShape::kMaxHits; ++i) {
        // The handle is resolved at each hit's turn, after earlier hits have had their effects.
        // SkipsEntity turns a null result away before anything dereferences it.
        Entity* entity = hits[i].entity.Get();
        if (SkipsEntity(entity))
            continue;
        // The move must come before HitEntity, which measures ramming speed from
        // m_previousPosition to the current position. A contact 3 units along the sweep therefore
        // counts as a speed of 3, however far the sweep reached.
        SetAbsPosition(hits[i].position);
        if (traced)
            TraceVectors("Hitting entity (entity, pos, normal)", entity->CStr(), nullptr, hits[i].position,
                         hits[i].normal);
        HitEntity(entity, hits[i].position, hits[i].normal, hits[i].material);
        // However many entities the sweep meets, the collision sound starts at most once, at the
        // first one not skipped. This holds even when HitEntity returned early for an entity hit
        // before.
        if (first) {
            first = false;
            if (AudioManager* audio = AudioManager::Get(); audio != nullptr && collisionSound.IsValid())
                audio->PlaySound3D(hits[i].position, collisionSound);
        }
        // Stopping here keeps entities further along the sweep from being hit. Without
        // destroyOnContact the loop goes on, and the projectile ends up at the last accepted hit.
        if (destroyOnContact) {
            EndFlight(true);
            break;
        }
    }
}

void CoProjectile::PlayImpactEffects(Entity& entity, const vec3& position, const vec3& normal, int32_t material) {
    const ImpactEffectsData& impact = GetImpactEffects();
    EntityWorld* world = GetEntity()->GetWorld();
    const EffectTable* table = impact.GetEffects().Get();
    const EffectRef* effect = table != nullptr ? table->EffectFor(material) : nullptr;
    if (effect != nullptr && !effect->IsEmpty() && world != nullptr) {
        const EffectHandle handle = SpawnEffect(nullptr, int32_t(world->Index()), RsRef<Effect>(effect->Value()),
                                                position, quat::FromToZ(normal));
        EffectManager* effects = EffectManager::Get();
        EffectInstance* instance = effects != nullptr ? effects->Resolve(handle) : nullptr;
        CoPhysics* physics = PhysicsOf(entity);
        // The offset is the hit point relative to the body: a hit at (5, 1, 0) on a body at (4, 0,
        // 0) attaches at (1, 1, 0). Without an instance or physics the effect is left unattached.
        if (instance != nullptr && physics != nullptr)
            instance->AttachToEntity(entity.Handle(), position - physics->GetAbsPosition());
    }
    AudioManager* audio = AudioManager::Get();
    if (audio == nullptr || !impact.GetSound().IsValid())
        return;
    const SoundHandle sound = audio->PlaySound3D(position, impact.GetSound());
    SoundInstance* instance = ResolveSound(sound);
    // The parameter belongs to a playing instance, so the sound has to start first. If the sound
    // has no such parameter, it simply plays on unchanged.
    const int32_t parameter = impact.GetSound().GetParameterIndex("Bounce");
    if (instance == nullptr || parameter < 0)
        return;
    instance->SetParameter(parameter, ImpactBounce(GetVelocity().Length(), maxEstimatedImpactVelocity));
}

// Speed as a share of the estimate, clamped to 0..1: 15 over 60 gives 0.25 and 90 over 60 gives 1.
// A moving body over a zero estimate divides to infinity and also gives 1.
float CoProjectile::ImpactBounce(float speed, float maxEstimated) {
    // A resting body over a zero estimate is 0/0: not above 0, so 0.
    const float bounce = speed / maxEstimated;
    return bounce > 0.0f ? (bounce < 1.0f ? bounce : 1.0f) : 0.0f;
}

// Rises linearly from 0 at the minimum speed to 1 at the maximum. With 10 and 30, a speed of 15
// gives 5 / 20 = 0.25.
float CoProjectile::RammingFactor(float speed) const {
    const float min = minRammingDamageSpeed;
    const float max = maxRammingDamageSpeed;
    // An empty or reversed range becomes a step at the minimum, which keeps the division below
    // away from zero. The negated test also sends NaN limits this way.
    if (!(min + 0.00001f < max))
        return speed - min >= 0.0f ? 1.0f : 0.0f;
    const float f = (speed - min) / (max - min);
    return f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f;
}

void CoProjectile::HitEntity(Entity* entity, const vec3& position, const vec3& normal, int32_t material) {
    if (entity == nullptr)
        return;
    // Each entity is hit once for as long as its handle stays in m_hitList, so a projectile that
    // passes through something over several sweeps does not repeat the damage, buff or effects.
    if (m_hitList.Find(entity->Handle()) >= 0)
        return;
    m_hitList.PushBack(entity);
    Entity* self = GetEntity();
    Entity* owner = m_owner.Get();
    if (GetImpactEffects().IsSet())
        PlayImpactEffects(*entity, position, normal, material);
    if (!hitBuff.IsEmpty())
        Buff::ApplyRefToEntity(nullptr, false, nullptr, hitBuff, entity, owner, damageScale);

    float amount = damageAmount;
    const CoPhysics* physics = PhysicsOf(*entity);
    // An entity without physics counts as an obstruction, not as a character.
    const float ramming = physics != nullptr && physics->IsCoPhysicsCharacter() ? characterRammingDamage
                                                                                 : obstructionRammingDamage;
    if (ramming > 0.0f) {
        // The distance covered since the previous tick, as the data is tuned.
        const float speed = (GetAbsPosition() - m_previousPosition).Length();
        // Ramming adds to the base before any multiplier: 10 base damage plus 20 ramming at a
        // factor of 0.25 makes 15.
        amount += ramming * RammingFactor(speed);
    }
    vec3 impulse = GetVelocity();
    impulse.Normalize();
    impulse = impulse * impulseMagnitude;
    if (IsSyncTraced(self->GetWorld())) {
        String line("Sending impact message (damage amount, damage type, impulse) ");
        // Written as its bit pattern, so the trace shows the exact float. This is the base
        // damageAmount, before ramming, the random step and the multipliers.
        AppendSyncTraceHex(line, std::bit_cast<uint32_t>(damageAmount));
        AppendSyncTraceHex(line, uint32_t(damageType));
        AppendSyncTraceVector(line, impulse);
        line.AppendChar('\n');
        WriteLine(line);
    }
    // Only damage and the target report need a CoDamageable. Impact effects and the buff have
    // already been applied to entities without one.
    CoDamageable* damageable = CoDamageable::Of(entity);
    if (damageable == nullptr)
        return;
    // The debug mode is Game-world state changed only through lock-step
    // input: its draw comes from the world's generator, alike on every peer.
    if (CoWeapon::RandomDamageMode())
        amount = float(GetRNG().Next() % kRandomDamageSteps) * amount * kRandomDamageThird;
    const float damage = damageScale * ArmorMultiplier(int32_t(damageable->armorType)) * amount;
    const DamageInfo hit(self, owner, damage, damageType, position, normal, impulse, -1.0f, -1.0f, false,
                         chatterWeaponType);
    damageable->Impact(hit);
    // m_targetReported limits the owner to one message per projectile, however many hits follow.
    if (m_reportTarget && !m_targetReported && owner != nullptr) {
        Entity* target = m_target.Get();
        if (target != nullptr && target == entity) {
            SendMessage(new RangedShotHitTargetMessage(), owner);
            m_targetReported = true;
        }
    }
}

void CoProjectile::UpdateSpawner(float dt) {
    if (!spawnProto)
        return;
    m_spawnTimer += dt;
    // At most one entity is spawned per call, however large dt is.
    if (!(m_spawnTimer > spawnInterval))
        return;
    Entity* self = GetEntity();
    const Transform& at = GetAbsTransform();
    Entity* spawned = Prototype::CreateEntity(at.position, spawnProto.Get(), self->GetDomain(),
                                              Prototype::kCreate_AddToWorld, at.rotation, self->GetWorld());
    if (spawned != nullptr) {
        spawned->keepWhenOutOfWorld = false;
        if (CoPhysics* physics = PhysicsOf(*spawned)) {
            physics->AddAngularImpulse(spawnAngularImpulse);
            RandomGenerator& rng = GetRNG();
            // The two draws are separate statements because C++ leaves the evaluation order of
            // function arguments open. Drawing inside the call could swap the x and z values
            // between builds.
            const float a = rng.FloatInRange(-1.0f, 1.0f);
            const float b = rng.FloatInRange(-1.0f, 1.0f);
            physics->AddLinearImpulse(vec3(a * spawnLinearImpulseStrength, spawnVerticalImpulseStrength,
                                           b * spawnLinearImpulseStrength));
        }
    }
    // Reset to zero, not reduced by the interval, so the overshoot is dropped. With an interval of
    // 1 and ticks of 0.4, a spawn comes at 1.2 and the next count starts from 0. A failed creation
    // also waits a full interval.
    m_spawnTimer = 0.0f;
}

}  // namespace Yx
