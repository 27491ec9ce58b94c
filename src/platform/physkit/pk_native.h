// Inside the kit: the bridge to the collision library underneath. Only the
// kit's sources include this header; no engine header may.
#pragma once
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <btBulletCollisionCommon.h>

#include <new>
#include <utility>

#include "core/box3.h"
#include "core/transform.h"
#include "platform/physkit/pk_array.h"
#include "platform/physkit/pk_error.h"
#include "platform/physkit/pk_memory.h"
#include "platform/physkit/pk_ray.h"

static_assert(sizeof(btScalar) == sizeof(float), "the physics kit uses the single-precision collision library");

namespace Yx {

inline btVector3 ToNative(const vec3& v) { return btVector3(v.x, v.y, v.z); }
inline vec3 FromNative(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline btQuaternion ToNative(const quat& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline btTransform ToNative(const Transform& t) { return btTransform(ToNative(t.rotation), ToNative(t.position)); }

// A library object in kit memory; null (reported) when memory fails. Its
// constructor must not need the memory it is placed in beyond sizeof(T).
template <typename T, typename... Args>
T* PkNativeNew(Args&&... args) {
    void* storage = PkAlloc(sizeof(T), alignof(T) > kPkAlignment ? alignof(T) : kPkAlignment);
    return storage ? new (storage) T(std::forward<Args>(args)...) : nullptr;
}

template <typename T>
void PkNativeDelete(T* object) {
    if (object) {
        object->~T();
        PkFree(object);
    }
}

// A library shape and where it sits in its kit shape's frame.
struct PkNativeShapeRef {
    const btCollisionShape* shape = nullptr;
    btTransform frame = btTransform::getIdentity();
};

inline Transform FromNative(const btTransform& t) {
    const btQuaternion q = t.getRotation();
    return {FromNative(t.getOrigin()), quat(q.x(), q.y(), q.z(), q.w())};
}

// Whether the segment from + t (to - from), t in [0, maxFraction], meets box.
bool PkSegmentHitsBox(const vec3& from, const vec3& to, float maxFraction, const vec3& boxMin, const vec3& boxMax);

// The box of a library shape placed by frame (the shape's place within the
// kit shape) and then by t, grown by grow on every side.
Box3 PkNativeBox(const btCollisionShape& shape, const btTransform& frame, const Transform& t, float grow);

// Casts the current ray against one triangle; the normal faces the ray's
// start.
void PkCastRayTriangle(const vec3 (&vertices)[3], const PkShapeRayCast& cast, const PkContactBody& body);

// Visits the leaves of a dynamic tree whose volumes pass accept, with a
// stack of its own (inline, spilling into kit memory), so that any number of
// threads may walk one tree at once. Visiting order follows the tree's
// shape; callers that need an order sort what they collect.
template <typename Accept, typename Leaf>
void PkVisitTree(const btDbvtNode* root, Accept&& accept, Leaf&& leaf) {
    // Nodes are tested before they are stacked: only accepted ones go on.
    PkSmallArray<const btDbvtNode*, 64> stack;
    if (root && accept(root->volume.Mins(), root->volume.Maxs()))
        stack.Push(root);
    while (!stack.IsEmpty()) {
        const btDbvtNode* node = stack.Pop();
        if (node->isleaf()) {
            leaf(node);
            continue;
        }
        for (const btDbvtNode* child : node->childs) {
            if (accept(child->volume.Mins(), child->volume.Maxs()) && !stack.Push(child))
                PK_REPORT(PkReportKind::Error, kPkReportOutOfMemory, "tree walk dropped a branch");
        }
    }
}

// Both corners equal, component by component.
inline bool PkSameBox(const Box3& a, const Box3& b) {
    return a.min.x == b.min.x && a.min.y == b.min.y && a.min.z == b.min.z && a.max.x == b.max.x &&
           a.max.y == b.max.y && a.max.z == b.max.z;
}

// The smallest float above f: hits at exactly the early-out fraction still
// reach the collector, which orders ties itself.
float PkAboveFraction(float f);

// Base of the callbacks that take triangle hits of a mesh or heightfield
// (shape) from the library and hand them to the cast, each under its key.
class PkTriangleRayCallback : public btTriangleRaycastCallback {
public:
    PkTriangleRayCallback(const btVector3& from, const btVector3& to, const PkShapeRayCast& cast,
                          const PkContactBody& body, const PkShape& shape)
        : btTriangleRaycastCallback(from, to), m_cast(cast), m_body(body), m_shape(shape) {
        m_hitFraction = PkAboveFraction(cast.EarlyOutFraction());
    }

protected:
    // Reports a hit on triangle key; answers the library's next limit.
    btScalar ReportTriangle(PkShapeKey key, const btVector3& normal, btScalar fraction);

private:
    const PkShapeRayCast& m_cast;
    const PkContactBody& m_body;
    const PkShape& m_shape;
};

}  // namespace Yx
