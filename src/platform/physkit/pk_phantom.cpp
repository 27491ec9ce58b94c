/*
 * Keeps, for each phantom, the list of collidables whose boxes overlap its own, and tells
 * listeners as entries come and go. A refresh either walks the whole broad phase or updates just
 * the objects known to have changed, and both end in Settle, which decides whether the list may be
 * trusted to match a world change mark. A mark of 0 forces the next refresh to walk. The list is
 * kept in handle-id order, which the merges and binary searches rely on. Box and shape phantoms
 * differ in where their box comes from.
 */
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

// A flat box, with min equal to max on an axis, passes; NaN and infinite corners do not.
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

// Entries already in the list are not announced to a new listener; it hears only later changes.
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

// The short route needs a settled earlier refresh, exactly the same box and a world that can still
// name what was touched; otherwise the whole box is searched again. When nothing was touched, only
// the mark moves forward and no listener is called.
void PkPhantom::RefreshOverlaps() {
    PkWorld* world = World();
    if (!world) {
        ClearOverlaps();
        return;
    }
    const Box3 box = BroadPhaseBox(world->GetSettings().collisionTolerance);
    const uint64_t mark = world->ChangeMark();
    PkTouchedIds touched;
    if (m_refreshMark != 0 && PkSameBox(box, m_refreshBox) &&
        world->TouchedSince(std::max(m_refreshMark, world->PhantomsMark()), box, touched)) {
        if (touched.IsEmpty())
            m_refreshMark = mark;
        else
            Update(*world, box, mark, touched.Data(), touched.Size());
        return;
    }
    Walk(*world, box, mark);
}

// Collects the ids touched under one stamp and answers true on the first touch of that stamp. A
// new stamp discards the ids of the old one. Only a repeat of the last id is skipped here: 7, 7,
// 9, 7 is stored as 7, 9, 7, and RefreshTouched reduces it to 7, 9.
bool PkPhantom::Touch(uint32_t stamp, uint32_t handleId) {
    const bool first = m_touchStamp != stamp;
    if (first) {
        m_touchStamp = stamp;
        m_touchWalk = false;
        m_touched.Clear();
    }
    if (m_touchWalk || (!m_touched.IsEmpty() && m_touched[m_touched.Size() - 1] == handleId))
        return first;
    // Id 0 names no object to look up, and a full list cannot name them all, so both fall back to
    // a walk for the rest of this stamp.
    if (handleId == 0 || m_touched.Size() >= PkTouchedIds::kInline)
        m_touchWalk = true;
    else
        m_touched.Push(handleId);
    return first;
}

void PkPhantom::RefreshTouched(uint32_t stamp, uint64_t mark) {
    PkWorld* world = World();
    if (!world || m_touchStamp != stamp)
        return;
    const Box3 box = BroadPhaseBox(world->GetSettings().collisionTolerance);
    // Once handle ids have wrapped, id order no longer holds for the list, so the binary searches
    // in Update cannot be used.
    if (m_touchWalk || m_refreshMark == 0 || !PkSameBox(box, m_refreshBox) || world->HandlesWrapped()) {
        Walk(*world, box, mark);
        return;
    }
    std::sort(m_touched.begin(), m_touched.end());
    m_touched.Truncate(static_cast<int>(std::unique(m_touched.begin(), m_touched.end()) - m_touched.begin()));
    // The copy: a listener's refresh of this phantom may touch it again.
    PkTouchedIds ids;
    for (uint32_t id : m_touched)
        ids.Push(id);
    Update(*world, box, mark, ids.Data(), ids.Size());
}

// Merges the old list with the fresh one. With 2, 5, 9 held and 5, 7, 9 found, the first pass
// removes 2 and updates the boxes of 5 and 9; the second inserts 7 at index 1.
void PkPhantom::Walk(PkWorld& world, const Box3& box, uint64_t mark) {
    // Settle compares this number with the counter to notice that a listener refreshed the phantom
    // in the meantime.
    const uint32_t count = ++m_refreshCount;
    const uint64_t changesBefore = world.ChangeMark();
    PkBroadPhaseCandidates now;
    FindOverlaps(world, box, now);
    if (m_overlapListeners.IsEmpty()) {
        // Nobody hears entries come and go: the list becomes the walk's at
        // once, not entry by entry (a phantom leaving a crowd drops it all).
        const bool dropped = !m_overlaps.Assign(now.Data(), now.Size());
        if (dropped) {
            PK_REPORT(PkReportKind::Error, kPkReportOutOfMemory, "phantom overlap dropped");
            m_overlaps.Clear();
        }
        Settle(world, mark, changesBefore, count, dropped, box);
        return;
    }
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
        // The entry leaves the list before listeners are told, so they see the list without it.
        // The index stays, as the next entry has moved into its place.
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
    Settle(world, mark, changesBefore, count, dropped, box);
}

// Does a walk's work for the given ids alone; other entries are left untouched. Listeners hear
// changes in the order of ids, so these must ascend to match a walk.
void PkPhantom::Update(PkWorld& world, const Box3& box, uint64_t mark, const uint32_t* ids, int count) {
    const uint32_t refresh = ++m_refreshCount;
    const uint64_t changesBefore = world.ChangeMark();
    // Where each object stands now, found before any listener hears of it
    // (a null collidable: not in the list).
    PkSmallArray<PkBroadPhaseEntry, PkTouchedIds::kInline> now;
    for (int i = 0; i < count; ++i) {
        PkBroadPhaseEntry entry{};
        if (!world.OverlapEntry(*this, box, ids[i], entry))
            entry.collidable = nullptr;
        // Pushed even when null, to keep now[i] in step with ids[i].
        now.Push(entry);
    }
    // Removals, then additions, each in handle-id order, as a walk's.
    for (int i = 0; i < count; ++i) {
        const int at = FindEntry(ids[i]);
        if (at < 0)
            continue;
        // A null collidable never equals a listed one, so an object that no longer overlaps falls
        // through to the removal.
        if (now[i].collidable == m_overlaps[at].collidable) {
            m_overlaps[at].box = now[i].box;
            continue;
        }
        const PkCollidable* gone = m_overlaps[at].collidable;
        m_overlaps.RemoveAt(at);
        for (int l = 0; l < m_overlapListeners.Size(); ++l)
            m_overlapListeners[l]->CollidableRemoved(*this, *gone);
        // A different object under the same id cannot be: ids are unique.
    }
    bool dropped = false;
    for (int i = 0; i < count; ++i) {
        // Searched again rather than remembered from the first loop, because removals shift the
        // indices and a listener may have refreshed the list.
        if (now[i].collidable == nullptr || FindEntry(ids[i]) >= 0)
            continue;
        const PkBroadPhaseEntry* at =
            std::lower_bound(m_overlaps.begin(), m_overlaps.end(), ids[i],
                             [](const PkBroadPhaseEntry& e, uint32_t id) { return e.collidable->HandleId() < id; });
        if (!m_overlaps.Insert(static_cast<int>(at - m_overlaps.begin()), now[i])) {
            PK_REPORT(PkReportKind::Error, kPkReportOutOfMemory, "phantom overlap dropped");
            dropped = true;
            continue;
        }
        for (int l = 0; l < m_overlapListeners.Size(); ++l)
            m_overlapListeners[l]->CollidableAdded(*this, *now[i].collidable);
    }
    Settle(world, mark, changesBefore, refresh, dropped, box);
}

// Ends each walk and update. The mark is kept only if no entry was dropped, the world did not
// change, the phantom is still in it and no nested refresh ran. For example, if a refresh numbered
// 4 finds the counter at 5, a listener refreshed in between and the mark becomes 0.
void PkPhantom::Settle(PkWorld& world, uint64_t mark, uint64_t changesBefore, uint32_t count, bool dropped,
                       const Box3& box) {
    m_refreshBox = box;
    // A listener that changed the world or refreshed this phantom again
    // leaves a list that may not match the mark, as does a dropped entry.
    const bool changed = World() != &world || world.ChangeMark() != changesBefore;
    const bool settled = !dropped && !changed && m_refreshCount == count;
    m_refreshMark = settled ? mark : 0;
    // The world's next refresh together walks it (a change is noted only
    // where the world may change: its listeners changed it, or an entry was
    // dropped).
    if ((changed || dropped) && World() == &world)
        world.NoteObjectChange(*this);
}

// Binary search, valid only while the list is in id order; answers -1 when the id is absent.
int PkPhantom::FindEntry(uint32_t handleId) const {
    const PkBroadPhaseEntry* at =
        std::lower_bound(m_overlaps.begin(), m_overlaps.end(), handleId,
                         [](const PkBroadPhaseEntry& e, uint32_t id) { return e.collidable->HandleId() < id; });
    return at != m_overlaps.end() && at->collidable->HandleId() == handleId ? static_cast<int>(at - m_overlaps.begin())
                                                                            : -1;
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
        // The lower id always goes first, so a filter sees a pair in the same order whichever side
        // asks: phantom 8 and object 3 are asked as (3, 8).
        const bool first = self.HandleId() < other.HandleId();
        if (filter && !filter->IsCollidablePairEnabled(first ? self : other, first ? other : self))
            continue;
        // Compacts in place. kept never passes the entry being read, so nothing unread is
        // overwritten, and the id order survives.
        out[kept++] = entry;
    }
    out.Truncate(kept);
}

// Does nothing when the collidable is not in the list. The pointer is compared as well as the id,
// so another object's entry is never removed in its place.
void PkPhantom::DropOverlap(const PkCollidable& collidable) {
    int i = FindEntry(collidable.HandleId());
    if (World() == nullptr || World()->HandlesWrapped()) {
        // The list may be out of id order.
        for (i = m_overlaps.Size() - 1; i >= 0 && m_overlaps[i].collidable != &collidable; --i) {
        }
    }
    if (i < 0 || m_overlaps[i].collidable != &collidable)
        return;
    m_overlaps.RemoveAt(i);
    for (int l = 0; l < m_overlapListeners.Size(); ++l)
        m_overlapListeners[l]->CollidableRemoved(*this, collidable);
}

// The mark is cleared first, so that a refresh from within a listener cannot take the short route.
// The first entry is read anew each round, since listeners may change the list while it empties.
void PkPhantom::ClearOverlaps() {
    m_refreshMark = 0;
    while (!m_overlaps.IsEmpty())
        DropOverlap(*m_overlaps[0].collidable);
}

// The bound is checked again on each step because one listener may remove several: if the last of
// three removes itself and another, index 1 is gone and is skipped.
void PkPhantom::NotifyRemoved() {
    // From the last: a listener that takes itself off the list while it is
    // told must not make the walk skip the one after it.
    for (int i = m_phantomListeners.Size() - 1; i >= 0; --i)
        if (i < m_phantomListeners.Size())
            m_phantomListeners[i]->PhantomRemoved(*this);
}

// The object sits at the box's centre: a box from (0, 0, 0) to (4, 2, 2) is placed at (2, 1, 1),
// matching the half extents Create gives the shape.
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
    // The new box must be stored before the world updates the object and the overlaps are
    // searched, or both would work with the old one.
    m_box = box;
    if (PkWorld* world = World()) {
        world->UpdateObjectBox(*this);
        RefreshOverlaps();
    }
    return true;
}

// Offers the overlap list to the caster as its candidates. Nothing is refreshed here, so the list
// is as the last refresh left it. Outside a world no hit is reported.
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

// While a widened box is set it replaces the shape's real one, and the tolerance argument is
// ignored.
Box3 PkShapePhantom::BroadPhaseBox(float tolerance) const {
    return m_hasWidened ? m_widened : PkWorldObject::BroadPhaseBox(tolerance);
}

bool PkShapePhantom::SetTransform(const Transform& t) {
    // Cleared before the move so that the base class works with the shape's real box.
    m_hasWidened = false;
    if (!PkWorldObject::SetTransform(t))
        return false;
    RefreshOverlaps();
    return true;
}

// Lets small moves skip the broad phase. With tolerance 0.5, a shape spanning 0 to 1 in x gets the
// box -0.5 to 1.5. Moving it by 0.3 gives 0.3 to 1.3, still inside, so just the transforms change;
// moving it by 0.6 reaches 1.6, and a new box from 0.1 to 2.1 is made and searched.
bool PkShapePhantom::SetPosition(const vec3& position, float tolerance) {
    // Written as a negated comparison so that a NaN tolerance is refused along with negative ones.
    if (!PkIsFinite(position) || !(tolerance >= 0.0f)) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "phantom position refused: not finite");
        return false;
    }
    Transform t = Collidable().GetTransform();
    t.position = position;
    const Box3 box = Collidable().Shape()->GetBox(t, World() ? World()->GetSettings().collisionTolerance : 0.0f);
    // The box from an earlier call decides here, so a different tolerance takes effect only once
    // the shape leaves that box.
    if (m_hasWidened && Contains(m_widened, box)) {
        // Within the tolerance: the list stays as it is.
        SetCollidableTransform(t);
        m_native->object->setWorldTransform(m_native->ToLibrary(t));
        return true;
    }
    const Box3 widened(box.min - vec3(tolerance, tolerance, tolerance),
                       box.max + vec3(tolerance, tolerance, tolerance));
    // The base class must move the object without the old widened box; the new one is set only
    // after that succeeds, then passed to the world before the overlaps are searched.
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

// Grows the box to take in another: 0 to 2 joined with 1 to 5 gives 0 to 5. Repeated calls add up,
// because the starting box already includes earlier growth. The overlap list is not refreshed
// here.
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
