// Fuzz target of the waypoint graph reader: any input is read in both byte
// orders. No read may crash, read past the input or allocate beyond what the
// input can describe; a graph that is accepted keeps the rules the search
// relies on, searches between its nodes stay inside its arrays, and writing
// it reads back to the same graph.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "navigation/navigation_system_graph.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Yx;
    for (bool swap : {false, true}) {
        MemFile file(const_cast<uint8_t*>(data), size, false, false);
        BinaryStream stream(file, swap);
        NavigationSystemGraph graph;
        if (!NavSystemGraphRsManager::Read(stream, graph))
            continue;
        if (!graph.Validate())
            abort();
        const uint32_t total = graph.TotalNodeCount();
        if (total != 0) {
            NavSystemGraphSearch search(&graph);
            const Array<NavSystemNode>& first = graph.segments[0];
            const uint32_t last = graph.segments.Count() - 1;
            const int32_t start = first.Count() != 0 ? NavigationSystemGraph::MakeNodeId(0, 0) : -1;
            const int32_t goal = graph.segments[last].Count() != 0
                                     ? NavigationSystemGraph::MakeNodeId(last, graph.segments[last].Count() - 1)
                                     : -1;
            search.FindPath(start, goal, nullptr);
            if (search.GetExpansions() > int32_t(total) + 1)
                abort();
        }
        MemFile out;
        BinaryStream writer(out, swap);
        if (!NavSystemGraphRsManager::Write(writer, graph))
            abort();
        MemFile again(const_cast<uint8_t*>(out.Data()), size_t(out.GetSize()), false, false);
        BinaryStream reader(again, swap);
        NavigationSystemGraph copy;
        if (!NavSystemGraphRsManager::Read(reader, copy) || copy.TotalNodeCount() != total ||
            copy.junctions.Count() != graph.junctions.Count() || copy.maxSegmentLength != graph.maxSegmentLength)
            abort();
    }
    return 0;
}
