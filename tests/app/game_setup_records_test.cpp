#include "app/game_setup_records.h"

#include <gtest/gtest.h>

#include "object/reflection/type_registry.h"

namespace Yx {
namespace {

TEST(GameSetupRecords, DefaultsNameNothing) {
    const OxilGameParams params;
    EXPECT_TRUE(params.gameType.IsEmpty());
    EXPECT_EQ(params.maxPlayers, 0);
    EXPECT_FALSE(params.noTestNetworkMode);
    // Reflected, so the session layer can create them by name.
    for (const char* name : {"GameSetupParams", "OxilGameParams", "PlayerSetupParams", "TeamSetupParams"})
        EXPECT_NE(TypeRegistry::FindByName(name), nullptr) << name;
}

TEST(GameSetupRecords, RowSearch) {
    const Array<RowValue> rows = {{1, 10}, {4, 40}, {9, 90}};
    for (const RowValue& row : rows) {
        ASSERT_NE(FindRow(rows, row.row), nullptr);
        EXPECT_EQ(FindRow(rows, row.row)->value, row.value);
    }
    for (int32_t missing : {0, 2, 5, 10})
        EXPECT_EQ(FindRow(rows, missing), nullptr) << missing;
    EXPECT_EQ(FindRow(Array<RowValue>(), 1), nullptr);
}

}  // namespace
}  // namespace Yx
