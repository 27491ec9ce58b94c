// CoCombatReservation: the component a target carries so that attackers
// can share it. It lays a fixed set of attack slots out around its entity,
// keeps each slot's usable radius up to date (a static radius from the
// navigation graph, rechecked every 30 ticks; a dynamic radius that a
// periodic batch of slot rays sets), and hands out reservations: an
// attacker reserves the target (one record each, a bounded number of
// records), is assigned one slot, may be moved to another, and loses its
// reservation when its slot stops fitting it or the target changes combat
// region. It also keeps a changing subset of active slots, an optional
// primary attacker and two circling layouts.
//
// Lock-step: every decision reads Game-world state only; draws come from
// the component's generator in a fixed order (two in OnAdded, one per
// element in SetActiveSlots, two per shuffle pass). The slot rays feed only
// the sync trace: while the trace does not record they are not cast, and the
// dynamic radii become 8 on the tick the results would have come.
//
// Threading: main thread, inside the component's tick pass; the ray batch
// runs on the world's pass dispatcher and is read only once it is idle.
//
// Ownership: the component owns its slots, records and ray queue; attackers,
// blockers and the primary attacker are counted handles.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/vec3.h"
#include "game/ai/reservation_slot_patterns.h"
#include "game/ai/target_circling.h"
#include "object/entity/component.h"
#include "object/entity/entity_ref.h"

namespace Yx {

class RaycastQueue;

class CoCombatReservation : public Component {
    YX_RTTI_DECLARE(CoCombatReservation)
public:
    static const AttributeList& GetAttributeList();

    // The largest radius the component measures or requires (world units).
    static constexpr float kMaxRadius = 8.0f;
    // Ticks between two static checks of one slot.
    static constexpr uint32_t kStaticCheckTicks = 30;

    struct Slot {
        vec3 position;  // target's local frame
        vec3 normal;
        EntityRef blocker;
        int32_t reservation = -1;  // record index; -1 free
        float staticRadius = -1.0f;
        uint32_t nextStaticCheck = 0;  // world tick
        float dynamicRadius = -1.0f;
    };
    struct Record {
        EntityRef attacker;  // free while it does not resolve
        float radius = 0.0f;
        int32_t slot = -1;
        bool reassign = false;
    };

    CoCombatReservation();
    ~CoCombatReservation() override;

    // The entity's reservation component, or null.
    static CoCombatReservation* Of(const Entity* entity);

    // ---- Component.
    void OnAdded() override;
    void OnEntityCreated() override;
    void Tick(float dt) override;
    void HashSyncState(SyncStateHash& hash) const override;

    // Lays the slots out by the pattern and makes fresh records.
    virtual void BuildSlots();

    // ---- Reservations (attacker: an entity).
    int32_t FindReservation(const Entity* attacker);
    bool HasReservation(const Entity* attacker);
    bool CanReserve(const Entity* attacker, float radius);
    bool Reserve(Entity* attacker);
    void ReleaseReservation(int32_t record);
    bool AssignSlot(const Entity* attacker);
    void UnassignSlot(const Entity* attacker);
    bool HasSlot(const Entity* attacker);
    bool IsSlotActive(const Entity* attacker);
    // reach: world units.
    bool IsAtSlot(const Entity* attacker, float reach);
    bool IsInSlotCone(const Entity* attacker);
    void RequestReassignment(const Entity* attacker);
    vec3 GetSlotPosition(const Entity* attacker, float distance, bool worldSpace);
    vec3 GetApproachPosition(const Entity* attacker, float minimum, float maximum);
    vec3 GetSlotNormal(const Entity* attacker);
    bool GetNavigableSlotPoint(int32_t slot, vec3& out) const;
    // radius -1: the attacker's physics radius.
    bool FindNearestSlotPositionFor(const Entity* attacker, float radius, vec3& out);
    // degrees; a non-finite angle does nothing.
    void SetSlotRotation(float degrees);
    float GetSlotRotation() const { return m_slotRotation; }

    // ---- Active slots.
    uint32_t GetActiveSlots() const { return m_activeSlotsSetting; }
    // Draws the active list afresh: count slots (all for 0, at most all).
    void SetActiveSlots(uint32_t count);
    const Array<int32_t>& ActiveSlotList() const { return m_activeList; }
    void ShuffleActiveSlots();

    // ---- Region (written by the combat regions and the debug function).
    uint32_t GetRegionMask() const { return m_regionMask; }
    // Sets the mask and the region-changed flag.
    void SetRegionMask(uint32_t mask);
    bool IsRegionChanged() const { return m_regionChanged; }

    // ---- What the tests and the trace read.
    const Array<Slot>& Slots() const { return m_slots; }
    const Array<Record>& Records() const { return m_records; }
    Entity* GetPrimaryAttacker() const { return m_primary.Peek(); }
    int32_t ActiveSlotCountdown() const { return m_activeCountdown; }
    int32_t RayCountdown() const { return m_rayCountdown; }
    int32_t RayPeriod() const { return m_rayPeriod; }
    bool IsReassignmentPending() const { return m_reassignPending; }
    const RaycastQueue* Rays() const { return m_rays; }
    // The slot counts as valid: min(static, dynamic) > 0.
    bool IsSlotValid(uint32_t slot) const;
    uint32_t CountValidSlots() const;
    // Records whose attacker resolves.
    uint32_t CountLiveReservations() const;
    // The neighbour count for a radius (ForceNeighborsRequired unless it is
    // 0xFFFFFFFF).
    uint32_t NeighboursFor(float radius) const;
    // The slot's point at extra distance, world or local.
    vec3 SlotPoint(uint32_t slot, float extra, bool worldSpace) const;
    vec3 SlotWorldNormal(uint32_t slot) const;

    // Runs the per-tick steps; Tick calls it.
    void UpdateSlotValidities();
    void ReassignSlots();
    void ReviewReservations();
    void ApplyRegionChange();

    // ---- Prototype keys, in registration order.
    uint32_t numSlots = 5;
    uint32_t allowedReservations = 0;
    uint32_t activeReservations = 0;
    int32_t activeSlotUpdatePeriod = 30;  // ticks; 0 or less counts as 1
    ReservationSlotPatterns slotPattern = kRSP_Circle;
    float slotOffset = 0.0f;
    Array<vec3> slotPoints;
    Array<vec3> slotNormals;
    float rectangleSlotScale = 1.0f;
    float debugDrawHeight = 1.0f;
    TargetCirclingLayout meleeCirclingLayout;
    TargetCirclingLayout chaseCirclingLayout;
    bool usesPrimaryAttacker = false;
    int32_t defaultSlotIndex = -1;
    vec3 noReservationOffset{0.0f, 0.0f, 0.0f};
    float validSlotYDiff = -1.0f;
    float meleeSlotCircleRadius = 0.0f;
    uint32_t forceNeighborsRequired = 0xFFFFFFFFu;

private:
    // The record of attacker's reservation holding a slot, or null.
    Record* SlotRecord(const Entity* attacker);
    float SmallerRadius(const Slot& slot) const;
    float ValidRadiusFor(const Slot& slot, const Entity* entity) const;
    bool Fits(const Slot& slot, float radius, const Entity* entity) const;
    bool ReservedNear(uint32_t slot, uint32_t neighbours) const;
    bool HasFreeFittingSlot(const Entity* attacker, float radius) const;
    int32_t FindBestSlot(const Entity* attacker, const Array<int32_t>& excluded, float radius, bool allowTaken) const;
    bool InOtherRegion(const Entity* attacker) const;
    float StaticRadiusAt(const vec3& point, const vec3& normal) const;
    void UpdateSlotValidity(uint32_t index, bool due, bool results, bool& changed);
    void QueueSlotRays();
    void UpkeepPrimaryAttacker();
    void ReassignRecord(uint32_t record);
    void Revoke(Array<EntityRef>& revoked, uint32_t record);
    static void SendRevoked(const Array<EntityRef>& revoked);
    int32_t Period() const;
    // Logs text once per component for the flag bit.
    void ReportOnce(uint32_t bit, const char* text);
    void LayCircle(float radius);
    bool LayRectangle();
    void LayPoints();

    uint32_t m_regionMask = 0;
    bool m_regionChanged = false;
    Array<Slot> m_slots;
    Array<Record> m_records;
    float m_slotRotation = 0.0f;
    EntityRef m_primary;
    Array<int32_t> m_activeList;
    uint32_t m_activeSlotsSetting = 0;
    int32_t m_activeCountdown = 0;
    int32_t m_rayCountdown = 0;
    int32_t m_rayPeriod = 0;
    bool m_reassignPending = false;
    // Set when a batch was left out (the trace off): the next validity
    // update acts as if its results had come.
    bool m_skippedBatch = false;
    RaycastQueue* m_rays = nullptr;
    uint32_t m_reported = 0;
    // The entity handles' change count at the last scan of the records.
    uint64_t m_handleChanges = ~uint64_t(0);
};

}  // namespace Yx
