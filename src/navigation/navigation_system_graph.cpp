/*
 * Loads, checks, stores and queries waypoint graphs, and hands their neighbours to the A* search.
 * A load runs from ConstructFromData through Read to ReadGraph, which bounds the counts before it
 * sizes arrays and ends with Validate, because junction indices and ids can be checked only once
 * segments and junctions are both in place. When that fails, Read empties the graph and
 * ConstructFromData destroys it. FindNode is the bounds check shared by the queries, while Expand
 * applies the neighbour rules directly for speed. Write emits the fields in the order ReadGraph
 * takes them, so the two must change together.
 */
#include "navigation/navigation_system_graph.h"

#include <cmath>
#include <new>

#include "core/math_util.h"
#include "core/trace.h"
#include "navigation/nav_record_io.h"
#include "object/reflection/rtti_define.h"
#include "resources/files/binary_stream.h"
#include "resources/files/file.h"

namespace Yx {

namespace {

// Built on first use, because StaticRsDescriptor takes its address during static initialisation,
// when a namespace-scope object might not be constructed yet.
NavSystemGraphRsManager& GraphManager() {
    static NavSystemGraphRsManager manager;
    return manager;
}

const AttributeList* GraphAttributes() { return &NavigationSystemGraph::GetAttributeList(); }

// The smallest stored node: word0, an empty name and nine words.
constexpr uint64_t kMinNodeBytes = 11 * 4;
constexpr size_t kNameBufferSize = 256;

// Reads the fields in stored order. The junction index is not range-checked here, since the
// junctions come after the segments in the stream; Validate does that at the end of the load.
bool ReadNode(NavRecordReader& reader, BinaryStream& stream, NavSystemNode& node) {
    if (!reader.U32(node.word0))
        return false;
    char name[kNameBufferSize];
    const int64_t length = stream.ReadString(sizeof name, name);
    if (length < 0)
        return reader.Fail("a node name runs past the data");
    // Length 0 means no name was stored, so the buffer is ignored and the node gets an empty Name.
    node.name = length > 0 ? Name::Intern(name) : Name();
    // The index is stored as an unsigned word: 0xFFFFFFFF becomes -1, which marks a node without a
    // junction.
    uint32_t junction = 0;
    if (!reader.Vec3(node.position) || !reader.Vec3(node.direction) || !reader.Float(node.length) ||
        !reader.U32(junction) || !reader.U32(node.word10))
        return false;
    node.junction = int32_t(junction);
    // This run-time mark is not in the stream, so it starts cleared.
    node.onRoute = 0;
    // The finite test is needed beside the sign test because NaN < 0 is false and would pass.
    if (!std::isfinite(node.length) || node.length < 0.0f)
        return reader.Fail("a node length is not a finite distance");
    return true;
}

bool ReadGraph(NavRecordReader& reader, BinaryStream& stream, NavigationSystemGraph& graph) {
    uint32_t segmentCount = 0;
    // Each segment takes at least its own count word, hence 4 bytes: 1000 segments need 4000 bytes
    // left in the stream.
    if (!reader.U32(graph.maxSegmentLength) || !reader.Count(segmentCount, 4, "the segment count exceeds the data"))
        return false;
    if (segmentCount > NavigationSystemGraph::kMaxSegments)
        return reader.Fail("more than 32767 segments");
    // Widened before multiplying, since 4 segments of 0x40000000 would wrap to 0 in 32 bits and
    // pass the limit.
    if (uint64_t(segmentCount) * graph.maxSegmentLength > NavigationSystemGraph::kMaxVisitSlots)
        return reader.Fail("segments x MaxSegmentLength exceeds the visited table's bound");
    if (!graph.segments.TryResize(segmentCount))
        return reader.Fail("out of memory");
    uint64_t total = 0;
    for (Array<NavSystemNode>& segment : graph.segments) {
        uint32_t nodeCount = 0;
        if (!reader.Count(nodeCount, kMinNodeBytes, "a node count exceeds the data"))
            return false;
        // A node's index must fit the low 16 bits of its id; 65535 nodes make 65534 the highest
        // index.
        if (nodeCount > graph.maxSegmentLength || nodeCount > NavigationSystemGraph::kMaxNodes)
            return reader.Fail("a segment is longer than MaxSegmentLength");
        // Summed before this segment is sized, so two segments of 40000 nodes are refused at 80000
        // without allocating the second.
        total += nodeCount;
        if (total > NavigationSystemGraph::kMaxNodes)
            return reader.Fail("more than 65535 nodes");
        // The outer resize made this array, so its tag is set before its first allocation.
        segment.SetTag(kMEMTAG_Navigation);
        if (!segment.TryResize(nodeCount))
            return reader.Fail("out of memory");
        for (NavSystemNode& node : segment)
            if (!ReadNode(reader, stream, node))
                return false;
    }
    uint32_t junctionCount = 0;
    if (!reader.Count(junctionCount, 4, "the junction count exceeds the data"))
        return false;
    if (!graph.junctions.TryResize(junctionCount))
        return reader.Fail("out of memory");
    for (Array<int32_t>& junction : graph.junctions) {
        uint32_t count = 0;
        if (!reader.Count(count, 4, "a junction list exceeds the data"))
            return false;
        junction.SetTag(kMEMTAG_Navigation);
        if (!junction.TryResize(count))
            return reader.Fail("out of memory");
        for (int32_t& id : junction) {
            uint32_t word = 0;
            if (!reader.U32(word))
                return false;
            // Kept as read; Validate looks the id up once all the arrays are filled.
            id = int32_t(word);
        }
    }
    // Each failing path in Validate sets why, so Fail gets a reason whenever Validate returns
    // false.
    const char* why = nullptr;
    if (!graph.Validate(&why))
        return reader.Fail(why);
    return true;
}

}  // namespace

YX_RECORD_DEFINE(NavigationSystemGraph)

const AttributeList& NavigationSystemGraph::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<NavigationSystemGraph, Object>([](AttributeDeclarer<NavigationSystemGraph>& d) {
        // Segments and junctions are not declared as attributes; they travel in the binary form,
        // which in turn does not carry ObjectData.
        d.Member("ObjectData", &NavigationSystemGraph::objectData);
        d.Member("MaxSegmentLength", &NavigationSystemGraph::maxSegmentLength);
    });
}

Rs_Descriptor& NavigationSystemGraph::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"NavigationSystemGraph",
                                    "NavGr",
                                    "Defines a graph of navigation system waypoints",
                                    28,
                                    kRsCategoryWorld,
                                    0,
                                    0,
                                    kRsKindBinary,
                                    &GraphManager()};
    // A function-local static makes registration happen once, however often this is called.
    static Rs_Descriptor& registered = Rs_Descriptor::Register(descriptor, &GraphAttributes, nullptr, nullptr);
    return registered;
}

// Initialising this reference registers the type at start-up, even if no other code asks for the
// descriptor.
[[maybe_unused]] static const Rs_Descriptor& s_graphDescriptor = NavigationSystemGraph::StaticRsDescriptor();

// Splits the id into its halves and checks both: 0x00020005 is segment 2, index 5. The pointer
// leads into the segment's array, so it is good only until that array is resized.
const NavSystemNode* NavigationSystemGraph::FindNode(int32_t id) const {
    if (id < 0)
        return nullptr;
    const uint32_t segment = uint32_t(id) >> 16;
    const uint32_t index = uint32_t(id) & 0xFFFF;
    if (segment >= segments.Count() || index >= segments[segment].Count())
        return nullptr;
    return &segments[segment][index];
}

// Sums in 64 bits and clamps, so a huge hand-built graph cannot wrap round to a small total.
uint32_t NavigationSystemGraph::TotalNodeCount() const {
    uint64_t total = 0;
    for (const Array<NavSystemNode>& segment : segments)
        total += segment.Count();
    return total > UINT32_MAX ? UINT32_MAX : uint32_t(total);
}

bool NavigationSystemGraph::SameJunction(int32_t a, int32_t b) const {
    if (a == kNoNode || b == kNoNode)
        return false;
    // Equal ids match before any lookup, so a node without a junction still matches itself.
    if (a == b)
        return true;
    const NavSystemNode* first = FindNode(a);
    const NavSystemNode* second = FindNode(b);
    // Without the sign test, two nodes that have no junction would match, as both hold -1.
    return first != nullptr && second != nullptr && first->junction >= 0 && first->junction == second->junction;
}

// Counts slots, not usable neighbours. The last node of a segment with a three-entry junction list
// gives 5, yet slot 0 leads nowhere, so a caller walking the slots must carry on after
// GetNeighbourCost returns false.
uint32_t NavigationSystemGraph::NeighbourCount(int32_t id) const {
    const NavSystemNode* node = FindNode(id);
    if (node == nullptr || node->junction < 0 || uint32_t(node->junction) >= junctions.Count())
        return 2;
    return 2 + junctions[uint32_t(node->junction)].Count();
}

// Both outputs are left untouched when this returns false.
bool NavigationSystemGraph::GetNeighbourCost(uint32_t slot, int32_t id, int32_t& outCost, int32_t* outNeighbour) const {
    const NavSystemNode* node = FindNode(id);
    if (node == nullptr)
        return false;
    const uint32_t segment = uint32_t(id) >> 16;
    const uint32_t index = uint32_t(id) & 0xFFFF;
    const Array<NavSystemNode>& chain = segments[segment];
    int32_t neighbour = kNoNode;
    float length = 0.0f;
    if (slot == 0) {
        if (index + 1 >= chain.Count())
            return false;
        // While a segment keeps to 65535 nodes, adding 1 cannot carry into the segment half of the
        // id.
        neighbour = id + 1;
        length = node->length;
    } else if (slot == 1) {
        if (index == 0)
            return false;
        neighbour = id - 1;
        // A length belongs to the earlier node of a pair, so stepping back uses the previous
        // node's. With lengths 10 and 20 at indices 0 and 1, node 1 pays 20 to go on and 10 to go
        // back.
        length = chain[index - 1].length;
    } else {
        if (node->junction < 0 || uint32_t(node->junction) >= junctions.Count())
            return false;
        const Array<int32_t>& list = junctions[uint32_t(node->junction)];
        // The slot is at least 2 here, so the unsigned subtraction cannot wrap.
        if (slot - 2 >= list.Count())
            return false;
        neighbour = list[slot - 2];
        // A junction list may hold the node itself, which is no move. The length stays 0 for the
        // other entries, making the step free.
        if (neighbour == id || FindNode(neighbour) == nullptr)
            return false;
    }
    // Lengths are checked when read; a graph built by hand gets no negative
    // or undefined cost either.
    const int32_t cost = FloatToInt32Saturating(length);
    outCost = cost > 0 ? cost : 0;
    if (outNeighbour != nullptr)
        *outNeighbour = neighbour;
    return true;
}

// Repeats the reader's limits so that a graph built in code can be tested too. It stops at the
// first broken rule, and why may be null.
bool NavigationSystemGraph::Validate(const char** why) const {
    auto fail = [why](const char* reason) {
        if (why != nullptr)
            *why = reason;
        return false;
    };
    if (segments.Count() > kMaxSegments)
        return fail("more than 32767 segments");
    if (uint64_t(segments.Count()) * maxSegmentLength > kMaxVisitSlots)
        return fail("segments x MaxSegmentLength exceeds the visited table's bound");
    uint64_t total = 0;
    for (const Array<NavSystemNode>& segment : segments) {
        if (segment.Count() > maxSegmentLength || segment.Count() > kMaxNodes)
            return fail("a segment is longer than MaxSegmentLength");
        total += segment.Count();
        for (const NavSystemNode& node : segment) {
            // Of the negative values only -1 is accepted; -2 fails rather than counting as no
            // junction.
            if (node.junction != -1 && (node.junction < 0 || uint32_t(node.junction) >= junctions.Count()))
                return fail("a node's junction index names no junction");
            if (!std::isfinite(node.length) || node.length < 0.0f)
                return fail("a node length is not a finite distance");
        }
    }
    // The per-segment limit alone would let several long segments together pass the graph's bound.
    if (total > kMaxNodes)
        return fail("more than 65535 nodes");
    for (const Array<int32_t>& junction : junctions)
        for (int32_t id : junction)
            if (FindNode(id) == nullptr)
                return fail("a junction names a node that does not exist");
    return true;
}

// The object is built by placement new in a Memory block, so it must be released through
// DestroyObject, not delete.
void* NavSystemGraphRsManager::CreateObject(const Rs_Descriptor&) {
    void* block = Memory::New(sizeof(NavigationSystemGraph), kMEMTAG_Navigation);
    return block != nullptr ? new (block) NavigationSystemGraph() : nullptr;
}

void NavSystemGraphRsManager::DestroyObject(const Rs_Descriptor&, void* instance) {
    if (instance == nullptr)
        return;
    // The destructor runs first so the arrays release their storage before the block holding them
    // is freed.
    static_cast<NavigationSystemGraph*>(instance)->~NavigationSystemGraph();
    Memory::Free(instance);
}

void* NavSystemGraphRsManager::ConstructFromData(RsCacheHelper&, const Rs_Descriptor& descriptor, const RsHashRecord*,
                                                 File*, File* data, RsFile*) {
    if (data == nullptr)
        return nullptr;
    auto* graph = static_cast<NavigationSystemGraph*>(CreateObject(descriptor));
    if (graph == nullptr)
        return nullptr;
    BinaryStream stream(*data, false);
    if (!Read(stream, *graph)) {
        DestroyObject(descriptor, graph);
        return nullptr;
    }
    return graph;
}

void NavSystemGraphRsManager::WriteMunged(void* instance, const Rs_Descriptor&, File& out) {
    if (instance == nullptr)
        return;
    BinaryStream stream(out, false);
    Write(stream, *static_cast<const NavigationSystemGraph*>(instance));
}

// Expects an empty graph. On failure it drops what was read so far, so that no caller can query
// ids that never passed Validate.
bool NavSystemGraphRsManager::Read(BinaryStream& stream, NavigationSystemGraph& graph) {
    NavRecordReader reader(stream);
    if (ReadGraph(reader, stream, graph))
        return true;
    Trace::Printf(TT_SAI, TL_Error, "NavigationSystemGraph: refused: %s", reader.Why());
    graph.segments.Clear();
    graph.junctions.Clear();
    graph.maxSegmentLength = 0;
    return false;
}

// Once a write fails, ok short-circuits the later ones. The loops still run, but nothing more
// reaches the stream.
bool NavSystemGraphRsManager::Write(BinaryStream& stream, const NavigationSystemGraph& graph) {
    bool ok = stream.WriteU32(graph.maxSegmentLength) == 1 && stream.WriteU32(graph.segments.Count()) == 1;
    for (const Array<NavSystemNode>& segment : graph.segments) {
        ok = ok && stream.WriteU32(segment.Count()) == 1;
        for (const NavSystemNode& node : segment) {
            ok = ok && stream.WriteU32(node.word0) == 1;
            ok = ok && stream.WriteString(node.name.IsEmpty() ? nullptr : node.name.CStr()) > 0;
            const float values[7] = {node.position.x,  node.position.y,  node.position.z, node.direction.x,
                                     node.direction.y, node.direction.z, node.length};
            for (float value : values)
                ok = ok && stream.WriteFloat(value) == 1;
            // A junction of -1 goes out as 0xFFFFFFFF, which ReadNode turns back into -1.
            ok = ok && stream.WriteU32(uint32_t(node.junction)) == 1 && stream.WriteU32(node.word10) == 1;
        }
    }
    ok = ok && stream.WriteU32(graph.junctions.Count()) == 1;
    for (const Array<int32_t>& junction : graph.junctions) {
        ok = ok && stream.WriteU32(junction.Count()) == 1;
        for (int32_t id : junction)
            ok = ok && stream.WriteU32(uint32_t(id)) == 1;
    }
    return ok;
}

void AStarTraits<NavigationSystemGraph>::Expand(AStarSearch<NavigationSystemGraph>& search, int32_t record) {
    // GetNeighbourCost's rules, with the node looked up once.
    const NavigationSystemGraph& graph = *search.GetGraph();
    const int32_t id = search.Records()[uint32_t(record)].node;
    const uint32_t index = uint32_t(id) & 0xFFFF;
    // Indexed without a check, so the record's node must exist in the graph.
    const Array<NavSystemNode>& chain = graph.segments[uint32_t(id) >> 16];
    const NavSystemNode& node = chain[index];
    auto step = [](float length) {
        const int32_t cost = FloatToInt32Saturating(length);
        return cost > 0 ? cost : 0;
    };
    // The second test keeps the node inside its own run of visited slots: with MaxSegmentLength
    // 10, index 10 of segment 0 would share slot 10 with index 0 of segment 1.
    if (index + 1 < chain.Count() && index + 1 < graph.maxSegmentLength)
        search.Relax(record, id + 1, step(node.length));
    // The state is tested again after each Relax, so no neighbours are added once the search has
    // stopped.
    if (index > 0 && search.IsSearching())
        search.Relax(record, id - 1, step(chain[index - 1].length));
    if (node.junction < 0 || uint32_t(node.junction) >= graph.junctions.Count())
        return;
    for (int32_t neighbour : graph.junctions[uint32_t(node.junction)]) {
        if (!search.IsSearching())
            return;
        if (neighbour != id && IsNode(graph, neighbour))
            search.Relax(record, neighbour, 0);
    }
}

namespace {
// A null graph gives 0, and the total is clamped to fit the signed sizes the search takes.
int32_t SearchSize(const NavigationSystemGraph* graph) {
    return graph != nullptr ? int32_t(graph->TotalNodeCount() > INT32_MAX ? INT32_MAX : graph->TotalNodeCount()) : 0;
}
}  // namespace

// The node total is taken here, so the graph should be filled before a search is built on it. A
// graph of 300 nodes gets 300 as both limits.
NavSystemGraphSearch::NavSystemGraphSearch(NavigationSystemGraph* graph)
    : AStarSearch<NavigationSystemGraph>(graph, new (std::nothrow) NavSystemSearchScratch(), SearchSize(graph),
                                         SearchSize(graph)) {}

}  // namespace Yx
