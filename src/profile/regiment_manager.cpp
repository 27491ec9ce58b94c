/*
 * Keeps a running count of what a group of players gained between two looks at their lifetime
 * statistics. The statistics stored in regiment are the baseline: Recompute subtracts them from
 * newer figures, adds the difference to playerTotal and stores the newer figures as the next
 * baseline. The calls build on each other: TakeSnapshot with reset, TakeSnapshot without it,
 * Refresh, then Tick until m_pending drops, which is where Recompute runs. Refresh only changes
 * the member list and starts the request, so the totals move later, in Tick. The active profile is
 * looked up anew on each use and may be null.
 */
#include "profile/regiment_manager.h"

#include <cmath>

#include "core/math_util.h"
#include "core/wstring.h"
#include "net/net_stat_row.h"
#include "net/setup_data.h"
#include "object/reflection/rtti_define.h"
#include "platform/online/platform_client.h"
#include "profile/game_layer_profile_access.h"
#include "profile/oxil_leaderboard.h"

namespace Yx {

namespace {

constexpr uint64_t kUint32Max = 0xFFFFFFFFull;

// The lifetime board's column of each integer statistic (pro victories
// have none).
constexpr uint32_t kIntColumns[RegimentStats::kIntStats - 1] = {
    kLBC_Stat007, 10, 11, 12, 13, 14, kLBC_Stat025, kLBC_Stat009, kLBC_Stat008, kLBC_Score,
};
// The table above writes five columns as plain numbers, 10 to 14. This check stops the build if
// the named columns on either side of that run move.
static_assert(kLBC_Stat020 == 10 && kLBC_Stat025 == 15);
constexpr uint32_t kScrapColumn = kLBC_Stat011;

// A row counts as the member's statistics when it holds any of these.
bool HoldsStatColumns(const NetStatRow& row) {
    // One column is enough. A row with none of them must not reach ReadRow in Recompute: it would
    // store zeros as the baseline, and a member with 500 kills who later shows 510 would add 510
    // instead of 10.
    constexpr uint32_t kColumns[] = {5, 6, 7, 8, 10, 11, 12, 13, 14, 15};
    for (uint32_t column : kColumns) {
        if (row.FindValue(column) != nullptr)
            return true;
    }
    return false;
}

// What a went up to b, added to t: integers as unsigned 32-bit differences
// (a value that went down adds nothing), sums saturating.
void AddGains(const RegimentStats& a, const RegimentStats& b, RegimentStats& t) {
    // Bounded by all three counts, so a record whose arrays are shorter than usual is compared
    // only as far as it goes.
    for (uint32_t i = 0; i < t.intStats.Count() && i < a.intStats.Count() && i < b.intStats.Count(); ++i) {
        if (b.intStats[i] < a.intStats[i])
            continue;
        // The sum is made in 64 bits so that it cannot wrap before the clamp: a total of
        // 4294967290 plus a gain of 10 is 4294967300, stored as 4294967295.
        const uint64_t sum = uint64_t(t.intStats[i]) + (b.intStats[i] - a.intStats[i]);
        t.intStats[i] = uint32_t(sum < kUint32Max ? sum : kUint32Max);
    }
    if (t.floatStats.IsEmpty() || a.floatStats.IsEmpty() || b.floatStats.IsEmpty())
        return;
    const float before = a.floatStats[0];
    const float after = b.floatStats[0];
    if (std::isfinite(before) && std::isfinite(after) && after >= before) {
        const float sum = t.floatStats[0] + (after - before);
        // Unlike the integers, a float sum that overflows is not clamped; the total keeps its
        // former value.
        if (std::isfinite(sum))
            t.floatStats[0] = sum;
    }
}

GameLayerProfileAccess* Profile() { return ActiveGameLayerProfile(); }

// The profile's regiment size, for the leaderboard's regiment scope.
int32_t ActiveRegimentSize() {
    GameLayerProfileAccess* profile = Profile();
    const RegimentManager* regiment = profile != nullptr ? profile->Regiment() : nullptr;
    return regiment != nullptr ? int32_t(regiment->regiment.Count()) : 0;
}
// Initialising this variable is what registers the callback. The former query it receives is not
// used here.
[[maybe_unused]] const OxilLeaderboard::RegimentSizeQuery s_previousSizeQuery =
    OxilLeaderboard::SetRegimentSizeQuery(&ActiveRegimentSize);

// array with item at position at (at most its count).
void InsertAt(Array<RegimentStats>& array, uint32_t at, const RegimentStats& item) {
    // The result is built apart and array stays untouched until the final move, so item may even
    // refer to one of its elements.
    Array<RegimentStats> result(kMEMTAG_Container);
    result.Reserve(array.Count() + 1);
    for (uint32_t i = 0; i < array.Count(); ++i) {
        if (i == at)
            result.PushBack(item);
        result.PushBack(array[i]);
    }
    // A position at or past the end appends. AddMember relies on this when it inserts at 1 into an
    // empty regiment: the entry lands at 0.
    if (at >= array.Count())
        result.PushBack(item);
    array = std::move(result);
}

void Trim(Array<RegimentStats>& members) {
    // Newcomers go in at the front, so the cut falls on the members at the back, those longest
    // without being moved up.
    if (members.Count() > RegimentManager::kMaxMembers)
        members.Resize(RegimentManager::kMaxMembers);
}

}  // namespace

YX_RECORD_DEFINE(RegimentStats)
YX_RECORD_DEFINE(RegimentManager)

const AttributeList& RegimentStats::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<RegimentStats, Object>([](AttributeDeclarer<RegimentStats>& d) {
        d.Member("GuidLow", &RegimentStats::guidLow);
        d.Member("GuidHigh", &RegimentStats::guidHigh);
        d.Member("IntStats", &RegimentStats::intStats);
        d.Member("FloatStats", &RegimentStats::floatStats);
    });
}

RegimentStats::RegimentStats() { Resize(); }

// The id 0x0000000500000007 becomes guidLow 7 and guidHigh 5; Id() joins them again.
RegimentStats::RegimentStats(uint64_t id) : guidLow(uint32_t(id)), guidHigh(uint32_t(id >> 32)) { Resize(); }

void RegimentStats::Resize() {
    intStats.Resize(kIntStats);
    floatStats.Resize(kFloatStats);
}

void RegimentStats::ReadRow(const NetStatRow& row) {
    Resize();
    // The column table has one entry fewer than intStats; the last integer, pro victories, is set
    // on its own below.
    for (uint32_t i = 0; i < kIntStats - 1; ++i) {
        int32_t value = 0;
        if (GameLeaderboard::ReadColumn(&row, kIntColumns[i], value))
            intStats[i] = uint32_t(value);
    }
    int32_t scrap = 0;
    // Going through uint32_t keeps values above 2^31 - 1 positive. A float holds whole numbers
    // exactly only up to 2^24, so larger amounts may be rounded.
    floatStats[0] = GameLeaderboard::ReadColumn(&row, kScrapColumn, scrap) ? float(uint32_t(scrap)) : 0.0f;
    intStats[kRCST_ProMissionVictories] = 0;
}

uint32_t RegimentStats::Statistic(uint32_t i) const {
    if (i < kRCST_ScrapCollected)
        return i < intStats.Count() ? intStats[i] : 0;
    if (i != kRCST_ScrapCollected || floatStats.IsEmpty())
        return 0;
    // Adding a half before truncation rounds to the nearest whole number: 99.5 counts as 100 and
    // reaches a level set at 100, while 99.4 counts as 99.
    const int64_t value = FloatToInt64Saturating(floatStats[0] + 0.5f);
    return value <= 0 ? 0 : uint32_t(value < int64_t(kUint32Max) ? value : int64_t(kUint32Max));
}

bool RegimentStats::StatsEqual(const RegimentStats& a, const RegimentStats& b) {
    if (a.intStats.Count() != b.intStats.Count() || a.floatStats.Count() != b.floatStats.Count())
        return false;
    for (uint32_t i = 0; i < a.intStats.Count(); ++i) {
        if (a.intStats[i] != b.intStats[i])
            return false;
    }
    for (uint32_t i = 0; i < a.floatStats.Count(); ++i) {
        // The comparison is exact, and a NaN makes two records differ even when one is a copy of
        // the other.
        if (a.floatStats[i] != b.floatStats[i])
            return false;
    }
    return true;
}

const AttributeList& RegimentManager::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<RegimentManager, Object>([](AttributeDeclarer<RegimentManager>& d) {
        // These five fields are the same ones CopySaved copies. A new saved field has to be added
        // in both places.
        d.Member("Regiment", &RegimentManager::regiment);
        d.Member("PlayerTotal", &RegimentManager::playerTotal);
        d.Member("PlayerPersonalTotal", &RegimentManager::playerPersonalTotal);
        d.Member("LevelsAwarded", &RegimentManager::levelsAwarded);
        d.Member("PersonalLevelsAwarded", &RegimentManager::personalLevelsAwarded);
    });
}

RegimentManager::RegimentManager() {
    levelsAwarded.Resize(kRCST_Num);
    personalLevelsAwarded.Resize(kRCST_Num);
}

// The members CopySaved leaves out get their in-class defaults here, so the new manager starts
// with no view and an own index of -1.
RegimentManager::RegimentManager(const RegimentManager& other) : Object(other) { CopySaved(other); }

RegimentManager& RegimentManager::operator=(const RegimentManager& other) {
    if (this != &other) {
        CopySaved(other);
        // An assigned-to manager may have been running, so what the copy constructor gets from the
        // defaults is reset by hand. Leftover snapshots or a pending refresh would otherwise be
        // applied to the newly copied regiment.
        m_oldTotal = RegimentStats();
        m_oldPersonalTotal = RegimentStats();
        m_start.Clear();
        m_end.Clear();
        m_leaderboard.reset();
        m_pending = false;
        m_ownIndex = -1;
    }
    return *this;
}

// Defined here and not in the header, because the unique_ptr needs the complete OxilLeaderboard
// type to destroy it.
RegimentManager::~RegimentManager() = default;

void RegimentManager::CopySaved(const RegimentManager& other) {
    regiment = other.regiment;
    playerTotal = other.playerTotal;
    playerPersonalTotal = other.playerPersonalTotal;
    levelsAwarded = other.levelsAwarded;
    personalLevelsAwarded = other.personalLevelsAwarded;
}

void RegimentManager::Init() {
    LoadRegimentChallengeTables();
    Normalise();
}

void RegimentManager::Normalise() {
    Array<RegimentStats> kept(kMEMTAG_Container);
    for (const RegimentStats& member : regiment) {
        // Both halves must be nonzero, so an id such as 7, whose high half is 0, is dropped. The
        // order is kept, and past the limit the later members go.
        if (member.guidLow == 0 || member.guidHigh == 0 || kept.Count() >= kMaxMembers)
            continue;
        kept.PushBack(member);
        kept[kept.Count() - 1].Resize();
    }
    regiment = std::move(kept);
    playerTotal.Resize();
    playerPersonalTotal.Resize();
    levelsAwarded.Resize(kRCST_Num);
    personalLevelsAwarded.Resize(kRCST_Num);
}

void RegimentManager::TakeSnapshot(const SetupData& setup, bool reset, uint64_t ownId) {
    // Without a profile even a reset leaves the old snapshots in place.
    if (Profile() == nullptr)
        return;
    if (reset) {
        m_start.Clear();
        m_end.Clear();
        m_ownIndex = -1;
    }
    Array<RegimentStats>& snapshot = reset ? m_start : m_end;
    const int32_t humans = setup.CountHumanPlayers();
    for (int32_t slot = 0; slot < humans; ++slot) {
        const PlayerSetupData* player = setup.GetPlayer(slot);
        const bool empty = player == nullptr || player->kind == kST_None;
        const uint64_t id = empty ? setup.nullGUID : player->guid;
        if (id == 0)
            continue;
        // The entry starts with zero statistics and is added even when no usable row follows, so
        // the player still takes a position in the snapshot.
        RegimentStats entry(id);
        const NetStatRowList* stats = empty ? nullptr : player->stats.get();
        if (stats != nullptr && !stats->rows.IsEmpty() && stats->rows[0].keys.Count() >= 2)
            entry.ReadRow(stats->rows[0]);
        // Read before the push, when the count is exactly the index the entry is about to get.
        if (id == ownId)
            m_ownIndex = int32_t(snapshot.Count());
        snapshot.PushBack(entry);
    }
    if (reset && regiment.IsEmpty())
        AddSelf(m_ownIndex);
}

int32_t RegimentManager::FindMember(uint64_t id) const {
    for (uint32_t i = 0; i < regiment.Count(); ++i) {
        if (regiment[i].Id() == id)
            return int32_t(i);
    }
    return -1;
}

void RegimentManager::AddSelf(int32_t index) {
    GameLayerProfileAccess* profile = Profile();
    if (profile == nullptr)
        return;
    const bool inSnapshot = index >= 0 && uint32_t(index) < m_start.Count();
    // Held by value, since the regiment is rearranged below. An index outside the start snapshot,
    // such as the default -1, falls back to the profile's user id with zero statistics.
    const RegimentStats self = inSnapshot ? m_start[uint32_t(index)] : RegimentStats(profile->LocalUserId());
    // A member needs both id halves.
    if (self.guidLow == 0 || self.guidHigh == 0)
        return;
    // The former entry goes before the new one comes in, so an id is never listed twice by this
    // call.
    const int32_t at = FindMember(self.Id());
    if (at >= 0)
        regiment.RemoveAt(uint32_t(at));
    InsertAt(regiment, 0, self);
    Trim(regiment);
}

void RegimentManager::AddMember(const RegimentStats& entry) {
    const int32_t at = FindMember(entry.Id());
    // Members already at the first two positions stay there and keep their stored statistics.
    if (at == 0 || at == 1)
        return;
    // Copied first, because entry may refer to an element of regiment that the removal below would
    // shift. With members P, A, B, adding B gives P, B, A, and adding C gives P, C, A, B.
    const RegimentStats member = entry;
    if (at > 1)
        regiment.RemoveAt(uint32_t(at));
    InsertAt(regiment, 1, member);
    Trim(regiment);
}

int32_t RegimentManager::FindSelf() const {
    const GameLayerProfileAccess* profile = Profile();
    const uint64_t id = profile != nullptr ? profile->LocalUserId() : 0;
    return id != 0 ? FindMember(id) : -1;
}

RegimentStats RegimentManager::GetMember(int64_t i) const {
    // Compared in 64 bits, so a negative or very large index is rejected before it is narrowed to
    // 32 bits.
    return i >= 0 && i < int64_t(regiment.Count()) ? regiment[uint32_t(i)] : RegimentStats();
}

int32_t RegimentManager::Refresh(bool addAll) {
    GameLayerProfileAccess* profile = Profile();
    if (profile == nullptr)
        return kNoProfile;
    if (regiment.IsEmpty() || FindSelf() < 0)
        AddSelf(m_ownIndex);
    // Both snapshots list the session's players in the same order; a longer
    // end snapshot has no start entries to add.
    const uint32_t entries = m_end.Count() < m_start.Count() ? m_end.Count() : m_start.Count();
    // Each addition goes in at position 1, so the last one ends up nearest the front: starting
    // from the player alone, X, Y and Z give player, Z, Y, X.
    for (uint32_t k = 0; k < entries; ++k) {
        if (addAll || FindMember(m_start[k].Id()) >= 0)
            AddMember(m_start[k]);
    }
    if (regiment.IsEmpty())
        return 0;
    // Saved before Recompute can change the total, so that the two can be compared afterwards. The
    // personal counterpart is saved in Recompute itself.
    m_oldTotal = playerTotal;
    if (!m_leaderboard) {
        m_leaderboard = std::make_unique<OxilLeaderboard>(PlatformClient::Get());
        m_leaderboard->SetScope(OxilLeaderboard::kScopeNone);
    }
    Array<uint64_t> ids(kMEMTAG_Container);
    for (const RegimentStats& member : regiment)
        ids.PushBack(member.Id());
    const int32_t code = m_leaderboard->RequestUsers(kPageSize, 0, ids);
    if (code != GameLeaderboard::kSent) {
        // When the request is not sent, the profile's own rows take the place of the answer. The
        // request's code is returned only if there are none.
        const NetStatRowList* own = profile->OwnStatRows();
        if (own == nullptr || own->rows.IsEmpty()) {
            m_pending = false;
            return code;
        }
        m_leaderboard->SetRows(*own);
    }
    // Nothing is computed yet, in either case; Tick sees this flag and the view's state and does
    // the rest.
    m_pending = true;
    return 0;
}

void RegimentManager::Tick() {
    if (!m_leaderboard)
        return;
    const PlatformClient& client = m_leaderboard->Client();
    // Only the pumping depends on the profile and the log-on. The state is still looked at below,
    // so a finished view is handled without them.
    if (Profile() != nullptr && client.HasUserInterface() && client.IsLoggedOn())
        m_leaderboard->Pump();
    if (!m_pending)
        return;
    const int32_t state = m_leaderboard->GetState();
    if (state == GameLeaderboard::kStateFinished || state == GameLeaderboard::kStateIdle) {
        // Cleared before the work so that one Refresh leads to one Recompute; a second run would
        // also overwrite m_oldPersonalTotal.
        m_pending = false;
        Recompute();
    } else if (state == GameLeaderboard::kStateFailed) {
        // The totals and awarded counts stay as they were, and the next Refresh starts a new
        // request.
        m_pending = false;
    }
}

const NetStatRow* RegimentManager::RowOf(uint64_t id) const {
    const NetStatRowList* rows = m_leaderboard ? m_leaderboard->Rows() : nullptr;
    if (rows == nullptr)
        return nullptr;
    for (const NetStatRow& row : rows->rows) {
        if (row.hasUser && row.user == id)
            return &row;
    }
    return nullptr;
}

void RegimentManager::Recompute() {
    const bool hasProfile = Profile() != nullptr;
    // A new list, so that removing a member never skips the next one.
    Array<RegimentStats> members(kMEMTAG_Container);
    for (const RegimentStats& member : regiment) {
        const uint64_t id = member.Id();
        int32_t inEnd = -1;
        // The end snapshot is searched first and wins over a leaderboard row for the same member.
        for (uint32_t e = 0; e < m_end.Count() && inEnd < 0; ++e) {
            if (m_end[e].Id() == id)
                inEnd = int32_t(e);
        }
        if (inEnd >= 0) {
            // With 100 kills stored and 130 in the end snapshot, the total rises by 30 and 130
            // becomes the stored value, so those 30 are not counted again next time.
            AddGains(member, m_end[uint32_t(inEnd)], playerTotal);
            members.PushBack(m_end[uint32_t(inEnd)]);
            continue;
        }
        const NetStatRow* row = RowOf(id);
        if (row != nullptr && HoldsStatColumns(*row)) {
            RegimentStats now(id);
            now.ReadRow(*row);
            AddGains(member, now, playerTotal);
            members.PushBack(now);
        } else if (!hasProfile) {
            // Without a profile the member stays with its former statistics. With one, a member
            // found in neither source leaves the regiment.
            members.PushBack(member);
        }
    }
    regiment = std::move(members);
    if (regiment.IsEmpty())
        return;
    // Done before the search for the player, so the regimental levels do not depend on the player
    // being a member.
    AwardLevels(false);
    if (FindSelf() < 0)
        return;
    // FindSelf answers 0 or more only when there is a profile, so the pointer needs no check here.
    const uint64_t self = Profile()->LocalUserId();
    for (uint32_t b = 0; b < m_start.Count(); ++b) {
        if (m_start[b].Id() != self)
            continue;
        m_oldPersonalTotal = playerPersonalTotal;
        // The two entries are paired by position, not by id, which relies on both snapshots
        // listing the players in the same order. A shorter end snapshot adds nothing.
        if (b < m_end.Count())
            AddGains(m_start[b], m_end[b], playerPersonalTotal);
        break;
    }
    // Runs even when the player was not in the start snapshot; the personal total is then
    // unchanged.
    AwardLevels(true);
}

String RegimentManager::GetMemberName(int64_t i) const {
    if (!m_leaderboard || i < 0 || i >= int64_t(regiment.Count()))
        return String();
    if (const NetStatRow* row = RowOf(regiment[uint32_t(i)].Id()))
        return row->name;
    WString name;
    const GameLayerProfileAccess* profile = Profile();
    // Only position 0 can fall back to the persona name, since that is where AddSelf puts the
    // local player.
    if (i == 0 && profile != nullptr && profile->GetPersonaName(name))
        return name.ToUtf8();
    return String();
}

int32_t RegimentManager::GetMemberLevel(int64_t i) const {
    if (!m_leaderboard || i < 0 || i >= int64_t(regiment.Count()))
        return 1;
    int32_t level = 1;
    // RowOf may answer null here, and it is passed on as it is; a failed read gives level 1.
    return GameLeaderboard::ReadColumn(RowOf(regiment[uint32_t(i)].Id()), kLBC_Level, level) ? level : 1;
}

int32_t RegimentManager::RequestState() const { return m_leaderboard ? m_leaderboard->GetState() : 0; }

}  // namespace Yx
