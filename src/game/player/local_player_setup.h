// The player creation's set-up of this machine's local player entity: its
// controller takes the player's name, the prototype it was made from and
// the player's mech; the mech's simulated controller holds the local
// player entity; the camera registry takes it as this machine's view.
// The rules reach it through RulesPlayerSeams::SetUpLocalPlayer.
//
// Main thread only.
#pragma once

namespace Yx {

class Entity;
class RTTIPrototype;
class WString;

// False (nothing changed) when local has no CoControllerLocalPlayer.
bool SetUpLocalPlayerController(Entity& local, Entity& player, const WString& name, RTTIPrototype* prototype);

}  // namespace Yx
