// The statistics' record types: a statistic is a Name with a list of
// values (StatList); a stat table maps names to statistics. The game
// rules' store of the running game (game/rules/stat_list.h) and the
// profile's match history both hold them.
//
// Values are strictly typed: a read succeeds only for the exact type the
// value was set with (an int is not an unsigned int, a number set from a
// script is a float, a team value is not an int). The types a statistic may
// hold are those IsStatValue admits; later packages admit their records by
// specialising it.
//
// Plain data. Threading: the owner's.
#pragma once
#include <cstdint>
#include <type_traits>

#include "core/array.h"
#include "core/hash_table.h"
#include "core/memory_tag.h"
#include "core/name.h"
#include "core/string.h"
#include "game/mechs/data/driver_outfit.h"
#include "game/mechs/data/loadout.h"
#include "game/mechs/data/mech_item.h"
#include "game/mechs/data/mech_item_enums.h"
#include "net/net_identity.h"
#include "object/reflection/any.h"
#include "object/reflection/rtti_object.h"
#include "physics/world/collision_layers.h"

namespace Yx {

enum MissionMedalTypes : int32_t {
    kMMT_None = 0,
    kMMT_Bronze = 1,
    kMMT_Silver = 2,
    kMMT_Gold = 3,
    kMMT_NUM = 4,
};

// How a match ended for the local side (the match outcome statistic).
enum MatchOutcome : int32_t {
    kMO_None = 0,
    kMO_Win = 1,
    kMO_Lose = 2,
    kMO_Draw = 3,
};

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
struct IsStatValue<Loadout> : std::true_type {};
template <>
struct IsStatValue<DriverOutfit> : std::true_type {};

// Statistics admitted beyond the store's own types: the pilot's head type,
// the medal and the copies of awarded items.
template <>
struct IsStatValue<HeadType> : std::true_type {};
template <>
struct IsStatValue<MissionMedalTypes> : std::true_type {};
template <>
struct IsStatValue<MechItem> : std::true_type {};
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

}  // namespace Yx
