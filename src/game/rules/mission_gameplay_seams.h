// What the mission rules use of the gameplay libraries above them (the
// mechs and the emplacements): the registry of the emplacements the players
// placed and a player mech's driver entity. Those libraries install their
// implementation at start-up; until then the registry holds nothing and no
// mech has a driver. (Health is read through RulesDamageable.)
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
    virtual PlacedEmplacements* CreatePlacedEmplacements() const { return new PlacedEmplacements; }
    // The driver entity of player's CoMech, or null.
    virtual Entity* MechDriver(Entity& player) const { return nullptr; }
};

// The installed seams (never null: the defaults when none); Set answers
// the previously installed one (null: none).
MissionGameplaySeams& GetMissionGameplaySeams();
MissionGameplaySeams* SetMissionGameplaySeams(MissionGameplaySeams* seams);

}  // namespace Yx
