#include "platform/physkit/pk_world.h"

#include <algorithm>
#include <cstring>

#include "platform/physkit/pk_base_system.h"
#include "platform/physkit/pk_collision_filter.h"
#include "platform/physkit/pk_error.h"
#include "platform/physkit/pk_native.h"
#include "platform/physkit/pk_shape.h"
#include "platform/physkit/pk_world_object.h"

namespace Yx {

namespace {

const PkWorldObject* OwnerOf(const btBroadphaseProxy* proxy) {
    return static_cast<const PkWorldObject*>(proxy->m_clientObject);
}

// Asks the world's filter about every pair the broad phase finds. The
// library meets the two proxies in the order of its tree, which depends on
// node addresses; the filter may answer differently for the two orders, so
// the smaller handle id always goes first.
class PairFilter : public btOverlapFilterCallback {
public:
    explicit PairFilter(const PkWorld& world) : m_world(world) {}
    bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override {
        const PkCollidable* a = &OwnerOf(proxy0)->Collidable();
        const PkCollidable* b = &OwnerOf(proxy1)->Collidable();
        if (a->HandleId() > b->HandleId())
            std::swap(a, b);
        const PkCollisionFilter* filter = m_world.CollisionFilter();
        return !filter || filter->IsCollidablePairEnabled(*a, *b);
    }

private:
    const PkWorld& m_world;
};

bool ByHandleId(const PkBroadPhaseEntry& a, const PkBroadPhaseEntry& b) {
    return a.collidable->HandleId() < b.collidable->HandleId();
}

bool BoxesOverlap(const vec3& aMin, const vec3& aMax, const Box3& b) {
    return aMin.x <= b.max.x && aMax.x >= b.min.x && aMin.y <= b.max.y && aMax.y >= b.min.y && aMin.z <= b.max.z &&
           aMax.z >= b.min.z;
}

btBroadphaseProxy* ProxyOf(PkBroadPhaseProxy* proxy) { return reinterpret_cast<btBroadphaseProxy*>(proxy); }

}  // namespace

struct PkWorld::Native {
    explicit Native(const PkWorld& world) : filter(world) {
        broadPhase.getOverlappingPairCache()->setOverlapFilterCallback(&filter);
    }
    btDbvtBroadphase broadPhase;
    PairFilter filter;

    // Walks both trees of the broad phase; accept tests a node's box.
    template <typename Accept>
    void Collect(Accept&& accept, PkBroadPhaseCandidates& out) const {
        for (const btDbvt& tree : broadPhase.m_sets) {
            PkVisitTree(tree.m_root, accept, [&](const btDbvtNode* leaf) {
                const auto* proxy = static_cast<const btDbvtProxy*>(leaf->data);
                const PkBroadPhaseEntry entry = {Box3(FromNative(proxy->m_aabbMin), FromNative(proxy->m_aabbMax)),
                                                 &OwnerOf(proxy)->Collidable()};
                if (!out.Push(entry))
                    PK_REPORT(PkReportKind::Error, kPkReportOutOfMemory, "broad-phase query dropped an object");
            });
        }
        std::sort(out.begin(), out.end(), &ByHandleId);
    }
};

PkWorld* PkWorld::Create(const Settings& settings) {
    const Box3& box = settings.broadPhaseBox;
    if (!(box.min.x < box.max.x && box.min.y < box.max.y && box.min.z < box.max.z) ||
        !(settings.collisionTolerance >= 0.0f)) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "world refused: empty broad-phase box or bad tolerance");
        return nullptr;
    }
    if (!PkBaseSystem::IsStarted()) {
        PK_REPORT(PkReportKind::Error, kPkReportNotStarted, "world created before the physics kit started");
        return nullptr;
    }
    auto* world = new PkWorld(settings);
    if (!world)
        return nullptr;
    world->m_native = PkNativeNew<Native>(*world);
    if (!world->m_native)
        PkRelease(world);
    return world;
}

PkWorld::~PkWorld() {
    while (!m_objects.IsEmpty())
        RemoveObject(m_objects[m_objects.Size() - 1]);
    PkNativeDelete(m_native);
    PkRelease(m_filter);
}

Box3 PkWorld::ObjectBox(const PkWorldObject& object) const {
    const PkCollidable& collidable = object.Collidable();
    return collidable.Shape()->GetBox(collidable.GetTransform(), m_settings.collisionTolerance);
}

bool PkWorld::AddObject(PkWorldObject* object) {
    if (!object || object->m_world) {
        PK_REPORT(PkReportKind::Assert, kPkReportInvalidCall, "%s",
                  object ? "object already in a world" : "null object");
        return false;
    }
    if (!m_objects.Reserve(m_objects.Size() + 1))
        return false;
    PkCollidable& collidable = object->m_collidable;
    collidable.m_handleId = m_nextHandleId++;
    collidable.m_uid = collidable.m_type == PkBroadPhaseType::Entity ? m_nextUid++ : 0;
    object->m_world = this;
    const Box3 box = ObjectBox(*object);
    // Pairs (and the filter's answers) are made here, so the ids come first.
    btBroadphaseProxy* proxy = m_native->broadPhase.createProxy(
        ToNative(box.min), ToNative(box.max), static_cast<int>(collidable.Shape()->Type()), object, -1, -1, nullptr);
    object->m_proxy = reinterpret_cast<PkBroadPhaseProxy*>(proxy);
    m_objects.Push(object);
    object->AddReference();
    return true;
}

bool PkWorld::RemoveObject(PkWorldObject* object) {
    if (!object || object->m_world != this)
        return false;
    m_native->broadPhase.destroyProxy(ProxyOf(object->m_proxy), nullptr);
    object->m_proxy = nullptr;
    object->m_world = nullptr;
    object->m_collidable.m_handleId = 0;
    object->m_collidable.m_uid = 0;
    for (int i = 0; i < m_objects.Size(); ++i) {
        if (m_objects[i] == object) {
            m_objects.RemoveAt(i);
            break;
        }
    }
    object->RemoveReference();
    return true;
}

void PkWorld::SetCollisionFilter(PkCollisionFilter* filter) {
    PkAddReference(filter);
    PkRelease(m_filter);
    m_filter = filter;
}

int PkWorld::OverlappingPairCount() const {
    return m_native->broadPhase.getOverlappingPairCache()->getNumOverlappingPairs();
}

bool PkWorld::HasOverlappingPair(const PkWorldObject& a, const PkWorldObject& b) const {
    if (a.m_world != this || b.m_world != this)
        return false;
    return m_native->broadPhase.getOverlappingPairCache()->findPair(ProxyOf(a.m_proxy), ProxyOf(b.m_proxy)) != nullptr;
}

void PkWorld::CollectRayCandidates(const vec3& from, const vec3& to, PkBroadPhaseCandidates& out) const {
    m_native->Collect(
        [&](const btVector3& lo, const btVector3& hi) {
            return PkSegmentHitsBox(from, to, 1.0f, FromNative(lo), FromNative(hi));
        },
        out);
}

void PkWorld::CollectBoxCandidates(const Box3& box, PkBroadPhaseCandidates& out) const {
    m_native->Collect(
        [&](const btVector3& lo, const btVector3& hi) { return BoxesOverlap(FromNative(lo), FromNative(hi), box); },
        out);
}

size_t PkWorld::BoxCacheBytes(const Box3& box) const {
    PkBroadPhaseCandidates entries;
    CollectBoxCandidates(box, entries);
    return sizeof(PkBroadPhaseEntry) * static_cast<size_t>(entries.Size());
}

bool PkWorld::FillBoxCache(const Box3& box, void* memory, size_t bytes, PkBroadPhaseBoxCache* cache) const {
    *cache = PkBroadPhaseBoxCache();
    cache->box = box;
    PkBroadPhaseCandidates entries;
    CollectBoxCandidates(box, entries);
    const size_t need = sizeof(PkBroadPhaseEntry) * static_cast<size_t>(entries.Size());
    if (need > bytes || (need && (!memory || reinterpret_cast<uintptr_t>(memory) % alignof(PkBroadPhaseEntry)))) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "box cache needs %zu bytes, %zu given", need, bytes);
        return false;
    }
    if (need)
        std::memcpy(memory, entries.Data(), need);
    cache->entries = static_cast<const PkBroadPhaseEntry*>(memory);
    cache->count = entries.Size();
    return true;
}

void PkWorld::UpdateObjectBox(PkWorldObject& object) {
    if (object.m_world != this)
        return;
    const Box3 box = ObjectBox(object);
    m_native->broadPhase.setAabb(ProxyOf(object.m_proxy), ToNative(box.min), ToNative(box.max), nullptr);
}

}  // namespace Yx
