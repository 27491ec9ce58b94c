// The regiment: the player and the last companions (at most 11 members)
// with their last known lifetime statistics. The mission rules take a
// snapshot of the session's players at the start and at the end of a
// mission and ask for a refresh; the manager then downloads the members'
// rows of the lifetime leaderboard, adds what each member gained since the
// last look to the regimental total and what the player gained with them
// to the personal total, and grants the challenge levels the totals reach
// (regiment_challenges.h).
//
// The members, the totals and the awarded counts are saved with the
// profile's extended record; the snapshots, the old totals, the view and
// the pending refresh live only while the program runs. A copy takes the
// saved part only: it has no view, no snapshots and no pending refresh.
//
// Member ids are two 32-bit halves compared as one 64-bit id; a statistic
// that went down adds nothing, and sums saturate at 2^32 - 1. Local to
// this machine: the Game world never reads the regiment, and nothing here
// draws a random number. Main thread only.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "core/array.h"
#include "core/string.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "profile/regiment_challenges.h"

namespace Yx {

class GameLayerProfileAccess;
class OxilLeaderboard;
class SetupData;
struct NetStatRow;
struct NetStatRowList;

struct RegimentStats : Object {
    YX_RECORD_DECLARE(RegimentStats)
public:
    static constexpr uint32_t kIntStats = 11;
    static constexpr uint32_t kFloatStats = 1;

    static const AttributeList& GetAttributeList();

    // 11 zero integers and one 0.0, with the given id.
    RegimentStats();
    explicit RegimentStats(uint64_t id);

    uint64_t Id() const { return uint64_t(guidHigh) << 32 | guidLow; }
    // The statistics of a lifetime-board row: each column taken when it is
    // present and four bytes long (otherwise left as it was); the scrap
    // column unsigned as a float (0 when absent); pro victories 0.
    void ReadRow(const NetStatRow& row);
    // 11 integers and 1 float; new entries 0.
    void Resize();
    // Statistic i (0-11) as the challenges count it: the integers as they
    // are, the scrap + 0.5 truncated (saturating).
    uint32_t Statistic(uint32_t i) const;
    // The same integers and float (ids are not compared).
    static bool StatsEqual(const RegimentStats& a, const RegimentStats& b);

    uint32_t guidLow = 0;
    uint32_t guidHigh = 0;
    Array<uint32_t> intStats = Array<uint32_t>(kMEMTAG_Container);
    Array<float> floatStats = Array<float>(kMEMTAG_Container);
};

class RegimentManager : public Object {
    YX_RECORD_DECLARE(RegimentManager)
public:
    static constexpr uint32_t kMaxMembers = 11;
    // Rows asked for per refresh.
    static constexpr int32_t kPageSize = 11;
    // The refresh's answer without a profile.
    static constexpr int32_t kNoProfile = 5;

    static const AttributeList& GetAttributeList();

    RegimentManager();
    RegimentManager(const RegimentManager& other);
    RegimentManager& operator=(const RegimentManager& other);
    virtual ~RegimentManager();

    // At profile initialisation: the challenge tables, then Normalise.
    void Init();
    // After every read of the record: members with a zero id half go, at
    // most 11 stay; the members' and the totals' statistics, and both
    // awarded counts (12), take their sizes.
    void Normalise();

    // The first n slots of setup (n: its human players); an empty slot has
    // the set-up's own id. reset: both snapshots and the own index cleared,
    // the start snapshot filled (and the local player added to an empty
    // regiment); otherwise the end snapshot is appended to. Needs a
    // profile.
    void TakeSnapshot(const SetupData& setup, bool reset, uint64_t ownId);
    // Adds the session's players (all of them with addAll, else those who
    // are members already) and asks for the members' rows. 5 without a
    // profile; else 0 or the view's code when neither the request nor the
    // profile's own rows serve.
    int32_t Refresh(bool addAll);
    // Once a frame: runs the view and, when its reader is done with the
    // pending refresh, recomputes the totals and grants the levels.
    void Tick();

    // The local player at position 0 with the start snapshot's entry at
    // index (zero statistics without one); at most 11 stay.
    void AddSelf(int32_t index);
    // The entry's player moves (or comes in) at position 1; at most 11
    // stay.
    void AddMember(const RegimentStats& entry);
    // The local player's position; -1 when absent or without a profile.
    int32_t FindSelf() const;
    // A copy of member i; a zero record out of range.
    RegimentStats GetMember(int64_t i) const;
    // The display name of member i's row; for member 0 without a row the
    // local player's persona name; "" without a view or out of range.
    String GetMemberName(int64_t i) const;
    // Column 37 of member i's row; 1 without a view, a row or the value.
    int32_t GetMemberLevel(int64_t i) const;
    // The view's state: 0 idle or no view, 1 working, 2 finished, 3 failed.
    int32_t RequestState() const;
    bool IsPending() const { return m_pending; }

    // ---- The challenges (regiment_challenges.cpp).
    // The level of each statistic: the leading levels whose amount the
    // statistic reaches.
    static std::array<uint32_t, kRCST_Num> ComputeLevels(const RegimentRewardTable& table, const RegimentStats& total);
    // Grants the levels reached and not yet rewarded, statistic by
    // statistic and level by level; without a profile they count as
    // rewarded with nothing granted.
    void AwardLevels(bool personal);
    // Level (0: the first) of a statistic's challenge; false, null and
    // zeros when either does not exist.
    static bool GetChallengeReward(int64_t level, bool personal, int64_t statistic, MechItemRef& mech,
                                   uint32_t& experience, uint32_t& cash);
    static const RegimentRewardTable& GetRewardTable(bool personal) { return RegimentChallengeTable(personal); }

    const Array<RegimentStats>& Members() const { return regiment; }
    const RegimentStats& OldTotal() const { return m_oldTotal; }
    const RegimentStats& OldPersonalTotal() const { return m_oldPersonalTotal; }
    const Array<RegimentStats>& StartSnapshot() const { return m_start; }
    const Array<RegimentStats>& EndSnapshot() const { return m_end; }
    int32_t OwnIndex() const { return m_ownIndex; }
    const OxilLeaderboard* Leaderboard() const { return m_leaderboard.get(); }

    // ---- Saved with the extended record.
    Array<RegimentStats> regiment{kMEMTAG_Container};
    RegimentStats playerTotal;
    RegimentStats playerPersonalTotal;
    Array<uint32_t> levelsAwarded = Array<uint32_t>(kMEMTAG_Container);
    Array<uint32_t> personalLevelsAwarded = Array<uint32_t>(kMEMTAG_Container);

private:
    void CopySaved(const RegimentManager& other);
    void Recompute();
    // The member whose id is id; -1 when none.
    int32_t FindMember(uint64_t id) const;
    // The view's row of user id; null without one.
    const NetStatRow* RowOf(uint64_t id) const;
    void Grant(const RegimentChallengeReward& reward) const;

    RegimentStats m_oldTotal;
    RegimentStats m_oldPersonalTotal;
    Array<RegimentStats> m_start{kMEMTAG_Container};
    Array<RegimentStats> m_end{kMEMTAG_Container};
    std::unique_ptr<OxilLeaderboard> m_leaderboard;
    bool m_pending = false;
    int32_t m_ownIndex = -1;
};

}  // namespace Yx
