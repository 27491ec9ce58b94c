/*
 * Checks a navigation mesh of triangles: walking a line across it, finding the triangle under a
 * point, measuring the distance to its boundary, and writing and reading its binary record. Most
 * meshes are small generated grids of unit squares, two triangles to a square, and single-triangle
 * meshes serve where distances are worked out by hand. Sources are edited before they are built or
 * written, so a test can change one field and see what the graph makes of it. The record tests go
 * through memory in both byte orders, and damaged records must be refused with the graph left
 * empty and without large allocations.
 */
#include "navigation/nav_mesh_graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "navigation/nav_mesh_cost_modifier.h"
#include "support/fixtures/nav_mesh_fixtures.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::GridMeshOptions;
using test::GridTriangle;
using test::MakeGridGraph;
using test::MakeGridMesh;

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// One triangle (0,0) (4,0) (0,4) whose run lists the bottom side, then the
// left side.
NavMeshSource CornerTriangle(float safeClearance) {
    NavMeshSource source;
    source.vertices = {vec3(0, 0, 0), vec3(4, 0, 0), vec3(0, 0, 4)};
    NavMeshTriangle t{};
    t.vertex[0] = 0;
    t.vertex[1] = 1;
    t.vertex[2] = 2;
    for (NavMeshEdge& e : t.edge)
        e = NavMeshEdge{16384, 10.0f, NavMeshGraph::kNoTriangle, 0};
    t.safeClearance = safeClearance;
    t.boundaryCount = 2;
    source.triangles.PushBack(t);
    // An edge packs its start vertex into the low half and its end into the high half: 0 to 1 is
    // the bottom side, 2 to 0 the left one. The slanted side is not listed, so it never counts in
    // a distance even though it has no neighbour.
    source.boundaryEdges = {0u | 1u << 16, 2u | 0u << 16};
    source.boundaryIndices = {0, 1};
    source.BuildGrid(1.0f);
    return source;
}

std::vector<uint8_t> Record(const NavMeshSource& source, bool swap, int32_t version = NavMeshGraph::kRecordVersion) {
    MemFile out;
    BinaryStream stream(out, swap);
    // Writing does not validate the source, which lets the tests below produce damaged records
    // with the ordinary writer.
    EXPECT_TRUE(source.Write(stream, version));
    return std::vector<uint8_t>(out.Data(), out.Data() + out.GetSize());
}

bool ReadRecord(std::vector<uint8_t> bytes, bool swap, NavMeshGraph& graph) {
    // Exactly the record's bytes, so that a read past them shows.
    MemFile file(bytes.data(), bytes.size(), false, false);
    BinaryStream stream(file, swap);
    return NavMeshGraph::Read(graph, stream);
}

// ---- Walks.

TEST(NavMeshGraph, WalkInsideOneTriangleSucceedsWithCostZero) {
    auto mesh = MakeGridGraph({.columns = 2});
    ASSERT_NE(mesh, nullptr);
    int32_t cost = -1;
    vec3 stop;
    // Both points have x greater than z, so they lie on the same side of the first square's
    // diagonal. The cost starts at -1 to show that the walk really writes the 0.
    EXPECT_TRUE(mesh->WalkLine(vec3(0.6f, 0, 0.2f), vec3(0.9f, 0, 0.3f), nullptr, cost, stop, 0));
    EXPECT_EQ(cost, 0);
}

TEST(NavMeshGraph, WalkLeavesThroughOpenEdgesOnlyAndStopsAtTheLastCrossing) {
    // Along z = 0.6 through B0, A0, B1, A1; A1's bottom side is parallel to
    // the walk, so its exit is the right side.
    const vec3 start(0.25f, 0, 0.6f);
    const vec3 beyond(3.0f, 0, 0.6f);
    int32_t cost = -1;
    vec3 stop;
    auto open = MakeGridGraph({.columns = 2, .openRight = true});
    // The goal at x = 3 lies outside the mesh, which ends at x = 2. Leaving through an open side
    // still counts as success.
    EXPECT_TRUE(open->WalkLine(start, beyond, nullptr, cost, stop, 0));
    EXPECT_EQ(cost, 0);

    auto closed = MakeGridGraph({.columns = 2});
    closed->SetOrigin(vec3(0, 7, 0));
    const vec3 origin(0, 7, 0);
    EXPECT_FALSE(closed->WalkLine(start + origin, beyond + origin, nullptr, cost, stop, 0));
    // With z = 0.6 the walk crosses the first diagonal at x = 0.6, the square border at 1 and the
    // second diagonal at 1.6, then meets the closed side at 2. The stop is the last crossing made,
    // 1.6, and not the point on the closed side. It comes back in world space, with the origin's
    // height of 7.
    EXPECT_NEAR(stop.x, 1.6f, 1e-4f);
    EXPECT_EQ(stop.y, 7.0f);
    EXPECT_NEAR(stop.z, 0.6f, 1e-4f);
    // Out of the start triangle's own closed side: the stop is the start.
    EXPECT_FALSE(closed->WalkLine(start + origin, vec3(-1, 7, 0.6f), nullptr, cost, stop, 0));
    // No side has been crossed yet, so there is no crossing to stop at.
    EXPECT_EQ(stop, vec3(0.25f, 7, 0.6f));
    // A start off the mesh.
    EXPECT_FALSE(closed->WalkLine(vec3(5, 7, 5), beyond + origin, nullptr, cost, stop, 0));
    EXPECT_EQ(stop, vec3(5, 7, 5));
}

TEST(NavMeshGraph, PointsThatAreNotNumbersLieInNoTriangle) {
    auto mesh = MakeGridGraph({.columns = 2, .rows = 2});
    const vec3 points[] = {vec3(kNaN, 0, 1), vec3(1, kNaN, 1),  vec3(1, 0, kNaN),
                           vec3(kInf, 0, 1), vec3(1, 0, -kInf), vec3(-kInf, kInf, kNaN)};
    for (const vec3& p : points) {
        uint32_t node = 7;
        EXPECT_FALSE(mesh->FindNodeAtPoint(p, node));
        // A failed lookup leaves the caller's value alone, hence the preset 7.
        EXPECT_EQ(node, 7u);
        EXPECT_FALSE(mesh->IsNodeValid(mesh->GetNodeAtPoint(p)));
        int32_t cost = 0;
        vec3 stop;
        EXPECT_FALSE(mesh->WalkLine(p, vec3(1, 0, 1), nullptr, cost, stop, 0));
        // These two lookups take only x and z. The point whose height alone is NaN has a valid
        // place on the mesh for them, so it is left out.
        if (!std::isnan(p.y)) {
            EXPECT_FALSE(mesh->FindNodeAt(p.x, p.z, node));
            EXPECT_EQ(mesh->GetNodeAt(p.x, p.z), NavMeshGraph::kNoTriangle);
        }
    }
    // Off the mesh, no triangle: 65535, which is not a node.
    EXPECT_EQ(mesh->GetNodeAt(9, 9), NavMeshGraph::kNoTriangle);
    EXPECT_FALSE(mesh->IsNodeValid(mesh->GetNodeAt(9, 9)));
}

// ---- Lookups.

TEST(NavMeshGraph, FindNodeAtPointTestsHeightAndFindNodeAtDoesNot) {
    NavMeshSource source = MakeGridMesh({.columns = 2, .height = 3.0f});
    source.boundsMin.y = -20.0f;  // the box leaves the height test to the triangle
    auto mesh = test::BuildMesh(static_cast<NavMeshSource&&>(source));
    ASSERT_NE(mesh, nullptr);
    uint32_t node = 0;
    // The surface is at height 3. This point is 5 below it and is refused, while the one further
    // down is 3 below and is accepted, so the tolerance lies between the two.
    EXPECT_FALSE(mesh->FindNodeAtPoint(vec3(1.7f, 3.0f - 5.0f, 0.2f), node));
    EXPECT_TRUE(mesh->FindNodeAt(1.7f, 0.2f, node));
    // x = 1.7 and z = 0.2 fall into column 1 of row 0, on the side of the diagonal where x exceeds
    // z, which is triangle 0 of that square.
    EXPECT_EQ(node, GridTriangle(2, 1, 0, 0));
    uint32_t lifted = 0;
    EXPECT_TRUE(mesh->FindNodeAtPoint(vec3(1.7f, 3.0f - 3.0f, 0.2f), lifted));
    EXPECT_EQ(lifted, node);
}

TEST(NavMeshGraph, ProjectsOntoASlopedTriangle) {
    NavMeshSource source = CornerTriangle(10.0f);
    // Raising this corner to 4 makes the surface y = x in the mesh's own space.
    source.vertices[1].y = 4.0f;  // y rises with x
    auto mesh = test::BuildMesh(static_cast<NavMeshSource&&>(source));
    ASSERT_NE(mesh, nullptr);
    mesh->SetOrigin(vec3(10, 2, 20));
    const vec3 p = mesh->ProjectPointOnNode(0, vec3(11.0f, 50.0f, 21.0f));
    EXPECT_EQ(p.x, 11.0f);
    // World x = 11 is 1 from the origin at 10, so the height is 1 + 2 = 3. The point's own height
    // of 50 plays no part.
    EXPECT_NEAR(p.y, 3.0f, 1e-5f);
    EXPECT_EQ(p.z, 21.0f);
    // Here the local x is 3, which gives 3 + 2 = 5.
    EXPECT_NEAR(mesh->GetHeightOnNode(0, vec3(13, 0, 20)), 5.0f, 1e-5f);
    // The height at a point of the mesh, whatever the point's own height;
    // none off the mesh.
    float height = -1.0f;
    ASSERT_TRUE(mesh->GetHeightAt(vec3(13, 50, 20), height));
    EXPECT_NEAR(height, 5.0f, 1e-5f);
    height = -1.0f;
    // Off the mesh the output must keep its earlier value, so it is reset to -1 just before.
    EXPECT_FALSE(mesh->GetHeightAt(vec3(-100, 0, -100), height));
    EXPECT_EQ(height, -1.0f);
    EXPECT_TRUE(mesh->IsNavMesh());
}

TEST(NavMeshGraph, ClearanceAndDirectionToTheBoundary) {
    auto mesh = test::BuildMesh(CornerTriangle(0.0f));
    ASSERT_NE(mesh, nullptr);
    // Equally near both sides: the later segment of the run (the left side).
    int32_t clearance = -1;
    vec2 direction;
    // The point is 1 away from both listed sides, so the result shows how a tie is settled. The
    // second component of the direction stands for z.
    EXPECT_TRUE(mesh->GetDirectionToInvalid(vec3(1, 0, 1), 0, clearance, direction));
    EXPECT_EQ(clearance, 1);
    EXPECT_EQ(direction.x, -1.0f);
    EXPECT_EQ(direction.y, 0.0f);
    // The left side is 1.9 away and the bottom 2.5. The smaller distance is cut to 1, not rounded
    // to 2.
    EXPECT_EQ(mesh->GetClearance(0, vec3(1.9f, 0, 2.5f)), 1);  // truncated
    // Past the end of the bottom side, the nearer end counts.
    EXPECT_EQ(mesh->GetClearance(0, vec3(7.0f, 0, 4.0f)), 5);

    NavMeshSource open = CornerTriangle(0.0f);
    open.triangles[0].boundaryCount = 0;
    auto unbounded = test::BuildMesh(static_cast<NavMeshSource&&>(open));
    EXPECT_EQ(unbounded->GetClearance(0, vec3(1, 0, 1)), INT32_MAX);
    direction = vec2(5, 5);
    // With no side listed the call still succeeds and has to write both outputs. The preset (5, 5)
    // would show a direction left untouched.
    EXPECT_TRUE(unbounded->GetDirectionToInvalid(vec3(1, 0, 1), 0, clearance, direction));
    EXPECT_EQ(clearance, INT32_MAX);
    EXPECT_EQ(direction.x, 0.0f);
    EXPECT_EQ(direction.y, 0.0f);
}

TEST(NavMeshGraph, NodeNavigableBySafeClearanceOrDistance) {
    NavMeshSource source = CornerTriangle(0.5f);
    auto mesh = test::BuildMesh(static_cast<NavMeshSource&&>(source));
    // The distance here is 0, so only the safe clearance can accept it. A radius equal to that
    // clearance is still enough.
    EXPECT_TRUE(mesh->IsNodeNavigable(vec3(0, 0, 0), 0.5f, 0));  // on the boundary, yet safe
    EXPECT_TRUE(mesh->IsNodeNavigable(vec3(1, 0, 1), 1.0f, 0));
    // Both radii of this pair exceed the safe clearance of 0.5, so the distance of 1 decides: a
    // radius of 1 just fits and 1.01 does not.
    EXPECT_FALSE(mesh->IsNodeNavigable(vec3(1, 0, 1), 1.01f, 0));
    NavMeshSource bare = CornerTriangle(0.5f);
    bare.triangles[0].boundaryCount = 0;
    auto unbounded = test::BuildMesh(static_cast<NavMeshSource&&>(bare));
    EXPECT_TRUE(unbounded->IsNodeNavigable(vec3(0, 0, 0), 0.4f, 0));
    // A radius above the safe clearance falls back to the distance, and a triangle without listed
    // sides has nothing to be near to.
    EXPECT_TRUE(unbounded->IsNodeNavigable(vec3(0, 0, 0), 3.0f, 0));
}

// ---- The record.

TEST(NavMeshGraph, RecordRoundTripsInBothByteOrders) {
    NavMeshSource source = MakeGridMesh({.columns = 3, .rows = 2, .openRight = true});
    source.name = "deck";
    source.localOrigin = vec3(1, 2, 3);
    NavMeshLinkGroup group;
    group.id = 7;
    group.value = 42;
    group.triangles = {1, 4, 5};
    source.linkGroups.PushBack(group);
    source.extraRecords.PushBack(NavMeshExtraRecord{{1, 2, 3, 4, 5, 0xFFFFFFFF}});
    for (bool swap : {false, true}) {
        SCOPED_TRACE(swap ? "swapped" : "native");
        const std::vector<uint8_t> bytes = Record(source, swap);
        // 1004 is 0x03EC, so the byte 0xEC comes first in native order on a little-endian machine
        // and fourth when swapped.
        EXPECT_EQ(swap ? bytes[3] : bytes[0], 1004 & 0xFF);  // version first, in the writer's order
        NavMeshGraph graph;
        ASSERT_TRUE(ReadRecord(bytes, swap, graph));
        EXPECT_EQ(graph.GetOrigin(), vec3(1, 2, 3));
        EXPECT_STREQ(graph.GetName().CStr(), "deck");
        ASSERT_EQ(graph.LinkGroups().Count(), 1u);
        EXPECT_EQ(graph.LinkGroups()[0].value, 42);
        // The square in the last column has its right side on the border, which the openRight
        // option marks with a flag on edge 1.
        EXPECT_EQ(graph.Triangle(GridTriangle(3, 2, 1, 0)).edge[1].flag, 1u);
        MemFile again;
        BinaryStream stream(again, swap);
        ASSERT_TRUE(NavMeshGraph::Write(stream, graph));
        // Writing the graph back must give the same bytes. This also covers what is not checked
        // one by one above, such as the group's id and triangles and the additional record.
        EXPECT_EQ(std::vector<uint8_t>(again.Data(), again.Data() + again.GetSize()), bytes);
    }
    // Without link groups the marker is still written, as 1 with a count 0.
    NavMeshGraph empty;
    ASSERT_TRUE(ReadRecord(Record(MakeGridMesh({}), false), false, empty));
    EXPECT_EQ(empty.LinkGroups().Count(), 0u);
}

TEST(NavMeshGraph, OlderRecordsStoreFlagsAsHalfWordsAndLinkValuesOne) {
    NavMeshSource source = MakeGridMesh({.columns = 2, .openRight = true});
    NavMeshLinkGroup group;
    group.value = 9;
    group.triangles = {0};
    source.linkGroups.PushBack(group);
    const std::vector<uint8_t> old = Record(source, true, 1003);
    // Four triangles with three edges each take one more byte per flag, which adds 12. The missing
    // group value takes away 4, so the old record is 8 bytes longer.
    EXPECT_EQ(old.size(), Record(source, true).size() + 4 * 3 /* triangles x 3 edges */ - 4 /* the value */);
    NavMeshGraph graph;
    ASSERT_TRUE(ReadRecord(old, true, graph));
    EXPECT_EQ(graph.Triangle(GridTriangle(2, 1, 0, 0)).edge[1].flag, 1u);
    EXPECT_EQ(graph.Triangle(0).edge[1].flag, 0u);
    // The group was given 9, but this version has no room for it, so reading supplies 1.
    EXPECT_EQ(graph.LinkGroups()[0].value, 1);
}

TEST(NavMeshGraph, LongNamesAreCut) {
    NavMeshSource source = MakeGridMesh({});
    source.name = std::string(300, 'n').c_str();
    NavMeshGraph graph;
    ASSERT_TRUE(ReadRecord(Record(source, false), false, graph));
    EXPECT_EQ(graph.GetName().Length(), 255u);  // 256 bytes with the terminator
    // One square gives two triangles. Had the reader stopped inside the long name, the counts
    // after it would have been read from the wrong place.
    EXPECT_EQ(graph.GetNodeCount(), 2u);        // the rest of the name was skipped
}

TEST(NavMeshGraph, CorruptRecordsAreRefused) {
    using Edit = std::function<void(NavMeshSource&)>;
    const struct {
        const char* what;
        Edit edit;
    } cases[] = {
        {"vertex index", [](NavMeshSource& s) { s.triangles[1].vertex[2] = 99; }},
        {"neighbour index", [](NavMeshSource& s) { s.triangles[0].edge[0].neighbour = 4; }},
        {"boundary run past the indices", [](NavMeshSource& s) { s.triangles[0].boundaryFirst = 0xFFFFFFF0; }},
        {"boundary run length", [](NavMeshSource& s) { s.triangles[1].boundaryCount = 99; }},
        {"boundary edge end", [](NavMeshSource& s) { s.boundaryEdges[0] = 3u | 99u << 16; }},
        {"boundary index", [](NavMeshSource& s) { s.boundaryIndices[0] = 50; }},
        {"grid size", [](NavMeshSource& s) { s.gridWidth += 1; }},
        {"negative grid size",
         [](NavMeshSource& s) {
             // With both sides negated their product is unchanged, so a check of the cell count
             // alone would let the record through.
             s.gridWidth = -s.gridWidth;
             s.gridHeight = -s.gridHeight;
         }},
        {"cell start", [](NavMeshSource& s) { s.gridCellStart[0] = uint16_t(s.gridCellLists.Count()); }},
        {"cell list count", [](NavMeshSource& s) { s.gridCellLists[s.gridCellStart[0]] = 999; }},
        {"listed triangle", [](NavMeshSource& s) { s.gridCellLists[s.gridCellStart[0] + 1u] = 4; }},
        {"cell size zero", [](NavMeshSource& s) { s.cellSize = 0.0f; }},
        {"cell size NaN", [](NavMeshSource& s) { s.cellSize = std::numeric_limits<float>::quiet_NaN(); }},
        {"bounds", [](NavMeshSource& s) { s.boundsMax.x = std::numeric_limits<float>::infinity(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh mesh of 6 vertices and 4 triangles, so that one edit is
        // its only damage. Triangle 4, used in two of the cases, is therefore the first index out
        // of range.
        NavMeshSource source = MakeGridMesh({.columns = 2});
        c.edit(source);
        NavMeshGraph graph;
        EXPECT_FALSE(ReadRecord(Record(source, false), false, graph));
        // A refused record must not leave a partly filled graph behind.
        EXPECT_EQ(graph.GetNodeCount(), 0u);
    }

    // Byte-level damage: counts and markers the writer would never make.
    const std::vector<uint8_t> good = Record(MakeGridMesh({.columns = 2}), false);
    auto patched = [&](size_t at, uint32_t value) {
        // Works on a copy, so the damage of one case does not carry over into the next, and the
        // record's length stays the same.
        std::vector<uint8_t> bytes = good;
        std::memcpy(&bytes[at], &value, 4);
        return bytes;
    };
    // version 4, origin 12, name "grid" 4 + 5, then the counts.
    const size_t counts = 4 + 12 + 9;
    // The counts begin at byte 25: vertices there, triangles 4 bytes on, boundary counts 8 bytes
    // on. 65535 is also the number that stands for no triangle, so it cannot be a valid triangle
    // count.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } raw[] = {
        {"unknown version", patched(0, 1005)},
        {"negative vertex count", patched(counts, 0xFFFFFFFF)},
        {"vertex count past the data", patched(counts, 0x00100000)},
        {"65535 triangles", patched(counts + 4, 65535)},
        {"triangle count past the data", patched(counts + 4, 3000)},
        {"boundary counts past the data", patched(counts + 8, 0x7FFFFFFF)},
        {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"empty", std::vector<uint8_t>()},
    };
    for (const auto& c : raw) {
        SCOPED_TRACE(c.what);
        NavMeshGraph graph;
        EXPECT_FALSE(ReadRecord(c.bytes, false, graph));
    }
}

// Every count is held against the bytes left before anything is sized by
// it, alone and with the other counts of its section: a few crafted bytes
// never ask for gigabytes.
TEST(NavMeshGraph, CountsBeyondTheBytesLeftAreRefusedBeforeAnythingIsAllocated) {
    NavMeshSource source = MakeGridMesh({.columns = 2});
    const std::vector<uint8_t> good = Record(source, false);
    NavMeshLinkGroup group;
    group.id = 0x1234;
    source.linkGroups.PushBack(group);
    const std::vector<uint8_t> grouped = Record(source, false);
    // The link-group count is where the record with one group first differs.
    const size_t groupCount = size_t(std::mismatch(good.begin(), good.end(), grouped.begin()).first - good.begin());
    const size_t counts = 4 + 12 + 9;  // version, origin, name "grid"
    // The most vertices, at 12 bytes each, that the bytes after the 16 bytes of counts can hold.
    // Checked by itself this number passes, so only the sum with the other counts can refuse it.
    const uint32_t fitsAlone = uint32_t((good.size() - counts - 16) / 12);
    const struct {
        const char* what;
        size_t at;
        uint32_t count;
        const char* why;
    } cases[] = {
        {"vertex count", counts, 0x7FFFFFF0u, "a count exceeds the data"},
        {"vertex count near 2^32", counts, 0xFFFFFFF0u, "a count exceeds the data"},
        {"vertices that fit alone but not with the triangles", counts, fitsAlone, "the counts exceed the data"},
        {"link-group count", groupCount, 0x7FFFFFF0u, "the link-group count exceeds the data"},
        {"extra record count", good.size() - 4, 0x7FFFFFF0u, "the extra records exceed the data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        std::memcpy(&bytes[c.at], &c.count, 4);
        test::TraceCapture trace;
        // Set up after the damaged bytes are copied and before the graph is made, so that it
        // observes the reading and not the test's own preparation.
        const test::HeapCeiling ceiling(size_t(1) << 20);
        NavMeshGraph graph;
        EXPECT_FALSE(ReadRecord(bytes, false, graph));
        // Space for 0x7FFFFFF0 vertices would be about 24 GiB. Staying below 64 KiB shows that the
        // count was turned down before it sized anything.
        EXPECT_LT(ceiling.Largest(), size_t(64) << 10);
        // The reason is compared as well, so a record refused later by some other check does not
        // pass for the intended one.
        EXPECT_TRUE(trace.Contains(std::string("record refused: ") + c.why));
    }
}

// ---- Segment tests.

TEST(NavMeshGraph, SegmentClearanceAndCost) {
    auto mesh = test::BuildMesh(CornerTriangle(0.5f));
    ASSERT_NE(mesh, nullptr);
    // All but the first radius exceed the safe clearance of 0.5 and so are measured. In the last
    // case both ends are exactly 1 from the bottom side and would pass a radius of 0.6 by
    // themselves, so crossing has to be detected along the segment.
    const struct {
        const char* what;
        vec2 a, b;
        float r;
        bool keeps;
    } cases[] = {
        {"radius within the safe clearance, even along the boundary", vec2(0, 0), vec2(3, 0), 0.5f, true},
        {"one unit off the boundary for radius 1", vec2(1, 1), vec2(1.5f, 1.5f), 1.0f, true},
        {"nearer than the radius", vec2(1, 1), vec2(2, 0.5f), 1.0f, false},
        {"crossing the boundary", vec2(1, 1), vec2(1, -1), 0.6f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(NavMeshGraph::SegmentKeepsClearance(c.a, 0, c.r, *mesh, c.b), c.keeps);
    }
    int32_t cost = -1;
    // A segment of no length costs nothing, and the one below, 1 long, costs 16384.
    EXPECT_TRUE(NavMeshGraph::SegmentCost(0, 0, *mesh, vec2(1, 1), vec2(1, 1), NavMeshCostModifier(1, 8), cost));
    EXPECT_EQ(cost, 0);
    EXPECT_TRUE(NavMeshGraph::SegmentCost(0, 0, *mesh, vec2(1, 1), vec2(1, 2), NavMeshCostModifier(1, 8), cost));
    EXPECT_EQ(cost, 16384);
    cost = -1;
    // The far end is only 0.5 from the bottom side, the same segment that the table above refuses
    // for radius 1. The cost was set back to -1 first, so the last check shows that neither
    // refusal writes it.
    EXPECT_FALSE(NavMeshGraph::SegmentCost(0, 0, *mesh, vec2(1, 1), vec2(2, 0.5f), NavMeshCostModifier(1, 8), cost));
    EXPECT_FALSE(NavMeshGraph::SegmentCost(0, 0, *mesh, vec2(kNaN, 1), vec2(2, 2), NavMeshCostModifier(0, 8), cost));
    EXPECT_EQ(cost, -1);  // untouched
    // A triangle without listed boundary lets any segment pass.
    NavMeshSource bare = CornerTriangle(0.0f);
    bare.triangles[0].boundaryCount = 0;
    auto unbounded = test::BuildMesh(static_cast<NavMeshSource&&>(bare));
    // The segment runs from the corner out of the triangle with a radius of 50. It passes because
    // only listed sides are measured, and there are none.
    EXPECT_TRUE(NavMeshGraph::SegmentKeepsClearance(vec2(0, 0), 0, 50.0f, *unbounded, vec2(-9, 0)));
}

}  // namespace
}  // namespace Yx
