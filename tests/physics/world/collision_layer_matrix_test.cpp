/*
 * Compares the built collision layer matrix with a literal table that lists, for each row, the
 * layers it collides with, and then asks Collides about each pair in both orders. The table leaves
 * layer 0 out of the lists, so row 0 is checked by itself and bit 0 is added to the other rows.
 */
#include "physics/world/collision_layer_matrix.h"

#include <gtest/gtest.h>

#include <vector>

namespace Yx {
namespace {

TEST(CollisionLayerMatrix, EqualsTheRowTableAndIsSymmetric) {
    // Besides layer 0, which collides with every value.
    const std::vector<uint32_t> rows[kCollisionLayerCount] = {
        {},
        {1, 3, 4, 5, 9, 10, 11, 16, 17, 18, 19, 23, 24, 25, 27, 28, 29, 31},
        {2, 4, 5, 9, 10, 11, 16, 17, 18, 19, 23, 24, 25, 27, 28, 29, 31},
        {1, 5, 23, 24, 25, 27, 28, 29, 31},
        {1, 2, 5, 8, 9, 11, 16, 17, 19, 23, 24, 25, 27, 28, 29, 31},
        {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 16, 17, 18, 19, 23, 24, 25, 27, 28, 29, 31},
        {5, 9, 10, 11, 16, 17, 19, 23, 24, 25, 27, 28, 29, 31},
        {9, 10, 16, 17, 26},
        {4, 5, 9, 10, 11, 16, 17, 18, 19, 23, 24, 25, 27, 28, 29, 31},
        {1, 2, 4, 5, 6, 7, 8, 11, 12, 13, 14, 18, 19, 21, 22, 28, 29, 31},
        {1, 2, 5, 6, 7, 8, 11, 12, 14, 21, 28, 31},
        {1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 24, 31},
        {9, 10, 11, 12, 16, 17, 19, 24, 31},
        {9, 11, 16, 17, 19},
        {9, 10, 11, 16, 17, 19, 25, 31},
        {},
        {1, 2, 4, 5, 6, 7, 8, 11, 12, 13, 14, 18, 19, 21, 22, 25, 27, 28, 29, 31},
        {1, 2, 4, 5, 6, 7, 8, 11, 12, 13, 14, 18, 19, 21, 22, 28, 29, 30, 31},
        {1, 2, 5, 8, 9, 11, 16, 17, 19, 24, 31},
        {1, 2, 4, 5, 6, 8, 9, 12, 13, 14, 16, 17, 18, 24, 27, 28, 29, 31},
        {22},
        {9, 10, 16, 17},
        {9, 16, 17, 20},
        {1, 2, 3, 4, 5, 6, 8},
        {1, 2, 3, 4, 5, 6, 8, 11, 12, 18, 19},
        {1, 2, 3, 4, 5, 6, 8, 14, 16},
        {7},
        {1, 2, 3, 4, 5, 6, 8, 16, 19},
        {1, 2, 3, 4, 5, 6, 8, 9, 10, 16, 17, 19},
        {1, 2, 3, 4, 5, 6, 8, 9, 16, 17, 19},
        {17},
        {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 14, 16, 17, 18, 19},
    };
    const CollisionLayerMatrix matrix = BuildCollisionLayerMatrix();
    // Row 0 has an empty list in the table, so its full mask is checked here and the loop below
    // starts at row 1.
    EXPECT_EQ(matrix.rows[0], ~0u);
    for (uint32_t i = 1; i < kCollisionLayerCount; ++i) {
        // Bit 0 stands for layer 0, which the lists omit. Row 20 lists only 22, so it expects 1 |
        // 1 << 22 = 0x400001; the empty row 15 expects just 1.
        uint32_t expected = 1u;
        for (uint32_t j : rows[i])
            expected |= 1u << j;
        EXPECT_EQ(matrix.rows[i], expected) << "row " << i;
    }
    // A pair entered in only one of its two rows would still pass the row check if the builder had
    // the same slip, so symmetry is tested separately.
    for (uint32_t i = 0; i < kCollisionLayerCount; ++i)
        for (uint32_t j = 0; j < kCollisionLayerCount; ++j)
            EXPECT_EQ(matrix.Collides(i, j), matrix.Collides(j, i)) << i << " " << j;
}

}  // namespace
}  // namespace Yx
