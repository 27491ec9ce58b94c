// CoCombatReservation: reservations, slot assignment, reassignment, the
// review, region changes, active slots and the slot queries.
#include <bit>

#include "core/math_util.h"
#include "core/random_generator.h"
#include "core/string.h"
#include "game/ai/co_combat_reservation.h"
#include "game/ai/combat_reservation_messages.h"
#include "game/combat/combat_physics.h"
#include "navigation/co_navigation.h"
#include "navigation/navigation_queries.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_handle.h"
#include "object/entity/message.h"
#include "object/entity/sync_trace_hooks.h"
#include "physics/components/co_physics.h"

namespace Yx {

namespace {

// The penalty is added to a squared distance, so it ranks slots and does not exclude them. A
// crowded slot at distance 2 scores 4 + 100000 = 100004 and loses to a clear slot 300 away, which
// scores 90000, but beats one 400 away at 160000.
constexpr float kNeighbourPenalty = 100000.0f;
// Compared with the angle to the slot normal, so it is a half-angle: the cone is 90 degrees wide
// in all.
constexpr float kSlotConeDegrees = 45.0f;
constexpr uint32_t kInlineExcluded = 64;

// An entity without a physics component gets radius 0, which NeighboursFor turns into no spacing
// unless a count is forced.
float AttackerRadius(const Entity* attacker) {
    const auto* physics = static_cast<const CoPhysics*>(Entity::GetComponent(attacker, CoPhysics::StaticType()));
    return physics != nullptr ? physics->GetCollisionRadius() : 0.0f;
}

// A missing entity or transform reads as the world origin, so callers need no null test but then
// measure from (0, 0, 0).
vec3 PositionOf(const Entity* entity) {
    CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    return transform != nullptr ? transform->GetAbsPosition() : vec3(0.0f, 0.0f, 0.0f);
}

void SendNewSlot(Entity* attacker) {
    if (attacker != nullptr)
        SendMessage(new NewCombatSlotMessage(), attacker);
}

}  // namespace

// ---- Records.

int32_t CoCombatReservation::FindReservation(const Entity* attacker) {
    // Records that resolved at the last scan still resolve while no handle
    // changed: only then are the lookups needed.
    if (EntityHandleTable::ChangeCount() != m_handleChanges) {
        // A handle that is not empty but no longer resolves belongs to an entity that is gone.
        // Only the handle is cleared here; slot numbers are left alone.
        for (Record& record : m_records)
            if (!record.attacker.IsEmpty() && record.attacker.Peek() == nullptr)
                record.attacker.Reset();
        m_handleChanges = EntityHandleTable::ChangeCount();
    }
    // The null test comes after the scan, so even a call with null brings the records up to date.
    if (attacker == nullptr)
        return -1;
    const EntityHandle handle = attacker->Handle();
    // The index returned is the value Slot::reservation stores. Records here are therefore emptied
    // in place and never removed, since a shift would make slots point at the wrong attacker.
    for (uint32_t i = 0; i < m_records.Count(); ++i)
        if (!m_records[i].attacker.IsEmpty() && m_records[i].attacker.Handle() == handle)
            return int32_t(i);
    return -1;
}

bool CoCombatReservation::HasReservation(const Entity* attacker) {
    return attacker != nullptr && FindReservation(attacker) >= 0;
}

// Resolves each reference itself and does not rely on the scan in FindReservation, so the count
// holds even when stale handles have not been cleared yet.
uint32_t CoCombatReservation::CountLiveReservations() const {
    uint32_t count = 0;
    for (const Record& record : m_records)
        count += record.attacker.Peek() != nullptr ? 1u : 0u;
    return count;
}

// Gives how many slots on each side should be free of reservations. 0xFFFFFFFF means no override;
// otherwise the radius decides: 0.5 gives 0, 2 gives 1 and 5 gives 2.
uint32_t CoCombatReservation::NeighboursFor(float radius) const {
    if (forceNeighborsRequired != 0xFFFFFFFFu)
        return forceNeighborsRequired;
    if (radius < 1.0f)
        return 0;
    return radius < 4.0f ? 1u : 2u;
}

// Looks at the slot itself (k = 0) and at the given number on both sides, treating the slots as a
// ring. With 8 slots, index 0 and one neighbour it tests 7, 0 and 1. There must be at least one
// slot, or the modulo divides by zero; callers pass an index taken from a loop over m_slots.
bool CoCombatReservation::ReservedNear(uint32_t index, uint32_t neighbours) const {
    const int64_t count = int64_t(m_slots.Count());
    // The cap keeps a huge forced count from walking the ring again and again.
    const int64_t reach = Min<int64_t>(int64_t(neighbours), count);
    for (int64_t k = -reach; k <= reach; ++k) {
        // The count is added because the remainder of a negative number is negative in C++: -1 % 8
        // is -1, and (-1 + 8) % 8 is 7.
        const int64_t at = ((int64_t(index) + k) % count + count) % count;
        if (m_slots[uint32_t(at)].reservation != -1)
            return true;
    }
    return false;
}

// Crowding rules a slot out here, while FindBestSlot only penalises it. An attacker is thus
// admitted only if a well spaced slot exists, yet may later be given a crowded one.
bool CoCombatReservation::HasFreeFittingSlot(const Entity* attacker, float radius) const {
    const uint32_t neighbours = NeighboursFor(radius);
    for (uint32_t i = 0; i < m_slots.Count(); ++i) {
        const Slot& slot = m_slots[i];
        if (slot.reservation != -1 || !Fits(slot, radius, attacker))
            continue;
        if (neighbours == 0 || !ReservedNear(i, neighbours))
            return true;
    }
    return false;
}

// The masks must be equal, not merely share a bit: 1 and 3 are different regions. An attacker
// without a reservation component of its own is never in another region.
bool CoCombatReservation::InOtherRegion(const Entity* attacker) const {
    const CoCombatReservation* own = Of(attacker);
    return own != nullptr && own->m_regionMask != m_regionMask;
}

// A holder passes whatever the limits say. For a newcomer both comparisons are strict because it
// is not counted yet: with 3 live reservations and 3 valid slots it is refused, even if
// activeReservations is 4.
bool CoCombatReservation::CanReserve(const Entity* attacker, float radius) {
    if (HasReservation(attacker))
        return true;
    if (InOtherRegion(attacker))
        return false;
    const uint32_t live = CountLiveReservations();
    return live < activeReservations && live < CountValidSlots() && HasFreeFittingSlot(attacker, radius);
}

bool CoCombatReservation::Reserve(Entity* attacker) {
    if (attacker == nullptr)
        return false;
    if (HasReservation(attacker))
        return true;
    // Without this test such an entity would go on with radius 0 and could be admitted.
    if (Entity::GetComponent(attacker, CoPhysics::StaticType()) == nullptr)
        return false;
    const float radius = AttackerRadius(attacker);
    if (!CanReserve(attacker, radius))
        return false;
    // A free slot may be narrowed by the very attacker that now asks for it. Its own blocking is
    // lifted so that it does not keep itself out, but only where the static radius has room for
    // it; the Min lets an attacker larger than kMaxRadius count as kMaxRadius.
    for (Slot& slot : m_slots)
        if (slot.reservation == -1 && slot.blocker.Peek() == attacker && slot.staticRadius >= Min(radius, kMaxRadius)) {
            slot.blocker.Reset();
            slot.dynamicRadius = kMaxRadius;
        }
    // Takes the first record whose attacker does not resolve, whether emptied or vanished. With no
    // such record the call fails although CanReserve agreed. No slot is chosen here; that is left
    // to AssignSlot.
    for (Record& record : m_records) {
        if (record.attacker.Peek() != nullptr)
            continue;
        record.attacker.Set(attacker);
        record.radius = radius;
        record.reassign = false;
        return true;
    }
    return false;
}

// Gives up the reservation and its slot together. A bad index or an empty record is ignored. The
// slot is freed first, while record.slot still names it.
void CoCombatReservation::ReleaseReservation(int32_t index) {
    if (index < 0 || uint32_t(index) >= m_records.Count())
        return;
    Record& record = m_records[uint32_t(index)];
    if (record.attacker.Peek() == nullptr)
        return;
    if (record.slot >= 0 && uint32_t(record.slot) < m_slots.Count())
        m_slots[uint32_t(record.slot)].reservation = -1;
    record.attacker.Reset();
    record.slot = -1;
    record.reassign = false;
}

// Common entry check of the slot queries: null means no reservation or no slot. Callers index
// m_slots with the result's slot without a further range test, so a record's slot must stay below
// the slot count.
CoCombatReservation::Record* CoCombatReservation::SlotRecord(const Entity* attacker) {
    const int32_t index = FindReservation(attacker);
    if (index < 0 || m_records[uint32_t(index)].slot < 0)
        return nullptr;
    return &m_records[uint32_t(index)];
}

// ---- Slots.

int32_t CoCombatReservation::FindBestSlot(const Entity* attacker, const Array<int32_t>& excluded, float radius,
                                          bool allowTaken) const {
    // A negative radius asks for the attacker's own, as AssignSlot does; ReassignRecord passes the
    // radius stored in the record.
    if (radius < 0.0f)
        radius = AttackerRadius(attacker);
    const uint32_t neighbours = NeighboursFor(radius);
    const vec3 position = PositionOf(attacker);
    int32_t best = -1;
    float bestScore = 0.0f;
    for (uint32_t i = 0; i < m_slots.Count(); ++i) {
        const Slot& slot = m_slots[i];
        if (!Fits(slot, radius, attacker) || (slot.reservation != -1 && !allowTaken) || excluded.Find(int32_t(i)) >= 0)
            continue;
        // Lower is better. ReservedNear also tests the slot itself, so with allowTaken a held slot
        // carries the penalty too whenever spacing is wanted.
        float score = (SlotPoint(i, 0.0f, true) - position).LengthSquared();
        if (neighbours != 0 && ReservedNear(i, neighbours))
            score += kNeighbourPenalty;
        // The strict comparison gives a tie to the lower index, which keeps the choice repeatable
        // for equal input.
        if (best < 0 || score < bestScore) {
            best = int32_t(i);
            bestScore = score;
        }
    }
    return best;
}

// A slot the attacker already holds counts as taken in this search. A second call therefore moves
// it to another slot, or returns false and leaves the old one in place.
bool CoCombatReservation::AssignSlot(const Entity* attacker) {
    const int32_t index = FindReservation(attacker);
    if (index < 0)
        return false;
    const Array<int32_t> none;
    const int32_t slot = FindBestSlot(attacker, none, -1.0f, false);
    if (slot < 0)
        return false;
    Record& record = m_records[uint32_t(index)];
    // One slot per record: a slot held before is given up.
    if (record.slot >= 0 && uint32_t(record.slot) < m_slots.Count() &&
        m_slots[uint32_t(record.slot)].reservation == index)
        m_slots[uint32_t(record.slot)].reservation = -1;
    // The record's slot and the slot's reservation are two halves of one link. They have to change
    // together, or the slot stays blocked or is handed out twice.
    record.slot = slot;
    m_slots[uint32_t(slot)].reservation = index;
    // The first attacker to get a slot becomes primary. One that has vanished no longer resolves,
    // so the next assignment replaces it.
    if (usesPrimaryAttacker && m_primary.Peek() == nullptr)
        m_primary.Set(attacker);
    return true;
}

// Drops the slot but keeps the reservation, so AssignSlot can be called again without a new
// Reserve. A pending reassignment request is dropped with the slot.
void CoCombatReservation::UnassignSlot(const Entity* attacker) {
    const int32_t index = FindReservation(attacker);
    if (index < 0)
        return;
    Record& record = m_records[uint32_t(index)];
    if (record.slot >= 0 && uint32_t(record.slot) < m_slots.Count())
        m_slots[uint32_t(record.slot)].reservation = -1;
    record.slot = -1;
    record.reassign = false;
    if (usesPrimaryAttacker && m_primary.Peek() == attacker)
        m_primary.Reset();
}

bool CoCombatReservation::HasSlot(const Entity* attacker) { return SlotRecord(attacker) != nullptr; }

// An attacker without a slot counts as active, so a caller that needs a slot must ask HasSlot as
// well.
bool CoCombatReservation::IsSlotActive(const Entity* attacker) {
    const Record* record = SlotRecord(attacker);
    if (record == nullptr)
        return true;
    if (InOtherRegion(attacker))
        return false;
    return m_activeList.Find(record->slot) >= 0;
}

// Measures in the horizontal plane from the attacker to the segment between the slot point and the
// point at reach, so standing anywhere along that line counts as being at the slot.
bool CoCombatReservation::IsAtSlot(const Entity* attacker, float reach) {
    const Record* record = SlotRecord(attacker);
    if (record == nullptr)
        return false;
    const uint32_t slot = uint32_t(record->slot);
    // A slot with limited room shortens the segment to that room; kMaxRadius means there is no
    // limit to apply.
    const float smaller = SmallerRadius(m_slots[slot]);
    if (smaller != kMaxRadius)
        reach = Min(reach, smaller);
    const vec3 a = SlotPoint(slot, 0.0f, true);
    const vec3 b = SlotPoint(slot, reach, true);
    const vec3 p = PositionOf(attacker);
    const float abx = b.x - a.x;
    const float abz = b.z - a.z;
    const float apx = p.x - a.x;
    const float apz = p.z - a.z;
    const float length = abx * abx + abz * abz;
    // Position of the nearest point along the segment, 0 at a and 1 at b. With a = (0, 0), b = (4,
    // 0) and p = (2, 1), t = 8 / 16 = 0.5 and the distance is 1. A segment of no length gives t =
    // 0, so the distance to a is used.
    const float t = length > 0.0f ? (apx * abx + apz * abz) / length : 0.0f;
    float distance = 0.0f;
    if (t <= 0.0f) {
        distance = Sqrt(apx * apx + apz * apz);
    } else if (t >= 1.0f) {
        distance = Sqrt((p.x - b.x) * (p.x - b.x) + (p.z - b.z) * (p.z - b.z));
    } else {
        const float cx = apx - abx * t;
        const float cz = apz - abz * t;
        distance = Sqrt(cx * cx + cz * cz);
    }
    const CoNavigation* navigation = CoNavigation::Of(attacker);
    // A missing navigation component and a negative tolerance both lead to the default.
    float tolerance = navigation != nullptr ? navigation->GetDefaultDistanceTolerance() : -1.0f;
    if (tolerance < 0.0f)
        tolerance = CoNavigation::kDefaultDistanceTolerance;
    return distance <= tolerance;
}

bool CoCombatReservation::IsInSlotCone(const Entity* attacker) {
    const Record* record = SlotRecord(attacker);
    if (record == nullptr)
        return false;
    const uint32_t slot = uint32_t(record->slot);
    vec3 direction = PositionOf(attacker) - SlotPoint(slot, 0.0f, true);
    const float length = direction.Length();
    // An attacker practically on the slot point has no usable direction. The vector stays near
    // zero, the dot product is about 0 and the angle about 90 degrees, so it counts as outside the
    // cone.
    if (!(length < 1.0e-5f))
        direction = direction * (1.0f / length);
    return AcosClamped(vec3::Dot(SlotWorldNormal(slot), direction)) <= kSlotConeDegrees;
}

// Only sets flags; the move happens when ReviewReservations or ReassignSlots next runs.
void CoCombatReservation::RequestReassignment(const Entity* attacker) {
    const int32_t index = FindReservation(attacker);
    if (index < 0 || m_records[uint32_t(index)].reassign)
        return;
    m_records[uint32_t(index)].reassign = true;
    m_reassignPending = true;
}

// Without a slot the result is the zero vector, which looks like a real position, so callers
// should check HasSlot first.
vec3 CoCombatReservation::GetSlotPosition(const Entity* attacker, float distance, bool worldSpace) {
    const Record* record = SlotRecord(attacker);
    if (record == nullptr)
        return vec3(0.0f, 0.0f, 0.0f);
    const Slot& slot = m_slots[uint32_t(record->slot)];
    // A distance the slot cannot take is replaced, not refused. If 10 does not fit, the slot's
    // smaller radius is 3 and the record's radius is 1, the result lies at 3; with a record radius
    // of 4 it lies at 4.
    if (!Fits(slot, distance, attacker))
        distance = Max(SmallerRadius(slot), record->radius);
    return SlotPoint(uint32_t(record->slot), distance, worldSpace);
}

vec3 CoCombatReservation::GetApproachPosition(const Entity* attacker, float minimum, float maximum) {
    const Record* record = SlotRecord(attacker);
    if (record == nullptr)
        return vec3(0.0f, 0.0f, 0.0f);
    const uint32_t index = uint32_t(record->slot);
    const vec3 normal = SlotWorldNormal(index);
    // Measures from the point at minimum and adds minimum back, giving the attacker's distance
    // along the normal. With minimum 2 and the attacker 3 beyond that point, along is 5, and a
    // maximum of 4 cuts it to 4. The maximum is applied last, so it wins if the two limits cross.
    float along = vec3::Dot(PositionOf(attacker) - SlotPoint(index, minimum, true), normal) + minimum;
    along = Min(Max(along, minimum), maximum);
    const Slot& slot = m_slots[index];
    if (!Fits(slot, along, attacker))
        along = Max(SmallerRadius(slot), record->radius);
    return SlotPoint(index, along, false);
}

vec3 CoCombatReservation::GetSlotNormal(const Entity* attacker) {
    const Record* record = SlotRecord(attacker);
    return record != nullptr ? SlotWorldNormal(uint32_t(record->slot)) : vec3(0.0f, 0.0f, 0.0f);
}

// Considers every valid slot, reserved or not, and changes no reservation. Only a radius of
// exactly -1 selects the attacker's own. The out parameter is written only when the result is
// true.
bool CoCombatReservation::FindNearestSlotPositionFor(const Entity* attacker, float radius, vec3& out) {
    if (radius == -1.0f)
        radius = AttackerRadius(attacker);
    const vec3 position = PositionOf(attacker);
    const EntityWorld* world = GetEntity() != nullptr ? GetEntity()->GetWorld() : nullptr;
    if (IsSyncTraced(world)) {
        // Floats are traced as their bit patterns, so two runs that differ only in the last bit
        // still give different lines.
        String line("FindNearestSlotPositionFor (entity position, radius) ");
        AppendSyncTraceHex(line, std::bit_cast<uint32_t>(position.x));
        AppendSyncTraceHex(line, std::bit_cast<uint32_t>(position.y));
        AppendSyncTraceHex(line, std::bit_cast<uint32_t>(position.z));
        AppendSyncTraceHex(line, std::bit_cast<uint32_t>(radius));
        line.AppendChar('\n');
        GetSyncTraceSink()->Append(line.CStr(), line.Length());
    }
    const float targetHeight = PositionOf(GetEntity()).y;
    int32_t best = -1;
    float bestDistance = 0.0f;
    vec3 bestPoint;
    for (uint32_t i = 0; i < m_slots.Count(); ++i) {
        if (!IsSlotValid(i))
            continue;
        vec3 point = SlotPoint(i, radius, true);
        if (!GetNavigationQueries().IsNavigablePosition(point, radius))
            continue;
        // Refuses only points too far below the target. With the target at height 10 and a limit
        // of 2, a point at 7 is dropped and one at 15 passes. A limit of 0 or less turns the test
        // off.
        if (validSlotYDiff > 0.0f) {
            GetCombatPhysics().GetGroundHeight(point);
            if (targetHeight - point.y > validSlotYDiff)
                continue;
        }
        const float distance = (point - position).LengthSquared();
        if (best < 0 || distance < bestDistance) {
            best = int32_t(i);
            bestDistance = distance;
            bestPoint = point;
        }
    }
    if (best < 0) {
        WriteSyncTraceLine(world, "Found no slot");
        return false;
    }
    WriteSyncTraceHexLine(world, "Found nearest slot", uint32_t(best));
    out = bestPoint;
    return true;
}

// ---- Reassignment and review.

void CoCombatReservation::ReassignSlots() {
    uint32_t flagged = 0;
    for (Record& record : m_records) {
        if (record.attacker.Peek() == nullptr) {
            record.attacker.Reset();
            continue;
        }
        flagged += record.reassign ? 1u : 0u;
    }
    if (flagged == 0)
        return;
    // Records take their turn in index order, and ReassignRecord reads the slot only then, because
    // an earlier swap may already have moved this record.
    for (uint32_t i = 0; i < m_records.Count(); ++i)
        if (m_records[i].reassign && m_records[i].attacker.Peek() != nullptr)
            ReassignRecord(i);
    m_reassignPending = false;
}

// Tries slots from the best score onward. A free one is taken at once; a held one is swapped if
// this attacker is at least as near to it as the holder, and otherwise excluded before the next
// search. The request flag is cleared on every way out.
void CoCombatReservation::ReassignRecord(uint32_t index) {
    Record& record = m_records[index];
    Entity* attacker = record.attacker.Peek();
    const int32_t current = record.slot;
    int32_t room[kInlineExcluded];
    Array<int32_t> excluded(room, kInlineExcluded, kMEMTAG_Gameplay);
    // The current slot is excluded so that the search cannot return it. With no slot this adds -1,
    // which matches no index.
    excluded.PushBack(current);
    for (;;) {
        const int32_t s = FindBestSlot(attacker, excluded, record.radius, true);
        if (s < 0) {
            record.reassign = false;
            return;
        }
        Slot& target = m_slots[uint32_t(s)];
        // A slot whose holder vanished counts as free.
        if (target.reservation != -1) {
            Record& holder = m_records[uint32_t(target.reservation)];
            if (holder.attacker.Peek() == nullptr) {
                holder.slot = -1;
                target.reservation = -1;
            }
        }
        if (target.reservation == -1) {
            if (current >= 0)
                m_slots[uint32_t(current)].reservation = -1;
            record.slot = s;
            target.reservation = int32_t(index);
            record.reassign = false;
            SendNewSlot(attacker);
            return;
        }
        const uint32_t other = uint32_t(target.reservation);
        Record& holder = m_records[other];
        Entity* held = holder.attacker.Peek();
        const vec3 point = SlotPoint(uint32_t(s), 0.0f, true);
        // Squared distances suffice for the comparison: 4 against the holder's 9 swaps, and so
        // does a tie. The holder gets this record's old slot; if there was none it ends without a
        // slot, and it is sent the message either way.
        if ((PositionOf(attacker) - point).LengthSquared() <= (PositionOf(held) - point).LengthSquared()) {
            holder.slot = current;
            if (current >= 0)
                m_slots[uint32_t(current)].reservation = int32_t(other);
            record.slot = s;
            target.reservation = int32_t(index);
            record.reassign = false;
            SendNewSlot(attacker);
            SendNewSlot(held);
            return;
        }
        excluded.PushBack(s);
        // Ends the search once every slot has been considered. With 4 slots and one of them held
        // by this record, three lost comparisons bring the list to 4, and the record keeps the
        // slot it had.
        if (excluded.Count() >= numSlots) {
            record.reassign = false;
            return;
        }
    }
}

// The attacker is noted before the release, because the release empties the record's reference.
void CoCombatReservation::Revoke(Array<EntityRef>& revoked, uint32_t index) {
    revoked.PushBack(m_records[index].attacker);
    ReleaseReservation(int32_t(index));
}

void CoCombatReservation::SendRevoked(const Array<EntityRef>& revoked) {
    auto* message = new CombatReservationRevokedMessage();
    if (message == nullptr)
        return;
    // One message serves all receivers, so a reference is held across the loop and dropped only
    // after the last send.
    message->AddRef();
    for (const EntityRef& attacker : revoked)
        if (Entity* entity = attacker.Peek())
            SendMessage(message, entity);
    message->Release();
}

// The order matters: pending moves come first, since they may cure a bad fit, then holders whose
// slot no longer fits are revoked, then those still waiting for a slot.
void CoCombatReservation::ReviewReservations() {
    if (m_reassignPending)
        ReassignSlots();
    Array<EntityRef> revoked(kMEMTAG_Gameplay);
    for (uint32_t i = 0; i < m_records.Count(); ++i) {
        const Record& record = m_records[i];
        const Entity* attacker = record.attacker.Peek();
        if (attacker != nullptr && record.slot >= 0 && !Fits(m_slots[uint32_t(record.slot)], record.radius, attacker))
            Revoke(revoked, i);
    }
    // Counted after the first pass, so the reservations just revoked no longer weigh on the
    // waiting ones.
    uint32_t live = CountLiveReservations();
    const uint32_t valid = CountValidSlots();
    for (uint32_t i = 0; i < m_records.Count(); ++i) {
        const Record& record = m_records[i];
        const Entity* attacker = record.attacker.Peek();
        if (attacker == nullptr || record.slot >= 0)
            continue;
        // Equality is enough here because these records are already counted. With 5 live, 3 valid
        // slots and two waiting, the first is revoked at 5, the second at 4, and live ends at 3.
        if (live <= valid && HasFreeFittingSlot(attacker, record.radius))
            continue;
        Revoke(revoked, i);
        --live;
    }
    // Sent after both passes, so the list is complete and the records are settled before anyone is
    // told.
    SendRevoked(revoked);
}

// Attackers are judged by InOtherRegion, so those without a reservation component keep their
// place. They are released and told before the target gets its own message.
void CoCombatReservation::ApplyRegionChange() {
    Array<EntityRef> revoked(kMEMTAG_Gameplay);
    for (uint32_t i = 0; i < m_records.Count(); ++i) {
        const Entity* attacker = m_records[i].attacker.Peek();
        if (attacker != nullptr && InOtherRegion(attacker))
            Revoke(revoked, i);
    }
    SendRevoked(revoked);
    if (Entity* self = GetEntity())
        SendMessage(new CombatRegionChangedMessage(), self);
    m_regionChanged = false;
}

// ---- Active slots.

void CoCombatReservation::SetActiveSlots(uint32_t count) {
    m_activeSlotsSetting = count;
    const uint32_t slots = m_slots.Count();
    // A count of 0 means all slots, and larger counts are capped: with 8 slots, 0 gives 8, 3 gives
    // 3 and 20 gives 8.
    const uint32_t wanted = Min(count == 0 ? slots : count, slots);
    m_activeList.Resize(0);
    if (wanted == 0)
        return;
    Array<int32_t> pool(kMEMTAG_Gameplay);
    pool.Reserve(slots);
    for (uint32_t i = 0; i < slots; ++i)
        pool.PushBack(int32_t(i));
    for (uint32_t k = 0; k < wanted; ++k) {
        // Draws without replacement: each index leaves the pool once drawn, so the list has no
        // duplicates. The pool cannot run empty, because wanted is at most the slot count.
        const uint32_t j = GetRNG().Next() % pool.Count();
        m_activeList.PushBack(pool[j]);
        pool.RemoveAtSwap(j);
    }
}

void CoCombatReservation::ShuffleActiveSlots() {
    // With a setting of 0 or numSlots all slots are meant to be active, so there is nothing to
    // exchange.
    if (m_activeSlotsSetting == 0 || m_activeSlotsSetting == numSlots || m_activeList.IsEmpty())
        return;
    Array<int32_t> candidates(kMEMTAG_Gameplay);
    for (uint32_t i = 0; i < m_slots.Count(); ++i)
        if (m_slots[i].reservation != -1 && m_activeList.Find(int32_t(i)) < 0)
            candidates.PushBack(int32_t(i));
    // Puts reserved but inactive slots in the place of randomly drawn active ones. A used
    // candidate is removed, which keeps the list free of duplicates and its length unchanged. The
    // same place may be drawn twice, so a slot just brought in can be pushed out again.
    for (uint32_t pass = 0; pass < m_activeList.Count() && !candidates.IsEmpty(); ++pass) {
        const uint32_t a = GetRNG().Next() % m_activeList.Count();
        const uint32_t b = GetRNG().Next() % candidates.Count();
        m_activeList[a] = candidates[b];
        candidates.RemoveAtSwap(b);
    }
}

}  // namespace Yx
