/*
 * Drives the lobby commander through four states that share one flag, m_interacting. The lobby
 * hook and OnAdded write the flag; the two stance states poll it in Tick, while the two transition
 * states read it only in OnThink. Idles form a chain of their own: EnterStance sets a time,
 * UpdateIdle starts the node and zeroes the time, the node's deletion raises m_idleEnded, and the
 * component's Tick then sets the next time. Nodes belong to the blend stack, so the component
 * keeps a bare pointer and a listener registration that must be undone before it goes.
 */
#include "game/components/co_commander.h"

#include "animation/animation_actions.h"
#include "animation/blend_node_control.h"
#include "animation/blend_stack.h"
#include "animation/co_skeleton.h"
#include "audio/audio_manager.h"
#include "core/random_generator.h"
#include "game/components/looping_clip.h"
#include "net/lobby_station_table.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/state_machine.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "ui/lobby_hud.h"

namespace Yx {

YX_RTTI_DEFINE(CoCommander, Component)
YX_RTTI_DEFINE_ABSTRACT(CoCommander::BaseState, State)
YX_RTTI_DEFINE(CoCommander::Waiting, CoCommander::BaseState)
YX_RTTI_DEFINE(CoCommander::Engaging, CoCommander::BaseState)
YX_RTTI_DEFINE(CoCommander::Interacting, CoCommander::BaseState)
YX_RTTI_DEFINE(CoCommander::Disengaging, CoCommander::BaseState)

namespace {

// Adds a node of clip at layer of the entity's root blend stack (blend-in
// 0, blend-out kBlendOut, starting now); null when nothing was added.
BlendNode* AddCommanderNode(Entity& entity, const RsRef<AnimResource>& clip, bool loop, const Name& joint,
                            int32_t layer, BlendNode::DeleteListener* listener) {
    CoSkeleton* skeleton = CoSkeleton::Of(&entity);
    // A missing skeleton and an invalid clip both end as a null stack, so the one test below
    // covers them.
    BlendStack* stack = skeleton != nullptr && clip.IsValid() ? skeleton->GetRootBlendLayers() : nullptr;
    if (stack == nullptr)
        return nullptr;
    auto* node = new BlendNode_Control(clip, loop, joint, CoCommander::kNodeFlags);
    node->SetDeleteListener(listener);
    if (!stack->AddNode(node, layer, 0.0f, CoCommander::kBlendOut)) {
        // A refused node still belongs to this function. The listener comes off before the delete
        // so that a node that never played cannot report its end as an idle's.
        node->SetDeleteListener(nullptr);
        delete node;
        return nullptr;
    }
    return node;
}

const Name& CommanderEntityName() {
    // Interned on the first call rather than during static initialisation, when the hook at the
    // end of the file is installed.
    static const Name name = Name::Intern("Commander1", -1, kNAME_Keep);
    return name;
}

void SetCommanderFlag(bool interacting) {
    // With no commander in the world the flag is dropped; OnAdded makes up for that by reading the
    // station table itself.
    if (CoCommander* commander = CoCommander::Of(EntityWorld::FindNamed(CommanderEntityName())))
        commander->SetInteracting(interacting);
}

}  // namespace

const Name& CoCommander::IdleRootJoint() { return BlendNode_Control::Spine1JointName(); }

const AttributeList& CoCommander::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoCommander, Component>([](AttributeDeclarer<CoCommander>& d) {
        using C = CoCommander;
        d.Member("DefaultStance", &C::defaultStance)
            .SetDescription("Stance when commander is not interacting with player.");
        d.Member("ActionStance", &C::actionStance).SetDescription("Stance when commander is interacting with player.");
        d.Member("IdleAnimations", &C::idleAnimations).SetDescription("List of idles commander will randomly play.");
        d.Member("IdleSounds", &C::idleSounds).SetDescription("List of sounds to play when an idle starts.");
    });
}

CoCommander* CoCommander::Of(const Entity* entity) {
    return entity != nullptr ? entity->GetComponent<CoCommander>() : nullptr;
}

CoCommander::~CoCommander() { ReleaseIdleNode(); }

template <class S>
void CoCommander::Switch() {
    StateMachine& machine = GetOrCreateStateMachine();
    // The state must have been added to the machine before; otherwise nothing is switched.
    if (State* state = machine.FindState(S::StaticType()))
        machine.ForceSwitch(state);
}

void CoCommander::OnAdded() {
    Component::OnAdded();
    StateMachine& machine = GetOrCreateStateMachine();
    machine.AddState(Waiting::StaticType());
    machine.AddState(Engaging::StaticType());
    machine.AddState(Interacting::StaticType());
    machine.AddState(Disengaging::StaticType());
    const LobbyStationTable* stations = LobbyStationTable::Current();
    const bool occupied = stations != nullptr && stations->Occupant(kStation) != LobbyStationTable::kNoPlayer;
    // Set before the switch, because Interacting with a zero flag would leave for Disengaging on
    // its first tick. Starting in Interacting also skips the start clip when the player is already
    // at the station.
    m_interacting = occupied ? 1 : 0;
    if (occupied)
        Switch<Interacting>();
    else
        Switch<Waiting>();
}

void CoCommander::OnRemoved() {
    ReleaseIdleNode();
    Component::OnRemoved();
}

void CoCommander::ReleaseIdleNode() {
    // The node may live on in its stack after this, and a listener left on it would be called
    // after the component is gone. A second call, as from the destructor after OnRemoved, finds
    // null and does nothing.
    if (m_idleNode != nullptr && m_idleNode->GetDeleteListener() == this)
        m_idleNode->SetDeleteListener(nullptr);
    m_idleNode = nullptr;
}

bool CoCommander::OnNodeDelete(BlendNode* node) {
    // A node released earlier no longer matches, so its end cannot schedule an idle.
    if (node == m_idleNode) {
        m_idleNode = nullptr;
        m_idleEnded = true;
    }
    return true;
}

void CoCommander::Tick(float) {
    if (!m_idleEnded)
        return;
    m_idleEnded = false;
    ScheduleNextIdle();
}

void CoCommander::ScheduleNextIdle() {
    EntityWorld* world = GetEntity() != nullptr ? GetEntity()->GetWorld() : nullptr;
    if (world == nullptr)
        return;
    // A draw x 2^-32 in double stays below 1.
    const double u = double(GetRNG().Next()) * (1.0 / 4294967296.0);
    // Summed in double and narrowed last. A draw of 1073741824 gives u = 0.25, so at 100 s of
    // world time the next idle is due at 100 + 3 + 2 * 0.25 = 103.5 s.
    m_nextIdleTime = float(world->ElapsedTime() + double(m_minIdleInterval) +
                           double(m_maxIdleInterval - m_minIdleInterval) * u);
}

void CoCommander::UpdateIdle() {
    Entity* entity = GetEntity();
    EntityWorld* world = entity != nullptr ? entity->GetWorld() : nullptr;
    if (world == nullptr || m_nextIdleTime <= 0.0f || double(m_nextIdleTime) > world->ElapsedTime())
        return;
    CoSkeleton* skeleton = CoSkeleton::Of(entity);
    if (!idleAnimations.IsEmpty() && skeleton != nullptr) {
        // The emptiness test above keeps this modulo from dividing by zero. The same index pairs
        // animation and sound: with 4 idles a draw of 10 picks number 2 of both lists.
        const uint32_t index = GetRNG().Next() % idleAnimations.Count();
        if (skeleton->FindJoint(IdleRootJoint()) >= 0) {
            // Unhooks the earlier node first, so that its later deletion is not taken for the end
            // of the new idle.
            ReleaseIdleNode();
            m_idleNode = AddCommanderNode(*entity, idleAnimations[index], false, IdleRootJoint(), kIdleLayer, this);
        }
        CoTransform* transform = entity->GetCoTransform();
        AudioManager* audio = AudioManager::Get();
        // The sound list may be shorter than the animation list; the idles beyond its end are
        // silent.
        if (index < idleSounds.Count() && transform != nullptr && audio != nullptr)
            audio->PlaySound3D(transform->GetAbsPosition(), idleSounds[index]);
    }
    // Left set, the time would stay due and start another idle on the next tick.
    m_nextIdleTime = 0.0f;
}

void CoCommander::EnterStance(const RsRef<Stance>& stance) {
    Entity* entity = GetEntity();
    if (entity == nullptr)
        return;
    FadeOutClipLayer(*entity, kIdleLayer, 0.0f);
    // The ended idle schedules nothing: entering the stance does.
    m_idleEnded = false;
    // ScheduleNextIdle changes nothing without a world, so the previous stance's time is cleared
    // here first.
    m_nextIdleTime = 0.0f;
    const Stance* loaded = stance.IsValid() ? stance.Get() : nullptr;
    if (loaded != nullptr && CoSkeleton::Of(entity) != nullptr) {
        // Done before the clip is checked: a loaded stance without a breathing clip still ends the
        // old loop, whereas a stance that is not loaded leaves it running.
        FadeOutClipLayer(*entity, kBreatheLayer, 0.0f);
        if (loaded->breatheAnim.IsValid())
            AddCommanderNode(*entity, loaded->breatheAnim, true, BlendNode_Control::RootJointName(), kBreatheLayer,
                             nullptr);
    }
    ScheduleNextIdle();
}

// The member pointer picks the clip within the action stance, so turning to the player and turning
// back share this code.
void CoCommander::PlayTransition(Stance::Clip Stance::*clip) {
    Entity* entity = GetEntity();
    if (entity == nullptr)
        return;
    FadeOutClipLayer(*entity, kIdleLayer, 0.0f);
    m_idleEnded = false;
    m_nextIdleTime = 0.0f;
    // Without a skeleton the clip could never end: the transition is over
    // at once.
    const Stance* loaded = actionStance.IsValid() ? actionStance.Get() : nullptr;
    if (loaded == nullptr || !(loaded->*clip).IsValid() || CoSkeleton::Of(entity) == nullptr)
        return;
    auto* action = new PlayAnimAction(loaded->*clip);
    action->SetNodeFlags(kNodeFlags);
    GetOrCreateStateMachine().GetRootAction().AddChild(action);
}

// ---- States.

template <class Next>
void CoCommander::TickStance(bool leave) {
    // Leaving comes before a due idle, so no idle starts on the tick that changes state.
    if (leave)
        Switch<Next>();
    else
        UpdateIdle();
}

template <class IfInteracting, class Otherwise>
void CoCommander::EndTransition() {
    if (IsInteracting())
        Switch<IfInteracting>();
    else
        Switch<Otherwise>();
}

void CoCommander::Waiting::OnEnter() { Commander().EnterStance(Commander().defaultStance); }
void CoCommander::Waiting::Tick(float) { Commander().TickStance<Engaging>(Commander().IsInteracting()); }

void CoCommander::Engaging::OnEnter() { Commander().PlayTransition(&Stance::startAnim); }
// If the player left during the start clip, the end clip still plays, so the commander turns back
// before Waiting.
void CoCommander::Engaging::OnThink(float) { Commander().EndTransition<Interacting, Disengaging>(); }

void CoCommander::Interacting::OnEnter() { Commander().EnterStance(Commander().actionStance); }
void CoCommander::Interacting::Tick(float) { Commander().TickStance<Disengaging>(!Commander().IsInteracting()); }

void CoCommander::Disengaging::OnEnter() { Commander().PlayTransition(&Stance::endAnim); }
// If the player came back during the end clip, the start clip plays again before Interacting.
void CoCommander::Disengaging::OnThink(float) { Commander().EndTransition<Engaging, Waiting>(); }

void InstallCommanderHook() { LobbyHud::SetCommanderHook(&SetCommanderFlag); }

namespace {

// The comma expression runs the installer during static initialisation and yields true as the
// initial value; the constant itself is not read.
[[maybe_unused]] const bool s_commanderHookInstalled = (InstallCommanderHook(), true);

}  // namespace

}  // namespace Yx
