// HighLevelGraph: the coarse graph over the level's tile grid that long
// paths are planned on. So far it only keeps the grid a level sets up; the
// graph itself arrives with path planning across tiles.
//
// One per process. Main thread only.
#pragma once
#include <cstdint>

#include "core/vec3.h"

namespace Yx {

class HighLevelGraph {
public:
    struct Grid {
        vec3 tileSize{0, 0, 0};
        vec3 corner{0, 0, 0};
        int32_t firstColumn = 0;
        int32_t lastColumn = -1;
        int32_t firstRow = 0;
        int32_t lastRow = -1;
        bool set = false;
    };

    // The grid of tiles firstColumn..lastColumn by firstRow..lastRow, each
    // tileSize, whose lowest corner lies at corner.
    static void SetUpGrid(const vec3& tileSize, const vec3& corner, int32_t firstColumn, int32_t lastColumn,
                          int32_t firstRow, int32_t lastRow);
    static void TearDown();
    static const Grid& CurrentGrid();
};

}  // namespace Yx
