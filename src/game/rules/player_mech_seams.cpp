// The slot of the player mech's seam.
#include "game/rules/player_mech_seams.h"

#include "core/seam_registry.h"

namespace Yx {

namespace {

PlayerMechSeams g_defaultMechSeams;
PlayerMechSeams* g_mechSeams = nullptr;

}  // namespace

PlayerMechSeams& GetPlayerMechSeams() { return g_mechSeams != nullptr ? *g_mechSeams : g_defaultMechSeams; }

// Only the pointer is kept, so seams must outlive its installation. Passing the answered pointer
// back restores the earlier state, and a null one brings back the defaults.
PlayerMechSeams* SetPlayerMechSeams(PlayerMechSeams* seams) {
    PlayerMechSeams* previous = g_mechSeams;
    g_mechSeams = seams;
    return previous;
}
YX_SEAM("SetPlayerMechSeams", "game/rules", g_mechSeams != nullptr);

}  // namespace Yx
