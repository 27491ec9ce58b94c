// LobbyStationTable: which player occupies each station of the lobby world
// (the commander's station is 5), as the lobby session keeps it. The
// current table is the one the game layer installs, which answers from the
// current session's set-up; this plain table serves tests and tools.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "core/array.h"

namespace Yx {

class LobbyStationTable {
public:
    static constexpr int32_t kNoPlayer = -1;
    // Stations come from lobby messages: the table holds no more.
    static constexpr int32_t kMaxStations = 64;

    virtual ~LobbyStationTable() = default;

    // The occupying player value of station; kNoPlayer when none or for a
    // station the table does not hold.
    virtual int32_t Occupant(int32_t station) const;
    // Records player (kNoPlayer frees it) at station; a station outside
    // 0 .. kMaxStations - 1 is ignored.
    virtual void SetOccupant(int32_t station, int32_t player);

    // The current session's table; null while none is installed. Set
    // answers the table it replaces.
    static LobbyStationTable* Current();
    static LobbyStationTable* SetCurrent(LobbyStationTable* table);

private:
    Array<int32_t> m_occupants;
};

}  // namespace Yx
