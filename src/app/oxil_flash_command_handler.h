// OxilFlashGameCommandHandler: the game's commands of the mech-bay movies,
// which query and choose the lobby HUD's weapon slots:
//
//   hud.GetItemSlotSize(slot)       the slot's size, as a number
//   hud.IsSlotValid(slot)           as a Boolean
//   hud.GetKeySlot(slot)            as a number
//   hud.SetCurrentSlot(slot, flag)  only while the lobby runs; writes false
//
// The parameters are read from the text after the name; the answer goes to
// the sender's variable named by the argument text (a Boolean as 1 or 0). Every command is
// declined while there is no local lobby HUD.
#pragma once
#include "ui/flash/flash_game_command_handler.h"

namespace Yx {

class OxilFlashGameCommandHandler : public FlashGameCommandHandler {
public:
    bool HandleCommand(uint32_t hash, const char* command, const char* nameEnd, const char* arguments,
                       FlashMovieInstance& movie) override;
};

// The current session runs its lobby: it has game rules and no lock-step
// gateway yet.
bool IsLobbyRunning();

}  // namespace Yx
