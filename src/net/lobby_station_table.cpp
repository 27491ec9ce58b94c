/*
 * Stores player numbers in an array that grows only up to the highest station written, and keeps
 * one shared pointer to the table in use. That pointer is borrowed: nothing here deletes a table,
 * so whoever installs one must keep it alive.
 */
#include "net/lobby_station_table.h"

#include "core/seam_registry.h"

namespace Yx {

namespace {

LobbyStationTable* g_currentStationTable = nullptr;

}  // namespace

int32_t LobbyStationTable::Occupant(int32_t station) const {
    return station >= 0 && uint32_t(station) < m_occupants.Count() ? m_occupants[uint32_t(station)] : kNoPlayer;
}

void LobbyStationTable::SetOccupant(int32_t station, int32_t player) {
    if (station < 0 || station >= kMaxStations)
        return;
    // Gaps are filled as free: writing station 5 into an empty table makes six entries. When
    // growth fails, the player is not recorded.
    while (m_occupants.Count() <= uint32_t(station))
        if (m_occupants.PushBack(kNoPlayer) < 0)
            return;
    m_occupants[uint32_t(station)] = player;
}

LobbyStationTable* LobbyStationTable::Current() { return g_currentStationTable; }

LobbyStationTable* LobbyStationTable::SetCurrent(LobbyStationTable* table) {
    LobbyStationTable* previous = g_currentStationTable;
    g_currentStationTable = table;
    return previous;
}
YX_SEAM("LobbyStationTable::SetCurrent", "net", g_currentStationTable != nullptr);

}  // namespace Yx
