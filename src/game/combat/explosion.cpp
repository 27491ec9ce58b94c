#include "game/combat/explosion.h"

#include <algorithm>
#include <cmath>

#include "animation/locomotion/locomotion_seams.h"
#include "core/box3.h"
#include "core/quat.h"
#include "core/string.h"
#include "effects/camera_shake.h"
#include "effects/effect_manager.h"
#include "game/combat/co_damageable.h"
#include "game/combat/combat_gameplay.h"
#include "game/combat/combat_physics.h"
#include "game/combat/data/explosion_data.h"
#include "game/rules/game_rules.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "physics/components/co_physics.h"
#include "physics/world/collision_layers.h"
#include "profile/data/achievement_ids.h"
#include "profile/game_profile.h"

namespace Yx {

namespace {

constexpr float kMinExplosionDirection = 1.0e-5f;
// Below this z the shortest arc from +Z is the half turn about Y.
constexpr float kOppositeZ = -0.99925f;
constexpr const char* kShakeTrace = "MakeExplosion DoCameraShake epicenter ";

// A 64-entry buffer of tracked entries the array starts on; the entries
// are constructed by the array, so the buffer is raw storage.
struct InlineEntries {
    alignas(TrackedEntry) unsigned char bytes[kExplosionInlineVictims * sizeof(TrackedEntry)];
    TrackedEntry* Data() { return reinterpret_cast<TrackedEntry*>(bytes); }
};

// The hits of one sphere query that are victims, in the world's order:
// without empty or stale handles, the source and the excluded entity. The
// victims point into hits, whose counted handles keep them from naming a
// reused slot while the explosion runs.
void QueryVictims(const vec3& epicentre, float radius, const Entity& source, const Entity* excluded,
                  Array<TrackedEntry>& hits, Array<TrackedEntry*>& out) {
    GetCombatPhysics().GetEntitiesInRadius(epicentre, radius, kQUERY_Obstruction, hits);
    for (TrackedEntry& hit : hits) {
        const Entity* entity = hit.entity.Get();
        if (entity != nullptr && entity != &source && entity != excluded)
            out.PushBack(&hit);
    }
}

// The epicentre clamped into the victim's world box; the transform's
// position without a physics component.
vec3 HitPosition(Entity& victim, const vec3& epicentre) {
    if (auto* physics = static_cast<CoPhysics*>(victim.GetCachedComponent(kEntityCache_Physics))) {
        const Box3 box = physics->ComputeWorldBounds();
        return vec3(std::clamp(epicentre.x, box.min.x, box.max.x), std::clamp(epicentre.y, box.min.y, box.max.y),
                    std::clamp(epicentre.z, box.min.z, box.max.z));
    }
    CoTransform* transform = victim.GetCoTransform();
    return transform != nullptr ? transform->GetAbsPosition() : epicentre;
}

// The shortest rotation of +Z onto the unit direction; straight down -Z it
// is the half turn about Y, so a sideways impulse keeps its height.
quat TurnFromZ(const vec3& direction) {
    return direction.z < kOppositeZ ? quat(0.0f, 1.0f, 0.0f, 0.0f) : quat::FromToZ(direction);
}

int32_t TeamOrZero(const Entity* entity) { return entity != nullptr ? std::max(entity->GetTeamIndex(), 0) : 0; }

void TraceShake(const EntityWorld* world, const vec3& epicentre) {
    SyncTraceSink* sink = GetSyncTraceSink();
    if (sink == nullptr || !IsSyncTraced(world))
        return;
    String line(kShakeTrace);
    line.AppendChar(' ');
    AppendTraceVector(line, epicentre);
    line.AppendChar('\n');
    sink->Append(line.CStr(), line.Length());
}

// A dashing character's footsteps explode on its behalf; it is never one
// of the victims.
[[maybe_unused]] const bool g_footstepExplosions = [] {
    LocomotionSeams seams = GetLocomotionSeams();
    seams.makeExplosion = [](Entity& source, const vec3& point, const ExplosionData& explosion, float scale) {
        MakeExplosion(source, &source, point, explosion, nullptr, scale, nullptr);
    };
    SetLocomotionSeams(seams);
    return true;
}();

}  // namespace

int32_t MakeExplosion(Entity& source, Entity* attacker, const vec3& epicentre, const ExplosionData& explosion,
                      Entity* excluded, float scale, const float* armorMultipliers) {
    if (!(explosion.radius > 0.0f))
        return 0;
    EntityWorld* world = source.GetWorld();

    InlineEntries outerHits;
    InlineEntries innerHits;
    TrackedEntry* victimBuffer[kExplosionInlineVictims];
    TrackedEntry* innerBuffer[kExplosionInlineVictims];
    Array<TrackedEntry> hits(outerHits.Data(), kExplosionInlineVictims, kMEMTAG_Gameplay);
    Array<TrackedEntry> innerQuery(innerHits.Data(), kExplosionInlineVictims, kMEMTAG_Gameplay);
    Array<TrackedEntry*> victims(victimBuffer, kExplosionInlineVictims, kMEMTAG_Gameplay);
    Array<TrackedEntry*> inner(innerBuffer, kExplosionInlineVictims, kMEMTAG_Gameplay);
    QueryVictims(epicentre, explosion.radius, source, excluded, hits, victims);
    if (explosion.innerRadius > 0.0f)
        QueryVictims(epicentre, explosion.innerRadius, source, excluded, innerQuery, inner);
    const auto inInner = [&inner](EntityHandle handle) {
        for (const TrackedEntry* entry : inner)
            if (entry->entity.Handle() == handle)
                return true;
        return false;
    };

    int32_t counted = 0;
    int32_t kills = 0;
    const bool damages =
        explosion.damageAmount > 0.0f || explosion.damageType == kDAMAGE_Sonic || explosion.impulseMag > 0.0f;
    if (damages) {
        // Local: the kill award compares with this machine's player.
        Entity* local = GetLocalPlayerEntity();
        const bool localAttacker = local != nullptr && attacker == local;
        const int32_t localTeam = TeamOrZero(local);
        for (TrackedEntry* entry : victims) {
            Entity* victim = entry->entity.Get();
            CoDamageable* damageable = CoDamageable::Of(victim);
            if (damageable == nullptr)
                continue;
            const vec3 position = HitPosition(*victim, epicentre);
            vec3 direction = position - epicentre;
            const float length = direction.Length();
            direction = length < kMinExplosionDirection ? vec3(0.0f, 0.0f, -1.0f) : direction / length;
            const vec3 impulse = quat::Rotate(explosion.GetImpulseDir() * explosion.impulseMag, TurnFromZ(direction));
            float amount = explosion.damageAmount * scale;
            if (inInner(entry->entity.Handle()))
                amount += explosion.additionalInnerDamageAmount * scale;
            if (armorMultipliers != nullptr) {
                const int32_t armor = damageable->armorType;
                if (armor >= kARMOR_Standard && armor <= kARMOR_Player)
                    amount *= armorMultipliers[armor];
            }
            // The victim may be destroyed by its death: read what is needed
            // of it first.
            const bool hasController = victim->GetCachedComponent(kEntityCache_Controller) != nullptr;
            const int32_t victimTeam = TeamOrZero(victim);
            const ImpactResult result = damageable->Impact(DamageInfo(
                &source, attacker, amount, explosion.damageType, position, direction, impulse,
                explosion.damageResponseDistance, explosion.damageResponseTime, explosion.allowFriendlyFire));
            if (hasController && result.damageApplied > 0.0f)
                ++counted;
            if (result.killedByThisHit && localAttacker && victimTeam != 0 && victimTeam != localTeam)
                ++kills;
        }
    }
    if (kills >= kExplosionKillsForAchievement)
        if (GameProfile* profile = GameProfile::GetLocal())
            profile->UnlockAchievement(kACHV_CRAZY_EXPLOSION);

    if (!explosion.effect.IsEmpty())
        if (EffectManager* effects = EffectManager::Get())
            effects->CreateEffect(RsRef<Effect>(explosion.effect.Value()), epicentre, 1.0f, quat(),
                                  world != nullptr ? int32_t(world->Index()) : 0, nullptr, -1, 1.0f, true);

    if (!explosion.buff.IsEmpty()) {
        CombatGameplay& gameplay = GetCombatGameplay();
        for (TrackedEntry* entry : victims)
            if (Entity* victim = entry->entity.Get())
                gameplay.ApplyBuff(explosion.buff, *victim, attacker, false, scale);
    }

    if (explosion.cameraShake.Shakes()) {
        TraceShake(world, epicentre);
        ApplyCameraShake(epicentre, explosion.cameraShake);
    }
    return counted;
}

}  // namespace Yx
