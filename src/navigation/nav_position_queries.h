// The position queries of the high-level graph: whether a unit may stand at
// a point, the ground height and clearance there, straight walks across
// patches, and the search for a navigable point along a line or around a
// centre. The movement actions, the navigation component, the AI and the
// script functions ask them.
//
// Points off the registered tiles have no patch and answer false; NaN
// points lie in no cell. While path finding is disabled for the level
// (PathRequestManager::IsPathFindingDisabled) IsNavigablePosition answers
// true everywhere.
//
// Threading: main thread. Deterministic: FindNavigablePositionAround turns
// by the core's own sine and cosine.
#pragma once
#include <cstdint>

#include "core/vec3.h"

namespace Yx {

class Entity;
class NavigationGraph;

// Whether a mover of radius (world units) may stand at point.
bool IsNavigablePosition(const vec3& point, float radius);
// The same on the caller's node of the patch under the point, whether or not
// path finding is disabled.
bool IsNavigableAtNode(const vec3& point, float radius, uint32_t node);
// The height of the representative position of the node under the point.
bool GetNavigationHeight(const vec3& point, float& outHeight);
// The graph's clearance at the point; false when path finding is disabled
// or off the graph.
bool GetClearanceAt(const vec3& point, int32_t& outClearance);
// The walk of the patch under from (see NavigationGraph::WalkLine); without
// a patch the stop point is from and the answer false.
bool WalkLineBetween(const vec3& from, const vec3& to, const Entity* entity, int32_t& outCost, vec3& outStopPoint);
// WalkLineBetween's answer alone: whether a straight navigable line joins
// from and to.
bool NavigationLineTest(const vec3& from, const vec3& to, const Entity* entity);
// The graph and its node under point (the patch of the path-tile grid whose
// cell holds it); false where there is none.
bool FindGraphNodeAt(const vec3& point, const NavigationGraph*& outGraph, uint32_t& outNode);
// The first navigable point of from, from + step, ... towards toward, tested
// only while at least one more step of the line remains beyond it. from
// itself, true, while path finding is disabled. A step that is not finite
// and positive, or ends that are not finite, answer false.
bool FindNavigablePositionAlongLine(const vec3& from, const vec3& toward, vec3& outPosition, float radius, float step);
// Rings of candidates at centre + direction turned by 0, +15, -15, +30, ...
// degrees (up to maxAngle, at most 180) times (distance + radius), the
// distance starting at firstDistance and then 1 or doubling up to
// maxDistance: the first navigable candidate within heightTolerance of the
// centre's height wins at once; otherwise the ring's navigable candidate
// nearest in height is written and the answer is false (the centre when
// none was navigable). Any argument that is not finite: the centre, false.
bool FindNavigablePositionAround(const vec3& centre, const vec3& direction, float firstDistance, vec3& outPosition,
                                 float radius, float maxDistance, float heightTolerance, float maxAngle);

}  // namespace Yx
