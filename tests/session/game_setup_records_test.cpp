#include "session/game_setup_records.h"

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

}  // namespace
}  // namespace Yx
