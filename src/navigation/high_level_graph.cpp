#include "navigation/high_level_graph.h"

namespace Yx {

namespace {
HighLevelGraph::Grid g_grid;
}  // namespace

void HighLevelGraph::SetUpGrid(const vec3& tileSize, const vec3& corner, int32_t firstColumn, int32_t lastColumn,
                               int32_t firstRow, int32_t lastRow) {
    g_grid = Grid{tileSize, corner, firstColumn, lastColumn, firstRow, lastRow, true};
}

void HighLevelGraph::TearDown() { g_grid = Grid(); }

const HighLevelGraph::Grid& HighLevelGraph::CurrentGrid() { return g_grid; }

}  // namespace Yx
