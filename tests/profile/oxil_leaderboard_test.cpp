/*
 * Feeds hand-built stat rows to a leaderboard view and checks what it makes of them: board ids,
 * query columns, ratings, levels, part details, and finally whole loadouts and outfits. A request
 * comes before the rows, because the board it records decides which column is the score. Most
 * tests run on an online object with no platform behind it, and the refusal of an unnamed board
 * uses the online fixture. The loadout test also needs the global loot table, which its fixture
 * creates and destroys.
 */
#include "profile/oxil_leaderboard.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/mechs/data/driver_outfit.h"
#include "game/mechs/data/loadout.h"
#include "game/mechs/data/mech_data_fixture.h"
#include "game/rules/data/loot_lookup.h"
#include "platform/online/platform_client.h"
#include "support/online_fixture.h"

namespace Yx {
namespace {

struct Column {
    uint32_t id;
    int32_t value;
};

// Columns go in as 32-bit integers, the width the view's getters accept. A row with a wider value
// has to call SetValue itself, as the column test does.
NetStatRow BoardRow(uint64_t user, uint32_t rank, std::initializer_list<Column> columns) {
    NetStatRow row;
    row.SetUser(&user);
    row.value = rank;
    for (const Column& c : columns)
        row.SetValue(c.id, NetTypedParam::Int32(c.value));
    return row;
}

// A view on board (no platform behind it) showing the rows.
void Show(OxilLeaderboard& view, int32_t board, std::initializer_list<NetStatRow> rows) {
    // The return value is dropped on purpose: the call is needed for the board it leaves in the
    // view, and the rows then come from SetRows instead of from a platform.
    view.Request(false, false, board, 10);
    NetStatRowList list;
    for (const NetStatRow& row : rows)
        list.rows.PushBack(row);
    view.SetRows(list);
}

std::vector<int32_t> Columns(const NetLeaderboardQuery& query) {
    return std::vector<int32_t>(query.columns.Data(), query.columns.Data() + query.columns.Count());
}

TEST(OxilLeaderboard, BoardIdsNamesAndSurvival) {
    struct Case {
        int32_t kind;
        bool variant;
        int32_t id;
        const char* name;
        bool survival;
    };
    // Kinds 0 to 3 map to kind * 2 + variant, so (2, true) gives 5. Kinds 4 and -1 lie outside and
    // fall back to board 0 whatever the variant. Variant boards have an empty name but still count
    // as survival boards when their kind does.
    const Case cases[] = {
        {0, false, 0, "LEADERBOARD_ID_LIFETIME", false}, {0, true, 1, "", false},
        {1, false, 2, "LEADERBOARD_ID_SURVIVAL", true},  {2, false, 4, "LEADERBOARD_ID_SWAMP", true},
        {2, true, 5, "", true},                          {3, false, 6, "LEADERBOARD_ID_SETTLEMENT", true},
        {3, true, 7, "", true},                          {4, true, 0, "LEADERBOARD_ID_LIFETIME", false},
        {-1, false, 0, "LEADERBOARD_ID_LIFETIME", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind * 2 + c.variant);
        const int32_t id = OxilLeaderboard::BoardId(c.kind, c.variant);
        EXPECT_EQ(id, c.id);
        EXPECT_STREQ(OxilLeaderboard::BoardName(id), c.name);
        EXPECT_EQ(OxilLeaderboard::IsSurvivalBoard(id), c.survival);
    }
    EXPECT_STREQ(OxilLeaderboard::BoardName(8), "");
    EXPECT_STREQ(OxilLeaderboard::BoardName(-1), "");
    // A board without a platform name is refused by the reader.
    test::ProfileOnlineFixture online;
    OxilLeaderboard view(*online.client);
    EXPECT_EQ(view.Request(false, false, OxilLeaderboard::BoardId(2, true), 10), 2);
}

TEST(OxilLeaderboard, RequestsListTheColumnsOfTheBoard) {
    NullOnline none;
    OxilLeaderboard view(none);
    // The comparison covers order and repeats, so the double 23 belongs to the list; the mech
    // details below read that column into two neighbouring entries as well.
    const std::vector<int32_t> common = {37, 4, 7, 8, 6, 5, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                         23, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36};
    struct Case {
        int32_t board;
        std::vector<int32_t> head;
        int32_t score;
        const char* name;
    };
    // The leading columns depend on the board: the lifetime board asks for 2 and scores by it,
    // while the settlement board asks for 39 and 38 and scores by 38.
    const Case cases[] = {{0, {2}, 2, "LEADERBOARD_ID_LIFETIME"}, {6, {39, 38}, 38, "LEADERBOARD_ID_SETTLEMENT"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board);
        view.Request(false, false, c.board, 10);
        NetLeaderboardQuery query(NetLeaderboardQuery::kGlobal, c.board);
        view.FillRequest(query);
        std::vector<int32_t> expected = c.head;
        expected.insert(expected.end(), common.begin(), common.end());
        EXPECT_EQ(Columns(query), expected);
        EXPECT_EQ(query.scoreKey, c.score);
        EXPECT_EQ(query.name, String(c.name));
    }
}

TEST(OxilLeaderboard, ColumnsOfAVisibleRow) {
    NullOnline none;
    OxilLeaderboard view(none);
    // Column 2 of this row is a 32-bit 70, while 37 and 38 hold an eight-byte 5. One row thus
    // gives a rating on the lifetime board and none on a survival board.
    NetStatRow wide = BoardRow(2, 2, {{2, 70}});
    const int64_t big = 5;
    NetTypedParam eight;
    eight.Set(kNTP_Int64, &big, sizeof big);
    wide.SetValue(38, eight);
    wide.SetValue(37, eight);
    Show(view, 0,
         {BoardRow(1, 1, {{2, 40}, {38, 90}, {37, 12}, {16, 1}, {22, 7}, {23, 8}, {24, 9}, {31, 31}, {36, 6}}), wide,
          BoardRow(3, 3, {})});
    // The score column by board kind; a value of eight bytes is no integer.
    EXPECT_EQ(view.GetRatingAt(0), 40);
    EXPECT_EQ(view.GetRatingAt(1), 70);
    EXPECT_EQ(view.GetLevelAt(0), 12);
    // The level column is of the wrong width here and absent in the next row; both give level 1,
    // the lowest answer, and not 0.
    EXPECT_EQ(view.GetLevelAt(1), 1);
    EXPECT_EQ(view.GetLevelAt(2), 1);
    int32_t mech[OxilLeaderboard::kMechDetailCount];
    view.GetMechDetails(0, mech);
    // The entries follow columns 16 to 31 with 23 taken twice, which makes 17. Column 16 gives the
    // first 1, 22 gives 7, 23 gives both 8s, 24 gives 9 and 31 comes last; absent columns read -1.
    const int32_t expectedMech[] = {1, -1, -1, -1, -1, -1, 7, 8, 8, 9, -1, -1, -1, -1, -1, -1, 31};
    // Only the first range has an end, so the expected array must have at least kMechDetailCount
    // entries.
    EXPECT_TRUE(std::equal(std::begin(mech), std::end(mech), std::begin(expectedMech)));
    int32_t driver[OxilLeaderboard::kDriverDetailCount];
    // The array starts uninitialised and this row has no columns, so each -1 must have been
    // written by the call.
    view.GetDriverDetails(2, driver);
    for (int32_t value : driver)
        EXPECT_EQ(value, -1);
    view.GetDriverDetails(0, driver);
    EXPECT_EQ(driver[4], 6);

    // The same view now shows a survival board with two rows. The rating moves to column 38, so
    // the first row reads 90 instead of 40, and index 2, valid a moment ago, is past the end and
    // reads 0.
    Show(view, 4, {BoardRow(1, 1, {{2, 40}, {38, 90}}), wide});
    EXPECT_TRUE(view.IsSurvival());
    EXPECT_EQ(view.GetRatingAt(0), 90);
    EXPECT_EQ(view.GetRatingAt(1), 0);
    EXPECT_EQ(view.GetRatingAt(2), 0);
}

TEST(OxilLeaderboard, TotalRowsByScope) {
    NullOnline none;
    OxilLeaderboard view(none);
    Show(view, 0, {BoardRow(1, 1, {}), BoardRow(2, 2, {})});
    EXPECT_EQ(view.GetTotalRows(), 0);  // no board found
    // Among friends the total is the number of rows held. For the regiment it comes from a size
    // query, and is 0 until one is set.
    view.SetScope(OxilLeaderboard::kScopeFriends);
    EXPECT_EQ(view.GetTotalRows(), 2);
    view.SetScope(OxilLeaderboard::kScopeRegiment);
    EXPECT_EQ(view.GetTotalRows(), 0);
    const auto previous = OxilLeaderboard::SetRegimentSizeQuery([] { return 7; });
    EXPECT_EQ(view.GetTotalRows(), 7);
    // The query is static and outlives the view, so the earlier one is put back for later tests.
    OxilLeaderboard::SetRegimentSizeQuery(previous);
}

// Legs 1, chassis 2 (three slots in each group), paint job 4, turret 8,
// guns 10 and 11; the loot table knows them all.
class LeaderboardMech : public test::MechDataFixture {
protected:
    void SetUp() override {
        test::MechDataFixture::SetUp();
        AddRecords({{"Items/Legs.MItem", "Legs { LootID = 1; }"},
                    {"Items/Full.MItem",
                     "Chassis { LootID = 2; SlotSizes = { kSLOT_LeftShoulder1 = 3; kSLOT_LeftArm1 = 3; "
                     "kSLOT_RightShoulder1 = 3; kSLOT_RightArm1 = 3; }; }"},
                    {"Items/Paint.MItem", "PaintJob { LootID = 4; }"},
                    {"Items/Turret.MItem", "Emplacement { LootID = 8; }"},
                    {"Items/GunA.MItem", "LoadoutItem { LootID = 10; SlotCount = 1; }"},
                    {"Items/GunB.MItem", "LoadoutItem { LootID = 11; SlotCount = 1; }"}});
        LootLookup* table = LootLookup::CreateGlobal();
        // The table maps a loot id to its item. BuildLoadout looks ids up here to learn whether an
        // item exists and is of a class that fits the slot.
        for (const auto& [id, ref] : Ids())
            table->lootIDs.Set(uint32_t(id), MechItemRef(ref));
    }
    void TearDown() override {
        // The test may have destroyed the table already, so this call must also work when there is
        // none. It precedes the base teardown because the table refers to the fixture's records.
        LootLookup::DestroyGlobal();
        test::MechDataFixture::TearDown();
    }
    NullOnline none;
};

TEST_F(LeaderboardMech, LoadoutAndOutfitOfARow) {
    OxilLeaderboard view(none);
    Show(view, 0,
         {BoardRow(1, 1,
              {{16, 2}, {17, 1}, {18, 4}, {19, 10}, {20, 99}, {21, -3}, {22, 4}, {24, 11}, {25, 11}, {28, 8},
               {29, -1}, {32, 5}, {36, 9}}),
          BoardRow(2, 2, {{16, 77}, {17, 1}, {19, 10}})});
    Loadout loadout;
    ASSERT_TRUE(view.BuildLoadout(0, loadout));
    EXPECT_EQ(loadout.chassisID, 2);
    EXPECT_EQ(loadout.legsID, 1);
    EXPECT_EQ(loadout.paintJobID, 4);
    const SlottedItems& items = loadout.items;
    // Column 19 fills slot 8 with gun 10. The next three columns hold 99, -3 and 4, and 4 is the
    // paint job, so slots 9 to 11 stay empty.
    EXPECT_EQ(Loadout::GetSlotItem(8, items).item, 10);
    // An id the table does not know, a negative id and an item of another
    // class leave their slots empty.
    EXPECT_EQ(Loadout::GetSlotItem(9, items).status, kSS_Empty);
    EXPECT_EQ(Loadout::GetSlotItem(10, items).status, kSS_Empty);
    EXPECT_EQ(Loadout::GetSlotItem(11, items).status, kSS_Empty);
    EXPECT_EQ(Loadout::GetSlotItem(13, items).item, 11);
    EXPECT_EQ(Loadout::GetSlotItem(5, items).item, 11);
    // Find is dereferenced without a check because, once the chassis resolves, empty emplacement
    // slots have entries too, holding -1.
    EXPECT_EQ(*loadout.emplacements.Find(kEMP_SLOT_Up), 8);
    EXPECT_EQ(*loadout.emplacements.Find(kEMP_SLOT_Down), -1);
    EXPECT_EQ(*loadout.emplacements.Find(kEMP_SLOT_Right), -1);
    EXPECT_TRUE(loadout.Validate("test"));

    // A chassis that does not resolve: the three ids, nothing more.
    Loadout unresolved;
    // Chassis 77 has no record, so there are no slot sizes to place items by. The call still
    // succeeds, but gun 10 in column 19 is ignored, and the paint job is -1 because column 18 is
    // absent.
    ASSERT_TRUE(view.BuildLoadout(1, unresolved));
    EXPECT_EQ(unresolved.chassisID, 77);
    EXPECT_EQ(unresolved.paintJobID, -1);
    EXPECT_EQ(unresolved.items.groups.Count(), 0u);
    EXPECT_EQ(unresolved.emplacements.Count(), 0u);

    DriverOutfit outfit;
    ASSERT_TRUE(view.BuildOutfit(0, outfit));
    EXPECT_EQ(outfit.hatID, 5);
    EXPECT_EQ(outfit.jacketID, -1);
    EXPECT_EQ(outfit.headID, 9);
    EXPECT_FALSE(view.BuildOutfit(5, outfit));

    // Without the loot table nothing is built.
    LootLookup::DestroyGlobal();
    Loadout untouched;
    // A refused build must leave its output alone, so the ids keep their default of -1.
    EXPECT_FALSE(view.BuildLoadout(0, untouched));
    EXPECT_EQ(untouched.chassisID, -1);
    DriverOutfit plain;
    EXPECT_FALSE(view.BuildOutfit(0, plain));
    EXPECT_EQ(plain.hatID, -1);
}

}  // namespace
}  // namespace Yx
