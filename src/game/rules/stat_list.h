// The stat store: named, typed statistics of the running game, read by
// scripts, the HUD, the profile and the end-of-mission screens. A statistic
// is a Name with a list of values (StatList); a stat table maps names to
// statistics. The store holds the game table, the tables of teams 1 and 2
// and one table per player index.
//
// Values are strictly typed: a read succeeds only for the exact type the
// value was set with (an int is not an unsigned int, a number set from a
// script is a float, a team value is not an int). The types a statistic may
// hold are those IsStatValue admits; later packages admit their records by
// specialising it.
//
// Some statistics are the local player's ("MyPlayerID", "MyTeam") and
// differ between peers: nothing the Game world computes may read them.
//
// Threading: main thread only. The store lives for the whole program; the
// rules empty it when a game starts and ends.
#pragma once
#include <cstdint>
#include <type_traits>

#include "core/array.h"
#include "core/hash_table.h"
#include "core/memory_tag.h"
#include "core/name.h"
#include "core/string.h"
#include "net/net_identity.h"
#include "net/setup_data.h"
#include "object/reflection/any.h"
#include "object/reflection/rtti_object.h"
#include "physics/world/collision_layers.h"

namespace Yx {

// The value types a statistic may hold.
template <class T>
struct IsStatValue : std::false_type {};
template <>
struct IsStatValue<bool> : std::true_type {};
template <>
struct IsStatValue<int32_t> : std::true_type {};
template <>
struct IsStatValue<uint32_t> : std::true_type {};
template <>
struct IsStatValue<float> : std::true_type {};
template <>
struct IsStatValue<String> : std::true_type {};
template <>
struct IsStatValue<TeamType> : std::true_type {};
template <>
struct IsStatValue<NetPlayerGUID> : std::true_type {};
// A player's loadout and pilot's outfit ("MechLoadout", "DriverData").
template <>
struct IsStatValue<SetupLoadout> : std::true_type {};

template <class T>
concept StatValue = IsStatValue<T>::value;

// One statistic: its values in the order they were set or added. A
// reflected object of RTTIObject's type (no type of its own).
class StatList : public RTTIObject {
public:
    StatList() = default;
    StatList(const StatList& other) = default;
    StatList(StatList&& other) noexcept : RTTIObject(other), values(std::move(other.values)) {}
    StatList& operator=(const StatList& other) = default;
    StatList& operator=(StatList&& other) noexcept {
        values = std::move(other.values);
        return *this;
    }

    // The value at index (-1: the last) when it holds exactly a T.
    template <StatValue T>
    bool Get(T& out, int32_t index = -1) const {
        const Any* value = At(index);
        if (value == nullptr || !value->IsExactly<T>())
            return false;
        out = *value->Get<T>();
        return true;
    }
    // The value at index (-1: the last), or null outside the list.
    const Any* At(int32_t index) const;

    Array<Any> values{kMEMTAG_Container};
};

// A stat table: statistics by name.
class StatTable : public HashTable<Name, StatList> {
public:
    StatTable() : HashTable(kMEMTAG_Stats) {}

    // Sets (replacing the first value; the others stay) or, with append,
    // adds a value; a statistic new to the table holds just that value.
    template <StatValue T>
    void Set(const Name& name, const T& value, bool append = false) {
        SetAny(name, Any::Make(value, kMEMTAG_Stats), append);
    }
    // Text is copied into a String value.
    void Set(const Name& name, const char* text, bool append = false) { Set(name, String(text), append); }
    void SetUInt(const Name& name, uint32_t value, bool append = false) { Set(name, value, append); }

    // The value of the statistic at index (-1: the last) when it holds
    // exactly a T; false otherwise, out untouched.
    template <StatValue T>
    bool Get(const Name& name, T& out, int32_t index = -1) const {
        const StatList* list = Find(name);
        return list != nullptr && list->Get(out, index);
    }
    // The statistic exists, holds values and index (-1: the last) is below
    // their count.
    bool Has(const Name& name, int32_t index = -1) const;

private:
    void SetAny(const Name& name, const Any& value, bool append);
};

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
