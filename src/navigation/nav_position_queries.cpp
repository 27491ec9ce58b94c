/*
 * Answers position questions by finding the patch under a point, taking its graph and the node
 * there, and handing the question to that graph. The two searches at the end build on the
 * single-point test: one steps along a line, the other tries widening rings around a centre, and
 * both stop at the first point that suits. The queries keep no state between calls. The switch
 * that disables path finding is read by the single-point test, the clearance query and the line
 * search, while height, node lookup and line walks ignore it.
 */
#include "navigation/nav_position_queries.h"

#include <cmath>

#include "core/math_util.h"
#include "navigation/high_level_graph.h"
#include "navigation/navigation_graph.h"
#include "navigation/patch.h"
#include "navigation/path_request_manager.h"

namespace Yx {

namespace {

// Shorter differences are not normalised, which keeps the division by length away from zero.
constexpr float kMinDirectionLength = 0.00001f;
// A line walk tests at most this many points (a world of 32 tiles of 4096
// cells is crossed in fewer steps of one cell).
constexpr uint32_t kMaxLineTests = 1u << 20;
constexpr float kAngleStep = 15.0f;
constexpr float kMaxAngle = 180.0f;
constexpr double kRadiansPerDegree = 0.017453292;

// Returns null when no patch holds the point, and callers must test that before using outNode. The
// patch pointer is followed only after the lookup has succeeded.
NavigationGraph* GraphUnder(const vec3& point, uint32_t& outNode) {
    Patch* patch = nullptr;
    if (!HighLevelGraph::PatchAndNodeAt(point, patch, outNode))
        return nullptr;
    return patch->GetGraph();
}

}  // namespace

bool IsNavigablePosition(const vec3& point, float radius) {
    if (PathRequestManager::IsPathFindingDisabled())
        return true;
    uint32_t node = 0;
    const NavigationGraph* graph = GraphUnder(point, node);
    return graph != nullptr && graph->IsNodeNavigable(point, radius, node);
}

// The node must come from the graph of the patch under point. Nothing here checks that, and an
// index taken from another patch would be tested against the wrong graph.
bool IsNavigableAtNode(const vec3& point, float radius, uint32_t node) {
    const Patch* patch = HighLevelGraph::PatchAt(point);
    const NavigationGraph* graph = patch != nullptr ? patch->GetGraph() : nullptr;
    return graph != nullptr && graph->IsNodeNavigable(point, radius, node);
}

bool NavigationLineTest(const vec3& from, const vec3& to, const Entity* entity) {
    int32_t cost = 0;
    vec3 stop;
    return WalkLineBetween(from, to, entity, cost, stop);
}

// outGraph is written on failure too, as null; outNode has meaning only when the answer is true.
bool FindGraphNodeAt(const vec3& point, const NavigationGraph*& outGraph, uint32_t& outNode) {
    outGraph = GraphUnder(point, outNode);
    return outGraph != nullptr;
}

// The height belongs to the node as a whole and is not interpolated at point, so two points on one
// node get the same value. outHeight is left alone on failure.
bool GetNavigationHeight(const vec3& point, float& outHeight) {
    uint32_t node = 0;
    const NavigationGraph* graph = GraphUnder(point, node);
    if (graph == nullptr)
        return false;
    outHeight = graph->GetNodePosition(node).y;
    return true;
}

bool GetClearanceAt(const vec3& point, int32_t& outClearance) {
    if (PathRequestManager::IsPathFindingDisabled())
        return false;
    uint32_t node = 0;
    const NavigationGraph* graph = GraphUnder(point, node);
    if (graph == nullptr)
        return false;
    outClearance = graph->GetClearance(node, point);
    return true;
}

// Only the start picks the graph. Without one outCost is not written, so a caller that reads it
// regardless must set it first.
bool WalkLineBetween(const vec3& from, const vec3& to, const Entity* entity, int32_t& outCost, vec3& outStopPoint) {
    const Patch* patch = HighLevelGraph::PatchAt(from);
    const NavigationGraph* graph = patch != nullptr ? patch->GetGraph() : nullptr;
    if (graph == nullptr) {
        outStopPoint = from;
        return false;
    }
    return graph->WalkLine(from, to, entity, outCost, outStopPoint, 0);
}

bool FindNavigablePositionAlongLine(const vec3& from, const vec3& toward, vec3& outPosition, float radius, float step) {
    // This comes before the argument checks, so from is returned here even with a step of zero.
    if (PathRequestManager::IsPathFindingDisabled()) {
        outPosition = from;
        return true;
    }
    if (!(std::isfinite(step) && step > 0.0f) || !IsFinite(from) || !IsFinite(toward))
        return false;
    vec3 direction = toward - from;
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    // Finite ends can still overflow: a difference of 1e20 squares to 1e40, beyond a float's
    // range.
    if (!std::isfinite(length))
        return false;
    if (length >= kMinDirectionLength)
        direction = direction * (1.0f / length);
    // From here direction is the stride of one step, no longer a unit vector.
    direction = direction * step;
    vec3 p = from;
    float remaining = length;
    if (IsNavigablePosition(p, radius)) {
        outPosition = p;
        return true;
    }
    // Counting starts at 1 because from was the first test. The cap also ends walks that rounding
    // would stall: at a remaining length of 100000000, subtracting a step of 1 changes nothing in
    // a float.
    for (uint32_t tests = 1; tests < kMaxLineTests; ++tests) {
        p = p + direction;
        remaining -= step;
        // With length 10 and step 3 the points at 3 and 6 are tested, leaving 7 and 4. At 9 only 1
        // is left, so that point is not tested. outPosition stays unwritten on failure.
        if (remaining < step)
            return false;
        if (IsNavigablePosition(p, radius)) {
            outPosition = p;
            return true;
        }
    }
    return false;
}

// Direction is not normalised, so its length scales every ring. The first ring is tried even when
// firstDistance exceeds maxDistance. With firstDistance 0 and maxDistance 5 the distances are 0,
// 1, 2 and 4; 8 ends the search.
bool FindNavigablePositionAround(const vec3& centre, const vec3& direction, float firstDistance, vec3& outPosition,
                                 float radius, float maxDistance, float heightTolerance, float maxAngle) {
    if (!IsFinite(centre) || !IsFinite(direction) || !std::isfinite(firstDistance) || !std::isfinite(radius) ||
        !std::isfinite(maxDistance) || !std::isfinite(heightTolerance) || !std::isfinite(maxAngle)) {
        outPosition = centre;
        return false;
    }
    // A ring beyond half a turn repeats its candidates.
    maxAngle = Min(maxAngle, kMaxAngle);
    float distance = firstDistance;
    vec3 best = centre;
    float bestDifference = 0.0f;
    bool found = false;
    for (;;) {
        for (int32_t k = 0; float(k) * kAngleStep <= maxAngle; ++k) {
            // The unturned direction is tried once, other angles as a plus and minus pair. A
            // maxAngle of 45 gives seven candidates per ring.
            for (int32_t sign = 1; sign >= (k == 0 ? 1 : -1); sign -= 2) {
                const double radians = double(float(sign * k) * kAngleStep) * kRadiansPerDegree;
                const double c = CosD(radians);
                const double s = SinD(radians);
                // The turn is about the vertical axis, so y is kept. A positive angle swings +z
                // towards +x: (0, 0, 1) turned by 15 degrees is about (0.259, 0, 0.966).
                const vec3 turned(float(double(direction.x) * c + double(direction.z) * s), direction.y,
                                  float(double(direction.z) * c - double(direction.x) * s));
                const vec3 candidate = centre + turned * (distance + radius);
                if (!IsNavigablePosition(candidate, radius))
                    continue;
                const float difference = std::fabs(candidate.y - centre.y);
                if (difference < heightTolerance) {
                    outPosition = candidate;
                    return true;
                }
                // The strict comparison keeps the earlier candidate on a tie, the one turned
                // least.
                if (!found || difference < bestDifference) {
                    best = candidate;
                    bestDifference = difference;
                    found = true;
                }
            }
        }
        // A farther ring is not searched once this one has a navigable candidate, even if its
        // height is out of tolerance.
        if (found)
            break;
        distance = distance < 1.0f ? 1.0f : distance * 2.0f;
        if (!(distance <= maxDistance))
            break;
    }
    // Only a candidate within the height tolerance answers true.
    outPosition = best;
    return false;
}

}  // namespace Yx
