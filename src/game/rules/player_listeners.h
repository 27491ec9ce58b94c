// The listeners through which the simulated player controller reports to
// the mission notifications: the abilities a player used and the player's
// input of each tick. A notification kind that listens carries the
// interface as a further base; the controller holds listeners without
// owning them.
#pragma once

namespace Yx {

class ControllerState;
class Entity;

class AbilityListener {
public:
    virtual ~AbilityListener() = default;
    // abilities: the player-action bits used (PlayerAbilities); nothing by
    // default.
    virtual void OnAbilityUsed(int abilities) {}
    // The player's entity changed (a respawn): the listener re-points at it.
    virtual void OnPlayerEntityChanged(Entity* entity) = 0;
};

class PlayerInputListener {
public:
    virtual ~PlayerInputListener() = default;
    // The tick's controller state, the last step of the shared input
    // handling.
    virtual void OnPlayerInput(const ControllerState& input) = 0;
    virtual void OnPlayerEntityChanged(Entity* entity) = 0;
};

}  // namespace Yx
