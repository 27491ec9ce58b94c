// CoCombatReservation: keys, life cycle, slot layout, the per-tick update,
// slot validities and the slot rays.
#include "game/ai/co_combat_reservation.h"

#include <bit>
#include <cmath>

#include "core/box3.h"
#include "core/math_util.h"
#include "core/matrix44.h"
#include "core/random_generator.h"
#include "core/string.h"
#include "core/trace.h"
#include "game/ai/ai_controller_link.h"
#include "navigation/navigation_graph.h"
#include "navigation/navigation_queries.h"
#include "navigation/terrain_graph.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/sync_state.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/any.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"
#include "physics/components/co_physics.h"
#include "physics/components/co_physics_rigid_body.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/raycast_queue.h"
#include "sim/sim_world.h"

namespace Yx {

YX_RTTI_DEFINE(CoCombatReservation, Component)

namespace {

constexpr const char* kReservationRecord = "CoCombatReservation";
constexpr float kTwoPiSingle = 6.2831855f;
// Stride in which StaticRadiusAt steps down from kMaxRadius; a smaller one finds finer radii at
// the cost of more navigation queries.
constexpr float kProbeStep = 0.5f;
constexpr float kSqrtTwo = 1.4142135f;
constexpr int32_t kSlotRayHits = 8;
constexpr int32_t kSlotRayQuery = RaycastQueue::kQueryCharacter;  // 23
constexpr float kSlotOffsetOnFixedBodies = 1.5f;

// Once-only report bits.
enum : uint32_t {
    // Each report needs a bit of its own in m_reported, or one warning would silence another.
    kReportPeriod = 1u << 0,
    kReportNoSlots = 1u << 1,
    kReportFlatBox = 1u << 2,
    kReportTooMany = 1u << 3,
    kReportActiveSlots = 1u << 4,
};

const CoPhysics* PhysicsOf(const Entity* entity) {
    return static_cast<const CoPhysics*>(Entity::GetComponent(entity, CoPhysics::StaticType()));
}

// True while the trace records lines about the component's world.
bool Traced(const Component& component) {
    return component.GetEntity() != nullptr && IsSyncTraced(component.GetEntity()->GetWorld());
}

void WriteLine(const String& line) {
    if (SyncTraceSink* sink = GetSyncTraceSink())
        sink->Append(line.CStr(), line.Length());
}

// Whether rays can be cast: a physics world, or a caster installed in its
// place.
bool CanCast(const RaycastQueue& queue) {
    if (queue.physicsWorld != nullptr)
        return true;
    // The installed caster can be read only by swapping it out, so it is put back at once. No ray
    // may be cast between the two calls, as none is installed then.
    const RaycastQueue::RayCaster* caster = RaycastQueue::SetRayCaster(nullptr);
    RaycastQueue::SetRayCaster(caster);
    return caster != nullptr;
}

}  // namespace

const AttributeList& CoCombatReservation::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoCombatReservation, Component>([](AttributeDeclarer<CoCombatReservation>& d) {
        using C = CoCombatReservation;
        const auto number = [&](const char* name, float C::*member, float value) -> Attribute& {
            return d.Add(new FiniteAttribute<float>(MemberOffset<C>(member), name, kReservationRecord))
                .SetDefault(Any::MakeFloat(value));
        };
        d.Member("NumSlots", &C::numSlots).SetDefault(Any::Make(uint32_t(5)));
        d.Member("AllowedReservations", &C::allowedReservations)
            .SetDefault(Any::Make(uint32_t(0)))
            .SetDescription("Number of allowed reservations.  0 means use the same as the number of slots.");
        d.Member("ActiveReservations", &C::activeReservations)
            .SetDefault(Any::Make(uint32_t(0)))
            .SetDescription(
                "How many bodies are allowed to take up reservations.  0 means same as allowed "
                "reservations.");
        // Goes through SetActiveSlots instead of the plain member; BuildSlots applies the kept
        // setting again once the slots exist.
        d.Accessor<uint32_t>(
             "ActiveSlots", [](const C& c) { return c.GetActiveSlots(); },
             [](C& c, const uint32_t& count) { c.SetActiveSlots(count); })
            .SetDefault(Any::Make(uint32_t(0)))
            .SetDescription("Number of allowed active slots.  0 means use the same as the number of slots.");
        d.Member("ActiveSlotUpdatePeriod", &C::activeSlotUpdatePeriod)
            .SetDefault(Any::Make(int32_t(30)))
            .SetDescription("Delay between active slot updates (in TICKS!).");
        d.Member("SlotPattern", &C::slotPattern).SetDefault(Any::Make(kRSP_Circle));
        number("SlotOffset", &C::slotOffset, 0.0f);
        d.Member("SlotPoints", &C::slotPoints);
        d.Member("SlotNormals", &C::slotNormals);
        number("RectangleSlotScale", &C::rectangleSlotScale, 1.0f)
            .SetDescription(
                "When using the rectangle slot pattern, this value scales the bounding box of the object "
                "when creating the points.");
        number("DebugDrawHeight", &C::debugDrawHeight, 1.0f);
        d.Member("MeleeCirclingLayout", &C::meleeCirclingLayout)
            .SetDescription("Layout for melee units waiting for a reservation");
        d.Member("ChaseCirclingLayout", &C::chaseCirclingLayout).SetDescription("Layout for high speed chases");
        d.Member("UsesPrimaryAttacker", &C::usesPrimaryAttacker)
            .SetDefault(Any::Make(false))
            .SetDescription(
                "If uses primary attacker, only one attacker is allowed to attack at full rate, everyone "
                "else is gonna attack less frequently");
        d.Member("DefaultSlotIndex", &C::defaultSlotIndex)
            .SetDefault(Any::Make(int32_t(-1)))
            .SetDescription("Slot to use for ai calculations");
        d.Add(new FiniteAttribute<vec3>(MemberOffset<C>(&C::noReservationOffset), "NoReservationOffset",
                                        kReservationRecord))
            .SetDefault(Any::Make(vec3(0.0f, 0.0f, 0.0f)))
            .SetDescription("When an attacker can't bind to a reservation, use this offset to path to.");
        number("ValidSlotYDiff", &C::validSlotYDiff, -1.0f)
            .SetDescription("When set, a slot below the entity position by this much or greater is invalid.");
        number("MeleeSlotCircleRadius", &C::meleeSlotCircleRadius, 0.0f);
        d.Member("ForceNeighborsRequired", &C::forceNeighborsRequired).SetDefault(Any::Make(uint32_t(0xFFFFFFFFu)));
    });
}

CoCombatReservation::CoCombatReservation()
    : slotPoints(kMEMTAG_Gameplay),
      slotNormals(kMEMTAG_Gameplay),
      m_slots(kMEMTAG_Gameplay),
      m_records(kMEMTAG_Gameplay),
      m_activeList(kMEMTAG_Gameplay) {}

CoCombatReservation::~CoCombatReservation() {
    // The dispatcher drains between passes, so the queue is idle here.
    delete m_rays;
}

CoCombatReservation* CoCombatReservation::Of(const Entity* entity) {
    return entity != nullptr ? entity->GetComponent<CoCombatReservation>() : nullptr;
}

void CoCombatReservation::ReportOnce(uint32_t bit, const char* text) {
    if ((m_reported & bit) != 0)
        return;
    m_reported |= bit;
    const Entity* self = GetEntity();
    Trace::Printf(TT_Gameplay, TL_Warning, "CoCombatReservation %s: %s", self != nullptr ? self->CStr() : "-", text);
}

// The floor of 1 keeps the modulo in OnAdded from dividing by zero and the countdown in Tick from
// being reset to a negative value.
int32_t CoCombatReservation::Period() const { return activeSlotUpdatePeriod > 0 ? activeSlotUpdatePeriod : 1; }

// ---- Life cycle.

void CoCombatReservation::OnAdded() {
    Entity* self = GetEntity();
    meleeCirclingLayout.SetTarget(self);
    chaseCirclingLayout.SetTarget(self);
    if (activeSlotUpdatePeriod <= 0)
        ReportOnce(kReportPeriod, "an ActiveSlotUpdatePeriod of 0 or less counts as 1");
    // A random start spreads the shuffles of many components over different ticks: a period of 30
    // starts between 0 and 29. The draws come from the component's generator, so their number and
    // order must stay the same on every lock-step peer.
    m_activeCountdown = int32_t(GetRNG().Next() % uint32_t(Period()));
    // More slots mean more rays and so a longer period: 5 slots give 5 / 2 + 10 = 12 ticks. The
    // constant also keeps the modulo below from dividing by zero.
    m_rayPeriod = int32_t(numSlots / 2 + 10);
    m_rayCountdown = int32_t(GetRNG().Next() % uint32_t(m_rayPeriod));
    // Adding the component again replaces the queue instead of leaking the earlier one.
    delete m_rays;
    // A world of another class gives a queue without a physics world; CanCast then depends on an
    // installed caster.
    auto* world = self != nullptr ? dynamic_cast<SimWorld*>(self->GetWorld()) : nullptr;
    m_rays = new RaycastQueue(world != nullptr ? dynamic_cast<KitPhysicsWorld*>(world->GetPhysicsWorld()) : nullptr);
    if (m_rays != nullptr) {
        m_rays->traceResults = true;
        m_rays->label.Printf("RC:%s", self != nullptr ? self->CStr() : "");
    }
    // -1 stands for not chosen; the middle index is taken, 2 for the default five slots.
    if (defaultSlotIndex == -1)
        defaultSlotIndex = int32_t(numSlots / 2);
}

void CoCombatReservation::OnEntityCreated() {
    const CoPhysics* physics = PhysicsOf(GetEntity());
    // An entity without physics gets no slots from here.
    if (physics == nullptr)
        return;
    BuildSlots();
    const auto* body = dynamic_cast<const CoPhysicsRigidBody*>(physics);
    // Stored positions do not contain the offset; SlotPoint adds it on each read, so setting it
    // after BuildSlots still moves every slot outwards. An offset of exactly 0 counts as not set.
    if (body != nullptr && body->IsFixed() && body->ProscribesPathNodes() && slotOffset == 0.0f)
        slotOffset = kSlotOffsetOnFixedBodies;
}

void CoCombatReservation::SetRegionMask(uint32_t mask) {
    m_regionMask = mask;
    // The change is applied at the start of the next Tick, not here, so several calls before it
    // cost one update.
    m_regionChanged = true;
}

// ---- Slot layout.

void CoCombatReservation::BuildSlots() {
    // The slot count follows the pattern: one for each given point, and an even number for a
    // rectangle, whose opposite sides get equal shares, so 5 becomes 6.
    if (slotPattern == kRSP_Points)
        numSlots = slotPoints.Count();
    else if (slotPattern == kRSP_Rectangle && (numSlots & 1u) != 0)
        ++numSlots;
    // Emptied first, so that the resize below makes fresh slots and records and no reservation of
    // an earlier layout survives.
    m_slots.Resize(0);
    m_records.Resize(0);
    if (!m_slots.TryResize(numSlots)) {
        ReportOnce(kReportTooMany, "NumSlots is beyond what can be made; no slots");
        // With zero slots the limits below also come out as zero, so no record is made.
        numSlots = 0;
    }
    // From here on activeReservations <= allowedReservations <= numSlots holds. With 5 slots, a
    // setting of 0 becomes 5 and a setting of 8 is cut to 5. The result is written back over the
    // setting, so a later BuildSlots starts from it.
    allowedReservations = allowedReservations == 0 ? numSlots : Min(allowedReservations, numSlots);
    if (activeReservations == 0)
        activeReservations = allowedReservations;
    // More active reservations than records could only reserve nothing.
    activeReservations = Min(activeReservations, allowedReservations);
    m_records.Resize(allowedReservations);
    if (numSlots == 0)
        ReportOnce(kReportNoSlots, "no slots: nothing can be reserved");

    const CoPhysics* physics = PhysicsOf(GetEntity());
    const float physicsRadius = physics != nullptr ? physics->GetCollisionRadius() : 0.0f;
    if (numSlots > 0) {
        switch (slotPattern) {
            case kRSP_Rectangle:
                // LayRectangle refuses before it writes any slot, so the circle starts from
                // untouched ones.
                if (!LayRectangle()) {
                    ReportOnce(kReportFlatBox, "a rectangle without width and depth: the slots make a circle");
                    LayCircle(physicsRadius);
                }
                break;
            case kRSP_Points:
                LayPoints();
                break;
            case kRSP_Circle:
            default:
                // A positive melee radius takes the place of the physics radius, for this pattern
                // alone.
                LayCircle(meleeSlotCircleRadius > 0.0f ? meleeSlotCircleRadius : physicsRadius);
                break;
        }
    }
    // Comes last, because the setting has to be applied to the slots just made.
    SetActiveSlots(m_activeSlotsSetting);
}

// Spreads the slots evenly from the +x axis towards +z, in local space. Four slots at radius 2
// land on (2,0,0), (0,0,2), (-2,0,0) and (0,0,-2), apart from rounding. A radius of 0 puts them
// all on the centre, yet their normals still point apart.
void CoCombatReservation::LayCircle(float radius) {
    const float step = kTwoPiSingle / float(m_slots.Count());
    for (uint32_t i = 0; i < m_slots.Count(); ++i) {
        const float angle = step * float(i);
        const vec3 direction(Cos(angle), 0.0f, Sin(angle));
        m_slots[i].normal = direction;
        m_slots[i].position = direction * radius;
    }
}

// Shares the slots among the four sides by length. A box 3 wide and 1 deep with 8 slots has a
// perimeter of 8, so each long side gets ceil(3 / 8 * 8) = 3 and each short side 4 - 3 = 1. Needs
// an even numSlots that matches the slot array, which BuildSlots sees to.
bool CoCombatReservation::LayRectangle() {
    const CoPhysics* physics = PhysicsOf(GetEntity());
    Box3 box{};
    if (physics != nullptr)
        physics->GetLocalAabb(box);
    const float u = (box.max.x - box.min.x) * rectangleSlotScale;
    const float v = (box.max.z - box.min.z) * rectangleSlotScale;
    const float w = 2.0f * (u + v);
    // The box starts zeroed, so missing physics ends here with a perimeter of 0. The negated test
    // also turns away NaN.
    if (!(w > 0.0f) || !std::isfinite(w))
        return false;
    const float cx = (box.min.x + box.max.x) * 0.5f;
    const float cz = (box.min.z + box.max.z) * 0.5f;
    const uint32_t half = numSlots / 2;
    uint32_t nx = 0;
    uint32_t nz = 0;
    if (u > v) {
        // The longer side rounds up and the other takes the rest. The cap at half keeps the
        // unsigned subtraction from wrapping around.
        nx = Min(uint32_t(std::ceil(double(u) / double(w) * double(numSlots))), half);
        nz = half - nx;
    } else {
        nz = Min(uint32_t(std::ceil(double(v) / double(w) * double(numSlots))), half);
        nx = half - nz;
    }
    uint32_t i = 0;
    // The index runs on through all four sides, and nx + nz equals half, so the two loops together
    // fill each slot once.
    for (uint32_t side = 0; side < 2; ++side)
        for (uint32_t k = 1; k <= nx; ++k, ++i) {
            // Dividing by nx + 1 keeps the slots off the corners: three slots on a side 3 long lie
            // at -0.75, 0 and 0.75 from its middle.
            m_slots[i].position =
                vec3(cx - u / 2.0f + float(k) * u / float(nx + 1), 0.0f, side == 0 ? cz - v / 2.0f : cz + v / 2.0f);
            m_slots[i].normal = vec3(0.0f, 0.0f, side == 0 ? -1.0f : 1.0f);
        }
    for (uint32_t side = 0; side < 2; ++side)
        for (uint32_t k = 1; k <= nz; ++k, ++i) {
            m_slots[i].position =
                vec3(side == 0 ? cx - u / 2.0f : cx + u / 2.0f, 0.0f, cz - v / 2.0f + float(k) * v / float(nz + 1));
            m_slots[i].normal = vec3(side == 0 ? -1.0f : 1.0f, 0.0f, 0.0f);
        }
    return true;
}

void CoCombatReservation::LayPoints() {
    for (uint32_t i = 0; i < m_slots.Count(); ++i) {
        const vec3& point = slotPoints[i];
        m_slots[i].position = point;
        if (!slotNormals.IsEmpty()) {
            // Fewer normals than points are used in turn: with two normals, points 0 to 3 take
            // normals 0, 1, 0 and 1.
            m_slots[i].normal = slotNormals[i % slotNormals.Count()];
        } else {
            const float length = point.Length();
            // Without given normals a slot faces away from the local origin: (3,0,4) gives
            // (0.6,0,0.8). A point almost on the origin has no usable direction and keeps its own
            // tiny vector, which avoids dividing by nearly zero.
            m_slots[i].normal = length < 1.0e-5f ? point : point * (1.0f / length);
        }
    }
}

// Degrees are absolute, but the slots are turned in place by the difference: going from 30 to 45
// turns them by 15. A value that is not finite is refused, because it would spoil the stored
// positions for good.
void CoCombatReservation::SetSlotRotation(float degrees) {
    if (!std::isfinite(degrees) || degrees == m_slotRotation)
        return;
    const mat4 turn = mat4::RotationY(degrees - m_slotRotation);
    for (Slot& slot : m_slots) {
        slot.position = turn.TransformVector(slot.position);
        slot.normal = turn.TransformVector(slot.normal);
    }
    m_slotRotation = degrees;
}

// ---- Geometry.

vec3 CoCombatReservation::SlotPoint(uint32_t index, float extra, bool worldSpace) const {
    // The index is not checked here; callers must keep it below the slot count.
    const Slot& slot = m_slots[index];
    const vec3 local = slot.position + slot.normal * (slotOffset + extra);
    CoTransform* transform = GetEntity() != nullptr ? GetEntity()->GetCoTransform() : nullptr;
    if (!worldSpace || transform == nullptr)
        return local;
    // Circle slots move with the entity but do not turn with it, whereas the other patterns follow
    // its orientation too.
    if (slotPattern == kRSP_Circle)
        return local + transform->GetAbsPosition();
    return quat::Rotate(local, transform->GetAbsOrientation()) + transform->GetAbsPosition();
}

vec3 CoCombatReservation::SlotWorldNormal(uint32_t index) const {
    const Slot& slot = m_slots[index];
    CoTransform* transform = GetEntity() != nullptr ? GetEntity()->GetCoTransform() : nullptr;
    // Has to follow the same rule as SlotPoint, or the normals would no longer fit the world
    // positions they are used with.
    if (slotPattern == kRSP_Circle || transform == nullptr)
        return slot.normal;
    return quat::Rotate(slot.normal, transform->GetAbsOrientation());
}

bool CoCombatReservation::GetNavigableSlotPoint(int32_t index, vec3& out) const {
    CoTransform* transform = GetEntity() != nullptr ? GetEntity()->GetCoTransform() : nullptr;
    // The sign is tested before the conversion, as -1 would otherwise become a huge unsigned
    // index.
    if (index < 0 || uint32_t(index) >= m_slots.Count() || transform == nullptr)
        return false;
    const vec3 point =
        quat::Rotate(m_slots[uint32_t(index)].position, transform->GetAbsOrientation()) + transform->GetAbsPosition();
    if (!GetNavigationQueries().IsNavigablePosition(point, 0.0f))
        return false;
    // Written only on success, so the caller's value survives a failure. The point is the slot's
    // bare position, without slotOffset.
    out = point;
    return true;
}

float CoCombatReservation::SmallerRadius(const Slot& slot) const { return Min(slot.staticRadius, slot.dynamicRadius); }

// StaticRadiusAt answers -1 for a spot that is not navigable, so a slot needs both radii above
// zero to be valid.
bool CoCombatReservation::IsSlotValid(uint32_t index) const { return SmallerRadius(m_slots[index]) > 0.0f; }

uint32_t CoCombatReservation::CountValidSlots() const {
    uint32_t count = 0;
    for (uint32_t i = 0; i < m_slots.Count(); ++i)
        count += IsSlotValid(i) ? 1u : 0u;
    return count;
}

float CoCombatReservation::ValidRadiusFor(const Slot& slot, const Entity* entity) const {
    // An entity does not block itself: with a static radius of 2 and a dynamic one of 0.5, the
    // slot's own blocker gets 2 and anyone else 0.5.
    if (entity != nullptr && slot.blocker.Peek() == entity)
        return slot.staticRadius;
    return SmallerRadius(slot);
}

bool CoCombatReservation::Fits(const Slot& slot, float radius, const Entity* entity) const {
    // Measured radii stop at kMaxRadius, so the demand is capped there as well; a larger unit
    // could otherwise fit nowhere.
    return ValidRadiusFor(slot, entity) >= Min(radius, kMaxRadius);
}

// ---- The tick.

void CoCombatReservation::Tick(float) {
    // The order matters: validities are refreshed before pending reassignments, so slots are
    // handed out by this tick's radii. The rays go last, and their results are taken up by
    // UpdateSlotValidities in a later Tick.
    if (m_regionChanged)
        ApplyRegionChange();
    UpdateSlotValidities();
    if (m_reassignPending)
        ReassignSlots();
    UpkeepPrimaryAttacker();
    if (--m_activeCountdown <= 0) {
        ShuffleActiveSlots();
        m_activeCountdown = Period();
    }
    if (--m_rayCountdown <= 0) {
        QueueSlotRays();
        m_rayCountdown = m_rayPeriod;
    }
}

void CoCombatReservation::UpkeepPrimaryAttacker() {
    Entity* primary = m_primary.Peek();
    // A primary that is gone or has lost its controller is replaced by the first attacker, in
    // record order, that still has a controller and holds a slot. If there is none, m_primary
    // stays as it is and the search repeats on the next tick.
    bool needed = primary == nullptr || AIControllerLink::Of(primary) == nullptr;
    for (uint32_t i = 0; i < m_records.Count(); ++i) {
        Entity* attacker = m_records[i].attacker.Peek();
        if (attacker == nullptr)
            continue;
        if (AIControllerLink::Of(attacker) == nullptr) {
            // An attacker without a controller cannot use its reservation, so the record is freed
            // even when the primary is fine.
            ReleaseReservation(int32_t(i));
            continue;
        }
        if (needed && m_records[i].slot != -1) {
            m_primary.Set(attacker);
            needed = false;
        }
    }
}

void CoCombatReservation::HashSyncState(SyncStateHash& hash) const {
    // Peers compare these hashes, so the fields must go in with the same order and types
    // everywhere; a new lock-step field belongs here too.
    hash.Word(m_regionMask);
    hash.Bool(m_regionChanged);
    hash.Float(m_slotRotation);
    hash.Int(m_activeCountdown);
    hash.Int(m_rayCountdown);
    hash.Bool(m_reassignPending);
    for (const Slot& slot : m_slots) {
        hash.Vec3(slot.position);
        hash.Int(slot.reservation);
        hash.Float(slot.staticRadius);
        hash.Float(slot.dynamicRadius);
        hash.Word(slot.nextStaticCheck);
    }
    for (const Record& record : m_records) {
        hash.Word(uint32_t(record.attacker.Handle()));
        hash.Int(record.slot);
        hash.Float(record.radius);
        hash.Bool(record.reassign);
    }
    for (int32_t slot : m_activeList)
        hash.Int(slot);
}

// ---- Slot validities.

float CoCombatReservation::StaticRadiusAt(const vec3& point, const vec3& normal) const {
    const NavigationQueries& queries = GetNavigationQueries();
    if (!queries.IsNavigablePosition(point, 0.0f))
        return -1.0f;
    // Goes from large to small, so the first radius that passes is the largest one. Were
    // kMaxRadius 2, the tries would be 2, 1.5, 1 and 0.5. The probe lies d out along the normal,
    // so a circle of radius d around it just touches the slot point.
    for (int32_t step = int32_t(kMaxRadius / kProbeStep); step >= 1; --step) {
        const float d = float(step) * kProbeStep;
        const vec3 probe = point + normal * d;
        const NavigationGraph* graph = nullptr;
        uint32_t node = 0;
        const bool onGraph = queries.FindGraphNode(probe, graph, node) && graph != nullptr;
        if (!onGraph || graph->IsNavMesh()) {
            // The queries' own clearance: the graph under the probe (nothing
            // off the grid).
            if (queries.HasClearance(probe, d))
                return d;
            continue;
        }
        // The first try asks for a cell's diagonal on top of d; the finer test at the cell's edge
        // below runs only when this fails.
        if (graph->HasClearance(probe, d + kSqrtTwo, node))
            return d;
        // Whatever is not a nav mesh is taken for a terrain graph, without a check; another kind
        // of graph would need its own branch before this cast.
        const auto* terrain = static_cast<const TerrainGraph*>(graph);
        const vec3 local = probe - terrain->GetOrigin();
        // Offset from the middle of the one-unit cell, from -0.5 up to 0.5: a local x of 3.25
        // gives 3.25 - 3 - 0.5 = -0.25.
        const float px = local.x - std::floor(local.x) - 0.5f;
        const float pz = local.z - std::floor(local.z) - 0.5f;
        const float t = TerrainGraph::DistanceToCellEdge(px, pz, normal.x, normal.z);
        const vec3 edge = probe + vec3(normal.x * t, 0.0f, normal.z * t);
        // Moving the probe on by t to the cell's edge lets the circle grow by t and still touch
        // the slot point, hence d + t, capped so that no radius exceeds kMaxRadius.
        if (graph->HasClearance(edge, d + t, node))
            return Min(d + t, kMaxRadius);
    }
    return -1.0f;
}

void CoCombatReservation::UpdateSlotValidities() {
    Entity* self = GetEntity();
    if (self == nullptr || self->GetWorld() == nullptr)
        return;
    // A batch that was left out counts as arrived, so the dynamic radii are refreshed without a
    // trace as well.
    const bool results = m_skippedBatch || (m_rays != nullptr && !m_rays->busy &&
                                            (!m_rays->results.IsEmpty() || !m_rays->originResults.IsEmpty()));
    const uint32_t now = self->GetWorld()->ElapsedTicks();
    bool anyDue = results;
    for (const Slot& slot : m_slots)
        anyDue = anyDue || now >= slot.nextStaticCheck;
    // Leaves before any trace line is written when no slot is due and no results came.
    if (!anyDue)
        return;
    const bool traced = Traced(*this);
    String line;
    if (traced) {
        line = "Updating slot validities: ";
        AppendSyncTraceName(line, self->CStr());
        line.AppendChar(' ');
        AppendSyncTraceHex(line, CountValidSlots());
        line.AppendChar('\n');
        WriteLine(line);
    }
    bool changed = false;
    for (uint32_t i = 0; i < m_slots.Count(); ++i)
        UpdateSlotValidity(i, now >= m_slots[i].nextStaticCheck, results, changed);
    if (traced) {
        line = "Updated slot validities: ";
        AppendSyncTraceName(line, self->CStr());
        line.AppendChar(' ');
        AppendSyncTraceHex(line, CountValidSlots());
        line.AppendChar('\n');
        WriteLine(line);
    }
    if (results) {
        // Cleared after the loop, since each slot reads its own hits from the queue.
        if (m_rays != nullptr && !m_rays->busy)
            m_rays->Clear();
        m_skippedBatch = false;
    }
    // Reviewed once after all slots are updated, so the review sees no mixture of old and new
    // radii.
    if (changed)
        ReviewReservations();
}

void CoCombatReservation::UpdateSlotValidity(uint32_t index, bool due, bool results, bool& changed) {
    if (!due && !results)
        return;
    Slot& slot = m_slots[index];
    const bool traced = Traced(*this);
    const EntityWorld* world = GetEntity()->GetWorld();
    WriteSyncTraceHexLine(world, "Updating slot validity: ", index);
    // Both values are taken before the updates below overwrite them; they decide whether the slot
    // counts as changed.
    const float oldSmaller = SmallerRadius(slot);
    const bool hadBlocker = !slot.blocker.IsEmpty();
    if (due) {
        slot.staticRadius = StaticRadiusAt(SlotPoint(index, 0.0f, true), SlotWorldNormal(index));
        slot.nextStaticCheck = world->ElapsedTicks() + kStaticCheckTicks;
        WriteSyncTraceHexLine(world, "Updated static radius: ", std::bit_cast<uint32_t>(slot.staticRadius));
    }
    if (results) {
        // The radius opens up fully whatever the rays hit.
        slot.dynamicRadius = kMaxRadius;
        // The slot's hits only feed the trace.
        if (m_rays != nullptr && index < m_rays->results.Count()) {
            HitList& hits = m_rays->results[index];
            for (uint32_t h = 0; h < hits.Count(); ++h) {
                RayHit& hit = hits[h];
                Entity* entity = hit.entity.IsEmpty() ? nullptr : hit.entity.Get();
                // A reference whose entity no longer resolves is emptied, traced or not.
                if (entity == nullptr)
                    hit.entity.Reset();
                if (!traced)
                    continue;
                String line("Dynamic valid distance hit: ");
                AppendSyncTraceHex(line, h);
                if (entity != nullptr)
                    AppendSyncTraceName(line, entity->CStr());
                else
                    line.Append("NULL");
                line.AppendChar(' ');
                // Traced as raw bits, so that even the smallest difference between two peers shows
                // up.
                AppendSyncTraceHex(line, std::bit_cast<uint32_t>(hit.fraction));
                line.AppendChar('\n');
                WriteLine(line);
            }
        }
        WriteSyncTraceHexLine(world, "Updated dynamic radius: ", std::bit_cast<uint32_t>(slot.dynamicRadius));
    }
    // A slot counts as changed when its smaller radius shrank or it had a blocker. One that merely
    // grew, from 1 to 2 say, ends here and causes no review.
    if (!(oldSmaller > SmallerRadius(slot)) && !hadBlocker)
        return;
    changed = true;
    WriteSyncTraceLine(world, "Slot updated, assigning blocker.");
    // Dropped before the Fits test below, so a holder that was the blocker is now measured by the
    // smaller radius too.
    slot.blocker.Reset();
    if (slot.reservation >= 0 && uint32_t(slot.reservation) < m_records.Count()) {
        Record& holder = m_records[uint32_t(slot.reservation)];
        Entity* attacker = holder.attacker.Peek();
        // The holder keeps its slot while it still fits. If the slot shrinks from 2 to 1, a holder
        // of radius 1.5 is asked to move, while one of radius 1 stays.
        if (attacker != nullptr && !Fits(slot, holder.radius, attacker))
            RequestReassignment(attacker);
    }
}

void CoCombatReservation::QueueSlotRays() {
    Entity* self = GetEntity();
    // A batch still in flight is left alone; Tick restarts the countdown regardless, so the next
    // attempt comes a full period later.
    if (m_rays == nullptr || m_rays->busy || self == nullptr)
        return;
    m_rays->Clear();
    // Only the trace reads the hits: without it the batch is left out and
    // its results count as come on the next update.
    if (!Traced(*this) || !CanCast(*m_rays)) {
        m_skippedBatch = true;
        return;
    }
    Array<vec3> starts(kMEMTAG_Gameplay);
    Array<vec3> ends(kMEMTAG_Gameplay);
    String line;
    for (uint32_t i = 0; i < m_slots.Count(); ++i) {
        const vec3 p = SlotPoint(i, 0.0f, true);
        const vec3 n = SlotWorldNormal(i);
        // The ray starts one unit behind the slot and one above it, then climbs one more unit
        // along its way. A slot at the origin with normal (1,0,0) gives a start of (-1,1,0) and an
        // end of (kMaxRadius - 1, 2, 0).
        const vec3 start(p.x - n.x, p.y - n.y + 1.0f, p.z - n.z);
        const vec3 end = start + n * kMaxRadius + vec3(0.0f, 1.0f, 0.0f);
        starts.PushBack(start);
        ends.PushBack(end);
        line = "Queuing dynamic raycast for CoCombatReservation: ";
        AppendSyncTraceName(line, self->CStr());
        line.AppendChar(' ');
        AppendSyncTraceVector(line, start);
        AppendSyncTraceVector(line, end);
        line.AppendChar('\n');
        WriteLine(line);
    }
    // The rays are in slot order, and UpdateSlotValidity reads the results by slot index. The
    // settings below must be in place before Submit hands the batch over.
    m_rays->SetRays(starts, ends, EntityRef());
    m_rays->keepIndex = true;
    m_rays->maxHits = kSlotRayHits;
    m_rays->query = kSlotRayQuery;
    auto* world = dynamic_cast<SimWorld*>(self->GetWorld());
    m_rays->Submit(world != nullptr ? &world->PassDispatcher() : nullptr);
}

}  // namespace Yx
