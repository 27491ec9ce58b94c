// The rules' words of the tick state checksum. Tables (mission children,
// statistics) are summed entry by entry, so that their slot order never
// enters; everything else goes in its fixed order.
#include <cstring>

#include "game/rules/game_rules.h"
#include "game/rules/mission.h"
#include "game/rules/respawn_entries.h"
#include "game/rules/stat_list.h"
#include "game/rules/vantor_rules.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "object/entity/sync_state.h"
#include "object/reflection/rtti_type.h"

namespace Yx {

namespace {

// Folds the rules' state into a checksum that peers can compare. HashGameRulesSyncState picks the
// session's rules, whose HashSyncState feeds the mission tree, the respawn entries and the
// statistics into one running hash, with the wave state added for VantorRules. Each mission or
// statistic gets a hash of its own first, and these are added up as unsigned words. Since each
// word enters at a fixed place, a field added, dropped or moved changes the result, and all peers
// must run the same sequence.
uint32_t MissionHash(const Mission& mission) {
    SyncStateHash hash;
    hash.NameOf(mission.GetName());
    hash.Int(mission.Status());
    hash.Int(mission.EndReason());
    // Three flags share one word, one bit each: a mission that is ended and optional but not
    // completed gives 1 | 4 = 5.
    hash.Word(uint32_t(mission.IsEnded()) | uint32_t(mission.IsCompleted()) << 1 |
              uint32_t(mission.IsOptional()) << 2);
    // Unsigned addition wraps without error and gives the same sum in any order, so two peers
    // agree even when their tables hold the children in different slots.
    uint32_t children = 0;
    for (const auto& child : mission.Children())
        if (child.value != nullptr)
            children += MissionHash(*child.value);
    hash.Word(children);
    return hash.Value();
}

// The local player's own statistics (its index and team, whether the win
// is its first) differ between peers by design.
bool IsLocalStat(const Name& name) {
    for (const char* local : {"MyPlayerID", "MyTeam", "FirstTimeWin"})
        if (std::strcmp(name.CStr(), local) == 0)
            return true;
    // A name that differs in case or length is not local and does enter the checksum.
    return false;
}

// Only the value is fed, not its type: an int32_t of 1 and a TeamType of 1 both go in as Int(1).
// The tests ask for the exact type, so a type not listed here falls to the constant at the end,
// and changes to such a value go unseen by the checksum.
void HashValue(SyncStateHash& hash, const Any& value) {
    if (const bool* b = value.IsExactly<bool>() ? value.Get<bool>() : nullptr)
        hash.Bool(*b);
    else if (value.IsExactly<int32_t>())
        hash.Int(*value.Get<int32_t>());
    else if (value.IsExactly<uint32_t>())
        hash.Word(*value.Get<uint32_t>());
    else if (value.IsExactly<float>())
        hash.Float(*value.Get<float>());
    else if (value.IsExactly<TeamType>())
        hash.Int(int32_t(*value.Get<TeamType>()));
    else if (value.IsExactly<String>())
        hash.Text(value.Get<String>()->CStr());
    else
        hash.Word(0xFFFFFFFFu);  // a record (loadout, identity): set up before the game, not ticked
}

uint32_t StatTableHash(const StatTable& table) {
    uint32_t sum = 0;
    for (const auto& entry : table) {
        // Skipped before anything is added, so a table holding only local entries sums to 0, like
        // an empty one.
        if (IsLocalStat(entry.key))
            continue;
        SyncStateHash hash;
        hash.NameOf(entry.key);
        // The count goes ahead of the values, so the length of the list is part of the entry's
        // hash.
        hash.Word(entry.value.values.Count());
        for (const Any& value : entry.value.values)
            HashValue(hash, value);
        sum += hash.Value();
    }
    return sum;
}

void HashStatStore(SyncStateHash& hash) {
    hash.Word(StatTableHash(StatStore::Game()));
    // Unlike the entries within a table, the tables are taken in array order, so it matters which
    // team or player holds which statistics.
    for (const Array<StatTable>* tables : {&StatStore::Teams(), &StatStore::Players()}) {
        hash.Word(tables->Count());
        for (const StatTable& table : *tables)
            hash.Word(StatTableHash(table));
    }
}

}  // namespace

void GameRules::HashSyncState(SyncStateHash& hash) const {
    hash.Int(m_activePlayers);
    hash.Word(m_players.Count());
    // Handles are used because entity addresses differ from one process to the next.
    for (const EntityRef& player : m_players)
        hash.Int(player.Handle());
    hash.Int(m_playerStartSet);
    hash.Float(m_autoSaveCountdown);
    // Only the number of completed missions enters here, not which ones they were.
    hash.Word(m_completedPrimary.Count());
    hash.Word(m_completedSecondary.Count());
    // Missing root missions put in a 0, which keeps the number of words the same.
    hash.Word(m_rootMission != nullptr ? MissionHash(*m_rootMission) : 0u);
    hash.Word(m_respawnEntries.Count());
    for (const RespawnEntry& entry : m_respawnEntries) {
        hash.Int(entry.entity.Handle());
        hash.Int(entry.team);
        hash.Int(entry.playerIndex);
        hash.Float(entry.timer);
    }
    HashStatStore(hash);
}

void VantorRules::HashSyncState(SyncStateHash& hash) const {
    // The base words come first, so both kinds of rules begin with the same sequence.
    GameRules::HashSyncState(hash);
    hash.Int(m_phase);
    hash.Int(m_introStep);
    hash.Float(m_phaseTimer);
    hash.Int(m_outcome);
    // Not the exit request: it follows this machine's session state.
    hash.Word(uint32_t(m_won) | uint32_t(m_resultsTimerExpired) << 1);
    hash.Int(m_markerCountdown);
    hash.Int(m_commander.Handle());
    hash.Int(m_companion.Handle());
    // The amount is split into a low and a high word: 4294967301 gives 5 and then 1. Widening to
    // an unsigned type before the shift keeps a negative amount well defined.
    hash.Word(uint32_t(m_cashAwarded));
    hash.Word(uint32_t(uint64_t(m_cashAwarded) >> 32));
    hash.Float(m_resultsDelay);
    hash.Word(m_derezEntries.Count());
    for (const DerezEntry& entry : m_derezEntries) {
        hash.Float(entry.x);
        hash.Float(entry.z);
        hash.Float(entry.seconds);
    }
    // The spawn manager's words come last, so stopping here leaves the earlier ones as they are.
    // New fields of the rules themselves belong above this test, or they would be left out
    // whenever there is no manager.
    if (m_spawnManager == nullptr)
        return;
    const SpawnManager& spawn = *m_spawnManager;
    // One bit per flag: enabled and eventsAllowed alone give 1 | 4 = 5. A new flag needs a bit of
    // its own.
    hash.Word(uint32_t(spawn.enabled) | uint32_t(spawn.paused) << 1 | uint32_t(spawn.eventsAllowed) << 2 |
              uint32_t(spawn.waveCompleteShown) << 3 | uint32_t(spawn.firstSpawnAnnounced) << 4 |
              uint32_t(spawn.victoryCuePlayed) << 5);
    hash.Int(spawn.configuration);
    hash.Int(spawn.state);
    hash.Int(spawn.waveCount);
    hash.Int(spawn.currentWave);
    hash.Int(spawn.chosenIndex);
    hash.Int(spawn.chosenDefinition);
    hash.Int(spawn.previousRepeatGroup);
    hash.Int(spawn.majorEventCursor);
    hash.Int(spawn.majorEventCountdown);
    hash.Float(spawn.flavorEventTimer);
    hash.Int(spawn.alarmCountdown);
    hash.Float(spawn.intensity);
    hash.Int(spawn.calmChatterCountdown);
    hash.Float(spawn.stateTimer);
    hash.Float(spawn.postWaveDelay);
    hash.Int(spawn.enemyCount);
    hash.Float(spawn.overrideIntensity);
    hash.Word(spawn.missileIndex);
    hash.Word(spawn.runners.Count());
    for (const SpawnManager::SubWaveRunner& runner : spawn.runners) {
        hash.Float(runner.spawnRate);
        hash.Float(runner.timer);
        hash.Float(runner.remaining);
        hash.Int(runner.nextEnemy);
        hash.Int(runner.subWaveIndex);
    }
    hash.Word(spawn.spawnPositions.Count());
    for (const SpawnManager::SpawnPosition& position : spawn.spawnPositions) {
        // The marker fields of a spawn position are left out, because they advance only where a
        // local HUD draws them and so differ between machines.
        hash.Int(position.countdown);
        hash.Word(uint32_t(position.done) | uint32_t(position.used) << 1);
    }
    hash.Word(spawn.defenseTargets.Count());
    for (const SpawnManager::DefenseTarget& target : spawn.defenseTargets) {
        hash.Int(target.entity.Handle());
        hash.Bool(target.destroyed);
    }
    const SpawnEvent* event = spawn.CurrentEvent();
    // The presence of an event is fed first, so a missing event still leaves a word in the
    // checksum.
    hash.Bool(event != nullptr);
    if (event != nullptr) {
        hash.NameOf(event->GetType().GetName());
        hash.Bool(event->Active());
        hash.Int(event->PauseTicks());
    }
}

void HashGameRulesSyncState(SyncStateHash& hash) {
    // Tested before the session is dereferenced below; without an active session nothing is added.
    if (!IsNetSessionActive())
        return;
    const auto* rules = dynamic_cast<const GameRules*>(GetCurrentGameSession()->Rules());
    if (rules == nullptr)
        return;
    // The derived type is tried first, since every VantorRules is also a GameRules and would
    // otherwise match the general case.
    if (const auto* game = dynamic_cast<const VantorRules*>(rules))
        game->HashSyncState(hash);
    else
        rules->HashSyncState(hash);
}

}  // namespace Yx
