// NavigationSystemGraph: a level's network of waypoint routes (resource
// "NavigationSystemGraph", extension "NavGr"). Segments are ordered chains
// of nodes; junctions list the node ids that meet there, and moving between
// them costs nothing. A node id is (segment << 16) | index, -1 for none.
//
// Binary form (32-bit words in the stream's byte order): MaxSegmentLength,
// the segment count, each segment as its node count and nodes, the junction
// count, each junction as its count and node ids. A node: word0, its name
// (u32 length with the terminator, then the bytes; 0 for none), then
// position, direction, length, junction index and word10.
//
// Data from files is checked before anything is allocated: counts against
// the bytes left, every segment within MaxSegmentLength and 65,535 nodes,
// at most 32,767 segments and 65,535 nodes in all, the search's visited
// table within kMaxVisitSlots, junction indices and ids naming what exists,
// lengths finite and not negative. A graph that fails is refused with a log
// line. The queries check ids too, so a graph built by hand cannot make them
// read outside its arrays.
//
// AStarSearch<NavigationSystemGraph>: no heuristic (f = g), one visited slot
// per (segment, index) at segment * MaxSegmentLength + index, the total node
// count as both expansion limit and pool size; neighbours in the order next
// node, previous node, then the node's junction list.
//
// Ownership: the resource system owns loaded graphs. Threading: read-only
// once loaded.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/name.h"
#include "core/vec3.h"
#include "navigation/a_star_search.h"
#include "navigation/object_data.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "resources/rs_manager.h"
#include "resources/rs_ref.h"

namespace Yx {

class BinaryStream;

struct NavSystemNode {
    uint32_t word0 = 0;  // carried, not interpreted
    Name name;
    vec3 position;
    vec3 direction;    // unit vector towards the next node of the segment
    float length = 0;  // distance to the next node of the segment
    int32_t junction = -1;
    uint32_t word10 = 0;  // carried, not interpreted
    uint8_t onRoute = 0;  // run-time mark of the route code
};

class NavigationSystemGraph : public Object {
    YX_RECORD_DECLARE(NavigationSystemGraph)
public:
    static constexpr int32_t kNoNode = -1;
    static constexpr uint32_t kMaxSegments = 32767;
    static constexpr uint32_t kMaxNodes = 65535;
    // Entries of the search's visited table (segments x MaxSegmentLength).
    static constexpr uint64_t kMaxVisitSlots = uint64_t(1) << 22;

    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    static constexpr int32_t MakeNodeId(uint32_t segment, uint32_t index) {
        return int32_t((segment << 16) | (index & 0xFFFF));
    }

    // The node an id names, or null.
    const NavSystemNode* FindNode(int32_t id) const;
    uint32_t TotalNodeCount() const;
    bool SameJunction(int32_t a, int32_t b) const;
    // 2 + the length of the node's junction list (2 without one).
    uint32_t NeighbourCount(int32_t id) const;
    // Slot 0 the next node of the segment, 1 the previous one, k >= 2 entry
    // k - 2 of the junction list (not the node itself; cost 0). False where
    // the slot leads nowhere.
    bool GetNeighbourCost(uint32_t slot, int32_t id, int32_t& outCost, int32_t* outNeighbour = nullptr) const;
    // Whether the graph keeps the rules the reader checks; why says which
    // one it breaks.
    bool Validate(const char** why = nullptr) const;

    RsRef<ObjectData> objectData;
    Array<Array<NavSystemNode>> segments{kMEMTAG_Navigation};
    Array<Array<int32_t>> junctions{kMEMTAG_Navigation};
    uint32_t maxSegmentLength = 0;
};

class NavSystemGraphRsManager final : public RsManager {
public:
    void* CreateObject(const Rs_Descriptor& descriptor) override;
    void DestroyObject(const Rs_Descriptor& descriptor, void* instance) override;
    // Reads the binary form in this machine's byte order.
    void* ConstructFromData(RsCacheHelper& helper, const Rs_Descriptor& descriptor, const RsHashRecord* hash,
                            File* extra, File* data, RsFile* file) override;
    void WriteMunged(void* instance, const Rs_Descriptor& descriptor, File& out) override;

    // Reads into an empty graph; false (logged, graph emptied) for data that
    // breaks the rules above or ends early.
    static bool Read(BinaryStream& stream, NavigationSystemGraph& graph);
    // False when the file refused a write.
    static bool Write(BinaryStream& stream, const NavigationSystemGraph& graph);
};

// The search's default modifier: the instance needs none, so a plain block.
struct NavSystemSearchScratch {};

template <>
struct AStarTraits<NavigationSystemGraph> {
    using Modifier = NavSystemSearchScratch;
    struct Heuristic {};

    static uint32_t IndexSize(const NavigationSystemGraph& graph) {
        return uint32_t(uint64_t(graph.segments.Count()) * graph.maxSegmentLength);
    }
    static bool IsNode(const NavigationSystemGraph& graph, int32_t id) {
        return graph.FindNode(id) != nullptr && uint32_t(id & 0xFFFF) < graph.maxSegmentLength;
    }
    static uint32_t IndexOf(const NavigationSystemGraph& graph, int32_t id) {
        return uint32_t(id >> 16) * graph.maxSegmentLength + uint32_t(id & 0xFFFF);
    }
    static void SetupHeuristic(Heuristic&, const NavigationSystemGraph&, int32_t, int32_t) {}
    static int32_t Estimate(const Heuristic&, int32_t) { return 0; }
    static bool PushStart(AStarSearch<NavigationSystemGraph>& search) {
        return search.AddRecord(search.GetStart(), -1, 0);
    }
    static void Expand(AStarSearch<NavigationSystemGraph>& search, int32_t record);
};

// The waypoint search over one graph. Nodes outside the visited table (a
// graph built by hand that breaks the rules) are never reached.
class NavSystemGraphSearch final : public AStarSearch<NavigationSystemGraph> {
public:
    explicit NavSystemGraphSearch(NavigationSystemGraph* graph);
};

}  // namespace Yx
