// CoControllerLocalPlayer: the controller of the player who plays on this
// machine, on the "LocalPlayer" entity of the LocalGame world beside the
// player's mech (which carries the simulated controller every peer runs).
// It forwards the pad to the chase camera, filtered by the abilities the
// simulated controller grants, and steers the camera's sticky aim and
// forced look; computes the aim from the camera and the reticle and aims
// the weapons' local twins; turns the fire buttons into the twins' begin,
// end, dry-fire and reload calls; holds the chase camera's settings slots;
// flushes the HUD; opens the text chat and switches voice transmission.
//
// Lock-step: nothing here writes the Game world. The twins send the weapon
// operations through the gateway, the pad and camera go out with the
// extended heartbeat and its pad supplement (ReadForHeartbeat), and the
// Game-world entities it names (the mech, the aim's hit entity, the sticky
// aim's candidates) are held as uncounted handles, so that no slot of the
// Game world's handle table outlives its entity on this peer only. Angles
// are single precision and local.
//
// Threading: main thread, in the LocalGame world's tick. The entity owns
// the component; the chase camera is not owned.
#pragma once
#include <cstdint>

#include "core/vec3.h"
#include "core/wstring.h"
#include "game/player/camera_settings.h"
#include "game/player/chase_camera_link.h"
#include "game/player/co_controller.h"
#include "input/input_state.h"
#include "object/entity/entity_handle.h"
#include "resources/rs_ref.h"

namespace Yx {

class CoControllerSlavePlayer;
class CoCamera;
class RTTIPrototype;

class CoControllerLocalPlayer : public CoControllerPlayer, public ICameraPreTickListener {
    YX_RTTI_DECLARE(CoControllerLocalPlayer)
public:
    static const AttributeList& GetAttributeList();

    // The controller-state button indices the controller reads.
    static constexpr int32_t kButtonLeftShoulder = 6;
    static constexpr int32_t kButtonRightShoulder = 7;
    static constexpr int32_t kButtonReload = 4;
    static constexpr int32_t kButtonTalk = 9;
    static constexpr int32_t kButtonLeftArm = 10;
    static constexpr int32_t kButtonRightArm = 11;
    static constexpr int32_t kButtonTalkAlt = 16;
    static constexpr int32_t kButtonChat = 17;
    // The twelve weapon mounts (InventorySlots 2 to 13) and the fire button
    // of each (a group of three shares one).
    static constexpr int32_t kFirstMount = 2;
    static constexpr int32_t kMountCount = 12;
    static int32_t FireButtonOfMount(int32_t slot);
    // The zoom camera's field-of-view blend speed.
    static constexpr float kZoomBlendSpeed = 8.5f;

    // Whether the gamepad is the active input device (the input manager's
    // answer unless one is installed); answers the previous query.
    using GamepadModeQuery = bool (*)();
    static GamepadModeQuery SetGamepadModeQuery(GamepadModeQuery query);

    CoControllerLocalPlayer();
    // Leaves the chase camera's listeners.
    ~CoControllerLocalPlayer() override;
    static CoControllerLocalPlayer* Of(const Entity* entity);

    // ---- Component.
    // Becomes the entity's input controller.
    void OnAdded() override;
    // Leaves the chase camera's listeners, then the base's removal.
    void OnRemoved() override;
    void Tick(float dt) override;
    void ProcessInput(const ControllerState& input) override { HandleInput(input); }
    void HandleInput(const ControllerState& input);

    // ---- The camera registry's notifications; slot 0 only.
    void OnCameraAdded(Entity* camera, uint32_t slot) override;
    void OnCameraRemoved(Entity* camera, uint32_t slot) override;

    // ---- ICameraPreTickListener: this entity follows the mech.
    void OnCameraPreTick() override;

    // ---- Camera settings slots, through the chase camera.
    void UpdateChassisCamera();
    void ApplyChassisDownedCamera();
    void ApplyMultiplayerDownedCamera();
    // Answers whether the zoom slot is free afterwards.
    bool ToggleZoomCamera();
    void EndZoomCamera();
    // The downed slot is released (mode 0): the multiplayer one or the
    // chassis one.
    void ReleaseDownedCamera(bool multiplayer);

    // ---- The player's name and the prototype, as the rules set them.
    const WString& PlayerName() const { return m_playerName; }
    void SetPlayerName(const WString& name) { m_playerName = name; }
    RTTIPrototype* RecordedPrototype() const { return m_recordedPrototype; }
    void SetRecordedPrototype(RTTIPrototype* prototype) { m_recordedPrototype = prototype; }

    // ---- The mech (a Game-world entity, held uncounted).
    void SetMech(Entity* mech);
    Entity* GetMech() const;
    CoControllerSlavePlayer* GetSlaveController() const;
    // The chase camera this controller listens to, or null (also once its
    // entity has gone).
    ChaseCameraLink* GetGameCamera() const;

    // ---- The pad supplement's requests, taken by the stream that sends
    // them: each is cleared once read.
    // The chase camera reached its vertical limit (set by the camera).
    bool cameraLimitReached = false;
    // The hidden test combination asked for the weapons' random damage.
    bool randomDamageRequested = false;
    // The request bits of the next pad supplement (InputMessage_PadSupplement
    // flags), cleared.
    uint8_t TakeSupplementRequests();

    // ---- Fields in data-model order.
    ControllerState input;
    int32_t chassisCamSlot = -1;
    RsRef<CameraSettings> explorationCamSettings;
    int32_t multiplayerDownedCamSlot = -1;
    RsRef<CameraSettings> multiplayerDownedCamSettings;
    int32_t chassisDownedCamSlot = -1;
    int32_t zoomCamSlot = -1;
    float stickyCamXPullScale = 0.25f;
    float stickyCamYPullScale = 0.25f;
    float stickyCamMaxPullAngle = 3.5f;  // degrees
    float stickyCamMaxDistance = 50.0f;  // world units
    vec3 aimPoint{0.0f, 0.0f, 0.0f};
    vec3 aimDirection{0.0f, 0.0f, 1.0f};
    float aimPitch = 0.0f;          // degrees
    float aimDeviation = 0.0f;      // degrees
    float previousAimPitch = 0.0f;  // degrees
    bool talkLatch = false;

    // ---- The assist steps of the tick, public for their tests.
    // Steers the camera toward direction (not normalised).
    void ForcedLook(ChaseCameraAssist& assist, const vec3& direction);
    // Pulls the camera toward the best hostile target near the aim.
    void StickyAim(ChaseCameraAssist& assist);

private:
    void ForwardToCamera(const ControllerState& state);
    void FireWeapons(const ControllerState& state, CoControllerSlavePlayer* slave, bool weaponsAllowed,
                     bool reloadAllowed);
    void SwitchVoice(const ControllerState& state);
    void AimTwins(Entity& mech);
    void SetChassisSounds(Entity& mech, int32_t abilities);
    void FlushHud(CoControllerSlavePlayer& slave);
    // The chase camera (slot 0) of this entity's registry entry, or null.
    Entity* FindChaseCamera() const;
    CoCamera* ActiveCoCamera() const;
    // The chassis item's settings of the kind (0 chassis, 1 downed, 2
    // zoom); null without one.
    const CameraSettings* ChassisSettings(int32_t kind) const;
    void LeaveGameCamera();

    EntityHandle m_mech = kNoEntity;
    // The chase camera's entity (LocalGame world), held uncounted so that a
    // camera that goes without notice is never reached.
    EntityHandle m_gameCamera = kNoEntity;
    // The aim's hit entity, held for the tick (uncounted).
    EntityHandle m_aimHit = kNoEntity;
    // The simulated controller's ignore entry of the left-arm button was
    // seen run out with the button up: forgotten here, not in the Game
    // world's table.
    bool m_leftArmIgnoreCleared = false;
    WString m_playerName;
    RTTIPrototype* m_recordedPrototype = nullptr;
};

// The first CoControllerLocalPlayer of the LocalGame world, or null.
CoControllerLocalPlayer* FindLocalPlayerController();

}  // namespace Yx
