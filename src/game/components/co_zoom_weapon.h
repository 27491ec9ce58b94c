// CoZoomWeapon: a weapon whose fire zooms its holder's game camera. Each new
// press toggles between the camera's own settings and ZoomCamSettings, held
// in the camera controller's kCP_Deployed slot. A press counts as released
// two ticks after the last BeginFire; only a new press after that toggles.
//
// Lock-step: the press count is Game-world state. The camera exists only on
// its player's machine, so the held slot differs between peers by design;
// it is never traced or hashed and decides nothing in the Game world.
//
// Ownership: the weapon holds a camera slot handle (an index), never the
// camera. Main thread only.
#pragma once
#include <cstdint>

#include "game/combat/co_weapon.h"
#include "game/player/camera_settings.h"
#include "resources/rs_ref.h"

namespace Yx {

class ChaseCameraLink;

class CoZoomWeapon : public CoWeapon {
    YX_RTTI_DECLARE(CoZoomWeapon)
public:
    static const AttributeList& GetAttributeList();

    ~CoZoomWeapon() override;
    // A held slot is released while the camera still resolves.
    void OnRemoved() override;
    // Replaces the weapon's tick: no firing, reloading or hits; only the
    // press count runs down.
    void Tick(float dt) override;
    // Shot count 1; a new press toggles the zoom; the local twin sends the
    // begin-fire operation.
    void BeginFire(int32_t shots) override;

    bool IsZoomPressed() const { return m_zoomPressed; }
    int32_t CameraSlot() const { return m_cameraSlot; }

    RsRef<CameraSettings> zoomCamSettings;

private:
    void ToggleZoom();
    // The chase camera of the holder's player, or null.
    ChaseCameraLink* HolderCamera() const;

    bool m_zoomPressed = false;
    int32_t m_cameraSlot = -1;
};

}  // namespace Yx
