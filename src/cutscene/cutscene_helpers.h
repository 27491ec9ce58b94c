// CutsceneHelpers: how cutscene commands find actors, convert cutscene
// space to world space and take entities over; CutsceneGameServices: what
// the cutscenes ask of the game libraries above them (players, cameras,
// respawns); CutsceneWaits: the waits of the blocking preload and the
// sound-group load, which tests replace.
//
// One helpers object lives from the manager's creation to the rules' end
// (CreateCutsceneManager); Instance() answers a process-wide stand-in
// outside it, so playback never dereferences null. Main thread only.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/matrix44.h"
#include "core/name.h"
#include "core/quat.h"
#include "core/vec3.h"
#include "object/entity/entity_ref.h"

namespace Yx {

class Component;
class Cutscene;
class CutsceneCommand;
class Entity;
class RTTIPrototype;
class RTTIType;
class SimWorld;
struct Euler;

// The game's side of the cutscenes, filled at start-up by the libraries
// above (SetCutsceneGameServices). The defaults: no players, no cameras,
// no respawns, single player.
class CutsceneGameServices {
public:
    virtual ~CutsceneGameServices() = default;
    // ---- Respawns (the rules).
    virtual bool IsRegisteredForRespawn(const Entity& entity) const { return false; }
    virtual bool IsAwaitingRespawn(const Entity& entity) const { return false; }
    // The entity that replaces entity, or null when none was made.
    virtual Entity* RespawnNow(Entity& entity) { return nullptr; }
    // ---- Players (the rules and the player controllers).
    virtual bool IsMultiplayer() const { return false; }
    virtual Entity* LocalPlayer() { return nullptr; }
    // The entities of the rules' player slots that exist and have a player
    // controller, in slot order.
    virtual void PlayerEntities(Array<Entity*>& out) {}
    // Tells player's controller whether a cutscene runs (its HUD hides, or
    // returns to its remembered visibility).
    virtual void SetCutsceneRunning(Entity& player, bool running) {}
    // Snaps the camera controller of every player's active camera.
    virtual void SnapPlayerCameras() {}
    // ---- Cameras (the camera registry).
    // The active camera: the override camera while the override is on,
    // else the local player's.
    virtual Entity* ActiveCamera() { return nullptr; }
    // Whether the local view looks through the cutscene (override) camera.
    virtual bool ActiveCameraIsCutsceneCamera() { return false; }
    // On entering cutscene mode: the override camera's view settings to
    // their defaults and its full-frame flag; its script camera path
    // finished and its shakes refused.
    virtual void PrepareOverrideCamera(bool fullFrame) {}
    // On leaving: the override flag cleared, the script camera path
    // finished and its shakes refused.
    virtual void ReleaseOverrideCamera() {}
    // ---- Taking actors over (the commands library): each change that must
    // not outlive the run is an undo record appended to command's.
    // A character's physics held still and out of the simulation.
    virtual void FreezePhysics(CutsceneCommand& command, Entity& entity) {}
    // The entity's controller, ragdoll and locomotion held for the run.
    virtual void DisableController(CutsceneCommand& command, Entity& entity) {}
    // The created actor's mesh and textures kept loaded at full detail.
    virtual void PreloadActorResources(CutsceneCommand& command, Entity& entity) {}
    // Sets a created actor's team (CoTeam).
    virtual void SetActorTeam(Entity& entity, int32_t team) {}
    // ---- The manager's question (the rules).
    // Whether a cutscene started on a fully faded screen waits for the fade
    // to lift: the base rules yes, the lobby rules no.
    virtual bool CutscenesWaitForFade() const { return true; }
};

CutsceneGameServices* SetCutsceneGameServices(CutsceneGameServices* services);
CutsceneGameServices& GetCutsceneGameServices();

// The two bounded waits of a run. Each blocks the Game tick on one machine
// for local reasons only (what is loaded) and changes no simulation state,
// but a stalled peer stalls the others: both stay bounded.
struct CutsceneWaits {
    // Sleeps milliseconds (default OsSleep).
    void (*sleep)(uint32_t milliseconds) = nullptr;
    // Lets the resource system finish deferred work and completed loads on
    // this thread (default: the instance manager's).
    void (*serviceResources)() = nullptr;
    // Returns once the sound group is loaded, or after the audio manager's
    // bound (500 polls 1 ms apart; default: the process's audio manager).
    void (*waitForSoundGroup)(const Name& group) = nullptr;
};
// Installs waits (null members keep the defaults); answers the previous.
CutsceneWaits SetCutsceneWaits(const CutsceneWaits& waits);
const CutsceneWaits& GetCutsceneWaits();

class CutsceneHelpers {
public:
    CutsceneHelpers() = default;
    virtual ~CutsceneHelpers();
    CutsceneHelpers(const CutsceneHelpers&) = delete;
    CutsceneHelpers& operator=(const CutsceneHelpers&) = delete;

    // The manager's helpers, or the process's stand-in.
    static CutsceneHelpers& Instance();
    // The instance whose commands run, or null.
    static Cutscene* Current() { return Instance().current; }

    // ---- Hooks and the take-over (the commands library overrides these).
    virtual void OnEnterCutsceneMode(Cutscene& cutscene) {}
    // Gathers the bound actors, then hides every entity of the instance's
    // world with a render mesh, not being destroyed, not an actor, whose
    // prototype chain names one of types; appends their handles to out.
    virtual void CollectNonActors(Cutscene& cutscene, const Array<Name>& types, Array<EntityRef>& out);
    virtual void Hide(Entity& entity);
    virtual void Unhide(Entity& entity);
    // DisableController, DetachFromScene, FreezePhysics, in that order.
    virtual void TakeControl(CutsceneCommand& command, Entity& entity);
    // The game's (CutsceneGameServices), with the records going to command.
    virtual void FreezePhysics(CutsceneCommand& command, Entity& entity);
    virtual void DetachFromScene(CutsceneCommand* command, Entity& entity) {}
    virtual void DisableController(CutsceneCommand& command, Entity& entity);
    virtual void PreloadActorResources(CutsceneCommand& command, Entity& entity);

    // ---- Actors.
    // "global" / "camera": the active camera; "PlayerOne": the local player
    // (single player) or the "$Avatar" actor (multiplayer); any other name:
    // the current cutscene's binding. Null when nothing resolves.
    Entity* FindActor(const Name& actor);
    Entity* GetLocalPlayer();
    // The actor bound or found as actor; else, with a prototype and a
    // current cutscene, a new entity of that name made from prototype in
    // world worldIndex (in the cutscene's domain, else the mission's),
    // placed at the cutscene-space position and rotation, given team unless
    // it is -2, and bound. Null without a cutscene or a prototype.
    virtual Entity* FindOrCreateActor(RTTIPrototype* prototype, const Name& actor, uint32_t worldIndex,
                                      const vec3& position, const quat& rotation, int32_t team);
    // Unbinds actor from the current cutscene and destroys the entity it was
    // bound to, if any.
    virtual void DestroyActor(const Name& actor);
    // entity, or its replacement when the rules hold a pending respawn.
    virtual Entity* ResolveActorEntity(Entity* entity);
    Entity* LookUpActor(Entity* entity) { return ResolveActorEntity(entity); }

    // ---- Cutscene space (world space without a current cutscene).
    vec3 ToWorldPosition(const vec3& position) const;
    quat ToWorldRotation(const quat& rotation) const;
    Matrix44 MakeWorldMatrix(const Euler& degrees, const vec3& position) const;
    // The entity's world transform in cutscene space (an origin that cannot
    // be inverted counts as identity); the rotation re-orthonormalised.
    bool GetActorLocalTransform(const Entity& entity, quat* rotation, vec3* position) const;
    virtual void SetOrigin(const vec3& position, const Euler& degrees);
    // Places entity at the cutscene-space position and angles; a physics
    // transform also loses its velocities and its body turns with it.
    void PlaceActor(Entity& entity, const vec3& position, const Euler& degrees) const;

    // Every command of the current timeline of type (or derived), in order.
    void CollectCommandsOfType(Array<CutsceneCommand*>& out, const RTTIType& type) const;

    // ---- Cutscene mode across overlapping runs: the climate flags are
    // saved by the first run that enters and restored by the last to leave
    // (with the shadow range and the dialogue flag).
    // Answers whether this entry was the first.
    bool EnterMode(bool multiplayer);
    // Answers whether this was the last leave.
    bool LeaveMode();
    int32_t ModeCount() const { return m_modeCount; }

    bool previewing = false;
    bool debugCutscene = false;
    // A loop restarts: cutscene mode is kept over the clean-up.
    bool restarting = false;
    Name pendingTutorialCard;
    Cutscene* current = nullptr;
    // Single player, in cutscene mode: what the dialogue reads to treat
    // lines as cutscene lines.
    bool singlePlayerCutscene = false;

private:
    int32_t m_modeCount = 0;
    bool m_savedTimePaused = false;
    bool m_savedAmbientMusic = false;
};

// Makes cutscene current for the scope, putting the previous one back.
class CurrentCutscene {
public:
    explicit CurrentCutscene(Cutscene* cutscene)
        : m_helpers(CutsceneHelpers::Instance()), m_previous(m_helpers.current) {
        m_helpers.current = cutscene;
    }
    ~CurrentCutscene() { m_helpers.current = m_previous; }
    CurrentCutscene(const CurrentCutscene&) = delete;
    CurrentCutscene& operator=(const CurrentCutscene&) = delete;

private:
    CutsceneHelpers& m_helpers;
    Cutscene* m_previous;
};

// The components of world whose type is type or derives from it: the
// world's list of that type when it keeps one, else a walk of its entities.
void CollectWorldComponents(SimWorld& world, const RTTIType& type, Array<Component*>& out);

}  // namespace Yx
