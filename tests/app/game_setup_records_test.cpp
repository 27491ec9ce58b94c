/*
 * Checks that FindRow returns the entry whose row number matches exactly, and null when none does.
 */
#include "app/game_setup_records.h"

#include <gtest/gtest.h>

namespace Yx {
namespace {

TEST(GameSetupRecords, RowSearch) {
    const Array<RowValue> rows = {{1, 10}, {4, 40}, {9, 90}};
    for (const RowValue& row : rows) {
        ASSERT_NE(FindRow(rows, row.row), nullptr);
        EXPECT_EQ(FindRow(rows, row.row)->value, row.value);
    }
    // 0 and 10 lie outside the stored rows, 2 and 5 in the gaps between them.
    for (int32_t missing : {0, 2, 5, 10})
        EXPECT_EQ(FindRow(rows, missing), nullptr) << missing;
    EXPECT_EQ(FindRow(Array<RowValue>(), 1), nullptr);
}

}  // namespace
}  // namespace Yx
