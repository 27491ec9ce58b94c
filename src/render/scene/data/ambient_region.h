// AmbientRegionDesc: what a terrain tile tells the scene graph about its
// ambient meshes: the region's centre and size, a value of the tile, the
// tile's ambient data resource and the size of that data's cell table. The
// level fills it; the scene graph keeps a copy in the tile's entry and the
// ambient-mesh grid reads it.
//
// The grid addresses the table by a column and row clamped to the region's
// cells (32 world units each), so a region larger than its table would read
// past it: FitsTable is the one check, made where the record enters the
// scene graph.
#pragma once
#include <cmath>
#include <cstdint>

#include "core/vec3.h"
#include "resources/rs_ref.h"

namespace Yx {

struct AmbientRegionDesc {
    static constexpr float kCellSize = 32.0f;

    vec3 centre{0.0f, 0.0f, 0.0f};
    vec3 size{0.0f, 0.0f, 0.0f};
    uint32_t tileValue = 0;
    // The tile's ambient data (an AmbTileData resource); invalid: none.
    RsRefBase data;
    uint32_t tableColumns = 0;
    uint32_t tableRows = 0;

    // Cells along a side of size (halves away from zero).
    static int64_t CellsOf(float side) { return int64_t(std::llround(double(side) / double(kCellSize))); }
    // Finite, non-negative sizes whose cells lie within the table (a
    // region without data has no table to read).
    bool FitsTable() const {
        for (float v : {centre.x, centre.y, centre.z, size.x, size.y, size.z})
            if (!std::isfinite(v))
                return false;
        if (size.x < 0.0f || size.z < 0.0f || size.x > 1e9f || size.z > 1e9f)
            return false;
        return !data.IsValid() ||
               (CellsOf(size.x) <= int64_t(tableColumns) && CellsOf(size.z) <= int64_t(tableRows));
    }
};

}  // namespace Yx
