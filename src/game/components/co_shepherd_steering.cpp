// CoShepherd: steering the flock: the influences and their ground, then per
// agent separation, influence, turn, speed and the move over the ground.
#include <cfloat>

#include "core/math_util.h"
#include "core/random_generator.h"
#include "game/combat/co_damageable.h"
#include "game/combat/combat_physics.h"
#include "game/components/co_shepherd.h"
#include "navigation/nav_position_queries.h"
#include "navigation/navigation_graph.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "physics/character/co_physics_character.h"
#include "physics/world/collision_layers.h"
#include "physics/world/physics_world_seams.h"

namespace Yx {

namespace {

// Turn rates and the turn threshold of AdjustAgentSpeed are in degrees, while Acos answers
// radians.
constexpr float kRadToDegFlock = 57.29578f;

// The navigation mesh's height under point; false where no mesh patch
// covers it (terrain cells do not count).
bool NavMeshHeightAt(const vec3& point, float& height) {
    const NavigationGraph* graph = nullptr;
    uint32_t node = 0;
    // The graph pointer is read only after the lookup has succeeded, so the order of these two
    // tests matters.
    if (!FindGraphNodeAt(point, graph, node) || !graph->IsNavMesh())
        return false;
    height = graph->GetHeightOnNode(node, point);
    return true;
}

}  // namespace

void CoShepherd::UpdateInfluences() {
    Entity* owner = GetEntity();
    // The owner's own influence is made once, when the list is empty. Strength and offset are
    // copied here, so changing the attributes later does not alter an existing point.
    if (entityInfluence != 0.0f && m_influences.IsEmpty()) {
        auto* point = new FlockInfluence;
        if (point == nullptr)
            return;
        point->strength = entityInfluence;
        point->offset = entityInfluenceOffset;
        point->entity.Set(owner);
        m_influences.PushBack(point);
    }
    for (uint32_t i = m_influences.Count(); i-- > 0;) {
        FlockInfluence& point = *m_influences[i];
        Entity* target = point.entity.Get();
        // A point whose entity is gone keeps its slot, because agents refer to influences by
        // index; zero strength takes away its pull.
        if (target == nullptr) {
            point.position = vec3();
            point.effectiveStrength = 0.0f;
            continue;
        }
        const CoDamageable* damageable = point.useHeart ? CoDamageable::Of(target) : nullptr;
        CoTransform* transform = target->GetCoTransform();
        const vec3 base = damageable != nullptr ? damageable->GetHeartPosition()
                                                : (transform != nullptr ? transform->GetAbsPosition() : vec3());
        point.position = base + point.offset;
        point.effectiveStrength = point.strength;
        // Without ground repulsion the stored ground height keeps its last value, and that is the
        // value MoveAgent reads in the kFGC_NearestInfluence mode.
        if (!(groundRepulsionInfluence > 0.0f))
            continue;
        bool accepted = false;
        float candidate = 0.0f;
        // The nearest physics character at or above the target in the hierarchy decides. Its
        // height counts as ground only while it stands or slides; in the air the sampling below
        // takes over.
        for (CoTransform* walk = transform; walk != nullptr; walk = walk->GetParent()) {
            const auto* character =
                walk->GetEntity() != nullptr ? walk->GetEntity()->GetComponent<CoPhysicsCharacter>() : nullptr;
            if (character == nullptr)
                continue;
            candidate = walk->GetAbsPosition().y;
            accepted = character->GetSupportState() == CoPhysicsCharacter::kSupported ||
                       character->GetSupportState() == CoPhysicsCharacter::kSliding;
            break;
        }
        if (!accepted) {
            const float dx = point.position.x - point.sampleX;
            const float dz = point.position.z - point.sampleZ;
            // Samples again only after more than 3 units of horizontal movement: offsets 2 and 2
            // give 8 and wait, 3 and 1 give 10 and sample. The -FLT_MAX start values force the
            // first sample, and a failed one is retried next tick because the sample point is
            // stored only on success.
            if (dx * dx + dz * dz > 9.0f) {
                vec3 ground = point.position;
                if (NavMeshHeightAt(point.position, candidate)) {
                    accepted = true;
                } else if (GetCombatPhysics().GetGroundHeight(ground)) {
                    candidate = ground.y;
                    accepted = true;
                }
            }
        }
        if (accepted) {
            point.groundHeight = candidate;
            point.sampleX = point.position.x;
            point.sampleZ = point.position.z;
        }
    }
}

// ---- Agents.

void CoShepherd::UpdateAgents(float dt) {
    // Agents whose entity vanished are dropped before anything reads them. Walking backwards keeps
    // the swap removal correct: the entry moved into the hole has already been checked. This path
    // leaves m_ticksSinceRemoval alone, so it does not start the respawn wait.
    for (uint32_t i = m_agents.Count(); i-- > 0;) {
        FlockAgent* agent = m_agents[i];
        if (agent->entity.Get() != nullptr)
            continue;
        agent->entity.Reset();
        delete agent;
        m_agents.RemoveAtSwap(i);
    }
    // ComputeInfluence lowers this distance agent by agent, so it must be reset before the first
    // agent is updated.
    for (FlockInfluence* point : m_influences)
        point->nearestDistance = FLT_MAX;
    // The owner's position serves as the centre of an empty flock; ComputeSeparation overwrites it
    // when there are agents.
    CoTransform* transform = GetEntity()->GetCoTransform();
    m_centre = transform != nullptr ? transform->GetAbsPosition() : vec3();
    m_meanSpeed = 0.0f;
    // Must run before the loop below, so that all separations use the positions from the start of
    // the tick and do not depend on who moves first.
    ComputeSeparation();
    for (uint32_t i = m_agents.Count(); i-- > 0;) {
        FlockAgent& agent = *m_agents[i];
        const int32_t previous = agent.life;
        // Stops at INT32_MIN instead of overflowing. Death starts on the single step from 0 to -1,
        // so StartAgentDeath is not repeated here: a life of 2 goes to 1, 0, then -1 in the third
        // tick.
        agent.life = previous == INT32_MIN ? previous : previous - 1;
        if (!agent.immortal && previous >= 0 && agent.life < 0) {
            StartAgentDeath(agent);
            agent.state = kFAS_Dying;
        }
        switch (agent.state) {
            case kFAS_Moving:
                UpdateAgent(agent, int32_t(i), dt);
                break;
            case kFAS_Dying:
                UpdateDyingAgent(agent, dt);
                // Life goes on counting below zero as the death timer. With agentDeathTime 150
                // dying starts at -1 and the agent is removed at -151, 150 ticks later.
                if (agent.life < -agentDeathTime) {
                    m_ticksSinceRemoval = 0;
                    // The agent reference is dead after this call. The last entry moves into slot
                    // i and was already updated this tick, so it is neither skipped nor updated
                    // twice.
                    RemoveAgent(i);
                }
                break;
            // Here data flows the other way, from the entity to the agent, so that separation and
            // influences see where the creature sits.
            case kFAS_Perched:
                if (Entity* creature = agent.entity.Get();
                    creature != nullptr && creature->GetCoTransform() != nullptr) {
                    agent.position = creature->GetCoTransform()->GetAbsPosition();
                    agent.rotation = creature->GetCoTransform()->GetAbsOrientation();
                }
                break;
            case kFAS_TakingOff:
            case kFAS_Landing:
                break;
        }
    }
    UpdateMovementSound();
}

// Visits each pair once and applies equal and opposite pushes, then scales each agent's summed
// direction by how close its nearest neighbour is.
void CoShepherd::ComputeSeparation() {
    const uint32_t count = m_agents.Count();
    if (count == 0)
        return;
    struct Record {
        vec3 position;
        vec3 sum;
        float nearest = FLT_MAX;
    };
    Record inlineRecords[8];
    Array<Record> records(inlineRecords, 8, kMEMTAG_Gameplay);
    vec3 centre;
    float speeds = 0.0f;
    for (const FlockAgent* agent : m_agents) {
        records.PushBack(Record{agent->position, vec3(), FLT_MAX});
        centre += agent->position;
        speeds += agent->speed;
    }
    m_centre = centre * (1.0f / float(count));
    m_meanSpeed = speeds / float(count);
    const float limit = separationDistance * separationDistance;
    for (uint32_t i = count; i-- > 0;) {
        for (uint32_t j = i; j-- > 0;) {
            const vec3 d = records[i].position - records[j].position;
            const float m = d.LengthSquared();
            // The floor of 0.001 avoids dividing by zero; two agents at the same spot have d zero
            // and so give each other no push.
            const vec3 unit = d * RsqrtEstimate(Max(m, 0.001f));
            if (m < limit) {
                records[i].sum += unit;
                records[j].sum -= unit;
            }
            // Kept as a squared distance, also for pairs beyond the limit; the loop below tests it
            // against the squared limit.
            records[i].nearest = Min(records[i].nearest, m);
            records[j].nearest = Min(records[j].nearest, m);
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        FlockAgent& agent = *m_agents[i];
        // A separation distance of 0 or less separates nothing (0/0 below);
        // no neighbour inside it gives a factor of 0, without the sqrt of
        // FLT_MAX, which is not finite, for a lone agent.
        if (!(separationDistance > 0.0f) || !(records[i].nearest < limit)) {
            agent.separation = vec3();
            continue;
        }
        const vec3& sum = records[i].sum;
        const float length2 = sum.LengthSquared();
        const float n = length2 >= 1e-5f ? RsqrtEstimate(length2) : 1.0f;
        // The push fades with the square of the distance ratio. With separationDistance 5 and the
        // nearest neighbour at 2.5, r is 0.5 and the factor 0.75; at 5 it would be 0.
        const float r = SqrtEstimateQuotient(records[i].nearest) / separationDistance;
        agent.separation = sum * n * (1.0f - Clamp(r * r, 0.0f, 1.0f));
    }
}

// The order matters: ComputeInfluence stores the nearest distance that the surge in
// AdjustAgentSpeed reads, and RotateAgent replaces the wanted direction with the one really faced,
// which MoveAgent then follows.
float CoShepherd::UpdateAgent(FlockAgent& agent, int32_t index, float dt) {
    float distance = FLT_MAX;
    const vec3 pull = ComputeInfluence(agent, index, dt, distance);
    vec3 dir = FlockNormalize(agent.separation * separation + pull * influence);
    const float angle = RotateAgent(agent, dt, dir);
    AdjustAgentSpeed(agent, dt, angle);
    MoveAgent(agent, dir, dt);
    OnAgentMoved(agent, index, dt, dir);
    return distance;
}

vec3 CoShepherd::ComputeInfluence(FlockAgent& agent, int32_t index, float dt, float& distance) {
    (void)dt;
    vec3 result;
    const uint32_t count = m_influences.Count();
    // With no influences at all there is no ground repulsion either, and the agent's
    // nearest-influence fields keep their former values.
    if (count == 0)
        return result;
    // The weight divides by all influences, including those skipped below: with four points and
    // one inactive, the others still pull with a quarter each.
    const float w = splitInfluence ? 1.0f : 1.0f / float(count);
    uint32_t first = 0;
    uint32_t last = count;
    if (splitInfluence) {
        // Each agent follows one point chosen by its list index: index 5 with three influences
        // takes point 2. A removal that moves an agent to another slot can therefore change its
        // point.
        first = uint32_t(index) % count;
        last = first + 1;
    }
    float best = FLT_MAX;
    int32_t bestIndex = -1;
    float bestGround = 0.0f;
    for (uint32_t i = first; i < last; ++i) {
        FlockInfluence& point = *m_influences[i];
        if (!point.active || point.entity.Get() == nullptr)
            continue;
        // The range test must come first, since shifting a 32-bit value by a negative count or by
        // more than 31 is undefined.
        if (point.groupBit < 0 || point.groupBit > 31 || (agent.influenceMask & (1u << point.groupBit)) == 0)
            continue;
        const vec3 d = point.position - agent.position;
        const float g = Sqrt(d.LengthSquared());
        // On top of the point there is no direction to normalise; the factor 1 avoids a division
        // by zero and leaves a negligible pull.
        const float h = g < 1e-5f ? 1.0f : 1.0f / g;
        distance = g;
        if (g < best) {
            best = g;
            bestIndex = int32_t(i);
            bestGround = point.groundHeight;
        }
        if (g < point.nearestDistance) {
            point.nearestDistance = g;
            point.nearestPosition = agent.position;
            point.nearestRotation = agent.rotation;
        }
        // Closer than influenceMinDistance the pull turns into a push: with a minimum of 3, an
        // agent at distance 2 is driven away.
        const float sign = g >= influenceMinDistance ? 1.0f : -1.0f;
        result += d * h * point.effectiveStrength * w * sign;
    }
    // Stays FLT_MAX when no point was accepted, which drives the surge ratio to its maximum.
    agent.nearestInfluenceDistance = best;
    agent.nearestInfluence = bestIndex >= 0 ? bestIndex : 0;
    float k = groundRepulsionInfluence;
    float e = bestIndex >= 0 ? agent.position.y - bestGround : 0.0f;
    // Repulsion falls with the square of the height above the ground and is capped at full
    // strength from 1 unit down. A strength of 4 gives 1 at height 2 and 4 at height 0.5; below
    // the ground it doubles to 8.
    if (e < 0.0f)
        k *= 2.0f;
    e = Max(e, 0.001f);
    result.y += Max(k, 0.0f) * Min(1.0f / (e * e), 1.0f);
    return result;
}

float CoShepherd::RotateAgent(FlockAgent& agent, float dt, vec3& dir) {
    const quat target = quat::FromEuler(Euler::FromDirection(dir));
    const quat& rotation = agent.rotation;
    // Rounding can push the dot product slightly past 1, where the arc cosine is undefined.
    const float d = Clamp(quat::Dot(rotation, target), -1.0f, 1.0f);
    // The arc cosine of a quaternion dot product is half the rotation between them: a turn of 90
    // degrees, with d positive, gives 45 here.
    const float angle = FAbs(Acos(d)) * kRadToDegFlock;
    // The share of the turn allowed this tick. At 90 degrees per second and dt 1/30 the step is 3,
    // so an angle of 30 gives 0.1. An angle of 0 takes the target directly and avoids the
    // division.
    const float t = angle != 0.0f ? Min(maxAngularVelocity * dt / angle, 1.0f) : 1.0f;
    // q and -q are the same rotation, so a negative dot flips the sign of the current one and the
    // blend takes the shorter way.
    const float s = d >= 0.0f ? 1.0f - t : t - 1.0f;
    quat q = rotation * s + target * t;
    // A linear blend of two unit quaternions is generally shorter than 1.
    q.Normalize();
    // Flattens small roll and pitch but leaves yaw alone: with rollSnap 5 a roll of 4 becomes 0
    // while a pitch of 7 stays.
    if (rollSnapOn) {
        Euler e = quat::ToEuler(q);
        if (rollSnap >= FAbs(e.z))
            e.z = 0.0f;
        if (rollSnap >= FAbs(e.x))
            e.x = 0.0f;
        q = quat::FromEuler(e);
    }
    if (Entity* creature = agent.entity.Get(); creature != nullptr && creature->GetCoTransform() != nullptr)
        creature->GetCoTransform()->SetAbsOrientation(q);
    agent.rotation = q;
    // Hands back the direction really faced, so a limited turn makes the agent fly a curve instead
    // of sliding sideways.
    dir = FlockForward(q);
    return angle;
}

void CoShepherd::AdjustAgentSpeed(FlockAgent& agent, float dt, float angle) {
    float ratio = 0.0f;
    float target = maxLinearVelocity;
    if (useSurge) {
        // A surge range of 0 or less takes the minimum ratio.
        const float reach = surgeRange > 0.0f ? agent.nearestInfluenceDistance / surgeRange : surgeSpeedRatioMin;
        // The ratio follows the distance to the nearest influence. With range 10 and limits 0.5
        // and 2, distance 4 gives 0.5 and distance 15 gives 1.5. If the limits cross, the maximum
        // wins.
        ratio = Min(surgeSpeedRatioMax, Max(reach, surgeSpeedRatioMin));
        target = ratio * maxLinearVelocity;
    }
    const float floorSpeed = 0.15f * target;
    const float a = maxLinearAcceleration * dt;
    // Only an agent facing roughly its wanted direction may speed up; on sharper turns it brakes,
    // down to 15 percent of the target speed.
    if (angle < 45.0f) {
        if (agent.speed >= target) {
            const float slower = agent.speed - a;
            agent.speed = slower > floorSpeed ? slower : floorSpeed;
        } else {
            agent.speed = Min(agent.speed + a, target);
        }
        // At the minimum ratio the speed is set at once, bypassing the acceleration limit.
        if (useSurge && FAbs(ratio - surgeSpeedRatioMin) < 1e-5f)
            agent.speed = surgeSpeedRatioMin * maxLinearVelocity;
    } else {
        agent.speed = Max(agent.speed - a, floorSpeed);
    }
}

void CoShepherd::MoveAgent(FlockAgent& agent, const vec3& dir, float dt) {
    const float step = agent.speed * dt;
    vec3 p = agent.position + dir * step;
    // Gravity acts as a vertical speed, not an acceleration: nothing builds up between ticks, and
    // a negative value pulls down.
    p.y += gravity * dt;
    bool moves = true;
    // In this mode an agent off the map still makes its move this tick; with a ground check, one
    // without ground stays where it is.
    if (flockingGroundCheck == kFGC_None) {
        if (killOffMap && GetCombatPhysics().GetTerrainTileAt(p) == nullptr)
            KillOffMap(agent);
    } else {
        PhysicsTerrainTile* tile = GetCombatPhysics().GetTerrainTileAt(p);
        bool found = tile != nullptr;
        // Samples when the countdown has run out, or early when this step is longer than the
        // remaining height, so a fast agent does not rely on an old ground value near the surface.
        const bool need = agent.groundCountdown <= 0 || step > p.y - agent.groundHeight;
        agent.groundCountdown -= 1;
        // The query starts one step higher than the new position. GetGroundHeight writes the
        // ground into query.y, so it works on a copy and p stays untouched.
        vec3 query(p.x, p.y + step, p.z);
        bool valid = false;
        switch (flockingGroundCheck) {
            // This mode copies a stored height and leaves found alone, so the terrain tile alone
            // decides whether there is ground.
            case kFGC_NearestInfluence:
                if (need && agent.nearestInfluence >= 0 && uint32_t(agent.nearestInfluence) < m_influences.Count()) {
                    agent.groundHeight = m_influences[uint32_t(agent.nearestInfluence)]->groundHeight;
                    valid = true;
                }
                break;
            case kFGC_PhysicsWhenDying:
                // Living agents are not sampled in this mode; until a first sample their ground
                // height is -FLT_MAX and the altitude clamp below has no effect.
                if (agent.state == kFAS_Dying && need) {
                    found = GetCombatPhysics().GetGroundHeight(query);
                    if (found)
                        agent.groundHeight = query.y;
                    valid = true;
                }
                break;
            case kFGC_Physics:
                if (need) {
                    found = GetCombatPhysics().GetGroundHeight(query);
                    if (found)
                        agent.groundHeight = query.y;
                    valid = true;
                }
                break;
            case kFGC_Terrain:
                if (tile == nullptr) {
                    found = false;
                } else if (need) {
                    float height = 0.0f;
                    found = tile->GetHeightAt(p, &height);
                    if (found)
                        agent.groundHeight = height;
                    valid = true;
                }
                break;
            case kFGC_None:
                break;
        }
        // The random countdown spreads the queries of the flock over the ticks: a cycle of 15
        // draws 0 to 14, so the next regular sample comes 1 to 15 ticks later. A sample that found
        // no ground draws too, which is part of the lock-step sequence.
        if (valid) {
            // A cycle of 0 or less samples every tick and makes no draw.
            agent.groundCountdown =
                groundHeightUpdateCycle > 0 ? int32_t(GetRNG().Next() % uint32_t(groundHeightUpdateCycle)) : 0;
        }
        if (!found) {
            if (killOffMap)
                KillOffMap(agent);
            moves = false;
        } else {
            // Lifts the agent to the minimum altitude: over ground at 10 with minAltitude 0.05 it
            // stays at about 10.05 or higher.
            p.y = Max(p.y, agent.groundHeight + minAltitude - 1e-5f);
        }
    }
    if (!moves)
        return;
    // Entity and agent are written together, because the next tick's separation reads the agent's
    // copy and not the transform.
    if (Entity* creature = agent.entity.Get(); creature != nullptr && creature->GetCoTransform() != nullptr)
        creature->GetCoTransform()->SetAbsPosition(p);
    agent.position = p;
}
}  // namespace Yx
