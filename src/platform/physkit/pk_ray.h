// Rays of the physics kit: inputs, outputs, key paths, contact bodies and the
// hit collectors that casts report to.
#pragma once
#include <cstdint>

#include "core/quat.h"
#include "core/transform.h"
#include "core/vec4.h"
#include "platform/physkit/pk_array.h"

namespace Yx {

class PkCollidable;
class PkCollisionFilter;
class PkShape;

// Names a child of a container shape, or a triangle of a mesh or heightfield.
using PkShapeKey = uint32_t;
// Ends a key path shorter than its array.
inline constexpr PkShapeKey kPkKeyEnd = 0xFFFFFFFFu;
// Keys kept in ray outputs and in event records.
inline constexpr int kPkMaxRayKeys = 8;
inline constexpr int kPkMaxContactKeys = 4;

// A ray through the world (or through one shape, in its frame).
struct PkRayInput {
    vec3 from;
    vec3 to;
    uint32_t filterInfo = 0;
    // Runs the collection tests of the world's filter for every child of a
    // container the ray meets (slower; the engine's casts leave it off).
    bool collectionFiltering = false;
    uintptr_t userData = 0;
};

// One level of a hit: a shape and the key it has in its parent, walked up to
// the root collidable. A mesh or heightfield triangle is a body whose shape
// is the mesh and whose key names the triangle. Bodies live on the stack of
// the cast; collectors copy what they keep.
struct PkContactBody {
    const PkShape* shape = nullptr;
    PkShapeKey key = kPkKeyEnd;  // in the parent; kPkKeyEnd at the root
    const PkContactBody* parent = nullptr;
    const PkCollidable* collidable = nullptr;  // the root's only

    const PkContactBody& Root() const;
    const PkCollidable* RootCollidable() const { return Root().collidable; }
    // The keys from the level below the root down to this body: at most max,
    // ended by kPkKeyEnd when fewer. Answers the count written (keys past max
    // are dropped from the leaf end).
    int KeyPath(PkShapeKey* keys, int max) const;
};

// What a shape reports for one hit, in the frame of the cast.
struct PkShapeRayHit {
    float fraction = 1.0f;
    // Unit normal facing the ray's start; w is the plane distance (the plane
    // is dot(normal, x) + w = 0 through the hit point).
    vec4 normal;
    PkShapeKey keys[kPkMaxRayKeys];  // from the root's child level down, ended by kPkKeyEnd
};

// A ray's answer about one hit.
struct PkRayOutput {
    float fraction = 1.0f;  // 1 with no hit
    vec4 normal;
    const PkCollidable* rootCollidable = nullptr;  // null with no hit (and for a cast against a bare shape)
    PkShapeKey keys[kPkMaxRayKeys] = {kPkKeyEnd, kPkKeyEnd, kPkKeyEnd, kPkKeyEnd,
                                      kPkKeyEnd, kPkKeyEnd, kPkKeyEnd, kPkKeyEnd};
    bool hasHit = false;

    bool HasHit() const { return hasHit; }
    void Reset() { *this = PkRayOutput(); }
    void Set(const PkContactBody& body, const PkShapeRayHit& hit);
};

// The order of hits every peer agrees on: fraction, then the root's uid
// (bodies) or handle id (phantoms), then its handle id, then the key path
// key by key. Nothing in it depends on traversal order or addresses.
bool PkRayOutputLess(const PkRayOutput& a, const PkRayOutput& b);

// Receives every hit of a cast whose fraction is at most the early-out
// fraction. Lowering that fraction skips farther hits; 0 stops the cast.
// A collector belongs to one cast at a time.
class PkRayHitCollector {
public:
    virtual ~PkRayHitCollector() = default;
    // body is the leaf level of the hit (walk it up for the root).
    virtual void AddRayHit(const PkContactBody& body, const PkShapeRayHit& hit) = 0;
    virtual void Reset() { m_earlyOutFraction = 1.0f; }

    float EarlyOutFraction() const { return m_earlyOutFraction; }
    void SetEarlyOutFraction(float fraction) { m_earlyOutFraction = fraction; }

protected:
    float m_earlyOutFraction = 1.0f;
};

// Keeps the first hit in PkRayOutputLess order.
class PkClosestRayHitCollector : public PkRayHitCollector {
public:
    void AddRayHit(const PkContactBody& body, const PkShapeRayHit& hit) override;
    void Reset() override;
    bool HasHit() const { return m_hit.HasHit(); }
    const PkRayOutput& Hit() const { return m_hit; }

private:
    PkRayOutput m_hit;
};

// Keeps every hit: room for kInline inside, more from the kit's memory.
class PkAllRayHitCollector : public PkRayHitCollector {
public:
    static constexpr int kInline = 8;

    void AddRayHit(const PkContactBody& body, const PkShapeRayHit& hit) override;
    void Reset() override;
    int HitCount() const { return m_count; }
    const PkRayOutput& Hit(int i) const;
    // Puts the hits in PkRayOutputLess order.
    void SortHits();

private:
    PkRayOutput& Slot(int i);

    PkRayOutput m_inline[kInline];
    PkArray<PkRayOutput> m_more;
    int m_count = 0;
};

// The state of a cast as it walks down a shape: the ray in the current
// shape's frame, the way back to the frame answers are given in, the keys so
// far and the collector. Each level makes a copy for its children.
struct PkShapeRayCast {
    vec3 from;
    vec3 to;
    vec3 rootFrom;
    vec3 rootTo;
    quat toRoot;  // rotation of the current frame into the answers' frame
    const PkRayInput* input = nullptr;
    const PkCollisionFilter* filter = nullptr;  // null: no collection tests
    PkRayHitCollector* collector = nullptr;
    PkShapeKey keys[kPkMaxRayKeys] = {};
    int keyCount = 0;
    // A tree over a mesh asks the mesh to write its triangle key twice.
    int leafKeyCopies = 1;

    // The cast of ray at the top of a shape (or a collidable's shape), whose
    // frame answers are given in.
    static PkShapeRayCast Begin(const PkRayInput& ray, const PkCollisionFilter* filter, PkRayHitCollector& collector);
    // A cast in the frame of a shape placed by childInThis within this one.
    PkShapeRayCast Transformed(const Transform& childInThis) const;
    // This cast with key appended copies times.
    PkShapeRayCast WithKey(PkShapeKey key, int copies = 1) const;
    // Whether the filter's collection test lets the ray reach container's
    // child key; always true without collection filtering.
    bool AcceptsChild(const PkShape& container, PkShapeKey key) const;
    // The fraction above which hits are not wanted.
    float EarlyOutFraction() const { return collector->EarlyOutFraction(); }
    // Hands one hit to the collector when fraction is at most the early-out
    // fraction; localNormal is in the current frame (any length but 0).
    // leafKey (a triangle) is appended leafKeyCopies times.
    void Report(const PkContactBody& body, float fraction, const vec3& localNormal,
                PkShapeKey leafKey = kPkKeyEnd) const;
};

}  // namespace Yx
