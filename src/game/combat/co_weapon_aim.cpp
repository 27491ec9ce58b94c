// CoWeapon's aiming: the aim target, the camera ray by aim mode, the pitch
// override, and how the weapon turns its holder toward the target (a look-at
// or manual node on the holder's skeleton, else the holder's look request),
// with the turret tracking sounds.
//
// Lock-step: the aim target and the nodes' targets are Game-world state set
// from lock-step inputs; the tracking sounds are presentation and nothing
// reads them back.
#include <cfloat>
#include <cmath>

#include "animation/animation_priority.h"
#include "animation/blend_node_look_at.h"
#include "animation/blend_node_manual.h"
#include "animation/blend_stack.h"
#include "animation/co_skeleton.h"
#include "audio/sound_instance.h"
#include "core/euler.h"
#include "core/math_util.h"
#include "game/combat/co_weapon.h"
#include "game/rules/game_rules.h"
#include "navigation/co_locomotion.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "physics/components/co_physics.h"

namespace Yx {

namespace {

// Eases the turret node's weight in and out; the same 0.1 is also given to AddNode for both of its
// ease times.
constexpr float kLookAtEase = 0.1f;          // seconds
constexpr float kLookAtBlendTime = 0.3f;     // seconds
constexpr float kLookAtTargetReach = 10.0f;  // metres ahead of the holder
// Replaces a turretAngleLimit of -1: 180 degrees to either side covers the full circle.
constexpr float kUnlimitedTurret = 180.0f;
// A turret turning less than this in one update counts as stopped.
constexpr float kTrackingThreshold = 0.025f;  // degrees
// The holder's look request: the body-facing kind, at the aim's priority.
constexpr int32_t kHolderLookKind = 4;
constexpr int32_t kHolderLookPriority = 4;

// Null when the entity has no skeleton component. Callers then skip the node work, and the holder
// is turned by a look request instead.
BlendStack* RootStackOf(const Entity* entity) {
    CoSkeleton* skeleton = CoSkeleton::Of(entity);
    return skeleton != nullptr ? skeleton->GetRootBlendLayers() : nullptr;
}

// Height is dropped before normalizing, so the result has unit length on the ground plane: (0.6,
// 0.8, 0) becomes (1, 0, 0). A vector pointing straight up leaves nothing to normalize.
vec3 Flat(vec3 v) {
    v.y = 0.0f;
    v.Normalize();
    return v;
}

vec3 Vec3Of(const vec4& v) { return vec3(v.x, v.y, v.z); }

}  // namespace

// m_aimPoint holds either a world position or a direction, and m_aimMode says which. GetAimPoint
// multiplies a direction by range, so pass a unit vector when direction is true or the aim point
// lands at the wrong distance.
void CoWeapon::SetAimTargetPosition(const vec3& point, bool direction) {
    m_aimMode = direction ? kAim_Direction : kAim_Point;
    m_aimPoint = point;
    m_aimEntity.Reset();
}

// Null clears the aim mode but leaves the old m_aimPoint in place. The aim state is written before
// the role test, so a local twin records its target too, while the animation nodes and look
// request are touched only in the other roles.
void CoWeapon::SetAimTargetEntity(Entity* entity) {
    m_aimEntity.Set(entity);
    m_aimMode = entity != nullptr ? kAim_Entity : kAim_None;
    if (entity != nullptr) {
        CoTransform* transform = entity->GetCoTransform();
        // A snapshot of where the entity stood when it was set. GetAimPoint falls back to it once
        // the entity handle no longer resolves, so it doesn't follow the target.
        m_aimPoint = transform != nullptr ? transform->GetAbsPosition() : vec3(FLT_MAX, FLT_MAX, FLT_MAX);
    }
    Entity* holder = GetHolder();
    if (holder == nullptr || twinRole == kTwin_Local)
        return;
    WriteSyncTraceLine(World(), "TurretLookAt");
    BlendStack* stack = RootStackOf(holder);
    if (entity == nullptr) {
        // Without a usable node the holder was being turned through m_lookRequest, so clearing the
        // target has to release that request. With a node, weight -1 eases it out and 1 eases it
        // in.
        if (m_lookAtNode == nullptr || stack == nullptr) {
            if (CoLocomotion* locomotion = CoLocomotion::Of(holder))
                locomotion->ReleaseLookRequest(m_lookRequest);
        } else if (!lookAtNodeAlwaysOn) {
            stack->SetNodeWeight(m_lookAtNode, kLookAtEase, -1.0f);
        }
    } else if (m_lookAtNode != nullptr && stack != nullptr && !lookAtNodeAlwaysOn) {
        stack->SetNodeWeight(m_lookAtNode, kLookAtEase, 1.0f);
    }
}

// The first two modes use v as a direction and ignore p; the default mode uses p as a world point
// and ignores v.
void CoWeapon::ComputeAimTarget(const vec3& v, const vec3& p) {
    switch (cameraAimMode) {
        case kCAM_AngleOffset:
            SetAimTargetPosition(v, true);
            break;
        case kCAM_YawMatch:
            SetAimTargetPosition(Flat(v), true);
            break;
        default: {
            // The target is pushed 10 units past p on the line from the fire point, so a shot
            // doesn't end at p itself. With the fire point at the origin and p at (0, 0, 20), the
            // target is (0, 0, 30).
            vec3 d = p - GetFirePointPosition();
            d.Normalize();
            SetAimTargetPosition(p + d * 10.0f, false);
            break;
        }
    }
}

void CoWeapon::SetAimPitch(float pitch) {
    CoTransform* transform = GetWeaponCoTransform();
    if (transform == nullptr)
        return;
    // The clamped pitch replaces the whole relative orientation, so any relative yaw or roll on
    // the weapon is lost.
    const float clamped = Clamp(pitch, pitchOverrideRange.min, pitchOverrideRange.max);
    transform->SetRelOrientation(quat::FromEuler(Euler(clamped, 0.0f, 0.0f)));
}

vec3 CoWeapon::GetTargetVelocity() const {
    const CoPhysics* physics = BodyOf(m_aimEntity.Peek());
    return physics != nullptr ? physics->GetVelocity() : vec3();
}

// The node kind follows from turretPitchJoint: with no pitch joint a look-at node does the turning
// itself, otherwise a manual node carries both joints and SetTurretLookAtTarget poses them.
// Nothing is created without a blend stack or a turret joint.
void CoWeapon::CreateTurretLookAtNode() {
    Entity* holder = GetHolder();
    BlendStack* stack = RootStackOf(holder);
    if (stack == nullptr || turretJoint.IsEmpty())
        return;
    BlendNode* node = nullptr;
    if (turretPitchJoint.IsEmpty()) {
        WriteSyncTraceLine(World(), "CoWeapon::CreateTurretLookAtNode no pitch joint");
        auto* lookAt = new BlendNode_LookAt(turretJoint, turretForwardAxis, turretUpAxis);
        const float limit = turretAngleLimit == -1.0f ? kUnlimitedTurret : turretAngleLimit;
        // A yaw-only turret gets a pitch limit of zero while its other three values keep the
        // limit. With turretAngleLimit 60, pitchLimit is 0 and yawLimit is 60.
        lookAt->pitchLimit = yawOnlyTurret ? 0.0f : limit;
        lookAt->pitchRange = limit;
        lookAt->yawLimit = limit;
        lookAt->yawRange = limit;
        node = lookAt;
    } else {
        WriteSyncTraceLine(World(), "CoWeapon::CreateTurretLookAtNode pitch joint");
        const Name joints[2] = {turretJoint, turretPitchJoint};
        node = new BlendNode_Manual(joints, 2);
    }
    // A refused node still belongs to this function and must be deleted here. Once accepted, it is
    // in the stack's hands and m_lookAtNode only refers to it.
    if (!stack->AddNode(node, kAP_HeadLook, kLookAtEase, kLookAtEase)) {
        delete node;
        return;
    }
    SetTurretLookAtNode(node);
    if (auto* lookAt = dynamic_cast<BlendNode_LookAt*>(node)) {
        // Until a real target arrives the turret looks at a point 10 metres in front of the
        // holder, so it starts out facing forward. turningSpeed is in degrees and the node takes
        // radians.
        CoTransform* transform = holder->GetCoTransform();
        if (transform != nullptr)
            lookAt->SetTargetPosition(transform->GetAbsPosition() +
                                      QuatForwardAxis(transform->GetAbsOrientation()) * kLookAtTargetReach);
        lookAt->SetFadeAndTurnSpeed(kLookAtBlendTime, DegToRad(turningSpeed));
    } else if (!lookAtNodeAlwaysOn) {
        WriteSyncTraceLine(World(), "CoWeapon::CreateTurretLookAtNode pitch joint ease out");
    }
    // The node starts eased out so that it doesn't hold the joint while there is no target;
    // UpdateHolderAiming eases it in.
    if (!lookAtNodeAlwaysOn)
        stack->SetNodeWeight(node, kLookAtEase, -1.0f);
}

void CoWeapon::SetTurretLookAtTarget(const vec3& target) {
    WriteSyncTraceHexLine(World(), "CoWeapon::SetTurretLookAtTarget",
                          GetEntity() != nullptr ? GetEntity()->Handle() : 0);
    if (m_lookAtNode == nullptr)
        return;
    // The casts below are unchecked and rest on the same turretPitchJoint test that chose the node
    // kind in CreateTurretLookAtNode. Changing that joint name after the node exists would cast it
    // to the wrong class.
    if (turretPitchJoint.IsEmpty()) {
        static_cast<BlendNode_LookAt*>(m_lookAtNode)->SetTargetPosition(target);
        return;
    }
    auto* manual = static_cast<BlendNode_Manual*>(m_lookAtNode);
    CoTransform* transform = GetHolder() != nullptr ? GetHolder()->GetCoTransform() : nullptr;
    if (transform == nullptr)
        return;
    const vec3 h = transform->GetAbsPosition();
    const vec3 f = Flat(QuatForwardAxis(transform->GetAbsOrientation()));
    const vec3 j = Vec3Of(manual->GetJointTransform(turretJoint).translation);
    const vec3 d = Flat(target - (h + j));
    // The arc cosine gives only the size of the angle, so the sign comes from which side of f the
    // target lies on. With f = (0, 0, 1), a target at d = (1, 0, 0) gives -1 and keeps yaw
    // positive, while d = (-1, 0, 0) gives 1 and negates it.
    float yaw = AcosClamped(vec3::Dot(f, d));
    if (d.z * f.x - d.x * f.z > 0.0f)
        yaw = -yaw;
    manual->SetJointTransform(turretJoint, j, quat::FromEuler(Euler(0.0f, yaw, 0.0f)));
    const vec3 k = Vec3Of(manual->GetJointTransform(turretPitchJoint).translation);
    // Pitch is measured from the pitch joint, then raised by asin(offset / length) to allow for a
    // weapon mounted off that joint. An offset of 0.5 adds 30 degrees at length 1 but only about
    // 2.9 at length 10. The clamp keeps the arc sine defined when the target is nearer than the
    // offset.
    const vec3 e = target - (h + k);
    const float length = e.Length();
    float pitch = Euler::FromDirection(e).x;
    // A target at the pitch joint has no direction to offset from.
    if (length >= 0.00001f)
        pitch += Asin(Clamp(turretPitchJointWeaponOffset / length, -1.0f, 1.0f)) * kRadToDeg;
    manual->SetJointTransform(turretPitchJoint, k, quat::FromEuler(Euler(pitch, yaw, 0.0f)));
}

void CoWeapon::UpdateHolderAiming(float) {
    if (twinRole == kTwin_Local)
        return;
    WriteSyncTraceLine(World(), "CoWeapon::UpdateHolderAiming");
    Entity* holder = GetHolder();
    if (holder == nullptr || m_aimMode == kAim_None) {
        StopWeaponSound(m_trackingSoundHandle);
        return;
    }
    // False asks for the point without the random miss offset. Passing true would draw from the
    // weapon's generator on each update and shift the numbers that later shots get.
    const vec3 point = GetAimPoint(false);
    BlendStack* stack = RootStackOf(holder);
    if (m_lookAtNode != nullptr && stack != nullptr) {
        // SetAimTargetEntity eases the node in for entity targets only, so point and direction
        // targets rely on this call.
        if (!lookAtNodeAlwaysOn) {
            WriteSyncTraceLine(World(), "CoWeapon::UpdateHolderAiming ease in turretlookat");
            stack->SetNodeWeight(m_lookAtNode, kLookAtEase, 1.0f);
        }
        SetTurretLookAtTarget(point);
    } else if (CoLocomotion* locomotion = CoLocomotion::Of(holder)) {
        WriteSyncTraceLine(World(), "CoWeapon::UpdateHolderAiming Modify holder focus");
        // Uses the same m_lookRequest that SetAimTargetEntity releases when the target is cleared.
        locomotion->SetLookAtPosition(m_lookRequest, point, kHolderLookKind, kHolderLookPriority, false);
    }
    UpdateTrackingSounds();
}

void CoWeapon::UpdateTrackingSounds() {
    CoTransform* transform = GetWeaponCoTransform();
    if (!turretTrackingSound.IsValid() || transform == nullptr)
        return;
    const vec3 position = transform->GetAbsPosition();
    const quat rotation = transform->GetAbsOrientation();
    // Compares with the rotation of the previous update, not with where the turn began, so a drift
    // of 0.02 degrees per update counts as stopped however long it lasts.
    if (QuatAngleDegrees(rotation, m_lastTurretRotation) < kTrackingThreshold) {
        StopWeaponSound(m_trackingSoundHandle);
        // m_turretTracking makes both sounds start on a change of state only: the stop sound plays
        // once when the turret comes to rest, and the tracking sound once when it starts to move.
        if (m_turretTracking)
            m_stoppedTrackingSoundHandle = PlayWeaponSoundAt(turretStoppedTrackingSound, position);
        m_turretTracking = false;
    } else {
        StopWeaponSound(m_stoppedTrackingSoundHandle);
        if (!m_turretTracking)
            m_trackingSoundHandle = PlayWeaponSoundAt(turretTrackingSound, position);
        m_turretTracking = true;
    }
    // Presentation: the local player's own turret is heard as such.
    const float player = GetHolder() == GetLocalPlayerEntity() ? 1.0f : 0.0f;
    // The index is looked up on each sound separately, as the same parameter name may sit at a
    // different index in the two.
    const int32_t trackingPlayer = turretTrackingSound.GetParameterIndex("player");
    const int32_t stoppedPlayer = turretStoppedTrackingSound.GetParameterIndex("player");
    if (SoundInstance* sound = ResolveSound(m_trackingSoundHandle)) {
        sound->Set3DPosition(position);
        sound->SetParameter(trackingPlayer, player);
    }
    if (SoundInstance* sound = ResolveSound(m_stoppedTrackingSoundHandle)) {
        sound->Set3DPosition(position);
        sound->SetParameter(stoppedPlayer, player);
    }
    m_lastTurretRotation = rotation;
}

void CoWeapon::StopLoopSound() { StopWeaponSound(m_trackingSoundHandle); }

}  // namespace Yx
