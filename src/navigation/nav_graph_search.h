// NavGraphSearch: one search inside one patch's graph, as the path request
// service and the graphs see it: begin, step, read the result as a point
// list, or compute only the cost. Each kind wraps an AStarSearch instance.
//
// NavPathPoints: the point list of a found path: the searched graph, then
// one point per node with the node's position (the exact start and goal
// positions at the ends) and the cost from the start.
//
// Virtual operations of NavGraphSearch in slot order: destructor, GetGraph,
// GetState, FindPathFrom, FindPath, Reset, Begin, BeginAtNodes, Step,
// GetRecords, BuildPath, Found, GetResult, FindPathCostFrom, FindPathCost.
//
// Ownership: a point list belongs to whoever received it. Threading: a
// search is used by one thread at a time.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/vec3.h"
#include "navigation/a_star_search.h"

namespace Yx {

class NavGraphCostModifier;
class NavigationGraph;

struct NavPathPoint {
    int32_t node;
    vec3 position;
    int32_t cost;  // from the start to this node
};

struct NavPathPoints {
    NavigationGraph* graph = nullptr;
    Array<NavPathPoint> points{kMEMTAG_Navigation};

    int32_t Count() const { return int32_t(points.Count()); }
};

class NavGraphSearch {
public:
    virtual ~NavGraphSearch() = default;
    virtual NavigationGraph* GetGraph() const = 0;
    virtual int32_t GetState() const = 0;
    // A complete search; the point list when found, else null.
    virtual NavPathPoints* FindPathFrom(uint32_t startNode, uint32_t goalNode, const vec3& startPosition,
                                        const vec3& goalPosition, const NavGraphCostModifier* modifier) = 0;
    // FindPathFrom at the nodes' positions.
    virtual NavPathPoints* FindPath(uint32_t startNode, uint32_t goalNode, const NavGraphCostModifier* modifier);
    virtual void Reset() = 0;
    // Begins an incremental search (null modifier: the search's default).
    virtual void Begin(uint32_t startNode, uint32_t goalNode, const vec3& startPosition, const vec3& goalPosition,
                       const NavGraphCostModifier* modifier) = 0;
    // Begin at the nodes' positions.
    virtual void BeginAtNodes(uint32_t startNode, uint32_t goalNode, const NavGraphCostModifier* modifier);
    // Expands up to budget nodes (0: no limit); true once finished.
    virtual bool Step(int32_t& budget) = 0;
    virtual const Array<AStarRecord>& GetRecords() = 0;
    // A new point list when the search found a path, else null.
    virtual NavPathPoints* BuildPath() = 0;
    virtual bool Found() const = 0;
    virtual int32_t GetResult() const = 0;
    // A complete search; on success the path's cost.
    virtual bool FindPathCostFrom(uint32_t startNode, uint32_t goalNode, const vec3& startPosition,
                                  const vec3& goalPosition, const NavGraphCostModifier* modifier, int32_t& outCost) = 0;
    // FindPathCostFrom at the nodes' positions.
    virtual bool FindPathCost(uint32_t startNode, uint32_t goalNode, const NavGraphCostModifier* modifier,
                              int32_t& outCost);

protected:
    // Steps a begun search to its end; answers Found.
    bool RunToEnd();
    // The point list of a found record chain: one point per record at its
    // node's position, the first moved to start and the last to goal. Null
    // for an empty chain or when memory runs out.
    static NavPathPoints* BuildPointList(NavigationGraph* graph, const Array<AStarRecord>& records, const vec3& start,
                                         const vec3& goal);
};

}  // namespace Yx
