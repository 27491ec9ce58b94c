// SetupData: the set-up of one game as the session agreed it: the player
// slots (64-bit ids, names, kinds), the value that seeds the game's
// generator and the host's compatibility values, which a joining peer must
// match. Human slots come first, so a player index below the human count
// names a human player.
//
// Plain data, copied freely. Threading: main thread.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/string.h"
#include "net/compat_values.h"

namespace Yx {

enum SetupPlayerKind : uint8_t {
    kSetupPlayer_Empty = 0,
    kSetupPlayer_Human = 1,
    kSetupPlayer_AI = 2,
};

struct SetupPlayer {
    uint64_t id = 0;
    String name;
    uint8_t kind = kSetupPlayer_Empty;
};

class SetupData {
public:
    // Slots of kind human.
    int32_t HumanPlayerCount() const;

    Array<SetupPlayer> players;
    // Seeds the simulation's generator when the game starts.
    uint32_t randomSeed = 0;
    int32_t levelId = -1;
    int32_t missionId = -1;
    CompatValues compatValues;
};

}  // namespace Yx
