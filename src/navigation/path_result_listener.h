// PathResultListener: the interface of everything that asks the path
// request manager for paths (movement paths, path-to actions, the
// high-level cost modifier, reachability tests), with the two result
// records it receives.
//
// HLGPathSegment: one patch-long piece of a high-level route, from where the
// route enters the patch to where it leaves it. Entrances are named by node
// handle (kHLGStartNodeHandle and kHLGGoalNodeHandle for the route's ends),
// never by pointer: a tile's node array may grow.
//
// Ownership: a result's list (segments or points) passes to the listener
// that takes it (TakeSegments, TakePath) during the call; whatever is not
// taken is freed by the manager after the call. Threading: results are
// delivered on the main thread, in request order.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/vec3.h"

namespace Yx {

class PathResultListener;
struct NavPathPoints;

struct HLGPathSegment {
    uint32_t patchHandle;
    uint32_t fromEntrance;  // node handle; kHLGStartNodeHandle for the first
    uint32_t toEntrance;    // node handle; kHLGGoalNodeHandle for the last
    int32_t fromNode;       // nodes of the patch's graph
    int32_t toNode;
    vec3 from;
    vec3 to;
    int32_t cost;  // 16384 per unit
};

// One segment per patch crossed, each allocated on its own.
using HLGRoute = Array<HLGPathSegment*>;

// A new empty route (null when memory runs out).
HLGRoute* NewHLGRoute();
// Deletes the route's segments and the route; null does nothing.
void FreeHLGRoute(HLGRoute* route);
// Deletes a point list; null does nothing.
void FreeNavPathPoints(NavPathPoints* points);

struct HLGResult {
    PathResultListener* listener;
    int32_t id;
    mutable HLGRoute* segments;  // null on failure
    int32_t cost;
    int32_t userValue;  // always 0
    bool success;

    // The route, the caller's from now on; null once taken.
    HLGRoute* TakeSegments() const {
        HLGRoute* route = segments;
        segments = nullptr;
        return route;
    }
};

struct NavResult {
    PathResultListener* listener;
    int32_t id;
    mutable NavPathPoints* path;  // null for cost-only requests and failures
    int32_t cost;                 // a full path's result carries 1
    int32_t userValue;
    bool success;

    NavPathPoints* TakePath() const {
        NavPathPoints* points = path;
        path = nullptr;
        return points;
    }
};

// Virtual operations in slot order: destructor, OnHLGResult, OnNavResult.
class PathResultListener {
public:
    virtual ~PathResultListener() = default;
    virtual void OnHLGResult(const HLGResult&) {}
    virtual void OnNavResult(const NavResult&) {}
};

}  // namespace Yx
