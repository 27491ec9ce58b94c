// MovementPath: the path a unit follows, a doubly linked list of waypoints
// joined by cubic Hermite segments, with cumulative distances, the unit's
// place on it (a current waypoint and an offset past it) and a ready
// frontier: the last waypoint whose distance is final. It is the listener of
// the detail path requests it issues itself.
//
// ReferencePath: the kind in use, made from a high-level route. It starts as
// the chain of the route's entry and exit points and asks for detail paths
// between consecutive reference waypoints on one patch while they lie less
// than kDetailHorizon ahead of the unit, splicing each result in (smoothed:
// only the points a straight walk cannot replace) when it arrives. A failed
// or refused detail request, or a route segment whose patch is not loaded,
// aborts the owner's move.
//
// Distances are along the straight segments (world units); Hermite
// parameters run from 0 to 1 per segment. Waypoints where the route cannot
// stand (not navigable, far off in height) are kept as given: nothing
// diverts around them yet.
//
// Virtual operations in slot order: destructor, OnHLGResult, OnNavResult
// (PathResultListener's), UpdatePosition, OnDetailPathResult, DebugVisit.
//
// Ownership: the action that made the path owns and deletes it; the path
// owns its waypoints, its request records and (a reference path) its route.
// Destroying it aborts its outstanding requests and clears the owner's
// current path when that is this one. Threading: main thread; results come
// in through the listener on the main thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/array.h"
#include "core/memory.h"
#include "core/vec3.h"
#include "navigation/path_result_listener.h"

namespace Yx {

class CoNavigation;

class MovementPath : public PathResultListener {
public:
    // One heap record each, from the navigation's memory tag.
    struct Waypoint {
        static void* operator new(size_t size) { return Memory::New(size, kMEMTAG_Navigation); }
        static void operator delete(void* block) { Memory::Free(block); }

        // From the first waypoint; -1 until assigned, 0 for the first.
        float distance = -1.0f;
        vec3 position;
        vec3 tangent;
        Waypoint* previous = nullptr;
        Waypoint* next = nullptr;
        // The patch (and so the graph) the waypoint lies on; kNavNoHandle
        // for none.
        uint32_t patch = 0xFFFFFFFFu;
        int32_t node = -1;
        // The distance is final (at or before the ready frontier).
        uint8_t distanceValid = 0;
        // The segment data below is computed.
        uint8_t segmentValid = 0;
        // Unit vector to the next waypoint.
        vec3 direction;
        float length = 0.0f;
        // 1 / length (1e9 for the tail).
        float inverseLength = 0.0f;
    };

    struct DetailRequest {
        int32_t requestId;
        int32_t routeId;
        Waypoint* from;
        Waypoint* to;
        uint8_t done;
    };

    // A waypoint and an offset along its segment.
    struct Place {
        Waypoint* waypoint = nullptr;
        float offset = 0.0f;
    };

    static constexpr float kTailInverseLength = 1e9f;
    static constexpr float kShortSegment = 1e-5f;

    explicit MovementPath(CoNavigation* owner);
    MovementPath(const MovementPath&) = delete;
    MovementPath& operator=(const MovementPath&) = delete;
    ~MovementPath() override;

    // A successful result with points goes to OnDetailPathResult; any other
    // aborts the owner's move.
    void OnNavResult(const NavResult& result) override;
    // The owner stands at position: the current waypoint and offset follow
    // (never back past the current distance).
    virtual void UpdatePosition(const vec3& position);
    virtual void OnDetailPathResult(int32_t requestId, const NavResult& result) = 0;
    // A debugging walk whose results are not kept.
    virtual void DebugVisit() const = 0;

    // ---- Queries.
    // offset + the current waypoint's distance when that is valid, else 0.
    float GetCurrentDistance() const;
    // The point at distance d along the path, clamped to the ready part.
    vec3 GetPointAtDistance(float d) const;
    // As GetPointAtDistance, but false when d lies beyond the ready part.
    bool TryGetPointAtDistance(float d, vec3& outPoint) const;
    // The Hermite derivative (not normalised) at distance d.
    vec3 GetDirectionAtDistance(float d) const;
    // The point of the path nearest position; false where none is ready.
    bool GetNearestPoint(const vec3& position, vec3& outPoint) const;
    // The waypoint and offset nearest q, guessed from start (null: from the
    // straight line to the frontier), searched within window (world units,
    // 0 none) and never before distance minimum.
    Place FindWaypointNearPosition(const vec3& q, const Waypoint* start, float window, float minimum) const;

    // ---- Segments.
    // The Hermite position and derivative of w's segment at t in [0, 1].
    static vec3 Evaluate(const Waypoint& w, float t);
    static vec3 EvaluateDerivative(const Waypoint& w, float t);
    // The parameter of offset x (world units) along w's segment, corrected
    // once for the curve's uneven speed.
    static float ParameterAt(const Waypoint& w, float x);
    // Computes the segments from from (null: the first) to to, and each next
    // waypoint's distance.
    void ComputeSegments(Waypoint* from, Waypoint* to);
    // The segment data of the last waypoint.
    void InitializeTail();

    // ---- State.
    CoNavigation* GetOwner() const { return m_owner; }
    Waypoint* GetFirst() const { return m_first; }
    Waypoint* GetLast() const { return m_last; }
    Waypoint* GetCurrent() const { return m_current; }
    Waypoint* GetReadyFrontier() const { return m_readyFrontier; }
    float GetOffset() const { return m_offset; }
    const vec3& GetPosition() const { return m_position; }
    int32_t GetWaypointCount() const { return m_waypointCount; }
    bool IsReferenceComplete() const { return m_referenceComplete != 0; }
    bool IsComplete() const { return m_complete != 0; }
    const Array<DetailRequest>& GetDetailRequests() const { return m_detailRequests; }

protected:
    // A new waypoint appended at the end (null when memory runs out).
    Waypoint* Append(const vec3& position, uint32_t patch, int32_t node);
    // A new waypoint after after.
    Waypoint* InsertAfter(Waypoint* after, const vec3& position, uint32_t patch, int32_t node);
    // Unlinks and frees w; the current waypoint moves to its next (else
    // previous) one, and requests naming it forget it.
    void Remove(Waypoint* w);
    // Every waypoint from the frontier to limit becomes distance valid and
    // has its segment computed; the frontier moves to limit (never back);
    // at the last waypoint of a complete reference the path is complete.
    void AdvanceReadyFrontier(Waypoint* limit);
    // The segment of w (a next waypoint needed).
    void ComputeSegment(Waypoint& w);
    // The waypoint whose segment holds distance d (the walk of
    // GetPointAtDistance from start, else the current, else the first).
    Waypoint* WaypointAt(float d, const Waypoint* start) const;
    // Aborts the owner's move (the owner's state is told first). The move's
    // actions end with it, and the one that made this path may delete it:
    // callers touch nothing of the path afterwards.
    void AbortOwnerMove();

    CoNavigation* m_owner;
    uint8_t m_referenceComplete = 0;
    uint8_t m_complete = 0;
    Waypoint* m_first = nullptr;
    Waypoint* m_last = nullptr;
    int32_t m_waypointCount = 0;
    Waypoint* m_readyFrontier = nullptr;
    float m_offset = 0.0f;
    Waypoint* m_current = nullptr;
    vec3 m_position;
    Array<DetailRequest> m_detailRequests;
    Array<uint32_t> m_spare;
};

class ReferencePath : public MovementPath {
public:
    // Detail is asked for reference waypoints less than this far (world
    // units) ahead of the current position.
    static constexpr float kDetailHorizon = 100.0f;
    // Smoothing keeps no point between two whose squared span is within
    // this and whose straight walk is no dearer than twice the path's.
    static constexpr float kSmoothSpanSquared = 2048.0f;

    // Takes route (a high-level route of routeId; may be null or empty: an
    // empty path).
    ReferencePath(CoNavigation* owner, HLGRoute* route, int32_t routeId);
    ~ReferencePath() override;

    void UpdatePosition(const vec3& position) override;
    // Splices the result in between its request's waypoints.
    void OnDetailPathResult(int32_t requestId, const NavResult& result) override;
    // Reads the node positions of every route segment's ends.
    void DebugVisit() const override;

    // Requests detail up to kDetailHorizon ahead.
    void RequestDetail();

    Waypoint* GetNextToDetail() const { return m_nextToDetail; }
    int32_t GetSegmentIndex() const { return m_segmentIndex; }

private:
    // False when the request was refused (the owner's move aborted).
    bool RequestDetailPath(Waypoint& from, Waypoint& to);
    // Inserts the points between start and end (exclusive) that smoothing
    // keeps after cursor, in path order.
    void InsertSmoothed(const NavPathPoints& points, int32_t start, int32_t end, Waypoint*& cursor, uint32_t patch,
                        bool walkTests);
    // Where the ready part may end now.
    Waypoint* FrontierLimit() const;
    void AdvanceFrontier() { AdvanceReadyFrontier(FrontierLimit()); }

    Waypoint* m_nextToDetail = nullptr;
    int32_t m_segmentIndex = 0;
    int32_t m_routeId;
    HLGRoute* m_route;
};

}  // namespace Yx
