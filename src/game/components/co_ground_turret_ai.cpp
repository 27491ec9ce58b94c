/*
 * Runs a turret through five states held by the entity's state machine, with switches forced by
 * type. OnAdded registers the states and enters Hidden, OnEntityCreated moves on to Spawning, and
 * from there waits queued on a state's root action decide when OnThink advances: to Alive after
 * the start clip, to the entity's destruction after the end clip. Alive leaves by its own
 * countdown of life or by an outside call to Retract, and a kill message leads to Dying. The start
 * clip and the attack clip share one blend layer, so the attack clip is added only once that layer
 * is empty.
 */
#include "game/components/co_ground_turret_ai.h"

#include "animation/animation_actions.h"
#include "animation/blend_node_control.h"
#include "animation/blend_stack.h"
#include "animation/co_skeleton.h"
#include "animation/locomotion/co_locomotion_animation.h"
#include "animation/stance.h"
#include "audio/audio_manager.h"
#include "effects/effect_manager.h"
#include "game/ai/co_controller_ai.h"
#include "game/combat/co_damageable.h"
#include "object/entity/action.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/messages.h"
#include "object/entity/state_machine.h"
#include "object/entity/sync_state.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"
#include "render/scene/co_render_mesh.h"

namespace Yx {

// States are added and found by their types, so a new state needs its own line here as well as an
// AddState call in OnAdded. BaseState is abstract and serves as their common parent.
YX_RTTI_DEFINE(CoGroundTurretAI, Component)
YX_RTTI_DEFINE_ABSTRACT(CoGroundTurretAI::BaseState, State)
YX_RTTI_DEFINE(CoGroundTurretAI::Hidden, CoGroundTurretAI::BaseState)
YX_RTTI_DEFINE(CoGroundTurretAI::Spawning, CoGroundTurretAI::BaseState)
YX_RTTI_DEFINE(CoGroundTurretAI::Alive, CoGroundTurretAI::BaseState)
YX_RTTI_DEFINE(CoGroundTurretAI::Retracting, CoGroundTurretAI::BaseState)
YX_RTTI_DEFINE(CoGroundTurretAI::Dying, CoGroundTurretAI::BaseState)

namespace {

constexpr float kStartBlendOut = 0.1f;   // seconds
constexpr float kAttackBlend = 0.1f;     // seconds
// The attack clip needs an empty layer 7 when Alive begins, so the wait runs past the start clip's
// length to give that clip time to leave.
constexpr float kStartWaitExtra = 0.1f;  // seconds after the start clip
// The effects' sort bucket: the effects world's list.
constexpr int32_t kTurretEffectBucket = WORLD_FX;

// A clip node over the whole skeleton with its root's motion applied.
BlendNode_Control* NewTurretClipNode(const RsRef<AnimResource>& clip) {
    // The caller owns the node until AddNode accepts it; both callers delete it when it is
    // refused.
    return new BlendNode_Control(clip, false, BlendNode_Control::RootJointName(), BlendNode_Control::kRootMotionAll);
}

// Layer 7 of the entity's root blend stack, or null.
BlendLayer* TurretClipLayer(const Entity* entity) {
    CoSkeleton* skeleton = CoSkeleton::Of(entity);
    BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendLayers() : nullptr;
    return stack != nullptr ? stack->GetLayer(CoGroundTurretAI::kClipLayer) : nullptr;
}

// A node (a top-level one: nested nodes are never layer entries) on the
// entity's layer 7.
bool TurretLayerHoldsNode(const Entity* entity) {
    const BlendLayer* layer = TurretClipLayer(entity);
    return layer != nullptr && layer->HoldsNode();
}

}  // namespace

const AttributeList& CoGroundTurretAI::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoGroundTurretAI, Component>([](AttributeDeclarer<CoGroundTurretAI>& d) {
        using C = CoGroundTurretAI;
        // The attribute is bound to the field that Alive counts down, so reading it later gives
        // the time left, not the configured duration.
        d.Add(new FiniteAttribute<float>(MemberOffset<C>(&C::life), "Life", "CoGroundTurretAI"))
            .SetDefault(Any::MakeFloat(10.0f))
            .SetDescription("The duration to be in the alive state.");
        d.Member("PlayAttackAnim", &C::playAttackAnim)
            .SetDefault(Any::Make(false))
            .SetDescription("If set, the attack anim will fire as soon as the alive state is entered.");
        d.Member("EntranceEffect", &C::entranceEffect)
            .SetDescription("The effect to play at the start of the spawning state.");
        d.Member("RetractEffect", &C::retractEffect)
            .SetDescription("The effect to play at the start of the retracting state.");
        d.Member("AttackEffect", &C::attackEffect)
            .SetDescription("The effect to play while the attack animation is looping.");
        d.Member("SpawnSound", &C::spawnSound).SetDescription("Sound that plays when the spawning state begins.");
        d.Member("RetractSound", &C::retractSound)
            .SetDescription("Sound that plays when the retracting state begins.");
    });
}

CoGroundTurretAI* CoGroundTurretAI::Of(const Entity* entity) {
    return entity != nullptr ? entity->GetComponent<CoGroundTurretAI>() : nullptr;
}

template <class S>
void CoGroundTurretAI::Switch() {
    StateMachine& machine = GetOrCreateStateMachine();
    // A state that has not been added is not found, and the turret then stays in its current
    // state.
    if (State* state = machine.FindState(S::StaticType()))
        machine.ForceSwitch(state);
}

bool CoGroundTurretAI::In(const RTTIType& type) const {
    const StateMachine* machine = GetStateMachine();
    // The type's address is compared, so a state derived from the given type would not match.
    return machine != nullptr && machine->GetCurrentState() != nullptr &&
           &machine->GetCurrentState()->GetType() == &type;
}

// Spawning, Retracting and Dying hold the controller, and Alive is the one state that releases it.
// Hidden leaves it untouched.
void CoGroundTurretAI::HoldController(bool hold) const {
    if (CoControllerAI* controller = CoControllerAI::Of(GetEntity()))
        controller->SetDoNothing(hold);
}

const Stance* CoGroundTurretAI::CurrentStance() const {
    const Entity* entity = GetEntity();
    const auto* animation = entity != nullptr ? entity->GetComponent<CoLocomotionAnimation>() : nullptr;
    return animation != nullptr ? animation->GetCurrentStance() : nullptr;
}

// Failure gives an empty handle, so the result can be stored without a check. The entrance and
// retract effects drop theirs and cannot be stopped from here; the attack effect's handle is kept
// for StopAttackAnim.
EffectHandle CoGroundTurretAI::StartEffect(const RsRef<Effect>& effect) const {
    const Entity* entity = GetEntity();
    CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    EffectManager* manager = EffectManager::Get();
    if (!effect.IsValid() || transform == nullptr || manager == nullptr)
        return EffectHandle();
    return manager->CreateEffect(effect, transform->GetAbsPosition(), 1.0f, transform->GetAbsOrientation(),
                                 kTurretEffectBucket, nullptr, -1, 1.0f, true);
}

void CoGroundTurretAI::PlaySound(const SoundCue& cue) const {
    const Entity* entity = GetEntity();
    CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    if (AudioManager* audio = AudioManager::Get(); audio != nullptr && transform != nullptr)
        audio->PlaySound3D(transform->GetAbsPosition(), cue);
}

void CoGroundTurretAI::OnAdded() {
    Component::OnAdded();
    StateMachine& machine = GetOrCreateStateMachine();
    // The states must be added before the switch below, which looks Hidden up among them.
    machine.AddState(Hidden::StaticType());
    machine.AddState(Spawning::StaticType());
    machine.AddState(Alive::StaticType());
    machine.AddState(Retracting::StaticType());
    machine.AddState(Dying::StaticType());
    Switch<Hidden>();
}

void CoGroundTurretAI::OnEntityCreated() {
    // Spawning sets the flag on entry, so another call cannot play the entrance again or bring a
    // retracting turret back.
    if (!m_spawned)
        Switch<Spawning>();
}

void CoGroundTurretAI::HandleMessage(Message& message) {
    Component::HandleMessage(message);
    // The current state is not consulted: a kill message leads to Dying from Hidden or Spawning as
    // well as from Alive.
    if (RTTICast<KilledMessage>(&message) != nullptr)
        Switch<Dying>();
}

void CoGroundTurretAI::HashSyncState(SyncStateHash& hash) const {
    hash.Float(life);
    hash.Bool(m_spawned);
}

void CoGroundTurretAI::Retract() {
    // Without this test a dying turret would enter Retracting, play its end clip and have its
    // entity destroyed by that state's OnThink.
    if (!In(Dying::StaticType()))
        Switch<Retracting>();
}

// The clip and the effect are handled separately: a turret with no stance, no attack clip or an
// occupied layer still gets its effect.
void CoGroundTurretAI::StartAttackAnim() {
    Entity* entity = GetEntity();
    const Stance* stance = CurrentStance();
    CoSkeleton* skeleton = CoSkeleton::Of(entity);
    BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendLayers() : nullptr;
    // The emptiness test must come before the first element is read below.
    if (stance != nullptr && !stance->rangedAttackAnims.IsEmpty() && stack != nullptr &&
        !TurretLayerHoldsNode(entity)) {
        const RsRef<AnimResource>& clip = stance->rangedAttackAnims[0].Get<1>();
        BlendNode_Control* node = NewTurretClipNode(clip);
        // The loop window is switched on only for a clip that carries events; any other clip is
        // added without it.
        if (const AnimResource* resource = clip.Get(); resource != nullptr && resource->HasEvents())
            node->SetLoopWindowActive(true);
        if (stack->AddNode(node, kClipLayer, kAttackBlend, kAttackBlend))
            skeleton->ForcePoseUpdate(true);
        else
            delete node;
    }
    EffectManager* manager = EffectManager::Get();
    // A handle that still resolves means the effect is running, so repeated calls do not stack
    // effects.
    if (manager != nullptr && manager->Resolve(m_attackEffect) != nullptr)
        return;
    m_attackEffect = StartEffect(attackEffect);
}

// Nodes are not removed, so the layer can stay occupied for a while after this. A StartAttackAnim
// in that time adds no clip, yet it does start a new effect, because the handle was cleared here.
void CoGroundTurretAI::StopAttackAnim() {
    if (const BlendLayer* layer = TurretClipLayer(GetEntity())) {
        for (const BlendLayer::Entry& entry : layer->Entries()) {
            // The cast below is unchecked, so entries without a node or with another kind of node
            // have to be skipped first.
            if (entry.node == nullptr || !entry.node->IsControl())
                continue;
            auto* node = static_cast<BlendNode_Control*>(entry.node);
            if (node->HasLoopWindow())
                node->SetLoopWindowActive(false);
        }
    }
    if (EffectManager* manager = EffectManager::Get())
        manager->DestroyEffect(m_attackEffect, EffectEnd::kImmediately);
    m_attackEffect = EffectHandle();
}

bool CoGroundTurretAI::IsAttackAnimPlaying() const { return TurretLayerHoldsNode(GetEntity()); }

// ---- Hidden.

void CoGroundTurretAI::Hidden::OnEnter() {
    if (CoRenderMesh* mesh = CoRenderMesh::Of(Turret().GetEntity()))
        mesh->SetVisible(false);
}

// Leaving for any state shows the mesh again, so a turret killed while still hidden becomes
// visible too.
void CoGroundTurretAI::Hidden::OnExit() {
    if (CoRenderMesh* mesh = CoRenderMesh::Of(Turret().GetEntity()))
        mesh->SetVisible(true);
}

// ---- Spawning.

void CoGroundTurretAI::Spawning::OnEnter() {
    CoGroundTurretAI& turret = Turret();
    Entity* entity = turret.GetEntity();
    // The hold lasts through the start clip and ends when Alive is entered.
    turret.HoldController(true);
    const Stance* stance = turret.CurrentStance();
    if (stance != nullptr && stance->startAnim.IsValid()) {
        CoSkeleton* skeleton = CoSkeleton::Of(entity);
        if (BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendLayers() : nullptr) {
            BlendNode_Control* node = NewTurretClipNode(stance->startAnim);
            // The blend-in is 0 because leaving Hidden has just shown the mesh: a gradual blend
            // would let another pose show through at first.
            if (!stack->AddNode(node, kClipLayer, 0.0f, kStartBlendOut))
                delete node;
        }
        // The wait is the clip's own length on every peer, skeleton or not.
        const AnimResource* clip = stance->startAnim.Get();
        // OnThink is held off until this sleep ends. A 2 second clip gives 2.1 seconds, and a clip
        // whose resource is absent gives 0.1. With no valid start clip nothing is queued, and
        // Alive follows at the first think.
        if (Action* root = GetRootAction())
            root->AddChild(new SleepAction((clip != nullptr ? clip->Duration() : 0.0f) + kStartWaitExtra));
    }
    // Without a skeleton there is no pose to update.
    if (CoSkeleton* skeleton = stance != nullptr ? CoSkeleton::Of(entity) : nullptr)
        skeleton->ForcePoseUpdate(true);
    turret.StartEffect(turret.entranceEffect);
    turret.PlaySound(turret.spawnSound);
    turret.m_spawned = true;
}

// Nothing is tested here; the sleep queued in OnEnter is what delays the switch.
void CoGroundTurretAI::Spawning::OnThink(float) { Turret().Switch<Alive>(); }

// ---- Alive.

void CoGroundTurretAI::Alive::OnEnter() {
    CoGroundTurretAI& turret = Turret();
    turret.HoldController(false);
    // The attack starts once, on entry; later starts and stops are up to callers of
    // StartAttackAnim and StopAttackAnim.
    if (turret.playAttackAnim)
        turret.StartAttackAnim();
}

void CoGroundTurretAI::Alive::Tick(float dt) {
    CoGroundTurretAI& turret = Turret();
    // A life of exactly 0 passes this test and turns negative on the first tick with a positive
    // dt, so such a turret retracts almost at once. With life 0.05 and dt 0.03, the first tick
    // leaves 0.02 and the second gives -0.01 and retracts.
    if (turret.life < 0.0f)
        return;
    turret.life -= dt;
    if (turret.life < 0.0f)
        turret.Switch<Retracting>();
}

// ---- Retracting.

void CoGroundTurretAI::Retracting::OnEnter() {
    CoGroundTurretAI& turret = Turret();
    // A kill during the end clip would switch to Dying, and this state's OnThink would then no
    // longer destroy the entity.
    if (CoDamageable* damageable = CoDamageable::Of(turret.GetEntity()))
        damageable->immortal = true;
    turret.HoldController(true);
    const Stance* stance = turret.CurrentStance();
    // With no end clip nothing is queued, so the entity goes at the first think; the effect and
    // sound below are started in either case.
    if (stance != nullptr && stance->endAnim.IsValid())
        if (Action* root = GetRootAction())
            root->AddChild(new PlayAnimAction(stance->endAnim));
    turret.StartEffect(turret.retractEffect);
    turret.PlaySound(turret.retractSound);
}

void CoGroundTurretAI::Retracting::OnThink(float) {
    // Destroys the whole entity, not just this component, so nothing may rely on the turret after
    // this.
    if (Entity* entity = Turret().GetEntity())
        entity->Destroy();
}

// ---- Dying.

void CoGroundTurretAI::Dying::OnEnter() { Turret().HoldController(true); }

}  // namespace Yx
