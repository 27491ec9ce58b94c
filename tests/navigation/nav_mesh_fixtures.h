// Navigation meshes for the tests and benchmarks: the generator's grids of
// squares (tools/worldgen/grid_mesh.h), built into graphs.
#pragma once
#include <cstdint>
#include <memory>

#include "navigation/nav_mesh_graph.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"
#include "worldgen/grid_mesh.h"

namespace Yx::test {

using worldgen::GridMeshOptions;
using worldgen::GridTriangle;
using worldgen::MakeGridMesh;

inline std::unique_ptr<NavMeshGraph> BuildMesh(NavMeshSource&& source) {
    auto graph = std::make_unique<NavMeshGraph>();
    if (!graph->Build(static_cast<NavMeshSource&&>(source)))
        return nullptr;
    return graph;
}

inline std::unique_ptr<NavMeshGraph> MakeGridGraph(const GridMeshOptions& o) { return BuildMesh(MakeGridMesh(o)); }

}  // namespace Yx::test
