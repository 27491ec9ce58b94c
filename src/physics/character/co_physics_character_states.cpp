// The character controller's ten states: their velocities (worker side)
// and their transitions (simulation thread).
#include <cmath>

#include "core/math_util.h"
#include "object/entity/entity.h"
#include "object/entity/state_machine.h"
#include "object/reflection/rtti_define.h"
#include "physics/character/co_physics_character.h"
#include "physics/character/yx_character_proxy.h"
#include "physics/world/collision_layers.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/physics_world_seams.h"
#include "platform/physkit/pk_simplex_solver.h"

namespace Yx {

YX_RTTI_DEFINE_ABSTRACT(CoPhysicsCharacter::BaseState, State)
YX_RTTI_DEFINE(CoPhysicsCharacter::PhysOnGround, CoPhysicsCharacter::BaseState)
YX_RTTI_DEFINE(CoPhysicsCharacter::PhysSliding, CoPhysicsCharacter::BaseState)
YX_RTTI_DEFINE(CoPhysicsCharacter::PhysFalling, CoPhysicsCharacter::BaseState)
YX_RTTI_DEFINE(CoPhysicsCharacter::PhysKnockedDown, CoPhysicsCharacter::BaseState)
YX_RTTI_DEFINE(CoPhysicsCharacter::PhysHovering, CoPhysicsCharacter::BaseState)
YX_RTTI_DEFINE(CoPhysicsCharacter::PhysInAir, CoPhysicsCharacter::BaseState)
YX_RTTI_DEFINE(CoPhysicsCharacter::PhysAscending, CoPhysicsCharacter::PhysHovering)
YX_RTTI_DEFINE(CoPhysicsCharacter::PhysDescending, CoPhysicsCharacter::PhysHovering)
YX_RTTI_DEFINE(CoPhysicsCharacter::PhysStatic, CoPhysicsCharacter::BaseState)
YX_RTTI_DEFINE(CoPhysicsCharacter::PhysRootOnly, CoPhysicsCharacter::BaseState)

namespace {

using C = CoPhysicsCharacter;
using G = CoPhysicsCharacter::TransitionGuard;

// Bit n of a mask stands for support state n, since Tick tests a row with 1 << support. kNot0 is
// 0x6, bits 1 and 2, so such a row is passed over in state 0. A new support state would need its
// bit added to kNot0 and kAny.
constexpr uint8_t kOnly0 = 0x1;
constexpr uint8_t kOnly1 = 0x2;
constexpr uint8_t kOnly2 = 0x4;
constexpr uint8_t kNot0 = 0x6;
constexpr uint8_t kAny = 0x7;
// Tick asks for a time strictly above the row's, and -1 lets a row match even at time 0, on the
// very tick a state is entered.
constexpr float kNoTime = -1.0f;
// One past the last state id, so it cannot clash with a real target. A row with it ends the scan
// and leaves the state as it is.
constexpr C::StateId kStay = C::kStateCount;

// The lowest float: the hover floor without water.
constexpr float kLowestFloat = -3.40282347e38f;
// The descent's reach where the terrain below is unknown.
constexpr float kUnknownReach = 500.0f;

const vec3 kUp{0.0f, 1.0f, 0.0f};

// Below a length of 1e-5 the division would blow up or give a random direction, so the caller
// names the direction to use instead.
vec3 NormalisedOr(const vec3& v, const vec3& fallback) {
    const float length = v.Length();
    return length < 1e-5f ? fallback : v / length;
}

// What share of the segment from centre to target a cast makes: a cast is
// cut at the broad phase, and its hits' fractions are of the cut length.
float CastShare(const KitPhysicsWorld& physics, const vec3& centre, const vec3& target) {
    const vec3 from = physics.WorldToPhysics(centre);
    const vec3 to = physics.WorldToPhysics(target);
    // The clip shortens this copy in place, so the uncut end stays available for the ratio below.
    vec3 cut = to;
    if (physics.ClipToBroadPhase(from, cut) != 1)
        return 1.0f;
    const float full = (to - from).Length();
    // A 50 unit segment cut to 20 gives 0.4. A hit at fraction 0.5 of the cut cast then lies at 50
    // * 0.5 * 0.4 = 10 units, where the fraction alone would say 25. A segment without length
    // gives 1 and avoids dividing by zero.
    return full > 0.0f ? (cut - from).Length() / full : 1.0f;
}

// The first hit of hits that does not belong to own, within the first two.
const RayHit* UsableHit(const Array<RayHit>& hits, const Entity* own) {
    // With a null own the first hit is taken whatever it belongs to. The returned pointer leads
    // into hits, so it is good until that array is next filled.
    for (uint32_t i = 0; i < hits.Count() && i < 2; ++i)
        if (hits[i].entity.Peek() != own || own == nullptr)
            return &hits[i];
    return nullptr;
}

}  // namespace

// Order is part of the meaning: the first row that matches and whose guard holds ends the scan. A
// slider in support state 1 meets the kStay row first and so never reaches the kAny row, which
// leaves that row to state 2 after 0.25 seconds. Static, RootOnly and Hovering have no rows, so
// the table never takes a character out of them.
const C::Transition C::kTransitions[] = {
    {kPhysOnGround, kNot0, kNoTime, G::kNone, kPhysInAir},
    {kPhysSliding, kOnly1, kNoTime, G::kNone, kStay},
    {kPhysSliding, kOnly0, 0.25f, G::kNone, kPhysOnGround},
    {kPhysSliding, kAny, 0.25f, G::kNone, kPhysInAir},
    {kPhysInAir, kOnly0, kNoTime, G::kNone, kPhysOnGround},
    {kPhysInAir, kOnly1, 0.25f, G::kNone, kPhysSliding},
    {kPhysInAir, kAny, 0.35f, G::kFallProbe, kPhysFalling},
    {kPhysFalling, kOnly1, kNoTime, G::kLandingCount, kPhysSliding},
    {kPhysFalling, kOnly2, kNoTime, G::kResetLanding, kStay},
    {kPhysFalling, kOnly0, kNoTime, G::kLandingCount, kPhysOnGround},
    {kPhysKnockedDown, kOnly2, kNoTime, G::kNone, kPhysFalling},
    {kPhysAscending, kAny, kNoTime, G::kAtHoverHeight, kPhysHovering},
    {kPhysDescending, kAny, kNoTime, G::kTouchedDown, kPhysInAir},
    {kPhysDescending, kAny, kNoTime, G::kGrounded, kPhysFalling},
};
const uint32_t C::kTransitionCount = sizeof(C::kTransitions) / sizeof(C::kTransitions[0]);

const char* C::StateTypeName(StateId id) {
    // The names are picked by id, so this order has to follow the enumerators of StateId. A state
    // added in the middle of the enum must be added at the same place here.
    static const char* const kNames[kStateCount] = {
        "CoPhysicsCharacter::PhysOnGround", "CoPhysicsCharacter::PhysSliding",  "CoPhysicsCharacter::PhysKnockedDown",
        "CoPhysicsCharacter::PhysInAir",    "CoPhysicsCharacter::PhysFalling",  "CoPhysicsCharacter::PhysStatic",
        "CoPhysicsCharacter::PhysRootOnly", "CoPhysicsCharacter::PhysHovering", "CoPhysicsCharacter::PhysAscending",
        "CoPhysicsCharacter::PhysDescending"};
    return id < kStateCount ? kNames[id] : "";
}

// The default case answers for kPhysDescending and for ids out of range alike, which is why
// FindState and IsState check the id against kStateCount before they rely on the result.
const RTTIType& C::StateType(StateId id) {
    switch (id) {
    case kPhysOnGround: return PhysOnGround::StaticType();
    case kPhysSliding: return PhysSliding::StaticType();
    case kPhysKnockedDown: return PhysKnockedDown::StaticType();
    case kPhysInAir: return PhysInAir::StaticType();
    case kPhysFalling: return PhysFalling::StaticType();
    case kPhysStatic: return PhysStatic::StaticType();
    case kPhysRootOnly: return PhysRootOnly::StaticType();
    case kPhysHovering: return PhysHovering::StaticType();
    case kPhysAscending: return PhysAscending::StaticType();
    default: return PhysDescending::StaticType();
    }
}

// ---- Switching.

C::BaseState* C::GetCurrentState() const {
    const StateMachine* machine = GetStateMachine();
    State* current = machine != nullptr ? machine->GetCurrentState() : nullptr;
    // The type check guards the static_cast: a machine whose current state is not one of the
    // controller's gives null, just like a missing machine.
    return current != nullptr && current->IsA(BaseState::StaticType()) ? static_cast<BaseState*>(current) : nullptr;
}

C::BaseState* C::FindState(StateId id) const {
    const StateMachine* machine = GetStateMachine();
    return machine != nullptr && id < kStateCount ? static_cast<BaseState*>(machine->FindState(StateType(id)))
                                                  : nullptr;
}

// Compares the exact type, not the ancestry. An ascending character is not in kPhysHovering by
// this test, although PhysAscending derives from PhysHovering.
bool C::IsState(StateId id) const {
    const StateMachine* machine = GetStateMachine();
    const State* current = machine != nullptr ? machine->GetCurrentState() : nullptr;
    return current != nullptr && id < kStateCount && &current->GetType() == &StateType(id);
}

// All three have to be asked for by name because IsState ignores inheritance.
bool C::IsHovering() const { return IsState(kPhysHovering) || IsState(kPhysAscending) || IsState(kPhysDescending); }

// A switch to the state already current does nothing, so OnEnter does not run again and the time
// in the state goes on counting. The same goes for a state the machine does not have.
void C::SwitchToState(StateId id) {
    StateMachine* machine = GetStateMachine();
    BaseState* state = FindState(id);
    if (machine == nullptr || state == nullptr || machine->GetCurrentState() == state)
        return;
    machine->SetAutoSelect(false);
    machine->SetPending(false);
    machine->SwitchTo(state);
}

// ---- Common entry and the table.

void C::BaseState::OnEnter() {
    // m_timeInState is what the table's times are measured against, so it restarts here.
    // m_timeInAir restarts only on entering the ground state, and so adds up over a jump that goes
    // from PhysInAir to PhysFalling.
    C& c = Character();
    c.m_timeInState = 0.0f;
    if (Id() == kPhysOnGround)
        c.m_timeInAir = 0.0f;
    if (Entity* entity = c.GetEntity())
        SendMessage(new PhysicsStateChanged, entity);
    // Cleared after the message, so a handler that runs within SendMessage can still read the peak
    // of this state's earlier stay.
    peakFallSpeed = 0.0f;
}

// PreTick comes first, so the state's own bookkeeping is current before a row can end the state.
// After that at most one row takes effect per tick.
void C::BaseState::Tick(float dt) {
    C& c = Character();
    c.IsMovingHorizontally();
    PreTick();
    const int32_t support = c.m_supportState;
    for (uint32_t i = 0; i < kTransitionCount; ++i) {
        const Transition& row = kTransitions[i];
        // The time test is strict and written with a negation, so a time exactly equal to the
        // row's does not pass yet: sliding for exactly 0.25 seconds is still sliding.
        if (row.from != Id() || (row.supportMask & (1u << support)) == 0 || !(c.m_timeInState > row.minTime))
            continue;
        bool holds = true;
        switch (row.guard) {
        case G::kNone: break;
        case G::kFallProbe: holds = c.FallProbeClear(dt); break;
        case G::kLandingCount: {
            // The cast is valid because this guard stands only in rows that start from
            // kPhysFalling. The same holds for kResetLanding below, and for the two guards that
            // cast to PhysDescending.
            auto& falling = static_cast<PhysFalling&>(*this);
            ++falling.landingCount;
            // Contact has to last: the third counted tick lands the character, or an earlier one
            // if it is slower than 0.1 (0.01 squared). The two landing rows share the counter but
            // have disjoint masks, so one tick counts once.
            holds = falling.landingCount >= 3 || c.m_physicsVelocity.LengthSquared() < 0.01f;
            break;
        }
        // A tick in support state 2 starts the count again, so a brief touch followed by more
        // falling does not add up with a later one. The guard holds, and kStay ends the scan.
        case G::kResetLanding: static_cast<PhysFalling&>(*this).landingCount = 0; break;
        case G::kAtHoverHeight: holds = c.m_hoverTargetHeight <= c.GetAbsPosition().y; break;
        case G::kTouchedDown:
            // DescentVelocity sets this flag during the run. The row stands before the kGrounded
            // one, so a touchdown leads to PhysInAir even when both flags are set.
            holds = static_cast<PhysDescending&>(*this).touchedDown;
            if (holds && c.GetEntity() != nullptr)
                SendMessage(new PhysicsStopRootMotion, c.GetEntity());
            break;
        case G::kGrounded: holds = static_cast<PhysDescending&>(*this).grounded; break;
        }
        // A guard that fails does not end the scan. PhysDescending depends on it: without a
        // touchdown the next row still gets to test grounded.
        if (!holds)
            continue;
        if (row.to != kStay)
            c.SwitchToState(row.to);
        return;
    }
}

bool C::FallProbeClear(float dt) {
    // The vertical speed as it would be one second from now. GravityStep adds its extra pull in
    // PhysInAir, the state whose row uses this probe.
    const float speed = GetVelocity().y + GravityStep(1.0f).y;
    // A character that would still be rising, or hang level, is not falling yet, whatever lies
    // below it.
    if (!(speed < 0.0f))
        return false;
    const KitPhysicsWorld* physics = PhysicsOf();
    if (physics == nullptr)
        return true;
    const vec3 p = GetAbsPosition();
    RayHit hit;
    // The ray starts slightly above the origin so that ground right at the feet is met, and ends
    // five ticks of fall below it. At a speed of -12 and a dt of 1/30 that is 5 * 12 / 30 = 2
    // units. Any obstruction within it keeps the character in PhysInAir.
    return physics->CastRay(p + vec3(0.0f, 0.15f, 0.0f), p + vec3(0.0f, 5.0f * speed * dt, 0.0f), &hit, 1,
                            kQUERY_Obstruction, GetEntity()) == 0;
}

// Downward speed counts as positive: a vertical velocity of -12 raises the peak to 12. Upward
// motion gives a negative number, which cannot beat the 0 set on entry.
void C::PhysSliding::PreTick() { peakFallSpeed = Max(peakFallSpeed, -Character().m_physicsVelocity.y); }

void C::PhysFalling::OnEnter() {
    BaseState::OnEnter();
    landingCount = 0;
}

void C::PhysFalling::PreTick() { peakFallSpeed = Max(peakFallSpeed, -Character().m_physicsVelocity.y); }

void C::PhysDescending::OnEnter() {
    // DescentVelocity raises these flags and the table reads them. Left over from an earlier
    // descent, either one would end the new descent at its first tick.
    touchedDown = false;
    grounded = false;
}

void C::PhysDescending::PreTick() {
    if (YxCharacterProxy* proxy = Character().m_proxy)
        proxy->SetApproachLimit(1.1f, 100.0f);
}

void C::PhysStatic::OnEnter() {
    BaseState::OnEnter();
    C& c = Character();
    // Movement starts from m_physicsVelocity, so without this a character leaving the state would
    // carry on with the speed it had before it was made static.
    c.m_physicsVelocity = vec3();
    c.m_requestedVelocity = vec3();
    c.m_stateVelocity = vec3();
    c.m_rootMotionSurfaceVelocity = vec3();
}

void C::PhysStatic::PreTick() {
    C& c = Character();
    if (c.GetParent() != nullptr)
        c.CoPhysics::OnTransformChanged(true, true);
}

// ---- Speed limits.

float C::PhysOnGround::GetMaxSpeed(float scale) { return Character().maxGroundSpeed * scale; }
float C::PhysSliding::GetMaxSpeed(float scale) { return Character().maxGroundSpeed * scale; }
float C::PhysFalling::GetMaxSpeed(float scale) { return Character().maxAirSpeed * scale; }
float C::PhysHovering::GetMaxSpeed(float scale) { return Character().maxHoverSpeed * scale; }
float C::PhysInAir::GetMaxSpeed(float scale) { return Character().maxAirSpeed * scale; }

// ---- Velocities (worker side).

vec3 C::GravityStep(float s) const {
    // Without a physics world extraGravity alone counts. In PhysInAir the pull is 5 stronger than
    // the world's, so -10 becomes -15, while PhysFalling uses the plain value. Callers pass dt for
    // a velocity change, or 1 for one second's worth.
    const KitPhysicsWorld* physics = PhysicsOf();
    vec3 g = (physics != nullptr ? physics->Gravity() : vec3()) + extraGravity;
    if (IsState(kPhysInAir))
        g.y -= 5.0f;
    return g * s;
}

vec3 C::ClampHorizontal(const vec3& v, float limit) const {
    const float h2 = v.x * v.x + v.z * v.z;
    if (!(h2 > limit * limit))
        return v;
    // For (6, 2, 8) and a limit of 5, h2 is 100 and k is 5 * 0.1 = 0.5, which gives (3, 2, 4). The
    // vertical part is kept. The root is an estimate, so the result lies close to the limit rather
    // than exactly on it.
    const float k = limit * RsqrtEstimate(h2);
    return vec3(v.x * k, v.y, v.z * k);
}

vec3 C::Movement(const vec3& current, const vec3& desired, float maxChange) const {
    PkMovementInput input;
    input.gain = 1.0f;
    input.forward = vec3(0.0f, 0.0f, 1.0f);
    input.up = kUp;
    // The stored surface counts only while firmly supported. Sliding characters are steered as if
    // over level ground at rest.
    if (m_supportState == kSupported) {
        input.surfaceNormal = m_supportNormal;
        input.surfaceVelocity = m_supportVelocity;
    } else {
        input.surfaceNormal = kUp;
        input.surfaceVelocity = vec3();
    }
    input.currentVelocity = current;
    // Callers pass plain world axes and the components are reordered here, with the vertical one
    // last: (3, 0, 4) goes in as (-4, 3, 0).
    input.desiredVelocity = vec3(-desired.z, desired.x, desired.y);
    input.maxVelocityDelta = maxChange;
    return PkCharacterMovement(input);
}

vec3 C::AirVelocity(float dt) const {
    vec3 current = m_physicsVelocity;
    const float h = current.y;
    // The vertical speed is taken out before steering and put back afterwards. Otherwise Movement
    // would spend part of the limited air acceleration on braking the fall.
    current.y = 0.0f;
    vec3 result = Movement(current, m_desiredVelocity, airAcceleration * dt);
    result.y = h;
    return result + GravityStep(dt);
}

vec3 C::PhysOnGround::ComputeVelocity(float dt) {
    C& c = Character();
    const vec3 desired = c.ClampHorizontal(c.m_desiredVelocity, c.maxGroundSpeed);
    // Gravity goes in before the steering, so the support surface can act on it within the same
    // Movement call.
    const vec3 current = c.m_physicsVelocity + c.GravityStep(dt);
    float change = c.groundMaxAcceleration * dt;
    const float wanted = desired.x * desired.x + desired.z * desired.z;
    const vec3& had = c.m_physicsVelocity;
    // Braking from more than four times the wanted speed is three times as
    // hard.
    if (wanted > 1.0f && had.x * had.x + had.z * had.z > 16.0f * wanted)
        change *= 3.0f;
    vec3 v = c.Movement(current, desired, change);
    const float limit = c.maxGroundSpeed;
    const float speed2 = v.LengthSquared();
    if (speed2 > limit * limit)
        v = v * (1.5f * limit / std::sqrt(speed2));
    return v;
}

vec3 C::PhysSliding::ComputeVelocity(float dt) { return Character().AirVelocity(dt); }
vec3 C::PhysFalling::ComputeVelocity(float dt) { return Character().AirVelocity(dt); }
vec3 C::PhysInAir::ComputeVelocity(float dt) { return Character().AirVelocity(dt); }

vec3 C::PhysKnockedDown::ComputeVelocity(float dt) {
    C& c = Character();
    // The player's wish is ignored: the speed is drawn towards zero by at most
    // groundMaxAcceleration * dt a step.
    return c.Movement(c.m_physicsVelocity, vec3(), c.groundMaxAcceleration * dt);
}

vec3 C::HoverVelocity(float dt) {
    const vec3 desired = ClampHorizontal(m_desiredVelocity, maxHoverSpeed);
    vec3 v = Movement(m_physicsVelocity, desired, hoverAcceleration * dt);
    // Has to run before the next line reads the height. If it finds nothing to go by, the earlier
    // target stays in force.
    ComputeHoverTarget(dt);
    // The height gap is added as a speed, so a target 0.5 above the character adds 0.5 upwards and
    // the pull fades as the gap closes.
    v.y += m_hoverTargetHeight - m_scheduledTransform.position.y;
    return v;
}

vec3 C::PhysHovering::ComputeVelocity(float dt) { return Character().HoverVelocity(dt); }

vec3 C::PhysAscending::ComputeVelocity(float dt) {
    C& c = Character();
    vec3 v = c.HoverVelocity(dt);
    // Far below the target the height gap would give a very high climbing speed. Just the upward
    // part is limited.
    if (v.y > c.maxHoverSpeed)
        v.y = c.maxHoverSpeed;
    return v;
}

void C::ComputeHoverTarget(float dt) {
    const KitPhysicsWorld* physics = PhysicsOf();
    if (physics == nullptr)
        return;
    const vec3 p = m_scheduledTransform.position;
    const quat& rotation = m_scheduledTransform.rotation;
    const vec3 forward = quat::Rotate(vec3(0.0f, 0.0f, 1.0f), rotation);
    const vec3 right = quat::Rotate(vec3(1.0f, 0.0f, 0.0f), rotation);
    float floor = kLowestFloat;
    const PhysicsTileManager* tiles = physics->GetTileManager();
    float water = 0.0f;
    if (tiles != nullptr && tiles->GetWaterPlaneHeight(&water))
        floor = water;
    bool found = false;
    const vec3 from = p + vec3(0.0f, 2.0f, 0.0f);
    // The ray starts 2 above the origin and aims at a point 2 ahead of it, 45 degrees down for an
    // upright character. It thus sees rising ground before the character is over it.
    const vec3 to = from + NormalisedOr(p + forward * 2.0f - from, vec3(0.0f, -1.0f, 0.0f)) * 50.0f;
    RayHit hit;
    if (physics->CastRay(from, to, &hit, 1, kQUERY_Static, nullptr) > 0) {
        found = true;
        floor = Max(floor, hit.position.y);
    }
    for (const float side : {2.0f, -2.0f}) {
        float height = 0.0f;
        // The side samples start 50 above the character, so terrain that is higher than it on one
        // side is found as well.
        if (physics->GetGroundHeight(p + right * side + vec3(0.0f, 50.0f, 0.0f), &height, hoverOverHeightfieldOnly)) {
            found = true;
            floor = Max(floor, height);
        }
    }
    // Water alone does not count as a find. Over water with no ground below, the target height
    // stays as it was.
    if (!found)
        return;
    const float bottom = minHoverHeight + Max(GetHoverFloorHeight(), floor);
    const float y = p.y;
    // Above the bottom the target sinks at a steady rate: y 10, speed 3 and dt 0.1 give 9.7. Below
    // it a share of the gap is closed: y 6, bottom 8, rise speed 2 and dt 0.1 give 6 + 2 * 2 * 0.1
    // = 6.4.
    m_hoverTargetHeight = y > bottom ? y - hoverFallSpeed * dt : y + (bottom - y) * hoverRiseSpeed * dt;
}

vec3 C::PhysDescending::ComputeVelocity(float dt) { return Character().DescentVelocity(*this, dt); }

// Two sphere casts decide the step: one straight down feeds the regulator for the sink rate, the
// other along the actual motion detects the touchdown. The outcome goes to the state's flags,
// which the transition table reads in Tick.
vec3 C::DescentVelocity(PhysDescending& state, float dt) {
    // The movement without the vertical part of the current velocity. The
    // descent sets its own sink rate every step: carrying the last vertical
    // velocity over as well would add the sink rate up tick after tick, and
    // the descent would not keep to MaxDescent x |gravity|.
    const vec3 desired = ClampHorizontal(m_desiredVelocity, maxAirSpeed);
    vec3 current = m_physicsVelocity;
    current.y = 0.0f;
    const vec3 m = Movement(current, desired, hoverAcceleration * dt);

    const KitPhysicsWorld* physics = PhysicsOf();
    if (physics == nullptr)
        return m;
    const float fall = maxDescent * physics->Gravity().Length();
    const float radius = capsuleRadius;
    const vec3 e = GetProxyPosition();
    // Within a tile the span between its lowest and highest point is enough to get from any height
    // on it down to the ground.
    float reach = kUnknownReach;
    if (const PhysicsTerrainTile* tile = physics->GetTileAt(e)) {
        float height = 0.0f;
        float lowest = 0.0f;
        float highest = 0.0f;
        if (tile->GetHeightAt(e, &height) && tile->GetHeightRange(&lowest, &highest))
            reach = highest - lowest;
    }
    const Entity* own = GetEntity();
    Array<RayHit> hits;
    const vec3 downFrom = e + vec3(0.0f, radius - 0.01f, 0.0f);
    const vec3 downTo = e - vec3(0.0f, reach, 0.0f);
    physics->LinearCastSphere(downFrom, radius, downTo, hits, kQUERY_Obstruction, false);
    const RayHit* below = UsableHit(hits, own);
    // With nothing in reach there is no distance to regulate, so the descent goes at its full
    // rate.
    if (below == nullptr)
        return m + vec3(0.0f, -fall, 0.0f);

    const float d = (radius + reach) * below->fraction * CastShare(*physics, downFrom, downTo);
    const float error = -d;
    // The index marks the newest of the last four errors, so the previous one must be read before
    // the index moves on. The sum of the four, times dt, serves as the integral part.
    const float previous = regulatorErrors[regulatorIndex];
    regulatorIndex = (regulatorIndex + 1) % 4;
    regulatorErrors[regulatorIndex] = error;
    const float sum = regulatorErrors[0] + regulatorErrors[1] + regulatorErrors[2] + regulatorErrors[3];
    float n = regulatorKp * error + regulatorKi * dt * sum;
    if (regulatorKd != 0.0f && dt > 0.0f)
        n += regulatorKd * (error - previous) / dt;
    // Far from the ground the error is large and the sink rate is held at fall. With a
    // proportional gain of 1 and fall 4, a distance of 10 gives -4 and a distance of 1 gives -1,
    // which softens the landing.
    if (n < 0.0f)
        n = Max(n, -fall);

    // Root motion counts for where the character is heading, but it is left out of the returned
    // value, because RunUpdate adds it separately.
    const vec3 p = m + vec3(0.0f, n, 0.0f) + quat::Rotate(m_rootMotionVelocity, m_scheduledTransform.rotation);
    const vec3 s = NormalisedOr(p, vec3(0.0f, 0.0f, -1.0f));
    const vec3 alongFrom = e + vec3(0.0f, radius, 0.0f);
    const vec3 alongTo = e + s * reach;
    // Refills hits, so below points at stale data from here on. Its distance has been saved in d.
    physics->LinearCastSphere(alongFrom, radius, alongTo, hits, kQUERY_Obstruction, false);
    const RayHit* along = nullptr;
    if (hits.Count() > 0)
        along = hits[0].entity.Peek() != own || own == nullptr ? &hits[0] : (hits.Count() > 1 ? &hits[1] : nullptr);
    const float a =
        along != nullptr ? (radius + reach) * along->fraction * CastShare(*physics, alongFrom, alongTo) : d;
    // The obstacle lies within this step's travel: at a speed of 6 and a dt of 1/30, within 0.2
    // units.
    if (along != nullptr && a <= p.Length() * dt) {
        if (m_proxy != nullptr) {
            m_proxy->SetStaticFriction(3.0f);
            m_proxy->SetApproachLimit(-0.9f, 0.05f);
        }
        // The completion moves the transform: no worker writes one.
        if (a > 1e-5f) {
            m_touchDownPosition = e + s * a;
            m_touchDownPending = true;
        }
        ClearRootMotion();
        state.touchedDown = true;
        return vec3();
    }
    // Coming to rest on a surface without a touchdown: hardly any vertical speed, and support from
    // the last completed step. The table then moves on to PhysFalling, whose rows sort out the
    // landing.
    if (std::fabs(p.y) < 0.5f && (m_supportState == kSupported || m_supportState == kSliding)) {
        state.grounded = true;
        return m;
    }
    return m + vec3(0.0f, n, 0.0f);
}

vec3 C::PhysRootOnly::ComputeVelocity(float) {
    const auto* parent = Character().GetParent();
    // A parent that is not a physics component has no velocity to pass on, so the character gets
    // zero, as it does without a parent.
    const auto* physics = parent != nullptr && parent->IsA(CoPhysics::StaticType()) ? static_cast<const CoPhysics*>(parent)
                                                                                   : nullptr;
    return physics != nullptr ? physics->GetVelocity() : vec3();
}

}  // namespace Yx
