// Fuzz target of the surface map's stored form: any payload, in either byte
// order, is refused or loads a tree whose every lookup stays inside its
// nodes; a loaded tree saves back to the bytes it was read from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/trace.h"
#include "physics/terrain/packed_quad_tree.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Yx;
    static const bool quiet = [] {
        Trace::SetDebugOutput(false);
        return true;
    }();
    (void)quiet;
    for (bool swap : {false, true}) {
        MemFile file(const_cast<uint8_t*>(data), size, false, false);
        BinaryStream stream(file, swap);
        SurfaceCoverageTree tree;
        if (!tree.Load(stream, "fuzz"))
            continue;
        // Cells at the corners, the middle and outside the grid.
        const uint32_t us[] = {0, tree.Width() / 2, tree.Width() - 1, tree.Width(), 0xFFFFFFFFu};
        const uint32_t vs[] = {0, tree.Height() / 2, tree.Height() - 1, tree.Height(), 0xFFFFFFFFu};
        for (uint32_t u : us)
            for (uint32_t v : vs)
                (void)tree.Lookup(u, v);
        MemFile out;
        BinaryStream writer(out, swap);
        const size_t stored = size_t(file.Tell());
        if (!tree.Save(writer) || size_t(out.GetSize()) != stored || std::memcmp(out.Data(), data, stored) != 0)
            abort();
    }
    return 0;
}
