/*
 * Decides which columns a leaderboard download asks for and turns the returned rows into ratings,
 * statistics, a mech loadout and a driver outfit. The selected board drives both directions:
 * survival boards use their own score column and carry one extra statistic, and FillRequest and
 * the readers must agree on that. Row readers go through ColumnOr, or ReadColumn directly for item
 * slots, so a missing column becomes a chosen fallback value. The regiment size comes from a
 * callback shared by all views, which has to be installed before the regiment scope can report any
 * rows.
 */
#include "profile/oxil_leaderboard.h"

#include <iterator>

#include "core/seam_registry.h"
#include "game/mechs/data/driver_outfit.h"
#include "game/mechs/data/loadout.h"
#include "game/mechs/data/mech_item.h"
#include "game/rules/data/loot_lookup.h"

namespace Yx {

namespace {

// One pointer for the whole process, not one per view; null until a query is installed.
OxilLeaderboard::RegimentSizeQuery g_regimentSize = nullptr;

// Indexed by board id, so the order must follow BoardId: the names sit at 0, 2, 4 and 6, the ids
// without the variant.
constexpr const char* kBoardNames[OxilLeaderboard::kBoardCount] = {
    "LEADERBOARD_ID_LIFETIME", "", "LEADERBOARD_ID_SURVIVAL", "", "LEADERBOARD_ID_SWAMP", "",
    "LEADERBOARD_ID_SETTLEMENT", "",
};

// The statistic columns and their title line codes, paired by position;
// the survival board's own statistic comes first.
constexpr uint32_t kStatColumns[] = {kLBC_Stat007, kLBC_Stat008, kLBC_Stat009, kLBC_Stat011, kLBC_Stat012, 10,
                                     11,           12,           13,           14,           kLBC_Stat025};
constexpr const char* kStatTitles[] = {"LDBD007TEXT", "LDBD008TEXT", "LDBD009TEXT", "LDBD011TEXT",
                                       "LDBD012TEXT", "LDBD020TEXT", "LDBD021TEXT", "LDBD022TEXT",
                                       "LDBD023TEXT", "LDBD024TEXT", "LDBD025TEXT"};
// Catches a column added without its title, or the reverse. It compares lengths only, so a swapped
// pair still compiles and shows a value under the wrong title.
static_assert(std::size(kStatColumns) == std::size(kStatTitles));

// The columns of a request after the survival statistic and the score.
constexpr uint32_t kRequestedColumns[] = {kLBC_Level, kLBC_Requested, kLBC_Stat007, kLBC_Stat008, kLBC_Stat009,
                                          kLBC_Stat011, kLBC_Stat012, 10, 11, 12, 13, 14, kLBC_Stat025};

// The mech's columns as GetMechDetails lists them: column 23 twice.
constexpr uint32_t kMechColumns[OxilLeaderboard::kMechDetailCount] = {16, 17, 18, 19, 20, 21, 22, 23, 23,
                                                                      24, 25, 26, 27, 28, 29, 30, 31};

// The fallback is returned whenever the read fails, whatever the read may have left in the local
// value.
int32_t ColumnOr(const NetStatRow* row, uint32_t column, int32_t absent) {
    int32_t value = absent;
    return GameLeaderboard::ReadColumn(row, column, value) ? value : absent;
}

}  // namespace

// Returns the previous query so that a caller can put it back later. Passing null uninstalls it,
// and the regiment scope then counts 0 rows.
OxilLeaderboard::RegimentSizeQuery OxilLeaderboard::SetRegimentSizeQuery(RegimentSizeQuery query) {
    const RegimentSizeQuery previous = g_regimentSize;
    g_regimentSize = query;
    return previous;
}
YX_SEAM("OxilLeaderboard::SetRegimentSizeQuery", "profile", g_regimentSize != nullptr);

// Kind 3 with the variant gives 2 * 3 + 1 = 7, the highest id. A kind out of range gives 0, which
// is also the id of kind 0 without the variant, so callers cannot detect a bad kind from the
// result.
int32_t OxilLeaderboard::BoardId(int32_t kind, bool variant) {
    if (kind < 0 || kind > 3)
        return 0;
    return 2 * kind + (variant ? 1 : 0);
}

const char* OxilLeaderboard::BoardName(int32_t board) {
    return board >= 0 && board < kBoardCount ? kBoardNames[board] : "";
}

// Friends count the rows held by the view, the regiment counts its members, and every other scope,
// including the initial kScopeNone, uses the base class's total.
int32_t OxilLeaderboard::GetTotalRows() const {
    if (m_scope == kScopeFriends)
        return RowCount();
    if (m_scope == kScopeRegiment)
        return g_regimentSize != nullptr ? g_regimentSize() : 0;
    return GameLeaderboard::GetTotalRows();
}

void OxilLeaderboard::FillRequest(NetLeaderboardQuery& request) const {
    const bool survival = IsSurvival();
    request.name = BoardName(Board());
    // Cleared first so that a reused request does not keep the columns of an earlier board.
    request.columns.Clear();
    if (survival)
        request.columns.PushBack(int32_t(kLBC_SurvivalStat));
    request.scoreKey = survival ? int32_t(kLBC_SurvivalScore) : int32_t(kLBC_Score);
    // The score key is also requested as a column, since GetRating reads it back from the row. A
    // survival request therefore starts 39, 38 and any other starts with 2.
    request.columns.PushBack(request.scoreKey);
    for (uint32_t column : kRequestedColumns)
        request.columns.PushBack(int32_t(column));
    // Walks 16 to 31 by number, so these enum values must stay contiguous. Column 23 goes in
    // twice, giving 17 entries in the same order as kMechColumns.
    for (uint32_t column = kLBC_ChassisID; column <= kLBC_Emplacement3; ++column) {
        request.columns.PushBack(int32_t(column));
        if (column == 23)
            request.columns.PushBack(int32_t(column));
    }
    for (uint32_t column = kLBC_HatID; column <= kLBC_HeadID; ++column)
        request.columns.PushBack(int32_t(column));
}

int32_t OxilLeaderboard::GetRating(const NetStatRow* row) const {
    // Must pick the same column as the score key in FillRequest. A row without a score rates 0,
    // the same as a real score of 0.
    return ColumnOr(row, IsSurvival() ? kLBC_SurvivalScore : kLBC_Score, 0);
}

// Eleven common columns plus the survival one fill the array of 12 exactly; another entry in
// kStatColumns needs a larger array here and in StatTitles. Only the returned count of elements is
// written.
uint32_t OxilLeaderboard::StatColumns(uint32_t (&columns)[12]) const {
    uint32_t count = 0;
    if (IsSurvival())
        columns[count++] = kLBC_SurvivalStat;
    for (uint32_t column : kStatColumns)
        columns[count++] = column;
    return count;
}

uint32_t OxilLeaderboard::StatTitles(const char* (&titles)[12]) const {
    uint32_t count = 0;
    // Same condition and position as in StatColumns, which keeps title n beside column n.
    if (IsSurvival())
        titles[count++] = "PLDB004TEXT";
    for (const char* title : kStatTitles)
        titles[count++] = title;
    return count;
}

int32_t OxilLeaderboard::GetLevelAt(int64_t i) const { return ColumnOr(RowAt(i), kLBC_Level, 1); }

void OxilLeaderboard::GetMechDetails(int64_t i, int32_t (&values)[kMechDetailCount]) const {
    const NetStatRow* row = RowAt(i);
    for (uint32_t k = 0; k < kMechDetailCount; ++k)
        values[k] = ColumnOr(row, kMechColumns[k], -1);
}

void OxilLeaderboard::GetDriverDetails(int64_t i, int32_t (&values)[kDriverDetailCount]) const {
    const NetStatRow* row = RowAt(i);
    // Relies on the five ids from kLBC_HatID being consecutive: k = 4 reads column 36, the head.
    for (uint32_t k = 0; k < kDriverDetailCount; ++k)
        values[k] = ColumnOr(row, kLBC_HatID + k, -1);
}

bool OxilLeaderboard::BuildLoadout(int64_t i, Loadout& loadout) const {
    const NetStatRow* row = RowAt(i);
    if (LootLookup::Global() == nullptr || row == nullptr)
        return false;
    loadout.chassisID = ColumnOr(row, kLBC_ChassisID, -1);
    loadout.legsID = ColumnOr(row, kLBC_LegsID, -1);
    loadout.paintJobID = ColumnOr(row, kLBC_PaintJobID, -1);
    // The validity check comes before the chassis lookup. Without a usable chassis the result is
    // still true, with only the three ids set and the items and emplacements left as the caller
    // passed them.
    const Chassis* chassis = loadout.IsValid() ? GetMechItemAs<Chassis>(loadout.GetChassisRef()) : nullptr;
    if (chassis == nullptr)
        return true;
    // Lays out the slots from the chassis, so it has to come before any SetItem below.
    loadout.items.InitFromSlotCounts(chassis->slotSizes);
    // Slots 8-13 from columns 19-24, then 5-7 from 25-27.
    for (uint32_t column = kLBC_Item8; column <= kLBC_Item7; ++column) {
        // Column 19 lands in slot 8 and column 24 in slot 13; column 25 then starts again at slot
        // 5, and 27 ends at slot 7.
        const int32_t slot = column <= kLBC_Item13 ? int32_t(column - kLBC_Item8) + kSLOT_RightShoulder1
                                                   : int32_t(column - kLBC_Item5) + kSLOT_LeftArm1;
        int32_t id = -1;
        if (!ReadColumn(row, column, id) || id < 0)
            continue;
        // Only a weapon goes into a weapon slot; anything else leaves it as
        // the chassis laid it out.
        const MechItemRef item = LootLookup::FindItem(uint32_t(id));
        if (GetMechItemAs<LoadoutItem>(item) != nullptr)
            loadout.items.SetItem(slot, item);
    }
    // Unlike the items, an absent emplacement is written as -1, replacing what the loadout held.
    // Columns 28 to 31 become emplacement slots 0 to 3.
    for (uint32_t column = kLBC_Emplacement0; column <= kLBC_Emplacement3; ++column)
        loadout.emplacements.Set(EmplacementSlots(column - kLBC_Emplacement0), ColumnOr(row, column, -1));
    return true;
}

bool OxilLeaderboard::BuildOutfit(int64_t i, DriverOutfit& outfit) const {
    const NetStatRow* row = RowAt(i);
    // The loot table only has to exist; the ids below are copied without being looked up in it.
    if (LootLookup::Global() == nullptr || row == nullptr)
        return false;
    outfit.hatID = ColumnOr(row, kLBC_HatID, -1);
    outfit.jacketID = ColumnOr(row, kLBC_JacketID, -1);
    outfit.accessoryID = ColumnOr(row, kLBC_AccessoryID, -1);
    outfit.pantsID = ColumnOr(row, kLBC_PantsID, -1);
    outfit.headID = ColumnOr(row, kLBC_HeadID, -1);
    return true;
}

}  // namespace Yx
