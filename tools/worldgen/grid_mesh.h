// Navigation meshes of squares for the level generator's bridges, the
// navigation tests and the benchmarks: a grid of squares, each cut along its
// diagonal into two triangles, with neighbours linked, the outer sides as
// boundary segments (or open edges), and a lookup grid.
//
// Square (c, r) spans x c..c+1 and z r..r+1 (times size). Its triangles:
//   2 (r C + c)     = (c,r) (c+1,r) (c+1,r+1): edges bottom, right, diagonal
//   2 (r C + c) + 1 = (c,r) (c+1,r+1) (c,r+1): edges diagonal, top, left
#pragma once
#include <cstdint>

#include "navigation/nav_cost.h"
#include "navigation/nav_mesh_graph.h"

namespace Yx::worldgen {

struct GridMeshOptions {
    int columns = 1;
    int rows = 1;
    float size = 1.0f;
    float height = 0.0f;
    // Per triangle.
    float safeClearance = 100.0f;
    float costClearance = 100.0f;
    int32_t cost = 0;
    // Per edge.
    float width = 100.0f;
    // -1: 16384 per unit of the distance between the two centroids.
    int32_t edgeCost = -1;
    // The outer sides on the +x side are open edges instead of boundary.
    bool openRight = false;
    float cellSize = 2.0f;
};

constexpr uint32_t GridTriangle(int columns, int column, int row, int half) {
    return uint32_t(2 * (row * columns + column) + half);
}

inline NavMeshSource MakeGridMesh(const GridMeshOptions& o) {
    NavMeshSource source;
    source.name = "grid";
    const int C = o.columns;
    const int R = o.rows;
    auto vertex = [&](int i, int j) { return uint16_t(j * (C + 1) + i); };
    for (int j = 0; j <= R; ++j)
        for (int i = 0; i <= C; ++i)
            source.vertices.PushBack(vec3(float(i) * o.size, o.height, float(j) * o.size));
    const int32_t diagonalCost = o.edgeCost >= 0 ? o.edgeCost : int32_t(0.4714045f * o.size * kNavCellStepCost);
    const int32_t sideCost = o.edgeCost >= 0 ? o.edgeCost : int32_t(0.7453560f * o.size * kNavCellStepCost);
    auto edge = [&](int32_t cost, int neighbour) {
        return NavMeshEdge{cost, o.width, uint16_t(neighbour < 0 ? NavMeshGraph::kNoTriangle : neighbour), 0};
    };
    auto boundary = [&](NavMeshTriangle& t, uint16_t a, uint16_t b) {
        if (t.boundaryCount == 0)
            t.boundaryFirst = source.boundaryIndices.Count();
        source.boundaryIndices.PushBack(uint16_t(source.boundaryEdges.Count()));
        source.boundaryEdges.PushBack(uint32_t(a) | uint32_t(b) << 16);
        ++t.boundaryCount;
    };
    for (int r = 0; r < R; ++r) {
        for (int c = 0; c < C; ++c) {
            const uint16_t v00 = vertex(c, r), v10 = vertex(c + 1, r), v01 = vertex(c, r + 1),
                           v11 = vertex(c + 1, r + 1);
            NavMeshTriangle a{};
            a.vertex[0] = v00;
            a.vertex[1] = v10;
            a.vertex[2] = v11;
            a.edge[0] = edge(sideCost, r > 0 ? int(GridTriangle(C, c, r - 1, 1)) : -1);
            a.edge[1] = edge(sideCost, c + 1 < C ? int(GridTriangle(C, c + 1, r, 1)) : -1);
            a.edge[2] = edge(diagonalCost, int(GridTriangle(C, c, r, 1)));
            NavMeshTriangle b{};
            b.vertex[0] = v00;
            b.vertex[1] = v11;
            b.vertex[2] = v01;
            b.edge[0] = edge(diagonalCost, int(GridTriangle(C, c, r, 0)));
            b.edge[1] = edge(sideCost, r + 1 < R ? int(GridTriangle(C, c, r + 1, 0)) : -1);
            b.edge[2] = edge(sideCost, c > 0 ? int(GridTriangle(C, c - 1, r, 0)) : -1);
            for (NavMeshTriangle* t : {&a, &b}) {
                t->cost = o.cost;
                t->safeClearance = o.safeClearance;
                t->costClearance = o.costClearance;
            }
            if (r == 0)
                boundary(a, v00, v10);
            if (c + 1 == C) {
                if (o.openRight)
                    a.edge[1].flag = 1;
                else
                    boundary(a, v10, v11);
            }
            if (r + 1 == R)
                boundary(b, v11, v01);
            if (c == 0)
                boundary(b, v01, v00);
            source.triangles.PushBack(a);
            source.triangles.PushBack(b);
        }
    }
    source.BuildGrid(o.cellSize);
    return source;
}

}  // namespace Yx::worldgen
