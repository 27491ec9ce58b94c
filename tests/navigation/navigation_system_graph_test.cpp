/*
 * Checks a waypoint graph whose segments are lists of nodes tied together at junctions: neighbour
 * costs, path searches, the binary form in both byte orders, and creation and loading through the
 * resource manager. Helpers build small graphs by hand and keep each node's junction index in step
 * with the junction lists. The binary tests compose data word by word and pass it through
 * ReadBytes; refused data must log an error and leave the graph empty.
 */
#include "navigation/navigation_system_graph.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "object/reflection/attribute_list.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using Id = int32_t;
// The segment sits in the upper 16 bits and the index in the lower 16, so NodeId(2, 1) is
// 0x00020001. A negative id such as -1 names no node.
constexpr Id NodeId(uint32_t segment, uint32_t index) { return NavigationSystemGraph::MakeNodeId(segment, index); }

// Segments by their node lengths; junction indices set per node afterwards.
void AddSegment(NavigationSystemGraph& g, std::vector<float> lengths) {
    Array<NavSystemNode> segment;
    for (float length : lengths) {
        NavSystemNode node;
        node.length = length;
        segment.PushBack(node);
    }
    g.segments.PushBack(segment);
    // Kept at the longest segment so far, because the reader refuses a segment longer than this
    // value.
    g.maxSegmentLength = std::max<uint32_t>(g.maxSegmentLength, uint32_t(lengths.size()));
}
void AddJunction(NavigationSystemGraph& g, std::vector<Id> ids) {
    Array<int32_t> list;
    for (Id id : ids) {
        list.PushBack(id);
        // The segments must exist already, as the id is split and used without a check. The count
        // is taken before the list is pushed, so it equals the index the list is about to get.
        g.segments[uint32_t(id) >> 16][uint32_t(id) & 0xFFFF].junction = int32_t(g.junctions.Count());
    }
    g.junctions.PushBack(list);
}

// Segment 0: a chain of four nodes; segment 1: one node; segment 2: two
// nodes. Junction 0 ties (0, 3), (1, 0) and (2, 0) together.
NavigationSystemGraph MakeGraph() {
    NavigationSystemGraph g;
    // The fractions make truncation visible: 2.9 costs 2 and 4.5 costs 4. The last node of a
    // segment has no next one, hence 0.
    AddSegment(g, {2.9f, 4.5f, 1.2f, 0.0f});
    AddSegment(g, {0.0f});
    AddSegment(g, {7.7f, 0.0f});
    AddJunction(g, {NodeId(0, 3), NodeId(1, 0), NodeId(2, 0)});
    return g;
}

TEST(NavigationSystemGraph, Junctions) {
    NavigationSystemGraph g = MakeGraph();
    EXPECT_EQ(g.TotalNodeCount(), 7u);
    EXPECT_TRUE(g.Validate());
    // The one-node segment: nothing along it, only its junction.
    const Id lone = NodeId(1, 0);
    // Slots 0 and 1 stand for the next and the previous node, and the rest follow the junction
    // list in order: 2 + 3 entries = 5. The count includes slots that lead nowhere, so a caller
    // must test each result.
    EXPECT_EQ(g.NeighbourCount(lone), 5u);
    int32_t cost = -1;
    Id next = -9;
    EXPECT_FALSE(g.GetNeighbourCost(0, lone, cost, &next));
    EXPECT_FALSE(g.GetNeighbourCost(1, lone, cost, &next));
    ASSERT_TRUE(g.GetNeighbourCost(2, lone, cost, &next));
    EXPECT_EQ(next, NodeId(0, 3));
    EXPECT_EQ(cost, 0);
    EXPECT_FALSE(g.GetNeighbourCost(3, lone, cost, &next));  // itself
    ASSERT_TRUE(g.GetNeighbourCost(4, lone, cost, &next));
    EXPECT_EQ(next, NodeId(2, 0));
    EXPECT_FALSE(g.GetNeighbourCost(5, lone, cost, &next));
    // Along a segment: truncated lengths, the previous node's for slot 1.
    ASSERT_TRUE(g.GetNeighbourCost(0, NodeId(0, 1), cost, &next));
    // Slot 0 leads to the next node and costs this node's own length, 4.5 cut to 4. Slot 1 below
    // costs the length of node (0, 0), 2.9 cut to 2.
    EXPECT_EQ(cost, 4);
    ASSERT_TRUE(g.GetNeighbourCost(1, NodeId(0, 1), cost, &next));
    EXPECT_EQ(cost, 2);
    EXPECT_EQ(next, NodeId(0, 0));
    EXPECT_EQ(g.NeighbourCount(NodeId(0, 1)), 2u);

    struct Case {
        Id a, b;
        bool same;
    };
    // Equal ids match unless they are -1, even when segment 9 does not exist. Different ids need a
    // shared junction list; (0, 0) and (0, 1) both have none, and that does not count as shared.
    const Case cases[] = {
        {-1, -1, false},
        {NodeId(0, 0), -1, false},
        {NodeId(0, 0), NodeId(0, 0), true},
        {lone, NodeId(2, 0), true},
        {NodeId(0, 0), NodeId(0, 1), false},
        {lone, NodeId(0, 2), false},
        {NodeId(9, 0), NodeId(9, 0), true},  // equal ids, as the rule says
        {NodeId(9, 0), lone, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(g.SameJunction(c.a, c.b), c.same) << c.a << " " << c.b;
    // Ids that name nothing lead nowhere.
    EXPECT_FALSE(g.GetNeighbourCost(0, NodeId(0, 9), cost));
    EXPECT_FALSE(g.GetNeighbourCost(0, -1, cost));
}

TEST(NavigationSystemGraph, SearchesRunAlongSegmentsAndThroughJunctions) {
    NavigationSystemGraph g = MakeGraph();
    NavSystemGraphSearch search(&g);
    // The limit equals the node count, 4 + 1 + 2.
    EXPECT_EQ(search.GetMaxExpansions(), 7);
    // Along one segment: the sum of the truncated lengths.
    ASSERT_TRUE(search.FindPath(NodeId(0, 0), NodeId(0, 3), nullptr));
    EXPECT_EQ(search.GetPathCost(), 2 + 4 + 1);
    EXPECT_EQ(search.GetPath().Count(), 4u);
    // Back the other way, then across the junction at no cost.
    ASSERT_TRUE(search.FindPath(NodeId(2, 1), NodeId(0, 1), nullptr));
    // The terms follow the path (2, 1), (2, 0), (0, 3), (0, 2), (0, 1): 7.7 cut to 7, the free
    // junction step, then 1.2 and 4.5 cut to 1 and 4. Going backwards, a step costs the length of
    // the node it arrives at.
    EXPECT_EQ(search.GetPathCost(), 7 + 0 + 1 + 4);
    const Array<AStarRecord>& path = search.GetPath();
    ASSERT_EQ(path.Count(), 5u);
    EXPECT_EQ(path[1].node, NodeId(2, 0));
    EXPECT_EQ(path[2].node, NodeId(0, 3));
    // Start equal to goal; an unknown goal.
    EXPECT_TRUE(search.FindPath(NodeId(1, 0), NodeId(1, 0), nullptr));
    EXPECT_FALSE(search.FindPath(NodeId(1, 0), NodeId(5, 0), nullptr));
    // No path between unconnected segments.
    AddSegment(g, {1.0f, 1.0f});
    // A new search is made after the graph has grown. Segment 3 has no junction, so nothing links
    // it to segment 0.
    NavSystemGraphSearch again(&g);
    EXPECT_FALSE(again.FindPath(NodeId(0, 0), NodeId(3, 1), nullptr));
}

// ---- The binary form.

struct Bytes {
    std::vector<uint8_t> data;
    Bytes& U32(uint32_t v) {
        // Lowest byte first: 0x00010000 becomes 00 00 01 00.
        for (int i = 0; i < 4; ++i)
            data.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    // Writes the bit pattern, so NaN and infinity reach the reader unchanged.
    Bytes& F32(float v) { return U32(std::bit_cast<uint32_t>(v)); }
    // A node with no name: word0, 0, nine words.
    Bytes& Node(float length = 1.0f, int32_t junction = -1) {
        // The second word is the length of the name, 0 here, so no characters follow it. The six
        // zero floats are position and direction. A nameless node thus takes 11 words, 44 bytes.
        U32(0).U32(0);
        for (int i = 0; i < 6; ++i)
            F32(0.0f);
        return F32(length).U32(uint32_t(junction)).U32(0);
    }
};

bool ReadBytes(const std::vector<uint8_t>& bytes, NavigationSystemGraph& graph, bool swap = false) {
    // An owned copy of exactly the data's size, so a read past it is caught.
    auto* copy = new uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)];
    // An empty vector may hand out a null pointer, which memcpy must not get even for size 0.
    if (!bytes.empty())
        std::memcpy(copy, bytes.data(), bytes.size());
    MemFile file(copy, bytes.size(), false, false);
    BinaryStream stream(file, swap);
    const bool ok = NavSystemGraphRsManager::Read(stream, graph);
    // Freed before the caller inspects the graph, so the graph must hold its own copies of
    // everything it read.
    delete[] copy;
    return ok;
}

TEST(NavigationSystemGraph, WriteThenReadInBothByteOrders) {
    NavigationSystemGraph g = MakeGraph();
    NavSystemNode& named = g.segments[0][1];
    named.name = Name::Intern("Gate");
    named.word0 = 0xA1B2C3D4u;
    named.word10 = 77;
    named.position = vec3(1.5f, -2.0f, 3.25f);
    named.direction = vec3(0.0f, 0.0f, 1.0f);
    // Set so that the 0 expected after reading proves the mark is not stored.
    named.onRoute = 1;
    // Larger than the longest segment, 4 nodes, which shows that the stored value is kept and not
    // computed anew.
    g.maxSegmentLength = 6;
    for (bool swap : {false, true}) {
        SCOPED_TRACE(swap);
        MemFile out;
        BinaryStream writer(out, swap);
        ASSERT_TRUE(NavSystemGraphRsManager::Write(writer, g));
        std::vector<uint8_t> bytes(out.Data(), out.Data() + out.GetSize());
        EXPECT_EQ(bytes[swap ? 3 : 0], 6);  // MaxSegmentLength first
        NavigationSystemGraph back;
        ASSERT_TRUE(ReadBytes(bytes, back, swap));
        EXPECT_EQ(back.maxSegmentLength, 6u);
        ASSERT_EQ(back.segments.Count(), 3u);
        ASSERT_EQ(back.segments[0].Count(), 4u);
        const NavSystemNode& n = back.segments[0][1];
        EXPECT_EQ(n.name, named.name);
        EXPECT_EQ(n.word0, named.word0);
        EXPECT_EQ(n.word10, 77u);
        EXPECT_EQ(n.position.z, 3.25f);
        EXPECT_EQ(n.direction.z, 1.0f);
        EXPECT_EQ(n.length, 4.5f);
        EXPECT_EQ(n.onRoute, 0);
        EXPECT_TRUE(back.segments[1][0].name.IsEmpty());
        EXPECT_EQ(back.segments[2][0].junction, 0);
        ASSERT_EQ(back.junctions.Count(), 1u);
        ASSERT_EQ(back.junctions[0].Count(), 3u);
        EXPECT_EQ(back.junctions[0][2], NodeId(2, 0));
        // Read in the wrong byte order, the data is refused.
        test::TraceCapture capture;
        NavigationSystemGraph wrong;
        // With its bytes reversed the segment count 3 reads as 0x03000000, over 50 million, far
        // beyond what the data can hold.
        EXPECT_FALSE(ReadBytes(bytes, wrong, !swap));
    }
}

TEST(NavigationSystemGraph, CorruptDataIsRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        Bytes bytes;
        const char* logged = "refused";  // a part of the log line
    };
    // The layout is MaxSegmentLength, the segment count, a node count and nodes for each segment,
    // then the junction count and for each junction an id count and ids. Most cases spoil one of
    // these and keep the rest plausible, so that the intended check is the one that refuses.
    std::vector<Case> cases = {
        {"empty", Bytes()},
        {"segment longer than MaxSegmentLength", Bytes().U32(1).U32(1).U32(2).Node().Node().U32(0),
         "longer than MaxSegmentLength"},
        {"segment count beyond the data", Bytes().U32(1).U32(0xFFFFFFFFu).U32(0)},
        {"node count beyond the data", Bytes().U32(0xFFFFFFFFu).U32(1).U32(0x7FFFFFFFu).U32(0)},
        {"more than 32767 segments",
         [] {
             // One segment too many, all of them empty so that the data is long enough for its
             // count. Segment 32768 shifted up by 16 bits would reach the sign bit and make its
             // ids negative.
             Bytes b;
             b.U32(0).U32(32768);
             for (int i = 0; i < 32768; ++i)
                 b.U32(0);
             return b.U32(0);
         }(),
         "32767"},
        {"segments x MaxSegmentLength too large", Bytes().U32(3000000).U32(2).U32(0).U32(0).U32(0), "visited table"},
        {"junction count beyond the data", Bytes().U32(1).U32(1).U32(1).Node().U32(0x40000000u)},
        {"junction list beyond the data", Bytes().U32(1).U32(1).U32(1).Node().U32(1).U32(5).U32(0)},
        {"junction names a missing node", Bytes().U32(2).U32(1).U32(1).Node().U32(1).U32(1).U32(0x00000001u),
         "does not exist"},
        {"junction names a missing segment", Bytes().U32(2).U32(1).U32(1).Node().U32(1).U32(1).U32(0x00050000u)},
        {"junction names id -1", Bytes().U32(2).U32(1).U32(1).Node().U32(1).U32(1).U32(0xFFFFFFFFu)},
        {"node junction index past the lists", Bytes().U32(1).U32(1).U32(1).Node(1.0f, 1).U32(1).U32(1).U32(0)},
        {"node junction index -5", Bytes().U32(1).U32(1).U32(1).Node(1.0f, -5).U32(0), "names no junction"},
        {"NaN length", Bytes().U32(1).U32(1).U32(1).Node(nan).U32(0), "finite distance"},
        {"infinite length", Bytes().U32(1).U32(1).U32(1).Node(inf).U32(0)},
        {"negative length", Bytes().U32(1).U32(1).U32(1).Node(-2.0f).U32(0)},
        {"name beyond the data", Bytes().U32(1).U32(1).U32(1).U32(0).U32(1000).U32(0)},
        {"trailing junction count missing", Bytes().U32(1).U32(1).U32(1).Node()},
        {"more than 65535 nodes",
         [] {
             // Each segment stays below 65535 nodes; the total of 80000 is what is refused.
             Bytes b;
             b.U32(40000).U32(2);
             for (int s = 0; s < 2; ++s) {
                 b.U32(40000);
                 for (int i = 0; i < 40000; ++i)
                     b.Node();
             }
             return b.U32(0);
         }(),
         "65535 nodes"},
        {"segment of more than 65535 nodes",
         [] {
             // MaxSegmentLength is raised along with the node count so that it is not the reason.
             // Index 65535 is the last that fits the lower 16 bits of an id.
             Bytes b;
             b.U32(65536).U32(1).U32(65536);
             for (int i = 0; i < 65536; ++i)
                 b.Node();
             return b.U32(0);
         }()},
    };
    // Every cut of a good graph.
    const Bytes good =
        Bytes().U32(2).U32(2).U32(2).Node().Node(3.0f, 0).U32(1).Node(2.0f, 0).U32(1).U32(2).U32(1).U32(0x00010000u);
    {
        // The uncut data must load first, or the refusals of its cuts would prove nothing. Its
        // junction ties id 1, node (0, 1), to 0x00010000, node (1, 0).
        NavigationSystemGraph g;
        ASSERT_TRUE(ReadBytes(good.data, g));
        EXPECT_EQ(g.TotalNodeCount(), 3u);
    }
    // Stops short of the full size, which is valid. The data has 41 words, so this adds 164 cuts,
    // from 0 to 163 bytes.
    for (size_t cut = 0; cut < good.data.size(); ++cut) {
        Bytes prefix;
        prefix.data.assign(good.data.begin(), good.data.begin() + long(cut));
        cases.push_back({"a cut of a good graph", prefix});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << " (" << c.bytes.data.size() << " bytes)");
        test::TraceCapture capture;
        NavigationSystemGraph g;
        EXPECT_FALSE(ReadBytes(c.bytes.data, g));
        EXPECT_GE(capture.ErrorCount(), 1);
        EXPECT_TRUE(capture.Contains(c.logged));
        // Holds for late failures too: segments read before the fault must not stay behind in the
        // graph.
        EXPECT_EQ(g.segments.Count(), 0u);
        EXPECT_EQ(g.junctions.Count(), 0u);
    }
}

TEST(NavigationSystemGraph, ManagerAndDescriptor) {
    Rs_Descriptor& d = NavigationSystemGraph::StaticRsDescriptor();
    EXPECT_STREQ(d.name, "NavigationSystemGraph");
    EXPECT_STREQ(d.extensions, "NavGr");
    EXPECT_STREQ(d.description, "Defines a graph of navigation system waypoints");
    EXPECT_EQ(Rs_FindDescriptor("NavigationSystemGraph"), &d);
    ASSERT_NE(Rs_FindDescriptor("ObjectData"), nullptr);
    EXPECT_STREQ(Rs_FindDescriptor("ObjectData")->extensions, "ObjDt");
    const AttributeList* attributes = d.attributeList();
    ASSERT_NE(attributes, nullptr);
    EXPECT_NE(attributes->FindByName("ObjectData"), nullptr);
    EXPECT_NE(attributes->FindByName("MaxSegmentLength"), nullptr);

    RsManager& manager = *d.manager;
    auto* empty = static_cast<NavigationSystemGraph*>(manager.CreateObject(d));
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->objectData.IsValid());
    EXPECT_EQ(empty->TotalNodeCount(), 0u);
    EXPECT_EQ(empty->maxSegmentLength, 0u);
    manager.DestroyObject(d, empty);

    NavigationSystemGraph g = MakeGraph();
    MemFile out;
    manager.WriteMunged(&g, d, out);
    // Writing leaves the position at the end, so the file is rewound before it is read.
    out.Seek(0, File::kSeekBegin);
    RsCacheHelper helper;
    auto* read =
        static_cast<NavigationSystemGraph*>(manager.ConstructFromData(helper, d, nullptr, nullptr, &out, nullptr));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->TotalNodeCount(), 7u);
    manager.DestroyObject(d, read);

    test::TraceCapture capture;
    // One whole word for MaxSegmentLength and half of the segment count, so loading fails and
    // yields null instead of a partly filled object.
    uint8_t junk[6] = {1, 0, 0, 0, 9, 9};
    MemFile bad(junk, sizeof junk, false, false);
    EXPECT_EQ(manager.ConstructFromData(helper, d, nullptr, nullptr, &bad, nullptr), nullptr);
}

}  // namespace
}  // namespace Yx
