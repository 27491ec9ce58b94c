/*
 * Flies a flock whose creatures can rest on perch points of the joint owner's skeleton. An agent
 * goes from perched to taking off, moving, landing and back to perched; UpdateAgents runs the base
 * update and then one step for the states that this class adds. The agent's perch reference holds
 * its reservation from FindPerch until a release, and both landing and perching depend on it.
 * Clips are followed through node pointers that empty themselves when the blend node is deleted,
 * and an empty pointer is what lets a take-off end or a new attack start.
 */
#include "game/components/co_flying_shepherd.h"

#include <cmath>

#include "animation/blend_node_blend.h"
#include "animation/blend_node_control.h"
#include "animation/blend_stack.h"
#include "animation/co_skeleton.h"
#include "animation/stance.h"
#include "core/math_util.h"
#include "core/random_generator.h"
#include "game/ai/co_controller_ai.h"
#include "game/buffs/co_team.h"
#include "game/combat/co_damageable.h"
#include "game/rules/game_rules.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "physics/components/co_physics.h"

namespace Yx {

YX_RTTI_DEFINE(CoFlyingShepherd, CoShepherd)

namespace {

// Interned on the first call and kept, so the per-tick perch searches do not look the name up
// again.
const Name& PerchGroup() {
    static const Name perch = Name::Intern("Perch");
    return perch;
}

// Null when there is no skeleton; callers then skip the animation and let the movement go on.
BlendStack* RootStackOf(Entity* entity) {
    CoSkeleton* skeleton = CoSkeleton::Of(entity);
    return skeleton != nullptr ? skeleton->GetRootBlendLayers() : nullptr;
}

}  // namespace

// ---- Agents.

FlyingFlockAgent::~FlyingFlockAgent() {
    // A node that a blend stack has accepted can outlive the agent. If the listener stayed
    // registered, deleting the node later would call into freed memory.
    Watch(animationNode, nullptr);
    Watch(attackNode, nullptr);
    perch.Release();
}

void FlyingFlockAgent::ResetMotion() {
    FlockAgent::ResetMotion();
    Watch(animationNode, nullptr);
    // Gives the reserved point back, so that another agent can take it.
    perch.Release();
}

// Both slots are tested, since the agent listens on either node. UpdateTakingOff reads an empty
// animationNode as the end of the clip, and UpdateAgent starts an attack only while attackNode is
// empty.
bool FlyingFlockAgent::OnNodeDelete(BlendNode* node) {
    if (node == animationNode)
        animationNode = nullptr;
    if (node == attackNode)
        attackNode = nullptr;
    return true;
}

// Moves the agent's delete listener from the slot's old node to the new one; a null node just
// stops the watch. The old node must still be alive, because it is read here. A listener that
// someone else has put on it meanwhile is left in place.
void FlyingFlockAgent::Watch(BlendNode*& slot, BlendNode* node) {
    if (slot != nullptr && slot->GetDeleteListener() == this)
        slot->SetDeleteListener(nullptr);
    slot = node;
    if (node != nullptr)
        node->SetDeleteListener(this);
}

// ---- Attributes.

uint32_t CoFlyingShepherd::ChanceFromValue(float value) {
    // Negative, NaN and huge values would convert with undefined behaviour.
    if (!(value > 0.0f))
        return 0;
    if (value >= 1.0f)
        return kChanceScale;
    // Chances are kept as integers and compared with a random draw from 0 to 8191, so a stored
    // 4096 passes half of the time. The conversion cuts off the fraction: a value too small to
    // reach 1 is stored as 0 and never passes.
    return uint32_t(value * float(kChanceScale));
}

const AttributeList& CoFlyingShepherd::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoFlyingShepherd, CoShepherd>([](AttributeDeclarer<CoFlyingShepherd>& d) {
        using C = CoFlyingShepherd;
        // The three chances are written as fractions and stored as integers, so a value read back
        // can differ slightly from the one written.
        d.Accessor<float>(
            "RandomTakeOffChancePerTick", [](const C& c) { return ValueFromChance(c.randomTakeOffChancePerTick); },
            [](C& c, const float& v) { c.randomTakeOffChancePerTick = ChanceFromValue(v); });
        d.Accessor<float>(
            "RandomLandingChancePerTick", [](const C& c) { return ValueFromChance(c.randomLandingChancePerTick); },
            [](C& c, const float& v) { c.randomLandingChancePerTick = ChanceFromValue(v); });
        d.Accessor<float>(
            "MovingTakeOffChancePerTick", [](const C& c) { return ValueFromChance(c.movingTakeOffChancePerTick); },
            [](C& c, const float& v) { c.movingTakeOffChancePerTick = ChanceFromValue(v); });
        d.Member("DamageAgitationTime", &C::damageAgitationTime);
        d.Member("LandingAttachDistance", &C::landingAttachDistance);
        d.Member("LandingDecelerationRate", &C::landingDecelerationRate);
        d.Member("LandingAnimationDistance", &C::landingAnimationDistance);
        d.Member("AttackAnimationDistance", &C::attackAnimationDistance);
        d.Member("ShouldFleePerchFromPlayer", &C::shouldFleePerchFromPlayer);
        d.Member("DistToPlayerAtWhichToFleePerch", &C::distToPlayerAtWhichToFleePerch);
    });
}

// ---- Questions.

bool CoFlyingShepherd::Chance(uint32_t chance) { return (GetRNG().Next() & 0x1FFFu) < chance; }

// Compares squares: a flee distance of 10 is stored as 100, and a player 8 away gives 64, which
// counts as near. The distance is measured from the shepherd's entity and not from the single
// creature, so all agents get the same answer.
bool CoFlyingShepherd::PlayerIsNear() const {
    return shouldFleePerchFromPlayer && m_fleeDistanceSquared >= m_playerDistanceSquared;
}

bool CoFlyingShepherd::JointOwnerIsStill() const {
    Entity* jointOwner = JointOwner();
    const CoPhysics* physics = jointOwner != nullptr ? jointOwner->GetComponent<CoPhysics>() : nullptr;
    // No joint owner, or one without physics, counts as still, so perching on it remains possible.
    if (physics == nullptr)
        return true;
    // Both limits are squares: about 0.0045 for the linear speed and 0.0032 for the angular one.
    return physics->GetVelocity().LengthSquared() < 1.99999e-5f &&
           !(physics->GetAngularVelocity().LengthSquared() > 1e-5f);
}

// An empty list gives false as well, so callers that care about the difference test for emptiness
// themselves.
bool CoFlyingShepherd::FirstInfluenceIsOwner() const {
    if (m_influences.IsEmpty())
        return false;
    return m_influences[0]->entity.Peek() == GetEntity();
}

// Only reserves a point; the creature is joined to it later, by AttachEntity. On failure the agent
// keeps whatever perch it already had, because the old one is released only after the new
// reservation has succeeded.
bool CoFlyingShepherd::FindPerch(FlyingFlockAgent& agent) {
    CoSkeleton* skeleton = CoSkeleton::Of(JointOwner());
    if (skeleton == nullptr)
        return false;
    AttachmentSlots& slots = skeleton->GetAttachmentSlots();
    if (!slots.HasFreePoint(PerchGroup()))
        return false;
    AttachmentSlotRef reserved = slots.Reserve(PerchGroup(), agent.entity.Peek());
    if (reserved.IsEmpty())
        return false;
    agent.perch.Release();
    agent.perch = reserved;
    return true;
}

bool CoFlyingShepherd::ShouldLand(FlyingFlockAgent& agent) {
    // An agent already landing is turned away, or it would swap its reservation in mid-approach.
    // The random draw stands last, so it is made only when nothing else forbids landing.
    if (randomLandingChancePerTick == 0 || agent.state == kFAS_Landing || PlayerIsNear())
        return false;
    if (m_influences.Count() == 1 && !FirstInfluenceIsOwner())
        return false;
    if (!JointOwnerIsStill())
        return false;
    return Chance(randomLandingChancePerTick);
}

bool CoFlyingShepherd::ShouldTakeOff(FlyingFlockAgent& agent) {
    (void)agent;
    if (PlayerIsNear())
        return true;
    if (!m_influences.IsEmpty() && !FirstInfluenceIsOwner())
        return true;
    Entity* jointOwner = JointOwner();
    // A lastDamageTick of 0 means no damage yet. Otherwise the ticks since the hit are turned into
    // seconds, and the flock stays unsettled until damageAgitationTime has passed.
    if (const CoDamageable* damageable = CoDamageable::Of(jointOwner);
        damageable != nullptr && damageable->lastDamageTick != 0 && jointOwner->GetWorld() != nullptr) {
        const uint32_t since = jointOwner->GetWorld()->ElapsedTicks() - damageable->lastDamageTick;
        if (float(since) * (1.0f / kTicksPerSecond) < damageAgitationTime)
            return true;
    }
    // One draw serves both chances. With 10 for random and 200 for moving, a draw of 5 takes off
    // in any case, while 150 does so only when the joint owner moves. A moving chance no higher
    // than the random one adds nothing.
    const uint32_t v = GetRNG().Next() & 0x1FFFu;
    if (v < randomTakeOffChancePerTick)
        return true;
    if (JointOwnerIsStill())
        return false;
    return v < movingTakeOffChancePerTick;
}

// ---- Spawning.

FlockAgent* CoFlyingShepherd::CreateAgent(Entity& entity, bool ownsEntity, FlockAgentState state) {
    // Agents made here are FlyingFlockAgent objects, which the downcasts in SpawnAgent,
    // UpdateAgents and UpdateAgent depend on.
    return InitAgent(new FlyingFlockAgent, entity, ownsEntity, state);
}

bool CoFlyingShepherd::SpawnAgent() {
    if (!entityPrototype) {
        // The counter rises on success and on failure alike, so it counts attempts and not living
        // agents.
        m_spawnAttempts += 1;
        return false;
    }
    vec3 position;
    Euler angles;
    ComputeSpawnLocation(position, angles);
    DrawOrientationOffsets(angles);
    const quat q = quat::FromEuler(angles);
    Entity* creature = CreateAgentEntity(position, q);
    if (creature == nullptr) {
        m_spawnAttempts += 1;
        return false;
    }
    ArmMeshFade(*creature);
    CoTeam* creatureTeam = CoTeam::Of(creature);
    if (const CoTeam* ownerTeam = CoTeam::Of(GetEntity()); ownerTeam != nullptr && creatureTeam != nullptr)
        creatureTeam->SetTeam(ownerTeam->GetTeam(), true);
    auto* agent = static_cast<FlyingFlockAgent*>(CreateAgent(*creature, true, kFAS_Moving));
    if (agent == nullptr) {
        // No agent has taken charge of the creature yet, so it has to be discarded here.
        DiscardAgentEntity(*creature);
        m_spawnAttempts += 1;
        return false;
    }
    m_agents.PushBack(agent);
    // With a free point the agent starts out perched and immortal, and TakeOff does not undo that;
    // without one it gets a drawn life and starts in flight.
    const bool perched = FindPerch(*agent);
    if (perched) {
        agent->state = kFAS_Perched;
        agent->life = kImmortalLife;
        agent->immortal = true;
    } else {
        DrawLife(*agent);
    }
    const Stance* moves = GetStance();
    // Both forward clips are needed for the blend. Without them no movement node is made, and
    // OnAgentMoved leaves a null one alone.
    if (moves != nullptr && moves->forwardAnims.Count() >= 2 && moves->forwardAnims[0].IsValid() &&
        moves->forwardAnims[1].IsValid()) {
        if (BlendStack* stack = RootStackOf(creature)) {
            auto* glide = new BlendNode_Control(moves->forwardAnims[0], true, BlendNode_Control::RootJointName(), 3);
            // Random phases keep the creatures from beating their wings in step.
            glide->SetPhase(GetRNG().FloatInRange(0.0f, 1.0f));
            auto* climb = new BlendNode_Control(moves->forwardAnims[1], true, BlendNode_Control::RootJointName(), 3);
            climb->SetPhase(GetRNG().FloatInRange(0.0f, 1.0f));
            auto* fade = new BlendNode_CrossFade(glide, climb);
            fade->SetChildWeight(0, 1.0f);
            fade->SetChildWeight(1, 0.0f);
            // The stack owns the node only if it accepts it; a refused one is still ours to
            // delete.
            if (stack->AddNode(fade, 4, 0.1f, 0.1f))
                agent->movementNode = fade;
            else
                delete fade;
        }
    }
    if (perched) {
        agent->rotation = quat();
        if (CoTransform* transform = creature->GetCoTransform()) {
            transform->SetAbsOrientation(quat());
            transform->SetAbsPosition(position);
        }
        agent->perch.AttachEntity(creature);
        if (moves != nullptr && RootStackOf(creature) != nullptr && moves->breatheAnim.IsValid()) {
            const float phase = DrawUnit();
            if (BlendNode_Control* breathe = AddFlockClip(creature, moves->breatheAnim, true, 7)) {
                breathe->SetPhase(phase);
                breathe->SetPhase(DrawUnit());
                agent->Watch(agent->animationNode, breathe);
            }
        }
    } else {
        agent->speed = 0.5f * maxLinearVelocity * DrawUnit();
    }
    const vec3 offsets[BuffVisuals::kSlotCount] = {};
    agent->buffLook.Init(agent->entity.Handle(), buffEffects, offsets);
    m_spawnAttempts += 1;
    return true;
}

// ---- The tick.

void CoFlyingShepherd::UpdateAgents(float dt) {
    // The base update comes first. The loop below then adds the perching steps, so an agent that
    // began to land during the base update gets its first landing step in the same tick.
    CoShepherd::UpdateAgents(dt);
    if (shouldFleePerchFromPlayer) {
        GameRules* rules = GameRules::Current();
        // Only player 0 is looked at. With no player entity both squared distances keep their last
        // values.
        Entity* player = rules != nullptr && rules->PlayerCount() > 0 ? rules->GetPlayerEntity(0) : nullptr;
        if (player != nullptr) {
            m_playerDistanceSquared = CoControllerAI::EntityDistanceSquared(GetEntity(), player);
            m_fleeDistanceSquared = distToPlayerAtWhichToFleePerch * distToPlayerAtWhichToFleePerch;
        }
    }
    // Walking from the last agent down keeps the lower indices valid should a step remove the
    // agent at i. An empty list ends the loop at once.
    for (uint32_t i = m_agents.Count(); i-- > 0;) {
        auto& agent = static_cast<FlyingFlockAgent&>(*m_agents[i]);
        switch (agent.state) {
            case kFAS_Perched:
                UpdatePerched(agent, int32_t(i), dt);
                break;
            case kFAS_TakingOff:
                UpdateTakingOff(agent, int32_t(i), dt);
                break;
            case kFAS_Landing:
                UpdateLanding(agent, int32_t(i), dt);
                break;
            case kFAS_Moving:
            case kFAS_Dying:
                break;
        }
    }
}

float CoFlyingShepherd::UpdateAgent(FlockAgent& base, int32_t index, float dt) {
    auto& agent = static_cast<FlyingFlockAgent&>(base);
    const float distance = CoShepherd::UpdateAgent(agent, index, dt);
    // The state changes only when a point was really reserved; otherwise the agent flies on and
    // may try again on a later update.
    if (ShouldLand(agent) && FindPerch(agent))
        agent.state = kFAS_Landing;
    const Stance* moves = GetStance();
    const Stance::Clip attack = moves != nullptr ? moves->PickRangedAttackAnim() : Stance::Clip();
    Entity* creature = agent.entity.Get();
    // An attack clip needs a present first influence other than the shepherd itself, and no
    // earlier attack node still alive.
    if (attackAnimationDistance > distance && attack.IsValid() && !m_influences.IsEmpty() &&
        m_influences[0]->entity.Peek() != nullptr && !FirstInfluenceIsOwner() && agent.attackNode == nullptr) {
        if (BlendStack* stack = RootStackOf(creature)) {
            stack->FadeOutLayer(17, 0.1f);
            if (BlendNode_Control* node = AddFlockClip(creature, attack, false, 17))
                agent.Watch(agent.attackNode, node);
        }
    }
    return distance;
}

void CoFlyingShepherd::UpdateLanding(FlyingFlockAgent& agent, int32_t index, float dt) {
    vec3 perchPosition;
    quat perchRotation;
    // An empty influence list does not count as lost; only a first influence that is inactive or
    // is not the shepherd's entity does.
    const bool influenceLost =
        !m_influences.IsEmpty() && (!m_influences[0]->active || m_influences[0]->entity.Peek() != GetEntity());
    // GetWorldTransform also fills in the target, and it is asked on each step because the perch
    // moves with the skeleton. On any failure the reservation goes back and the agent is moving
    // again.
    if (influenceLost || !JointOwnerIsStill() || agent.perch.GetPoint() == nullptr ||
        !agent.perch.GetWorldTransform(perchPosition, perchRotation)) {
        agent.perch.Release();
        agent.state = kFAS_Moving;
        return;
    }
    vec3 to = perchPosition - agent.position;
    const float distance = Sqrt(to.LengthSquared());
    to = FlockNormalize(to);
    // The creature faces its flight direction until a clip is being watched, then turns to the
    // perch's own forward.
    vec3 facing = agent.animationNode != nullptr ? FlockForward(perchRotation) : to;
    const float angle = RotateAgent(agent, dt, facing);
    AdjustAgentSpeed(agent, dt, angle);
    Entity* creature = agent.entity.Get();
    const Stance* moves = GetStance();
    // These tests are nested: an attach distance beyond the animation distance, or either beyond
    // maxLinearVelocity, is cut down to the outer limit.
    if (maxLinearVelocity > distance) {
        const float slow = landingDecelerationRate * distance;
        // The cap falls with the square of the distance: at a rate of 2 it is 9 at 1.5 units and 1
        // at 0.5. It only ever lowers the speed.
        agent.speed = Min(agent.speed, slow * slow);
        if (distance < landingAnimationDistance) {
            // The empty slot makes sure that the landing clip is started once, not on every step
            // of the approach.
            if (agent.animationNode == nullptr && moves != nullptr && moves->endAnim.IsValid()) {
                if (BlendStack* stack = RootStackOf(creature)) {
                    stack->FadeOutLayer(17, 0.1f);
                    if (BlendNode_Control* node = AddFlockClip(creature, moves->endAnim, false, 17))
                        agent.Watch(agent.animationNode, node);
                }
            }
            if (distance < landingAttachDistance) {
                agent.perch.AttachEntity(creature);
                agent.state = kFAS_Perched;
                if (moves != nullptr && moves->breatheAnim.IsValid()) {
                    if (BlendStack* stack = RootStackOf(creature)) {
                        stack->FadeOutLayer(7, 0.1f);
                        if (BlendNode_Control* node = AddFlockClip(creature, moves->breatheAnim, true, 7)) {
                            node->SetPhase(GetRNG().FloatInRange(0.0f, 1.0f));
                            // Replaces the watched landing clip, whose later deletion then no
                            // longer touches this slot.
                            agent.Watch(agent.animationNode, node);
                        }
                    }
                }
            }
        }
    }
    MoveAgent(agent, to, dt);
    OnAgentMoved(agent, index, dt, to);
}

void CoFlyingShepherd::UpdatePerched(FlyingFlockAgent& agent, int32_t index, float dt) {
    if (!ShouldTakeOff(agent))
        return;
    // TakeOff has to run before UpdateTakingOff, which would otherwise judge by the clip watched
    // while perched instead of the start clip.
    TakeOff(agent);
    agent.state = kFAS_TakingOff;
    agent.speed = 0.5f * maxLinearVelocity * DrawUnit();
    UpdateTakingOff(agent, index, dt);
}

void CoFlyingShepherd::TakeOff(FlyingFlockAgent& agent) {
    Entity* creature = agent.entity.Get();
    // The creature is detached from its parent before the point is given up, so it no longer
    // follows the skeleton when another agent reserves that perch.
    if (CoTransform* transform = creature != nullptr ? creature->GetCoTransform() : nullptr)
        transform->SetParent(nullptr);
    agent.perch.Release();
    const Stance* moves = GetStance();
    BlendStack* stack = RootStackOf(creature);
    if (stack == nullptr || moves == nullptr || !moves->startAnim.IsValid())
        return;
    auto* node = new BlendNode_Control(moves->startAnim, false, BlendNode_Control::RootJointName(), 3);
    agent.Watch(agent.animationNode, node);
    // The old clips are faded before the new node is added, or the start clip would fade out along
    // with them. The count is checked because the stack may have fewer layers.
    if (stack->LayerCount() > 7)
        if (BlendLayer* layer = stack->GetLayer(7))
            layer->FadeOutAll(0.1f);
    if (!stack->AddNode(node, 7, 0.1f, 0.1f)) {
        // The watch ends before the delete, since Watch still reads the node through the slot.
        agent.Watch(agent.animationNode, nullptr);
        delete node;
    }
}

void CoFlyingShepherd::UpdateTakingOff(FlyingFlockAgent& agent, int32_t index, float dt) {
    // The state changes once the watched clip is gone, but the agent is updated either way and so
    // already flies while the clip plays.
    if (agent.animationNode == nullptr)
        agent.state = kFAS_Moving;
    UpdateAgent(agent, index, dt);
}

void CoFlyingShepherd::OnAgentMoved(FlockAgent& agent, int32_t index, float dt, const vec3& dir) {
    (void)index;
    (void)dt;
    // Maps the climb of the direction to a blend: a dir.y of -0.25 or less is all glide, 0 is half
    // and half, and 0.25 or more is all climb. The two weights always add up to 1.
    const float x = Clamp((dir.y + 0.25f) * 2.0f, 0.0f, 1.0f);
    // The cast holds because SpawnAgent stores a cross-fade in movementNode; any other node type
    // there would break it.
    auto* fade = static_cast<BlendNode_CrossFade*>(agent.movementNode);
    if (fade == nullptr || fade->ChildCount() < 2)
        return;
    fade->SetChildWeight(0, 1.0f - x);
    fade->SetChildWeight(1, x);
}

}  // namespace Yx
