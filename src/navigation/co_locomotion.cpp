/*
 * Keeps one entity's throttle and facing requests and turns them into speeds, directions and turn
 * steps when asked. Request holders fill slots through the SetLookAt calls; SelectFacingRequests
 * then stores the winning slot of each kind in m_bestFacingRequest, and GetFacingDirection,
 * GetLookAtPosition and TurnTowardFacing go by that table. A new, released or re-prioritised
 * request therefore changes the choice only at the next selection, while new contents of a slot
 * that already won are seen at once. The throttle also serves as the facing direction of requests
 * for the own movement.
 */
#include "navigation/co_locomotion.h"

#include <cmath>

#include "core/math_util.h"
#include "navigation/nav_sync_trace.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/sync_state.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"
#include "physics/components/co_physics.h"

namespace Yx {

YX_RTTI_DEFINE_ABSTRACT(CoLocomotion, Component)

namespace {

constexpr vec3 kUp{0.0f, 1.0f, 0.0f};

// The kind's index in the best-request table, or -1.
int32_t KindIndex(int32_t kind) {
    // Kinds are matched one at a time: a combined mask such as 7 fits no case and gives -1.
    switch (kind) {
        case CoLocomotion::kKind_LookAt:
            return 0;
        case CoLocomotion::kKind_Second:
            return 1;
        case CoLocomotion::kKind_Body:
            return 2;
        default:
            return -1;
    }
}

// v normalised, or unchanged when shorter than the epsilon.
vec3 NormalizedOrSame(const vec3& v) {
    // The zero vector comes back as zero instead of being divided by its length, so callers must
    // expect a result that is not of unit length.
    const float length = v.Length();
    return length < CoLocomotion::kEpsilon ? v : v * (1.0f / length);
}

// The live target of a mode-4 request and its world point (position plus
// the offset turned by its orientation); null without a transform.
Entity* TargetPoint(const CoLocomotion::FacingRequest& request, vec3& outPoint) {
    Entity* target = request.entity.Peek();
    CoTransform* transform = target != nullptr ? target->GetCoTransform() : nullptr;
    if (transform == nullptr)
        return nullptr;
    // Worked out anew at each call, so the point moves and turns with the target: an offset of (0,
    // 0, 2) stays two units along the target's own z axis.
    outPoint = transform->GetAbsPosition() + quat::Rotate(request.vector, transform->GetAbsOrientation());
    return target;
}

}  // namespace

const AttributeList& CoLocomotion::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoLocomotion, Component>([](AttributeDeclarer<CoLocomotion>& d) {
        constexpr const char* kRecord = "CoLocomotion";
        // Registers a float member by its offset. The defaults passed below equal the member
        // initialisers in the class, so change both together.
        const auto number = [&](const char* name, float CoLocomotion::*member, float value) -> Attribute& {
            return d.Add(new FiniteAttribute<float>(MemberOffset<CoLocomotion>(member), name, kRecord))
                .SetDefault(Any::MakeFloat(value));
        };
        number("MaxAngularVelocity", &CoLocomotion::m_maxAngularVelocity, kDefaultMaxAngularVelocity)
            .SetDescription("The maximum speed with which the entity can rotate.");
        number("DecelerationMultiplier", &CoLocomotion::m_decelerationMultiplier, 1.0f)
            .SetDescription("The multiple of the max deceleration rate used for stopping");
        number("CurveDecelerationMultiplier", &CoLocomotion::m_curveDecelerationMultiplier, 1.0f)
            .SetDescription("The multiple of the max deceleration rate used for slowing down for curves");
        // SpeedScaler has no setter here: it reads the accumulator's effective value, which
        // changes through SpeedModifiers().
        d.Accessor<float>("SpeedScaler", [](const CoLocomotion& self) { return self.GetSpeedScaler(); });
    });
}

CoLocomotion* CoLocomotion::Of(const Entity* entity) {
    return entity != nullptr
               ? static_cast<CoLocomotion*>(entity->GetCachedComponent(kEntityCache_Locomotion, StaticType()))
               : nullptr;
}

// Ignores the turn. CoNavigation::GetDesiredSpeed compares the value at cosine 0 with
// GetMaxSpeed(1) and skips its corner limits when they are equal, so an override must differ at
// cosine 0 for those limits to work.
float CoLocomotion::GetMaxSpeedForTurn(float) const { return GetMaxSpeed(1.0f); }

float CoLocomotion::GetSpeedForDirection(const vec3&) const { return 0.0f; }

// With this default GetFacingDirection ends in its last branch, the current forward axis, so a
// kind without a request asks for no turn.
int32_t CoLocomotion::GetDefaultFacingMode(int32_t) const { return kFacing_None; }

vec3 CoLocomotion::OwnerPosition() const {
    CoTransform* transform = GetEntity() != nullptr ? GetEntity()->GetCoTransform() : nullptr;
    return transform != nullptr ? transform->GetAbsPosition() : vec3();
}

vec3 CoLocomotion::OwnerForward() const {
    CoTransform* transform = GetEntity() != nullptr ? GetEntity()->GetCoTransform() : nullptr;
    return transform != nullptr ? quat::Rotate(vec3(0.0f, 0.0f, 1.0f), transform->GetAbsOrientation())
                                : vec3(0.0f, 0.0f, 1.0f);
}

void CoLocomotion::SetThrottle(const vec3& throttle) {
    m_throttle = throttle;
    // Comparing the squared length spares a root for short throttles, which are kept as partial
    // speeds. (3, 0, 4) has 25, is scaled by about 0.2 and becomes about (0.6, 0, 0.8); (0, 0,
    // 0.5) stays half speed.
    const float lengthSquared = throttle.LengthSquared();
    if (lengthSquared >= 1.0f)
        m_throttle = throttle * RsqrtEstimate(lengthSquared);
    NavTraceLine().Text("SetThrottle 2: ").Name(GetEntity()).Text(" ").Vector(m_throttle).Write();
}

void CoLocomotion::SetSpeedAndDirection(float speed, const vec3& direction) {
    const float maxSpeed = GetMaxSpeed(1.0f);
    vec3 unit = NormalizedOrSame(direction);
    // A speed or direction that is not finite would make the throttle NaN.
    const bool usable = std::isfinite(speed) && IsFinite(direction) && maxSpeed >= kEpsilon;
    // Speed 3 with a maximum of 6 along (0, 0, 2) gives the throttle (0, 0, 0.5). The result goes
    // straight into m_throttle, because SetThrottle would cut a speed above the maximum back to
    // length 1.
    const float fraction = usable ? speed / maxSpeed : 0.0f;
    m_throttle = usable ? unit * fraction : vec3();
    NavTraceLine()
        .Text("SetThrottle 1:  ")
        .Name(GetEntity())
        .Text(" ")
        .Float(speed)
        .Vector(direction)
        .Vector(m_throttle)
        .Write();
}

float CoLocomotion::GetStoppingSpeed(float distance, float endSpeed, float multiplier) const {
    const float d = std::isfinite(distance) && distance > 0.0f ? distance : 0.0f;
    // The smaller multiplier counts, so a caller can ask for gentler braking than
    // DecelerationMultiplier allows but not for harder.
    float m = multiplier < m_decelerationMultiplier ? multiplier : m_decelerationMultiplier;
    // Written as a negated test so that NaN becomes 0 along with negative values.
    if (!(m > 0.0f))
        m = 0.0f;
    const auto* physics = static_cast<const CoPhysics*>(Entity::GetComponent(GetEntity(), CoPhysics::StaticType()));
    float a = physics != nullptr ? physics->GetMaxDeceleration(1.0f) : 0.0f;
    // A body reporting a positive "deceleration" would speed up with distance.
    if (!(a < 0.0f))
        a = 0.0f;
    // From v² = end² - 2·a·m·d with a negative: a = -8, m = 1, d = 4 and end speed 0 give 64, so
    // 8. When a, m or d is 0 the result is just the size of endSpeed.
    const float squared = endSpeed * endSpeed - 2.0f * a * m * d;
    return squared > 0.0f ? std::sqrt(squared) : 0.0f;
}

void CoLocomotion::HashSyncState(SyncStateHash& hash) const {
    // The order and number of the hashed values are part of the result, so lock-step peers must
    // run the same sequence.
    hash.Vec3(m_throttle);
    hash.Float(m_maxAngularVelocity);
    hash.Float(m_speedScaler.sum);
    hash.Float(m_speedScaler.minimum);
    hash.Float(m_speedScaler.maximum);
    hash.Float(m_decelerationMultiplier);
    hash.Float(m_curveDecelerationMultiplier);
    // The table is hashed besides the requests because it can lag behind them until the next
    // selection.
    for (int32_t best : m_bestFacingRequest)
        hash.Int(best);
    hash.Word(m_facingRequests.Count());
    for (const FacingRequest& request : m_facingRequests) {
        hash.Bool(request.inUse);
        // A free slot adds only its flag. ReleaseLookRequest leaves the old mode, vector and
        // priority behind, and they are overwritten when the slot is filled again.
        if (!request.inUse)
            continue;
        hash.Int(request.mode);
        // The handle stands for the entity, since a pointer value would differ between machines.
        hash.Int(request.entity.Handle());
        hash.Vec3(request.vector);
        hash.Int(request.priority);
        hash.Int(request.kindMask);
    }
}

int32_t CoLocomotion::AllocRequest() {
    // The slot is not marked as taken here: until the caller sets inUse, a second call would
    // answer the same index. Slots are reused but not removed, which keeps the indices of the
    // other holders valid.
    for (uint32_t i = 0; i < m_facingRequests.Count(); ++i)
        if (!m_facingRequests[i].inUse)
            return int32_t(i);
    return m_facingRequests.PushBack(FacingRequest());
}

int32_t CoLocomotion::FillRequest(int32_t& slot) {
    // Only the range is checked, not who owns the slot, so a holder must pass -1 or an index it
    // was given and has not released.
    if (slot < 0 || uint32_t(slot) >= m_facingRequests.Count())
        slot = AllocRequest();
    return slot;
}

int32_t CoLocomotion::SetLookAtEntity(int32_t& slot, const Entity* entity, int32_t kindMask, int32_t priority,
                                      const vec3& offset) {
    if (FillRequest(slot) < 0)
        return -1;
    FacingRequest& request = m_facingRequests[uint32_t(slot)];
    // Null still occupies the slot with its priority. Such a request can win its kinds and hold
    // them at the current forward axis, shutting out requests of lower priority.
    request.mode = entity == nullptr ? kFacing_None : entity == GetEntity() ? kFacing_Owner : kFacing_Entity;
    request.vector = request.mode == kFacing_Entity ? offset : vec3();
    request.entity.Set(entity);
    request.priority = priority;
    request.kindMask = kindMask;
    request.inUse = true;
    return slot;
}

int32_t CoLocomotion::SetLookAtPosition(int32_t& slot, const vec3& vector, int32_t kindMask, int32_t priority,
                                        bool isDirection) {
    if (FillRequest(slot) < 0)
        return -1;
    FacingRequest& request = m_facingRequests[uint32_t(slot)];
    request.mode = isDirection ? kFacing_Direction : kFacing_Point;
    // Normalised once on storing, so that readers of mode 3 can use the vector as it is.
    request.vector = isDirection ? NormalizedOrSame(vector) : vector;
    // A refilled slot may still hold the entity of an earlier request, and that reference has to
    // be dropped.
    request.entity.Reset();
    request.priority = priority;
    request.kindMask = kindMask;
    request.inUse = true;
    return slot;
}

int32_t CoLocomotion::SetLookAtPosition(int32_t& slot, const vec3& point, int32_t mode, int32_t priority, float) {
    // The bool as fifth argument selects the other overload; a float there would call this one
    // again.
    if (mode == kFacing_Point || mode == kFacing_Direction)
        return SetLookAtPosition(slot, point, kAllChannels, priority, mode == kFacing_Direction);
    // Mode 4 ends as None here, because this form has no entity to pass on.
    return SetLookAtEntity(slot, mode == kFacing_Owner ? GetEntity() : nullptr, kAllChannels, priority, vec3());
}

void CoLocomotion::ReleaseLookRequest(int32_t& slot) {
    if (slot >= 0 && uint32_t(slot) < m_facingRequests.Count()) {
        m_facingRequests[uint32_t(slot)].inUse = false;
        m_facingRequests[uint32_t(slot)].entity.Reset();
    }
    // Cleared even when the index was out of range, so releasing the same variable twice does
    // nothing the second time.
    slot = -1;
}

int32_t CoLocomotion::WinningRequest(int32_t kind) const {
    int32_t best = -1;
    int32_t bestPriority = -1;
    for (uint32_t i = 0; i < m_facingRequests.Count(); ++i) {
        const FacingRequest& request = m_facingRequests[i];
        // With priorities 2, 7 and 7 in slots 0 to 2, slot 1 wins: the strict comparison keeps the
        // earlier slot on a tie, and the start value -1 keeps out negative priorities.
        if (request.inUse && (request.kindMask & kind) != 0 && request.priority > bestPriority) {
            best = int32_t(i);
            bestPriority = request.priority;
        }
    }
    return best;
}

void CoLocomotion::SelectFacingRequests() {
    // The positions must agree with KindIndex, through which GetBestFacingRequest reads them back.
    m_bestFacingRequest[0] = WinningRequest(kKind_LookAt);
    m_bestFacingRequest[1] = WinningRequest(kKind_Second);
    m_bestFacingRequest[2] = WinningRequest(kKind_Body);
}

int32_t CoLocomotion::GetBestFacingRequest(int32_t kind) const {
    const int32_t index = KindIndex(kind);
    return index >= 0 ? m_bestFacingRequest[index] : -1;
}

vec3 CoLocomotion::GetFacingDirection(int32_t kind) const {
    const int32_t index = GetBestFacingRequest(kind);
    const FacingRequest* request =
        index >= 0 && uint32_t(index) < m_facingRequests.Count() ? &m_facingRequests[uint32_t(index)] : nullptr;
    // An override of GetDefaultFacingMode may answer only None or Owner: the point, direction and
    // entity modes read request, which is null in this case.
    const int32_t mode = request != nullptr ? request->mode : GetDefaultFacingMode(kind);
    vec3 direction;
    vec3 target;
    if (mode == kFacing_Point) {
        direction = request->vector - OwnerPosition();
    } else if (mode == kFacing_Direction) {
        direction = request->vector;
    } else if (mode == kFacing_Entity && TargetPoint(*request, target) != nullptr) {
        direction = target - OwnerPosition();
    } else if (mode == kFacing_Owner || mode == kFacing_Entity) {
        // Also reached by an entity request whose target or transform is gone, since the condition
        // above then fails.
        const vec3 forward = OwnerForward();
        // The squared length is compared with kEpsilon, so a throttle shorter than about 0.003
        // counts as standing still and the forward axis is used.
        const bool moving = m_throttle.LengthSquared() >= kEpsilon;
        direction = moving ? m_throttle : forward;
        NavTraceLine()
            .Name(GetEntity())
            .Text("  Forward  ")
            .Vector(forward)
            .Text(" Throttle  ")
            .Vector(m_throttle)
            .Write();
        NavTraceLine().Name(GetEntity()).Text("  DirectionSel  ").Float(moving ? 1.0f : 0.0f).Write();
    } else {
        direction = OwnerForward();
    }
    // The height is dropped before normalising, so the horizontal part gets full length: (3, 4, 4)
    // becomes (3, 0, 4) and then (0.6, 0, 0.8). A target straight above leaves the zero vector.
    if (kind == kKind_Body)
        direction.y = 0.0f;
    direction = NormalizedOrSame(direction);
    NavTraceLine()
        .Name(GetEntity())
        .Text("  Mode  ")
        .Word(uint32_t(mode))
        .Text(" Focus  ")
        .Vector(direction)
        .Write();
    return direction;
}

vec3 CoLocomotion::GetLookAtPosition() const {
    const int32_t index = GetBestFacingRequest(kKind_LookAt);
    if (index >= 0 && uint32_t(index) < m_facingRequests.Count()) {
        const FacingRequest& request = m_facingRequests[uint32_t(index)];
        vec3 target;
        if (request.mode == kFacing_Point)
            return request.vector;
        if (request.mode == kFacing_Entity && TargetPoint(request, target) != nullptr)
            return target;
    }
    // Modes without a world point of their own, and a lost target, get a point ten units along the
    // facing direction: from (1, 0, 1) facing +z that is (1, 0, 11).
    return OwnerPosition() + GetFacingDirection(kKind_LookAt) * 10.0f;
}

bool CoLocomotion::TurnTowardFacing(quat& orientation, float timeStep, float& angle) const {
    const vec3 current = quat::Rotate(vec3(0.0f, 0.0f, 1.0f), orientation);
    const vec3 wanted = GetFacingDirection(kKind_Body);
    // 750 degrees per second over a step of 0.02 seconds allow 15 degrees, in either direction.
    const float limit = m_maxAngularVelocity * timeStep;
    angle = SignedAngleAroundAxis(current, wanted, kUp);
    angle = angle > limit ? limit : angle < -limit ? -limit : angle;
    // The negated test also stops on NaN. The orientation is then left untouched, although angle
    // has already been written.
    if (!(std::fabs(angle) >= kEpsilon))
        return false;
    float half = angle * 0.5f;
    // Adding 180 degrees to the half angle flips the sign of both sine and cosine, which is the
    // same rotation. A turn of -30 has the half -15, which becomes 165.
    if (half < 0.0f)
        half += 180.0f;
    const float radians = DegToRad(half);
    orientation = orientation * quat(0.0f, Sin(radians), 0.0f, Cos(radians));
    // Removes the rounding error of the product, which would grow if the result is turned again
    // and again.
    orientation.Normalize();
    return true;
}

bool DestroyLocomotion(Entity& entity) {
    CoLocomotion* locomotion = CoLocomotion::Of(&entity);
    if (locomotion == nullptr)
        return false;
    Component::Destroy(locomotion);
    return true;
}

}  // namespace Yx
