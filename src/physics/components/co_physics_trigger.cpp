/*
 * Turns a trigger volume into a kit region and reports which entities enter and leave it. OnAdded
 * creates the region, Tick polls it and OnRemoved destroys it; without a region, Tick notifies
 * nobody and the occupant queries answer empty. The filter word is shared by the setters and the
 * region: each setter edits a copy and hands it to StoreFilter, which passes the change to a live
 * region. Set before OnAdded, the word is just stored, and OnAdded builds the region from it.
 */
#include "physics/components/co_physics_trigger.h"

#include <cmath>

#include "core/trace.h"
#include "object/entity/entity.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "physics/components/co_physics.h"
#include "physics/components/region_listener.h"
#include "physics/world/collision_filter_info.h"
#include "physics/world/collision_layers.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_shape.h"
#include "platform/physkit/pk_wrapper_shapes.h"
#include "sim/sim_world.h"

namespace Yx {

YX_RTTI_DEFINE(CoPhysicsTrigger, CoTriggerVolume)

namespace {

constexpr float kBoxConvexRadius = 0.05f;

float Largest(const vec3& v) { return std::fmax(std::fabs(v.x), std::fmax(std::fabs(v.y), std::fabs(v.z))); }

// Wraps child (whose reference passes to the wrapper) or answers it as it is
// when the wrapper could not be made.
template <class Wrapper, class Placement>
PkShape* Wrap(PkShape* child, const Placement& placement) {
    PkShape* wrapper = Wrapper::Create(child, placement);
    // Gives up the caller's own reference, so the caller must not use child again after Wrap
    // returns.
    child->RemoveReference();
    return wrapper;
}

}  // namespace

const AttributeList& CoPhysicsTrigger::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoPhysicsTrigger, CoTriggerVolume>([](AttributeDeclarer<CoPhysicsTrigger>& d) {
        // The three filter attributes go through the setters, so a value written by reflection
        // gets the same team check and reaches a live region.
        d.Accessor<CollisionQuery>(
            "QueryLayer", [](const CoPhysicsTrigger& c) { return CollisionQuery(c.GetQueryLayer()); },
            [](CoPhysicsTrigger& c, const CollisionQuery& v) { c.SetQueryLayer(v); });
        d.Accessor<TeamType>(
            "Team", [](const CoPhysicsTrigger& c) { return TeamType(c.GetTeam()); },
            [](CoPhysicsTrigger& c, const TeamType& v) { c.SetTeam(v); });
        d.Accessor<TeamCollisionMode>(
            "TeamMode", [](const CoPhysicsTrigger& c) { return TeamCollisionMode(c.GetTeamMode()); },
            [](CoPhysicsTrigger& c, const TeamCollisionMode& v) { c.SetTeamMode(v); });
        // Bound as a plain member because it is read once, when OnAdded builds the region; a later
        // change does not reach an existing region.
        d.Member("AllowOutsideBroadphase", &CoPhysicsTrigger::m_allowOutsideBroadphase);
    });
}

CoPhysicsTrigger::CoPhysicsTrigger() = default;

CoPhysicsTrigger::~CoPhysicsTrigger() { delete m_region; }

PkShape* CoPhysicsTrigger::BuildShape() const {
    switch (GetShapeKind()) {
        case kShape_Box: {
            // Centred on the component: the box's own centre is not applied.
            const Box3& box = GetAABB();
            // The absolute values let a box with swapped corners work too: corners (4, 0, 6) and
            // (0, 2, 0) give half extents (2, 1, 3).
            const vec3 size = box.max - box.min;
            return PkBoxShape::Create(vec3(std::fabs(size.x), std::fabs(size.y), std::fabs(size.z)) * 0.5f,
                                      kBoxConvexRadius);
        }
        case kShape_Sphere: {
            PkShape* sphere = PkSphereShape::Create(std::fabs(GetSphere().radius));
            const vec3 centre = GetSphere().centre;
            // An offset of at most 1e-5 on its largest axis counts as none, which saves the
            // wrapper. Signs are ignored, so (-3, 1, 2) measures 3 and is wrapped.
            if (sphere == nullptr || Largest(centre) <= 1e-5f)
                return sphere;
            return Wrap<PkConvexTranslateShape>(sphere, centre);
        }
        case kShape_OrientedBox: {
            PkShape* box = PkBoxShape::Create(GetOBB().halfExtents, kBoxConvexRadius);
            // Row 3 of the matrix holds the box's position; the rotation comes from the same
            // matrix. A placement within 0.001 of the identity needs no wrapper.
            const Transform local{GetOBB().matrix.GetRow3(3), quat::FromMatrix(GetOBB().matrix)};
            if (box == nullptr || PkTransformsApproxEqual(local, Transform{}, 0.001f))
                return box;
            return Wrap<PkConvexTransformShape>(box, local);
        }
        default:
            return nullptr;
    }
}

void CoPhysicsTrigger::OnAdded() {
    ApplyDefaultShape();
    Entity* entity = GetEntity();
    // The cast gives null for a missing world or one that is not a SimWorld. Then no shape is
    // built and no error is logged, but the base class is still told of the add.
    auto* world = entity != nullptr ? dynamic_cast<SimWorld*>(entity->GetWorld()) : nullptr;
    PkShape* shape = world != nullptr ? BuildShape() : nullptr;
    if (shape != nullptr) {
        const CollisionFilterInfo info(m_filter);
        m_region = new TriggerRegion(int32_t(info.TeamMode()), int32_t(info.Layer()), GetAbsTransform(), shape, *world,
                                     int32_t(info.Team()), m_allowOutsideBroadphase);
        // BuildShape handed over a reference, which is given back once the region has been
        // constructed with the shape.
        shape->RemoveReference();
        // This component polls its region each tick instead.
        m_region->SetMuted(true);
        m_region->SetTrackedEntity(entity);
    } else if (world != nullptr && GetShapeKind() != kShape_None) {
        Trace::Printf(TT_Physics, TL_Error, "CoPhysicsTrigger: %s has a volume the kit refused; no region",
                      entity->CStr());
    }
    CoTriggerVolume::OnAdded();
}

void CoPhysicsTrigger::OnRemoved() {
    delete m_region;
    // Cleared so that a later Tick returns early and the destructor's delete does nothing.
    m_region = nullptr;
    CoTriggerVolume::OnRemoved();
}

void CoPhysicsTrigger::Tick(float dt) {
    // Calls CoTransform's tick by name, so a Tick in CoTriggerVolume would not run from here.
    CoTransform::Tick(dt);
    if (m_region == nullptr)
        return;
    Array<TrackedEntry> previous;
    // The old overlaps must be taken out before Collect, whose result they are compared with.
    m_region->TakeCurrentOverlaps(previous);
    m_region->MarkOverlapsDirty();
    const Array<TrackedEntry>& current = m_region->Collect();
    if (previous.IsEmpty() && current.IsEmpty())
        return;
    Array<TrackedEntry> entered;
    // Removes from previous whoever is still inside, so what remains there has left. With previous
    // {A, B} and current {B, C}, B is struck out, entered becomes {C} and previous ends as {A}.
    // Entries match by entity alone, and each match uses up one previous entry.
    for (const TrackedEntry& entry : current) {
        int32_t found = -1;
        for (uint32_t i = 0; i < previous.Count() && found < 0; ++i)
            found = previous[i].entity == entry.entity ? int32_t(i) : -1;
        if (found >= 0) {
            previous.RemoveAt(uint32_t(found));
        } else {
            entered.PushBack(entry);
        }
    }
    // Also reached with two empty arrays when there are occupants but none came or went.
    NotifyListeners(entered, previous);
}

bool CoPhysicsTrigger::HasOccupants() const { return m_region != nullptr && !m_region->GetCurrentOverlaps().IsEmpty(); }

const Array<TrackedEntry>& CoPhysicsTrigger::GetOccupants() const {
    // Static, because the function returns a reference that must outlive the call.
    static const Array<TrackedEntry> kNone;
    return m_region != nullptr ? m_region->GetCurrentOverlaps() : kNone;
}

void CoPhysicsTrigger::OnActiveChanged() {
    const bool active = IsActive();
    if (m_region == nullptr || m_region->IsActive() == active)
        return;
    m_region->SetMuted(!active);
    m_region->SetEnabled(active);
}

int32_t CoPhysicsTrigger::GetQueryLayer() const { return int32_t(CollisionFilterInfo(m_filter).Layer()); }
int32_t CoPhysicsTrigger::GetTeam() const { return int32_t(CollisionFilterInfo(m_filter).Team()); }
int32_t CoPhysicsTrigger::GetTeamMode() const { return int32_t(CollisionFilterInfo(m_filter).TeamMode()); }

void CoPhysicsTrigger::SetQueryLayer(int32_t layer) {
    // Starts from the stored word so that team and team mode keep their values; the other setters
    // do likewise for their fields.
    CollisionFilterInfo info(m_filter);
    info.SetLayer(uint32_t(layer));
    StoreFilter(info.word);
}

void CoPhysicsTrigger::SetTeam(int32_t team) {
    if (!AcceptCollisionTeam(team, "CoPhysicsTrigger::SetTeam", *this, GetTeam()))
        return;
    CollisionFilterInfo info(m_filter);
    info.SetTeam(team);
    StoreFilter(info.word);
}

void CoPhysicsTrigger::SetTeamMode(int32_t mode) {
    CollisionFilterInfo info(m_filter);
    info.SetTeamMode(uint32_t(mode));
    StoreFilter(info.word);
}

void CoPhysicsTrigger::StoreFilter(uint32_t word) {
    // The comparison needs the old m_filter, so the store comes last. The region gets the masked
    // bits while m_filter keeps the whole word; the default 23 lies within the mask's low five
    // bits and passes unchanged.
    if (m_region != nullptr && word != m_filter)
        m_region->SetCollisionFilter(word & kRegionFilterMask);
    m_filter = word;
}

}  // namespace Yx
