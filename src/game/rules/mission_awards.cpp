// The mission rules' awards: the outcome reported to the profile, the
// game-start statistics of the players' progress, experience with ranks,
// medals and best waves, the loot and cash queued during the mission and
// granted at the results, and the boss and survival achievements.
#include <limits>

#include "core/trace.h"
#include "game/mechs/data/pilot_wear_items.h"
#include "game/mechs/data/war_chest.h"
#include "game/rules/data/experience.h"
#include "game/rules/mission_outcome.h"
#include "game/rules/stat_list.h"
#include "game/rules/vantor_rules.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "net/rules_level_list.h"
#include "profile/data/achievement_ids.h"
#include "profile/game_profile.h"
#include "ui/oxil_hud.h"

namespace Yx {

namespace {

Name AwardStat(const char* text) { return Name::Intern(text, -1, kNAME_Keep); }

ExtendedOxilProfileData* LocalExtendedData() {
    GameProfile* profile = GameProfile::GetLocal();
    return profile != nullptr ? profile->Extended() : nullptr;
}

// The extended record of player's set-up entry, or null.
ExtendedOxilProfileData* ProgressEntry(GameSession* session, int32_t player) {
    // A player number is also the index of its set-up entry, so this one test bounds both. The
    // negative case is ruled out before the casts to unsigned.
    if (session == nullptr || player < 0 || uint32_t(player) >= session->Setup().PlayerCount())
        return nullptr;
    return ExtendedOxilProfileData::Of(&session->Setup().Players()[uint32_t(player)]);
}

// The level experience of player: cut at the cap, added to the record and
// "LevelXP", "TotalXP" set to the record's.
void AwardLevelXP(int32_t player, ExtendedOxilProfileData& record, uint32_t amount) {
    const uint32_t cap = Experience::GetXPCap();
    // A record already at or above the cap gets no room, so the subtraction cannot wrap and the
    // record is never lowered. With a cap of 1000 and 950 held, an award of 200 is cut to 50. With
    // 1200 held it is cut to 0 and the record stays at 1200.
    const uint32_t room = record.xp < cap ? cap - record.xp : 0u;
    if (amount > room)
        amount = room;
    record.xp += amount;
    uint32_t levelXP = 0;
    if (StatTable* stats = PlayerStats(player))
        stats->Get(AwardStat("LevelXP"), levelXP);
    // "LevelXP" grows by the cut amount on top of what it held, while "TotalXP" is replaced by the
    // record's value. After an earlier 100, an award of 50 leaves 150 here.
    SetPlayerStat(player, AwardStat("LevelXP"), levelXP + amount);
    SetPlayerStat(player, AwardStat("TotalXP"), record.xp);
}

// Stores value under key when it is greater than the stored one (0 when
// absent).
void KeepBest(HashTable<uint32_t, uint32_t>& table, uint32_t key, uint32_t value) {
    const uint32_t* stored = table.Find(key);
    // An absent key counts as 0, so a value of 0 is never stored and creates no entry. Equal
    // values leave the table untouched.
    if (value > (stored != nullptr ? *stored : 0u))
        table.Set(key, value);
}

// The mission's loot table (loaded blocking), unset without a session or
// when it does not load.
LootTableRef CurrentLootTable() {
    const GameSession* session = GetCurrentGameSession();
    // A map ID of 0 counts as no map. The mission ID is tested for sign because it is cast to
    // unsigned below, where -1 would become a huge ID.
    if (session == nullptr || session->Setup().Game().mapID == 0 || session->Setup().Game().missionID < 0)
        return LootTableRef();
    return LootTableInfo::GetLootTable(uint32_t(session->Setup().Game().mapID),
                                       uint32_t(session->Setup().Game().missionID));
}

// Each item into the chest (unread) and a copy into "Loot".
void AwardItems(PlayerWarChest& chest, const Array<MechItemRef>& items) {
    for (const MechItemRef& ref : items) {
        // References that give no item are skipped here, which lets callers queue and pass them on
        // untested.
        const MechItem* item = ref.Get();
        if (item == nullptr)
            continue;
        WarChest::AddItem(chest, item->lootID, true);
        StatStore::Game().Set(AwardStat("Loot"), *item, true);
    }
}

}  // namespace

// The progress is taken from the local player's set-up entry in the session, the same record
// UpdateExperience changes. What that method adds is therefore in the record only once it has run.
// Without a local profile or a set-up entry nothing is reported.
void VantorRules::ReportOutcomeToProfile(int32_t outcome) {
    GameProfile* profile = GameProfile::GetLocal();
    ExtendedOxilProfileData* ext = profile != nullptr ? profile->Extended() : nullptr;
    const ExtendedOxilProfileData* record = ProgressEntry(GetCurrentGameSession(), GetLocalPlayerIndex());
    if (ext == nullptr || record == nullptr)
        return;
    // A won mission also keeps the loadout played, with its items.
    ext->AdoptProgress(record, outcome == kOutcome_Won ? 1 : 0);
}

void VantorRules::PublishSessionStats(const SetupData& setup) {
    GameRules::PublishSessionStats(setup);
    for (uint32_t i = 0; i < setup.PlayerCount(); ++i) {
        const PlayerSetupData& entry = setup.Players()[i];
        const ExtendedOxilProfileData* record = ExtendedOxilProfileData::Of(&entry);
        // Entries that are not human, or that carry no extended record, get no starting
        // statistics.
        if (entry.kind != kST_Human || record == nullptr)
            continue;
        const int32_t player = int32_t(i);
        // The first write doubles as the test that this player exists in the game, so the later
        // writes for the same player need no check of their own.
        if (!SetPlayerStat(player, AwardStat("InitialXP"), record->xp))
            continue;  // beyond the game's players (logged)
        SetPlayerStat(player, AwardStat("InitialCash"), record->warChest.credits);
        HeadType head = kHDT_None;
        // Only the first outfit decides the pilot shown. Without outfits, or when its head item is
        // not found, the type stays kHDT_None and is still published.
        if (!record->outfits.IsEmpty())
            if (const Head* item = FindMechItemAs<Head>(record->outfits[0].headID))
                head = item->type;
        SetPlayerStat(player, AwardStat("PlayerPilot"), head);
    }
    // A mission ID of 0 or below is published as 0, since the statistic is unsigned.
    StatStore::Game().SetUInt(AwardStat("Mission"), setup.Game().missionID > 0 ? uint32_t(setup.Game().missionID) : 0u);
}

// Goes through the game's players and updates each one's set-up record together with the matching
// statistics. An unknown level or mission awards nothing to anyone. It also sets firstTimeWin,
// which GrantLoot passes to the victory roll, so this has to run before GrantLoot.
void VantorRules::UpdateExperience(int32_t levelId, int32_t missionId) {
    RulesMissionInfo mission;
    RulesLevelInfo level;
    const RulesLevelList& levels = GetRulesLevelList();
    if (levelId < 0 || missionId < 0 || !levels.FindLevel(uint32_t(levelId), level) ||
        !levels.FindMission(uint32_t(levelId), uint32_t(missionId), mission))
        return;
    const uint32_t key = MissionKey(uint32_t(levelId), uint32_t(missionId));
    GameSession* session = GetCurrentGameSession();
    const int32_t local = GetLocalPlayerIndex();
    StatTable& game = StatStore::Game();
    for (uint32_t i = 0; i < PlayerCount(); ++i) {
        const int32_t player = int32_t(i);
        ExtendedOxilProfileData* entry = ProgressEntry(session, player);
        if (entry == nullptr)
            continue;
        ExtendedOxilProfileData& record = *entry;
        AwardLevelXP(player, record, mission.xpValue);
        // The rank is worked out from the record after the experience was added, so a rank reached
        // by this award already shows.
        SetPlayerStat(player, AwardStat("LatestRank"), Experience::GetRankFromXP(record.xp));
        const uint32_t hq = HealthPercent(m_spawnManager->GetDefenseHealthFraction());
        const float bossSeconds = bossTimer;
        if (player == local) {
            // This must be read before RaiseGateMedal below. Once a medal is stored for the
            // mission, the test for 0 would fail and a first win would look like a repeat.
            firstTimeWin = record.GetGateMedal(uint32_t(levelId), uint32_t(missionId)) == 0;
        }
        const MissionMedalTypes medal = ComputeMedal(hq, &mission, bossSeconds);
        record.RaiseGateMedal(uint32_t(levelId), uint32_t(missionId), medal);
        // A wave count below 0 (a skip to wave 0) is no best wave: compared
        // unsigned it would stand above every stored one for good.
        const int32_t waves = m_spawnManager->currentWave - 1;
        if (waves >= 0)
            KeepBest(record.wavesCompleted, key, uint32_t(waves));
        game.SetUInt(AwardStat("HQHealth"), hq);
        game.Set(AwardStat("BossTimer"), bossSeconds);
        SetPlayerStat(player, AwardStat("Medal"), medal);
        // The statistic is signed and takes the count as it is, so a current wave of 0 publishes
        // -1 although the record was left alone. A current wave of 5 publishes 4.
        game.Set(AwardStat("WaveCompleted"), waves);
        game.Set(AwardStat("FirstTimeWin"), firstTimeWin);
    }
}

// Only queues the table and shows the pickup on the HUD at once. The roll happens in GrantLoot,
// which passes over references that give no table.
void VantorRules::AwardLootFromTable(const LootTableRef& table, int32_t iconIndex) {
    m_awardedLootTables.PushBack(table);
    if (OxilHud* hud = OxilHud::GetLocal())
        hud->ShowLootGet(iconIndex);
}

void VantorRules::AwardSpecificLoot(const MechItemRef& item, int32_t iconIndex) {
    m_awardedItems.PushBack(item);
    if (OxilHud* hud = OxilHud::GetLocal())
        hud->ShowLootGet(iconIndex);
}

// Adds the mission's victory rolls to the count that GrantLoot later uses, then awards the table's
// cash. Each call adds again, and without a loot table neither rolls nor cash are given.
void VantorRules::AwardVictoryLoot() {
    const Yx::LootTable* table = CurrentLootTable().Get();
    if (table == nullptr)
        return;
    const uint32_t count = table->numLootOnVictory;
    // The sum stops at the largest int32_t instead of overflowing. In the usual case the count
    // fits: 3 rolls held and 2 from the table give 5.
    const uint32_t room = uint32_t(std::numeric_limits<int32_t>::max() - victoryLootCount);
    victoryLootCount += int32_t(count < room ? count : room);
    AwardCash(-1);
}

// A negative amount stands for the cash of the mission's loot table, cut to the int32_t range, or
// 0 without a table. Unlike loot, the credits go into the local profile's chest at once and do not
// wait for GrantLoot.
void VantorRules::AwardCash(int32_t amount) {
    if (amount < 0) {
        const Yx::LootTable* table = CurrentLootTable().Get();
        const uint32_t cash = table != nullptr ? table->cash : 0u;
        amount = cash > uint32_t(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                       : int32_t(cash);
    }
    // The running sum grows even when there is no local profile to credit.
    m_cashAwarded += amount;
    ExtendedOxilProfileData* ext = LocalExtendedData();
    if (ext == nullptr)
        return;
    WarChest::AddCredits(ext->warChest, uint32_t(amount));
    StatStore::Game().Set(AwardStat("CashAward"), amount);
}

// Grants the victory rolls, then one roll per queued table, then the queued items as they are.
// Neither the queues nor victoryLootCount are reset here, so a second call would grant everything
// again. Without a local profile nothing is rolled.
void VantorRules::GrantLoot() {
    ExtendedOxilProfileData* ext = LocalExtendedData();
    if (ext == nullptr)
        return;
    Array<MechItemRef> items;
    if (victoryLootCount > 0)
        if (const Yx::LootTable* table = CurrentLootTable().Get()) {
            // The same array serves every roll and is granted whole after each one, so this relies
            // on Roll replacing its contents. If it appended, earlier items would be granted
            // twice.
            table->Roll(items, uint32_t(victoryLootCount), firstTimeWin);
            AwardItems(ext->warChest, items);
        }
    for (const LootTableRef& ref : m_awardedLootTables)
        if (const Yx::LootTable* table = ref.Get()) {
            // Tables queued during the mission are rolled once each and never count as a first
            // win.
            table->Roll(items, 1, false);
            AwardItems(ext->warChest, items);
        }
    AwardItems(ext->warChest, m_awardedItems);
}

void VantorRules::UnlockBossAchievement(int32_t theater) {
    GameProfile* profile = GameProfile::GetLocal();
    if (profile == nullptr || theater < kCTT_Europe || theater > kCTT_MarsBoss)
        return;
    struct TheaterAchievements {
        int32_t single;
        int32_t multiplayer;  // kACHV_DEFAULT: none
    };
    static const TheaterAchievements kByPair[] = {
        {kACHV_PROG_EUROPE, kACHV_MP_EUROPE},
        {kACHV_PROG_AFRICA, kACHV_MP_AFRICA},
        {kACHV_PROG_PACIFIC, kACHV_MP_PACIFIC},
        {kACHV_DLC_PROG_MARS, kACHV_DEFAULT},
    };
    // Two consecutive theater values share one row: 2 and 3 both give index 1, the Africa row. The
    // four rows cover values up to 7, so a theater added to the enum needs a row here as well as a
    // wider range test above.
    const TheaterAchievements& unlock = kByPair[theater / 2];
    profile->UnlockAchievement(unlock.single);
    const GameSession* session = GetCurrentGameSession();
    // The multiplayer achievement comes on top of the single one, and only if more than one player
    // is connected at this moment.
    if (unlock.multiplayer != kACHV_DEFAULT && session != nullptr && session->ConnectedPlayerCount() > 1)
        profile->UnlockAchievement(unlock.multiplayer);
}

void VantorRules::UnlockSurvivalAchievement(int32_t missionType) {
    GameProfile* profile = GameProfile::GetLocal();
    if (profile == nullptr)
        return;
    // Other mission types unlock nothing.
    if (missionType == kCM_Swamp)
        profile->UnlockAchievement(kACHV_DLC_PROG_SURVIVAL_SWAMP);
    else if (missionType == kCM_Decoy)
        profile->UnlockAchievement(kACHV_DLC_PROG_SURVIVAL_SETTLEMENT);
}

}  // namespace Yx
