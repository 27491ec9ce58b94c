// OxilLeaderboard: the game's leaderboard view. Over the platform view it
// adds the game's boards (ids 0-7: 2 x board kind + variant; the even ids
// of kinds 0-3 have platform names, the odd ones none and cannot be
// downloaded; 2-7 are survival boards), the columns every entry carries
// (gameplay statistics, the level, the mech and the pilot's outfit), each
// board's score column and the scope of the view (global, friends,
// regiment).
//
// The mech and the outfit of a row are rebuilt only through the loot table:
// an id resolves to an item of the slot's class or leaves the slot empty,
// and negative ids are skipped. Main thread only.
#pragma once
#include <cstdint>

#include "profile/game_leaderboard.h"

namespace Yx {

class DriverOutfit;
class Loadout;

// Column ids of a leaderboard entry (each a 32-bit value).
enum LeaderboardColumn : uint32_t {
    kLBC_Score = 2,  // the score of the boards that are not survival boards
    kLBC_Requested = 4,
    kLBC_Stat011 = 5,
    kLBC_Stat009 = 6,
    kLBC_Stat007 = 7,
    kLBC_Stat008 = 8,
    kLBC_Stat012 = 9,
    kLBC_Stat020 = 10,  // to kLBC_Stat025, 15
    kLBC_Stat025 = 15,
    kLBC_ChassisID = 16,
    kLBC_LegsID = 17,
    kLBC_PaintJobID = 18,
    kLBC_Item8 = 19,  // the items of slots 8 to 13: 19 to 24
    kLBC_Item13 = 24,
    kLBC_Item5 = 25,  // the items of slots 5 to 7: 25 to 27
    kLBC_Item7 = 27,
    kLBC_Emplacement0 = 28,  // to 31
    kLBC_Emplacement3 = 31,
    kLBC_HatID = 32,
    kLBC_JacketID = 33,
    kLBC_AccessoryID = 34,
    kLBC_PantsID = 35,
    kLBC_HeadID = 36,
    kLBC_Level = 37,
    kLBC_SurvivalScore = 38,
    kLBC_SurvivalStat = 39,
};

class OxilLeaderboard : public GameLeaderboard {
public:
    enum Scope : int32_t {
        kScopeNone = -1,
        kScopeGlobal = 0,
        kScopeFriends = 1,
        kScopeRegiment = 2,
    };
    static constexpr int32_t kBoardCount = 8;
    // Values of GetMechDetails and GetDriverDetails.
    static constexpr uint32_t kMechDetailCount = 17;
    static constexpr uint32_t kDriverDetailCount = 5;

    // The number of members of the active profile's regiment; the regiment
    // manager installs it. Without one: 0.
    using RegimentSizeQuery = int32_t (*)();
    static RegimentSizeQuery SetRegimentSizeQuery(RegimentSizeQuery query);

    explicit OxilLeaderboard(PlatformClient& client) : GameLeaderboard(client) {}

    // 2 x kind + variant for kinds 0-3; 0 for any other kind.
    static int32_t BoardId(int32_t kind, bool variant);
    // The platform name of a board; "" for ids without one.
    static const char* BoardName(int32_t board);
    static bool IsSurvivalBoard(int32_t board) { return board >= 2 && board <= 7; }

    int32_t GetTotalRows() const override;
    void FillRequest(NetLeaderboardQuery& request) const override;
    int32_t GetRating(const NetStatRow* row) const override;

    bool IsSurvival() const { return IsSurvivalBoard(Board()); }
    int32_t GetScope() const { return m_scope; }
    void SetScope(int32_t scope) { m_scope = scope; }

    // ---- What the script functions show of a visible row.
    // The statistic columns in title order (39 first on a survival board).
    uint32_t StatColumns(uint32_t (&columns)[12]) const;
    // The title line codes in the same order.
    uint32_t StatTitles(const char* (&titles)[12]) const;
    // Column 37, 1 when absent.
    int32_t GetLevelAt(int64_t i) const;
    // Columns 16-23, 23 again, 24-31; -1 for each absent value.
    void GetMechDetails(int64_t i, int32_t (&values)[kMechDetailCount]) const;
    // Columns 32-36; -1 for each absent value.
    void GetDriverDetails(int64_t i, int32_t (&values)[kDriverDetailCount]) const;

    // The mech and the outfit of a visible row; false (nothing changed)
    // without a loot table or a row.
    bool BuildLoadout(int64_t i, Loadout& loadout) const;
    bool BuildOutfit(int64_t i, DriverOutfit& outfit) const;

private:
    int32_t m_scope = kScopeNone;
};

}  // namespace Yx
