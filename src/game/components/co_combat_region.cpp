/*
 * Marks which combat reservations stand inside an area by giving each region one bit in their
 * region masks. OnAdded takes a free bit from the list of the region's world, Tick sets or clears
 * that bit on the world's reservations according to their position, and OnRemoved clears it
 * everywhere before handing it back. The bit lists are shared by the regions of a world, so each
 * bit taken must be returned to the same list. Tick also reports an achievement for the local
 * player, apart from the shared state.
 */
#include "game/components/co_combat_region.h"

#include "core/trace.h"
#include "game/ai/co_combat_reservation.h"
#include "game/rules/game_rules.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_state.h"
#include "object/reflection/any.h"
#include "object/reflection/rtti_define.h"
#include "profile/game_profile.h"
#include "sim/sim_world.h"

namespace Yx {

YX_RTTI_DEFINE(CoCombatRegion, Component)

namespace {

// The free bits of one world: a stack, filled from bit 31 down to bit 0 so
// that the first region takes bit 0.
struct RegionBitList {
    uint32_t masks[CoCombatRegion::kRegionBits] = {};
    uint32_t count = 0;
    // Regions of the world holding a bit.
    uint32_t live = 0;
    // Limits the warning to one until the next refill, however many regions find the list empty.
    bool exhaustedReported = false;

    void Refill() {
        count = 0;
        for (uint32_t bit = CoCombatRegion::kRegionBits; bit-- > 0;)
            masks[count++] = 1u << bit;
        exhaustedReported = false;
    }
};

RegionBitList g_regionBits[kSimWorldCount];

Entity* RulesLocalPlayer() { return GetLocalPlayerEntity(); }
CoCombatRegion::LocalPlayerQuery g_localPlayer = &RulesLocalPlayer;

// A point on an edge counts as inside.
bool TriangleContains(const CoCombatRegion::Triangle& t, float x, float z) {
    // Each value tells on which side of one edge the point lies; mixed signs mean outside, so
    // either winding works. For corners (0,0), (4,0), (0,4), the point (1,1) gives 4, 8, 4 and is
    // inside, while (5,1) gives a d1 of -8 beside a d0 of 4 and is outside.
    const float d0 = (x - t.x1) * (t.z0 - t.z1) - (t.x0 - t.x1) * (z - t.z1);
    const float d1 = (x - t.x2) * (t.z1 - t.z2) - (t.x1 - t.x2) * (z - t.z2);
    const float d2 = (x - t.x0) * (t.z2 - t.z0) - (t.x2 - t.x0) * (z - t.z0);
    const bool negative = d0 < 0.0f || d1 < 0.0f || d2 < 0.0f;
    const bool positive = d0 > 0.0f || d1 > 0.0f || d2 > 0.0f;
    return !(negative && positive);
}

}  // namespace

const AttributeList& CoCombatRegion::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoCombatRegion, Component>([](AttributeDeclarer<CoCombatRegion>& d) {
        d.Member("AchievementID", &CoCombatRegion::achievementID)
            .SetDefault(Any::Make(kACHV_DEFAULT))
            .SetDescription("The name identifier for related achievement.");
    });
}

CoCombatRegion::CoCombatRegion() : m_triangles(kMEMTAG_Gameplay) {}

CoCombatRegion::~CoCombatRegion() = default;

CoCombatRegion* CoCombatRegion::Of(const Entity* entity) {
    return entity != nullptr ? entity->GetComponent<CoCombatRegion>() : nullptr;
}

CoCombatRegion::LocalPlayerQuery CoCombatRegion::SetLocalPlayerQuery(LocalPlayerQuery query) {
    const LocalPlayerQuery previous = g_localPlayer;
    // Null brings back the default query, so Tick can call the pointer without a test. The
    // returned previous query lets a caller restore it.
    g_localPlayer = query != nullptr ? query : &RulesLocalPlayer;
    return previous;
}

// The bounds are taken as given and must enclose the triangles, because Contains rejects by the
// box first. They are also the only limit on height.
void CoCombatRegion::SetArea(const Array<Triangle>& triangles, const Box3& bounds) {
    m_triangles = triangles;
    m_bounds = bounds;
}

void CoCombatRegion::OnAdded() {
    const EntityWorld* world = GetEntity() != nullptr ? GetEntity()->GetWorld() : nullptr;
    // The index is kept so that OnRemoved returns the bit to the list it came from; an index
    // beyond the table falls back to 0.
    m_worldIndex = world != nullptr ? world->Index() : 0;
    if (m_worldIndex >= kSimWorldCount)
        m_worldIndex = 0;
    RegionBitList& list = g_regionBits[m_worldIndex];
    // No region of this world lives: a new game starts from a full list.
    if (list.live == 0)
        list.Refill();
    if (list.count == 0) {
        if (!list.exhaustedReported) {
            list.exhaustedReported = true;
            Trace::Printf(TT_Gameplay, TL_Warning, "CoCombatRegion %s: all %u region bits are taken; no bit",
                          GetEntity() != nullptr ? GetEntity()->CStr() : "-", kRegionBits);
        }
        // A region with bit 0 is not counted as live, and both Tick and the bit handling in
        // OnRemoved skip it.
        m_regionBit = 0;
        return;
    }
    // The last bit returned is the first reused: two regions take 1 and 2, and if the first is
    // removed, the next one added gets 1 again.
    m_regionBit = list.masks[--list.count];
    ++list.live;
}

// Uses the SimWorld's component list for reservations when there is one, and otherwise walks all
// entities of the world. Without a world nothing is visited.
template <class Visit>
void CoCombatRegion::ForEachReservation(Visit&& visit) const {
    EntityWorld* world = GetEntity() != nullptr ? GetEntity()->GetWorld() : nullptr;
    if (world == nullptr)
        return;
    auto* sim = dynamic_cast<SimWorld*>(world);
    const int32_t list = sim != nullptr ? sim->FindComponentListIndex(CoCombatReservation::StaticType()) : -1;
    if (list >= 0) {
        for (Component* component : sim->TypeList(uint32_t(list)))
            if (component->IsA(CoCombatReservation::StaticType()))
                visit(static_cast<CoCombatReservation&>(*component));
        return;
    }
    for (uint32_t i = 0; i < world->EntityCount(); ++i)
        if (CoCombatReservation* reservation = CoCombatReservation::Of(world->EntityAt(i)))
            visit(*reservation);
}

bool CoCombatRegion::Contains(const vec3& p) const {
    if (p.x < m_bounds.min.x || p.x > m_bounds.max.x || p.y < m_bounds.min.y || p.y > m_bounds.max.y ||
        p.z < m_bounds.min.z || p.z > m_bounds.max.z)
        return false;
    for (const Triangle& triangle : m_triangles)
        if (TriangleContains(triangle, p.x, p.z))
            return true;
    return false;
}

void CoCombatRegion::Tick(float) {
    // Without an area or a bit the achievement below is skipped too.
    if (m_triangles.IsEmpty() || m_regionBit == 0)
        return;
    ForEachReservation([this](CoCombatReservation& reservation) {
        CoTransform* transform =
            reservation.GetEntity() != nullptr ? reservation.GetEntity()->GetCoTransform() : nullptr;
        if (transform == nullptr)
            return;
        const uint32_t mask = reservation.GetRegionMask();
        const bool has = (mask & m_regionBit) != 0;
        if (Contains(transform->GetAbsPosition())) {
            // Only this region's bit changes, so overlapping regions do not disturb each other:
            // mask 5 with bit 2 becomes 7 on entering and 5 again on leaving.
            if (!has)
                reservation.SetRegionMask(mask | m_regionBit);
        } else if (has) {
            reservation.SetRegionMask(mask & ~m_regionBit);
        }
    });
    // Presentation: the achievement of this machine's player, once.
    if (achievementID != kACHV_DEFAULT && !m_reported) {
        const Entity* entity = m_achievementEntity.Peek();
        // The null test matters because with no local player both sides could be null and compare
        // equal.
        if (entity != nullptr && entity == g_localPlayer()) {
            if (OxilAchievementTracker* tracker = OxilAchievementTracker::Get())
                tracker->UpdateProgress(int32_t(achievementID), 0);
            m_reported = true;
        }
    }
}

void CoCombatRegion::OnRemoved() {
    if (m_regionBit != 0) {
        // The bit must leave the masks before it is handed back, or the next region to take it
        // would inherit reservations that never entered its area.
        ForEachReservation([this](CoCombatReservation& reservation) {
            if ((reservation.GetRegionMask() & m_regionBit) != 0)
                reservation.SetRegionMask(reservation.GetRegionMask() & ~m_regionBit);
        });
        RegionBitList& list = g_regionBits[m_worldIndex];
        if (list.count < kRegionBits)
            list.masks[list.count++] = m_regionBit;
        if (list.live > 0)
            --list.live;
        m_regionBit = 0;
    }
    if (!m_obstruction.IsNull()) {
        PathObstructionManager* manager = PathObstructionManager::Get();
        // The obstruction may already be gone, so it is resolved before its removal is requested.
        if (manager != nullptr && manager->Resolve(m_obstruction) != nullptr)
            manager->RequestRemoval(m_obstruction);
        m_obstruction = PathObstructionHandle();
    }
}

// m_reported stays out of the hash: it depends on the local player and so can differ between
// machines.
void CoCombatRegion::HashSyncState(SyncStateHash& hash) const {
    hash.Word(m_regionBit);
    hash.Int(int32_t(achievementID));
}

}  // namespace Yx
