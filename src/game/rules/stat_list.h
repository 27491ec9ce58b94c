// The stat store: named, typed statistics of the running game, read by
// scripts, the HUD, the profile and the end-of-mission screens. The store
// holds the game table, the tables of teams 1 and 2 and one table per
// player index (the record types: game/rules/data/stat_table.h).
//
// Some statistics are the local player's ("MyPlayerID", "MyTeam") and
// differ between peers: nothing the Game world computes may read them.
//
// Threading: main thread only. The store lives for the whole program; the
// rules empty it when a game starts and ends.
#pragma once
#include <cstdint>

#include "game/rules/data/stat_table.h"

namespace Yx {

// The game's statistics.
class StatStore {
public:
    static StatTable& Game();
    // Team t's table is at index t - 1; only teams 1 and 2 have one.
    static Array<StatTable>& Teams();
    // One table per player index, grown as values are set.
    static Array<StatTable>& Players();

    // Empties the game table and frees the team and player tables.
    static void ClearAll();
};

// Empties every table of tables and frees the array.
void ClearStatTables(Array<StatTable>& tables);

// The player's table, growing the player tables to player + 1 when it has
// none; null (logged) for a player index outside 0 to kNetMaxPlayers - 1,
// so that no index from a set-up sizes the tables.
StatTable* GrowPlayerStats(int32_t player);
// The player's table, null when it has none.
StatTable* PlayerStats(int32_t player);

// Sets value in player's table (GrowPlayerStats); false when refused.
template <StatValue T>
bool SetPlayerStat(int32_t player, const Name& name, const T& value) {
    StatTable* table = GrowPlayerStats(player);
    if (table == nullptr)
        return false;
    table->Set(name, value);
    return true;
}
inline bool SetPlayerStat(int32_t player, const Name& name, const char* text) {
    return SetPlayerStat(player, name, String(text));
}

// Stores value as an unsigned int under name in team's table, for team 1
// or 2 only; other teams are ignored (false).
bool SetTeamStat(int32_t team, const Name& name, uint32_t value);
// Team 1's or 2's table, null when it has none.
StatTable* TeamStats(int32_t team);

}  // namespace Yx
