// CoShepherd: spawning the flock's creatures (where, facing what, for how
// long, with which clips and remaps).
#include <cmath>

#include "animation/blend_node_control.h"
#include "animation/blend_stack.h"
#include "animation/co_skeleton.h"
#include "animation/stance.h"
#include "core/math_util.h"
#include "core/random_generator.h"
#include "game/buffs/co_team.h"
#include "game/components/co_shepherd.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "render/device/graphics_manager.h"
#include "render/scene/co_render_mesh.h"
#include "render/scene/mesh_instance.h"

namespace Yx {

// Spawning runs on a credit of seconds: each tick adds dt, the rate turns the credit into whole
// agents, and only the agents really made are paid for. With spawnRate 10 and a credit of 0.25 s
// the budget is 2, which leaves 0.05 s for later ticks.
void CoShepherd::SpawnAgents(float dt) {
    // Counted before the rate test, so the time since the last removal keeps running even while
    // spawning is switched off.
    m_ticksSinceRemoval += 1;
    // A rate of 0 or less spawns nothing and keeps the credit finite.
    if (!(spawnRate > 0.0f))
        return;
    m_spawnAccumulator += dt;
    int64_t budget = FloatToInt64Saturating(std::floor(m_spawnAccumulator * spawnRate));
    // The wait after a death only zeroes this tick's budget; the credit stays and can be spent
    // once the wait is over.
    if (minTimeFromDeathToSpawn > 0 && m_ticksSinceRemoval < minTimeFromDeathToSpawn)
        budget = 0;
    int64_t spawned = 0;
    for (;;) {
        if (maxAgentsInLifetime != -1 && m_lifetimeSpawns >= maxAgentsInLifetime)
            break;
        if (maxSimultaneousAgents != -1 && int64_t(m_agents.Count()) >= int64_t(maxSimultaneousAgents))
            break;
        if (spawned >= budget)
            break;
        // The first fill counts attempts, failed ones included. After numAgents attempts only
        // respawn goes on, and only while fewer than numAgents agents are alive. With numAgents 10
        // and respawn off, spawning ends after ten attempts.
        if (!(m_spawnAttempts < numAgents || (respawn && m_agents.Count() < numAgents)))
            break;
        // A failed creation ends this tick's spawning; the next tick tries
        // again (a prototype that never makes an entity cannot loop).
        if (!SpawnAgent())
            break;
        m_lifetimeSpawns += 1;
        spawned += 1;
    }
    m_spawnAccumulator -= float(spawned) / spawnRate;
}

// The three offset draws come before the joint is looked up, so the random sequence is the same
// whether or not a joint is used.
void CoShepherd::ComputeSpawnLocation(vec3& position, Euler& angles) {
    Entity* owner = GetEntity();
    CoTransform* transform = owner->GetCoTransform();
    position = transform != nullptr ? transform->GetAbsPosition() : vec3();
    position.x += DrawSpread(maxHorizontalSpawnOffset);
    position.z += DrawSpread(maxHorizontalSpawnOffset);
    position.y += DrawSpread(maxVerticalSpawnOffset);
    angles = Euler();
    if (spawnJoint.IsEmpty())
        return;
    Entity* jointOwner = JointOwner();
    CoSkeleton* skeleton = CoSkeleton::Of(jointOwner);
    Transform joint;
    if (skeleton == nullptr || !skeleton->GetJointWorldTransform(spawnJoint, joint))
        return;
    // A joint that is found replaces the position, random offset included. The facing comes from
    // the joint owner's forward axis, not from the joint, and its roll is cleared.
    position = joint.position;
    CoTransform* ownerTransform = jointOwner->GetCoTransform();
    if (ownerTransform != nullptr) {
        angles = Euler::FromDirection(ownerTransform->GetAbsZAxis());
        angles.z = 0.0f;
    }
}

// The order roll, yaw, pitch is part of the lock-step sequence; reordering these lines gives every
// offset a different random value.
void CoShepherd::DrawOrientationOffsets(Euler& angles) {
    angles.z += DrawSpread(spawnOrientationRange.z);
    angles.y += DrawSpread(spawnOrientationRange.y);
    angles.x += DrawSpread(spawnOrientationRange.x);
}

Entity* CoShepherd::CreateAgentEntity(const vec3& position, const quat& rotation) {
    if (!entityPrototype)
        return nullptr;
    Entity* owner = GetEntity();
    return Prototype::CreateEntity(position, entityPrototype.Get(), owner->GetDomain(), Prototype::kCreate_AddToWorld,
                                   rotation, owner->GetWorld());
}

void CoShepherd::DrawLife(FlockAgent& agent) {
    // Minimum above maximum counts as the minimum; the modulus is unsigned
    // so that the full range (0 .. INT32_MAX) cannot overflow.
    const int32_t m = minAgentLifeTime;
    // A life runs from m to M - 1, because t is one less than the drawn value and is then raised
    // to m. For 100 and 200 the modulus is 101, t is 99 to 199 and the life 100 to 199. With both
    // at INT32_MAX, t falls one short and is raised back, which gives the immortal life.
    const int32_t M = Max(maxAgentLifeTime, m);
    const uint32_t value = GetRNG().Next();
    const uint32_t modulus = uint32_t(M) - uint32_t(m) + 1u;
    // The modulus wraps to 0 only when the range covers all 32-bit values; the raw draw is then
    // already a valid offset.
    const uint32_t offset = modulus != 0 ? value % modulus : value;
    const int64_t t = int64_t(offset) + int64_t(m) - 1;
    agent.life = t >= m ? int32_t(t) : m;
    agent.immortal = agent.life == kImmortalLife;
}

BlendNode_Control* CoShepherd::AddFlockClip(Entity* entity, const RsRef<AnimResource>& clip, bool loop, int32_t layer) {
    CoSkeleton* skeleton = CoSkeleton::Of(entity);
    BlendStack* stack = skeleton != nullptr && clip.IsValid() ? skeleton->GetRootBlendLayers() : nullptr;
    if (stack == nullptr)
        return nullptr;
    auto* node = new BlendNode_Control(clip, loop, BlendNode_Control::RootJointName(), 3);
    if (node == nullptr)
        return nullptr;
    // A node the stack refuses is still owned here and must be deleted.
    if (!stack->AddNode(node, layer, 0.1f, 0.1f)) {
        delete node;
        return nullptr;
    }
    return node;
}

void CoShepherd::ArmMeshFade(Entity& entity) {
    CoRenderMesh* mesh = CoRenderMesh::Of(&entity);
    const GraphicsManager* graphics = GraphicsManager::Get();
    if (mesh == nullptr)
        return;
    MeshInstance& instance = mesh->GetMeshInstance();
    instance.fadeRate = 4.0f;
    instance.MarkNotReady(graphics != nullptr ? graphics->GetElapsedSeconds() : 0.0f);
}

// Draws run in the order position, orientation, life, speed, clip phase. Both failure paths still
// count an attempt but answer false, so SpawnAgents neither charges credit nor counts a lifetime
// spawn.
bool CoShepherd::SpawnAgent() {
    vec3 position;
    Euler angles;
    ComputeSpawnLocation(position, angles);
    DrawOrientationOffsets(angles);
    quat q = quat::FromEuler(angles);
    // Normalises q without a square root: two Newton steps towards 1/sqrt(length squared),
    // starting from 1. For a squared length of 1.02, s is 0.51, a is 0.99 and k about 0.99015. The
    // start value suits only quaternions already near unit length.
    const float s = (q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w) * 0.5f;
    const float a = 1.5f - s;
    const float k = a * 1.5f - a * a * a * s;
    q.x *= k;
    q.y *= k;
    q.z *= k;
    q.w = Clamp(q.w * k, -1.0f, 1.0f);
    Entity* creature = CreateAgentEntity(position, q);
    if (creature == nullptr) {
        m_spawnAttempts += 1;
        return false;
    }
    ArmMeshFade(*creature);
    ApplyRemapSet(*creature);
    Entity* owner = GetEntity();
    CoTeam* creatureTeam = CoTeam::Of(creature);
    if (const CoTeam* ownerTeam = CoTeam::Of(owner); ownerTeam != nullptr && creatureTeam != nullptr)
        creatureTeam->SetTeam(ownerTeam->GetTeam(), true);
    FlockAgent* agent = CreateAgent(*creature, true, kFAS_Moving);
    if (agent == nullptr) {
        DiscardAgentEntity(*creature);
        m_spawnAttempts += 1;
        return false;
    }
    // From here on the list owns the agent, and the steps below only fill it in.
    m_agents.PushBack(agent);
    DrawLife(*agent);
    agent->speed = minStartingLinearVelocity + (maxLinearVelocity - minStartingLinearVelocity) * DrawUnit();
    if (const Stance* moves = GetStance(); moves != nullptr && !moves->forwardAnims.IsEmpty() &&
                                           moves->forwardAnims[0].IsValid() && CoSkeleton::Of(creature) != nullptr) {
        // The phase is drawn before the node is added, so a clip that cannot be added does not
        // shift the random sequence.
        const float phase = GetRNG().FloatInRange(0.0f, 1.0f);
        if (BlendNode_Control* node = AddFlockClip(creature, moves->forwardAnims[0], true, 4)) {
            node->SetPhase(phase);
            agent->movementNode = node;
        }
    }
    const vec3 offsets[BuffVisuals::kSlotCount] = {};
    agent->buffLook.Init(agent->entity.Handle(), buffEffects, offsets);
    m_spawnAttempts += 1;
    return true;
}

// An override can allocate its own agent type and pass it through InitAgent, which hands a failed
// allocation on as null.
FlockAgent* CoShepherd::CreateAgent(Entity& entity, bool ownsEntity, FlockAgentState state) {
    return InitAgent(new FlockAgent, entity, ownsEntity, state);
}

void CoShepherd::DiscardAgentEntity(Entity& entity) {
    entity.ownedDestruction = true;
    entity.Destroy();
}

FlockAgent* CoShepherd::InitAgent(FlockAgent* agent, Entity& entity, bool ownsEntity, FlockAgentState state) {
    if (agent == nullptr)
        return nullptr;
    agent->entity.Set(&entity);
    agent->ownsEntity = ownsEntity;
    agent->state = state;
    if (ownsEntity)
        entity.ownedDestruction = false;
    // The placement is read back from the entity, so the agent starts where its creature really
    // is. Without a transform it keeps its default placement.
    if (CoTransform* transform = entity.GetCoTransform()) {
        agent->position = transform->GetAbsPosition();
        agent->rotation = transform->GetAbsOrientation();
    }
    return agent;
}
}  // namespace Yx
