// CameraRegistry: every player's cameras. Each entry holds a player entity
// and four camera slots (0 the chase camera, 1 and 2 the script cameras,
// 3 the custom camera), each with an on flag; the active camera of an entry
// is its highest switched-on live slot. One override camera (a cutscene's)
// replaces every player's active camera while the override is on.
//
// Handles are counted EntityRefs: a lookup that meets a dead one releases
// it and stores -1 (an empty slot). Game-world code finds entries by entity
// only (positions differ between peers: local players add entries on one
// machine only) and collects cameras only by the number of a world.
//
// The view operations (GetActiveCamera, GetCutsceneCamera, the custom
// camera's entry) resolve "the local player" to the local player
// controller's entity when one is set (a LocalGame-world entity, whose
// chase camera is this machine's), else to the rules' local player.
//
// Ownership: the application creates the one registry at start-up (Create)
// and destroys it at shut-down (Destroy). Main thread only.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/name.h"
#include "object/entity/entity_ref.h"

namespace Yx {

class CoCamera;
class CoCameraController;
class CoControllerPlayer;
class Entity;
class EntityWorld;

class CameraRegistryEntry {
public:
    static constexpr uint32_t kSlotCount = 4;
    static constexpr uint32_t kChaseSlot = 0;
    static constexpr uint32_t kSecondScriptSlot = 1;
    static constexpr uint32_t kScriptSlot = 2;
    static constexpr uint32_t kCustomSlot = 3;
    // GetActiveSlot's answer when no slot is in effect.
    static constexpr uint32_t kNoSlot = 4;

    // The live camera of slot (a dead handle there becomes -1), or null.
    Entity* GetCamera(uint32_t slot);
    bool IsSlotOn(uint32_t slot) const { return slot < kSlotCount && m_on[slot]; }
    // Slots 3, 2, 1, 0: the first live camera whose flag is on, or null.
    Entity* GetActiveCamera();
    uint32_t GetActiveSlot();
    bool ContainsCamera(const Entity* camera);
    Entity* GetPlayer() { return m_player.Get(); }

    // Sets slot 2's flag, announcing the change of the camera in effect to
    // the player's controller.
    void SetScriptCameraActive(bool on);
    // A new camera in slot from the prototype of that name, in world (null:
    // the Game world), sized to the registry's viewport; false (reported)
    // when it cannot be made.
    bool CreateCamera(uint32_t slot, const Name& prototype, EntityWorld* world);

private:
    friend class CameraRegistry;
    void Store(uint32_t slot, Entity* camera, bool on);
    CoControllerPlayer* Controller();

    EntityRef m_cameras[kSlotCount];
    bool m_on[kSlotCount] = {};
    EntityRef m_player;
};

class CameraRegistry {
public:
    // The one registry, or null before Create / after Destroy.
    static CameraRegistry* Get() { return s_instance; }
    // Makes the registry (once) and installs its seams: the rules' camera
    // calls, the camera-shake applier, the lock-step camera hooks and the
    // profile's camera options. Destroy shuts it down and takes them out.
    static CameraRegistry* Create();
    static void Destroy();

    // ---- Entries.
    // An entry for player with its cameras made in player's world: slot 0
    // from chasePrototype (on, its controller given the options and snapped
    // to its ideal), slots 1 and 2 from scriptPrototype; each announced.
    // Null when the player is null.
    CameraRegistryEntry* AddPlayer(Entity* player, bool invertX, bool invertY, float rotationSensitivity,
                                   float movementSensitivity, const Name& chasePrototype,
                                   const Name& scriptPrototype);
    // An entry for player without cameras (also known as AddEntry).
    CameraRegistryEntry* RegisterPlayer(Entity* player);
    CameraRegistryEntry* AddEntry(Entity* player) { return RegisterPlayer(player); }
    // camera becomes the entry's slot 0, on, sized and announced.
    void InitCameraViewport(CameraRegistryEntry& entry, Entity* camera);
    // Moves the entry of oldPlayer to newPlayer: removals announced to the
    // old controller, additions to the new. False without such an entry.
    bool ReassignPlayer(Entity* oldPlayer, Entity* newPlayer);
    CameraRegistryEntry* FindEntry(const Entity* player);
    uint32_t EntryCount() const { return m_entries.Count(); }

    // ---- Cameras.
    Entity* GetPlayerActiveCamera(const Entity* player);
    CoCamera* GetActiveCoCamera(const Entity* player);
    // The forced player's active camera when it lives, else the local
    // player's (see above).
    Entity* GetActiveCamera();
    Entity* GetCutsceneCamera();
    Entity* GetOverrideCamera() { return m_overrideCamera.Get(); }
    Entity* GetCameraInSlot(const Entity* player, uint32_t slot);
    // The slot 0 camera of controller's entity's entry.
    Entity* GetChaseCamera(const CoControllerPlayer* controller);
    Entity* GetChaseCamera(const Entity* player) { return GetCameraInSlot(player, CameraRegistryEntry::kChaseSlot); }
    // The chase camera's controller, or null.
    CoCameraController* GetChaseCameraController(const Entity* player);
    // The player of the first entry holding camera, or null. Static: null
    // without a registry.
    static Entity* GetPlayerOfCamera(const Entity* camera);
    // While the override is on: the live override camera only. Else each
    // entry's active camera whose world's number is world (5: any world).
    void CollectActiveCameras(uint32_t world, Array<Entity*>& out);
    void CollectActiveCoCameras(uint32_t world, Array<CoCamera*>& out);

    // ---- The custom camera (slot 3).
    void SetCustomCamera(CameraRegistryEntry& entry, Entity* camera);
    // Empties slot 3; answers the camera it held (or null).
    Entity* ClearCustomCamera(CameraRegistryEntry& entry);
    // The entry of the local view: the local player controller's entity's,
    // else the rules' local player's; null without one.
    CameraRegistryEntry* FindLocalEntry();
    Entity* GetLocalPlayer();

    // ---- The chase camera's options.
    void SetChaseCameraInvertVertical(const Entity* player, bool invert);
    void SetChaseCameraRotationSensitivity(const Entity* player, float value);

    // ---- The override camera and the global handles.
    void SetViewportSize(uint32_t width, uint32_t height);
    uint32_t ViewportWidth() const { return m_viewportWidth; }
    uint32_t ViewportHeight() const { return m_viewportHeight; }
    // A new override camera from prototype in the Game world (the earlier
    // one destroyed); false (reported) when it cannot be made.
    bool CreateOverrideCamera(const Name& prototype);
    bool IsOverrideOn() const { return m_overrideOn; }
    void SetOverrideOn(bool on) { m_overrideOn = on; }
    void SetForcedPlayer(Entity* player) { m_forcedPlayer.Set(player); }
    void SetCutsceneCamera(Entity* camera) { m_cutsceneCamera.Set(camera); }
    // The entity of this machine's player controller (LocalGame world), or
    // null; set by the player creation.
    void SetLocalController(Entity* entity) { m_localController.Set(entity); }

    // The application's camera (what this machine's view follows), which
    // the camera script functions of this machine steer; null without one.
    using EntitySource = Entity* (*)();
    void SetApplicationCameraSource(EntitySource source) { m_applicationCamera = source; }
    Entity* GetApplicationCamera() const { return m_applicationCamera != nullptr ? m_applicationCamera() : nullptr; }
    // The debug console's current player index (-1: none), the default
    // player of game.GetCamera before the local view's; none without a
    // source.
    using PlayerIndexSource = int32_t (*)();
    void SetConsolePlayerSource(PlayerIndexSource source) { m_consolePlayer = source; }
    int32_t GetConsolePlayerIndex() const { return m_consolePlayer != nullptr ? m_consolePlayer() : -1; }

    // Every live slot camera announced removed and destroyed; no entries;
    // then as Shutdown. The rules call it before a level's worlds go and
    // when they restore a saved game.
    void Clear();
    // Destroys the override camera, clears the override, the entries and
    // the global handles.
    void Shutdown();

    // Sizes camera's CoCamera to the registry's viewport.
    void SizeCamera(Entity* camera) const;

private:
    CameraRegistry();
    ~CameraRegistry();
    CameraRegistryEntry* Append(Entity* player);
    void ReleaseStalePlayers();

    static inline CameraRegistry* s_instance = nullptr;

    Array<CameraRegistryEntry> m_entries;
    EntityRef m_overrideCamera;
    EntityRef m_forcedPlayer;
    EntityRef m_cutsceneCamera;
    EntityRef m_localController;
    EntitySource m_applicationCamera = nullptr;
    PlayerIndexSource m_consolePlayer = nullptr;
    bool m_overrideOn = false;
    uint32_t m_viewportWidth = 0;
    uint32_t m_viewportHeight = 0;
};

}  // namespace Yx
