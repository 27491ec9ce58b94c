// NavigationGraph: the graph of one patch (a terrain grid or a navigation
// mesh) behind every search, walk and position query. Searches, the path
// request service, patches, the path smoother and the AI reach a graph only
// through these operations.
//
// Nodes are 32-bit indices below GetNodeCount(); neighbour slots are small
// indices below GetMaxNeighbourCount(); costs are navigation cost units
// (navigation/nav_cost.h); positions are world-space, y up.
//
// Virtual operations in slot order: GetNodeCount, GetMaxNeighbourCount,
// HasNeighbour, GetEdgeIndex, GetNeighbour, GetEdgeCost, GetNodeCost,
// IsNodeValid, GetGraphKind, GetPatch, SetPatch, AcquireSearch,
// ReleaseSearch, CreateCostModifier, CloneRequestCostModifier,
// CreateCostModifierForNavigation, CreateCostModifierForEntity,
// GetClearance, GetDirectionToInvalid, GetNodeAt, FindNodeAt,
// GetNodeAtPoint, FindNodeAtPoint, IsPointInNode, GetNodePosition,
// GetNodePosition2D, ProjectPointOnNode, GetHeightOnNode, IsNodeNavigable,
// IsPointNavigable, CanWalkLine, WalkLine, ComputeHash, CanSmoothPath,
// DebugDraw, destructor.
//
// Ownership: a graph belongs to its patch. Cost modifiers and search
// objects handed out are owned by the caller (searches go back through
// ReleaseSearch).
// Threading: searches read a graph on workers while the main thread leaves
// it unchanged; AcquireSearch and ReleaseSearch are safe between threads.
#pragma once
#include <cstdint>

#include "core/vec2.h"
#include "core/vec3.h"

namespace Yx {

class CoNavigation;
class Entity;
class HLGCostModifier;
class NavDebugViewer;
class NavGraphCostModifier;
class NavGraphSearch;
class Patch;

enum NavGraphKind : int32_t {
    kNavGraph_Terrain = 0,
    kNavGraph_Mesh = 1,
};

// The mover of a null navigation component or entity.
inline constexpr float kNavDefaultRadius = 0.0f;
inline constexpr float kNavDefaultAvoidDistance = 8.0f;

class NavigationGraph {
public:
    virtual uint32_t GetNodeCount() const = 0;
    virtual uint32_t GetMaxNeighbourCount(uint32_t node) const = 0;
    // Whether neighbour slot i of node leads to a node of this graph.
    virtual bool HasNeighbour(uint32_t node, uint32_t i) const = 0;
    virtual uint32_t GetEdgeIndex(uint32_t node, uint32_t i) const = 0;
    virtual uint32_t GetNeighbour(uint32_t node, uint32_t i) const = 0;
    virtual int32_t GetEdgeCost(uint32_t node, uint32_t i) const = 0;
    // The node's cost for the graph's default mover.
    virtual int32_t GetNodeCost(uint32_t node) const = 0;
    virtual bool IsNodeValid(uint32_t node) const = 0;
    virtual int32_t GetGraphKind() const = 0;
    virtual Patch* GetPatch() const = 0;
    virtual void SetPatch(Patch* patch) = 0;
    // A search ready for this graph, or null when memory runs out.
    virtual NavGraphSearch* AcquireSearch() = 0;
    // Resets the search and returns it to the pool it came from.
    virtual void ReleaseSearch(NavGraphSearch* search) = 0;
    // New modifiers of this graph's kind (null when memory runs out).
    virtual NavGraphCostModifier* CreateCostModifier(float radius, float avoidDistance) const = 0;
    // A copy of the request's modifier for this graph's kind, or null.
    virtual NavGraphCostModifier* CloneRequestCostModifier(const HLGCostModifier& request) const;
    // For a navigation component's settings (CreateCostModifier with its
    // mover); null gives the default mover.
    virtual NavGraphCostModifier* CreateCostModifierForNavigation(const CoNavigation* navigation) const;
    // For the entity's navigation component; the default mover when the
    // entity is null or has none.
    virtual NavGraphCostModifier* CreateCostModifierForEntity(const Entity* entity) const;
    virtual int32_t GetClearance(uint32_t node, const vec3& point) const = 0;
    // Whether node's clearance admits a mover of radius at position: a
    // terrain cell's field admits ceil(radius); a nav-mesh polygon's inner
    // radius, or the position's distance to its boundary edges, admits the
    // graph's agent radius plus radius.
    bool HasClearance(const vec3& position, float radius, uint32_t node) const {
        return IsNodeNavigable(position, radius, node);
    }
    bool IsNavMesh() const { return GetGraphKind() == kNavGraph_Mesh; }
    // The clearance at node and an unnormalised (x, z) direction towards the
    // nearest invalid area; false when there is none to give.
    virtual bool GetDirectionToInvalid(const vec3& point, uint32_t node, int32_t& outClearance,
                                       vec2& outDirection) const = 0;
    // The node holding (x, z), unchecked.
    virtual uint32_t GetNodeAt(float x, float z) const = 0;
    // As GetNodeAt, but false (outNode untouched) outside the graph.
    virtual bool FindNodeAt(float x, float z, uint32_t& outNode) const = 0;
    virtual uint32_t GetNodeAtPoint(const vec3& point) const = 0;
    virtual bool FindNodeAtPoint(const vec3& point, uint32_t& outNode) const = 0;
    virtual bool IsPointInNode(uint32_t node, const vec3& point) const = 0;
    virtual vec3 GetNodePosition(uint32_t node) const = 0;
    virtual vec2 GetNodePosition2D(uint32_t node) const = 0;
    virtual vec3 ProjectPointOnNode(uint32_t node, const vec3& point) const = 0;
    virtual float GetHeightOnNode(uint32_t node, const vec3& point) const = 0;
    // Whether a mover of radius may stand at point on node.
    virtual bool IsNodeNavigable(const vec3& point, float radius, uint32_t node) const = 0;
    // FindNodeAtPoint, then IsNodeNavigable; false where no node holds it.
    virtual bool IsPointNavigable(const vec3& point, float radius) const;
    // WalkLine's answer alone.
    virtual bool CanWalkLine(const vec3& start, const vec3& end, const Entity* entity, int32_t reserved) const;
    // Whether the entity can walk the straight segment over this graph and
    // its neighbours: on success outCost holds the cost along it, on failure
    // outStopPoint where the walk stopped.
    virtual bool WalkLine(const vec3& start, const vec3& end, const Entity* entity, int32_t& outCost,
                          vec3& outStopPoint, int32_t reserved) const = 0;
    // Hash of the graph's changing node data.
    virtual uint32_t ComputeHash() const = 0;
    // Whether the path smoother may replace runs of waypoints on this graph
    // by straight segments.
    virtual bool CanSmoothPath() const;
    virtual void DebugDraw(NavDebugViewer* viewer) const = 0;
    virtual ~NavigationGraph() = default;

    // The mover a navigation component describes: its radius
    // (CoNavigation::GetRadius) and DesiredInvalidDistance; the default
    // mover for null.
    static void GetMoverOf(const CoNavigation* navigation, float& outRadius, float& outAvoidDistance);
};

}  // namespace Yx
