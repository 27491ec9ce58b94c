// The registry's start-up: the one instance, and the seams of the layers
// below that it fills (the rules' camera calls, camera shakes, the
// lock-step camera hooks, the profile's camera options, the navigation
// scripts' camera rotation, the players' view of a stray unit, the scene
// graph's override query, the locomotion's camera probe), and the lobby
// avatar's outfit.
#include <algorithm>
#include <new>

#include "animation/locomotion/locomotion_seams.h"
#include "core/box3.h"
#include "effects/camera_shake.h"
#include "effects/data/camera_shake_data.h"
#include "effects/local_view.h"
#include "game/mechs/co_mech_driver.h"
#include "game/mechs/data/driver_outfit.h"
#include "game/player/camera_view.h"
#include "game/player/camera_registry.h"
#include "game/player/co_camera.h"
#include "game/player/co_camera_controller.h"
#include "game/player/co_controller_lobby_player.h"
#include "game/player/co_controller_slave_player.h"
#include "game/player/co_player_start.h"
#include "game/player/local_player_setup.h"
#include "game/rules/game_rules.h"
#include "game/rules/rules_player_seams.h"
#include "navigation/navigation_script_seams.h"
#include "navigation/player_visibility.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "profile/profile_camera_options.h"
#include "render/scene/scene_graph.h"
#include "sim/lockstep/gateway_hooks.h"
#include "sim/lockstep/input_message.h"
#include "sim/sim_world.h"

namespace Yx {

namespace {

// The rules' player starts and camera calls, answered by the player starts
// and the registry.
class RegistryRulesSeams : public RulesPlayerSeams {
public:
    void CollectPlayerStarts(uint32_t world, Array<RulesPlayerStart>& starts) const override {
        const SimWorld* sim = dynamic_cast<const SimWorld*>(EntityWorld::Get(world));
        if (sim == nullptr)
            return;
        for (Component* component : sim->TypeList("CoPlayerStart"))
            if (auto* start = RTTICast<CoPlayerStart>(component); start != nullptr && start->GetEntity() != nullptr)
                starts.PushBack(RulesPlayerStart{start->GetEntity(), int32_t(start->type), start->set});
    }
    // What the player controllers answer goes on to the seams installed
    // before, when there are any.
    // A mech's simulated player controller and a lobby avatar's controller
    // answer for themselves.
    RulesPlayerController* GetPlayerController(const Entity& entity) const override {
        if (CoControllerSlavePlayer* controller = CoControllerSlavePlayer::Of(&entity))
            return controller;
        if (CoControllerLobbyPlayer* controller = CoControllerLobbyPlayer::Of(&entity))
            return controller;
        return previous != nullptr ? previous->GetPlayerController(entity) : nullptr;
    }
    void ForceMovingState(Entity& player) override {
        if (CoControllerSlavePlayer* controller = CoControllerSlavePlayer::Of(&player))
            controller->SwitchToStartState();
        else if (previous != nullptr)
            previous->ForceMovingState(player);
    }
    bool IsDowned(const Entity& player) const override {
        if (const CoControllerSlavePlayer* controller = CoControllerSlavePlayer::Of(&player))
            return controller->IsDowned();
        return previous != nullptr && previous->IsDowned(player);
    }
    bool SetUpLocalPlayer(Entity& local, Entity& player, const WString& name, RTTIPrototype* prototype) override {
        return SetUpLocalPlayerController(local, player, name, prototype);
    }
    bool IsLocalPlayerMech(const Entity& mech) const override {
        if (CoControllerSlavePlayer* controller = CoControllerSlavePlayer::Of(&mech))
            return controller->GetLocalPlayerEntity() != nullptr;
        return previous != nullptr && previous->IsLocalPlayerMech(mech);
    }
    bool GetEmplacementBeaconProto(const Entity& player, RTTIPrototype*& out) const override {
        const CoControllerSlavePlayer* controller = CoControllerSlavePlayer::Of(&player);
        if (controller == nullptr)
            return previous != nullptr && previous->GetEmplacementBeaconProto(player, out);
        out = controller->emplacementBeaconProto.Get();
        return true;
    }
    void CollectSimulatedPlayers(Array<Entity*>& players) const override {
        const SimWorld* sim = dynamic_cast<const SimWorld*>(EntityWorld::Get(WORLD_Game));
        if (sim == nullptr)
            return;
        for (Component* component : sim->TypeList("CoController"))
            if (RTTICast<CoControllerSlavePlayer>(component) != nullptr && component->GetEntity() != nullptr)
                players.PushBack(component->GetEntity());
    }
    bool IsInLockdown(const Entity& player) const override {
        const CoControllerSlavePlayer* controller = CoControllerSlavePlayer::Of(&player);
        return controller != nullptr && controller->IsInState("CoControllerSlavePlayer::Lockdown");
    }
    // The lobby avatar is its own pilot: it wears an outfit whose head is a
    // Head item, and outfit then reads what it wears.
    bool ApplyPilotOutfit(Entity& entity, DriverOutfit& outfit) override {
        CoMechDriver* driver = CoMechDriver::Of(&entity);
        if (driver == nullptr)
            return previous != nullptr && previous->ApplyPilotOutfit(entity, outfit);
        if (outfit.IsValid())
            driver->SetOutfit(&outfit);
        DriverOutfit worn;
        driver->GetOutfit(&worn);
        outfit = worn;
        return true;
    }
    void EndInteraction(Entity& entity) override {
        if (previous != nullptr)
            previous->EndInteraction(entity);
    }

    bool AddCameraEntry(Entity& player) override { return Registry().RegisterPlayer(&player) != nullptr; }
    bool HasCameraEntry(const Entity& player) const override { return Registry().FindEntry(&player) != nullptr; }
    void InitCameraViewport(Entity& player, Entity& camera) override {
        if (CameraRegistryEntry* entry = Registry().FindEntry(&player))
            Registry().InitCameraViewport(*entry, &camera);
    }
    bool AddCameraPlayer(Entity& player, bool invertX, bool invertY, float rotation, float movement,
                         const Name& camera, const Name& scriptCamera) override {
        return Registry().AddPlayer(&player, invertX, invertY, rotation, movement, camera, scriptCamera) != nullptr;
    }
    void ClearCameras() override { Registry().Clear(); }
    Entity* FirstSlotCamera(const Entity& player) const override { return Registry().GetCameraInSlot(&player, 0); }
    Entity* CameraEntity() const override { return Registry().GetActiveCamera(); }
    Name DefaultCameraName() const override { return m_defaultCamera; }
    // The rules name the override camera's prototype when a level has loaded.
    void SetDefaultCameraName(const Name& name) override {
        m_defaultCamera = name;
        if (!name.IsEmpty())
            Registry().CreateOverrideCamera(name);
    }
    bool IsCameraOverridden() const override { return Registry().IsOverrideOn(); }
    Component* GetActiveCoCamera(const Entity& player) const override {
        return Registry().GetActiveCoCamera(&player);
    }
    void SetCameraSensitivities(const Entity& player, float rotation, float moveX, float) override {
        if (CoCameraController* chase = Registry().GetChaseCameraController(&player)) {
            chase->rotationSensitivity = rotation;
            chase->movementSensitivity = moveX;
        }
    }
    void SetCameraInversion(const Entity& player, bool invertX, bool invertY) override {
        if (CoCameraController* chase = Registry().GetChaseCameraController(&player)) {
            chase->invertX = invertX ? 1 : 0;
            chase->invertY = invertY ? 1 : 0;
        }
    }
    void SnapCameraToTarget(const Entity& player) override {
        if (CoCameraController* chase = Registry().GetChaseCameraController(&player))
            chase->SnapToIdeal();
    }
    bool GetCameraOptions(const Entity& player, float& rotation, float& move, bool& invertX,
                          bool& invertY) const override {
        const CoCameraController* chase = Registry().GetChaseCameraController(&player);
        if (chase == nullptr)
            return false;
        rotation = chase->rotationSensitivity;
        move = chase->movementSensitivity;
        invertX = chase->invertX != 0;
        invertY = chase->invertY != 0;
        return true;
    }

    RulesPlayerSeams* previous = nullptr;

private:
    // The seams are installed only while the registry exists.
    static CameraRegistry& Registry() { return *CameraRegistry::Get(); }

    Name m_defaultCamera;
};

RegistryRulesSeams* s_rulesSeams = nullptr;
CameraShakeApplier s_previousApplier = nullptr;
InputMessageHooks s_previousMessageHooks{};
GatewayHooks s_previousGatewayHooks{};
ProfileCameraHooks s_previousProfileHooks{};
ActiveCameraRotationHook s_previousCameraRotation = nullptr;
PlayerVisibilityTest s_previousVisibilityTest = nullptr;
SceneGraph::OverrideCameraQuery s_previousOverrideQuery = nullptr;
decltype(LocomotionSeams::probeCameras) s_previousProbeCameras = nullptr;

// The foot IK's level of detail outside the Game world: over the world's
// active cameras, the largest screen coverage of box and whether a frustum
// meets it. This machine's drawn view (the display set): no other world
// than the Game world is simulated alike on every peer.
void ProbeActiveCameras(const EntityWorld& world, const Box3& box, float& size, bool& visible) {
    size = -1.0f;
    visible = false;
    CameraRegistry* registry = CameraRegistry::Get();
    if (registry == nullptr)
        return;
    Array<CoCamera*> cameras(kMEMTAG_Gameplay);
    registry->CollectActiveCoCameras(world.Index(), cameras);
    for (CoCamera* camera : cameras) {
        const CameraView view = camera->GetProjectionInfo();
        size = std::max(size, Box3::ScreenCoverage(box, view.viewProjection));
        visible = visible || view.frustum.IntersectsBox(box);
    }
}

// The scene graph skips the post modifiers of overrides that do not keep
// them while the registry's override camera is on.
bool OverrideCameraOn() {
    const CameraRegistry* registry = CameraRegistry::Get();
    return registry != nullptr && registry->IsOverrideOn();
}

// Every active LocalGame camera, or the override camera while the override
// is on, whose controller takes shakes; the controller applies the fall-off
// from an epicentre. A camera given takes the shake alone, unscaled.
void ShakeActiveCameras(const CameraShakeData& shake, const vec3* epicentre, Entity* camera) {
    if (camera != nullptr) {
        if (CoCameraController* controller = camera->GetComponent<CoCameraController>())
            controller->AddCameraShake(shake);
        return;
    }
    CameraRegistry* registry = CameraRegistry::Get();
    if (registry == nullptr)
        return;
    Array<Entity*> cameras(kMEMTAG_Gameplay);
    registry->CollectActiveCameras(WORLD_LocalGame, cameras);
    for (Entity* active : cameras)
        if (CoCameraController* controller = active->GetComponent<CoCameraController>();
            controller != nullptr && controller->AllowsCameraShake()) {
            if (epicentre != nullptr)
                controller->AddCameraShakeAt(shake, *epicentre);
            else
                controller->AddCameraShake(shake);
        }
}

// The heartbeat's camera: the bound entity's own active camera (never the
// override camera, which cutscene commands drive). A field of view of 0 is
// the camera at rest a peer without a camera sends: it moves nothing.
void MovePlayerCamera(Entity& bound, const vec3& position, const quat& orientation, float fovDegrees) {
    if (fovDegrees <= 0.0f)
        return;
    CameraRegistry* registry = CameraRegistry::Get();
    CameraRegistryEntry* entry = registry != nullptr ? registry->FindEntry(&bound) : nullptr;
    Entity* camera = entry != nullptr ? entry->GetActiveCamera() : nullptr;
    CoCamera* lens = camera != nullptr ? camera->GetComponent<CoCamera>() : nullptr;
    if (lens == nullptr)
        return;
    lens->SetAbsPositionAndOrientation(orientation, position);
    lens->SetFieldOfView(fovDegrees);
}

CoCameraController* ActiveControllerOfPlayer(int32_t player) {
    CameraRegistry* registry = CameraRegistry::Get();
    GameRules* rules = GameRules::Current();
    Entity* entity = rules != nullptr ? rules->GetPlayerEntity(player) : nullptr;
    if (registry == nullptr || entity == nullptr)
        return nullptr;
    Entity* camera = registry->GetPlayerActiveCamera(entity);
    return camera != nullptr ? camera->GetComponent<CoCameraController>() : nullptr;
}

// The rotation of the camera active for entity's player, when that camera
// lives in the Game world: scripts steer simulated units by it, so a
// LocalGame camera (this machine's own view) never answers.
bool ActiveGameCameraRotation(const Entity& entity, quat& rotation) {
    CameraRegistry* registry = CameraRegistry::Get();
    Entity* camera = registry != nullptr ? registry->GetPlayerActiveCamera(&entity) : nullptr;
    const EntityWorld* home = camera != nullptr ? camera->GetWorld() : nullptr;
    CoTransform* transform = home != nullptr && home->Index() == WORLD_Game ? camera->GetCoTransform() : nullptr;
    if (transform == nullptr)
        return false;
    rotation = transform->GetAbsOrientation();
    return true;
}

// Whether a unit's sphere touches the reference view (the lens's own field
// of view and clips at the aspect 16:9) of the active camera of any player.
// The answer decides a teleport, so only Game-world cameras count: the
// simulated players' cameras that heartbeats move, or the override camera
// while the override is on; a LocalGame camera (this machine's view) and
// the display never do.
bool SeenByAnyPlayerCamera(const Entity&, const vec3& centre, float radius) {
    CameraRegistry* registry = CameraRegistry::Get();
    if (registry == nullptr)
        return false;
    Array<Entity*> cameras(kMEMTAG_Gameplay);
    registry->CollectActiveCameras(WORLD_Game, cameras);
    const Sphere sphere{centre, radius};
    for (Entity* camera : cameras) {
        const EntityWorld* home = camera->GetWorld();
        CoCamera* lens = home != nullptr && home->Index() == WORLD_Game ? camera->GetComponent<CoCamera>() : nullptr;
        if (lens != nullptr && CameraView::IsSphereInFrustum(sphere, lens->GetViewInfo()))
            return true;
    }
    return false;
}

// The active camera as the post and time events see it.
class ActiveCameraView final : public EffectLocalView {
public:
    bool GetCamera(vec3& position, vec3& forward) const override {
        CoTransform* transform = Transform();
        if (transform == nullptr)
            return false;
        position = transform->GetAbsPosition();
        forward = transform->GetAbsZAxis();
        return true;
    }
    bool IsSphereInFrustum(const vec3& centre, float radius) const override {
        CameraRegistry* registry = CameraRegistry::Get();
        Entity* camera = registry != nullptr ? registry->GetActiveCamera() : nullptr;
        auto* view = camera != nullptr ? camera->GetComponent<CoCamera>() : nullptr;
        return view == nullptr || CameraView::IsSphereInFrustum(Sphere{centre, radius}, view->GetViewInfo());
    }

private:
    static CoTransform* Transform() {
        CameraRegistry* registry = CameraRegistry::Get();
        Entity* camera = registry != nullptr ? registry->GetActiveCamera() : nullptr;
        return camera != nullptr && !camera->IsDestroyed() ? camera->GetCoTransform() : nullptr;
    }
};

ActiveCameraView s_activeCameraView;
EffectLocalView* s_previousEffectView = nullptr;

bool HasCameraController(int32_t player) { return ActiveControllerOfPlayer(player) != nullptr; }

void ApplyCameraOptions(int32_t player, bool invertX, bool invertY, float rotation, float movement) {
    if (CoCameraController* controller = ActiveControllerOfPlayer(player)) {
        controller->invertX = invertX ? 1 : 0;
        controller->invertY = invertY ? 1 : 0;
        controller->rotationSensitivity = rotation;
        controller->movementSensitivity = movement;
    }
}

// The profile's options go to the local view's chase camera and to the
// rules' local player's (the simulated player's camera).
template <class Apply>
void ApplyToLocalChaseCameras(Apply apply) {
    CameraRegistry* registry = CameraRegistry::Get();
    if (registry == nullptr)
        return;
    Entity* local = registry->GetLocalPlayer();
    apply(*registry, local);
    if (Entity* mech = GetLocalPlayerEntity(); mech != nullptr && mech != local)
        apply(*registry, mech);
}

void SetProfileInvertVertical(bool invert) {
    ApplyToLocalChaseCameras([invert](CameraRegistry& r, Entity* p) { r.SetChaseCameraInvertVertical(p, invert); });
}

void SetProfileRotationSensitivity(float value) {
    ApplyToLocalChaseCameras(
        [value](CameraRegistry& r, Entity* p) { r.SetChaseCameraRotationSensitivity(p, value); });
}

}  // namespace

CameraRegistry* CameraRegistry::Create() {
    if (s_instance != nullptr)
        return s_instance;
    s_instance = new (std::nothrow) CameraRegistry();
    if (s_instance == nullptr)
        return nullptr;
    s_rulesSeams = new (std::nothrow) RegistryRulesSeams();
    if (s_rulesSeams != nullptr)
        s_rulesSeams->previous = SetRulesPlayerSeams(s_rulesSeams);
    s_previousApplier = SetCameraShakeApplier(ShakeActiveCameras);
    s_previousEffectView = SetEffectLocalView(&s_activeCameraView);
    InputMessageHooks messageHooks = GetInputMessageHooks();
    s_previousMessageHooks = messageHooks;
    messageHooks.movePlayerCamera = MovePlayerCamera;
    SetInputMessageHooks(messageHooks);
    GatewayHooks gatewayHooks = GetGatewayHooks();
    s_previousGatewayHooks = gatewayHooks;
    gatewayHooks.hasCameraController = HasCameraController;
    gatewayHooks.applyCameraOptions = ApplyCameraOptions;
    SetGatewayHooks(gatewayHooks);
    s_previousProfileHooks = SetProfileCameraHooks({SetProfileInvertVertical, SetProfileRotationSensitivity});
    s_previousCameraRotation = SetActiveCameraRotationHook(ActiveGameCameraRotation);
    s_previousVisibilityTest = SetPlayerVisibilityTest(SeenByAnyPlayerCamera);
    s_previousOverrideQuery = SceneGraph::SetOverrideCameraQuery(OverrideCameraOn);
    LocomotionSeams locomotion = GetLocomotionSeams();
    s_previousProbeCameras = locomotion.probeCameras;
    locomotion.probeCameras = ProbeActiveCameras;
    SetLocomotionSeams(locomotion);
    return s_instance;
}

void CameraRegistry::Destroy() {
    if (s_instance == nullptr)
        return;
    LocomotionSeams locomotion = GetLocomotionSeams();
    locomotion.probeCameras = s_previousProbeCameras;
    SetLocomotionSeams(locomotion);
    SceneGraph::SetOverrideCameraQuery(s_previousOverrideQuery);
    SetPlayerVisibilityTest(s_previousVisibilityTest);
    SetActiveCameraRotationHook(s_previousCameraRotation);
    SetProfileCameraHooks(s_previousProfileHooks);
    // Only the members the registry set go back: others may have changed
    // theirs since.
    GatewayHooks gatewayHooks = GetGatewayHooks();
    gatewayHooks.hasCameraController = s_previousGatewayHooks.hasCameraController;
    gatewayHooks.applyCameraOptions = s_previousGatewayHooks.applyCameraOptions;
    SetGatewayHooks(gatewayHooks);
    InputMessageHooks messageHooks = GetInputMessageHooks();
    messageHooks.movePlayerCamera = s_previousMessageHooks.movePlayerCamera;
    SetInputMessageHooks(messageHooks);
    SetCameraShakeApplier(s_previousApplier);
    SetEffectLocalView(s_previousEffectView);
    if (s_rulesSeams != nullptr) {
        SetRulesPlayerSeams(s_rulesSeams->previous);
        delete s_rulesSeams;
        s_rulesSeams = nullptr;
    }
    delete s_instance;
    s_instance = nullptr;
}

}  // namespace Yx
