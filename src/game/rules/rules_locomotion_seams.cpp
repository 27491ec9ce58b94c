// The locomotion's service that the rules answer, filled at static
// initialisation: the local player's entity (the footstep sound's "player"
// parameter). The voices fill the idle dialogue.
#include "animation/locomotion/locomotion_seams.h"
#include "game/rules/game_rules.h"
#include "object/entity/entity.h"

namespace Yx {

namespace {

[[maybe_unused]] const bool g_rulesLocomotionSeamsInstalled = [] {
    LocomotionSeams seams = GetLocomotionSeams();
    seams.localPlayerEntity = []() -> Entity* { return GetLocalPlayerEntity(); };
    SetLocomotionSeams(seams);
    return true;
}();

}  // namespace

}  // namespace Yx
