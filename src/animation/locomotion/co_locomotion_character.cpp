/*
 * Drives how a character moves on top of the stance layer: it picks a stance from the physics
 * state, builds the blend tree of movement clips for it and works out the top speed in four
 * directions. A physics state message leads to SelectStance, which calls SetStance, which rebuilds
 * foot IK, ground alignment and the locomotion blend and then the speeds. The speeds are read from
 * the freshly built nodes, so RecomputeSpeeds has to follow each rebuild. The blend stack owns the
 * nodes while the pointers here only watch them, and losing a permanent node unexpectedly leads to
 * destruction of the component. A separate small list at the end records clip nodes by id and
 * layer without touching the blend stack.
 */
#include "animation/locomotion/co_locomotion_character.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "animation/blend_node_adjust.h"
#include "animation/blend_node_blend.h"
#include "animation/blend_node_foot_ik.h"
#include "animation/blend_node_motion.h"
#include "animation/blend_stack.h"
#include "animation/co_skeleton.h"
#include "audio/audio_manager.h"
#include "core/math_util.h"
#include "core/random_generator.h"
#include "core/trace.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/messages.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"
#include "physics/character/co_physics_character.h"

namespace Yx {

YX_RTTI_DEFINE(CoLocomotionCharacter, CoLocomotionAnimation)

namespace {

// Used both by the constructor and as the reflected default, so an object and its attribute list
// agree on the starting value.
constexpr float kDefaultDeceleration = 0.125f;
constexpr float kNodeBlendOut = 0.1f;  // seconds
constexpr float kLandBlend = 0.1f;
// Angle limits are stored as cosines; 0.5 is the cosine of the default 60 degrees.
constexpr float kCos60 = 0.5f;

// A ground speed that data gave as none (-1), negative or not a number.
bool NoSpeed(float speed) { return !(speed >= 0.0f); }

// Clamps degrees and answers the cosine through the core.
float CosineOf(float degrees, float low, float high) {
    // With the range 5 to 180, 200 degrees becomes 180 and gives -1, while 2 degrees becomes 5 and
    // gives about 0.996. A NaN would pass both comparisons unchanged, so callers refuse non-finite
    // input first.
    const float clamped = degrees < low ? low : (degrees > high ? high : degrees);
    return Cos(DegToRad(clamped));
}

// Inverse of CosineOf for the getters. The clamp matters because rounding can push a cosine just
// past 1 or -1, where the arc cosine is undefined; 0.5 gives 60 degrees.
float AngleOf(float cosine) {
    const float c = cosine < -1.0f ? -1.0f : (cosine > 1.0f ? 1.0f : cosine);
    return RadToDeg(Acos(c));
}

// The parent's list with DecelerationMultiplier replaced by a copy whose
// default is 0.125, then the declared attributes; registered like a
// holder's list. Built once under the reflection lock.
template <class Declare>
const AttributeList& BuildReplacingList(AttributeList& list, std::atomic<bool>& built, Declare&& declare) {
    // Fast path without the lock. The acquire pairs with the release store below, so a thread that
    // sees true also sees the completely filled list.
    if (built.load(std::memory_order_acquire))
        return list;
    attribute_detail::LockReflection();
    // Checked again because another thread may have built the list while this one waited for the
    // lock; the lock already orders the memory, so a relaxed load is enough.
    if (!built.load(std::memory_order_relaxed)) {
        const AttributeList& parent = CoLocomotionAnimation::GetAttributeList();
        for (const Attribute* attribute : parent) {
            // The clone takes the place of the parent's attribute, which keeps the parent's order.
            // The other entries are the parent's own attribute objects, shared by pointer and not
            // copied.
            if (std::strcmp(attribute->GetName().CStr(), "DecelerationMultiplier") == 0)
                list.Append(attribute->CloneWithDefault(Any::MakeFloat(kDefaultDeceleration)));
            else
                list.Append(attribute);
        }
        AttributeDeclarer<CoLocomotionCharacter> declarer(list);
        declare(declarer);
        RegisterAttributeList(typeid(CoLocomotionAnimation), list, typeid(CoLocomotionCharacter),
                              typeid(CoLocomotionCharacter*));
        // Must stay the last step: readers on the fast path skip the lock, so the flag may rise
        // only once the list is filled and registered.
        built.store(true, std::memory_order_release);
    }
    attribute_detail::UnlockReflection();
    return list;
}

}  // namespace

bool IsSliding(const CoPhysicsCharacter& character) { return character.IsSlidingState(); }

bool IsInAir(const CoPhysicsCharacter& character) { return character.IsInAir(); }

bool IsPhysicsStateChangedMessage(const Message& message) { return message.IsA(PhysicsStateChanged::StaticType()); }

const AttributeList& CoLocomotionCharacter::GetAttributeList() {
    static AttributeList list;
    static std::atomic<bool> built{false};
    return BuildReplacingList(list, built, [](AttributeDeclarer<CoLocomotionCharacter>& d) {
        using C = CoLocomotionCharacter;
        constexpr const char* kRecord = "CoLocomotionCharacter";
        // Float settings go through this helper so that each one gets an explicit default
        // alongside its member offset.
        const auto number = [&](const char* name, float C::*member, float value) -> Attribute& {
            return d.Add(new FiniteAttribute<float>(MemberOffset<C>(member), name, kRecord))
                .SetDefault(Any::MakeFloat(value));
        };
        number("MinSpeed", &C::minSpeed, 0.0f)
            .SetDescription("The minimum speed at which the entity will move, if it is moving at all.");
        d.Member("GetUpSetup", &C::getUpSetup).SetDescription("The get up setup info.");
        d.Member("CoreStances", &C::coreStances)
            .SetDescription("The reference to the set of core stances used when this weapon is equipped.");
        d.Member("FootstepEffects", &C::footstepEffects)
            .SetDescription("EffectTable with the footstep effects to play when walking on various surfaces.");
        d.Member("FootstepSound", &C::footstepSound)
            .SetDescription("The sound to play when the character takes a step. This is generally combined with a "
                            "per-surface sound embedded in the FootstepEffect.");
        d.Member("DashFootstepSound", &C::dashFootstepSound).SetDescription("Additional sound for footstep.");
        d.Member("UseWaterSounds", &C::useWaterSounds);
        d.Member("EnterWaterSound", &C::enterWaterSound)
            .SetDescription("The sound to play when the character takes a step in to water.");
        d.Member("WaterStepSound", &C::waterStepSound)
            .SetDescription("The sound to play when the character takes a step in water.");
        d.Member("ExitWaterSound", &C::exitWaterSound)
            .SetDescription("The sound to play when the character takes a step out of water.");
        d.Member("AlignToGround", &C::alignToGround)
            .SetDescription("If the character be aligned to the supporting surface.");
        number("AlignmentScale", &C::alignmentScale, 0.8f)
            .SetDescription("Controls how much the character aligns to the surface.");
        d.Member("FootStepExplosion", &C::footStepExplosion).SetDescription("Explosion created when foot hits the ground.");
        d.FixedArray("GroundSpeeds", &C::groundSpeeds, &typeid(Directions));
        // Goes through the setter instead of the plain member because writing the value also has
        // to raise m_airSpeedSet, without which RecomputeSpeeds ignores it.
        d.Accessor<float>(
            "AirSpeed", [](const C& self) { return self.GetAirSpeed(); },
            [](C& self, const float& value) { self.SetAirSpeed(value); });
        number("PerPlayerSpeedScale", &C::perPlayerSpeedScale, 0.0f);
        // Exposed in degrees but held as a cosine, so both angle limits need accessors that
        // convert, clamp and refuse non-finite values.
        d.Accessor<float>(
            "MaxMovingTurnAngle", [](const C& self) { return self.GetMaxMovingTurnAngle(); },
            [](C& self, const float& value) { self.SetMaxMovingTurnAngle(value); });
        d.Accessor<float>(
            "MaxMovementAngle", [](const C& self) { return self.GetMaxMovementAngle(); },
            [](C& self, const float& value) { self.SetMaxMovementAngle(value); });
        number("MinMovingStopSpeed", &C::minMovingStopSpeed, 0.5f);
        d.Member("MustCompleteTurns", &C::mustCompleteTurns);
        number("MovementBlendInTime", &C::movementBlendInTime, 0.1f);
        number("MovementBlendOutTime", &C::movementBlendOutTime, 0.1f);
        number("TurnBlendInTime", &C::turnBlendInTime, 0.1f);
        number("TurnBlendOutTime", &C::turnBlendOutTime, 0.1f);
        number("MovementStartFraction", &C::movementStartFraction, 0.25f);
        number("MaxMovingTurnFrequency", &C::maxMovingTurnFrequency, 1.0f);
        number("LoopingTurnAngle", &C::loopingTurnAngle, 0.0f);
        number("MinMovingTurnSpeed", &C::minMovingTurnSpeed, 0.0f);
        d.Member("ThrottleSound", &C::throttleSound);
        d.Member("HardTurnSoundCue", &C::hardTurnSoundCue);
        d.Member("StartingMovementSoundCue", &C::startingMovementSoundCue);
        d.Member("LegIKs", &C::legIKs).SetDescription("The array of leg setups.");
        d.Member("DisableFootIK", &C::disableFootIK).SetDescription("Set to true to disable foot IK");
        d.Member("UseCheapFootIK", &C::useCheapFootIK)
            .SetDescription("Set to true to enable cheap foot ik raycasts.  Looks fine for small/AI characters.");
        d.Member("FootIKFootSteps", &C::footIKFootSteps)
            .SetDescription("Set to true to get footstep sounds procedurally from footik.");
        d.Member("FootIKFootStepsOnly", &C::footIKFootStepsOnly)
            .SetDescription("Set to true to get footstep sounds/effects but disable foot ik proper.");
        d.Member("AlignAnkles", &C::alignAnkles);
        d.Member("LockPlantedFoot", &C::lockPlantedFoot).SetDescription("Lock the foot to the plant location");
        number("FootIKLODScale", &C::footIKLODScale, 1.0f)
            .SetDescription("Scale on screen space size where IK will LOD out");
        d.Member("DebugFootSteps", &C::debugFootSteps);
    });
}

CoLocomotionCharacter::CoLocomotionCharacter() {
    // The parent's deceleration is replaced here as well as in the attribute list, so a character
    // built without any data still gets 0.125.
    SetDecelerationMultiplier(kDefaultDeceleration);
    m_movingTurnCos = kCos60;
    m_movementCos = kCos60;
}

CoLocomotionCharacter::~CoLocomotionCharacter() = default;

CoLocomotionCharacter* CoLocomotionCharacter::Of(const Entity* entity) {
    return static_cast<CoLocomotionCharacter*>(Entity::GetComponent(entity, StaticType()));
}

CoPhysics* CoLocomotionCharacter::Physics() const {
    return static_cast<CoPhysics*>(Entity::GetComponent(GetEntity(), CoPhysics::StaticType()));
}

CoPhysicsCharacter* CoLocomotionCharacter::PhysicsCharacter() const {
    // The entity's physics may be of another kind or absent, so callers have to expect null;
    // SelectStance then treats the character as standing on the ground.
    return RTTICast<CoPhysicsCharacter>(Physics());
}

// ---- Accessors.

void CoLocomotionCharacter::SetAirSpeed(float speed) {
    // Once raised, the flag makes the air speed replace all other speeds while hovering. The
    // current speeds change only at the next RecomputeSpeeds.
    m_airSpeed = speed;
    m_airSpeedSet = true;
}

float CoLocomotionCharacter::GetMaxMovingTurnAngle() const { return AngleOf(m_movingTurnCos); }

void CoLocomotionCharacter::SetMaxMovingTurnAngle(float degrees) {
    // A refused value leaves the previous limit in force.
    if (!std::isfinite(degrees)) {
        Trace::Printf(TT_Anim, TL_Warning, "CoLocomotionCharacter: MaxMovingTurnAngle %f refused", double(degrees));
        return;
    }
    m_movingTurnCos = CosineOf(degrees, 5.0f, 180.0f);
    // 180 degrees gives a cosine of -1, which no turn can exceed, so the limit is switched off. At
    // 90 degrees the cosine is 0 and the limit stays on.
    m_movingTurnLimit = !(std::fabs(m_movingTurnCos + 1.0f) <= 1e-5f);
}

float CoLocomotionCharacter::GetMaxMovementAngle() const { return AngleOf(m_movementCos); }

void CoLocomotionCharacter::SetMaxMovementAngle(float degrees) {
    if (!std::isfinite(degrees)) {
        Trace::Printf(TT_Anim, TL_Warning, "CoLocomotionCharacter: MaxMovementAngle %f refused", double(degrees));
        return;
    }
    // -1 is a special input stored directly as cosine -1, which the getter reads back as 180
    // degrees. Ordinary input stops at 175 degrees, about -0.996, so it cannot be confused with
    // the special case.
    m_movementCos = degrees == -1.0f ? -1.0f : CosineOf(degrees, 5.0f, 175.0f);
}

// ---- Speeds.

float CoLocomotionCharacter::GetForwardSpeed() const {
    // The override replaces the computed speed without changing it, so switching the override off
    // brings the computed value back at once.
    return topSpeedOverride ? overrideSpeeds[kDIRECTION_Forward] : m_currentSpeeds[kDIRECTION_Forward];
}

float CoLocomotionCharacter::GetMaxSpeed(float scale) const { return scale * GetSpeedScaler() * GetForwardSpeed(); }

float CoLocomotionCharacter::GetCurrentSpeed(int32_t direction) const {
    return direction >= 0 && direction < 4 ? m_currentSpeeds[direction] : 0.0f;
}

int32_t CoLocomotionCharacter::GetDefaultFacingMode(int32_t kind) const {
    return kind == kKind_Body ? kFacing_Owner : kFacing_None;
}

bool CoLocomotionCharacter::EnableTopSpeedOverride(float speed) {
    // The check comes before any write, so a refused speed leaves an earlier override as it was.
    if (!std::isfinite(speed)) {
        Trace::Printf(TT_Anim, TL_Warning, "EnableTopSpeedOverride: speed %f refused", double(speed));
        return false;
    }
    topSpeedOverride = true;
    for (float& s : overrideSpeeds)
        s = speed;
    return true;
}

void CoLocomotionCharacter::DisableTopSpeedOverride() {
    topSpeedOverride = false;
    // The flag alone ends the override; resetting the values keeps an old speed from lingering in
    // the array.
    for (float& s : overrideSpeeds)
        s = kNoSpeed;
}

// Gives the factor by which a direction's clip root motion is scaled relative to forward. With
// forward 6 and backward 3 the backward clips move at 0.5. Requiring forward to be above zero also
// rules out a division by zero.
float CoLocomotionCharacter::TranslationScale(int32_t direction) const {
    const float forward = groundSpeeds[kDIRECTION_Forward];
    const float own = groundSpeeds[direction];
    // A direction without a ground speed moves as its clips do.
    if (!m_hasGroundSpeeds || !(forward > 0.0f) || NoSpeed(own))
        return 1.0f;
    return own / forward;
}

// Fills the four speeds from the weakest source to the strongest: clip speeds, then GroundSpeeds,
// then the stance's overrides. A set air speed while hovering bypasses them all.
void CoLocomotionCharacter::RecomputeSpeeds() {
    // Cleared before the early return, so a character that is attached, has no stance or has no
    // motion clips reports zero instead of speeds from an earlier stance.
    for (float& s : m_currentSpeeds)
        s = 0.0f;
    if (m_motionNode == nullptr || m_current == nullptr || m_attached)
        return;
    const CoPhysicsCharacter* physics = PhysicsCharacter();
    const bool hovering = physics != nullptr && physics->IsHovering();
    if (m_airSpeedSet && hovering) {
        for (float& s : m_currentSpeeds)
            s = m_airSpeed;
        return;
    }
    float clipSpeeds[4];
    // The fastest forward or backward clip stands in for all four directions; strafe clips, when
    // there are any, then replace left and right.
    const float motion = std::fmax(BlendNode_Motion::GetMaxClipSpeed(m_motionNode->ForwardClips()),
                                   BlendNode_Motion::GetMaxClipSpeed(m_motionNode->BackwardClips()));
    for (float& s : clipSpeeds)
        s = motion;
    if (m_strafeNode != nullptr) {
        const float strafe = std::fmax(BlendNode_Motion::GetMaxClipSpeed(m_strafeNode->ForwardClips()),
                                       BlendNode_Motion::GetMaxClipSpeed(m_strafeNode->BackwardClips()));
        clipSpeeds[kDIRECTION_Left] = strafe;
        clipSpeeds[kDIRECTION_Right] = strafe;
    }
    // Each direction decides for itself: with clip speed 4 and ground speeds of 6 forward and -1
    // backward, the result is 6 forward and 4 backward.
    for (int32_t d = 0; d < 4; ++d)
        m_currentSpeeds[d] = m_hasGroundSpeeds && !NoSpeed(groundSpeeds[d]) ? groundSpeeds[d] : clipSpeeds[d];
    // Overrides are skipped while hovering, and a direction holding the no-override mark keeps the
    // speed chosen above.
    if (m_current->HasGroundSpeedOverrides() && !hovering)
        for (int32_t d = 0; d < 4; ++d)
            if (m_current->groundSpeedOverrides[d] != Stance::kNoGroundSpeedOverride)
                m_currentSpeeds[d] = m_current->groundSpeedOverrides[d];
}

// ---- Stances.

const CoreStanceSet& CoLocomotionCharacter::GetStanceSet() const {
    return m_overrideStances != nullptr ? *m_overrideStances : coreStances;
}

void CoLocomotionCharacter::SetStanceSet(const CoreStanceSet& set, float blend) {
    const bool empty = !set.groundStance.IsValid() && !set.boostStance.IsValid() && !set.fallingStance.IsValid() &&
                       !set.slidingStance.IsValid() && !set.flyingStance.IsValid() &&
                       !set.underGroundStance.IsValid() && !set.blockStance.IsValid();
    // The set is copied first because m_overrideStances points at this member, not at the caller's
    // set. A set with no valid stance clears the pointer, which brings coreStances back.
    m_weaponStances = set;
    m_overrideStances = empty ? nullptr : &m_weaponStances;
    SelectStance(blend);
}

const Stance* CoLocomotionCharacter::GetSlidingStance() const {
    const CoreStanceSet& set = GetStanceSet();
    return set.slidingStance.IsValid() ? set.slidingStance.Get() : set.fallingStance.Get();
}

// Tests the states in order of precedence and the first match wins: blocking beats every physics
// state, and hovering beats sliding and falling.
void CoLocomotionCharacter::SelectStance(float blendIn) {
    // An override stance takes precedence, and while the stance is pending the first one is left
    // to OnEntityCreated.
    if (m_override != nullptr || m_stancePending)
        return;
    const CoreStanceSet& set = GetStanceSet();
    RsRef<AnimResource> landing;
    const Stance* chosen = nullptr;
    const CoPhysicsCharacter* physics = PhysicsCharacter();
    if (m_blocking) {
        chosen = set.blockStance.Get();
    } else if (physics == nullptr) {
        chosen = set.groundStance.Get();
    } else if (physics->IsHovering()) {
        chosen = set.flyingStance.Get();
    } else if (IsSliding(*physics)) {
        chosen = GetSlidingStance();
    } else if (physics->IsFalling()) {
        chosen = set.fallingStance.Get();
    } else if ((physics->IsOnGround() || IsInAir(*physics)) && m_wasAirborne && m_current != nullptr &&
               m_current->landAnim.IsValid()) {
        chosen = set.groundStance.Get();
        // Taken from the stance being left, before SetStance replaces m_current. m_wasAirborne
        // still describes the state before the current message, because HandleMessage updates it
        // only after this call.
        landing = m_current->landAnim;
    } else {
        chosen = set.groundStance.Get();
    }
    // A set may lack the stance for a state, so the ground stance stands in. It can be missing
    // too, in which case SetStance receives null.
    if (chosen == nullptr)
        chosen = set.groundStance.Get();
    SetStance(chosen, blendIn);
    BlendStack* stack = Stack();
    // Added after the stance change, as a one-shot clip over the new stance. AddNode deletes the
    // node when the stack refuses it, so nothing has to be released here.
    if (landing.IsValid() && stack != nullptr)
        AddNode(*stack,
                new BlendNode_Control(landing, false, BlendNode_Control::RootJointName(),
                                      BlendNode_Control::kRootMotionAll),
                kAP_AIAnim, kLandBlend, kLandBlend);
}

void CoLocomotionCharacter::SetStance(const Stance* stance, float blendIn) {
    Entity* entity = GetEntity();
    // A missing or dying owner shuts the layer down. Clearing m_active makes the next test return,
    // which is why entity can be used without a null check further down.
    if ((entity == nullptr || entity->IsDestroyed()) && m_active) {
        StopStance();
        m_active = false;
    }
    BlendStack* stack = Stack();
    if (stance == m_current || !m_active || stack == nullptr)
        return;
    CoLocomotionAnimation::SetStance(stance, blendIn);
    // The base class makes the stance current. The movement part is built only if that took place,
    // and a null stance has nothing to build.
    if (stance == nullptr || m_current != stance)
        return;
    CoTransform* transform = entity->GetCoTransform();
    // Has to be known before the rebuild below, since it decides between strafing and turning in
    // the locomotion blend and makes the speeds zero.
    m_attached = transform != nullptr && transform->GetParent() != nullptr;
    UpdateFootIK(stance, *stack);
    UpdateGroundAlignment(*stack);
    // Turns need clips for both sides; a stance with only left or only right clips counts as
    // having none.
    m_hasTurnClips = !stance->turnLeftAnims.IsEmpty() && !stance->turnRightAnims.IsEmpty();
    m_hasMovingTurnClips = !stance->movingTurnLeftAnims.IsEmpty() && !stance->movingTurnRightAnims.IsEmpty();
    m_turnNode = nullptr;
    m_turnClipActive = false;
    BuildLocomotionBlend(*stance, blendIn);
    m_hasStopClips = !stance->stopAnims.IsEmpty();
    m_stopNode = nullptr;
    // Last, because it reads the clip speeds from the motion and strafe nodes that
    // BuildLocomotionBlend has just created.
    RecomputeSpeeds();
}

void CoLocomotionCharacter::StopStance() {
    CoLocomotionAnimation::StopStance();
    if (BlendStack* stack = Stack()) {
        if (BlendLayer* gestures = stack->GetLayer(kAP_Gesture))
            gestures->FadeOutAll(kNodeBlendOut);
        // StopOwnNode clears the delete listener before stopping. Otherwise the later deletion
        // would reach OnNodeDeleted and be taken as an unexpected loss that destroys the
        // component.
        StopOwnNode(*stack, m_locomotionNode);
        StopOwnNode(*stack, m_footIKNode);
        StopOwnNode(*stack, m_alignmentNode);
        StopOwnNode(*stack, m_stopNode);
    }
    // The motion, strafe and turn nodes are children of the locomotion blend, so they are only
    // forgotten here, not stopped one by one. This happens even without a stack, so no pointer
    // outlives the stance.
    m_motionNode = nullptr;
    m_strafeNode = nullptr;
    m_locomotionNode = nullptr;
    m_turnCrossFade = nullptr;
    m_stopNode = nullptr;
    m_footIKNode = nullptr;
    m_alignmentNode = nullptr;
}

void CoLocomotionCharacter::RefreshBaseAnimation(float blend) {
    BlendStack* stack = Stack();
    if (m_current == nullptr || stack == nullptr || !m_active)
        return;
    // Rebuilds directly because SetStance returns early when given the stance that is already
    // current.
    BuildLocomotionBlend(*m_current, blend);
    RecomputeSpeeds();
}

BlendNode_Control* CoLocomotionCharacter::BreatheClip(const Stance& stance) const {
    return new BlendNode_Control(stance.breatheAnim, true, BlendNode_Control::RootJointName(),
                                 BlendNode_Control::kRootMotionAll);
}

BlendNode* CoLocomotionCharacter::BuildMotionNode(const Stance& stance) {
    // Without movement clips the breathing loop fills this half of the blend and m_motionNode
    // stays null, which RecomputeSpeeds turns into zero speed in all directions.
    if (stance.forwardAnims.IsEmpty() && stance.backwardAnims.IsEmpty())
        return BreatheClip(stance);
    auto* motion = new BlendNode_Motion();
    AddMotionClips(*motion, stance.forwardAnims, false, 1.0f);
    AddMotionClips(*motion, stance.backwardAnims, true, TranslationScale(kDIRECTION_Backward));
    // Starts at rest; the node gets its real speed later, from movement.
    motion->SetSpeed(0.0f);
    m_motionNode = motion;
    return motion;
}

BlendNode* CoLocomotionCharacter::BuildStrafeNode(const Stance& stance) {
    // Needs clips for both sides. Otherwise the breathing loop fills in, m_strafeNode stays null
    // and left and right take the speed of the motion clips.
    if (stance.strafeLeftAnims.IsEmpty() || stance.strafeRightAnims.IsEmpty())
        return BreatheClip(stance);
    auto* strafe = new BlendNode_Motion();
    // Right plays the part of forward and left that of backward, so one signed speed can drive
    // both sides, as in the motion node.
    AddMotionClips(*strafe, stance.strafeRightAnims, false, TranslationScale(kDIRECTION_Right));
    AddMotionClips(*strafe, stance.strafeLeftAnims, true, TranslationScale(kDIRECTION_Left));
    strafe->SetSpeed(0.0f);
    m_strafeNode = strafe;
    return strafe;
}

void CoLocomotionCharacter::AddMotionClips(BlendNode_Motion& motion, const Array<RsRef<AnimResource>>& clips,
                                           bool backward, float scale) const {
    const float start =
        movementStartFraction < 0.0f ? 0.0f : (movementStartFraction > 1.0f ? 1.0f : movementStartFraction);
    for (const RsRef<AnimResource>& clip : clips) {
        auto* node = new BlendNode_Control(clip, true, BlendNode_Control::RootJointName(),
                                           BlendNode_Control::kRootMotionAll);
        // Walking starts at this fraction of the clip, kept within 0 to 1: the default 0.25 starts
        // a quarter of the way in, and 1.5 would be cut to 1.
        node->SetPhaseDeferred(start);
        if (scale != 1.0f)
            node->SetRootMotionScales(vec3(scale, scale, scale), node->RotationScale());
        // A refused clip still belongs to this function and would leak unless deleted; an accepted
        // one belongs to the motion node.
        if (!motion.AddClip(node, backward))
            delete node;
    }
}

void CoLocomotionCharacter::BuildLocomotionBlend(const Stance& stance, float blendIn) {
    BlendStack* stack = Stack();
    if (stack == nullptr)
        return;
    // The old blend is stopped through StopOwnNode so that its deletion does not request
    // destruction, and the child pointers are cleared because they refer into that old tree.
    if (m_locomotionNode != nullptr)
        StopOwnNode(*stack, m_locomotionNode);
    m_locomotionNode = nullptr;
    m_motionNode = nullptr;
    m_strafeNode = nullptr;
    m_turnCrossFade = nullptr;
    BlendNode* a = BuildMotionNode(stance);
    const bool turnClips = !stance.turnLeftAnims.IsEmpty() && !stance.turnRightAnims.IsEmpty();
    BlendNode_CrossFade* locomotion;
    // A free character blends motion with strafing. An attached one with turn clips blends motion
    // with a right and left turn pair instead, starting fully on the right clip.
    if (!m_attached || !turnClips) {
        locomotion = new BlendNode_CrossFade(a, BuildStrafeNode(stance));
    } else {
        auto* right = new BlendNode_Control(stance.turnRightAnims[0], true, BlendNode_Control::RootJointName(),
                                            BlendNode_Control::kRootMotionAll);
        auto* left = new BlendNode_Control(stance.turnLeftAnims[0], true, BlendNode_Control::RootJointName(),
                                           BlendNode_Control::kRootMotionAll);
        m_turnCrossFade = new BlendNode_CrossFade(right, left);
        m_turnCrossFade->SetChildWeight(0, 1.0f);
        m_turnCrossFade->SetChildWeight(1, 0.0f);
        locomotion = new BlendNode_CrossFade(a, m_turnCrossFade);
    }
    // Only the top node has a listener; when it goes, OnNodeDeleted clears the child pointers
    // along with it.
    locomotion->SetDeleteListener(this);
    locomotion->SetChildWeight(0, 0.5f);
    locomotion->SetChildWeight(1, 0.5f);
    if (AddNode(*stack, locomotion, kAP_Movement, blendIn, kNodeBlendOut, stance.breatheAnim.IsValid() ? 0.0f : -1.0f)) {
        m_locomotionNode = locomotion;
    } else {
        // On refusal AddNode has already deleted the blend, so the pointers that the build
        // functions stored would dangle.
        m_motionNode = nullptr;
        m_strafeNode = nullptr;
        m_turnCrossFade = nullptr;
    }
}

void CoLocomotionCharacter::PlayBirthAnim(int32_t priority, float blendIn) {
    BlendStack* stack = Stack();
    CoSkeleton* skeleton = Skeleton();
    if (m_current == nullptr || m_current->birthAnims.IsEmpty() || stack == nullptr)
        return;
    // Drawn only after the checks, so a character that plays nothing uses up no random number, and
    // an empty list cannot cause a modulo by zero. With three clips a draw of 7 picks index 1.
    const uint32_t index = GetRNG().Next() % m_current->birthAnims.Count();
    AddNode(*stack,
            new BlendNode_Control(m_current->birthAnims[index], false, BlendNode_Control::RootJointName(),
                                  BlendNode_Control::kRootMotionAll),
            priority, blendIn, kNodeBlendOut);
    skeleton->ForcePoseUpdate(true);
}

// ---- Life.

void CoLocomotionCharacter::OnAdded() {
    CoLocomotionAnimation::OnAdded();
    m_hasGroundSpeeds = false;
    // One set direction is enough. If only backward is set, the flag is true, yet TranslationScale
    // still answers 1 because there is no forward speed to compare with.
    for (int32_t d = 0; d < 4; ++d)
        m_hasGroundSpeeds = m_hasGroundSpeeds || groundSpeeds[d] != kNoSpeed;
    m_playerParameter = footstepSound.GetParameterIndex("player");
    m_mechSpeedParameter = footstepSound.GetParameterIndex("mechspeed");
    // Starts between 0 and kFootIKProbeTicks - 1, so characters begin at different points of the
    // cycle. The draw belongs to the fixed random order peers depend on, so it must not become
    // conditional.
    m_footIKCountdown = int32_t(GetRNG().Next() % uint32_t(kFootIKProbeTicks));
    if (!disableFootIK && !footIKFootSteps && footIKFootStepsOnly)
        disableFootIK = true;
}

void CoLocomotionCharacter::OnRemoved() {
    if (m_active) {
        // Stopped before the base class is removed, while the nodes can still be released through
        // the stack. Clearing m_active makes any later SetStance return early.
        StopStance();
        m_active = false;
    }
    CoLocomotionAnimation::OnRemoved();
    if (AudioManager* audio = AudioManager::Get())
        audio->StopSoundNow(m_throttleSoundHandle);
    m_throttleSoundHandle = SoundHandle();
}

void CoLocomotionCharacter::HandleMessage(Message& message) {
    CoLocomotionAnimation::HandleMessage(message);
    if (IsPhysicsStateChangedMessage(message)) {
        // Must run before m_wasAirborne is updated. A fall sets the flag, the following ground
        // message finds it true and plays the landing clip, and the flag then drops, so another
        // ground message does not repeat the clip.
        SelectStance(0.1f);
        const CoPhysicsCharacter* physics = PhysicsCharacter();
        m_wasAirborne = physics != nullptr && (physics->IsHovering() || physics->IsFalling());
    } else if (message.IsA(PhysicsStopRootMotion::StaticType()) && m_motionNode != nullptr) {
        // Takes only the translation bit off the forward and backward clips; their other root
        // motion flags and the strafe clips stay as they are. It lasts until the blend is rebuilt
        // with new nodes.
        for (const auto* clips : {&m_motionNode->ForwardClips(), &m_motionNode->BackwardClips()})
            for (const BlendNode_Motion::Clip& clip : *clips)
                clip.node->SetRootMotionFlags(
                    uint8_t(clip.node->GetRootMotionFlags() & ~BlendNode_Control::kRootMotionTranslation));
    }
}

void CoLocomotionCharacter::OnNodeDeleted(BlendNode* node) {
    if (node == nullptr)
        return;
    // A stop clip may end by itself, so its deletion only clears the pointer.
    if (node == m_stopNode) {
        m_stopNode = nullptr;
        return;
    }
    // Falls through on purpose: the flag belongs to this class, while the turn node itself is
    // handled by the base class.
    if (node == m_turnNode)
        m_turnClipActive = false;
    // These nodes should last until this class stops them, and it removes its listener when it
    // does. Arriving here therefore means something else deleted one, so the component asks to be
    // destroyed.
    if (node == m_locomotionNode || node == m_footIKNode || node == m_alignmentNode) {
        if (node == m_locomotionNode) {
            m_locomotionNode = nullptr;
            m_motionNode = nullptr;
            m_strafeNode = nullptr;
            m_turnCrossFade = nullptr;
        } else if (node == m_footIKNode) {
            m_footIKNode = nullptr;
        } else {
            m_alignmentNode = nullptr;
        }
        // Only a request, since this can run on the stack's worker; the next Tick carries it out
        // on the main thread.
        if (GetEntity() != nullptr)
            RequestDestruction();
        return;
    }
    CoLocomotionAnimation::OnNodeDeleted(node);
}

void CoLocomotionCharacter::OnAttachmentChanged(bool attached) {
    // Stored even when there is no stance or stack yet. SetStance later reads the state afresh
    // from the transform's parent.
    m_attached = attached;
    BlendStack* stack = Stack();
    if (stack == nullptr || m_current == nullptr)
        return;
    UpdateFootIK(m_current, *stack);
    UpdateGroundAlignment(*stack);
    // Attachment changes the shape of the tree, not just its weights, so the blend is built anew
    // and the speeds follow from it.
    BuildLocomotionBlend(*m_current, 0.1f);
    RecomputeSpeeds();
}

// ---- The mech's clip nodes.

bool CoLocomotionCharacter::HasMechAnimation(int32_t animation) const {
    return animation >= 0 && animation < kMechAnimCount && mechAnimations[animation].IsValid();
}

float CoLocomotionCharacter::MechAnimationLength(int32_t animation) const {
    if (!HasMechAnimation(animation))
        return 0.0f;
    // The reference can be valid and still yield no resource, so the length falls back to 0 as for
    // a missing clip.
    const AnimResource* clip = mechAnimations[animation].Get();
    return clip != nullptr ? clip->Duration() : 0.0f;
}

int32_t CoLocomotionCharacter::AddClipNode(int32_t animation, int32_t layer, float blendIn, float blendOut,
                                           bool looping) {
    ClipNode node;
    // Ids only count upward and are not handed out again when a node is removed, so an old id
    // cannot hit a newer node.
    node.id = m_nextNode++;
    node.animation = animation;
    node.layer = layer;
    node.blendIn = blendIn;
    node.blendOut = blendOut;
    node.looping = looping;
    m_nodes.PushBack(node);
    // Layers 0 to 31 each have one bit, for example layer 3 sets 8. Other layers are still
    // recorded in the list but get no bit, since a shift by 32 or more is undefined.
    if (layer >= 0 && layer < 32)
        m_layers |= 1u << uint32_t(layer);
    return node.id;
}

void CoLocomotionCharacter::SetNodeLooping(int32_t id, bool looping) {
    for (ClipNode& node : m_nodes)
        if (node.id == id)
            node.looping = looping;
}

bool CoLocomotionCharacter::StopNode(int32_t id) {
    for (uint32_t i = 0; i < m_nodes.Count(); ++i) {
        if (m_nodes[i].id == id) {
            // Returning right after the removal keeps the loop from going on over a list whose
            // indices have shifted.
            m_nodes.RemoveAt(i);
            return true;
        }
    }
    return false;
}

bool CoLocomotionCharacter::HasBlendLayer(int32_t layer) const {
    // StopNode and FadeOutLayer leave the bits set, so this tells that a layer has been used, not
    // that it holds a node now.
    return layer >= 0 && layer < 32 && (m_layers & (1u << uint32_t(layer))) != 0;
}

void CoLocomotionCharacter::FadeOutLayer(int32_t layer, float) {
    // Counts calls, including those that find no node on the layer. The blend time is ignored and
    // the nodes leave at once.
    ++m_fades;
    // Runs from the end so that a removal cannot skip an entry: after index 2 is removed, indices
    // 1 and 0 are still in place.
    for (uint32_t i = m_nodes.Count(); i-- > 0;)
        if (m_nodes[i].layer == layer)
            m_nodes.RemoveAt(i);
}

}  // namespace Yx
