// The mission HUD's view of the game (game_hud_view.cpp installs it at
// static initialisation); what of it tests reach without a whole mech.
#pragma once

namespace Yx {

class CoWeapon;
struct HudWeaponSlot;

// The ammunition, reload and dry fires the HUD shows for a weapon in a
// mech slot: those of its linked weapon when it has one (a player's
// simulated weapon keeps an endless clip on every peer; its local twin
// counts what the player sees), else its own. Sets hasWeapon; the slot's
// loadout fields are left as they are.
void ReadHudWeapon(const CoWeapon& weapon, HudWeaponSlot& out);

}  // namespace Yx
