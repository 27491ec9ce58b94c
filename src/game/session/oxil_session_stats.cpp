// The end of a match for each human player (its statistics row and the
// leaderboards) and the resource locks of the players' current mechs and
// pilots. Main thread, outside the Game tick: nothing here is lock-step
// state.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/stream.h"
#include "core/trace.h"
#include "game/mechs/data/mech_item.h"
#include "game/rules/data/experience.h"
#include "game/rules/stat_list.h"
#include "game/session/oxil_session.h"
#include "game/session/oxil_setup_data.h"
#include "net/net_game_session.h"
#include "net/net_leaderboard.h"
#include "net/net_session.h"
#include "net/net_stat_row.h"
#include "profile/achievement_tracker.h"
#include "profile/data/achievement_ids.h"
#include "profile/game_layer_profile_access.h"
#include "profile/game_profile.h"
#include "resources/rs_clump.h"
#include "session/session_manager.h"
#include "platform/online/platform_client.h"
#include "sim/game_enums.h"

namespace Yx {

namespace {

// Keys of the lifetime columns, in the order the entry gets them.
constexpr uint32_t kKeyMissionsWon = 2;
constexpr uint32_t kKeyRank = 37;
constexpr uint32_t kKeySurvivalWaves = 38;
constexpr uint32_t kKeySurvivalWon = 39;
// The reason a session ends with when its game was won.
constexpr int32_t kGameOverWon = 1;

OxilLeaderboardUploads g_defaultUploads;
OxilLeaderboardUploads* g_uploads = nullptr;

// A statistic's latest value as a whole number: integers as they are, a
// float truncated toward zero (saturated, NaN 0); 0 when absent.
int64_t StatNumber(const StatTable* stats, const char* name) {
    if (stats == nullptr)
        return 0;
    const Name key = Name::Intern(name);
    if (uint32_t u = 0; stats->Get(key, u))
        return u;
    if (int32_t i = 0; stats->Get(key, i))
        return i;
    if (float f = 0.0f; stats->Get(key, f)) {
        if (!(std::fabs(f) < 2147483648.0f))
            return std::isnan(f) ? 0 : f > 0.0f ? INT32_MAX : INT32_MIN;
        return int64_t(std::trunc(f));
    }
    return 0;
}

// The sum as the column's 32-bit integer, held to its range.
int32_t Column(int64_t value) { return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

int32_t RowInt(const NetStatRow& row, uint32_t key) {
    const NetTypedParam* value = row.FindValue(key);
    if (value == nullptr || value->data.Count() != 4)
        return 0;
    int32_t out = 0;
    std::memcpy(&out, value->data.Data(), 4);
    return out;
}

// The first kind-0 row of list, added for the player (its id and name)
// when there is none.
NetStatRow& MatchRowOf(NetStatRowList& list, const PlayerSetupData& player) {
    if (NetStatRow* row = list.FindMatchRow())
        return *row;
    NetStatRow row;
    row.SetUser(&player.guid);
    row.name = player.name.ToUtf8();
    list.Merge(row);
    return *list.FindMatchRow();
}

// An item id when it names an item; -1 otherwise.
int32_t ItemId(int32_t id) { return id >= 0 && ResolveLootId(id).IsValid() ? id : -1; }

// The item of a weapon slot; -1 when the slot holds none.
int32_t SlotItem(const Loadout& loadout, int32_t slot) {
    const ItemSlot& record = Loadout::GetSlotItem(slot, loadout.items);
    return record.status == kSS_Valid ? ItemId(record.item) : -1;
}

// Keys 16-31: legs, chassis and paint job, the right shoulder's and arm's
// weapons, the left arm's, then the four emplacements.
void AddLoadoutColumns(const StatTable* stats, NetLeaderboardEntry& entry) {
    Loadout loadout;
    const bool held = stats != nullptr && stats->Get(Name::Intern("MechLoadout"), loadout);
    entry.SetInt32(17, held ? ItemId(loadout.legsID) : -1);
    entry.SetInt32(16, held ? ItemId(loadout.chassisID) : -1);
    entry.SetInt32(18, held ? ItemId(loadout.paintJobID) : -1);
    uint32_t key = 19;
    for (int32_t slot = kSLOT_RightShoulder1; slot <= kSLOT_RightArm3; ++slot)
        entry.SetInt32(key++, held ? SlotItem(loadout, slot) : -1);
    for (int32_t slot = kSLOT_LeftArm1; slot <= kSLOT_LeftArm3; ++slot)
        entry.SetInt32(key++, held ? SlotItem(loadout, slot) : -1);
    for (int32_t e = 0; e < kEMP_SLOT_Num; ++e) {
        const int32_t* id = held ? loadout.emplacements.Find(EmplacementSlots(e)) : nullptr;
        entry.SetInt32(key++, id != nullptr ? ItemId(*id) : -1);
    }
}

// Keys 32-36: hat, jacket, accessory, pants, head.
void AddOutfitColumns(const StatTable* stats, NetLeaderboardEntry& entry) {
    DriverOutfit outfit;
    const bool held = stats != nullptr && stats->Get(Name::Intern("DriverData"), outfit);
    const int32_t parts[] = {outfit.hatID, outfit.jacketID, outfit.accessoryID, outfit.pantsID, outfit.headID};
    uint32_t key = 32;
    for (const int32_t id : parts)
        entry.SetInt32(key++, held ? ItemId(id) : -1);
}

// The survival boards by the mission: 1, 2 and 3; none for another.
int32_t SurvivalBoard(int32_t mission) {
    switch (mission) {
    case 1:
        return kBoard_Survival;
    case 2:
        return kBoard_Swamp;
    case 3:
        return kBoard_Settlement;
    default:
        return -1;
    }
}

}  // namespace

const char* LeaderboardName(int32_t board) {
    switch (board) {
    case kBoard_Lifetime:
        return "LEADERBOARD_ID_LIFETIME";
    case kBoard_Survival:
        return "LEADERBOARD_ID_SURVIVAL";
    case kBoard_Swamp:
        return "LEADERBOARD_ID_SWAMP";
    case kBoard_Settlement:
        return "LEADERBOARD_ID_SETTLEMENT";
    default:
        return "";
    }
}

bool OxilLeaderboardUploads::IsLoggedOn() const {
    SessionManager* manager = SessionManager::Get();
    return manager != nullptr && manager->PlatformUser().IsLoggedOn();
}

bool OxilLeaderboardUploads::Queue(GameSession& session, int32_t player, const NetLeaderboardEntry& entry) {
    auto* net = dynamic_cast<NetGameSession*>(&session);
    NetSession* transport = net != nullptr ? net->GetNetSession() : nullptr;
    return transport != nullptr && transport->QueueLeaderboardUpload(player, entry);
}

OxilLeaderboardUploads& GetOxilLeaderboardUploads() { return g_uploads != nullptr ? *g_uploads : g_defaultUploads; }

OxilLeaderboardUploads* SetOxilLeaderboardUploads(OxilLeaderboardUploads* uploads) {
    OxilLeaderboardUploads* previous = g_uploads;
    g_uploads = uploads;
    return previous;
}

// ---- The end of a match.

bool OxilSession::SubmitPlayerStats(int32_t player) {
    PlayerSetupData* slot = m_self.Setup().GetPlayer(player);
    if (slot == nullptr)
        return false;
    const StatTable* stats = PlayerStats(player);
    NetLeaderboardEntry entry(kBoard_Lifetime);
    entry.name = LeaderboardName(kBoard_Lifetime);
    entry.uploadMode = kNetLeaderboardUpload_KeepBest;

    if (!slot->stats)
        slot->stats = std::make_unique<NetStatRowList>();
    NetStatRow& row = MatchRowOf(*slot->stats, *slot);

    // The lifetime columns: the row's previous values plus this match's.
    int32_t outcome = 0;
    const bool won = stats != nullptr && stats->Get(Name::Intern("Outcome"), outcome) && outcome == kMO_Win;
    const auto sum = [&](uint32_t key, std::initializer_list<const char*> names) {
        int64_t value = RowInt(row, key);
        for (const char* name : names)
            value += StatNumber(stats, name);
        return Column(value);
    };
    const int32_t missionsWon = Column(int64_t(RowInt(row, kKeyMissionsWon)) + (won ? 1 : 0));
    const int64_t totalXP = std::clamp<int64_t>(StatNumber(stats, "TotalXP"), 0, UINT32_MAX);
    const struct {
        uint32_t key;
        int32_t value;
    } lifetime[] = {
        {kKeyMissionsWon, missionsWon},
        {kKeyRank, int32_t(Experience::GetRankFromXP(uint32_t(totalXP)))},
        {4, sum(4, {"KillXP", "LevelXP"})},
        {5, sum(5, {"ScrapCollected"})},
        {6, sum(6, {"EmplacementsThrown", "EmplacementsUpgraded"})},
        {7, sum(7, {"PlayerKills"})},
        {8, sum(8, {"EmplacementKills"})},
        {9, sum(9, {"MatchTime"})},
        {10, sum(10, {"MachineGunKills"})},
        {11, sum(11, {"ShotgunKills"})},
        {12, sum(12, {"SniperRifleKills"})},
        {13, sum(13, {"GrenadeLauncherKills"})},
        {14, sum(14, {"ArtilleryCannonKills"})},
        {15, sum(15, {"BroadcasterKills"})},
    };
    for (const auto& column : lifetime)
        entry.SetInt32(column.key, column.value, column.key == kKeyMissionsWon);
    AddLoadoutColumns(stats, entry);
    AddOutfitColumns(stats, entry);

    // The local player's profile keeps its own copy of the row.
    const bool local = player == m_self.GetLocalPlayerIndex();
    GameProfile* profile = local ? GameProfile::GetLocal() : nullptr;
    NetStatRowList* own = profile != nullptr ? profile->StatResults() : nullptr;
    NetStatRow* mine = own != nullptr ? &MatchRowOf(*own, *slot) : nullptr;
    for (const auto& column : lifetime) {
        const NetTypedParam value = NetTypedParam::Int32(column.value);
        row.SetValue(column.key, value);
        if (mine != nullptr)
            mine->SetValue(column.key, value);
    }
    if (mine != nullptr)
        if (ExtendedOxilProfileData* extended = profile->Extended()) {
            NetStatRowList copy;
            copy.rows.PushBack(*mine);
            extended->CacheStats(copy);
        }

    OxilLeaderboardUploads& uploads = GetOxilLeaderboardUploads();
    if (!uploads.IsLoggedOn())
        return false;
    const bool queued = uploads.Queue(m_self, player, entry);
    if (!OxilSetupData::IsSurvivalMission(m_self.Setup()))
        return queued;
    const int32_t board = SurvivalBoard(m_self.Setup().Game().missionID);
    if (board < 0)
        return queued;
    int64_t waves = 0;
    if (uint32_t u = 0; StatStore::Game().Get(Name::Intern("WaveCompleted"), u))
        waves = u;
    else if (int32_t i = 0; StatStore::Game().Get(Name::Intern("WaveCompleted"), i))
        waves = i;
    entry.ClearValues();
    entry.id = board;
    entry.name = LeaderboardName(board);
    entry.SetInt32(kKeySurvivalWaves, Column(waves), true);
    entry.SetInt32(kKeySurvivalWon, missionsWon);
    return uploads.Queue(m_self, player, entry) && queued;
}

void OxilSession::DoRemovePlayer(int32_t player, int32_t) {
    const PlayerSetupData* slot = m_self.Setup().GetPlayer(player);
    if (slot != nullptr && slot->IsHuman())
        SubmitPlayerStats(player);
}

void OxilSession::DoEndMatch(int32_t outcome) {
    for (int32_t slot = 0; slot < m_self.CountSetupSlots(); ++slot) {
        const PlayerSetupData* player = m_self.Setup().GetPlayer(slot);
        if (player != nullptr && player->IsHuman() && m_self.IsPlayerConnected(slot))
            // Through the session's own hook, as a departure would.
            m_self.RemovePlayer(slot, outcome);
    }
}

void OxilSession::DoGameOver(int32_t reason) {
    GameLayerProfileAccess* profile = ActiveGameLayerProfile();
    if (reason != kGameOverWon || profile == nullptr)
        return;
    const int32_t connected = m_self.CountConnectedPlayers();
    if (connected == 4)
        profile->UnlockAchievement(kACHV_MP_4PLAYER);
    if (connected > 1)
        if (OxilAchievementTracker* tracker = profile->AchievementTracker())
            tracker->UpdateProgress(kACHV_MP_10MISSIONS, 1.0f);
}

// ---- Resource locks.

void OxilSession::ReleaseResourceLocks() {
    for (RsClumpInstance* lock : m_resourceLocks)
        ReleaseItemHold(lock);
    m_resourceLocks.Clear();
}

void OxilSession::RefreshResourceLocks() {
    Array<RsClumpInstance*> locks(kMEMTAG_TitleMisc);
    for (int32_t slot = 0; slot < m_self.CountSetupSlots(); ++slot) {
        const PlayerSetupData* player = m_self.Setup().GetPlayer(slot);
        const ExtendedOxilProfileData* record = ExtendedOxilProfileData::Of(player);
        if (record == nullptr)
            continue;
        if (const Loadout* loadout = record->CurrentLoadout())
            loadout->LockAllResources(locks);
        if (const DriverOutfit* parts = record->CurrentOutfit())
            for (int32_t id : {parts->headID, parts->hatID, parts->jacketID, parts->pantsID, parts->accessoryID})
                Loadout::LockItemResources(id, locks);
    }
    // Each locked resource's own key (its row), ascending and once.
    m_lockedKeys.Clear();
    for (const RsClumpInstance* lock : locks)
        for (uint32_t m = 0; m < lock->MemberCount(); ++m) {
            const RsRefBase member = lock->Member(m);
            if (!member.IsValid())
                continue;
            const uint32_t key = member.Row();
            auto at = std::lower_bound(m_lockedKeys.begin(), m_lockedKeys.end(), key);
            if (at != m_lockedKeys.end() && *at == key)
                continue;
            const uint32_t index = uint32_t(at - m_lockedKeys.begin());
            m_lockedKeys.PushBack(key);
            std::rotate(m_lockedKeys.begin() + index, m_lockedKeys.end() - 1, m_lockedKeys.end());
        }
    // The new locks are taken before the old go, so what both hold stays
    // loaded.
    ReleaseResourceLocks();
    m_resourceLocks = std::move(locks);
}

}  // namespace Yx
