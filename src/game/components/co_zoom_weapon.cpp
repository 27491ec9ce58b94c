/*
 * Turns fire requests into zoom toggles instead of shots. BeginFire sets the shot count and
 * m_zoomPressed, Tick runs them down again, and ToggleZoom runs only when the flag goes from false
 * to true, so a held trigger toggles once. The camera is looked up anew through HolderCamera each
 * time; when none resolves, the press still counts but no slot is touched.
 */
#include "game/components/co_zoom_weapon.h"

#include "game/components/weapon_variant_support.h"
#include "game/player/camera_enums.h"
#include "game/player/camera_registry.h"
#include "game/player/chase_camera_link.h"
#include "game/player/co_controller.h"
#include "object/entity/entity.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(CoZoomWeapon, CoWeapon)

namespace {

// The camera's transition when the zoom slot is filled: activation asked for.
constexpr int32_t kZoomActivate = 1;

}  // namespace

const AttributeList& CoZoomWeapon::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoZoomWeapon, CoWeapon>([](AttributeDeclarer<CoZoomWeapon>& d) {
        d.Member("ZoomCamSettings", &CoZoomWeapon::zoomCamSettings).SetDescription("Camera settings for zoom.");
    });
}

CoZoomWeapon::~CoZoomWeapon() = default;

void CoZoomWeapon::OnRemoved() {
    CoWeapon::OnRemoved();
    if (m_cameraSlot == -1)
        return;
    if (ChaseCameraLink* camera = HolderCamera())
        camera->ReleaseSettingsSlot(0, m_cameraSlot);
}

// Example: BeginFire leaves the count at 1, the first tick lowers it to 0, and the second finds 0
// and clears the flag. A BeginFire in between puts the count back to 1, which keeps the press
// alive.
void CoZoomWeapon::Tick(float) {
    if (ShotsRequested() > 0)
        SetShotsRequested(ShotsRequested() - 1);
    else
        m_zoomPressed = false;
}

void CoZoomWeapon::BeginFire(int32_t) {
    SetShotsRequested(1);
    if (!m_zoomPressed) {
        m_zoomPressed = true;
        ToggleZoom();
    }
    // Outside the press test on purpose of order: the operation goes out on each call from the
    // local twin, even when the zoom did not toggle.
    if (twinRole == kTwin_Local)
        SendWeaponOperation(kWO_BeginFire);
}

ChaseCameraLink* CoZoomWeapon::HolderCamera() const {
    Entity* holder = LiveEntity(GetHolder());
    CoControllerPlayer* controller = CoControllerPlayer::Of(holder);
    CameraRegistry* registry = CameraRegistry::Get();
    if (controller == nullptr || registry == nullptr)
        return nullptr;
    CameraRegistryEntry* entry = registry->FindEntry(controller->GetEntity());
    return entry != nullptr ? FindChaseCameraLink(entry->GetCamera(CameraRegistryEntry::kChaseSlot)) : nullptr;
}

void CoZoomWeapon::ToggleZoom() {
    ChaseCameraLink* camera = HolderCamera();
    if (camera == nullptr)
        return;
    if (m_cameraSlot == -1)
        m_cameraSlot = camera->SetSettingsSlot(zoomCamSettings.Get(), kCP_Deployed, LiveEntity(GetHolder()),
                                               kZoomActivate);
    else
        camera->ReleaseSettingsSlot(0, m_cameraSlot);
}

}  // namespace Yx
