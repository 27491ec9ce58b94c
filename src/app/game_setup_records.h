// The game application's small records: the row search. The set-up
// parameters live with the session manager (session/game_setup_records.h).
#pragma once
#include <cstdint>

#include "core/array.h"

namespace Yx {

// The loadout and the pilot outfit are game/mechs/data's Loadout and
// DriverOutfit.

// The global loot lookup is game/rules/data's LootLookup.

// A (row, value) pair of a list sorted by row.
struct RowValue {
    int32_t row;
    int32_t value;
};
// Binary search by row: the pair, or null.
const RowValue* FindRow(const Array<RowValue>& sortedRows, int32_t row);

}  // namespace Yx
