// The profile's side of the war chest and the stored loadouts, over item
// records of their own: the default chest, the current loadout and outfit,
// every item unlocked, and the session's mech saved.
#include <gtest/gtest.h>

#include <string>

#include "game/mechs/data/war_chest.h"
#include "game/rules/data/loot_lookup.h"
#include "game/mechs/data/mech_data_fixture.h"
#include "profile/oxil_profile.h"

namespace Yx {
namespace {

// LootID, kind: legs 1 and chassis 2 (MinLevel 0), a one-slot gun 3
// (MinLevel 0), a two-slot gun 4 (MinLevel 2), an emplacement without slots
// 5, an emplacement with a slot 6 (MinLevel 3), a paint job 7 (MinLevel 0).
const std::pair<std::string, std::string> kItems[] = {
    {"Items/Legs.MItem", "Legs { LootID = 1; MinLevel = 0; }"},
    {"Items/Chassis.MItem", "Chassis { LootID = 2; MinLevel = 0; }"},
    {"Items/Gun.MItem", "LoadoutItem { LootID = 3; SlotCount = 1; MinLevel = 0; }"},
    {"Items/Cannon.MItem", "LoadoutItem { LootID = 4; SlotCount = 2; MinLevel = 2; }"},
    {"Items/Post.MItem", "Emplacement { LootID = 5; MinLevel = 0; }"},
    {"Items/Turret.MItem", "Emplacement { LootID = 6; SlotCount = 1; MinLevel = 3; }"},
    {"Items/Paint.MItem", "PaintJob { LootID = 7; MinLevel = 0; }"},
};

std::string Describe(const PlayerWarChest& chest) {
    std::string text = std::to_string(chest.credits) + ":";
    for (const PlayerWarchestItem& entry : chest.items)
        text += " " + std::to_string(entry.item) + "x" + std::to_string(entry.count);
    return text;
}

bool g_hasSetup = false;
bool LocalMech(Loadout& loadout, DriverOutfit& outfit) {
    if (!g_hasSetup)
        return false;
    loadout.legsID = 1;
    loadout.chassisID = 2;
    outfit.headID = 11;
    return true;
}

class OxilProfileWarChest : public test::MechDataFixture {
protected:
    void SetUp() override {
        MechDataFixture::SetUp();
        AddRecords({std::begin(kItems), std::end(kItems)});
        std::string lookup = "LootLookup { LootIDs = {";
        for (const auto& [name, text] : kItems)
            lookup += " " + std::to_string(MechItemRef::Resolve(name.c_str()).Get()->lootID) + " = \"" + name + "\";";
        AddRecords({{kMasterLootLookup, lookup + " 99 = \"Items/Missing.MItem\"; }; }"}},
                   LootLookup::StaticRsDescriptor());
        AddRecords({{kDefaultWarChestName, "WarChest { Items = [WarchestItem { Item = \"Items/Gun.MItem\"; Count = 2; "
                                           "}]; Credits = 700; }"}},
                   WarChest::StaticRsDescriptor());
        m_hooks = SetOxilProfileHooks({nullptr, nullptr, nullptr, LocalMech});
        g_hasSetup = false;
        // The record without the rest of Init: made, read from no storage,
        // the default chest applied.
        profile.LoadExtendedData();
        ASSERT_NE(profile.Record(), nullptr);
    }
    void TearDown() override {
        SetOxilProfileHooks(m_hooks);
        MechDataFixture::TearDown();
    }
    ExtendedOxilProfileData& Record() { return *profile.Record(); }

    OxilProfile profile;
    OxilProfileHooks m_hooks;
};

TEST_F(OxilProfileWarChest, ANewChestGetsTheDefaultOneButAChestWithAnItemKeepsItsOwn) {
    EXPECT_EQ(Describe(Record().warChest), "700: 3x2");
    EXPECT_EQ(profile.GetWarChest(), &Record().warChest);
    Record().warChest.items.Clear();
    Record().warChest.credits = 0;
    WarChest::AddItem(Record().warChest, 7, false);
    profile.ApplyDefaultWarChest();
    EXPECT_EQ(Describe(Record().warChest), "0: 7x1");
}

TEST_F(OxilProfileWarChest, OnlyALoadoutWhoseLegsAndChassisResolveBecomesCurrent) {
    Loadout unresolved;
    unresolved.legsID = 1;
    unresolved.chassisID = 42;
    profile.SetCurrentLoadout(unresolved);
    EXPECT_TRUE(Record().loadouts.IsEmpty());
    // An empty array: appended, the index stays 0.
    Loadout valid;
    valid.legsID = 1;
    valid.chassisID = 2;
    valid.paintJobID = 7;
    profile.SetCurrentLoadout(valid);
    ASSERT_EQ(Record().loadouts.Count(), 1u);
    EXPECT_EQ(Record().currentLoadoutIndex, 0u);
    EXPECT_EQ(Record().loadouts[0].paintJobID, 7);
    // Any outfit is stored.
    DriverOutfit outfit;
    outfit.hatID = 12345;
    profile.SetCurrentOutfit(outfit);
    ASSERT_EQ(Record().outfits.Count(), 1u);
    EXPECT_EQ(Record().outfits[0].hatID, 12345);
}

TEST_F(OxilProfileWarChest, UnlockingAllLootGrantsEveryItemUpToTheLevel) {
    Record().warChest.credits = 50;
    struct Case {
        int32_t maxLevel;
        const char* chest;
    } cases[] = {
        // One-slot guns 6 times, others twice; emplacements without slots
        // never; a missing item skipped.
        {-1, "0: 1x1 2x1 3x6 4x2 6x1 7x1"},
        {0, "0: 1x1 2x1 3x6 7x1"},
        {2, "0: 1x1 2x1 3x6 4x2 7x1"},
    };
    for (const Case& c : cases) {
        profile.UnlockAllLoot(c.maxLevel);
        // The lookup's slot order decides the order: compare sorted.
        Array<PlayerWarchestItem>& items = Record().warChest.items;
        std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.item < b.item; });
        EXPECT_EQ(Describe(Record().warChest), c.chest) << c.maxLevel;
    }
}

TEST_F(OxilProfileWarChest, SavingTheMechStoresTheSessionsLoadoutAndOutfit) {
    // No set-up for the local player: the default loadout is refused, the
    // outfit of -1s stored.
    profile.SaveMech();
    EXPECT_TRUE(Record().loadouts.IsEmpty());
    ASSERT_EQ(Record().outfits.Count(), 1u);
    EXPECT_EQ(Record().outfits[0].headID, -1);
    g_hasSetup = true;
    profile.SaveMech();
    ASSERT_EQ(Record().loadouts.Count(), 1u);
    EXPECT_EQ(Record().loadouts[0].chassisID, 2);
    EXPECT_EQ(Record().outfits[0].headID, 11);
}

TEST_F(OxilProfileWarChest, CashFromScriptsSaturates) {
    struct Case {
        double amount;
        uint32_t credits;
    } cases[] = {{1500.9, 1500}, {-3.0, 0}, {1e12, UINT32_MAX}, {std::nan(""), 0}, {HUGE_VAL, UINT32_MAX}, {-HUGE_VAL, 0}};
    for (const Case& c : cases) {
        profile.SetCash(c.amount);
        EXPECT_EQ(Record().warChest.credits, c.credits) << c.amount;
    }
}

}  // namespace
}  // namespace Yx
