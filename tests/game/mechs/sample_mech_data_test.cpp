// The sample mech data of data/ read through the resource system under the
// names data/packs/Game.manifest gives them, with the master loot lookup.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/mechs/data/driver_outfit.h"
#include "game/mechs/data/loadout.h"
#include "game/mechs/data/mech_item_enums.h"
#include "game/mechs/data/pilot_wear_items.h"
#include "game/mechs/data/war_chest.h"
#include "game/rules/data/loot_lookup.h"
#include "profile/data/achievement_ids.h"
#include "profile/sample_data.h"
#include "resources/rs_test_support.h"
#include "sim/game_enums.h"
#include "game/mechs/test_sample_manifest.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// Loads the sample manifest's mech records into a resource system set up for the test, then checks
// them by loot id and by resource name. SetUp must add the pack before the test creates the global
// LootLookup, since the id lookups go through it. TearDown drops that lookup before the resource
// system goes down.
class SampleMechDataTest : public test::RsFixture {
protected:
    void SetUp() override {
        test::RsFixture::SetUp();
        test::RegisterMechRecordEnums();
        // The manifest's records of the types read here.
        std::vector<test::MemRsFile::Entry> entries;
        test::AddSampleManifestEntries({"MechItem", "Loadout", "DriverOutfit", "WarChest", "LootLookup"}, entries);
        // A fatal failure in SetUp makes gtest skip the test body, so nothing is resolved without
        // the pack.
        ASSERT_NE(AddFile("Game.pack", std::move(entries)), nullptr);
    }
    void TearDown() override {
        // A failed ASSERT leaves the test before its own DestroyGlobal, so the lookup is dropped
        // here too; after a full run this is the second call.
        LootLookup::DestroyGlobal();
        test::RsFixture::TearDown();
    }
};

TEST_F(SampleMechDataTest, ItemsResolveByIdAndTheStarterRecordsAreValid) {
    test::TraceCapture trace;
    const LootLookup* lookup = LootLookup::CreateGlobal();
    ASSERT_NE(lookup, nullptr);
    // A lower bound lets the sample data grow, and keeps the loop below from passing on an empty
    // lookup.
    ASSERT_GE(lookup->lootIDs.Count(), 18u);
    for (const auto& entry : lookup->lootIDs) {
        const MechItem* item = FindMechItem(int32_t(entry.key));
        ASSERT_NE(item, nullptr) << entry.key;
        EXPECT_EQ(uint32_t(item->lootID), entry.key);
    }
    EXPECT_EQ(FindMechItemAs<Chassis>(1003)->weightClass, kMCWC_Light);
    // Compares addresses: the upgrade reference and the id 1009 must lead to the same loaded
    // object.
    EXPECT_EQ(FindMechItemAs<Emplacement>(1008)->upgrade.Get(), FindMechItem(1009));
    EXPECT_EQ(FindMechItemAs<Emplacement>(1010)->chatterType, kCEMT_ResourceGatherer);
    EXPECT_EQ(FindMechItemAs<LoadoutItem>(1006)->slotCount, 2u);

    const Loadout* loadout = RsRef<Loadout>::Resolve("Gameplay/Loadouts/Starter").Get();
    ASSERT_NE(loadout, nullptr);
    EXPECT_TRUE(loadout->IsValid());
    EXPECT_EQ(Loadout::GetSlotItem(kSLOT_LeftArm2, loadout->items).item, 1005);
    EXPECT_EQ(loadout->items.GetItemSpan(kSLOT_RightShoulder1), 2u);
    // The starter's weapons are placed as the chassis and the slot rules
    // would place them.
    SlottedItems placed;
    placed.InitFromSlotCounts(FindMechItemAs<Chassis>(loadout->chassisID)->slotSizes);
    for (int32_t slot = kSLOT_LeftShoulder1; slot <= kSLOT_RightArm3; ++slot) {
        const ItemSlot& record = Loadout::GetSlotItem(slot, loadout->items);
        // Only slots marked kSS_Valid are placed; whatever status the other slots hold must come
        // out of InitFromSlotCounts and SetItem.
        if (record.status == kSS_Valid)
            placed.SetItem(slot, ResolveLootId(record.item));
    }
    for (int32_t slot = kSLOT_LeftShoulder1; slot <= kSLOT_RightArm3; ++slot) {
        // Slots skipped above are compared as well, so a wrong span or slot count shows up even
        // where no item was placed.
        EXPECT_EQ(Loadout::GetSlotItem(slot, placed).status, Loadout::GetSlotItem(slot, loadout->items).status) << slot;
        EXPECT_EQ(Loadout::GetSlotItem(slot, placed).item, Loadout::GetSlotItem(slot, loadout->items).item) << slot;
    }

    const DriverOutfit* outfit = RsRef<DriverOutfit>::Resolve("Gameplay/Pilots/Starter").Get();
    ASSERT_NE(outfit, nullptr);
    EXPECT_TRUE(outfit->IsValid());
    EXPECT_EQ(outfit->GetHatAndJacketAchievement(), kACHV_CRAZY_RAZ);

    const WarChest* defaults = RsRef<WarChest>::Resolve(kDefaultWarChestName).Get();
    ASSERT_NE(defaults, nullptr);
    PlayerWarChest chest;
    WarChest::CopyFrom(chest, *defaults);
    EXPECT_EQ(chest.items.Count(), defaults->items.Count());
    EXPECT_EQ(chest.credits, 1000u);
    EXPECT_EQ(WarChest::CheckPlayerChest(chest, "default"), 0u);
    const WarChest* shop = RsRef<WarChest>::Resolve(kShopWarChestName).Get();
    ASSERT_NE(shop, nullptr);
    EXPECT_EQ(shop->items[1].count, -1);  // unlimited
    // The capture began before the lookup was created, so this covers every load above; it is read
    // before the deliberate miss below.
    EXPECT_EQ(trace.ErrorCount(), 0);

    // The lookup's seam goes with the global lookup.
    LootLookup::DestroyGlobal();
    EXPECT_EQ(FindMechItem(1001), nullptr);
}

}  // namespace
}  // namespace Yx
