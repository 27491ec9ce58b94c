// NavMeshGraph: the navigation graph of a mesh patch, a triangle mesh for
// surfaces the terrain grid cannot describe (interiors, decks, bridges).
// Nodes are triangles, edges the shared triangle sides. Every vertex and
// lookup works in mesh-local coordinates: world points are made local by
// subtracting the origin.
//
// Each triangle lists the boundary segments near it (its run of
// boundaryIndices), against which a mover's clearance is tested, and a
// lookup grid over the bounds lists the triangles of each cell. An edge
// with its open flag set joins the surrounding terrain: a straight-line walk
// may leave the mesh through it.
//
// The stored record (Read, Write): version 1004 (older versions store the
// edge flag as a uint16 and have no link-group values), the local origin,
// the name, the counts, vertices, triangles, boundary edges and indices,
// the bounds, the link groups, the lookup grid and the extra records, in
// the writer's byte order. Everything is checked before it is used:
// a record that could lead a lookup, walk or search outside its arrays is
// refused with a log line.
//
// Operations after NavigationGraph's, in slot order: ContainsPoint2D.
//
// Ownership: one data block holds the vertices, triangles, boundary edges
// and boundary indices. Threading: read-only once built, so several
// searches may run over one mesh; the search pool is under the graph's own
// lock.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/string.h"
#include "core/vec2.h"
#include "core/vec3.h"
#include "navigation/navigation_graph.h"
#include "platform/os/os_sync.h"

namespace Yx {

class BinaryStream;
class NavMeshCostModifier;
class NavMeshSearch;

// A point's ground-plane coordinates (x, z): the mesh's lookups are flat.
inline vec2 NavFlat(const vec3& v) { return vec2(v.x, v.z); }

struct NavMeshEdge {
    int32_t cost;
    float width;         // the widest mover the edge lets through
    uint16_t neighbour;  // the triangle across, kNoTriangle for none
    uint32_t flag;       // non-zero: an open edge onto the terrain
};

struct NavMeshTriangle {
    uint16_t vertex[3];
    NavMeshEdge edge[3];  // edge i joins vertex i and vertex (i + 1) % 3
    int32_t cost;
    float safeClearance;  // every point keeps at least this from the boundary
    float costClearance;  // the width a mover's cost is priced by
    uint32_t boundaryCount;
    uint32_t boundaryFirst;
};

// What a mover's price of a triangle reads, kept apart from the triangle
// records so that searches touch 8 bytes per triangle they reach.
struct NavMeshNodeCost {
    int32_t cost;
    float costClearance;
};

struct NavMeshLinkGroup {
    Array<uint16_t> triangles = Array<uint16_t>(kMEMTAG_Navigation);
    uint16_t id = 0;
    int32_t value = 1;
};

struct NavMeshExtraRecord {
    uint32_t words[6];
};

// Everything a mesh is built from, as the record holds it.
struct NavMeshSource {
    vec3 localOrigin;
    String name;
    Array<vec3> vertices = Array<vec3>(kMEMTAG_Navigation);
    Array<NavMeshTriangle> triangles = Array<NavMeshTriangle>(kMEMTAG_Navigation);
    Array<uint32_t> boundaryEdges = Array<uint32_t>(kMEMTAG_Navigation);  // first end low, second end high
    Array<uint16_t> boundaryIndices = Array<uint16_t>(kMEMTAG_Navigation);
    vec3 boundsMin;
    vec3 boundsMax;
    Array<NavMeshLinkGroup> linkGroups = Array<NavMeshLinkGroup>(kMEMTAG_Navigation);
    int32_t gridWidth = 0;
    int32_t gridHeight = 0;
    float cellSize = -1.0f;
    Array<uint16_t> gridCellStart = Array<uint16_t>(kMEMTAG_Navigation);
    Array<uint16_t> gridCellLists = Array<uint16_t>(kMEMTAG_Navigation);
    Array<NavMeshExtraRecord> extraRecords = Array<NavMeshExtraRecord>(kMEMTAG_Navigation);

    // Sets the bounds to the vertices' box and fills the lookup grid with
    // cells of cellSize, each listing the triangles whose box overlaps it.
    // False when the lists do not fit 16-bit indices.
    bool BuildGrid(float cellSize);
    // The record of this mesh, unchecked (tools and tests write what they
    // like; readers check). A version below 1004 writes the older form.
    bool Write(BinaryStream& stream, int32_t version = 1004) const;
};

class NavMeshGraph : public NavigationGraph {
public:
    static constexpr uint16_t kNoTriangle = 0xFFFF;
    static constexpr int32_t kRecordVersion = 1004;
    // Triangle indices are 16-bit and kNoTriangle marks none.
    static constexpr uint32_t kMaxTriangles = kNoTriangle;
    // A point may lie this far below a triangle's lowest vertex (and this
    // far above its highest) and still be in it.
    static constexpr float kBelowTolerance = 4.0f;
    static constexpr float kAboveTolerance = 1000.0f;

    NavMeshGraph();
    ~NavMeshGraph() override;
    NavMeshGraph(const NavMeshGraph&) = delete;
    NavMeshGraph& operator=(const NavMeshGraph&) = delete;

    // Replaces the mesh after checking it (see Validate); false, with a log
    // line, and the graph left empty when it is refused. Searches waiting in
    // the pool are deleted; those handed out must be back first.
    bool Build(NavMeshSource&& source);
    // Null when the source is sound, else why not.
    static const char* Validate(const NavMeshSource& source);

    // The record, swapped when the stream is. Read refuses a corrupt or
    // unknown record with a log line and leaves the graph empty.
    static bool Read(NavMeshGraph& graph, BinaryStream& stream);
    static bool Write(BinaryStream& stream, const NavMeshGraph& graph);
    // A copy of everything the record holds.
    NavMeshSource ToSource() const;

    // Whether the (x, z) segment start-end, local, keeps a mover of radius
    // r clear of the triangle's listed boundary segments: at once when r is
    // not above the triangle's safe clearance.
    static bool SegmentKeepsClearance(const vec2& start, uint32_t triangle, float r, const NavMeshGraph& graph,
                                      const vec2& end);
    // The cost of walking straight from start to end (local) out of triangle
    // a into triangle b for the model's mover: 16384 per unit of horizontal
    // length. False (out untouched) when the segment does not keep the
    // mover's clearance in both, or its length is not a number.
    static bool SegmentCost(uint32_t a, uint32_t b, const NavMeshGraph& graph, const vec2& start, const vec2& end,
                            const NavMeshCostModifier& model, int32_t& outCost);

    // ---- NavigationGraph.
    uint32_t GetNodeCount() const override { return m_triangles.Count(); }
    uint32_t GetMaxNeighbourCount(uint32_t) const override { return 3; }
    bool HasNeighbour(uint32_t node, uint32_t i) const override;
    uint32_t GetEdgeIndex(uint32_t, uint32_t i) const override { return i; }
    uint32_t GetNeighbour(uint32_t node, uint32_t i) const override;
    int32_t GetEdgeCost(uint32_t node, uint32_t i) const override;
    int32_t GetNodeCost(uint32_t node) const override;
    bool IsNodeValid(uint32_t node) const override { return node != kNoTriangle; }
    int32_t GetGraphKind() const override { return kNavGraph_Mesh; }
    Patch* GetPatch() const override { return m_patch; }
    void SetPatch(Patch* patch) override { m_patch = patch; }
    NavGraphSearch* AcquireSearch() override;
    void ReleaseSearch(NavGraphSearch* search) override;
    // A NavMeshCostModifier with minWidth = radius, maxWidth = avoidDistance.
    NavGraphCostModifier* CreateCostModifier(float radius, float avoidDistance) const override;
    // The truncated distance to the nearest listed boundary segment;
    // INT32_MAX when the triangle lists none.
    int32_t GetClearance(uint32_t node, const vec3& point) const override;
    // As GetClearance, with the direction to the nearest point of the
    // nearest segment (the later of equally near ones); a zero direction
    // when none is listed. Always true.
    bool GetDirectionToInvalid(const vec3& point, uint32_t node, int32_t& outClearance,
                               vec2& outDirection) const override;
    // kNoTriangle when no triangle holds the point.
    uint32_t GetNodeAt(float x, float z) const override;
    // The first triangle in index order whose (x, z) projection holds the
    // point.
    bool FindNodeAt(float x, float z, uint32_t& outNode) const override;
    uint32_t GetNodeAtPoint(const vec3& point) const override;
    // Through the lookup grid, with the height test of IsPointInNode.
    bool FindNodeAtPoint(const vec3& point, uint32_t& outNode) const override;
    bool IsPointInNode(uint32_t node, const vec3& point) const override;
    vec3 GetNodePosition(uint32_t node) const override;
    vec2 GetNodePosition2D(uint32_t node) const override;
    vec3 ProjectPointOnNode(uint32_t node, const vec3& point) const override;
    float GetHeightOnNode(uint32_t node, const vec3& point) const override { return ProjectPointOnNode(node, point).y; }
    // The mesh height at point's (x, z); false when no triangle holds it.
    bool GetHeightAt(const vec3& point, float& outHeight) const {
        uint32_t node = 0;
        if (!FindNodeAt(point.x, point.z, node))
            return false;
        outHeight = GetHeightOnNode(node, point);
        return true;
    }
    bool IsNodeNavigable(const vec3& point, float radius, uint32_t node) const override;
    // Walks the straight segment from triangle to triangle; it may leave
    // the mesh through an open edge. outCost is 0 on success; a stop point
    // has the origin's height.
    bool WalkLine(const vec3& start, const vec3& end, const Entity* entity, int32_t& outCost, vec3& outStopPoint,
                  int32_t reserved) const override;
    uint32_t ComputeHash() const override { return 0; }
    void DebugDraw(NavDebugViewer*) const override {}

    // ---- Own operations.
    // Whether the triangle's (x, z) projection holds the local point.
    virtual bool ContainsPoint2D(uint32_t node, const vec2& local) const;

    // ---- Further operations.
    const vec3& GetOrigin() const { return m_origin; }
    void SetOrigin(const vec3& origin) { m_origin = origin; }
    const vec3& GetLocalOrigin() const { return m_localOrigin; }
    const String& GetName() const { return m_name; }
    float GetExtraClearance() const { return m_extraClearance; }
    const Array<vec3>& Vertices() const { return m_vertices; }
    const Array<NavMeshTriangle>& Triangles() const { return m_triangles; }
    const NavMeshTriangle& Triangle(uint32_t node) const { return m_triangles[node]; }
    // The triangle's cost and cost clearance (node below GetNodeCount).
    const NavMeshNodeCost& NodeCost(uint32_t node) const { return m_nodeCosts[node]; }
    const Array<uint32_t>& BoundaryEdges() const { return m_boundaryEdges; }
    const Array<uint16_t>& BoundaryIndices() const { return m_boundaryIndices; }
    const Array<NavMeshLinkGroup>& LinkGroups() const { return m_linkGroups; }
    const Array<NavMeshExtraRecord>& ExtraRecords() const { return m_extraRecords; }
    const vec3& BoundsMin() const { return m_boundsMin; }
    const vec3& BoundsMax() const { return m_boundsMax; }
    int32_t GridWidth() const { return m_gridWidth; }
    int32_t GridHeight() const { return m_gridHeight; }
    float CellSize() const { return m_cellSize; }
    const Array<uint16_t>& GridCellStart() const { return m_gridCellStart; }
    const Array<uint16_t>& GridCellLists() const { return m_gridCellLists; }
    // The centroid of the triangle, local.
    vec3 Centroid(uint32_t node) const;
    // Pooled searches waiting (for tests and tools).
    uint32_t PooledSearchCount() const;

private:
    void Clear();
    void DeletePooledSearches();
    // Squared (x, z) distance from the local point to the nearest listed
    // boundary segment, with that nearest point; false when none is listed.
    bool NearestBoundary(uint32_t node, float x, float z, float& outDistanceSquared, vec2& outNearest) const;
    // Lowest and highest vertex heights of the triangle.
    void HeightRange(uint32_t node, float& outLow, float& outHigh) const;

    Patch* m_patch = nullptr;
    vec3 m_origin;
    vec3 m_localOrigin;
    Array<vec3> m_vertices = Array<vec3>(kMEMTAG_Navigation);
    Array<NavMeshTriangle> m_triangles = Array<NavMeshTriangle>(kMEMTAG_Navigation);
    Array<uint32_t> m_boundaryEdges = Array<uint32_t>(kMEMTAG_Navigation);
    Array<uint16_t> m_boundaryIndices = Array<uint16_t>(kMEMTAG_Navigation);
    Array<NavMeshNodeCost> m_nodeCosts = Array<NavMeshNodeCost>(kMEMTAG_Navigation);
    float m_extraClearance = 0.0f;
    int32_t m_gridWidth = 0;
    int32_t m_gridHeight = 0;
    float m_cellSize = -1.0f;
    float m_inverseCellSize = -1.0f;
    Array<uint16_t> m_gridCellStart = Array<uint16_t>(kMEMTAG_Navigation);
    Array<uint16_t> m_gridCellLists = Array<uint16_t>(kMEMTAG_Navigation);
    vec3 m_boundsMin;
    vec3 m_boundsMax;
    void* m_block = nullptr;
    size_t m_blockSize = 0;
    mutable OsCriticalSection m_poolLock;
    Array<NavMeshSearch*> m_searchPool = Array<NavMeshSearch*>(kMEMTAG_Navigation);
    Array<NavMeshLinkGroup> m_linkGroups = Array<NavMeshLinkGroup>(kMEMTAG_Navigation);
    String m_name;
    Array<NavMeshExtraRecord> m_extraRecords = Array<NavMeshExtraRecord>(kMEMTAG_Navigation);
};

}  // namespace Yx
