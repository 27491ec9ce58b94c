// The mech's loadout store: a loadout the script SetEmplacement builds for
// a player goes into that player's slot of the current session's set-up,
// where the lobby sends it on.
#include "game/mechs/co_mech.h"
#include "game/session/oxil_setup_data.h"
#include "net/current_session.h"
#include "net/game_session.h"

namespace Yx {

namespace {

void StoreCurrentLoadout(int32_t playerIndex, const Loadout& loadout) {
    if (GameSession* session = GetCurrentGameSession())
        OxilSetupData::SetPlayerLoadout(playerIndex, session->Setup(), loadout);
}

const bool kInstalled = (SetStoreCurrentLoadoutHook(&StoreCurrentLoadout), true);

}  // namespace

}  // namespace Yx
