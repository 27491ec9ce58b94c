/*
 * Carries a ray down through nested shapes and turns what it meets into ranked hits. A cast starts
 * in Begin, and each level works on its own changed copy from Transformed or WithKey, so siblings
 * do not see each other's frame or keys. Report turns a hit back into the starting frame and hands
 * it to the one collector all copies share, whose early-out fraction limits later reports.
 * Collectors store hits through PkRayOutput::Set and rank them with PkRayOutputLess.
 */
#include "platform/physkit/pk_ray.h"

#include <algorithm>

#include "platform/physkit/pk_collision_filter.h"
#include "platform/physkit/pk_error.h"
#include "platform/physkit/pk_world_object.h"

namespace Yx {

const PkContactBody& PkContactBody::Root() const {
    const PkContactBody* body = this;
    while (body->parent)
        body = body->parent;
    return *body;
}

// For a body with key 2 under a body with key 5 under the root, reversed holds 2, 5 and keys
// receives 5, 2. With max 1 only the 5 is kept. When the path fills keys exactly no end mark is
// written, so callers must go by the returned count.
int PkContactBody::KeyPath(PkShapeKey* keys, int max) const {
    // Levels below the root, leaf first, then reversed.
    PkShapeKey reversed[32];
    int depth = 0;
    for (const PkContactBody* body = this; body->parent && depth < 32; body = body->parent)
        reversed[depth++] = body->key;
    const int count = depth < max ? depth : max;
    for (int i = 0; i < count; ++i)
        keys[i] = reversed[depth - 1 - i];
    if (count < max)
        keys[count] = kPkKeyEnd;
    return count;
}

void PkRayOutput::Set(const PkContactBody& body, const PkShapeRayHit& hit) {
    fraction = hit.fraction;
    normal = hit.normal;
    rootCollidable = body.RootCollidable();
    // Copies the whole array, so hit.keys must be filled to its end; Report does that with
    // kPkKeyEnd.
    std::copy(hit.keys, hit.keys + kPkMaxRayKeys, keys);
    hasHit = true;
}

bool PkRayOutputLess(const PkRayOutput& a, const PkRayOutput& b) {
    // Compares exactly, since a tolerance would make the order intransitive and unfit for sorting.
    if (a.fraction != b.fraction)
        return a.fraction < b.fraction;
    const uint32_t sortA = a.rootCollidable ? a.rootCollidable->SortId() : 0;
    const uint32_t sortB = b.rootCollidable ? b.rootCollidable->SortId() : 0;
    if (sortA != sortB)
        return sortA < sortB;
    const uint32_t handleA = a.rootCollidable ? a.rootCollidable->HandleId() : 0;
    const uint32_t handleB = b.rootCollidable ? b.rootCollidable->HandleId() : 0;
    if (handleA != handleB)
        return handleA < handleB;
    // kPkKeyEnd is the largest key, so of the paths 3 and 3, 1 the longer sorts first.
    for (int i = 0; i < kPkMaxRayKeys; ++i) {
        if (a.keys[i] != b.keys[i])
            return a.keys[i] < b.keys[i];
        if (a.keys[i] == kPkKeyEnd)
            break;
    }
    return false;
}

void PkClosestRayHitCollector::AddRayHit(const PkContactBody& body, const PkShapeRayHit& hit) {
    PkRayOutput candidate;
    candidate.Set(body, hit);
    if (!m_hit.HasHit() || PkRayOutputLess(candidate, m_hit)) {
        m_hit = candidate;
        // Report still lets through hits equal to this fraction, so ties reach PkRayOutputLess and
        // the winner does not depend on arrival order.
        m_earlyOutFraction = hit.fraction;
    }
}

void PkClosestRayHitCollector::Reset() {
    PkRayHitCollector::Reset();
    m_hit.Reset();
}

PkRayOutput& PkAllRayHitCollector::Slot(int i) { return i < kInline ? m_inline[i] : m_more[i - kInline]; }

const PkRayOutput& PkAllRayHitCollector::Hit(int i) const {
    YX_ASSERT(i >= 0 && i < m_count);
    return i < kInline ? m_inline[i] : m_more[i - kInline];
}

void PkAllRayHitCollector::AddRayHit(const PkContactBody& body, const PkShapeRayHit& hit) {
    // The ninth hit finds m_count at 8 and grows m_more to 1, giving Slot(8) its place at
    // m_more[0]. On failure m_count stays as it was and earlier hits remain readable.
    if (m_count >= kInline && !m_more.Resize(m_count - kInline + 1)) {
        PK_REPORT(PkReportKind::Error, kPkReportOutOfMemory, "ray hit %d dropped", m_count);
        return;
    }
    Slot(m_count++).Set(body, hit);
}

void PkAllRayHitCollector::Reset() {
    PkRayHitCollector::Reset();
    m_count = 0;
    m_more.Clear();
}

void PkAllRayHitCollector::SortHits() {
    // Insertion sort over both stores: hit counts are small, and it is stable.
    for (int i = 1; i < m_count; ++i) {
        // A copy, because the shifting below overwrites Slot(i).
        const PkRayOutput moving = Slot(i);
        int j = i;
        while (j > 0 && PkRayOutputLess(moving, Slot(j - 1))) {
            Slot(j) = Slot(j - 1);
            --j;
        }
        Slot(j) = moving;
    }
}

PkShapeRayCast PkShapeRayCast::Begin(const PkRayInput& ray, const PkCollisionFilter* filter,
                                     PkRayHitCollector& collector) {
    PkShapeRayCast cast;
    cast.from = cast.rootFrom = ray.from;
    cast.to = cast.rootTo = ray.to;
    cast.input = &ray;
    cast.filter = filter;
    cast.collector = &collector;
    return cast;
}

PkShapeRayCast PkShapeRayCast::Transformed(const Transform& childInThis) const {
    PkShapeRayCast child = *this;
    // The conjugate is the inverse only for a unit rotation. A rigid move keeps proportions along
    // the ray, so fractions found in the child hold unchanged in the root frame.
    const quat inverse = childInThis.rotation.Conjugate();
    child.from = quat::Rotate(from - childInThis.position, inverse);
    child.to = quat::Rotate(to - childInThis.position, inverse);
    child.toRoot = toRoot * childInThis.rotation;
    return child;
}

PkShapeRayCast PkShapeRayCast::WithKey(PkShapeKey key, int copies) const {
    PkShapeRayCast child = *this;
    // Once the path is full further keys are dropped, but the cast itself goes on.
    for (int i = 0; i < copies && child.keyCount < kPkMaxRayKeys; ++i)
        child.keys[child.keyCount++] = key;
    return child;
}

bool PkShapeRayCast::AcceptsChild(const PkShape& container, PkShapeKey key) const {
    return !filter || !input->collectionFiltering || filter->IsRayCollectionChildEnabled(*input, container, key);
}

void PkShapeRayCast::Report(const PkContactBody& body, float fraction, const vec3& localNormal,
                            PkShapeKey leafKey) const {
    if (fraction > collector->EarlyOutFraction())
        return;
    PkShapeRayHit hit;
    hit.fraction = fraction;
    vec3 normal = quat::Rotate(localNormal, toRoot);
    normal.Normalize();
    const vec3 point = rootFrom + (rootTo - rootFrom) * fraction;
    // For normal (0, 1, 0) and hit point (3, 2, 0), w becomes -2.
    hit.normal = vec4(normal, -vec3::Dot(normal, point));
    int count = keyCount;
    std::copy(keys, keys + count, hit.keys);
    if (leafKey != kPkKeyEnd) {
        for (int i = 0; i < leafKeyCopies && count < kPkMaxRayKeys; ++i)
            hit.keys[count++] = leafKey;
    }
    std::fill(hit.keys + count, hit.keys + kPkMaxRayKeys, kPkKeyEnd);
    collector->AddRayHit(body, hit);
}

}  // namespace Yx
