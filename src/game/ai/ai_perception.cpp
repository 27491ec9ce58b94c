// The AI controller's perception: the vision pass and its rays, the memory,
// the allies it tells and scans, and the target refresh with its scores,
// the target test and the attack target.
#include <cfloat>
#include <cmath>

#include "core/math_util.h"
#include "core/random_generator.h"
#include "core/string.h"
#include "game/ai/ai_seams.h"
#include "game/ai/co_combat_reservation.h"
#include "game/ai/co_controller_ai.h"
#include "game/ai/ai_unit_queries.h"
#include "game/buffs/co_team.h"
#include "game/combat/co_damageable.h"
#include "game/combat/co_weapon.h"
#include "game/combat/combat_inventory_link.h"
#include "game/combat/combat_messages.h"
#include "game/rules/game_rules.h"
#include "game/rules/vantor_rules.h"
#include "dialogue/co_voice.h"
#include "navigation/co_navigation.h"
#include "navigation/co_obstacle_avoidance.h"
#include "navigation/navigation_queries.h"
#include "navigation/pair_result_cache.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_partition.h"
#include "object/entity/sync_trace_hooks.h"
#include "physics/character/co_physics_character.h"
#include "physics/components/co_physics.h"
#include "physics/components/co_physics_rigid_body.h"
#include "physics/world/raycast_queue.h"
#include "sim/sim_world.h"

namespace Yx {

namespace {

// Used twice: a sight distance at or below this turns the vision pass off, and a target nearer
// than this has its offset left unscaled, as dividing by such a distance would blow up.
constexpr float kVisionEpsilon = 0.00001f;
constexpr uint32_t kVisionLayer = 27;
constexpr uint32_t kAllyLayer = 23;
constexpr uint32_t kTeamModeOpponent = 2;
constexpr uint32_t kTeamModeAlliance = 1;

// These are looked up by name, so a type that is not registered makes Find return null, and the
// target then gets no building, turret or path-blocking bonus.
const RegisteredComponentType kTurretAI("CoTurretAI");
const RegisteredComponentType kEmplacement("CoEmplacement");


// NaN comes out as 0, because fmax returns its other argument. This matters when all candidates of
// UpdateTarget stand at distance 0: the inverse is then infinite, 0 times it is NaN, and they
// still get the full distance term.
float Clamp01(float value) { return std::fmin(std::fmax(value, 0.0f), 1.0f); }

float HorizontalDistanceSquared(const vec3& a, const vec3& b) {
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return dx * dx + dz * dz;
}


bool IsHovering(const Entity& entity) {
    const auto* character = RTTICast<CoPhysicsCharacter>(entity.GetCachedComponent(kEntityCache_Physics));
    return character != nullptr && character->IsHovering();
}

// An entity without a damageable component counts as not alive, so PassSeenEntities drops it even
// if it came in as a player or boss.
bool IsAlive(const Entity& entity) {
    const CoDamageableBase* damageable = CoDamageableBase::Of(&entity);
    return damageable != nullptr && !damageable->dead;
}

// A line is stored as blocked only when a static body stopped it: a moving
// unit in the way would otherwise blind every unit whose points share the
// cells for as long as the entry lives.
bool BlocksForGood(Entity* hit) {
    const CoPhysics* physics = ai_unit::PhysicsOf(hit);
    if (physics == nullptr)
        return false;
    const auto* rigid = RTTICast<CoPhysicsRigidBody>(physics);
    return (rigid != nullptr && rigid->IsFixed()) || physics->IsStatic();
}

bool Contains(const EntityHandleArray& list, const Entity& entity) { return list.Find(entity.Handle()) >= 0; }

void WriteSeenLine(const Entity& seer, const Entity& seen, bool isNew) {
    if (!IsSyncTraced(seer.GetWorld()))
        return;
    String line("Entity seen (seer/seey) ");
    AppendSyncTraceName(line, seer.CStr());
    line.AppendChar(' ');
    AppendSyncTraceName(line, seen.CStr());
    line.Append(isNew ? " (new) \n" : " (existing) \n");
    if (SyncTraceSink* sink = GetSyncTraceSink())
        sink->Append(line.CStr(), line.Length());
}

}  // namespace

// ---- Query filters.

void CoControllerAI::RecomputeQueryFilters() {
    const Entity* self = GetEntity();
    // Without a team component there is no side to filter by, so the bare layer numbers serve as
    // the filters.
    if (CoTeam::Of(self) == nullptr) {
        m_visionFilter = kVisionLayer;
        m_allyFilter = kAllyLayer;
        return;
    }
    const int32_t team = self->GetTeamIndex();
    // keepStaleMemories takes the opponent mode out of the vision query. Both words hold the team
    // index as it is now, so a change of team or of that flag takes effect only when this runs
    // again.
    m_visionFilter = PartitionQuery::MakeFilterWord(kVisionLayer, keepStaleMemories ? 0 : kTeamModeOpponent, team);
    m_allyFilter = PartitionQuery::MakeFilterWord(kAllyLayer, kTeamModeAlliance, team);
}

// ---- Vision.

void CoControllerAI::UpdateVision() {
    Entity* self = GetEntity();
    if (self == nullptr)
        return;
    // The count goes from kVisionPeriod down to -1, so a pass runs on every (kVisionPeriod + 1)th
    // call. It stops at -1, which lets a unit whose sight distance was zero look on the first call
    // after it gets one.
    if (m_visionCountdown >= 0)
        --m_visionCountdown;
    if (m_visionCountdown < 0 && sightDistance > kVisionEpsilon) {
        m_visionCountdown = kVisionPeriod;
        RunVisionPass(*self);
    } else if (m_rays != nullptr && !m_rays->busy && !m_rays->originResults.IsEmpty()) {
        // Reached only on calls that start no pass, because RunVisionPass empties m_waiting, which
        // this needs to match rays to entities.
        CollectRayResults();
    }
    PassSeenEntities();
}

// Sorts what is in view into m_known (still remembered), m_newlySeen (seen without a new ray) and
// m_waiting (needs a ray, answered on a later call by CollectRayResults). The first two are handed
// on by PassSeenEntities in the same UpdateVision call.
void CoControllerAI::RunVisionPass(Entity& self) {
    Entity* room[kInlineQueryResults];
    Array<Entity*> found(room, kInlineQueryResults, kMEMTAG_Gameplay);
    auto* world = dynamic_cast<SimWorld*>(self.GetWorld());
    const vec3 at = ai_unit::PositionOf(self);
    if (EntityPartition* partition = world != nullptr ? world->GetEntityPartition() : nullptr)
        partition->QueryRect(at, sightDistance, found, m_visionFilter, false);
    m_rayTargets.Resize(0);
    m_waiting.Clear();
    m_newlySeen.Clear();
    m_known.Clear();

    // An aggressive unit sees all players and the mission's bosses without any test of range, view
    // cone or line of sight. Being on a list already, they are skipped in the loop over the
    // query's results below.
    if (behavior == kEIB_Aggresive) {
        if (GameRules* rules = GameRules::Current()) {
            const auto take = [&](Entity* entity) {
                if (entity != nullptr && !Contains(m_known, *entity) && !Contains(m_newlySeen, *entity))
                    (IsRemembered(*entity) ? m_known : m_newlySeen).PushBack(entity);
            };
            for (uint32_t i = 0; i < rules->PlayerCount(); ++i)
                take(rules->GetPlayerEntity(int32_t(i)));
            if (auto* mission = RTTICast<VantorRules>(rules))
                for (EntityRef& entity : mission->Bosses())
                    take(entity.Get());
        }
    }

    m_eye = GetEyePosition();
    CoTransform* transform = self.GetCoTransform();
    const vec3 forward = transform != nullptr ? transform->GetAbsZAxis() : vec3(0.0f, 0.0f, 1.0f);
    PairResultCache* cache = GameRules::CurrentPairCache();
    for (Entity* entity : found) {
        if (entity == &self || entity->IsDestroyed())
            continue;
        // The Contains tests keep an entity from being listed twice, which would make it
        // remembered and reported to the allies twice in one pass.
        if (neverVisibleProtoNames.Find(entity->GetPrototypeName()) >= 0 || Contains(m_known, *entity) ||
            Contains(m_newlySeen, *entity))
            continue;
        const CoDamageable* damageable = CoDamageable::Of(entity);
        if (damageable == nullptr || damageable->dead)
            continue;
        const vec3 aim = damageable->GetHeartPosition();
        const vec3 toAim = aim - m_eye;
        const float lengthSquared = vec3::Dot(toAim, toAim);
        // The zero-length case avoids an inverse root of 0. Facing is then 0, so a target exactly
        // at the eye passes only when m_fovCosine is 0 or less.
        const vec3 direction = lengthSquared > 0.0f ? toAim * RsqrtEstimate(lengthSquared) : vec3(0.0f, 0.0f, 0.0f);
        const float facing = vec3::Dot(direction, forward);
        // A visibleDistance of -1 means the target sets none and this unit's own sight distance
        // applies. The bounding radius is added so that a large body is seen by its edge: with 30
        // and a radius of 4, it is visible up to 34.
        float visible = damageable->visibleDistance != -1.0f ? damageable->visibleDistance : sightDistance;
        if (const CoPhysics* physics = ai_unit::PhysicsOf(entity))
            visible += physics->GetBoundingRadius();
        if (EntityDistanceSquared(&self, entity) > visible * visible)
            continue;
        if (facing < m_fovCosine)
            continue;
        // A remembered entity needs no ray: while it stays in range and inside the cone its memory
        // is renewed, even behind a wall. The ray is only for the first sighting or one after the
        // memory ran out.
        if (IsRemembered(*entity)) {
            m_known.PushBack(entity);
        } else if (skipVisionRaycast) {
            m_newlySeen.PushBack(entity);
        } else {
            // The cache answers 1 for a clear line, 0 for a blocked one and a negative value for
            // an unknown one. Only the unknown line costs a ray; a blocked one drops the entity
            // for this pass.
            const int32_t answer = cache != nullptr ? cache->Lookup(aim, m_eye) : -1;
            if (answer < 0) {
                m_rayTargets.PushBack(aim);
                // m_waiting and m_rayTargets grow together, so index i in one belongs to index i
                // in the other. CollectRayResults depends on that pairing.
                m_waiting.PushBack(entity);
            } else if (answer == 1) {
                m_newlySeen.PushBack(entity);
            }
        }
    }

    if (m_rayTargets.IsEmpty())
        return;
    if (m_rays == nullptr || m_rays->busy) {
        // The last batch is still out: these sightings wait for the next pass.
        m_rayTargets.Resize(0);
        // Emptying m_waiting also means that the batch still out reports no sighting when it
        // lands, since its rays no longer have entities to match.
        m_waiting.Clear();
        return;
    }
    m_rays->Clear();
    m_rays->SetRaysFromPoint(m_rayTargets, m_eye, EntityRef(ai_unit::PhysicsOwner(self)));
    m_rays->Submit(world != nullptr ? &world->PassDispatcher() : nullptr);
}

void CoControllerAI::CollectRayResults() {
    GameRules* rules = GameRules::Current();
    const PairResultCache* cache = GameRules::CurrentPairCache();
    // One list with a record per ray; a record without an entity hit
    // nothing that counts.
    HitList& records = m_rays->originResults[0];
    // Ray i belongs to m_waiting[i]. The list holds handles because the entity may be gone by the
    // time the ray returns; Resolve then gives null and no sighting is added.
    for (uint32_t i = 0; i < m_waiting.Count() && i < m_rays->targets.Count(); ++i) {
        Entity* candidate = m_waiting.Resolve(i);
        RayHit* record = i < records.Count() ? &records[i] : nullptr;
        Entity* hit = record != nullptr && !record->entity.IsEmpty() ? record->entity.Get() : nullptr;
        // Hitting the candidate itself also counts as a clear line, since the ray ends at its
        // heart position.
        const bool clear = hit == nullptr || hit == candidate;
        if (clear && candidate != nullptr)
            m_newlySeen.PushBack(candidate);
        // A full cache takes no new lines, but the sightings above still count.
        if (rules == nullptr || cache == nullptr || cache->Count() >= cache->MaxCount())
            continue;
        // The lowest bit of the key carries the answer, 1 for clear and 0 for blocked. A line
        // stopped by something that can move is not stored at all, so the next pass casts it
        // again.
        const uint64_t key = PairResultCache::MakeKey(m_rays->targets[i], m_rays->origin);
        if (clear)
            rules->StorePairResult(key | 1u);
        else if (BlocksForGood(hit))
            rules->StorePairResult(key & ~uint64_t(1));
    }
    m_rays->Clear();
    m_waiting.Clear();
}

void CoControllerAI::PassSeenEntities() {
    Entity* self = GetEntity();
    // New sightings go first, then the known ones. Both end in OnEntitySeen; the pass number only
    // changes the trace line.
    for (int pass = 0; pass < 2 && self != nullptr; ++pass) {
        EntityHandleArray& list = pass == 0 ? m_newlySeen : m_known;
        for (uint32_t i = 0; i < list.Count(); ++i) {
            Entity* entity = list.Resolve(i);
            if (entity == nullptr || !IsAlive(*entity))
                continue;
            WriteSeenLine(*self, *entity, pass == 0);
            OnEntitySeen(*entity);
        }
    }
    // The lists last for one call. Left filled, they would renew the same memories on each later
    // call, although nobody had looked again.
    m_newlySeen.Clear();
    m_known.Clear();
}

// ---- Memory.

void CoControllerAI::OnEntitySeen(Entity& entity) {
    // A sighting adds no attention; it only creates the memory or renews its time, here and with
    // the allies nearby.
    Remember(entity, 0.0f);
    NotifyAllies(entity, 0.0f);
}

void CoControllerAI::OnDamaged(DamageMessage& message) {
    Entity* attacker = message.attacker.Get();
    if (attacker == nullptr)
        return;
    // The attacker is remembered even if it was never in view. Damage adds up as attention, which
    // ScoreTarget weighs: a hit of 40 adds 40 here and 20 for each nearby ally.
    Remember(*attacker, message.amount);
    NotifyAllies(*attacker, message.amount * 0.5f);
}

void CoControllerAI::Remember(Entity& entity, float attention) {
    Entity* self = GetEntity();
    if (!memoryEnabled || self == nullptr || self->GetWorld() == nullptr)
        return;
    const uint32_t now = self->GetWorld()->ElapsedTicks();
    // A known entity only has its time renewed and its attention raised. The dialogue below is
    // therefore raised only when an entry is created, not on each sighting.
    if (MemoryEntry* entry = m_memory.Find(entity.Handle())) {
        entry->lastSeen = now;
        entry->attention += attention;
        return;
    }
    MemoryEntry entry;
    entry.entity.Set(&entity);
    entry.lastSeen = now;
    entry.attention = attention;
    m_memory.Set(entity.Handle(), std::move(entry));
    if (self->GetComponent<CoVoiceBase>() == nullptr)
        return;
    const int relation = self->GetTeamRelation(entity);
    // A player gets a line only at relation 1; a player at relation 2 raises neither trigger,
    // because the second test is for entities that are not players.
    if (CoControllerPlayer::Of(&entity) != nullptr) {
        if (relation == 1)
            RaiseDialogTrigger("DT_SeeLeader");
    } else if (relation == 2) {
        RaiseDialogTrigger("DT_SeesEnemy");
    }
}

// Calls Remember on the allies, not OnEntitySeen, so the news travels one step. Passing it on from
// there would send it back and forth between units that list each other. The list is the one from
// the last ally scan.
void CoControllerAI::NotifyAllies(Entity& entity, float attention) {
    for (uint32_t i = 0; i < m_nearbyAllies.Count(); ++i)
        if (CoControllerAI* ally = Of(m_nearbyAllies.Resolve(i)))
            ally->Remember(entity, attention);
}

bool CoControllerAI::IsRemembered(const Entity& entity) const {
    const MemoryEntry* entry = m_memory.Find(entity.Handle());
    const Entity* self = GetEntity();
    if (entry == nullptr || self == nullptr || self->GetWorld() == nullptr)
        return false;
    // Added in 64 bits so that the sum cannot wrap. With lastSeen 100 and 60 memory ticks the
    // entity is remembered up to and including tick 160. An entry may outlive this, so having one
    // is not the same as being remembered.
    return uint64_t(entry->lastSeen) + uint64_t(m_memoryTicks) >= uint64_t(self->GetWorld()->ElapsedTicks());
}

// ---- Allies.

void CoControllerAI::UpdateAllyScan() {
    Entity* self = GetEntity();
    if (self == nullptr)
        return;
    // Done on each call, ahead of the countdown, so that a change of behaviour drops these results
    // at once and not at the next scan.
    if (behavior != kEIB_DefendSwarm)
        m_swarmDefendTarget.Reset();
    if (behavior != kEIB_Support)
        m_supportable.Clear();
    if (m_allyCountdown >= 0)
        --m_allyCountdown;
    if (m_allyCountdown >= 0)
        return;
    m_allyCountdown = kAllyScanPeriod;
    const bool searching = behavior == kEIB_DefendSwarm && m_swarmDefendTarget.Get() == nullptr;
    const bool support = behavior == kEIB_Support;
    m_supportable.Clear();
    // One query serves three purposes, and its radius follows the behaviour: support first, then
    // the search for an ally to defend, otherwise the range for passing on sightings.
    const float radius = support ? supportScanRadius : searching ? sightDistance : allyNotifyRadius;
    Entity* room[kInlineQueryResults];
    Array<Entity*> found(room, kInlineQueryResults, kMEMTAG_Gameplay);
    const vec3 at = ai_unit::PositionOf(*self);
    auto* world = dynamic_cast<SimWorld*>(self->GetWorld());
    if (EntityPartition* partition = world != nullptr ? world->GetEntityPartition() : nullptr)
        partition->QueryRect(at, radius, found, m_allyFilter, false);
    m_nearbyAllies.Clear();
    float bestScore = -FLT_MAX;
    Entity* best = nullptr;
    for (Entity* entity : found) {
        if (entity == self || entity->IsDestroyed())
            continue;
        const float ground = HorizontalDistanceSquared(ai_unit::PositionOf(*entity), at);
        // The search looks as far as the sight distance, so allies beyond the notify radius are
        // kept out of the list that NotifyAllies uses.
        if (!searching || ground <= allyNotifyRadius * allyNotifyRadius)
            m_nearbyAllies.PushBack(entity);
        const CoControllerAI* ally = Of(entity);
        if (ally == nullptr)
            continue;
        if (searching && ally->isDefenseSwarmable) {
            // The score is minus the squared ground distance, with 400 added for a swarmCount of 1
            // to 5. An ally 15 away with a count of 3 gets 400 - 225 = 175 and beats one 10 away
            // with a count of 0, which gets -100.
            const float score = (ally->swarmCount >= 1 && ally->swarmCount <= 5 ? 400.0f : 0.0f) - ground;
            if (score > bestScore) {
                bestScore = score;
                best = entity;
            }
        }
        if (support && ally->isSupportable)
            m_supportable.PushBack(entity);
    }
    if (searching)
        m_swarmDefendTarget.Set(best);
}

// ---- Target refresh.

void CoControllerAI::UpdateTarget() {
    Entity* self = GetEntity();
    if (self == nullptr || self->GetWorld() == nullptr || targetRefreshTicks <= 0)
        return;
    const uint32_t now = self->GetWorld()->ElapsedTicks();
    // With 10 refresh ticks and the last refresh at tick 100, tick 109 gives 99 and returns, while
    // tick 110 gives 100 and refreshes.
    if (now - uint32_t(targetRefreshTicks) < m_lastRefresh)
        return;
    Candidate room[kInlineCandidates];
    Array<Candidate> candidates(room, kInlineCandidates, kMEMTAG_Gameplay);
    EntityHandle staleRoom[kInlineCandidates];
    Array<EntityHandle> stale(staleRoom, kInlineCandidates, kMEMTAG_Gameplay);
    const vec3 at = ai_unit::PositionOf(*self);
    CoTransform* transform = self->GetCoTransform();
    const vec3 forward = transform != nullptr ? transform->GetAbsZAxis() : vec3(0.0f, 0.0f, 1.0f);
    float largest = -FLT_MAX;
    for (auto& slot : m_memory) {
        Entity* entity = slot.value.entity.Get();
        if (entity != nullptr && IsRemembered(*entity) && IsValidTarget(entity)) {
            const vec3 offset = ai_unit::PositionOf(*entity) - at;
            const float distance = std::sqrt(vec3::Dot(offset, offset));
            const float scale = distance < kVisionEpsilon ? 1.0f : 1.0f / distance;
            candidates.PushBack(Candidate{entity, distance, vec3::Dot(forward, offset * scale)});
            largest = std::fmax(largest, distance);
        } else if (!keepStaleMemories) {
            // Entries that are too old and entries that fail IsValidTarget are both forgotten,
            // along with their attention. Validity depends on the current weapon among other
            // things, so a target can be dropped because of what the unit holds. keepStaleMemories
            // keeps such entries, but they are still no candidates.
            stale.PushBack(slot.key);
        }
    }
    // Removal waits until the walk over m_memory has ended, so the map is not changed while it is
    // being iterated.
    for (EntityHandle key : stale)
        m_memory.Remove(key);

    Entity* suggested = m_suggestedTarget.Get();
    if (const CoDamageable* damageable = CoDamageable::Of(suggested); damageable != nullptr && damageable->offLimits) {
        m_suggestedTarget.Reset();
        suggested = nullptr;
    }
    const float inverse = 1.0f / largest;
    // A suggested target starts as the best with its weight as the score to beat, and it need not
    // be remembered or pass IsValidTarget. At a weight of 0.5 a candidate needs more than 0.5.
    // Without a suggestion any score above 0 wins, so a score of 0 means rejected.
    Entity* best = suggested;
    float bestScore = suggested != nullptr ? m_suggestedWeight : 0.0f;
    m_relaxed = false;
    for (const Candidate& candidate : candidates) {
        const float score = ScoreTarget(candidate, inverse, false);
        if (score > bestScore) {
            bestScore = score;
            best = candidate.entity;
        }
    }
    const CoWeapon* weapon = GetCurrentWeapon();
    // A melee unit that found nothing, for instance because no target in memory has a free slot,
    // tries again without the slot test. m_relaxed records that the choice came from this second
    // round.
    if (best == nullptr && weapon != nullptr && IsMeleeWeapon(*weapon)) {
        m_relaxed = true;
        bestScore = 0.0f;
        for (const Candidate& candidate : candidates) {
            const float score = ScoreTarget(candidate, inverse, true);
            if (score > bestScore) {
                bestScore = score;
                best = candidate.entity;
            }
        }
    }
    m_bestTarget.Set(best);
    m_lastRefresh = now;

    // The opportunistic target is chosen apart from the main one, from the same candidates, and is
    // left as it was for a controller without that state.
    if (!m_hasOpportunityState)
        return;
    Entity* opportunistic = nullptr;
    float opportunisticScore = 0.0f;
    for (const Candidate& candidate : candidates) {
        const float score = ScoreOpportunisticTarget(candidate, inverse);
        if (score > opportunisticScore) {
            opportunisticScore = score;
            opportunistic = candidate.entity;
        }
    }
    m_opportunisticTarget.Set(opportunistic);
}

bool CoControllerAI::IsPlayerLike(const Entity& entity) {
    return CoControllerPlayer::Of(&entity) != nullptr || IsInteractionInUse(entity);
}

// Returns 0 for a target that must not be chosen. The early returns also skip the random draw
// further down, so their order, and the order of the candidates, decide how the generator
// advances.
float CoControllerAI::ScoreTarget(const Candidate& candidate, float inverseLargest, bool relaxed) {
    Entity* self = GetEntity();
    Entity* target = candidate.entity;
    if (self == nullptr || target == nullptr)
        return 0.0f;
    const CoWeapon* weapon = GetCurrentWeapon();
    if (weapon != nullptr && IsMeleeWeapon(*weapon)) {
        CoCombatReservation* reservation = CoCombatReservation::Of(target);
        if (reservation == nullptr)
            return 0.0f;
        const bool inReach = weapon->IsTargetInRange(target);
        // In the strict round a melee target must be in reach already or have a slot this unit
        // could reserve.
        if (!relaxed && !inReach && !reservation->CanReserve(self, OwnPhysicsRadius()))
            return 0.0f;
        // A target accepted without the slot test must stand on navigable ground, tested with the
        // unit's radius plus 2. attackPlayersOffPath waives this for players and for entities with
        // an interaction in use.
        if ((relaxed || inReach) && !(attackPlayersOffPath && IsPlayerLike(*target))) {
            const CoNavigation* navigation = CoNavigation::Of(self);
            const float radius = navigation != nullptr ? navigation->GetRadius() : OwnPhysicsRadius();
            if (!GetNavigationQueries().IsNavigablePosition(ai_unit::PositionOf(*target), radius + 2.0f))
                return 0.0f;
        }
        if (IsHovering(*target))
            return 0.0f;
    }
    // Distance counts relative to the farthest candidate: that one gets 0, one at half its
    // distance gets half of targetBiasDistance.
    const float distanceTerm = (1.0f - Clamp01(candidate.distance * inverseLargest)) * targetBiasDistance;
    const CoDamageable* damageable = CoDamageable::Of(target);
    // A decoy in range is scored by its own rule, without the other terms. With a decoyDistance of
    // 10, one at 4 gets 0.6 * targetBiasDistance + targetBiasDecoy. Beyond that distance it is
    // scored like any other target.
    if (damageable != nullptr && damageable->isDecoy && candidate.distance <= decoyDistance)
        return (1.0f - Clamp01(candidate.distance / decoyDistance)) * targetBiasDistance + targetBiasDecoy;
    float score = 0.0f;
    if (target == m_attackTarget.Peek())
        score += targetBiasCurrent;
    if (CoControllerPlayer::Of(target) != nullptr)
        score += targetBiasPlayer;
    if (kTurretAI.Find(target) != nullptr)
        score += targetBiasBuildings;
    score += distanceTerm;
    // Drawn whatever the bias, so that the count of draws never depends on it.
    score += targetBiasRandom * RandomGenerator::UnitFloatFromDraw(GetRNG().Next());
    if (const CoDamageable* own = CoDamageable::Of(self)) {
        const MemoryEntry* entry = m_memory.Find(target->Handle());
        const float attention = entry != nullptr ? entry->attention : 0.0f;
        // Attention is measured against this unit's own full health and capped at 1: 50 damage
        // from a target adds 0.5 to a unit with 100 health.
        score += Clamp01(attention / own->GetMaxHealth());
    }
    if (canTargetPathBlockingEntities && kEmplacement.Find(target) != nullptr)
        if (CoObstacleAvoidance* avoidance = CoObstacleAvoidance::Of(self))
            score += 0.15f * CoObstacleAvoidance::GetAnnoyance(avoidance, target);
    return score;
}

float CoControllerAI::ScoreOpportunisticTarget(const Candidate& candidate, float inverseLargest) {
    const CoWeapon* weapon = GetCurrentWeapon();
    const float d = candidate.distance;
    // The lower bound is exclusive and the upper one inclusive. Only a ranged weapon qualifies.
    if (weapon == nullptr || !IsRangedWeapon(*weapon) || !(weapon->minRange < d && d <= weapon->range))
        return 0.0f;
    if (InFailureList(m_opportunisticFailures, candidate.entity))
        return 0.0f;
    float bias = 0.0f;
    if (kTurretAI.Find(candidate.entity) != nullptr)
        bias += opportunisticTurretBias;
    if (CoControllerPlayer::Of(candidate.entity) != nullptr)
        bias += opportunisticPlayerBias;
    // Nearness alone never makes a target opportunistic: it must be a turret or a player with a
    // positive bias, and distance then only ranks those.
    if (!(bias > 0.0f))
        return 0.0f;
    return bias + (1.0f - Clamp01(d * inverseLargest)) * targetBiasDistance;
}

bool CoControllerAI::InFailureList(const Array<TimedEntity>& list, const Entity* entity) const {
    if (entity == nullptr)
        return false;
    // Only the handle is compared. A record's age is not looked at, so an entity counts as failed
    // for as long as it is on the list.
    for (const TimedEntity& record : list)
        if (record.entity.Handle() == entity->Handle())
            return true;
    return false;
}

// ---- Target validity and the attack target.

bool CoControllerAI::IsValidTarget(const Entity* target) {
    Entity* self = GetEntity();
    if (target == nullptr || self == nullptr || target->IsDestroyed())
        return false;
    // Both sides need a team component, and only relation 2 may be attacked.
    if (CoTeam::Of(self) == nullptr || CoTeam::Of(target) == nullptr || self->GetTeamRelation(*target) != 2)
        return false;
    const CoDamageable* damageable = CoDamageable::Of(target);
    if (damageable == nullptr || damageable->dead || damageable->offLimits)
        return false;
    const CoCombatReservation* own = CoCombatReservation::Of(self);
    const CoCombatReservation* theirs = CoCombatReservation::Of(target);
    // The region masks must be equal, not merely overlap. The test applies only when both sides
    // have a reservation component.
    if (own != nullptr && theirs != nullptr && own->GetRegionMask() != theirs->GetRegionMask())
        return false;
    const CoWeapon* weapon = GetCurrentWeapon();
    if (weapon != nullptr) {
        const Entity* weaponEntity = weapon->GetEntity();
        if (weaponEntity != nullptr && damageable->IsImperviousTo(weaponEntity->GetPrototypeName()))
            return false;
        // Melee attackers work through the target's reservation slots, so a target without that
        // component is no use to them.
        if (IsMeleeWeapon(*weapon) && theirs == nullptr)
            return false;
    }
    if (IsHovering(*target)) {
        if (noFlyingUnits)
            return false;
        // A hovering target needs a ranged weapon in hand. A unit with no weapon at all may still
        // pick one if allowFlyingUnitTargetingWithoutWeapon is set; noFlyingUnits overrules both.
        const bool ranged = weapon != nullptr && IsRangedWeapon(*weapon);
        if (!ranged && !(weapon == nullptr && allowFlyingUnitTargetingWithoutWeapon))
            return false;
    }
    return !InFailureList(m_failedTargets, target);
}

void CoControllerAI::SetAttackTarget(Entity* target, bool requireSlot, bool force) {
    Entity* self = GetEntity();
    Entity* old = m_attackTarget.Get();
    // The slot held at the old target is given back before a new one is sought, otherwise it would
    // stay taken. Setting the same target again keeps the slot, and a null target just releases
    // it.
    if (old != nullptr && old != target)
        if (CoCombatReservation* reservation = CoCombatReservation::Of(old)) {
            const int32_t record = reservation->FindReservation(self);
            if (record >= 0)
                reservation->ReleaseReservation(record);
        }
    const CombatInventoryLink& inventory = GetCombatInventoryLink();
    // The slot step is skipped when forced, or when requireSlot is false and the unit has a weapon
    // in slot 1 but none in slot 0.
    if (!force && target != nullptr && self != nullptr && inventory.HasInventory(*self) &&
        (requireSlot || inventory.GetWeaponInSlot(*self, 0) != nullptr ||
         inventory.GetWeaponInSlot(*self, 1) == nullptr)) {
        const CoWeapon* weapon = GetCurrentWeapon();
        CoCombatReservation* reservation = CoCombatReservation::Of(target);
        // Reserve is tried only for a target out of weapon range that has slots, none of them held
        // by this unit. If it fails, the unit ends up with no attack target, since the old one's
        // slot is already released.
        if (weapon != nullptr && !weapon->IsTargetInRange(target) && reservation != nullptr &&
            !reservation->HasReservation(self) && !reservation->Reserve(self))
            target = nullptr;
    }
    m_attackTarget.Set(target);
}

// Attacking scores 0 while the ally this unit defends is alive, and 0.6 otherwise.
float CoControllerAI::BaseAttackScore(Entity*) {
    const Entity* defended = m_swarmDefendTarget.Get();
    return defended != nullptr && IsAlive(*defended) ? 0.0f : 0.6f;
}

float CoControllerAI::ScoreAttackTarget(Entity* target) {
    Entity* self = GetEntity();
    const CombatInventoryLink& inventory = GetCombatInventoryLink();
    if (self == nullptr || target == nullptr || !inventory.HasInventory(*self))
        return 0.0f;
    // Judged by the best weapon for this target, which need not be the one in hand that
    // ScoreTarget and IsValidTarget go by.
    const CoWeapon* weapon = CoWeapon::Of(inventory.GetBestWeaponFor(*self, *target));
    if (weapon == nullptr)
        return 0.0f;
    if (IsMeleeWeapon(*weapon) && !weapon->IsTargetInRange(target)) {
        // This only asks whether a slot could be had; SetAttackTarget makes the reservation.
        CoCombatReservation* reservation = CoCombatReservation::Of(target);
        if (reservation == nullptr || !reservation->CanReserve(self, OwnPhysicsRadius()))
            return 0.0f;
    }
    return BaseAttackScore(target);
}

}  // namespace Yx
