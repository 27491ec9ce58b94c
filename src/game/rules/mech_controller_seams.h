// What a mech (game/mechs) asks of the player controllers, which live in
// game/player above it: the simulated player controller's look requests,
// the leg and chassis values it plays with, its link to the local player
// entity, the local controller's chassis camera, a player controller's
// region listener and the lobby avatar's mech, look and bay placement. The
// player library installs its implementation at start-up; until then no
// entity has any of those controllers: queries answer none and calls do
// nothing.
//
// Threading: main thread, inside the Game world's tick or the lobby's
// message handling; the seam does not own what it is given.
#pragma once

namespace Yx {

class Entity;
class Legs;
class String;

class MechControllerSeams {
public:
    virtual ~MechControllerSeams() = default;

    // ---- The simulated player controller (CoControllerSlavePlayer) of mech.
    virtual bool HasSlavePlayer(const Entity& mech) const { return false; }
    // Its three look-at requests are released.
    virtual void ReleaseLookRequests(Entity& mech) {}
    // It takes the legs' special ability, butt-stomp explosion (a copy) and
    // sound, lockdown armour multiplier, lockdown reload factor (2 with
    // LockdownReloadFast, else 1) and footstep flag.
    virtual void SetLegsValues(Entity& mech, const Legs& legs) {}
    // distance: world units.
    virtual void SetEmplacementThrowDistance(Entity& mech, float distance) {}
    // Its local player entity when that handle resolves (the mech is this
    // machine's player's), else null.
    virtual Entity* LocalPlayerEntity(const Entity& mech) const { return nullptr; }

    // ---- The local player controller (CoControllerLocalPlayer) of local:
    // reloads the chassis camera settings.
    virtual void UpdateChassisCamera(Entity& local) {}

    // ---- Any player controller of entity: its region listener is deleted
    // and cleared (it makes a new one with the next physics component).
    virtual void DropRegionListener(Entity& entity) {}

    // ---- A lobby avatar (CoControllerLobbyPlayer).
    virtual bool HasLobbyController(const Entity& avatar) const { return false; }
    // Its mech entity, or null (no controller, empty or dead handle).
    virtual Entity* LobbyMech(const Entity& avatar) const { return nullptr; }
    virtual void ReleaseLobbyLook(Entity& avatar) {}
    // Places its mech at its bay slot.
    virtual void PlaceMechInBay(Entity& avatar) {}
    // Its salute and alternative salute animations become those named (the
    // pilot's hat's).
    virtual void SetSaluteAnims(Entity& avatar, const String& salute, const String& altSalute) {}
};

// The installed seam (never null: the defaults when none); Set answers the
// previously installed one (null: none).
MechControllerSeams& GetMechControllerSeams();
MechControllerSeams* SetMechControllerSeams(MechControllerSeams* seams);

}  // namespace Yx
