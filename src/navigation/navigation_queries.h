// NavigationQueries: the position queries gameplay asks of the navigation
// (whether a mover fits at a point, a navigable point around a centre, a
// straight navigable line, the graph node under a point), behind one small
// interface so that tests answer them from a script. The default forwards to
// the high-level graph's queries (nav_position_queries.h).
//
// Main thread, inside the Game world's tick; the answers depend only on the
// level's graphs, the same on every peer.
#pragma once
#include <cstdint>

#include "core/vec3.h"

namespace Yx {

class Entity;
class NavigationGraph;

class NavigationQueries {
public:
    virtual ~NavigationQueries() = default;

    // IsNavigablePosition: whether a mover of radius may stand at point
    // (true everywhere while path finding is disabled).
    virtual bool IsNavigablePosition(const vec3& point, float radius) const;
    // FindNavigablePositionAround (nav_position_queries.h).
    virtual bool FindNavigablePositionAround(const vec3& centre, const vec3& direction, float firstDistance,
                                             vec3& outPosition, float radius, float maxDistance, float heightTolerance,
                                             float maxAngle) const;
    // Whether a straight navigable line joins from and to for entity's mover
    // (may be null: the default mover).
    virtual bool NavigationLineTest(const vec3& from, const vec3& to, const Entity* entity) const;
    // The graph and node under point on the path-tile grid (the patch whose
    // cell holds it); false off the grid, on a cell without a tile or on no
    // node of its graph.
    virtual bool FindGraphNode(const vec3& point, const NavigationGraph*& outGraph, uint32_t& outNode) const;
    // Whether the graph under point admits a mover of radius on the node
    // there (NavigationGraph::HasClearance); false where FindGraphNode finds
    // nothing.
    virtual bool HasClearance(const vec3& point, float radius) const;
};

// The installed queries (never null: the forwarding default when none); Set
// answers the previously installed one (null: none).
NavigationQueries& GetNavigationQueries();
NavigationQueries* SetNavigationQueries(NavigationQueries* queries);

}  // namespace Yx
