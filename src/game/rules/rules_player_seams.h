// What the rules use of the player controllers and cameras. Those live in
// game/player, above the rules (the controllers read the rules), so the
// rules declare what they call here and the player library installs its
// implementation at start-up. Until then every answer is "none": no player
// starts, no controllers, no cameras.
//
// Threading: main thread only; the slot does not own what it holds.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/name.h"
#include "core/vec3.h"
#include "core/wstring.h"

namespace Yx {

class AbilityListener;
class Component;
class Entity;
class Hud;
class PlayerInputListener;
class RsRefBase;
class RTTIPrototype;
class DriverOutfit;

// A CoPlayerStart component of a world: its entity, its Type
// (PlayerStartType) and its Set.
struct RulesPlayerStart {
    Entity* entity = nullptr;
    int32_t type = -1;
    int32_t set = -1;
};

// An entity's player controller (CoControllerPlayer or derived) as the
// rules use it; the controller component implements it.
class RulesPlayerController {
public:
    virtual ~RulesPlayerController() = default;
    virtual const WString& PlayerName() const = 0;
    virtual void SetPlayerName(const WString& name) = 0;
    // The prototype the player was made from, as the controller records it.
    virtual RTTIPrototype* RecordedPrototype() const = 0;
    virtual void SetRecordedPrototype(RTTIPrototype* prototype) = 0;
    // A new HUD of the controller's kind (the caller owns it), and the HUD
    // the controller holds (not owned).
    virtual Hud* CreateHud() = 0;
    virtual Hud* HeldHud() const = 0;
    virtual void SetHeldHud(Hud* hud) = 0;
    // Switches to the state the controller names as its start state.
    virtual void SwitchToStartState() = 0;
    // The entity the player interacts with, or null.
    virtual Entity* InteractionEntity() const = 0;
    // Seconds before a downed player respawns.
    virtual float RespawnDelay() const = 0;
    // The controller moves to the respawned entity (CoController's respawn
    // operation); oldEntity is null when it has gone.
    virtual void OnEntityRespawned(Entity* oldEntity, Entity& newEntity, int32_t team, bool flag) = 0;

    // ---- The simulated player controller's operations that the rules,
    // the mission notifications and the rules' script functions call;
    // nothing (or none) for other controllers. Listeners are not owned.
    virtual void AddListener(PlayerInputListener* listener) {}
    virtual void RemoveListener(PlayerInputListener* listener) {}
    // name: copied.
    virtual void AddAbilityListener(AbilityListener* listener, const char* name) {}
    virtual void RemoveAbilityListener(AbilityListener* listener) {}
    virtual bool IsDowned() const { return false; }
    // Scrap 100, a full heal, the Moving state.
    virtual void Restore() {}
    // The mech's current position is where it is put back.
    virtual void StoreFreshStartPosition() {}
    virtual void GoDown() {}
    virtual void Revive() {}
    virtual float GetScrap() const { return 0.0f; }
    // amount may be negative.
    virtual void AddScrap(float amount) {}
    // The player's VictoryCutscenes, appended to out (cutscene references).
    virtual void GetVictoryCutscenes(Array<RsRefBase>& out) const {}
};

class RulesPlayerSeams {
public:
    virtual ~RulesPlayerSeams() = default;

    // ---- Player starts and controllers.
    // Appends the CoPlayerStart components of the world of that index, in
    // the world's component order.
    virtual void CollectPlayerStarts(uint32_t world, Array<RulesPlayerStart>& starts) const {}
    // The entity's player controller (Entity::GetPlayerController), or null.
    virtual RulesPlayerController* GetPlayerController(const Entity& entity) const { return nullptr; }
    // The simulated player controller (CoControllerSlavePlayer) of entity:
    // forces its Moving state / answers its downed flag.
    virtual void ForceMovingState(Entity& player) {}
    virtual bool IsDowned(const Entity& player) const { return false; }
    // Whether the mech's simulated player controller holds a local-player
    // handle that resolves (the mech is this machine's player's).
    virtual bool IsLocalPlayerMech(const Entity& mech) const { return false; }
    // The prototype of player's EmplacementBeaconProto key (null when
    // unset); false (out untouched) without a simulated controller.
    virtual bool GetEmplacementBeaconProto(const Entity& player, RTTIPrototype*& out) const { return false; }
    // Appends the entities of the Game world's simulated player controllers,
    // in the world's list order; whether one is in its Lockdown state.
    virtual void CollectSimulatedPlayers(Array<Entity*>& players) const {}
    virtual bool IsInLockdown(const Entity& player) const { return false; }

    // ---- This machine's local player entity (LocalGame world), made by
    // the player creation beside player: its controller takes name and
    // prototype and holds player, player's simulated controller holds it,
    // and it becomes this machine's view. False without its controller.
    virtual bool SetUpLocalPlayer(Entity& local, Entity& player, const WString& name, RTTIPrototype* prototype) {
        return false;
    }

    // ---- The camera registry of the local players' cameras.
    virtual bool AddCameraEntry(Entity& player) { return false; }
    virtual bool HasCameraEntry(const Entity& player) const { return false; }
    virtual void InitCameraViewport(Entity& player, Entity& camera) {}
    // Registers player and makes its cameras from the two camera
    // prototypes, with its two camera flags and factors.
    virtual bool AddCameraPlayer(Entity& player, bool flag1, bool flag2, float factor1, float factor2,
                                 const Name& camera, const Name& scriptCamera) {
        return false;
    }
    virtual void ClearCameras() {}
    // The camera entity in the first slot of player's registry entry, or
    // null.
    virtual Entity* FirstSlotCamera(const Entity& player) const { return nullptr; }
    virtual Entity* CameraEntity() const { return nullptr; }
    virtual Name DefaultCameraName() const { return Name(); }
    virtual void SetDefaultCameraName(const Name& name) {}
    // An override camera is in use (teammate icons and markers hide).
    virtual bool IsCameraOverridden() const { return false; }
    // The CoCamera of the player's active camera, or null.
    virtual Component* GetActiveCoCamera(const Entity& player) const { return nullptr; }
    // The position of the player's Game-world "SlaveCamera" (moved alike on
    // every peer, unlike the display camera); false without one.
    virtual bool GetSlaveCameraPosition(const Entity& player, vec3& out) const { return false; }
    // Whether the sphere lies wholly inside the 16:9 reference frustum of the
    // player's Game-world "SlaveCamera"; false without one.
    virtual bool IsInSlaveCameraView(const Entity& player, const vec3& centre, float radius) const { return false; }
    // Whether the world bounds of target's render mesh meet the six planes
    // of the 16:9 reference view of viewer's active camera (a Game-world
    // camera, the same on every peer); false without either (a camera of
    // the LocalGame world counts as none).
    virtual bool IsEntityInActiveCameraView(const Entity& viewer, const Entity& target) const { return false; }
    // ---- The script camera of player's local camera-registry entry (it
    // exists on the owner's machine only). Start: the entry's script camera
    // becomes active, is parented to "M203_MissionOrigin" when that exists
    // and plays path (a CameraPath resource) once from its start; false
    // (nothing changed) without the entry or its camera.
    virtual bool StartScriptCameraPath(const Entity& player, const RsRefBase& path) { return false; }
    // Whether the entry's script camera has played its path to the end.
    virtual bool IsScriptCameraPathDone(const Entity& player) const { return false; }
    // The entry's view goes back from its script camera (nothing without
    // the entry).
    virtual void EndScriptCamera(const Entity& player) {}
    // The entity the player's simulated controller currently targets, or null.
    virtual Entity* GetControllerTarget(const Entity& player) const { return nullptr; }
    // The fixed melee-hit shake on the player's chase camera (presentation:
    // it draws from no lock-step generator).
    virtual void AddMeleeHitShake(const Entity& player) {}

    // ---- The player's camera controller.
    virtual void SetCameraSensitivities(const Entity& player, float rotation, float moveX, float moveY) {}
    virtual void SetCameraInversion(const Entity& player, bool invertX, bool invertY) {}
    virtual void SnapCameraToTarget(const Entity& player) {}
    // The camera controller's current sensitivities and inversion; false
    // (nothing written) without one.
    virtual bool GetCameraOptions(const Entity& player, float& rotation, float& move, bool& invertX,
                                  bool& invertY) const {
        return false;
    }

    // ---- A lobby avatar's parts above the rules.
    // Adds a CoTeam of team when entity has no team component.
    virtual void EnsureTeamComponent(Entity& entity, int32_t team) {}
    // Dresses entity's pilot (CoMechDriver) in outfit when its head is a
    // Head item, else reads the pilot's current outfit back into outfit;
    // false (outfit untouched) without a pilot.
    virtual bool ApplyPilotOutfit(Entity& entity, DriverOutfit& outfit) { return false; }
    // Tags entity's physics body as a player's and shows it in the debug
    // entity display.
    virtual void TagPlayerBody(Entity& entity) {}

    // ---- Interactions: ends the interaction of entity's CoInteraction.
    virtual void EndInteraction(Entity& entity) {}

    // ---- A victory cutscene's cast.
    // Forces entity's physics character into its static state; false
    // without one.
    virtual bool EnterPhysStatic(Entity& entity) { return false; }
};

// The installed seams (never null: the defaults when none); Set answers the
// previously installed one (null: none).
RulesPlayerSeams& GetRulesPlayerSeams();
RulesPlayerSeams* SetRulesPlayerSeams(RulesPlayerSeams* seams);

}  // namespace Yx
