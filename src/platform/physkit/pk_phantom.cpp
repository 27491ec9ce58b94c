#include "platform/physkit/pk_phantom.h"

#include <algorithm>

#include "platform/physkit/pk_collision_filter.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_error.h"
#include "platform/physkit/pk_native_object.h"
#include "platform/physkit/pk_shape.h"
#include "platform/physkit/pk_world_ray_caster.h"

namespace Yx {

namespace {

bool UsableBox(const Box3& box) {
    return PkIsFinite(box.min) && PkIsFinite(box.max) && box.min.x <= box.max.x && box.min.y <= box.max.y &&
           box.min.z <= box.max.z;
}

bool Contains(const Box3& outer, const Box3& inner) {
    return inner.min.x >= outer.min.x && inner.min.y >= outer.min.y && inner.min.z >= outer.min.z &&
           inner.max.x <= outer.max.x && inner.max.y <= outer.max.y && inner.max.z <= outer.max.z;
}

}  // namespace

PkPhantom::PkPhantom(PkPhantomType type, PkShape* shape, const Transform& t, uint32_t filterInfo)
    : PkWorldObject(PkBroadPhaseType::Phantom, shape, t, filterInfo), m_phantomType(type) {}

PkPhantom::~PkPhantom() = default;

void PkPhantom::AddOverlapListener(PkPhantomOverlapListener* listener) {
    if (listener)
        m_overlapListeners.Push(listener);
}
void PkPhantom::RemoveOverlapListener(PkPhantomOverlapListener* listener) { m_overlapListeners.RemoveFirst(listener); }
void PkPhantom::AddPhantomListener(PkPhantomListener* listener) {
    if (listener)
        m_phantomListeners.Push(listener);
}
void PkPhantom::RemovePhantomListener(PkPhantomListener* listener) { m_phantomListeners.RemoveFirst(listener); }

void PkPhantom::RefreshOverlaps() {
    PkWorld* world = World();
    if (!world) {
        ClearOverlaps();
        return;
    }
    const Box3 box = BroadPhaseBox(world->GetSettings().collisionTolerance);
    const uint64_t mark = world->ChangeMark();
    if (m_refreshMark != 0 && PkSameBox(box, m_refreshBox) && world->UnchangedSince(m_refreshMark, box)) {
        m_refreshMark = mark;
        return;
    }
    const uint32_t count = ++m_refreshCount;
    PkBroadPhaseCandidates now;
    FindOverlaps(*world, box, now);
    // Removals, then additions, each in handle-id order (both lists are).
    int j = 0;
    for (int i = 0; i < m_overlaps.Size();) {
        const uint32_t id = m_overlaps[i].collidable->HandleId();
        while (j < now.Size() && now[j].collidable->HandleId() < id)
            ++j;
        if (j < now.Size() && now[j].collidable == m_overlaps[i].collidable) {
            m_overlaps[i].box = now[j].box;
            ++i;
            continue;
        }
        const PkCollidable* gone = m_overlaps[i].collidable;
        m_overlaps.RemoveAt(i);
        for (int l = 0; l < m_overlapListeners.Size(); ++l)
            m_overlapListeners[l]->CollidableRemoved(*this, *gone);
    }
    int k = 0;
    bool dropped = false;
    for (const PkBroadPhaseEntry& entry : now) {
        const uint32_t id = entry.collidable->HandleId();
        while (k < m_overlaps.Size() && m_overlaps[k].collidable->HandleId() < id)
            ++k;
        if (k < m_overlaps.Size() && m_overlaps[k].collidable == entry.collidable)
            continue;
        if (!m_overlaps.Insert(k, entry)) {
            PK_REPORT(PkReportKind::Error, kPkReportOutOfMemory, "phantom overlap dropped");
            dropped = true;
            continue;
        }
        for (int l = 0; l < m_overlapListeners.Size(); ++l)
            m_overlapListeners[l]->CollidableAdded(*this, *entry.collidable);
    }
    // A listener that changed the world or refreshed this phantom again
    // leaves a list that may not match the mark, as does a dropped entry.
    const bool settled = !dropped && World() == world && world->ChangeMark() == mark && m_refreshCount == count;
    m_refreshMark = settled ? mark : 0;
    m_refreshBox = box;
}

void PkPhantom::FindOverlaps(const PkWorld& world, const Box3& box, PkBroadPhaseCandidates& out) const {
    world.CollectBoxCandidates(box, out);
    const PkCollisionFilter* filter = world.CollisionFilter();
    const PkCollidable& self = Collidable();
    int kept = 0;
    for (const PkBroadPhaseEntry& entry : out) {
        const PkCollidable& other = *entry.collidable;
        if (&other == &self)
            continue;
        const bool first = self.HandleId() < other.HandleId();
        if (filter && !filter->IsCollidablePairEnabled(first ? self : other, first ? other : self))
            continue;
        out[kept++] = entry;
    }
    out.Truncate(kept);
}

void PkPhantom::DropOverlap(const PkCollidable& collidable) {
    for (int i = 0; i < m_overlaps.Size(); ++i) {
        if (m_overlaps[i].collidable == &collidable) {
            m_overlaps.RemoveAt(i);
            for (int l = 0; l < m_overlapListeners.Size(); ++l)
                m_overlapListeners[l]->CollidableRemoved(*this, collidable);
            return;
        }
    }
}

void PkPhantom::ClearOverlaps() {
    m_refreshMark = 0;
    while (!m_overlaps.IsEmpty())
        DropOverlap(*m_overlaps[0].collidable);
}

void PkPhantom::NotifyRemoved() {
    // From the last: a listener that takes itself off the list while it is
    // told must not make the walk skip the one after it.
    for (int i = m_phantomListeners.Size() - 1; i >= 0; --i)
        if (i < m_phantomListeners.Size())
            m_phantomListeners[i]->PhantomRemoved(*this);
}

PkBoxPhantom::PkBoxPhantom(PkShape* shape, const Box3& box, uint32_t filterInfo)
    : PkPhantom(PkPhantomType::Box, shape, {(box.min + box.max) * 0.5f, quat()}, filterInfo), m_box(box) {}

PkBoxPhantom* PkBoxPhantom::Create(const Box3& box, uint32_t filterInfo) {
    if (!UsableBox(box)) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "box phantom over an empty or non-finite box");
        return nullptr;
    }
    // The shape only gives the library object a box; queries use m_box.
    PkBoxShape* shape = PkBoxShape::Create((box.max - box.min) * 0.5f, 0.0f);
    if (!shape)
        return nullptr;
    auto* phantom = new PkBoxPhantom(shape, box, filterInfo);
    PkRelease(shape);
    if (phantom && !phantom->BuildNative())
        PkRelease(phantom);
    return phantom;
}

bool PkBoxPhantom::SetBox(const Box3& box) {
    if (!UsableBox(box)) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "box phantom refused an empty or non-finite box");
        return false;
    }
    m_box = box;
    if (PkWorld* world = World()) {
        world->UpdateObjectBox(*this);
        RefreshOverlaps();
    }
    return true;
}

void PkBoxPhantom::CastRay(const PkRayInput& ray, PkRayHitCollector& collector) const {
    if (!World())
        return;
    PkBroadPhaseBoxCache cache;
    cache.box = m_box;
    cache.entries = Overlaps();
    cache.count = OverlapCount();
    PkWorldRayCaster caster;
    PkRayHitCollector* collectors[] = {&collector};
    caster.CastRayGroup(*World(), &ray, 1, collectors, &cache);
}

PkShapePhantom::PkShapePhantom(PkPhantomType type, PkShape* shape, const Transform& t, uint32_t filterInfo)
    : PkPhantom(type, shape, t, filterInfo) {}

PkShapePhantom* PkShapePhantom::Create(PkPhantomType type, PkShape* shape, const Transform& t, uint32_t filterInfo) {
    if (!shape || !shape->IsValid() || !PkIsFinite(t) || type == PkPhantomType::Box) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "shape phantom refused: bad shape, transform or type");
        return nullptr;
    }
    auto* phantom = new PkShapePhantom(type, shape, t, filterInfo);
    if (phantom && !phantom->BuildNative())
        PkRelease(phantom);
    return phantom;
}

Box3 PkShapePhantom::BroadPhaseBox(float tolerance) const {
    return m_hasWidened ? m_widened : PkWorldObject::BroadPhaseBox(tolerance);
}

bool PkShapePhantom::SetTransform(const Transform& t) {
    m_hasWidened = false;
    if (!PkWorldObject::SetTransform(t))
        return false;
    RefreshOverlaps();
    return true;
}

bool PkShapePhantom::SetPosition(const vec3& position, float tolerance) {
    if (!PkIsFinite(position) || !(tolerance >= 0.0f)) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "phantom position refused: not finite");
        return false;
    }
    Transform t = Collidable().GetTransform();
    t.position = position;
    const Box3 box = Collidable().Shape()->GetBox(t, World() ? World()->GetSettings().collisionTolerance : 0.0f);
    if (m_hasWidened && Contains(m_widened, box)) {
        // Within the tolerance: the list stays as it is.
        SetCollidableTransform(t);
        m_native->object->setWorldTransform(m_native->ToLibrary(t));
        return true;
    }
    const Box3 widened(box.min - vec3(tolerance, tolerance, tolerance),
                       box.max + vec3(tolerance, tolerance, tolerance));
    m_hasWidened = false;
    if (!PkWorldObject::SetTransform(t))
        return false;
    m_widened = widened;
    m_hasWidened = true;
    if (World())
        World()->UpdateObjectBox(*this);
    RefreshOverlaps();
    return true;
}

void PkShapePhantom::CoverBox(const Box3& box) {
    const Box3 own = BroadPhaseBox(World() ? World()->GetSettings().collisionTolerance : 0.0f);
    m_widened =
        Box3(vec3(std::min(own.min.x, box.min.x), std::min(own.min.y, box.min.y), std::min(own.min.z, box.min.z)),
             vec3(std::max(own.max.x, box.max.x), std::max(own.max.y, box.max.y), std::max(own.max.z, box.max.z)));
    m_hasWidened = true;
    if (World())
        World()->UpdateObjectBox(*this);
}

}  // namespace Yx
