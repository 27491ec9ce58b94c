/*
 * Drives an entity's ambient clips through two separate channels: a looping idle node placed
 * straight on the blend stack, and active clips queued as child actions of the state machine's
 * root action. Adding the component enters the Idle state, whose think keeps the queue going,
 * while messages and the two switches start, hold or end it from outside. Because the channels
 * know nothing of each other, disabling has to stop both. The enabled and paused flags are
 * consulted by the think, not by the queueing itself.
 */
#include "game/mechs/co_ambient_animator.h"

#include "animation/animation_actions.h"
#include "animation/blend_node_control.h"
#include "animation/blend_stack.h"
#include "animation/co_skeleton.h"
#include "core/random_generator.h"
#include "game/combat/combat_messages.h"
#include "object/entity/action.h"
#include "object/entity/entity.h"
#include "object/entity/sync_state.h"
#include "object/entity/state_machine.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(CoAmbientAnimator, Component)
YX_RTTI_DEFINE_ABSTRACT(CoAmbientAnimator::BaseState, State)
YX_RTTI_DEFINE(CoAmbientAnimator::Idle, CoAmbientAnimator::BaseState)

namespace {

BlendStack* AnimatorStack(const Component& component) {
    CoSkeleton* skeleton = CoSkeleton::Of(component.GetEntity());
    return skeleton != nullptr ? skeleton->GetRootBlendLayers() : nullptr;
}

// Validity is compared as well as the row, so an empty reference never equals a set one, while two
// empty ones count as the same clip.
bool SameClip(const RsRef<AnimResource>& a, const RsRef<AnimResource>& b) {
    return a.IsValid() == b.IsValid() && a.Row() == b.Row();
}

}  // namespace

const AttributeList& CoAmbientAnimator::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoAmbientAnimator, Component>([](AttributeDeclarer<CoAmbientAnimator>& d) {
        using C = CoAmbientAnimator;
        d.Member("IdleAnimation", &C::idleAnimation).SetDescription("Idle anim for the entity to play");
        d.Member("ActiveAnimations", &C::activeAnimations)
            .SetDescription("Active anims for the entity to randomly play");
        d.Member("SleepRange", &C::sleepRange)
            .SetDescription("Min and Max times to sleep before playing an Active Animation");
        d.Member("AllowIdleInterruption", &C::allowIdleInterruption)
            .SetDescription("Allow active anims to interrupt the idle at any point.");
        d.Member("AutoActiveAnimations", &C::autoActiveAnimations)
            .SetDescription(
                "If false, the active animations will need to be triggered explicitly outside the component.");
    });
}

CoAmbientAnimator* CoAmbientAnimator::Of(const Entity* entity) {
    return entity != nullptr ? entity->GetComponent<CoAmbientAnimator>() : nullptr;
}

CoAmbientAnimator::~CoAmbientAnimator() { activeAnimations.Clear(); }

void CoAmbientAnimator::OnAdded() {
    StateMachine& machine = GetOrCreateStateMachine();
    State* idle = machine.AddState(Idle::StaticType());
    if (idle != nullptr)
        machine.ForceSwitch(idle);
}

Action* CoAmbientAnimator::StateActions() const {
    StateMachine* machine = GetStateMachine();
    return machine != nullptr ? &machine->GetRootAction() : nullptr;
}

bool CoAmbientAnimator::HasIdleNode() const {
    BlendStack* stack = AnimatorStack(*this);
    BlendLayer* layer = stack != nullptr ? stack->GetLayer(kIdleLayer) : nullptr;
    if (layer == nullptr)
        return false;
    // The order of the tests matters: the cast is only valid once IsControl has answered true. A
    // node that is fading out does not count, since it will soon be gone.
    for (const BlendLayer::Entry& entry : layer->Entries())
        if (entry.node != nullptr && entry.node->IsControl() && entry.fadingOut == 0 &&
            SameClip(static_cast<const BlendNode_Control*>(entry.node)->GetClip(), idleAnimation))
            return true;
    return false;
}

void CoAmbientAnimator::StartIdleAnimation() {
    CoSkeleton* skeleton = CoSkeleton::Of(GetEntity());
    BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendLayers() : nullptr;
    if (stack == nullptr)
        return;
    auto* node = new BlendNode_Control(idleAnimation, true);
    // The stack takes over the node only when AddNode succeeds. After a refusal it still belongs
    // to this function and would leak without the delete.
    if (node != nullptr && !stack->AddNode(node, kIdleLayer, kBlendSeconds, kBlendSeconds))
        delete node;
}

void CoAmbientAnimator::SetEnabled(bool enabled) {
    // Read before it is overwritten, because coming from disabled has to start a new idle node
    // without asking HasIdleNode.
    const bool wasEnabled = m_enabled;
    m_enabled = enabled;
    if (enabled) {
        // A repeated enable must not pile a second looping idle node on the
        // layer.
        if (!(wasEnabled && HasIdleNode()))
            StartIdleAnimation();
        return;
    }
    if (Action* actions = StateActions())
        actions->AbortChildren();
    BlendStack* stack = AnimatorStack(*this);
    // The idle layer has index 1, so it exists only from two layers on.
    if (stack != nullptr && stack->LayerCount() >= 2)
        if (BlendLayer* layer = stack->GetLayer(kIdleLayer))
            layer->FadeOutAll(kBlendSeconds);
}

void CoAmbientAnimator::SetPaused(bool paused) {
    // Stored before the stack is looked up, so the think stops queueing even when there is no
    // skeleton whose clips could be halted.
    m_paused = paused;
    BlendStack* stack = AnimatorStack(*this);
    if (stack == nullptr)
        return;
    BlendStack::Iterator it(*stack);
    it.Begin();
    while (BlendNode* node = it.Next())
        if (node->IsControl())
            static_cast<BlendNode_Control*>(node)->SetSpeed(paused ? 0.0f : 1.0f);
}

RsRef<AnimResource> CoAmbientAnimator::DrawActiveClip() {
    const uint32_t count = activeAnimations.Count();
    // An empty array leaves before the modulo, which would divide by zero, and before a number is
    // drawn. With three clips a draw of 7 picks index 1.
    if (count == 0)
        return RsRef<AnimResource>();
    return activeAnimations[GetRNG().Next() % count];
}

void CoAmbientAnimator::QueueActiveAnimation() {
    Action* actions = StateActions();
    if (actions == nullptr || activeAnimations.IsEmpty())
        return;
    // The clip has to be queued before the line below draws the sleep: both take from the same
    // generator, and swapping them would change the results on a peer that kept the old order.
    actions->AddChild(new PlayAnimAction(DrawActiveClip()));
    if (allowIdleInterruption)
        actions->AddChild(new SleepAction(GetRNG().FloatInRange(sleepRange.min, sleepRange.max)));
    else
        actions->AddChild(new PlayAnimAction(idleAnimation));
}

void CoAmbientAnimator::HandleMessage(Message& message) {
    // An automatic animator returns here whatever the message, so the generator's messages cannot
    // add a clip to the queue its think maintains.
    if (autoActiveAnimations) {
        if (message.IsA(TurretDisableMessage::StaticType()))
            SetPaused(true);
        else if (message.IsA(TurretEnableMessage::StaticType()))
            SetPaused(false);
        return;
    }
    Action* actions = StateActions();
    if (actions == nullptr)
        return;
    if (message.IsA(GeneratorAffectingEntitiesMessage::StaticType())) {
        if (!activeAnimations.IsEmpty())
            actions->AddChild(new PlayAnimAction(DrawActiveClip(), -1));
    } else if (message.IsA(GeneratorAffectingNoEntitiesMessage::StaticType())) {
        actions->AbortChildren();
    }
}

void CoAmbientAnimator::Idle::OnEnter() {
    // With interruption off no loop is started, because QueueActiveAnimation then plays the idle
    // clip as an action after each active one.
    if (Animator().allowIdleInterruption)
        Animator().StartIdleAnimation();
}

void CoAmbientAnimator::Idle::OnThink(float) {
    CoAmbientAnimator& animator = Animator();
    // All three conditions have to be tested here, as QueueActiveAnimation looks at none of them
    // and would queue for a disabled animator too.
    if (animator.IsEnabled() && !animator.IsPaused() && animator.autoActiveAnimations)
        animator.QueueActiveAnimation();
}

void CoAmbientAnimator::HashSyncState(SyncStateHash& hash) const {
    // Enabled is bit 0 and paused is bit 1, so the usual running state hashes as 1 and an enabled
    // but paused one as 3.
    hash.Word(uint32_t(m_enabled) | uint32_t(m_paused) << 1);
}

}  // namespace Yx
