/*
 * Keeps all statistics in one static store and hands out references and pointers into it. Setters
 * grow the team and player arrays on demand, while lookups answer null rather than grow them.
 * Don't hold a table pointer across a call that may grow or clear its array.
 */
#include "game/rules/stat_list.h"

#include "core/trace.h"
#include "net/net_message.h"

namespace Yx {

namespace {

// Team t's table sits at index t - 1.
constexpr int32_t kFirstTeamWithStats = 1;
constexpr int32_t kLastTeamWithStats = 2;

struct Store {
    StatTable game;
    Array<StatTable> teams{kMEMTAG_Stats};
    Array<StatTable> players{kMEMTAG_Stats};
};

// Built on the first call, so code running during static initialisation can already use it.
Store& TheStore() {
    static Store store;
    return store;
}

}  // namespace

StatTable& StatStore::Game() { return TheStore().game; }
Array<StatTable>& StatStore::Teams() { return TheStore().teams; }
Array<StatTable>& StatStore::Players() { return TheStore().players; }

void StatStore::ClearAll() {
    Store& store = TheStore();
    store.game.Clear();
    ClearStatTables(store.teams);
    ClearStatTables(store.players);
}

void ClearStatTables(Array<StatTable>& tables) {
    for (StatTable& table : tables)
        table.Clear();
    tables.SetCapacity(0, true);
}

StatTable* GrowPlayerStats(int32_t player) {
    if (player < 0 || uint32_t(player) >= kNetMaxPlayers) {
        Trace::Printf(TT_Gameplay, TL_Error, "Stats: no player %d (at most %u players)", player, kNetMaxPlayers);
        return nullptr;
    }
    Array<StatTable>& players = StatStore::Players();
    // Resizes only upwards, since a lower index must not cut off later players' tables. With 1
    // table, player 3 grows the array to 4, which gives players 1 and 2 tables too.
    if (players.Count() <= uint32_t(player) && !players.TryResize(uint32_t(player) + 1))
        return nullptr;
    return &players[uint32_t(player)];
}

StatTable* PlayerStats(int32_t player) {
    Array<StatTable>& players = StatStore::Players();
    // A table found here may hold nothing: it can exist because a higher index was set.
    return player >= 0 && uint32_t(player) < players.Count() ? &players[uint32_t(player)] : nullptr;
}

bool SetTeamStat(int32_t team, const Name& name, uint32_t value) {
    if (team < kFirstTeamWithStats || team > kLastTeamWithStats)
        return false;
    Array<StatTable>& teams = StatStore::Teams();
    // Setting team 2 first makes 2 tables, so team 1 then has one as well.
    if (teams.Count() < uint32_t(team) && !teams.TryResize(uint32_t(team)))
        return false;
    teams[uint32_t(team - kFirstTeamWithStats)].SetUInt(name, value);
    return true;
}

StatTable* TeamStats(int32_t team) {
    Array<StatTable>& teams = StatStore::Teams();
    // Team t needs at least t tables: with one table, team 1 is found and team 2 gives null.
    if (team < kFirstTeamWithStats || team > kLastTeamWithStats || uint32_t(team) > teams.Count())
        return nullptr;
    return &teams[uint32_t(team - kFirstTeamWithStats)];
}

}  // namespace Yx
