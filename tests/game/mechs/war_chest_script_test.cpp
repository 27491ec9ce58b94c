// The war chest's script functions on the local profile's chest.
#include <gtest/gtest.h>

#include <string>

#include "game/mechs/data/driver_outfit.h"
#include "game/mechs/data/mech_data_fixture.h"
#include "game/mechs/data/war_chest.h"
#include "object/script/script_object_values.h"
#include "object/script/script_test_support.h"
#include "profile/game_profile.h"
#include "support/script_names.h"

namespace Yx {
namespace {

// A signed-in profile with its extended record, while alive.
class ProfileWithChest : public GameProfile {
public:
    // SetLocal returns the profile it replaces, so construction both installs this one and
    // remembers the old one for the destructor. Nested instances must therefore end in reverse
    // order.
    ProfileWithChest() : m_previous(GameProfile::SetLocal(this)) {}
    ~ProfileWithChest() override { GameProfile::SetLocal(m_previous); }
    ExtendedOxilProfileData* Extended() override { return &data; }

    ExtendedOxilProfileData data;

private:
    GameProfile* m_previous;
};

// The profile is a member, so it is already the local one when SetUp runs and stays so until the
// fixture object is destroyed.
class WarChestScriptTest : public test::ScriptFixtureOn<test::MechDataFixture> {
protected:
    void SetUp() override {
        test::ScriptFixtureOn<test::MechDataFixture>::SetUp();
        // This record is what ResolveLootId(1) finds in the tests below.
        AddRecords({{"Items/Gun.MItem", "LoadoutItem { LootID = 1; }"}});
    }

    // Sets the script global name to object.
    void SetGlobal(const char* name, const RTTIObject* object) {
        // The push leaves one value on the Lua stack and lua_setglobal pops it, so the stack ends
        // level.
        LuaPushObject(L, object);
        lua_setglobal(L, name);
    }
    PlayerWarChest& Chest() { return m_profile.data.warChest; }

    ProfileWithChest m_profile;
};

// One item and 300 credits go in first, so the clearing of each can be seen. The call with an
// argument must leave the item and still return no error text.
TEST_F(WarChestScriptTest, ClearWarChestEmptiesItOnlyWithoutArguments) {
    WarChest::AddItem(Chest(), 1, false);
    Chest().credits = 300;
    EXPECT_EQ(Run("game.ClearWarChest(1)"), "");
    EXPECT_EQ(Chest().items.Count(), 1u);
    EXPECT_EQ(Run("game.ClearWarChest()"), "");
    EXPECT_EQ(Chest().items.Count(), 0u);
    EXPECT_EQ(Chest().credits, 0u);
}

TEST_F(WarChestScriptTest, AddItemToWarChestAddsItemsOnceRegistered) {
    // Taken before any script call, so later comparisons count only the rows that the script
    // functions add.
    const uint32_t rows = manager->RowCount();
    SetGlobal("loaded", ResolveLootId(1).Get());
    auto* runtime = new Legs;
    runtime->lootID = 500;  // not in the loot lookup
    SetGlobal("runtime", runtime);
    auto* unnamed = new Legs;  // LootID -1
    SetGlobal("unnamed", unnamed);
    DriverOutfit outfit;
    SetGlobal("outfit", &outfit);

    // A wrong argument count or nil is ignored silently, while an object of the wrong class raises
    // an error that names the expected type.
    ExpectResults({{"game.AddItemToWarChest()", ""},
                   {"game.AddItemToWarChest(nil)", ""},
                   {"game.AddItemToWarChest(loaded, loaded)", ""}});
    EXPECT_EQ(Chest().items.Count(), 0u);
    EXPECT_NE(Run("game.AddItemToWarChest(outfit)").find("expected MechItem"), std::string::npos);

    EXPECT_EQ(Run("game.AddItemToWarChest(loaded)"), "");
    EXPECT_EQ(manager->RowCount(), rows);  // known by id: no row
    // The first call adds the row for 500 and the second finds it, hence one new row but a count
    // of 2.
    EXPECT_EQ(Run("game.AddItemToWarChest(runtime) game.AddItemToWarChest(runtime)"), "");
    EXPECT_EQ(manager->RowCount(), rows + 1);  // one row, reused
    EXPECT_EQ(Run("game.AddItemToWarChest(unnamed)"), "");
    EXPECT_EQ(manager->RowCount(), rows + 1);
    // Three objects were passed but there are two entries: the one with LootID -1 added neither a
    // row nor an item.
    ASSERT_EQ(Chest().items.Count(), 2u);
    EXPECT_EQ(Chest().items[0].item, 1);
    EXPECT_EQ(Chest().items[0].count, 1);
    EXPECT_EQ(Chest().items[1].item, 500);
    EXPECT_EQ(Chest().items[1].count, 2);
    EXPECT_FALSE(Chest().items[1].unread);
    delete unnamed;  // never registered; the runtime item's row owns it
}

TEST_F(WarChestScriptTest, WithoutAProfileNothingHappens) {
    GameProfile* signedIn = GameProfile::SetLocal(nullptr);
    SetGlobal("loaded", ResolveLootId(1).Get());
    ExpectResults({{"game.AddItemToWarChest(loaded)", ""}, {"game.ClearWarChest()", ""}});
    // Chest() reads the fixture's member, not the local profile, so the check below would see a
    // stray write either way.
    GameProfile::SetLocal(signedIn);
    EXPECT_EQ(Chest().items.Count(), 0u);
}

TEST(ScriptNamesOfOwner, GameMechsRegistersEveryNameNotPending) { test::ExpectScriptNamesOfOwner("game/mechs"); }

}  // namespace
}  // namespace Yx
