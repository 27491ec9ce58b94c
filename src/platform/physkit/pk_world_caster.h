// Shape queries through a kit world: swept (linear) casts, penetrations and
// closest points, with the point and body-pair collectors they report to.
#pragma once
#include <cfloat>
#include <cstdint>

#include "core/transform.h"
#include "core/vec4.h"
#include "platform/physkit/pk_array.h"
#include "platform/physkit/pk_ray.h"
#include "platform/physkit/pk_world.h"

namespace Yx {

class PkCollidable;
class PkShapePhantom;

// A contact between a query's collidable (A) and a world object (B). In cast
// results normal.w holds the hit fraction along the cast (0 at the start, 1
// at the target); elsewhere it is the separating distance (negative when
// the two overlap). The normal points from B towards A.
struct PkRootContactPoint {
    vec3 position;  // on B's surface
    vec4 normal;
    const PkCollidable* collidableA = nullptr;
    const PkCollidable* collidableB = nullptr;
    PkShapeKey keysA[kPkMaxContactKeys] = {kPkKeyEnd, kPkKeyEnd, kPkKeyEnd, kPkKeyEnd};
    PkShapeKey keysB[kPkMaxContactKeys] = {kPkKeyEnd, kPkKeyEnd, kPkKeyEnd, kPkKeyEnd};

    float Distance() const { return normal.w; }
};

// The order every peer agrees on: distance, then B's uid (bodies) or handle
// id (phantoms), then B's handle id, then B's key path, then A's.
bool PkRootContactPointLess(const PkRootContactPoint& a, const PkRootContactPoint& b);

inline constexpr float kPkNoEarlyOut = 3.40282e38f;

// Receives points whose distance is at most the early-out distance.
class PkCdPointCollector {
public:
    virtual ~PkCdPointCollector() = default;
    virtual void AddCdPoint(const PkRootContactPoint& point) = 0;
    virtual void Reset() { m_earlyOutDistance = kPkNoEarlyOut; }
    float EarlyOutDistance() const { return m_earlyOutDistance; }
    void SetEarlyOutDistance(float distance) { m_earlyOutDistance = distance; }

protected:
    float m_earlyOutDistance = kPkNoEarlyOut;
};

// Every point: room for kInline inside, more from the kit's memory. Points
// stay in the order they came (the query's candidate order) until Sort.
class PkAllCdPointCollector : public PkCdPointCollector {
public:
    static constexpr int kInline = 8;
    void AddCdPoint(const PkRootContactPoint& point) override;
    void Reset() override;
    int HitCount() const { return m_points.Size(); }
    const PkRootContactPoint& Hit(int i) const { return m_points[i]; }
    // The hits in place, for callers that filter or convert them.
    PkRootContactPoint* Hits() { return m_points.Data(); }
    bool HasHit() const { return !m_points.IsEmpty(); }
    void Sort();
    // The last hit moves into the place (order not kept).
    void RemoveHitSwap(int i) { m_points.RemoveAtSwap(i); }

private:
    PkSmallArray<PkRootContactPoint, kInline> m_points;
};

// The first point in PkRootContactPointLess order; the early-out distance
// follows it.
class PkClosestCdPointCollector : public PkCdPointCollector {
public:
    void AddCdPoint(const PkRootContactPoint& point) override;
    void Reset() override;
    bool HasHit() const { return m_has; }
    const PkRootContactPoint& Hit() const { return m_point; }

private:
    PkRootContactPoint m_point;
    bool m_has = false;
};

// Receives the pairs of collidables a penetration query finds.
class PkCdBodyPairCollector {
public:
    virtual ~PkCdBodyPairCollector() = default;
    virtual void AddCdBodyPair(const PkCollidable& a, const PkCollidable& b) = 0;
    virtual void Reset() { m_earlyOut = false; }
    // Set by a collector that wants no more pairs.
    bool EarlyOut() const { return m_earlyOut; }

protected:
    bool m_earlyOut = false;
};

class PkFirstCdBodyPairCollector : public PkCdBodyPairCollector {
public:
    void AddCdBodyPair(const PkCollidable& a, const PkCollidable& b) override;
    void Reset() override;
    bool HasHit() const { return m_b != nullptr; }
    const PkCollidable* A() const { return m_a; }
    const PkCollidable* B() const { return m_b; }

private:
    const PkCollidable* m_a = nullptr;
    const PkCollidable* m_b = nullptr;
};

// Every pair, in the order the query found them (its candidates' handle-id
// order): never sorted, and callers act in this order.
class PkAllCdBodyPairCollector : public PkCdBodyPairCollector {
public:
    static constexpr int kInline = 16;
    struct Pair {
        const PkCollidable* a;
        const PkCollidable* b;
    };
    void AddCdBodyPair(const PkCollidable& a, const PkCollidable& b) override;
    void Reset() override;
    int HitCount() const { return m_pairs.Size(); }
    const Pair& Hit(int i) const { return m_pairs[i]; }

private:
    PkSmallArray<Pair, kInline> m_pairs;
};

struct PkLinearCastInput {
    vec3 to;  // where the cast collidable's frame ends up
    // How much deeper an object penetrated at the start may be entered
    // before the cast reports it.
    float maxExtraPenetration = 1e-5f;
    // Objects within this distance at the start go to the start-point
    // collector.
    float startPointTolerance = 0.0f;
    // A collidable the cast never meets, or null: a character proxy's own
    // phantom, which stands where its cast starts and would be solved as a
    // full-depth penetration only for its hits to be dropped.
    const PkCollidable* ignore = nullptr;
};

// The kit's global set-up of linear casts: nothing to set up here.
inline void PkInitLinearCasts() {}

// Queries from a collidable (in no world, or in the queried world: it never
// meets itself) against a world's objects, in handle-id order of the broad
// phase's candidates, with the world's filter (the smaller handle id first)
// and its collision tolerance. Everything a query needs lives on the
// caller's stack, so any number of threads may query at once while nothing
// changes the world. The query's collidable may have any shape: its convex
// pieces, or its triangles near each candidate, meet the candidate's.
class PkWorldCaster {
public:
    virtual ~PkWorldCaster() = default;

    // Sweeps cast's collidable from its transform to input.to.
    void LinearCast(const PkWorld& world, const PkCollidable& cast, const PkLinearCastInput& input,
                    PkCdPointCollector& hits, PkCdPointCollector* startPoints = nullptr);
    // The objects cast's collidable overlaps.
    void GetPenetrations(const PkWorld& world, const PkCollidable& query, PkCdBodyPairCollector& pairs);
    // The points of objects within the world's collision tolerance.
    void GetClosestPoints(const PkWorld& world, const PkCollidable& query, PkCdPointCollector& points);

    // The same against given entries only (a phantom's overlap list).
    void LinearCastEntries(const PkWorld& world, const PkBroadPhaseEntry* entries, int count, const PkCollidable& cast,
                           const PkLinearCastInput& input, PkCdPointCollector& hits, PkCdPointCollector* startPoints);

    // One candidate of a cast: by default the pairwise cast of the two
    // shapes.
    virtual void CastCandidate(const PkCollidable& cast, const PkCollidable& candidate, const PkLinearCastInput& input,
                               PkCdPointCollector& hits, PkCdPointCollector* startPoints);

    // Pairwise: whether a and b overlap (reported as a pair).
    static void PairPenetration(const PkCollidable& a, const PkCollidable& b, PkCdBodyPairCollector& pairs);
    // Pairwise: the closest point of b within tolerance of a.
    static void PairClosestPoints(const PkCollidable& a, const PkCollidable& b, float tolerance,
                                  PkCdPointCollector& points);
};

// A caster's memory of its last linear cast: every candidate's result,
// with what it depended on. The next cast that asks the same (the same
// collidable where it was, the same target and input, the same world) gives
// each candidate found again unchanged (the same object, where it was, with
// the same shape, which did not change: PkShape::Serial and Version) its
// kept result instead of casting it again; the others are cast. What reaches
// the collectors is what PkWorldCaster::LinearCast gives, bit for bit: a
// character standing still sweeps the same box against the same ground
// every tick, and pays for the broad phase alone. One thread at a time.
class PkLinearCastMemo {
public:
    // As PkWorldCaster().LinearCast.
    void LinearCast(const PkWorld& world, const PkCollidable& cast, const PkLinearCastInput& input,
                    PkCdPointCollector& hits, PkCdPointCollector* startPoints = nullptr);
    void Forget() { m_valid = false; }
    // Candidates cast, and answered from the memory, since creation.
    uint32_t CastCount() const { return m_casts; }
    uint32_t KeptCount() const { return m_kept; }

    // One candidate's result, before the collectors' early-out distances.
    struct Result {
        bool hasStart = false;
        bool hasHit = false;
        float hitFraction = 0.0f;
        PkRootContactPoint start;
        PkRootContactPoint hit;
    };

private:
    struct Entry {
        const PkCollidable* candidate;  // compared, never read
        uint32_t handleId;
        Transform transform;
        uint32_t shapeSerial;
        uint32_t shapeVersion;
        Result result;
    };
    bool AsksTheSame(const PkWorld& world, const PkCollidable& cast, const PkLinearCastInput& input,
                     bool startPoints) const;

    bool m_valid = false;
    const PkWorld* m_world = nullptr;
    const PkCollidable* m_cast = nullptr;
    uint32_t m_castShapeSerial = 0;
    Transform m_castTransform;
    uint32_t m_castFilter = 0;
    PkLinearCastInput m_input;
    bool m_startPoints = false;
    uint32_t m_castShapeVersion = 0;
    PkArray<Entry> m_entries;
    PkArray<Entry> m_next;
    uint32_t m_casts = 0;
    uint32_t m_kept = 0;
};

// A shape phantom's queries against its overlap list.
// Moves the phantom to start, grows its box over the sweep to input.to,
// refreshes its overlap list and casts its shape against those objects
// only; the phantom stays at the start.
void PkPhantomMoveAndCast(PkShapePhantom& phantom, const Transform& start, const PkLinearCastInput& input,
                          PkCdPointCollector& hits, PkCdPointCollector* startPoints = nullptr);
// The overlap list's objects the phantom's shape penetrates, each with its
// points (an all-pairs query).
void PkPhantomGetPenetrations(const PkShapePhantom& phantom, PkCdBodyPairCollector& pairs);
// Refreshes the overlap list, then the closest points of every overlapping
// object within tolerance.
void PkPhantomGetClosestPoints(PkShapePhantom& phantom, float tolerance, PkCdPointCollector& points);

}  // namespace Yx
