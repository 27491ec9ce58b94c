// What the mission rules use of the gameplay libraries above them (the
// mechs and the emplacements): the registry of the emplacements the players
// placed and a player mech's driver entity. Those libraries install their
// implementation at start-up; until then the registry holds nothing and no
// mech has a driver. (Health is read through RulesDamageable.)
//
// The spawn manager's enemies and closets: the AI controller (attack
// target, initial behaviour), a target's combat reservation, the ground
// turret of a monster closet, the team component's unit type and name, and
// the push component's range. Until the AI and the gameplay components
// install theirs no entity has any of them: the queries answer none and
// the calls do nothing.
//
// Threading: main thread, inside the Game tick; the seam does not own what
// it is given.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/name.h"
#include "core/quat.h"
#include "core/vec3.h"
#include "dialogue/line_codes/line_code.h"

namespace Yx {

class Entity;
class MechItem;
class Message;
class RTTIPrototype;

// What a placed emplacement takes from the record it claims.
struct PlacementClaim {
    // The placing player (null: none or gone).
    Entity* owner = nullptr;
    // The footprint radius, world units.
    float radius = 1.0f;
    // The upgrade level (1 for a first placement).
    float level = 1.0f;
};

// The emplacements placed by the players and their highlight settings;
// owned by the mission rules. The mechs library's turret grid fills it
// (SetPlacedEmplacementsFactory); every library reaches the grid through
// this interface. Until then it holds nothing.
class PlacedEmplacements {
public:
    virtual ~PlacedEmplacements() = default;
    // Counts down the expiring records; removes at most one (each combat
    // tick).
    virtual void RemoveDestroyed() {}
    // Forgets every record and frees the storage.
    virtual void Clear() {}
    // emplacement claims the free record nearest its position (horizontal
    // distance below 1): true and claim written; false (nothing written)
    // without one.
    virtual bool Add(Entity& emplacement, PlacementClaim& claim) { return false; }
    // The index of the first record held by entity, or -1.
    virtual int32_t IndexOf(const Entity& entity) { return -1; }
    // Removes record index (nothing outside the records), keeping the order.
    virtual void RemoveAt(int32_t index) {}
    // Records a placement at position with a beacon of prototype beacon
    // (null: none) turned to orientation; item is an Emplacement item or
    // null (any other kind counts as null).
    virtual void SpawnEmplacement(const vec3& position, RTTIPrototype* beacon, const quat& orientation, float radius,
                                  Entity* owner, bool expiring, const MechItem* item, float level) {}
    // Whether a turret of radius (world units) may stand at position on
    // ground of normal; show only changes what this machine shows of the
    // near emplacements' boundaries, never the answer.
    virtual bool CanPlaceTurret(const vec3& position, const vec3& normal, float radius, bool show) { return false; }
    // The same for an emplacement without a footprint.
    virtual bool CanPlaceDefault(const vec3& position, const vec3& normal, bool show) { return false; }
    // Shows or hides every placed emplacement's boundary markers (showing
    // is refused at MaxTurretsToHighlight records or more). Local only.
    virtual void SetMarkersVisible(bool visible) {}
    void SetHighlighted(bool on) { SetMarkersVisible(on); }
    // The item placed with record index (null: none, or outside the
    // records).
    virtual const MechItem* PlacedItem(int32_t index) const { return nullptr; }
    // The number of records and the placed entity of record index (null:
    // none yet, gone, or outside the records).
    virtual uint32_t PlacedCount() const { return 0; }
    virtual Entity* PlacedEntity(int32_t index) { return nullptr; }
};

// Makes the registry of a mission (never null); Set answers the previous
// one (null: the empty registry).
using PlacedEmplacementsFactory = PlacedEmplacements* (*)();
PlacedEmplacementsFactory SetPlacedEmplacementsFactory(PlacedEmplacementsFactory factory);

class MissionGameplaySeams {
public:
    virtual ~MissionGameplaySeams() = default;
    // A new registry for a mission (the caller owns it; never null).
    // (The installed factory's.)
    virtual PlacedEmplacements* CreatePlacedEmplacements() const;
    // The driver entity of player's CoMech, or null (through the mechs
    // library's query, installed apart so that a seam above need not
    // repeat it).
    virtual Entity* MechDriver(Entity& player) const;

    // ---- The spawn manager's enemies and closets.
    // entity has an AI controller (CoControllerAI).
    virtual bool HasAIController(const Entity& entity) const { return false; }
    // The controller's SuggestAttackTarget (weight: the priority; offset:
    // where on the target to aim).
    virtual void SuggestAttackTarget(Entity& entity, Entity& target, float weight, const vec3& offset) const {}
    // The controller's initial behaviour (an EnemyInitialBehavior value).
    virtual void SetInitialBehavior(Entity& entity, int32_t behavior) const {}
    // target's CoCombatReservation NoReservationOffset; false without one.
    virtual bool NoReservationOffset(const Entity& target, vec3& offset) const { return false; }
    // The world positions of target's CoCombatReservation slots, in order,
    // appended to positions; false (nothing appended) without one.
    virtual bool GetReservationSlots(const Entity& target, Array<vec3>& positions) const { return false; }
    // entity has a ground turret (CoGroundTurretAI).
    virtual bool HasGroundTurret(const Entity& entity) const { return false; }
    // The turret's attack animation and effect start.
    virtual void StartAttackAnim(Entity& entity) const {}
    // The attack animation plays out; the effect stops.
    virtual void StopAttackAnim(Entity& entity) const {}
    virtual void Retract(Entity& entity) const {}
    virtual bool IsAttackAnimPlaying(const Entity& entity) const { return false; }
    // entity has a team component (CoOxilTeam).
    virtual bool HasTeam(const Entity& entity) const { return false; }
    virtual int32_t UnitType(const Entity& entity) const { return 0; }
    // The team component's Name line code (none without one).
    virtual LineCode TeamName(const Entity& entity) const { return LineCode(); }
    // The push component's MaxRange = range; false without one.
    virtual bool SetPushMaxRange(Entity& entity, float range) const { return false; }

    // ---- The buffs (the entity-was-buffed notification).
    // When message is an EntityWasBuffedMessage that carries a buff: its
    // BuffID and the name of its class, and true; false (nothing written)
    // for any other message and until the buffs install theirs.
    virtual bool ReadBuffOfMessage(const Message& message, Name& buffId, Name& className) const { return false; }
};

// The mechs library's answer to MechDriver (null: no mech has a driver);
// Set answers the previous one.
using MechDriverQuery = Entity* (*)(Entity& player);
MechDriverQuery SetMechDriverQuery(MechDriverQuery query);

// The installed seams (never null: the defaults when none); Set answers
// the previously installed one (null: none).
MissionGameplaySeams& GetMissionGameplaySeams();
MissionGameplaySeams* SetMissionGameplaySeams(MissionGameplaySeams* seams);

}  // namespace Yx
