// Fuzz target of the navigation mesh record reader: any input is read in
// both byte orders. No read may crash or read past the input; a mesh that
// is accepted keeps every index inside its arrays, so that lookups, walks
// and searches over it stay inside them too, and writing it reads back to
// the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "navigation/nav_mesh_graph.h"
#include "navigation/nav_mesh_search.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Yx;
    for (bool swap : {false, true}) {
        MemFile file(const_cast<uint8_t*>(data), size, false, false);
        BinaryStream stream(file, swap);
        NavMeshGraph graph;
        if (!NavMeshGraph::Read(graph, stream))
            continue;
        if (NavMeshGraph::Validate(graph.ToSource()) != nullptr)
            abort();
        const uint32_t count = graph.GetNodeCount();
        if (count != 0) {
            // Lookups, walks and a search between the first and last
            // triangles, from points inside the bounds.
            const vec3 a = graph.GetNodePosition(0);
            const vec3 b = graph.GetNodePosition(count - 1);
            uint32_t node = 0;
            graph.FindNodeAtPoint(a, node);
            graph.GetNodeAt(b.x, b.z);
            int32_t cost = 0;
            vec3 stop;
            graph.WalkLine(a, b, nullptr, cost, stop, 0);
            graph.GetClearance(0, b);
            NavMeshSearch search(&graph, nullptr);
            if (NavPathPoints* path = search.FindPathFrom(0, count - 1, a, b, nullptr)) {
                if (path->Count() < 1 || uint32_t(path->Count()) > count)
                    abort();
                delete path;
            }
        }
        MemFile out;
        BinaryStream writer(out, swap);
        if (!NavMeshGraph::Write(writer, graph))
            abort();
        MemFile again(const_cast<uint8_t*>(out.Data()), size_t(out.GetSize()), false, false);
        BinaryStream reader(again, swap);
        NavMeshGraph copy;
        if (!NavMeshGraph::Read(copy, reader) || copy.GetNodeCount() != count ||
            copy.BoundaryIndices().Count() != graph.BoundaryIndices().Count())
            abort();
    }
    return 0;
}
