// What the game reads of the current session's set-up through seams below
// it: the mech's loadout store (a loadout the script SetEmplacement builds
// for a player goes into that player's slot, where the lobby sends it on)
// and the lobby's station table (answered from the game record's station
// locks: one table, the set-up's).
#include "game/mechs/co_mech.h"
#include "game/session/oxil_setup_data.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "net/lobby_station_table.h"

namespace Yx {

namespace {

void StoreCurrentLoadout(int32_t playerIndex, const Loadout& loadout) {
    if (GameSession* session = GetCurrentGameSession())
        OxilSetupData::SetPlayerLoadout(playerIndex, session->Setup(), loadout);
}

SetupData* CurrentSetup() {
    GameSession* session = GetCurrentGameSession();
    return session != nullptr ? &session->Setup() : nullptr;
}

class SetupStationTable final : public LobbyStationTable {
public:
    int32_t Occupant(int32_t station) const override {
        const SetupData* setup = CurrentSetup();
        const OxilGameData* game = setup != nullptr && station >= 0 ? OxilSetupData::GameOf(*setup) : nullptr;
        const int32_t* holder = game != nullptr ? game->stationLocks.Find(uint32_t(station)) : nullptr;
        return holder != nullptr ? *holder : kNoPlayer;
    }
    void SetOccupant(int32_t station, int32_t player) override {
        if (SetupData* setup = CurrentSetup(); setup != nullptr && station >= 0)
            OxilSetupData::SetStationLock(*setup, uint32_t(station), player != kNoPlayer, player);
    }
};

SetupStationTable g_stations;

const bool kInstalled = (SetStoreCurrentLoadoutHook(&StoreCurrentLoadout), LobbyStationTable::SetCurrent(&g_stations),
                         true);

}  // namespace

}  // namespace Yx
