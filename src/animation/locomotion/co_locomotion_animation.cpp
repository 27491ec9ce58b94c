/*
 * Keeps one stance playing on the skeleton's blend stack and adds random idles and eye blinks on
 * top. SetStance first tears down the old stance through StopStance, then adds the nodes, effect
 * and simulation data of the new one; Tick moves the effect along and starts idles while the
 * throttle is near zero. The stack owns the nodes once it accepts them, and this class keeps raw
 * pointers that its delete listener clears. Losing a stance node that was not stopped here leads
 * to a destruction request, which Tick carries out before anything else.
 */
#include "animation/locomotion/co_locomotion_animation.h"

#include <cmath>

#include "animation/blend_node_blend.h"
#include "animation/blend_node_look_at.h"
#include "animation/blend_stack.h"
#include "animation/co_skeleton.h"
#include "animation/locomotion/locomotion_seams.h"
#include "core/trace.h"
#include "effects/effect.h"
#include "effects/effect_manager.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"
#include "physics/simulation/co_custom_simulation.h"
#include "physics/simulation/simulation_data.h"

namespace Yx {

YX_RTTI_DEFINE_ABSTRACT(CoLocomotionAnimation, CoLocomotion)

namespace {

constexpr float kStanceBlendOut = 0.1f;  // seconds
constexpr float kBlinkBlendOut = 0.1f;
constexpr float kFadeOnMove = 0.1f;
constexpr float kUnitFromDraw = 2.3283064e-10f;  // 2^-32

// A time that data gave negative counts as none.
float NonNegative(float seconds) { return seconds > 0.0f ? seconds : 0.0f; }

}  // namespace

const AttributeList& CoLocomotionAnimation::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoLocomotionAnimation, CoLocomotion>([](AttributeDeclarer<CoLocomotionAnimation>& d) {
        using C = CoLocomotionAnimation;
        constexpr const char* kRecord = "CoLocomotionAnimation";
        // Registers a float member with its default and returns the attribute, so that a
        // description can be chained on.
        const auto number = [&](const char* name, float C::*member, float value) -> Attribute& {
            return d.Add(new FiniteAttribute<float>(MemberOffset<C>(member), name, kRecord))
                .SetDefault(Any::MakeFloat(value));
        };
        d.Member("BaseStance", &C::baseStance)
            .SetDescription("The stance set to play while standing on the ground, relaxed.");
        d.Member("EyeBlinkJoints", &C::eyeBlinkJoints);
        d.Member("EyeBlinkAnim", &C::eyeBlinkAnim);
        d.Member("HeadJoint", &C::headJoint)
            .SetDescription("The joint to use for head tracking. Setting this will enable head tracking.");
        d.Add(new FiniteAttribute<vec3>(MemberOffset<C>(&C::headForwardAxis), "HeadForwardAxis", kRecord));
        d.Add(new FiniteAttribute<vec3>(MemberOffset<C>(&C::headUpAxis), "HeadUpAxis", kRecord));
        number("HeadAngleLimit", &C::headAngleLimit, 65.0f)
            .SetDescription("The size of the cone within which the head can track.");
        number("HeadAngleBlendDuration", &C::headAngleBlendDuration, 0.3f)
            .SetDescription("Amount of time it takes to blend to head tracking desired angle.");
        d.Member("HeadYawOnly", &C::headYawOnly)
            .SetDescription("If the head should only yaw (left to right) and not look up and down when tracking.");
        number("MinTimeBetweenIdles", &C::minTimeBetweenIdles, 4.0f)
            .SetDescription("Min time between idle anim selection");
        number("MinInitialIdleTime", &C::minInitialIdleTime, 5.0f).SetDescription("Min time before first idle");
        number("IdleBlendInTime", &C::idleBlendInTime, 0.25f).SetDescription("Blend in time of idle animation.");
        number("IdleBlendOutTime", &C::idleBlendOutTime, 0.25f).SetDescription("Blend out time of idle animation.");
        d.Member("IdleAnimationPriority", &C::idleAnimationPriority);
        d.Add(new FiniteAttribute<Range<float>>(MemberOffset<C>(&C::idleSpeedRange), "IdleSpeedRange", kRecord));
    });
}

CoLocomotionAnimation::CoLocomotionAnimation() = default;

CoLocomotionAnimation::~CoLocomotionAnimation() { m_idlePartner = EntityRef(); }

// ---- Helpers.

CoSkeleton* CoLocomotionAnimation::Skeleton() const { return CoSkeleton::Of(GetEntity()); }

BlendStack* CoLocomotionAnimation::Stack() const {
    CoSkeleton* skeleton = Skeleton();
    return skeleton != nullptr ? skeleton->GetRootBlendLayers() : nullptr;
}

// Time in the entity's world, or 0 without one. The idle and blink timers hold absolute values on
// this clock.
float CoLocomotionAnimation::Now() const {
    const EntityWorld* world = GetEntity() != nullptr ? GetEntity()->GetWorld() : nullptr;
    return world != nullptr ? float(world->ElapsedTime()) : 0.0f;
}

void CoLocomotionAnimation::OwnerTransform(vec3& position, quat& rotation) const {
    CoTransform* transform = GetEntity() != nullptr ? GetEntity()->GetCoTransform() : nullptr;
    position = transform != nullptr ? transform->GetAbsPosition() : vec3();
    rotation = transform != nullptr ? transform->GetAbsOrientation() : quat::Identity();
}

// Takes charge of the node: the stack owns it after true, and it is already deleted after false.
// Callers must finish their setup before the call and must not touch the node after a failure.
bool CoLocomotionAnimation::AddNode(BlendStack& stack, BlendNode* node, int32_t priority, float blendIn,
                                    float blendOut, float weight) {
    if (stack.AddNode(node, priority, NonNegative(blendIn), NonNegative(blendOut), weight))
        return true;
    delete node;
    return false;
}

void CoLocomotionAnimation::StopOwnNode(BlendStack& stack, BlendNode* node, bool clearListener) {
    if (node == nullptr)
        return;
    // Removing the listener first keeps a deliberate stop from reaching OnNodeDeleted, which would
    // treat the lost node as a reason to destroy the component. A listener set by someone else is
    // left in place.
    if (clearListener && node->GetDeleteListener() == this)
        node->SetDeleteListener(nullptr);
    stack.StopNode(node);
}

// The handle is cleared in both modes, so an effect that is winding down no longer follows the
// entity in Tick.
void CoLocomotionAnimation::EndStanceEffect(bool immediately) {
    if (EffectManager* effects = EffectManager::Get(); effects != nullptr && !m_stanceEffect.IsNull())
        effects->DestroyEffect(m_stanceEffect, immediately ? EffectEnd::kImmediately : EffectEnd::kWindDown);
    m_stanceEffect = EffectHandle();
}

// Overwrites the stored handle without ending the effect behind it, so callers end the old effect
// first.
void CoLocomotionAnimation::StartStanceEffect(const Stance& stance) {
    Entity* entity = GetEntity();
    if (stance.effect.IsEmpty() || entity == nullptr || entity->GetWorld() == nullptr)
        return;
    vec3 position;
    quat rotation;
    OwnerTransform(position, rotation);
    m_stanceEffect = SpawnEffect(entity, int32_t(entity->GetWorld()->Index()), RsRef<Effect>(stance.effect.Value()),
                                 position, rotation);
}

// After a true result the component has been handed to Destroy, so the caller must return without
// touching any member.
bool CoLocomotionAnimation::ProcessDestructionRequest() {
    if (!m_destroyRequested.load(std::memory_order_relaxed))
        return false;
    // Cleared before the entity check, so a request made without an entity is dropped rather than
    // kept for later.
    m_destroyRequested.store(false, std::memory_order_relaxed);
    if (GetEntity() == nullptr)
        return false;
    Component::Destroy(this);
    return true;
}

// ---- Component.

void CoLocomotionAnimation::OnRemoved() {
    // Runs before the base class handling because StopStance reaches the stack and the simulation
    // through the entity.
    StopStance();
    CoLocomotion::OnRemoved();
}

void CoLocomotionAnimation::OnSiblingRemoved(Component& sibling) {
    CoLocomotion::OnSiblingRemoved(sibling);
    // The nodes live in the skeleton's stack, so the pointers to them have to be dropped when it
    // goes.
    if (sibling.IsA(CoSkeleton::StaticType()))
        StopStance();
}

// Starts the stance that had to wait for the entity. An override set in the meantime wins over the
// base stance, and both start without a blend in.
void CoLocomotionAnimation::OnEntityCreated() {
    CoLocomotion::OnEntityCreated();
    CoSkeleton* skeleton = Skeleton();
    if (!m_stancePending || skeleton == nullptr)
        return;
    // Cleared first, since SetOverrideStance only stores its stance while this flag is set.
    m_stancePending = false;
    if (m_override != nullptr)
        SetStance(m_override, 0.0f);
    else
        SelectStance(0.0f);
    // Asks for a pose straight away, now that the stack has its first nodes.
    skeleton->ForcePoseUpdate(true);
}

// ---- Stances.

void CoLocomotionAnimation::SetStance(const Stance* stance, float blendIn) {
    Entity* entity = GetEntity();
    if (entity == nullptr || entity->IsDestroyed()) {
        StopStance();
        return;
    }
    // Asking for the stance already playing leaves its breathing phase and idle timer undisturbed.
    if (stance == m_current)
        return;
    BlendStack* stack = Stack();
    if (stack == nullptr)
        return;
    // Has to come before the new nodes are added: it clears the node pointers and resets the
    // simulation to its base data, which would otherwise undo the override set further down.
    StopStance();
    if (stance == nullptr) {
        m_current = nullptr;
        return;
    }
    RandomGenerator& random = GetRNG();

    if (!headJoint.IsEmpty() && stance->enableHeadTracking) {
        auto* look = new BlendNode_LookAt(headJoint, headForwardAxis, headUpAxis);
        // With headYawOnly the pitch limit is zero while the yaw limit stays, so the head turns
        // sideways only.
        look->pitchLimit = headYawOnly ? 0.0f : headAngleLimit;
        look->pitchRange = headAngleLimit;
        look->yawLimit = headAngleLimit;
        look->yawRange = headAngleLimit;
        // Passing the node's own MaxTurn back changes the fade time and keeps the turn speed.
        look->SetFadeAndTurnSpeed(headAngleBlendDuration, look->MaxTurn());
        look->SetDeleteListener(this);
        look->worldSpaceTarget = true;
        look->targetIsDirection = false;
        look->SetTargetPosition(GetLookAtPosition());
        if (AddNode(*stack, look, kAP_HeadLook, 0.0f, kStanceBlendOut))
            m_headLookNode = look;
    }

    // Shared by the breathe and overlay clips so that they run in step. Without a breathe clip the
    // overlay starts at phase 0 and normal speed.
    float phase = 0.0f;
    float speed = 1.0f;
    if (stance->breatheAnim.IsValid()) {
        phase = random.FloatInRange(0.0f, stance->breatheOffset);
        // A breatheScale of 0.1 gives speeds between 0.9 and 1.1, so characters in the same stance
        // drift apart in their breathing.
        speed = 1.0f + random.FloatInRange(-stance->breatheScale, stance->breatheScale);
        auto* breathe = new BlendNode_Control(stance->breatheAnim, true);
        breathe->SetPhase(phase);
        breathe->SetPhaseDeferred(0.0f);
        breathe->SetSpeed(speed);
        breathe->SetDeleteListener(this);
        if (AddNode(*stack, breathe, kAP_Breathe, blendIn, kStanceBlendOut))
            m_breatheNode = breathe;
    }
    // An overlay without a joint is skipped, since the clip is applied from that joint.
    if (stance->overlayAnim.IsValid() && !stance->overlayJoint.IsEmpty()) {
        auto* overlay = new BlendNode_Control(stance->overlayAnim, true, stance->overlayJoint);
        overlay->SetPhase(phase);
        overlay->SetPhaseDeferred(0.0f);
        overlay->SetSpeed(speed);
        overlay->SetDeleteListener(this);
        if (AddNode(*stack, overlay, stance->overlayAnimPriority, blendIn, kStanceBlendOut))
            m_overlayNode = overlay;
    }
    if (!stance->effect.IsEmpty() && m_stanceEffectEnabled)
        StartStanceEffect(*stance);
    if (!stance->simOverride.IsEmpty())
        if (auto* simulation = entity->GetComponent<CoCustomSimulation>())
            simulation->SetSimulationData(RsRef<SimulationData>(stance->simOverride.Value()));

    m_current = stance;
    // With the default times of 5 and 4 seconds, the timer runs out 5 to 9 seconds from now.
    m_nextIdleTime = Now() + NonNegative(minInitialIdleTime) + random.FloatInRange(0.0f, NonNegative(minTimeBetweenIdles));
}

// Without a valid base stance nothing is changed, and whatever is playing goes on.
void CoLocomotionAnimation::SelectStance(float blendIn) {
    if (const Stance* base = baseStance.IsValid() ? baseStance.Get() : nullptr)
        SetStance(base, blendIn);
}

// Removes what SetStance added and any idle or turn clip. It is also called when nothing is
// playing, so each step copes with null pointers.
void CoLocomotionAnimation::StopStance() {
    EndStanceEffect(true);
    if (BlendStack* stack = Stack()) {
        if (m_breatheNode != nullptr) {
            // The listener goes before the fade, because the node is deleted later, when its
            // pointer here is already null, and that must not request destruction.
            if (m_breatheNode->GetDeleteListener() == this)
                m_breatheNode->SetDeleteListener(nullptr);
            stack->FadeOutNode(m_breatheNode, kStanceBlendOut);
        }
        // The qualified call stays with this class's version even where a subclass has its own.
        CoLocomotionAnimation::StopAnimation();
        StopOwnNode(*stack, m_overlayNode);
        StopOwnNode(*stack, m_turnNode);
        StopOwnNode(*stack, m_headLookNode);
    }
    // Cleared even when there is no stack, since the nodes can't be reached without one.
    m_breatheNode = nullptr;
    m_overlayNode = nullptr;
    m_turnNode = nullptr;
    m_headLookNode = nullptr;
    if (GetEntity() != nullptr)
        if (auto* simulation = GetEntity()->GetComponent<CoCustomSimulation>())
            simulation->ResetPendingToBase();
}

void CoLocomotionAnimation::RestoreStance(float blendIn) {
    if (m_override != nullptr)
        SetStance(m_override, blendIn);
    else
        SelectStance(blendIn);
}

void CoLocomotionAnimation::SetOverrideStance(const Stance* stance, float blendIn) {
    m_override = stance;
    // Before the entity is ready only the choice is stored; OnEntityCreated applies it.
    if (m_stancePending)
        return;
    if (m_override != nullptr)
        SetStance(m_override, blendIn);
    else
        SelectStance(blendIn);
}

void CoLocomotionAnimation::SetIdlePartner(const Entity* partner) { m_idlePartner = EntityRef(partner); }

void CoLocomotionAnimation::SetStanceEffectEnabled(bool on) {
    if (on == m_stanceEffectEnabled)
        return;
    // Lets the effect wind down, unlike a stance change, which ends it at once.
    EndStanceEffect(false);
    m_stanceEffectEnabled = on;
    if (on && m_current != nullptr)
        StartStanceEffect(*m_current);
}

void CoLocomotionAnimation::FadeOutBlendLayer(int32_t priority) {
    if (BlendStack* stack = Stack(); stack != nullptr && stack->GetLayer(priority) != nullptr)
        stack->FadeOutLayer(priority, 0.0f);
}

// ---- Idles.

void CoLocomotionAnimation::StopAnimation() {
    BlendStack* stack = Stack();
    if (m_idleNode == nullptr || stack == nullptr)
        return;
    m_idleNode->SetDeleteListener(nullptr);
    m_idleNode->SetLoopListener(nullptr);
    stack->StopNode(m_idleNode);
    m_idleNode = nullptr;
    m_nextIdleTime = Now() + NonNegative(minTimeBetweenIdles);
}

// Stops the current idle even when the index turns out to be invalid, so an index of -1 simply
// ends the idle. The index refers to this entity's current stance, also when a partner makes the
// call.
void CoLocomotionAnimation::PlayIdleByIndex(int32_t index, int32_t loops) {
    BlendStack* stack = Stack();
    if (stack == nullptr)
        return;
    CoLocomotionAnimation::StopAnimation();
    if (m_current != nullptr && index >= 0 && uint32_t(index) < m_current->idleAnims.Count())
        PlayIdle(index, loops, m_current->idleAnims[uint32_t(index)].Get<1>(), *stack);
}

void CoLocomotionAnimation::PlayIdle(int32_t index, int32_t loops, const RsRef<AnimResource>& clip,
                                     BlendStack& stack) {
    // Breaks the loop between two characters that are each other's partner: the first starts the
    // second, which sees this flag on the first and doesn't call back.
    m_playingIdle = true;
    Range<float> range = idleSpeedRange;
    if (range.max < range.min)  // data gave it the wrong way round
        range = Range<float>{range.max, range.min};
    // Scales a 32-bit draw to the range. A draw of 0x80000000 gives 0.5, so a range of 0.8 to 1.2
    // yields a speed of 1.0.
    const float speed = range.min + (range.max - range.min) * (float(GetRNG().Next()) * kUnitFromDraw);
    if (m_idleNode == nullptr) {
        auto* node = new BlendNode_Control(clip, false, BlendNode_Control::RootJointName(),
                                           BlendNode_Control::kRootMotionAll);
        // Only a clip with a loop window can repeat; for others the count is 0, and the partner is
        // given that same count.
        if (node->HasLoopWindow()) {
            m_idleLoopCount = loops;
            node->SetLoopWindowActive(true);
        } else {
            m_idleLoopCount = 0;
        }
        node->SetDeleteListener(this);
        node->SetLoopListener(this);
        node->SetSpeed(speed);
        if (AddNode(stack, node, idleAnimationPriority, idleBlendInTime, idleBlendOutTime))
            m_idleNode = node;
    }
    TriggerIdleDialogue(index);
    if (Entity* partner = m_idlePartner.Peek())
        if (auto* other = partner->GetComponent<CoLocomotionAnimation>(); other != nullptr && !other->m_playingIdle)
            other->PlayIdleByIndex(index, m_idleLoopCount);
    m_playingIdle = false;
}

void CoLocomotionAnimation::TriggerIdleDialogue(int32_t index) {
    static const Name kTriggers[kIdleDialogueCount] = {Name::Intern("DT_Idle1"), Name::Intern("DT_Idle2"),
                                                        Name::Intern("DT_Idle3"), Name::Intern("DT_Idle4"),
                                                        Name::Intern("DT_Idle5")};
    const LocomotionSeams& seams = GetLocomotionSeams();
    // Stances may have more idles than there are triggers; the idles beyond the last trigger play
    // without dialogue.
    if (index < 0 || index >= kIdleDialogueCount || GetEntity() == nullptr || seams.playIdleDialogue == nullptr)
        return;
    seams.playIdleDialogue(*GetEntity(), kTriggers[index]);
}

void CoLocomotionAnimation::TickIdles(BlendStack& stack, float now) {
    if (m_idleNode != nullptr || now < m_nextIdleTime)
        return;
    // After movement, or without any idles, the timer is restarted once it runs out. A character
    // with 5 seconds of initial delay that stops at time 20, with the timer long past, gets its
    // first chance at 25.
    if (m_current == nullptr || m_current->idleAnims.IsEmpty() || m_useInitialIdleDelay) {
        m_nextIdleTime = now + NonNegative(minInitialIdleTime);
        m_useInitialIdleDelay = false;
        return;
    }
    m_idleAllowsHeadTracking = false;
    RandomGenerator& random = GetRNG();
    const float r = random.FloatInRange(0.0f, 1.0f);
    float sum = 0.0f;
    const auto& idles = m_current->idleAnims;
    // The first field of each entry is its chance, summed until it passes the draw. With chances
    // 0.2 and 0.3, a draw of 0.35 picks the second entry and a draw of 0.8 picks none, which leads
    // to another wait.
    for (uint32_t i = 0; i < idles.Count(); ++i) {
        sum += idles[i].Get<0>();
        if (sum > r) {
            m_idleAllowsHeadTracking = idles[i].Get<2>();
            const uint32_t n = random.Next();
            // The remainder gives 0 to 4 repeats, which matter only for clips with a loop window.
            PlayIdle(int32_t(i), int32_t(n % 5u), idles[i].Get<1>(), stack);
            if (m_idleNode != nullptr && m_idlePartner.Peek() == nullptr)
                m_idleNode->SetPhaseDeferred(1.0f);
            return;
        }
    }
    m_nextIdleTime = now + NonNegative(minTimeBetweenIdles);
}

// Blinks pause while an idle clip plays; otherwise one starts at random intervals of 0.5 to 5
// seconds.
void CoLocomotionAnimation::TickBlinks(BlendStack& stack, float now) {
    if (m_idleNode != nullptr || eyeBlinkJoints.IsEmpty() || !eyeBlinkAnim.IsValid() || !(now > m_nextBlinkTime))
        return;
    m_nextBlinkTime = now + GetRNG().FloatInRange(0.5f, 5.0f);
    auto* overlap = new BlendNode_Overlap();
    for (const Name& joint : eyeBlinkJoints) {
        auto* clip = new BlendNode_Control(eyeBlinkAnim, false, joint);
        // A clip the parent refuses still belongs to this code and has to be deleted here.
        if (!overlap->AddChild(clip, 1.0f))
            delete clip;
    }
    // No pointer or listener is kept, so a finished blink goes away without reaching
    // OnNodeDeleted. The result can be ignored because AddNode deletes a refused node.
    AddNode(stack, overlap, kAP_EyeBlink, 0.0f, kBlinkBlendOut);
}

void CoLocomotionAnimation::Tick(float dt) {
    if (ProcessDestructionRequest())
        return;
    CoLocomotion::Tick(dt);
    // Comes before the ambient check, so the stance effect follows the entity even when idles and
    // blinks are switched off.
    if (EffectManager* effects = EffectManager::Get())
        if (EffectInstance* instance = effects->Resolve(m_stanceEffect)) {
            vec3 position;
            quat rotation;
            OwnerTransform(position, rotation);
            instance->SetTransform(rotation, position);
        }
    BlendStack* stack = Stack();
    if (!m_ambientEnabled || stack == nullptr)
        return;
    const float now = Now();
    // Uses the requested movement, not the real speed, so a character pushed along without
    // throttle still counts as standing.
    const bool standing = GetThrottle().LengthSquared() < kStandingThrottleSquared;
    if (standing) {
        if (m_idleNode != nullptr)
            return;
        TickIdles(*stack, now);
    } else {
        if (m_idleNode != nullptr)
            if (BlendLayer* layer = stack->GetLayer(idleAnimationPriority))
                layer->FadeOutAll(kFadeOnMove);
        m_useInitialIdleDelay = true;
    }
    TickBlinks(*stack, now);
}

// ---- Listeners.

bool CoLocomotionAnimation::OnNodeDelete(BlendNode* node) {
    OnNodeDeleted(node);
    return true;
}

void CoLocomotionAnimation::OnNodeDeleted(BlendNode* node) {
    if (node == nullptr)
        return;
    // The normal end of an idle: the wait for the next one starts when the clip is gone, not when
    // it began.
    if (node == m_idleNode) {
        m_idleNode = nullptr;
        m_nextIdleTime = Now() + NonNegative(minTimeBetweenIdles);
        return;
    }
    // A turn clip removed by someone else only leaves the pointer.
    if (node == m_turnNode) {
        m_turnNode = nullptr;
        return;
    }
    if (node == m_breatheNode)
        m_breatheNode = nullptr;
    else if (node == m_overlayNode)
        m_overlayNode = nullptr;
    else if (node == m_headLookNode)
        m_headLookNode = nullptr;
    // Reached for any node other than the idle and turn clips, including one that matches none of
    // the pointers. The component is not destroyed here but at the start of a later Tick, outside
    // the stack's callback.
    if (GetEntity() != nullptr)
        RequestDestruction();
}

// Answers whether the idle should loop again. A count of 2 gives true twice and then false; a node
// other than the current idle gets false.
bool CoLocomotionAnimation::OnLoop(BlendNode_Control* node, float, bool) {
    if (node != m_idleNode || m_idleLoopCount <= 0)
        return false;
    --m_idleLoopCount;
    return true;
}

}  // namespace Yx
