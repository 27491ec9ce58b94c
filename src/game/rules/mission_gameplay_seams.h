// What the mission rules use of the gameplay libraries above them (the
// mechs and the damageable component): the registry of the emplacements the
// players placed, a player mech's driver entity and an entity's health.
// Those libraries install their implementation at start-up; until then the
// registry holds nothing, no mech has a driver and no entity has health.
//
// Threading: main thread, inside the Game tick; the seam does not own what
// it is given.
#pragma once

namespace Yx {

class Entity;

// The emplacements placed by the players and their highlight settings;
// owned by the mission rules.
class PlacedEmplacements {
public:
    virtual ~PlacedEmplacements() = default;
    // Forgets the emplacements whose entities have gone (each combat tick).
    virtual void RemoveDestroyed() {}
    // Forgets every emplacement and resets the highlight settings.
    virtual void Clear() {}
};

class MissionGameplaySeams {
public:
    virtual ~MissionGameplaySeams() = default;
    // A new registry for a mission (the caller owns it; never null).
    virtual PlacedEmplacements* CreatePlacedEmplacements() { return new PlacedEmplacements; }
    // The driver entity of player's CoMech, or null.
    virtual Entity* MechDriver(Entity& player) const { return nullptr; }
    // The damageable health over its maximum in ratio; false without one.
    virtual bool HealthRatio(const Entity& entity, float& ratio) const { return false; }
};

// The installed seams (never null: the defaults when none); Set answers
// the previously installed one (null: none).
MissionGameplaySeams& GetMissionGameplaySeams();
MissionGameplaySeams* SetMissionGameplaySeams(MissionGameplaySeams* seams);

}  // namespace Yx
