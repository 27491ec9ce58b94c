// Compatibility values: what the peers of one game must share besides the
// game's own code and data (the physics build now), each a name, a text for
// the logs and a 32-bit hash that is compared. The session layer cannot see
// what decides them, so the application fills this process's list at
// start-up; the host's set-up carries its list and a joining peer whose list
// differs is refused.
//
// Threading: main thread; the list is set before any session starts.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/string.h"

namespace Yx {

struct CompatValue {
    String name;
    String text;
    uint32_t hash = 0;
};
using CompatValues = Array<CompatValue>;

// This process's list (empty until the application sets it). The setter
// answers the previous list.
CompatValues SetLocalCompatValues(const CompatValues& values);
const CompatValues& LocalCompatValues();

// Empty when joiner matches host: the same names, each with the same hash,
// in any order. Otherwise what differs first, naming both sides' texts and
// hashes (a value one side lacks counts as a difference).
String CompatMismatch(const CompatValues& host, const CompatValues& joiner);

}  // namespace Yx
