/*
 * Places, walks and shows cutscene actors and controls their simulated joint chains. Start
 * resolves the actor by name, checks the authored numbers and stores the actor in m_actor where
 * later work needs it; the timed move and the walk then go on in Update. Several changes are put
 * back by the destructor, and the simulation weight and data can be put back at the end of the
 * shot instead. In those commands a filled m_actor means that there is something left to do, so it
 * is set only after the early checks pass and emptied after the undo. The end location works the
 * other way round: computed in Start, applied in the destructor.
 */
#include "cutscene/commands/actor_move_commands.h"

#include <cmath>

#include "animation/co_skeleton.h"
#include "core/euler.h"
#include "core/transform.h"
#include "cutscene/commands/cutscene_resources.h"
#include "cutscene/cutscene_helpers.h"
#include "cutscene/cutscene_priorities.h"
#include "game/ai/co_action_queue.h"
#include "game/combat/co_damageable.h"
#include "game/player/co_controller.h"
#include "navigation/co_navigation.h"
#include "navigation/path_to_actions.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/message.h"
#include "object/entity/state_machine.h"
#include "object/reflection/rtti_define.h"
#include "physics/simulation/co_custom_simulation.h"
#include "physics/simulation/co_simulation.h"
#include "render/scene/co_render_mesh.h"

namespace Yx {

YX_RTTI_DEFINE(CcActorSetTransform, CutsceneCommand)
YX_RTTI_DEFINE(CcActorSetTransformToJoint, CutsceneCommand)
YX_RTTI_DEFINE(CcActorSetEndLocation, CutsceneCommand)
YX_RTTI_DEFINE(CcActorSetVisible, CutsceneCommand)
YX_RTTI_DEFINE(CcActorTraverse, CutsceneCommand)
YX_RTTI_DEFINE(CcActorToggleSimulation, CutsceneCommand)
YX_RTTI_DEFINE(CcActorSetSimulationWeight, CutsceneCommand)
YX_RTTI_DEFINE(CcActorSetSimulationData, CutsceneCommand)

namespace move_commands {

constexpr const char* kMoveActorType = "ControllingActor:Name";
constexpr const char* kMoveFlag = "Boolean:bool:false";
// Ticks the chains are reset to the animated pose after a jump.
constexpr int32_t kJumpResetTicks = 3;

Entity* FindMovedActor(const Name& actor) { return CutsceneHelpers::Instance().FindActor(actor); }

// The transform of the entity named locator in actor's own world, or null.
CoTransform* LocatorTransform(const Entity& actor, const Name& locator) {
    EntityWorld* world = actor.GetWorld();
    // An empty name is ruled out before the search, so it gives null just as an unknown name does.
    // The search uses the actor's own world and not a global lookup.
    Entity* mark = world != nullptr && !locator.IsEmpty() ? world->EntityNames().FindEntity(locator) : nullptr;
    return mark != nullptr ? mark->GetCoTransform() : nullptr;
}

// The one place where authored angle triples become rotations, so the commands here agree on their
// order and unit.
quat EulerRotation(const vec3& degrees) { return quat::FromEuler(Euler(degrees)); }

// The root skeleton's index of joint, or 255 for none (the chains' byte).
uint8_t JointByte(CoSkeleton& skeleton, const Name& joint) {
    // An empty joint name counts as not found without asking the skeleton.
    const int32_t index = joint.IsEmpty() ? -1 : skeleton.FindJoint(joint);
    // The range test precedes the cast, since an index too large for a byte would wrap round to a
    // wrong joint: 12 stays 12, while -1 and 300 both become the value for none.
    return index >= 0 && index < CoSkeleton::kMaxJoints ? uint8_t(index) : uint8_t(CoSkeleton::kMaxJoints);
}

}  // namespace move_commands

using namespace move_commands;

// ---- Attributes.

const AttributeList& CcActorSetTransform::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcActorSetTransform, CutsceneCommand>([](AttributeDeclarer<CcActorSetTransform>& d) {
        using C = CcActorSetTransform;
        DeclareCommandMetadata(d, "Set Transform", "Moves the named actor to a new position in one frame.", "Actor");
        CommandAttribute(d, "ActorName", &C::actorName, kMoveActorType, "The name of the actor that is being moved.");
        CommandAttribute(d, "Orientation", &C::orientation, "Vector3:vec3", "The orientation that the actor faces.");
        CommandAttribute(d, "Position", &C::position, "Vector3:vec3",
                         "The position in the world that the actor is placed at.");
        CommandAttribute(d, "Duration", &C::duration, "Numeric:float",
                         "The length of time (seconds) over which the actor will be moved");
        // Without a locator this makes position and orientation an offset from the actor's pose at
        // Start; with one, an offset from the locator.
        CommandAttribute(d, "Relative", &C::relative, "Boolean:bool",
                         "If the transform should be relative to the actor's initial position");
        // When this is set and Relative is not, the authored position and orientation go unused,
        // though they must still be finite.
        CommandAttribute(d, "Locator", &C::locator, "String:Name",
                         "The locator that the actor will move and orient to.");
    });
}

const AttributeList& CcActorSetTransformToJoint::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcActorSetTransformToJoint, CutsceneCommand>(
        [](AttributeDeclarer<CcActorSetTransformToJoint>& d) {
            using C = CcActorSetTransformToJoint;
            DeclareCommandMetadata(d, "Warp To Joint", "Warps the controlling actor to another actor's joint", "Actor");
            CommandAttribute(d, "ActorName", &C::actorName, kMoveActorType, "The name of the actor.");
            // A second actor of the same cutscene: Start looks it up the same way as the one being
            // moved.
            CommandAttribute(d, "ActorToAttachTo", &C::actorToAttachTo, "String:Name",
                             "The actor that the joint belongs to.");
            CommandAttribute(d, "JointToAttachTo", &C::jointToAttachTo, "String:Name",
                             "The name of the joint to warp the actor to.");
            CommandAttribute(d, "AttachmentOffset", &C::attachmentOffset, "Vector3:vec3",
                             "The amount by which to offset the actor from the warped joint's translation.");
        });
}

const AttributeList& CcActorToggleSimulation::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcActorToggleSimulation, CutsceneCommand>([](AttributeDeclarer<CcActorToggleSimulation>& d) {
        using C = CcActorToggleSimulation;
        DeclareCommandMetadata(d, "Toggle Simulation", "Enable or disable simulation joints for this actor", "Actor");
        CommandAttribute(d, "ActorName", &C::actorName, kMoveActorType, "The name of the actor.");
        CommandAttribute(d, "SimulationEnabled", &C::simulationEnabled, kMoveFlag,
                         "If true, enables all simulation joints on the actor; if false, disables all simulation "
                         "joints.");
    });
}

const AttributeList& CcActorSetSimulationWeight::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcActorSetSimulationWeight, CutsceneCommand>(
        [](AttributeDeclarer<CcActorSetSimulationWeight>& d) {
            using C = CcActorSetSimulationWeight;
            DeclareCommandMetadata(d, "Set Simulation Weight",
                                   "Set blending weight for a simulation-controlled joint chain", "Actor");
            CommandAttribute(d, "ActorName", &C::actorName, kMoveActorType, "The name of the actor.");
            // Names the root joint of a chain. Start compares it with the root of each chain, so a
            // joint further down a chain matches nothing.
            CommandAttribute(d, "BaseJoint", &C::baseJoint, "String:Name",
                             "Simulation base joint (example: 'Head' to target hair sim)");
            CommandAttribute(d, "Weight", &C::weight, "Numeric:float:1.0f", "The desired blend weight for the simulation");
            CommandAttribute(d, "CurrentShotOnly", &C::currentShotOnly, kMoveFlag,
                             "If true, restores original weight at end-of-shot instead of end-of-cutscene");
        });
}

const AttributeList& CcActorSetSimulationData::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcActorSetSimulationData, CutsceneCommand>([](AttributeDeclarer<CcActorSetSimulationData>& d) {
        using C = CcActorSetSimulationData;
        DeclareCommandMetadata(d, "Set Simulation Data", "Set blending weight for a simulation-controlled joint chain",
                               "Actor");
        CommandAttribute(d, "ActorName", &C::actorName, kMoveActorType, "The name of the actor.");
        CommandAttribute(d, "SimData", &C::simData, "Filename:RsRef<SimulationData>", "Simulation setup data to swap");
        CommandAttribute(d, "CurrentShotOnly", &C::currentShotOnly, kMoveFlag,
                         "If true, restores original setup at end-of-shot instead of end-of-cutscene");
    });
}

const AttributeList& CcActorSetEndLocation::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcActorSetEndLocation, CutsceneCommand>([](AttributeDeclarer<CcActorSetEndLocation>& d) {
        using C = CcActorSetEndLocation;
        DeclareCommandMetadata(d, "Set End Location", "Sets the location of the actor at the end of a cutscene.",
                               "Actor");
        CommandAttribute(d, "ActorName", &C::actorName, kMoveActorType, "The name of the actor to set the position of.");
        // Also decides the space of Position and Orientation: an offset when set, otherwise
        // cutscene coordinates that the helpers turn into world ones.
        CommandAttribute(d, "RelativeToStart", &C::relativeToStart, kMoveFlag,
                         "If true, the location will be taken as an offset from the start position of the actor.");
        CommandAttribute(d, "Orientation", &C::orientation, "Vector3:vec3", "The direction the created actor will face.");
        CommandAttribute(d, "Position", &C::position, "Vector3:vec3", "The position in world space of the actor.");
        CommandAttribute(d, "Locator", &C::locator, "String:Name", "The locator to place the actor at.");
    });
}

const AttributeList& CcActorTraverse::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcActorTraverse, CutsceneCommand>([](AttributeDeclarer<CcActorTraverse>& d) {
        using C = CcActorTraverse;
        DeclareCommandMetadata(d, "Actor Traverse",
                               "Causes the actor to walk to a position. This uses the game's pathfinding systems.",
                               "Actor");
        CommandAttribute(d, "ActorName", &C::actorName, kMoveActorType, "The name of the actor that is moving.");
        CommandAttribute(d, "Position", &C::position, "Vector3:vec3",
                         "The position in the world that the actor will move to.");
    });
}

const AttributeList& CcActorSetVisible::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcActorSetVisible, CutsceneCommand>([](AttributeDeclarer<CcActorSetVisible>& d) {
        using C = CcActorSetVisible;
        DeclareCommandMetadata(d, "Set Visible", "Show or hide an actor in the cutscene", "Actor");
        CommandAttribute(d, "ActorName", &C::actorName, kMoveActorType, "The name of the actor.");
        CommandAttribute(d, "Visible", &C::visible, "Boolean:bool:true", "Whether or not the actor should be visible");
    });
}

// These values come from the same CutscenePriority set as those of the gameplay commands, so one
// that is changed there also moves relative to them.
uint32_t CcActorSetTransform::GetPriority() const { return CutscenePriority::kActorSetTransform; }
uint32_t CcActorSetTransformToJoint::GetPriority() const { return CutscenePriority::kActorSetTransformToJoint; }
uint32_t CcActorToggleSimulation::GetPriority() const { return CutscenePriority::kActorToggleSimulation; }
uint32_t CcActorSetSimulationWeight::GetPriority() const { return CutscenePriority::kActorSetSimulationWeight; }
uint32_t CcActorSetSimulationData::GetPriority() const { return CutscenePriority::kActorSetSimulationData; }
uint32_t CcActorSetEndLocation::GetPriority() const { return CutscenePriority::kActorSetEndLocation; }
uint32_t CcActorTraverse::GetPriority() const { return CutscenePriority::kActorTraverse; }
uint32_t CcActorSetVisible::GetPriority() const { return CutscenePriority::kActorSetVisible; }

// One override per class, so that CloneAuthored is given the concrete type and not the base.
CutsceneCommand* CcActorSetTransform::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcActorSetTransformToJoint::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcActorToggleSimulation::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcActorSetSimulationWeight::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcActorSetSimulationData::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcActorSetEndLocation::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcActorTraverse::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcActorSetVisible::Clone() const { return CloneAuthored(*this); }

// ---- CcActorSetTransform.

float CcActorSetTransform::Duration() const {
    // Elapsed time is never greater than NaN: such a move would never end.
    return std::isfinite(duration) ? duration : 0.0f;
}

// Fills m_targetPosition and m_targetRotation, and returns false when there is no usable target.
// Start must have stored the start pose first, because a relative move builds on it.
bool CcActorSetTransform::ComputeTarget(Entity& actor) {
    if (!IsFinite(position) || !IsFinite(orientation))
        return false;
    if (locator.IsEmpty()) {
        m_targetRotation = EulerRotation(orientation);
        if (relative) {
            // The authored rotation is combined with the start rotation, but the offset is added
            // along the world's axes: from (10, 0, 5) an offset of (0, 0, 2) leads to (10, 0, 7)
            // whichever way the actor faces.
            m_targetRotation = quat::Multiply(m_startRotation, m_targetRotation);
            m_targetPosition = m_startPosition + position;
        } else {
            const CutsceneHelpers& helpers = CutsceneHelpers::Instance();
            // An absolute target is authored in the cutscene's space, so position and rotation
            // both pass through the helpers, which place it in the world.
            m_targetPosition = helpers.ToWorldPosition(position);
            m_targetRotation = helpers.ToWorldRotation(m_targetRotation);
        }
        return true;
    }
    CoTransform* mark = LocatorTransform(actor, locator);
    // A locator that is missing or has no transform means no target; the authored position is not
    // used in its place.
    if (mark == nullptr)
        return false;
    m_targetPosition = mark->GetAbsPosition();
    m_targetRotation = mark->GetAbsOrientation();
    if (relative) {
        // As with the start pose, the offset is added along the world's axes and not along those
        // of the locator.
        m_targetPosition += position;
        m_targetRotation = quat::Multiply(m_targetRotation, EulerRotation(orientation));
    }
    return true;
}

void CcActorSetTransform::Start() {
    // Cleared so that a repeated Start does not go on from the time or the actor of an earlier
    // run.
    m_elapsed = 0.0f;
    m_actor.Reset();
    Entity* actor = FindMovedActor(actorName);
    CoTransform* transform = actor != nullptr ? actor->GetCoTransform() : nullptr;
    if (transform != nullptr) {
        // Update blends from this stored pose and not from the current one; otherwise each tick
        // would ease from a moving start and the curve would be lost.
        m_startPosition = transform->GetAbsPosition();
        m_startRotation = transform->GetAbsOrientation();
        // Without a target the actor stays; the command still runs its time.
        if (ComputeTarget(*actor))
            m_actor.Set(actor);
        // A move this short is treated as a jump, and the simulated chains are reset so that they
        // do not swing from the old place to the new one. A slower move needs no reset.
        if (m_actor.IsValid() && Duration() <= kJumpSeconds)
            RaiseSimulationCountdown(*actor, kJumpResetTicks);
    }
    // Applies the first pose at once: a move of zero length reaches its target within Start, a
    // longer one begins at the stored pose.
    Update(0.0f);
}

void CcActorSetTransform::Update(float dt) {
    // Counted before the actor is checked, so the time runs on even when there is nobody to move.
    m_elapsed += dt;
    const float length = Duration();
    // Avoids a division by zero and also covers negative lengths; both put the actor straight at
    // the target.
    float u = length < 0.00001f ? 1.0f : m_elapsed / length;
    // The last tick usually overshoots: 2.1 seconds into a move of 2 gives 1.05, which is cut to 1
    // so that the actor stops exactly at the target.
    u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
    Entity* actor = HeldEntity(m_actor);
    CoTransform* transform = actor != nullptr ? actor->GetCoTransform() : nullptr;
    if (transform == nullptr)
        return;
    // A smoothstep curve, slow at both ends. At u = 0.25 it gives 0.0625 * 2.5 = 0.15625, at 0.5
    // exactly 0.5, and 0 and 1 stay as they are. On a move from 0 to 10 the first quarter of the
    // time thus covers about 1.56.
    const float h = u * u * (3.0f - 2.0f * u);
    const vec3 at = m_startPosition * (1.0f - h) + m_targetPosition * h;
    transform->SetAbsTransform(Transform{at, quat::Slerp(m_startRotation, m_targetRotation, h)});
    // Comes after the transform is written, so that the skeleton's root takes over this tick's
    // pose and does not trail one behind.
    if (CoSkeleton* skeleton = CoSkeleton::Of(actor); skeleton != nullptr && skeleton->RootFollowsCache())
        skeleton->SyncRootToTransform(true);
}

// ---- CcActorSetTransformToJoint.

void CcActorSetTransformToJoint::Start() {
    // A single placement: the actor is not attached, so it does not follow the joint afterwards,
    // and nothing puts it back.
    Entity* actor = FindMovedActor(actorName);
    Entity* other = FindMovedActor(actorToAttachTo);
    CoTransform* transform = actor != nullptr ? actor->GetCoTransform() : nullptr;
    CoSkeleton* skeleton = CoSkeleton::Of(other);
    Transform joint;
    // The order matters: the joint is asked for only once the skeleton is known to exist, and the
    // actor moves only if the joint was found.
    if (transform == nullptr || skeleton == nullptr || !IsFinite(attachmentOffset) ||
        !skeleton->GetJointWorldTransform(jointToAttachTo, joint))
        return;
    // The heading alone: the angles about X and Z dropped.
    Euler angles = quat::ToEuler(joint.rotation);
    // Keeps the actor upright however the joint is tilted: angles of (20, 90, 5) become (0, 90,
    // 0).
    angles.x = 0.0f;
    angles.z = 0.0f;
    // The offset is added in world axes and is not turned with the joint, so the same offset
    // points the same way for any pose.
    transform->SetAbsPositionAndOrientation(quat::FromEuler(angles), joint.position + attachmentOffset);
}

// ---- CcActorSetEndLocation.

void CcActorSetEndLocation::Start() {
    // Only works out the final pose; the actor is not moved until the destructor. A relative
    // location therefore refers to where the actor stands now, not to where the cutscene has taken
    // it by the end.
    Entity* actor = FindMovedActor(actorName);
    CoTransform* transform = actor != nullptr ? actor->GetCoTransform() : nullptr;
    if (transform == nullptr || !IsFinite(position) || !IsFinite(orientation))
        return;
    if (relativeToStart) {
        // The offset starts from the actor itself or, if a locator is named, from that. A named
        // locator that is not found cancels the command and does not fall back to the actor.
        CoTransform* base = locator.IsEmpty() ? transform : LocatorTransform(*actor, locator);
        if (base == nullptr)
            return;
        m_endPosition = base->GetAbsPosition() + position;
        // Here the angles are added axis by axis, unlike the combined rotations of
        // CcActorSetTransform: a heading of 90 and an orientation of 45 about the same axis give
        // 135.
        m_endRotation = EulerRotation(quat::ToEuler(base->GetAbsOrientation()).AsVec3() + orientation);
    } else {
        const CutsceneHelpers& helpers = CutsceneHelpers::Instance();
        m_endPosition = helpers.ToWorldPosition(position);
        m_endRotation = helpers.ToWorldRotation(EulerRotation(orientation));
    }
    // Set last, so each early return above leaves the handle as it was and the destructor of a
    // failed command moves nobody.
    m_actor.Set(actor);
}

CcActorSetEndLocation::~CcActorSetEndLocation() {
    // The handle, not the name, decides who is moved, so it is the actor found at Start even if
    // the name has since come to mean another.
    Entity* actor = started ? HeldEntity(m_actor) : nullptr;
    if (CoTransform* transform = actor != nullptr ? actor->GetCoTransform() : nullptr) {
        // The chains have to settle because this placement can be a long jump from the last pose
        // of the cutscene.
        RaiseSimulationCountdown(*actor, kSettleTicks);
        transform->SetAbsPositionAndOrientation(m_endRotation, m_endPosition);
    }
    m_actor.Reset();
}

// ---- CcActorSetVisible.

void CcActorSetVisible::Start() {
    Entity* actor = FindMovedActor(actorName);
    if (actor == nullptr)
        return;
    // Visibility is changed by message and not by setting a mesh flag, so the entity's own
    // handling of hiding and showing takes part.
    if (visible)
        SendMessage(new UnhideMessage, actor);
    else
        SendMessage(new HideMessage, actor);
}

CcActorSetVisible::~CcActorSetVisible() {
    // Only a hide is undone. A command that showed the actor leaves it shown after the run.
    if (!started || visible)
        return;
    // The actor is found again by name, since no handle is kept, and one already destroyed gets no
    // message.
    if (Entity* actor = FindMovedActor(actorName); actor != nullptr && !actor->IsDestroyed())
        SendMessage(new UnhideMessage, actor);
}

// ---- CcActorTraverse.

void CcActorTraverse::Start() {
    // Every path of Start that cannot begin a walk sets this to true, so that Update has nothing
    // to wait for.
    m_done = false;
    Entity* actor = FindMovedActor(actorName);
    if (actor == nullptr) {
        m_done = true;
        return;
    }
    m_actor.Set(actor);
    // From here on position holds world coordinates. The check for finite values follows the
    // conversion and so covers both the authored numbers and the result.
    position = CutsceneHelpers::Instance().ToWorldPosition(position);
    if (!IsFinite(position)) {
        m_done = true;
        return;
    }
    // Two ways to prepare the actor: one with a controller is put into its cutscene state, while
    // one without gets a navigation component if it has none. An actor with a controller is not
    // given navigation here, so without a component of its own it does not walk.
    if (Component* agent = GetCoControllerAgent(actor)) {
        // Held in the state the controller names for cutscenes; the record's
        // end puts it back.
        const auto* controller = static_cast<const CoController*>(agent);
        AddUndoRecord(new CutsceneResource::SetComponentState(*actor, *agent, controller->GetCutsceneStateName(),
                                                              controller->GetCutsceneRestoreStateName(),
                                                              controller->ReselectsAfterCutscene()));
    } else if (actor->GetComponent<CoNavigation>() == nullptr) {
        AddUndoRecord(new CutsceneResource::AddComponentToEntity(CoNavigation::StaticType(), *actor));
    }
    // Looked up only now because the record above may just have added it.
    auto* navigation = actor->GetComponent<CoNavigation>();
    CoActionQueue* queue = navigation != nullptr ? EnsureActionQueue(*this, *actor) : nullptr;
    // Allocated only when there is a queue to take it, so the early return below has no action to
    // release.
    auto* walk = queue != nullptr ? new NavCore::PathToPointAction(true, position) : nullptr;
    if (walk == nullptr) {
        m_done = true;
        return;
    }
    // Switched on for the duration of this walk; Update sets it back to 0 when the walk is over.
    navigation->skipPathMoveHook = 1;
    // The distances are set before the action is queued, so it does not start with other values.
    walk->arrivalDistance = kArrivalDistance;
    walk->completionDistance = kCompletionDistance;
    queue->Enqueue(walk);
}

void CcActorTraverse::Update(float) {
    if (m_done)
        return;
    Entity* actor = HeldEntity(m_actor);
    // If the actor or its queue has gone, the test below does not hold and the command finishes
    // instead of waiting for a walk that can no longer end.
    auto* queue = actor != nullptr ? actor->GetComponent<CoActionQueue>() : nullptr;
    if (queue != nullptr && !queue->IsFinished())
        return;
    if (auto* navigation = actor != nullptr ? actor->GetComponent<CoNavigation>() : nullptr) {
        // Stopped explicitly so that no movement is left over once the queue has run out.
        navigation->Stop();
        navigation->skipPathMoveHook = 0;
    }
    // Makes the clean-up happen once; later calls return at the top and do not stop movement that
    // others have begun since.
    m_done = true;
}

// ---- CcActorToggleSimulation.

void CcActorToggleSimulation::Start() {
    Entity* actor = FindMovedActor(actorName);
    auto* simulation = actor != nullptr ? actor->GetComponent<CoSimulation>() : nullptr;
    // A node being present means that the simulation is on. If that already matches the wanted
    // state the command returns without storing the actor, so the destructor will not reverse a
    // state it did not cause.
    if (simulation == nullptr || (simulation->GetNode() != nullptr) == simulationEnabled)
        return;
    m_actor.Set(actor);
    simulation->AttachBlendNode(simulationEnabled);
}

CcActorToggleSimulation::~CcActorToggleSimulation() {
    Entity* actor = started ? HeldEntity(m_actor) : nullptr;
    // The opposite of the wanted state is exactly the earlier one, because Start stores the actor
    // only when it really switched. No separate saved value is needed.
    if (auto* simulation = actor != nullptr ? actor->GetComponent<CoSimulation>() : nullptr)
        simulation->AttachBlendNode(!simulationEnabled);
    m_actor.Reset();
}

// ---- CcActorSetSimulationWeight.

void CcActorSetSimulationWeight::Start() {
    if (skipFlag || !std::isfinite(weight))
        return;
    Entity* actor = FindMovedActor(actorName);
    CoSkeleton* skeleton = CoSkeleton::Of(actor);
    auto* simulation = actor != nullptr ? actor->GetComponent<CoSimulation>() : nullptr;
    if (skeleton == nullptr || simulation == nullptr)
        return;
    m_joint = JointByte(*skeleton, baseJoint);
    // Without this return, the value for none would be compared with the chains and could match
    // one whose root holds that same byte.
    if (m_joint == CoSkeleton::kMaxJoints)
        return;
    bool matched = false;
    // Goes through all chains without stopping at the first match, since several can hang from the
    // same joint, such as strands of hair on a head.
    for (uint32_t i = 0; i < simulation->ChainCount(); ++i) {
        if (simulation->GetChain(i).rootJoint != m_joint)
            continue;
        if (!matched)
            m_saved = simulation->GetChain(i).weight;
        matched = true;
        simulation->SetChainWeight(i, weight);
    }
    // If no chain starts at the joint nothing was changed, and the empty handle tells Restore so.
    if (matched)
        m_actor.Set(actor);
}

void CcActorSetSimulationWeight::Restore() {
    Entity* actor = HeldEntity(m_actor);
    auto* simulation = actor != nullptr ? actor->GetComponent<CoSimulation>() : nullptr;
    // The simulation is fetched anew and its chains are matched by joint again, so no chain index
    // from Start has to stay valid.
    if (simulation != nullptr && CoSkeleton::Of(actor) != nullptr)
        for (uint32_t i = 0; i < simulation->ChainCount(); ++i)
            if (simulation->GetChain(i).rootJoint == m_joint)
                simulation->SetChainWeight(i, m_saved);
    // After a restore at the end of the shot this keeps the destructor from writing the old weight
    // over whatever was set in the meantime.
    m_actor.Reset();
}

void CcActorSetSimulationWeight::OnShotEnd() {
    // Needs no test of started: until Start has changed a chain, m_actor holds nobody to restore.
    if (currentShotOnly)
        Restore();
}

CcActorSetSimulationWeight::~CcActorSetSimulationWeight() {
    if (started)
        Restore();
}

// ---- CcActorSetSimulationData.

void CcActorSetSimulationData::Start() {
    if (skipFlag)
        return;
    Entity* actor = FindMovedActor(actorName);
    if (actor == nullptr)
        return;
    m_actor.Set(actor);
    auto* custom = actor->GetComponent<CoCustomSimulation>();
    // With no data to set or no component to take it, m_saved keeps its invalid default and
    // Restore changes nothing.
    if (!simData.IsValid() || custom == nullptr)
        return;
    // Data that is set but still pending takes precedence: saving the data in use would later
    // bring back a set-up that was already due to be replaced. It must be read before the call
    // below, which sets new data.
    m_saved = custom->GetPendingData().IsValid() ? custom->GetPendingData() : custom->GetSimulationData();
    custom->SetSimulationData(simData);
}

void CcActorSetSimulationData::Restore() {
    Entity* actor = HeldEntity(m_actor);
    auto* custom = actor != nullptr ? actor->GetComponent<CoCustomSimulation>() : nullptr;
    // Only valid saved data is put back, so a component that had none before keeps the data set by
    // this command.
    if (custom != nullptr && m_saved.IsValid())
        custom->SetSimulationData(m_saved);
    m_actor.Reset();
}

void CcActorSetSimulationData::OnShotEnd() {
    // Otherwise the swapped data stays through the following shots until the destructor restores
    // it.
    if (currentShotOnly)
        Restore();
}

CcActorSetSimulationData::~CcActorSetSimulationData() {
    if (started)
        Restore();
}

}  // namespace Yx
