/*
 * Builds a triangle mesh from a NavMeshSource, converts it to and from its binary record, and
 * answers where a point lies, how near a boundary is and whether a straight walk succeeds. Read
 * parses a record into a source and hands it to Build, which validates it, drops the old mesh and
 * copies the geometry into one block. The queries index that geometry largely unchecked and rely
 * on Validate having passed. World points are made local by subtracting m_origin before they meet
 * vertices, and a vec2 carries z in its y. Pooled searches belong to the present mesh and share
 * one lock.
 */
#include "navigation/nav_mesh_graph.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/math_util.h"
#include "core/memory.h"
#include "core/segment2.h"
#include "core/trace.h"
#include "navigation/co_navigation.h"
#include "navigation/hlg_cost_modifier.h"
#include "navigation/nav_cost.h"
#include "navigation/nav_mesh_cost_modifier.h"
#include "navigation/nav_mesh_search.h"
#include "navigation/nav_record_io.h"
#include "resources/files/binary_stream.h"

namespace Yx {

namespace {

// Crossings in the walk count inside (-kCrossTolerance, 1 + kCrossTolerance)
// and an intersection with a denominator this small is parallel.
constexpr float kCrossTolerance = 1e-5f;
constexpr float kParallel = 1e-5f;
// The walk prefers an exit whose edge parameter lies inside this margin.
constexpr float kEdgeMargin = 0.001f;
constexpr size_t kNameBytes = 256;
// AlignUp turns this into a bit mask, so it has to be a power of two.
constexpr size_t kBlockAlignment = 16;

// Whether (x, z) lies in the triangle abc or on its sides; false for NaN.
bool TriangleHolds(const vec3& a, const vec3& b, const vec3& c, float x, float z) {
    // Each value is the cross product of a side with the vector to the point, so its sign tells
    // the side of the line. Accepting all signs alike, either way, makes the winding irrelevant.
    // For a (0,0), b (4,0), c (0,4) and the point (1,1) they are 4, 8 and 4, so the point is
    // inside. A zero counts for both signs, so a point on a shared side lies in both triangles.
    const float d1 = (b.x - a.x) * (z - a.z) - (b.z - a.z) * (x - a.x);
    const float d2 = (c.x - b.x) * (z - b.z) - (c.z - b.z) * (x - b.x);
    const float d3 = (a.x - c.x) * (z - c.z) - (a.z - c.z) * (x - c.x);
    return (d1 >= 0.0f && d2 >= 0.0f && d3 >= 0.0f) || (d1 <= 0.0f && d2 <= 0.0f && d3 <= 0.0f);
}

// Where p + s d meets a + u (b - a); false when they are parallel.
struct Crossing {
    // Fractions, not distances: s runs from 0 at the start of the segment to 1 at its end, u
    // likewise from a to b. Both mean something only when ok is set.
    float s = 0.0f;
    float u = 0.0f;
    bool ok = false;
};

// Solves the two line equations with cross products and leaves range checks to the caller. With p
// (0,0), d (4,0), a (2,-1) and b (2,3), denom is 16, s is 8/16 = 0.5 and u is 4/16 = 0.25, which
// both give the point (2,0).
Crossing Intersect(const vec2& p, const vec2& d, const vec2& a, const vec2& b) {
    Crossing c;
    const float ex = b.x - a.x;
    const float ez = b.y - a.y;
    const float denom = d.x * ez - d.y * ex;
    // Written as a negation so that a NaN denominator is refused too. The denominator grows with
    // the length of d, so a segment of no length crosses nothing.
    if (!(std::fabs(denom) > kParallel))
        return c;
    const float wx = a.x - p.x;
    const float wz = a.y - p.y;
    c.s = (wx * ez - wz * ex) / denom;
    c.u = (wx * d.y - wz * d.x) / denom;
    c.ok = true;
    return c;
}

// The distance of u from the nearer end of the edge: 0.5 in the middle, 0.1 for u = 0.9, negative
// off the edge. A higher score means a crossing further from a vertex, where rounding could pick
// the wrong side.
float EdgeScore(float u) { return u < 1.0f - u ? u : 1.0f - u; }

// Rounds up to a multiple of the alignment: 20 becomes 32, while 0 and 16 stay as they are.
size_t AlignUp(size_t n) { return (n + kBlockAlignment - 1) & ~(kBlockAlignment - 1); }

// The capacity is exactly the source's count, so the append fills the run in the block and the
// array must not grow afterwards.
template <class T>
void Attach(Array<T>& array, uint8_t* block, size_t offset, const Array<T>& source) {
    array.AttachBuffer(reinterpret_cast<T*>(block + offset), source.Count());
    array.Append(source.Data(), source.Count());
}

}  // namespace

// ---- Building and checking.

bool NavMeshSource::BuildGrid(float size) {
    // The bounds grow from the first vertex rather than from zero, which would otherwise be pulled
    // into a mesh lying far from it.
    boundsMin = boundsMax = vertices.Count() != 0 ? vertices[0] : vec3();
    for (const vec3& v : vertices) {
        boundsMin = vec3(Min(boundsMin.x, v.x), Min(boundsMin.y, v.y), Min(boundsMin.z, v.z));
        boundsMax = vec3(Max(boundsMax.x, v.x), Max(boundsMax.y, v.y), Max(boundsMax.z, v.z));
    }
    // The bounds are already set when a bad size is refused; the grid fields are still untouched.
    if (!(size > 0.0f) || !std::isfinite(size))
        return false;
    cellSize = size;
    const float inverse = 1.0f / size;
    // The extra cell takes the vertices on the far side: with an extent of 8 and a size of 4, a
    // vertex at the maximum has index 2, so 3 columns are needed.
    gridWidth = FloatToInt32Saturating((boundsMax.x - boundsMin.x) * inverse) + 1;
    gridHeight = FloatToInt32Saturating((boundsMax.z - boundsMin.z) * inverse) + 1;
    const uint64_t cells = uint64_t(gridWidth) * uint64_t(gridHeight);
    // Every cell takes at least its count word of the 16-bit-indexed lists.
    if (cells > 0xFFFF)
        return false;
    Array<Array<uint16_t>> lists(kMEMTAG_Navigation);
    if (!lists.TryResize(uint32_t(cells)))
        return false;
    // Clamping keeps a vertex on the upper bound inside the last cell even if rounding would put
    // it one further.
    auto cell = [&](float v, float lo, int32_t count) {
        return Clamp(FloatToInt32Saturating((v - lo) * inverse), 0, count - 1);
    };
    // A triangle is entered in every cell its bounding rectangle touches, including cells it does
    // not really cover. That is harmless because FindNodeAtPoint tests each candidate exactly. The
    // vertex indices have to be in range already.
    for (uint32_t t = 0; t < triangles.Count(); ++t) {
        const NavMeshTriangle& triangle = triangles[t];
        const vec3& a = vertices[triangle.vertex[0]];
        const vec3& b = vertices[triangle.vertex[1]];
        const vec3& c = vertices[triangle.vertex[2]];
        const int32_t x0 = cell(Min(a.x, Min(b.x, c.x)), boundsMin.x, gridWidth);
        const int32_t x1 = cell(Max(a.x, Max(b.x, c.x)), boundsMin.x, gridWidth);
        const int32_t z0 = cell(Min(a.z, Min(b.z, c.z)), boundsMin.z, gridHeight);
        const int32_t z1 = cell(Max(a.z, Max(b.z, c.z)), boundsMin.z, gridHeight);
        for (int32_t z = z0; z <= z1; ++z)
            for (int32_t x = x0; x <= x1; ++x)
                lists[uint32_t(z * gridWidth + x)].PushBack(uint16_t(t));
    }
    gridCellStart.Clear();
    gridCellLists.Clear();
    // Flattens the lists into one array in which each cell has a count followed by its triangles.
    // Two cells holding {3, 7} and nothing become lists {2, 3, 7, 0} with starts {0, 3}. An empty
    // cell still has its count word, so a lookup needs no special case.
    for (const Array<uint16_t>& list : lists) {
        // Starts are stored in 16 bits, so the build fails before an offset could be cut short.
        if (gridCellLists.Count() + 1 + list.Count() > 0xFFFF)
            return false;
        gridCellStart.PushBack(uint16_t(gridCellLists.Count()));
        gridCellLists.PushBack(uint16_t(list.Count()));
        gridCellLists.Append(list.Data(), list.Count());
    }
    return true;
}

// Returns the reason for refusal, or nullptr when the source can be used. It runs in both
// ReadSource and Build, so a source made in memory meets the same conditions as one read from a
// record. New index fields that the queries follow need their check here.
const char* NavMeshGraph::Validate(const NavMeshSource& source) {
    const uint32_t vertexCount = source.vertices.Count();
    const uint32_t triangleCount = source.triangles.Count();
    const uint32_t edgeCount = source.boundaryEdges.Count();
    const uint32_t indexCount = source.boundaryIndices.Count();
    // Edges and grid lists store triangle numbers in 16 bits, and kNoTriangle must stay distinct
    // from every real number.
    if (triangleCount >= kMaxTriangles)
        return "65535 triangles or more";
    for (const NavMeshTriangle& triangle : source.triangles) {
        for (uint32_t i = 0; i < 3; ++i) {
            if (triangle.vertex[i] >= vertexCount)
                return "a triangle's vertex index is out of range";
            const uint16_t neighbour = triangle.edge[i].neighbour;
            if (neighbour != kNoTriangle && neighbour >= triangleCount)
                return "a triangle's neighbour index is out of range";
        }
        // Added in 64 bits, because a first index of 0xFFFFFFFF with a count of 2 would wrap to 1
        // in 32 bits and pass.
        if (uint64_t(triangle.boundaryFirst) + triangle.boundaryCount > indexCount)
            return "a triangle's boundary run is out of range";
    }
    // A boundary edge packs two vertex indices, the first in the low half and the second in the
    // high half.
    for (uint32_t edge : source.boundaryEdges)
        if ((edge & 0xFFFF) >= vertexCount || (edge >> 16) >= vertexCount)
            return "a boundary edge's vertex index is out of range";
    for (uint16_t index : source.boundaryIndices)
        if (index >= edgeCount)
            return "a boundary index is out of range";
    // Negative sizes are refused first, since the casts would turn them into huge numbers. A grid
    // of 0 by 0 with no starts is accepted.
    if (source.gridWidth < 0 || source.gridHeight < 0 ||
        uint64_t(source.gridWidth) * uint64_t(source.gridHeight) != source.gridCellStart.Count())
        return "the grid size does not match its cell starts";
    // The cell size matters only when there are cells, so a mesh without a grid may carry any
    // value.
    if (source.gridCellStart.Count() != 0 && !(source.cellSize > 0.0f && std::isfinite(source.cellSize)))
        return "the grid's cell size is not a finite positive number";
    const uint32_t listCount = source.gridCellLists.Count();
    for (uint16_t start : source.gridCellStart) {
        // The start is tested first because the second half reads the count word stored there. The
        // run is that word plus its entries: start 5 with a count of 2 needs at least 8 words.
        if (start >= listCount || uint64_t(start) + 1 + source.gridCellLists[start] > listCount)
            return "a grid cell's list is out of range";
        for (uint32_t i = 1; i <= source.gridCellLists[start]; ++i)
            if (source.gridCellLists[start + i] >= triangleCount)
                return "a grid cell lists a triangle out of range";
    }
    if (!IsFinite(source.boundsMin) || !IsFinite(source.boundsMax))
        return "the bounds are not finite";
    return nullptr;
}

NavMeshGraph::NavMeshGraph() = default;

// The pooled searches were made for this mesh, so they go before the data they refer to.
NavMeshGraph::~NavMeshGraph() {
    DeletePooledSearches();
    Clear();
}

// Deletes just the searches lying in the pool; one that is still lent out is not reached. The lock
// is held throughout, so no other thread can take a search while it is being deleted.
void NavMeshGraph::DeletePooledSearches() {
    OsLock hold(m_poolLock);
    for (NavMeshSearch* search : m_searchPool)
        delete search;
    m_searchPool.Clear();
}

// The first four arrays are attached to m_block, so they have to let go of it before it is freed.
// The search pool, the origins and the extra clearance keep their values.
void NavMeshGraph::Clear() {
    m_vertices.Clear();
    m_triangles.Clear();
    m_boundaryEdges.Clear();
    m_boundaryIndices.Clear();
    m_nodeCosts.Clear();
    Memory::Free(m_block);
    m_block = nullptr;
    m_blockSize = 0;
    m_gridCellStart.Clear();
    m_gridCellLists.Clear();
    m_gridWidth = m_gridHeight = 0;
    m_cellSize = m_inverseCellSize = -1.0f;
    m_boundsMin = m_boundsMax = vec3();
    m_linkGroups.Clear();
    m_extraRecords.Clear();
    m_name = "";
}

// The old mesh is gone even when the new one is refused. Nothing is moved out of the source until
// every allocation has succeeded, so the error messages can still print its name.
bool NavMeshGraph::Build(NavMeshSource&& source) {
    // Pooled searches were sized for the mesh being replaced.
    DeletePooledSearches();
    Clear();
    if (const char* why = Validate(source)) {
        Trace::Printf(TT_SAI, TL_Error, "NavMeshGraph: mesh \"%s\" refused: %s", source.name.CStr(), why);
        return false;
    }
    // Each run is padded to 16 bytes so that the next one starts aligned: five 2-byte indices take
    // 10 bytes and reserve 16. The offsets passed to Attach below are running sums of these sizes
    // and must keep the same order.
    const size_t vertexBytes = AlignUp(size_t(source.vertices.Count()) * sizeof(vec3));
    const size_t triangleBytes = AlignUp(size_t(source.triangles.Count()) * sizeof(NavMeshTriangle));
    const size_t edgeBytes = AlignUp(size_t(source.boundaryEdges.Count()) * sizeof(uint32_t));
    const size_t indexBytes = AlignUp(size_t(source.boundaryIndices.Count()) * sizeof(uint16_t));
    const size_t total = vertexBytes + triangleBytes + edgeBytes + indexBytes;
    // An empty mesh is valid and takes no block, so a null result inside this branch can only mean
    // that memory ran out.
    if (total != 0) {
        m_block = Memory::Alloc(total, kBlockAlignment, kMEMTAG_Navigation);
        if (m_block == nullptr) {
            Trace::Printf(TT_SAI, TL_Error, "NavMeshGraph: no memory for mesh \"%s\"", source.name.CStr());
            return false;
        }
        m_blockSize = total;
        auto* block = static_cast<uint8_t*>(m_block);
        Attach(m_vertices, block, 0, source.vertices);
        Attach(m_triangles, block, vertexBytes, source.triangles);
        Attach(m_boundaryEdges, block, vertexBytes + triangleBytes, source.boundaryEdges);
        Attach(m_boundaryIndices, block, vertexBytes + triangleBytes + edgeBytes, source.boundaryIndices);
    }
    if (!m_nodeCosts.TryResize(m_triangles.Count())) {
        Trace::Printf(TT_SAI, TL_Error, "NavMeshGraph: no memory for mesh \"%s\"", source.name.CStr());
        // By now the block is attached, so Clear is needed to return the graph to the empty state.
        Clear();
        return false;
    }
    // A second copy of each triangle's cost and cost clearance. GetNodeCost and ToSource read
    // m_triangles instead, so a change to one copy has to be made in the other.
    for (uint32_t t = 0; t < m_triangles.Count(); ++t)
        m_nodeCosts[t] = NavMeshNodeCost{m_triangles[t].cost, m_triangles[t].costClearance};
    // Both origins start equal, but the queries here use m_origin while ToSource puts
    // m_localOrigin in the record.
    m_localOrigin = source.localOrigin;
    m_origin = source.localOrigin;
    m_name = static_cast<String&&>(source.name);
    m_boundsMin = source.boundsMin;
    m_boundsMax = source.boundsMax;
    m_gridWidth = source.gridWidth;
    m_gridHeight = source.gridHeight;
    m_cellSize = source.cellSize;
    m_inverseCellSize = 1.0f / source.cellSize;
    // The remaining arrays are moved, not copied, so the source is spent after a successful build.
    m_gridCellStart = static_cast<Array<uint16_t>&&>(source.gridCellStart);
    m_gridCellLists = static_cast<Array<uint16_t>&&>(source.gridCellLists);
    m_linkGroups = static_cast<Array<NavMeshLinkGroup>&&>(source.linkGroups);
    m_extraRecords = static_cast<Array<NavMeshExtraRecord>&&>(source.extraRecords);
    return true;
}

// ---- The record.

namespace {

// The fewest bytes a stored triangle takes.
uint64_t StoredTriangleBytes(bool oldEdgeFlags) { return 4 + 6 + 3 * (2 + 4 + 4 + (oldEdgeFlags ? 2 : 1)) + 16; }

// The order of the reads is the record's layout and has to match NavMeshSource::Write. The bytes
// add up to 59, or 62 with the older 16-bit flags, the sizes StoredTriangleBytes gives.
bool ReadTriangle(NavRecordReader& in, bool oldEdgeFlags, NavMeshTriangle& t) {
    // Clears the padding as well as the fields, so no stray memory remains when reading stops
    // halfway.
    std::memset(&t, 0, sizeof t);
    if (!in.I32(t.cost) || !in.U16(t.vertex[0]) || !in.U16(t.vertex[1]) || !in.U16(t.vertex[2]))
        return false;
    for (NavMeshEdge& edge : t.edge) {
        if (!in.U16(edge.neighbour) || !in.I32(edge.cost) || !in.Float(edge.width))
            return false;
        if (oldEdgeFlags) {
            uint16_t flag = 0;
            if (!in.U16(flag))
                return false;
            // The older flag is reduced to 0 or 1; newer records keep their 8-bit value.
            edge.flag = flag != 0 ? 1 : 0;
        } else {
            uint8_t flag = 0;
            if (!in.U8(flag))
                return false;
            edge.flag = flag;
        }
    }
    return in.Float(t.safeClearance) && in.Float(t.costClearance) && in.U32(t.boundaryCount) && in.U32(t.boundaryFirst);
}

// The count is checked against the data at two bytes an item before the list is sized, so a
// damaged count is refused without a large allocation.
template <class T>
bool ReadU16List(NavRecordReader& in, Array<T>& list, const char* what) {
    uint32_t count = 0;
    if (!in.SignedCount(count, 2, what))
        return false;
    if (!list.TryResize(count))
        return in.Fail("out of memory");
    for (T& value : list)
        if (!in.U16(value))
            return false;
    return true;
}

// Reads the record strictly in order. Every lower version number is taken as the one older layout,
// which differs in the width of the edge flags and in having no value for link groups. On failure
// the source may be partly filled and must be dropped.
bool ReadSource(NavRecordReader& in, NavMeshSource& source) {
    int32_t version = 0;
    if (!in.I32(version))
        return false;
    if (version > NavMeshGraph::kRecordVersion)
        return in.Fail("an unknown version");
    const bool old = version < NavMeshGraph::kRecordVersion;
    if (!in.Vec3(source.localOrigin))
        return false;
    char name[kNameBytes];
    if (in.Stream().ReadString(sizeof name, name) < 0)
        return in.Fail("the name runs past the data");
    source.name = name;

    // The four counts stand together ahead of all the items they describe, so the whole demand is
    // known before anything is allocated.
    uint32_t counts[4] = {};
    const uint64_t itemBytes[4] = {12, StoredTriangleBytes(old), 4, 2};
    uint64_t needed = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        if (!in.SignedCount(counts[i], itemBytes[i], "a count exceeds the data"))
            return false;
        needed += counts[i] * itemBytes[i];
    }
    // Counts that fit singly may not fit together: with 100 bytes left, 8 vertices (96 bytes) and
    // 20 boundary edges (80) each pass, but need 176.
    if (needed > in.BytesLeft())
        return in.Fail("the counts exceed the data");
    // Validate has the same limit, but asking here avoids allocating and reading the triangles
    // first.
    if (counts[1] >= NavMeshGraph::kMaxTriangles)
        return in.Fail("65535 triangles or more");
    if (!source.vertices.TryResize(counts[0]) || !source.triangles.TryResize(counts[1]) ||
        !source.boundaryEdges.TryResize(counts[2]) || !source.boundaryIndices.TryResize(counts[3]))
        return in.Fail("out of memory");
    for (vec3& v : source.vertices)
        if (!in.Vec3(v))
            return false;
    for (NavMeshTriangle& t : source.triangles)
        if (!ReadTriangle(in, old, t))
            return false;
    for (uint32_t& edge : source.boundaryEdges) {
        uint16_t first = 0;
        uint16_t second = 0;
        if (!in.U16(first) || !in.U16(second))
            return false;
        // Packed the way Validate and the boundary tests unpack it: the pair 3, 7 becomes
        // 0x00070003.
        edge = uint32_t(first) | uint32_t(second) << 16;
    }
    for (uint16_t& index : source.boundaryIndices)
        if (!in.U16(index))
            return false;
    if (!in.Vec3(source.boundsMin) || !in.Vec3(source.boundsMax))
        return false;

    int32_t marker = 0;
    if (!in.I32(marker))
        return false;
    // With marker 0 the record goes straight on to the grid, without even a group count.
    if (marker != 0 && marker != 1)
        return in.Fail("an unknown link-group marker");
    if (marker == 1) {
        uint32_t groups = 0;
        // The least a group can take: a 2-byte id and a 4-byte count, plus a 4-byte value in the
        // current layout.
        if (!in.SignedCount(groups, old ? 6 : 10, "the link-group count exceeds the data"))
            return false;
        if (!source.linkGroups.TryResize(groups))
            return in.Fail("out of memory");
        for (NavMeshLinkGroup& group : source.linkGroups) {
            if (!in.U16(group.id))
                return false;
            // Older records store no value, so their groups get 1.
            group.value = 1;
            if (!old && !in.I32(group.value))
                return false;
            if (!ReadU16List(in, group.triangles, "a link group exceeds the data"))
                return false;
        }
    }
    if (!in.I32(source.gridWidth) || !in.I32(source.gridHeight) || !in.Float(source.cellSize))
        return false;
    if (!ReadU16List(in, source.gridCellStart, "the grid cell starts exceed the data") ||
        !ReadU16List(in, source.gridCellLists, "the grid cell lists exceed the data"))
        return false;
    uint32_t extra = 0;
    if (!in.SignedCount(extra, sizeof(NavMeshExtraRecord), "the extra records exceed the data"))
        return false;
    if (!source.extraRecords.TryResize(extra))
        return in.Fail("out of memory");
    for (NavMeshExtraRecord& record : source.extraRecords)
        for (uint32_t& word : record.words)
            if (!in.U32(word))
                return false;
    // Checked here although Build checks again, so that a bad index is reported as a refused
    // record, like any other reading failure.
    if (const char* why = NavMeshGraph::Validate(source))
        return in.Fail(why);
    return true;
}

}  // namespace

// The graph is emptied before parsing, so a failed read leaves no mesh instead of the previous
// one.
bool NavMeshGraph::Read(NavMeshGraph& graph, BinaryStream& stream) {
    NavRecordReader in(stream);
    NavMeshSource source;
    graph.Clear();
    if (!ReadSource(in, source)) {
        Trace::Printf(TT_SAI, TL_Error, "NavMeshGraph: record refused: %s", in.Why());
        return false;
    }
    return graph.Build(static_cast<NavMeshSource&&>(source));
}

// The mirror of ReadSource: a field added, dropped or moved in one has to change in the other, for
// both layouts. The outcome of the single writes is collected by the writer and asked for once, at
// the end.
bool NavMeshSource::Write(BinaryStream& stream, int32_t version) const {
    const bool old = version < NavMeshGraph::kRecordVersion;
    NavRecordWriter out(stream);
    out.I32(version);
    out.Vec3(localOrigin);
    if (stream.WriteString(name.CStr()) <= 0)
        return false;
    out.U32(vertices.Count());
    out.U32(triangles.Count());
    out.U32(boundaryEdges.Count());
    out.U32(boundaryIndices.Count());
    for (const vec3& v : vertices)
        out.Vec3(v);
    for (const NavMeshTriangle& t : triangles) {
        out.I32(t.cost);
        for (uint16_t v : t.vertex)
            out.U16(v);
        for (const NavMeshEdge& edge : t.edge) {
            out.U16(edge.neighbour);
            out.I32(edge.cost);
            out.Float(edge.width);
            // A flag above 0xFF is stored as 1, because cutting 0x100 down to 8 bits would give 0
            // and lose it. The older layout stores only 0 or 1.
            if (old)
                out.U16(edge.flag != 0 ? 1 : 0);
            else
                out.U8(edge.flag != 0 ? uint8_t(edge.flag > 0xFF ? 1 : edge.flag) : 0);
        }
        out.Float(t.safeClearance);
        out.Float(t.costClearance);
        out.U32(t.boundaryCount);
        out.U32(t.boundaryFirst);
    }
    for (uint32_t edge : boundaryEdges) {
        out.U16(uint16_t(edge & 0xFFFF));
        out.U16(uint16_t(edge >> 16));
    }
    for (uint16_t index : boundaryIndices)
        out.U16(index);
    out.Vec3(boundsMin);
    out.Vec3(boundsMax);
    // The marker is 1 even without groups; the reader then finds a count of 0.
    out.I32(1);
    out.U32(linkGroups.Count());
    for (const NavMeshLinkGroup& group : linkGroups) {
        out.U16(group.id);
        if (!old)
            out.I32(group.value);
        out.U32(group.triangles.Count());
        for (uint16_t t : group.triangles)
            out.U16(t);
    }
    out.I32(gridWidth);
    out.I32(gridHeight);
    out.Float(cellSize);
    out.U32(gridCellStart.Count());
    for (uint16_t start : gridCellStart)
        out.U16(start);
    out.U32(gridCellLists.Count());
    for (uint16_t value : gridCellLists)
        out.U16(value);
    out.U32(extraRecords.Count());
    for (const NavMeshExtraRecord& record : extraRecords)
        for (uint32_t word : record.words)
            out.U32(word);
    return out.Ok();
}

// Copies everything, so the result stays valid after the graph is cleared or rebuilt. The node
// costs are left out because Build derives them from the triangles.
NavMeshSource NavMeshGraph::ToSource() const {
    NavMeshSource source;
    source.localOrigin = m_localOrigin;
    source.name = m_name;
    source.vertices.Append(m_vertices.Data(), m_vertices.Count());
    source.triangles.Append(m_triangles.Data(), m_triangles.Count());
    source.boundaryEdges.Append(m_boundaryEdges.Data(), m_boundaryEdges.Count());
    source.boundaryIndices.Append(m_boundaryIndices.Data(), m_boundaryIndices.Count());
    source.boundsMin = m_boundsMin;
    source.boundsMax = m_boundsMax;
    source.linkGroups = m_linkGroups;
    source.gridWidth = m_gridWidth;
    source.gridHeight = m_gridHeight;
    source.cellSize = m_cellSize;
    source.gridCellStart = m_gridCellStart;
    source.gridCellLists = m_gridCellLists;
    source.extraRecords = m_extraRecords;
    return source;
}

bool NavMeshGraph::Write(BinaryStream& stream, const NavMeshGraph& graph) { return graph.ToSource().Write(stream); }

// ---- Segment tests.

bool NavMeshGraph::SegmentKeepsClearance(const vec2& start, uint32_t triangle, float r, const NavMeshGraph& graph,
                                         const vec2& end) {
    const NavMeshTriangle& t = graph.m_triangles[triangle];
    // The stored clearance settles narrow movers without touching the boundary, and
    // m_extraClearance plays no part in this case.
    if (r <= t.safeClearance)
        return true;
    // Compared as squares to spare a root. With an extra clearance of 0.5 and r = 2 the limit is
    // 6.25; a segment at exactly that squared distance passes, since only a smaller one fails. A
    // triangle with no boundary run always passes.
    const float reach = graph.m_extraClearance + r;
    const float limit = reach * reach;
    const Segment2 walked{start.x, start.y, end.x - start.x, end.y - start.y};
    for (uint32_t i = 0; i < t.boundaryCount; ++i) {
        const uint32_t edge = graph.m_boundaryEdges[graph.m_boundaryIndices[t.boundaryFirst + i]];
        const vec3& a = graph.m_vertices[edge & 0xFFFF];
        const vec3& b = graph.m_vertices[edge >> 16];
        if (Segment2::DistanceSquared(walked, Segment2{a.x, a.z, b.x - a.x, b.z - a.z}) < limit)
            return false;
    }
    return true;
}

// Prices a straight step by its length alone; triangle costs and the model's width penalty are not
// included, and only its minimum width is used. The boundary runs of a and b are the only ones
// examined, so other triangles under the segment go unnoticed. On refusal outCost is left alone.
bool NavMeshGraph::SegmentCost(uint32_t a, uint32_t b, const NavMeshGraph& graph, const vec2& start, const vec2& end,
                               const NavMeshCostModifier& model, int32_t& outCost) {
    const float r = model.GetMinWidth();
    if (!SegmentKeepsClearance(start, b, r, graph, end) || !SegmentKeepsClearance(start, a, r, graph, end))
        return false;
    const float dx = end.x - start.x;
    const float dz = end.y - start.y;
    const float cost = std::sqrt(dx * dx + dz * dz) * float(kNavCellStepCost);
    // A NaN coordinate would otherwise reach the integer conversion as a cost.
    if (std::isnan(cost))
        return false;
    outCost = FloatToInt32Saturating(cost);
    return true;
}

// ---- NavigationGraph.

bool NavMeshGraph::HasNeighbour(uint32_t node, uint32_t i) const {
    return node < m_triangles.Count() && i < 3 && m_triangles[node].edge[i].neighbour != kNoTriangle;
}

uint32_t NavMeshGraph::GetNeighbour(uint32_t node, uint32_t i) const {
    return node < m_triangles.Count() && i < 3 ? m_triangles[node].edge[i].neighbour : kNoTriangle;
}

// The impassable cost is given only for indices out of range. An edge without a neighbour returns
// its stored cost, so callers need HasNeighbour to tell whether it leads anywhere.
int32_t NavMeshGraph::GetEdgeCost(uint32_t node, uint32_t i) const {
    return node < m_triangles.Count() && i < 3 ? m_triangles[node].edge[i].cost : kNavImpassable;
}

int32_t NavMeshGraph::GetNodeCost(uint32_t node) const {
    return node < m_triangles.Count() ? m_triangles[node].cost : kNavImpassable;
}

// Reuses the search released last, or makes one with the default cost modifier; nullptr means out
// of memory. The inner scope drops the lock before allocating, so other threads do not wait for
// that.
NavGraphSearch* NavMeshGraph::AcquireSearch() {
    {
        OsLock hold(m_poolLock);
        if (m_searchPool.Count() != 0) {
            NavMeshSearch* search = m_searchPool.Back();
            m_searchPool.Resize(m_searchPool.Count() - 1);
            return search;
        }
    }
    auto* modifier = new (std::nothrow) NavMeshCostModifier(kNavDefaultRadius, kNavDefaultAvoidDistance);
    if (modifier == nullptr)
        return nullptr;
    auto* search = new (std::nothrow) NavMeshSearch(this, modifier);
    // No search exists to take the modifier over, so it is still this method's to delete.
    if (search == nullptr)
        delete modifier;
    return search;
}

// The caller must not use the search afterwards, as it may already be lent to another thread or
// deleted.
void NavMeshGraph::ReleaseSearch(NavGraphSearch* search) {
    if (search == nullptr)
        return;
    auto* mesh = dynamic_cast<NavMeshSearch*>(search);
    // A search bound to another mesh would later be handed out as one for this mesh, so it is
    // turned away.
    if (mesh == nullptr || mesh->GetGraph() != this) {
        Trace::Printf(TT_SAI, TL_Error, "NavMeshGraph::ReleaseSearch: not a search of this mesh; left to its owner");
        return;
    }
    // Reset comes before the push, so a search taken from the pool is never in the middle of being
    // cleared.
    mesh->Reset();
    OsLock hold(m_poolLock);
    // A negative result means the pool did not take the search, so it is deleted rather than
    // leaked.
    if (m_searchPool.PushBack(mesh) < 0)
        delete mesh;
}

uint32_t NavMeshGraph::PooledSearchCount() const {
    OsLock hold(m_poolLock);
    return m_searchPool.Count();
}

// The avoid distance becomes the modifier's maxWidth, so one not above the radius yields no width
// penalty. Returns nullptr when memory runs out.
NavGraphCostModifier* NavMeshGraph::CreateCostModifier(float radius, float avoidDistance) const {
    return new (std::nothrow) NavMeshCostModifier(radius, avoidDistance);
}

// Takes local coordinates and looks only at the boundary edges listed for this triangle. It
// returns false for a node out of range or an empty run, and then leaves both outputs as they
// were. The distance is squared; callers take the root.
bool NavMeshGraph::NearestBoundary(uint32_t node, float x, float z, float& outDistanceSquared, vec2& outNearest) const {
    if (node >= m_triangles.Count())
        return false;
    const NavMeshTriangle& t = m_triangles[node];
    bool found = false;
    for (uint32_t i = 0; i < t.boundaryCount; ++i) {
        const uint32_t edge = m_boundaryEdges[m_boundaryIndices[t.boundaryFirst + i]];
        const vec3& a = m_vertices[edge & 0xFFFF];
        const vec3& b = m_vertices[edge >> 16];
        const Segment2 segment{a.x, a.z, b.x - a.x, b.z - a.z};
        float u = 0.0f;
        const float d = Segment2::ClosestParameter(x, z, segment, &u);
        // The later of equally near segments wins.
        if (!found || d <= outDistanceSquared) {
            found = true;
            // For a segment from (0,0) to (10,0) and the point (3,4), u is 0.3, the squared
            // distance 16 and the nearest point (3,0).
            outDistanceSquared = d;
            outNearest = vec2(a.x + segment.dx * u, a.z + segment.dz * u);
        }
    }
    return found;
}

// INT32_MAX stands for no boundary to keep away from, and is also returned for a node out of
// range.
int32_t NavMeshGraph::GetClearance(uint32_t node, const vec3& point) const {
    float d = 0.0f;
    vec2 nearest;
    if (!NearestBoundary(node, point.x - m_origin.x, point.z - m_origin.z, d, nearest))
        return INT32_MAX;
    return FloatToInt32Saturating(std::sqrt(d));
}

// Returns true in every case, so callers must look at the clearance: INT32_MAX comes with an empty
// direction. Otherwise the direction is not normalised; from (3,4) to a nearest point (3,0) it is
// (0,-4), with clearance 4.
bool NavMeshGraph::GetDirectionToInvalid(const vec3& point, uint32_t node, int32_t& outClearance,
                                         vec2& outDirection) const {
    const float x = point.x - m_origin.x;
    const float z = point.z - m_origin.z;
    float d = 0.0f;
    vec2 nearest;
    if (!NearestBoundary(node, x, z, d, nearest)) {
        outClearance = INT32_MAX;
        outDirection = vec2();
        return true;
    }
    outClearance = FloatToInt32Saturating(std::sqrt(d));
    outDirection = vec2(nearest.x - x, nearest.y - z);
    return true;
}

bool NavMeshGraph::ContainsPoint2D(uint32_t node, const vec2& local) const {
    if (node >= m_triangles.Count())
        return false;
    const NavMeshTriangle& t = m_triangles[node];
    return TriangleHolds(m_vertices[t.vertex[0]], m_vertices[t.vertex[1]], m_vertices[t.vertex[2]], local.x, local.y);
}

uint32_t NavMeshGraph::GetNodeAt(float x, float z) const {
    uint32_t node = kNoTriangle;
    return FindNodeAt(x, z, node) ? node : kNoTriangle;
}

// Ignores height and tries the triangles in order without the grid, so the lowest-numbered one
// wins where floors overlap, and the time grows with the mesh. FindNodeAtPoint is the lookup that
// tells floors apart.
bool NavMeshGraph::FindNodeAt(float x, float z, uint32_t& outNode) const {
    const vec2 local(x - m_origin.x, z - m_origin.z);
    // NaN fails every comparison, so it lies outside.
    if (!(local.x >= m_boundsMin.x && local.x <= m_boundsMax.x && local.y >= m_boundsMin.z && local.y <= m_boundsMax.z))
        return false;
    for (uint32_t t = 0; t < m_triangles.Count(); ++t) {
        if (ContainsPoint2D(t, local)) {
            outNode = t;
            return true;
        }
    }
    return false;
}

uint32_t NavMeshGraph::GetNodeAtPoint(const vec3& point) const {
    uint32_t node = kNoTriangle;
    return FindNodeAtPoint(point, node) ? node : kNoTriangle;
}

// Looks only in the grid cell under the point, and the first triangle in its list that holds the
// point wins. The bounds test allows no height tolerance, so the tolerances of IsPointInNode apply
// only within the bounds.
bool NavMeshGraph::FindNodeAtPoint(const vec3& point, uint32_t& outNode) const {
    const vec3 local = point - m_origin;
    if (!(local.x >= m_boundsMin.x && local.x <= m_boundsMax.x && local.y >= m_boundsMin.y &&
          local.y <= m_boundsMax.y && local.z >= m_boundsMin.z && local.z <= m_boundsMax.z))
        return false;
    const int32_t column = FloatToInt32Saturating((local.x - m_boundsMin.x) * m_inverseCellSize);
    const int32_t row = FloatToInt32Saturating((local.z - m_boundsMin.z) * m_inverseCellSize);
    // The grid may be absent or smaller than the bounds, as Validate does not compare the two.
    // Without this test the cell index could run past the starts.
    if (column < 0 || column >= m_gridWidth || row < 0 || row >= m_gridHeight)
        return false;
    // Cells lie row by row: in a grid 3 wide, column 2 of row 1 is cell 5. The word at start is
    // the count, so the entries begin at start + 1.
    const uint32_t start = m_gridCellStart[uint32_t(row) * uint32_t(m_gridWidth) + uint32_t(column)];
    const uint32_t count = m_gridCellLists[start];
    for (uint32_t i = 1; i <= count; ++i) {
        const uint32_t t = m_gridCellLists[start + i];
        if (IsPointInNode(t, point)) {
            outNode = t;
            return true;
        }
    }
    return false;
}

// Does no range check; IsPointInNode calls it only after ContainsPoint2D has accepted the node.
void NavMeshGraph::HeightRange(uint32_t node, float& outLow, float& outHigh) const {
    const NavMeshTriangle& t = m_triangles[node];
    const float a = m_vertices[t.vertex[0]].y;
    const float b = m_vertices[t.vertex[1]].y;
    const float c = m_vertices[t.vertex[2]].y;
    outLow = Min(a, Min(b, c));
    outHigh = Max(a, Max(b, c));
}

bool NavMeshGraph::IsPointInNode(uint32_t node, const vec3& point) const {
    const vec3 local = point - m_origin;
    if (!ContainsPoint2D(node, NavFlat(local)))
        return false;
    float low = 0.0f;
    float high = 0.0f;
    HeightRange(node, low, high);
    // Height is compared with the triangle's whole span, not with its plane: a slope from 0 to 10
    // accepts any height between them at each spot it covers. The limits themselves are excluded.
    return local.y > low - kBelowTolerance && local.y < high + kAboveTolerance;
}

// In local coordinates. A node out of range gives vec3(), so GetNodePosition then returns that
// plus m_origin rather than reporting an error.
vec3 NavMeshGraph::Centroid(uint32_t node) const {
    if (node >= m_triangles.Count())
        return vec3();
    const NavMeshTriangle& t = m_triangles[node];
    return (m_vertices[t.vertex[0]] + m_vertices[t.vertex[1]] + m_vertices[t.vertex[2]]) / 3.0f;
}

vec3 NavMeshGraph::GetNodePosition(uint32_t node) const { return Centroid(node) + m_origin; }

vec2 NavMeshGraph::GetNodePosition2D(uint32_t node) const { return NavFlat(GetNodePosition(node)); }

// Moves the point vertically onto the triangle's plane. Its x and z are kept even outside the
// triangle, and a node out of range returns the point unchanged.
vec3 NavMeshGraph::ProjectPointOnNode(uint32_t node, const vec3& point) const {
    if (node >= m_triangles.Count())
        return point;
    const NavMeshTriangle& t = m_triangles[node];
    const vec3& a = m_vertices[t.vertex[0]];
    vec3 normal = vec3::Cross(m_vertices[t.vertex[1]] - a, m_vertices[t.vertex[2]] - a);
    const float length = normal.Length();
    // A triangle with almost no area has a normal too short to divide by, so it is left as it is.
    if (length >= 1e-5f)
        normal = normal / length;
    const float x = point.x - m_origin.x;
    const float z = point.z - m_origin.z;
    // A vertical triangle has no height over (x, z): its centroid's is taken.
    float y = Centroid(node).y;
    // Solves the plane equation for y: with a at zero, normal (-0.6, 0.8, 0) and x = 4, y is 2.4 /
    // 0.8 = 3. The test keeps a nearly flat-on-edge normal from dividing by almost zero.
    if (std::fabs(normal.y) > 1e-6f)
        y = a.y - (normal.x * (x - a.x) + normal.z * (z - a.z)) / normal.y;
    return vec3(point.x, y + m_origin.y, point.z);
}

// The rule of SegmentKeepsClearance applied to a single point. It does not test whether the point
// lies in the triangle, and a triangle without boundary edges accepts any radius.
bool NavMeshGraph::IsNodeNavigable(const vec3& point, float radius, uint32_t node) const {
    if (node >= m_triangles.Count())
        return false;
    if (radius <= m_triangles[node].safeClearance)
        return true;
    float d = 0.0f;
    vec2 nearest;
    if (!NearestBoundary(node, point.x - m_origin.x, point.z - m_origin.z, d, nearest))
        return true;
    const float reach = m_extraClearance + radius;
    return d >= reach * reach;
}

// Follows the segment across the mesh and checks clearance for each leg against the triangle it
// crosses. Success sets only outCost, failure only outStopPoint. That point has the height of
// m_origin, except when the start is on no triangle and is handed back itself.
bool NavMeshGraph::WalkLine(const vec3& start, const vec3& end, const Entity* entity, int32_t& outCost,
                            vec3& outStopPoint, int32_t) const {
    const CoNavigation* navigation = CoNavigation::Of(entity);
    const float r = navigation != nullptr ? navigation->GetRadius() : 0.0f;
    auto stop = [&](const vec2& local) {
        outStopPoint = vec3(local.x + m_origin.x, m_origin.y, local.y + m_origin.z);
        return false;
    };
    auto succeed = [&] {
        // The walk answers only whether the line is free, so its cost is always 0; SegmentCost is
        // what prices a segment.
        outCost = 0;
        return true;
    };
    uint32_t t = kNoTriangle;
    if (!FindNodeAtPoint(start, t)) {
        outStopPoint = start;
        return false;
    }
    const vec2 p(start.x - m_origin.x, start.z - m_origin.z);
    const vec2 q(end.x - m_origin.x, end.z - m_origin.z);
    // Left at full length so that s is the fraction of the walk done, which the along test below
    // depends on.
    const vec2 d(q.x - p.x, q.y - p.y);
    auto edgeEnds = [&](uint32_t node, uint32_t k, vec2& a, vec2& b) {
        const NavMeshTriangle& tri = m_triangles[node];
        a = NavFlat(m_vertices[tri.vertex[k]]);
        b = NavFlat(m_vertices[tri.vertex[(k + 1) % 3]]);
    };

    // Where the segment leaves the start triangle: the crossing nearest the
    // middle of its edge.
    int32_t exit = -1;
    Crossing best;
    float bestScore = 0.0f;
    for (uint32_t k = 0; k < 3; ++k) {
        vec2 a;
        vec2 b;
        edgeEnds(t, k, a, b);
        const Crossing c = Intersect(p, d, a, b);
        // The margin keeps a start on an edge, or a line through a vertex, from missing every edge
        // through rounding.
        const float lo = -kCrossTolerance;
        const float hi = 1.0f + kCrossTolerance;
        if (!c.ok || !(c.s > lo && c.s < hi && c.u > lo && c.u < hi))
            continue;
        // Of crossings at u = 0.9 and u = 0.4 the second is taken, scoring 0.4 against 0.1.
        if (exit < 0 || EdgeScore(c.u) > bestScore) {
            exit = int32_t(k);
            best = c;
            bestScore = EdgeScore(c.u);
        }
    }
    // With no side crossed, the segment is taken to end inside the start triangle, and only that
    // triangle's boundary matters.
    if (exit < 0) {
        if (SegmentKeepsClearance(p, t, r, *this, q))
            return succeed();
        return stop(q);
    }
    vec2 a;
    vec2 b;
    edgeEnds(t, uint32_t(exit), a, b);
    vec2 x(a.x + (b.x - a.x) * best.u, a.y + (b.y - a.y) * best.u);
    float along = best.s;
    if (!SegmentKeepsClearance(p, t, r, *this, x))
        return stop(x);
    const NavMeshEdge* edge = &m_triangles[t].edge[exit];
    // A flagged edge ends the walk as a success before its neighbour is looked at.
    if (edge->flag != 0)
        return succeed();
    if (edge->neighbour == kNoTriangle)
        return stop(p);

    // From triangle to triangle; a mesh of n triangles needs at most n
    // steps, which also ends a walk that inconsistent links send round.
    for (uint32_t steps = 0; steps < m_triangles.Count(); ++steps) {
        const uint32_t previous = t;
        t = edge->neighbour;
        const NavMeshTriangle& tri = m_triangles[t];
        // Finds the side that links back to the triangle just left. The exit search skips this
        // side, since choosing it would turn the walk round. If no side links back, the walk stops
        // at the last crossing.
        int32_t entry = -1;
        for (uint32_t k = 0; k < 3; ++k)
            if (tri.edge[k].neighbour == previous)
                entry = int32_t(k);
        if (entry < 0)
            return stop(x);
        // The end is reached when the last crossing lies at or past it, or when this triangle
        // holds it; one final leg remains to be checked.
        if (along >= 1.0f || ContainsPoint2D(t, q)) {
            if (SegmentKeepsClearance(x, t, r, *this, q))
                return succeed();
            return stop(x);
        }
        // The exit: the first of the other two edges crossed well inside,
        // else the one crossed nearer its middle (a parallel edge is not
        // crossed).
        int32_t k = -1;
        Crossing chosen;
        for (uint32_t i = 1; i <= 2 && k < 0; ++i) {
            // Steps through the two sides other than the entry: entry 2 gives 0 and then 1.
            const uint32_t candidate = (uint32_t(entry) + i) % 3;
            edgeEnds(t, candidate, a, b);
            const Crossing c = Intersect(p, d, a, b);
            if (c.ok && c.u > kEdgeMargin && c.u < 1.0f - kEdgeMargin) {
                k = int32_t(candidate);
                chosen = c;
            }
        }
        if (k < 0) {
            float score = 0.0f;
            for (uint32_t i = 1; i <= 2; ++i) {
                const uint32_t candidate = (uint32_t(entry) + i) % 3;
                edgeEnds(t, candidate, a, b);
                const Crossing c = Intersect(p, d, a, b);
                // The first crossing is accepted whatever its score, since scores off the edge are
                // negative. Then u = -0.05 (score -0.05) beats u = 1.2 (score -0.2), and the clamp
                // brings it to 0, back onto the edge.
                if (c.ok && (k < 0 || EdgeScore(c.u) > score)) {
                    k = int32_t(candidate);
                    chosen = c;
                    score = EdgeScore(c.u);
                }
            }
            if (k < 0)
                return stop(x);
            chosen.u = Clamp(chosen.u, 0.0f, 1.0f);
        }
        edgeEnds(t, uint32_t(k), a, b);
        const vec2 next(a.x + (b.x - a.x) * chosen.u, a.y + (b.y - a.y) * chosen.u);
        edge = &tri.edge[k];
        // Tested before the clearance of the leg: at an edge without a neighbour, the flag alone
        // decides between success and a stop.
        if (edge->neighbour == kNoTriangle) {
            if (edge->flag != 0)
                return succeed();
            return stop(x);
        }
        if (!SegmentKeepsClearance(x, t, r, *this, next))
            return stop(x);
        // Moves on only once the leg has kept its clearance, so a later stop reports the last
        // crossing that was accepted.
        x = next;
        along = chosen.s;
    }
    return stop(x);
}

}  // namespace Yx
