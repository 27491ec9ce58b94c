// What the game's profile asks of the libraries above it, answered at
// static initialisation: the main menu's screens, the mission rules'
// players and the local player's loadout and outfit of the current
// session's set-up.
#include "game/rules/game_rules.h"
#include "game/rules/vantor_rules.h"
#include "game/session/oxil_setup_data.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "profile/oxil_profile.h"
#include "ui/main_menu.h"

namespace Yx {

namespace {

int32_t MainMenuScreen() { return MainMenu::Get().Screen(); }

void RequestMainMenuScreen(int32_t screen) { MainMenu::Get().RequestScreen(screen); }

int32_t MissionPlayerCount() {
    const auto* rules = dynamic_cast<const VantorRules*>(GameRules::Current());
    return rules != nullptr ? int32_t(rules->PlayerCount()) : -1;
}

bool LocalPlayerMech(Loadout& loadout, DriverOutfit& outfit) {
    const GameSession* session = GetCurrentGameSession();
    if (session == nullptr)
        return false;
    const OxilPlayerData* player = OxilSetupData::PlayerOf(session->Setup(), session->GetLocalPlayerIndex());
    if (player == nullptr)
        return false;
    player->GetLoadout(&loadout);
    player->GetDriverOutfit(&outfit);
    return true;
}

const bool s_installed = [] {
    SetOxilProfileHooks({MainMenuScreen, RequestMainMenuScreen, MissionPlayerCount, LocalPlayerMech});
    return true;
}();

}  // namespace

}  // namespace Yx
