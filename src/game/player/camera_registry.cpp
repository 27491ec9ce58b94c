#include "game/player/camera_registry.h"

#include <new>

#include "core/quat.h"
#include "core/trace.h"
#include "core/vec3.h"
#include "game/player/co_camera.h"
#include "game/player/co_camera_controller.h"
#include "game/player/co_controller.h"
#include "game/rules/game_rules.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "render/device/graphics_manager.h"

namespace Yx {

// ---- CameraRegistryEntry

Entity* CameraRegistryEntry::GetCamera(uint32_t slot) { return slot < kSlotCount ? m_cameras[slot].Get() : nullptr; }

Entity* CameraRegistryEntry::GetActiveCamera() {
    const uint32_t slot = GetActiveSlot();
    return slot < kSlotCount ? m_cameras[slot].Get() : nullptr;
}

uint32_t CameraRegistryEntry::GetActiveSlot() {
    for (uint32_t slot = kSlotCount; slot-- > 0;)
        if (m_cameras[slot].Get() != nullptr && m_on[slot])
            return slot;
    return kNoSlot;
}

bool CameraRegistryEntry::ContainsCamera(const Entity* camera) {
    if (camera == nullptr)
        return false;
    for (EntityRef& slot : m_cameras)
        if (slot.Get() == camera)
            return true;
    return false;
}

CoControllerPlayer* CameraRegistryEntry::Controller() { return CoControllerPlayer::Of(m_player.Get()); }

void CameraRegistryEntry::Store(uint32_t slot, Entity* camera, bool on) {
    m_cameras[slot].Set(camera);
    m_on[slot] = on;
}

void CameraRegistryEntry::SetScriptCameraActive(bool on) {
    const uint32_t before = GetActiveSlot();
    m_on[kScriptSlot] = on;
    CoControllerPlayer* controller = Controller();
    if (controller == nullptr)
        return;
    if (on && before < kScriptSlot) {
        if (Entity* camera = GetCamera(kScriptSlot))
            controller->OnActiveCameraChanged(camera, kScriptSlot);
    } else if (!on && before == kScriptSlot) {
        const uint32_t now = GetActiveSlot();
        if (now != kNoSlot)
            controller->OnActiveCameraChanged(GetCamera(now), now);
    }
}

bool CameraRegistryEntry::CreateCamera(uint32_t slot, const Name& prototypeName, EntityWorld* world) {
    if (slot >= kSlotCount)
        return false;
    RTTIPrototype* prototype = FindPrototype(prototypeName);
    if (prototype == nullptr) {
        Trace::Printf(TT_Gameplay, TL_Error, "CameraRegistryEntry::CreateCamera: no prototype named '%s' (slot %u)",
                      prototypeName.CStr(), slot);
        return false;
    }
    Entity* camera = Prototype::CreateEntity(vec3(0.0f, 0.0f, 0.0f), prototype, Domain::GetDefault(),
                                             Prototype::kCreate_AddToWorld, quat::Identity(), world);
    if (camera == nullptr)
        return false;
    if (const CameraRegistry* registry = CameraRegistry::Get())
        registry->SizeCamera(camera);
    m_cameras[slot].Set(camera);
    return true;
}

// ---- CameraRegistry

CameraRegistry::CameraRegistry() : m_entries(kMEMTAG_Gameplay) {
    const uint32_t width = GraphicsManager::GetBackBufferWidth();
    const uint32_t height = GraphicsManager::GetBackBufferHeight();
    if (width != 0 && height != 0) {
        m_viewportWidth = width;
        m_viewportHeight = height;
    }
}

CameraRegistry::~CameraRegistry() { Shutdown(); }

void CameraRegistry::SizeCamera(Entity* camera) const {
    CoCamera* lens = camera != nullptr ? camera->GetComponent<CoCamera>() : nullptr;
    if (lens != nullptr && m_viewportWidth != 0 && m_viewportHeight != 0)
        lens->SetViewport(m_viewportWidth, m_viewportHeight);
}

void CameraRegistry::ReleaseStalePlayers() {
    for (CameraRegistryEntry& entry : m_entries)
        entry.m_player.Get();
}

CameraRegistryEntry* CameraRegistry::Append(Entity* player) {
    if (player == nullptr)
        return nullptr;
    ReleaseStalePlayers();
    const int32_t index = m_entries.PushBack(CameraRegistryEntry());
    if (index < 0)
        return nullptr;
    CameraRegistryEntry& entry = m_entries[uint32_t(index)];
    entry.m_player.Set(player);
    return &entry;
}

CameraRegistryEntry* CameraRegistry::AddPlayer(Entity* player, bool invertX, bool invertY, float rotationSensitivity,
                                               float movementSensitivity, const Name& chasePrototype,
                                               const Name& scriptPrototype) {
    CameraRegistryEntry* entry = Append(player);
    if (entry == nullptr)
        return nullptr;
    // The cameras live where the player lives: a local player's in the
    // LocalGame world.
    EntityWorld* world = player->GetWorld();
    const uint32_t slots[] = {CameraRegistryEntry::kChaseSlot, CameraRegistryEntry::kSecondScriptSlot,
                              CameraRegistryEntry::kScriptSlot};
    for (uint32_t slot : slots) {
        if (!entry->CreateCamera(slot, slot == CameraRegistryEntry::kChaseSlot ? chasePrototype : scriptPrototype,
                                 world))
            continue;
        if (CoControllerPlayer* controller = entry->Controller())
            controller->OnCameraAdded(entry->GetCamera(slot), slot);
    }
    if (CoCameraController* chase = GetChaseCameraController(player)) {
        chase->invertX = invertX ? 1 : 0;
        chase->invertY = invertY ? 1 : 0;
        chase->rotationSensitivity = rotationSensitivity;
        chase->movementSensitivity = movementSensitivity;
        chase->SnapToIdeal();
    }
    entry->m_on[CameraRegistryEntry::kChaseSlot] = true;
    return entry;
}

CameraRegistryEntry* CameraRegistry::RegisterPlayer(Entity* player) { return Append(player); }

void CameraRegistry::InitCameraViewport(CameraRegistryEntry& entry, Entity* camera) {
    SizeCamera(camera);
    entry.Store(CameraRegistryEntry::kChaseSlot, camera, true);
    if (CoControllerPlayer* controller = entry.Controller(); controller != nullptr && camera != nullptr)
        controller->OnCameraAdded(camera, CameraRegistryEntry::kChaseSlot);
}

bool CameraRegistry::ReassignPlayer(Entity* oldPlayer, Entity* newPlayer) {
    CameraRegistryEntry* entry = FindEntry(oldPlayer);
    if (entry == nullptr)
        return false;
    if (CoControllerPlayer* controller = entry->Controller())
        for (uint32_t slot = 0; slot < CameraRegistryEntry::kSlotCount; ++slot)
            if (Entity* camera = entry->GetCamera(slot))
                controller->OnCameraRemoved(camera, slot);
    entry->m_player.Set(newPlayer);
    if (CoControllerPlayer* controller = entry->Controller())
        for (uint32_t slot = 0; slot < CameraRegistryEntry::kSlotCount; ++slot)
            if (Entity* camera = entry->GetCamera(slot))
                controller->OnCameraAdded(camera, slot);
    return true;
}

CameraRegistryEntry* CameraRegistry::FindEntry(const Entity* player) {
    if (player == nullptr)
        return nullptr;
    for (CameraRegistryEntry& entry : m_entries)
        if (entry.m_player.Get() == player)
            return &entry;
    return nullptr;
}

Entity* CameraRegistry::GetPlayerActiveCamera(const Entity* player) {
    if (m_overrideOn)
        return m_overrideCamera.Get();
    CameraRegistryEntry* entry = FindEntry(player);
    return entry != nullptr ? entry->GetActiveCamera() : nullptr;
}

CoCamera* CameraRegistry::GetActiveCoCamera(const Entity* player) {
    Entity* camera = GetPlayerActiveCamera(player);
    return camera != nullptr ? camera->GetComponent<CoCamera>() : nullptr;
}

Entity* CameraRegistry::GetLocalPlayer() {
    if (Entity* controller = m_localController.Get())
        return controller;
    return Yx::GetLocalPlayerEntity();
}

CameraRegistryEntry* CameraRegistry::FindLocalEntry() { return FindEntry(GetLocalPlayer()); }

Entity* CameraRegistry::GetActiveCamera() {
    if (Entity* forced = m_forcedPlayer.Get())
        return GetPlayerActiveCamera(forced);
    return GetPlayerActiveCamera(GetLocalPlayer());
}

Entity* CameraRegistry::GetCutsceneCamera() {
    if (Entity* camera = m_cutsceneCamera.Get())
        return camera;
    if (m_overrideOn)
        return m_overrideCamera.Get();
    CameraRegistryEntry* entry = FindLocalEntry();
    return entry != nullptr ? entry->GetActiveCamera() : nullptr;
}

Entity* CameraRegistry::GetCameraInSlot(const Entity* player, uint32_t slot) {
    CameraRegistryEntry* entry = FindEntry(player);
    return entry != nullptr ? entry->GetCamera(slot) : nullptr;
}

Entity* CameraRegistry::GetChaseCamera(const CoControllerPlayer* controller) {
    return controller != nullptr ? GetChaseCamera(controller->GetEntity()) : nullptr;
}

CoCameraController* CameraRegistry::GetChaseCameraController(const Entity* player) {
    Entity* camera = GetChaseCamera(player);
    return camera != nullptr ? camera->GetComponent<CoCameraController>() : nullptr;
}

Entity* CameraRegistry::GetPlayerOfCamera(const Entity* camera) {
    if (s_instance == nullptr || camera == nullptr)
        return nullptr;
    for (CameraRegistryEntry& entry : s_instance->m_entries)
        if (entry.ContainsCamera(camera))
            return entry.GetPlayer();
    return nullptr;
}

void CameraRegistry::CollectActiveCameras(uint32_t world, Array<Entity*>& out) {
    if (m_overrideOn) {
        if (Entity* camera = m_overrideCamera.Get())
            out.PushBack(camera);
        return;
    }
    for (CameraRegistryEntry& entry : m_entries) {
        Entity* camera = entry.GetActiveCamera();
        if (camera == nullptr)
            continue;
        const EntityWorld* home = camera->GetWorld();
        if (world == kSimWorldCount || (home != nullptr && home->Index() == world))
            out.PushBack(camera);
    }
}

void CameraRegistry::CollectActiveCoCameras(uint32_t world, Array<CoCamera*>& out) {
    Array<Entity*> cameras(kMEMTAG_Gameplay);
    CollectActiveCameras(world, cameras);
    for (Entity* camera : cameras)
        if (CoCamera* lens = camera->GetComponent<CoCamera>())
            out.PushBack(lens);
}

void CameraRegistry::SetCustomCamera(CameraRegistryEntry& entry, Entity* camera) {
    entry.Store(CameraRegistryEntry::kCustomSlot, camera, true);
    if (CoControllerPlayer* controller = entry.Controller(); controller != nullptr && camera != nullptr)
        controller->OnCameraAdded(camera, CameraRegistryEntry::kCustomSlot);
}

Entity* CameraRegistry::ClearCustomCamera(CameraRegistryEntry& entry) {
    Entity* old = entry.GetCamera(CameraRegistryEntry::kCustomSlot);
    entry.Store(CameraRegistryEntry::kCustomSlot, nullptr, false);
    if (CoControllerPlayer* controller = entry.Controller(); controller != nullptr && old != nullptr)
        controller->OnCameraRemoved(old, CameraRegistryEntry::kCustomSlot);
    return old;
}

void CameraRegistry::SetChaseCameraInvertVertical(const Entity* player, bool invert) {
    if (CoCameraController* chase = GetChaseCameraController(player))
        chase->invertY = invert ? 1 : 0;
}

void CameraRegistry::SetChaseCameraRotationSensitivity(const Entity* player, float value) {
    if (CoCameraController* chase = GetChaseCameraController(player))
        chase->rotationSensitivity = value;
}

void CameraRegistry::SetViewportSize(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0)
        return;
    m_viewportWidth = width;
    m_viewportHeight = height;
    for (CameraRegistryEntry& entry : m_entries)
        for (uint32_t slot = 0; slot < CameraRegistryEntry::kSlotCount; ++slot)
            SizeCamera(entry.GetCamera(slot));
    SizeCamera(m_overrideCamera.Get());
}

bool CameraRegistry::CreateOverrideCamera(const Name& prototypeName) {
    RTTIPrototype* prototype = FindPrototype(prototypeName);
    if (prototype == nullptr) {
        Trace::Printf(TT_Gameplay, TL_Error, "CameraRegistry::CreateOverrideCamera: no prototype named '%s'",
                      prototypeName.CStr());
        return false;
    }
    if (Entity* old = m_overrideCamera.Get())
        old->Destroy();
    // Null world: the Game world, where cutscene commands drive it.
    Entity* camera = Prototype::CreateEntity(vec3(0.0f, 0.0f, 0.0f), prototype, Domain::GetDefault(),
                                             Prototype::kCreate_AddToWorld, quat::Identity());
    SizeCamera(camera);
    m_overrideCamera.Set(camera);
    return camera != nullptr;
}

void CameraRegistry::Clear() {
    for (CameraRegistryEntry& entry : m_entries) {
        for (uint32_t slot = 0; slot < CameraRegistryEntry::kSlotCount; ++slot) {
            Entity* camera = entry.GetCamera(slot);
            if (camera == nullptr)
                continue;
            if (CoControllerPlayer* controller = entry.Controller())
                controller->OnCameraRemoved(camera, slot);
            camera->Destroy();
        }
    }
    // The level's Game-world state goes with it: a handle still held would
    // keep a world's handle table from starting the next game afresh, and an
    // override left on would start it in a cutscene on this peer only.
    Shutdown();
}

void CameraRegistry::Shutdown() {
    if (Entity* camera = m_overrideCamera.Get())
        camera->Destroy();
    m_overrideOn = false;
    m_entries.Clear();
    m_overrideCamera.Reset();
    m_forcedPlayer.Reset();
    m_cutsceneCamera.Reset();
    m_localController.Reset();
}

}  // namespace Yx
