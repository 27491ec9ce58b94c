// Queries of the broad phase: overlapping pairs and the candidates of a ray or a box.
#include <cstring>

#include "platform/physkit/pk_world_internal.h"

namespace Yx {

int PkWorld::OverlappingPairCount() const {
    btOverlappingPairCache& cache = *m_native->broadPhase.getOverlappingPairCache();
    int count = 0;
    // The pair cache can still hold pairs whose boxes have since parted, so each pair is tested
    // again and the count may be lower than the cache's own size.
    for (int i = 0; i < cache.getNumOverlappingPairs(); ++i)
        count += ProxiesOverlap(cache.getOverlappingPairArray()[i]);
    return count;
}

bool PkWorld::HasOverlappingPair(const PkWorldObject& a, const PkWorldObject& b) const {
    // Handles are read only from objects of this world; another world's proxies mean nothing to
    // this pair cache, so such objects answer false.
    if (a.m_world != this || b.m_world != this)
        return false;
    return m_native->broadPhase.getOverlappingPairCache()->findPair(
               a.m_native->object->getBroadphaseHandle(), b.m_native->object->getBroadphaseHandle()) != nullptr;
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
    // The same query as in FillBoxCache, so this is the size it will ask for, 0 when the box is
    // empty. If the world gains an object there in between, the buffer is too small and
    // FillBoxCache refuses it.
    return sizeof(PkBroadPhaseEntry) * static_cast<size_t>(entries.Size());
}

bool PkWorld::FillBoxCache(const Box3& box, void* memory, size_t bytes, PkBroadPhaseBoxCache* cache) const {
    *cache = PkBroadPhaseBoxCache();
    cache->box = box;
    PkBroadPhaseCandidates entries;
    CollectBoxCandidates(box, entries);
    const size_t need = sizeof(PkBroadPhaseEntry) * static_cast<size_t>(entries.Size());
    // With nothing to store, need is 0 and neither the size nor the pointer matters, so null
    // memory passes.
    if (need > bytes || (need && (!memory || reinterpret_cast<uintptr_t>(memory) % alignof(PkBroadPhaseEntry)))) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "box cache needs %zu bytes, %zu given", need, bytes);
        return false;
    }
    if (need)
        std::memcpy(memory, entries.Data(), need);
    // The entries stay in the caller's memory, which must last as long as the cache is used.
    cache->entries = static_cast<const PkBroadPhaseEntry*>(memory);
    cache->count = entries.Size();
    return true;
}

}  // namespace Yx
