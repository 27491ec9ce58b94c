// The development cameras. CoDebugCameraController turns keyboard, mouse and
// gamepad input into move and look requests; CoFirstPersonController flies
// a camera with them and lets the debug pad tune the lens on screen.
// Presentation only: they never touch the Game world.
//
// Threading: main thread only; the camera entity owns them.
#pragma once
#include <cstdint>

#include "core/vec2.h"
#include "core/vec3.h"
#include "game/player/co_camera_controller.h"

namespace Yx {

class ControllerState;
struct InputEvent;

class CoDebugCameraController : public CoCameraController {
    YX_RTTI_DECLARE(CoDebugCameraController)
public:
    // Movement key slots.
    enum KeySlot : uint32_t { kKeyLeft, kKeyRight, kKeyForward, kKeyBack, kKeyUp, kKeyDown, kKeyControl, kKeySlots };
    static constexpr uint8_t kKeyHeld = 0x01;
    static constexpr uint8_t kKeyPressed = 0x80;
    // Mouse button bits: left 1, right 2 (code 242), middle 4 (code 243).
    static constexpr int32_t kMouseLeftBit = 1;
    static constexpr int32_t kMouseMiddleBit = 2;
    static constexpr int32_t kMouseRightBit = 4;

    // The slot of a keyboard scan code, or kKeySlots when it has none.
    static uint32_t KeySlotOfCode(int32_t code);

    // The base's, then the pad look input cleared.
    void OnAdded() override;
    // Keys, mouse buttons, the wheel and mouse moves; true when consumed.
    virtual bool HandleInputEvent(const InputEvent& event);

    // The smoothed mouse delta since the anchor into the look accumulator
    // (dt in seconds).
    void UpdateMouseLook(float dt);
    // The held movement keys, normalised, into the move accumulator.
    void AccumulateKeyMovement();
    // The pad's move and look requests into the accumulators; both cleared.
    void AccumulatePadInput();

    uint8_t KeyState(uint32_t slot) const { return slot < kKeySlots ? m_keys[slot] : 0; }
    int32_t MouseButtons() const { return m_mouseButtons; }
    int32_t Wheel() const { return m_wheel; }
    const vec3& MoveAccumulator() const { return m_move; }
    const vec2& LookAccumulator() const { return m_look; }
    const vec2& SmoothedMouseDelta() const { return m_smoothedDelta; }
    void SetMousePosition(const vec2& position) { m_mouse = position; }

    float smoothingDivisor = 1.0f;  // weight 1 / divisor of the newest delta
    vec3 padMoveInput{0.0f, 0.0f, 0.0f};
    vec2 padLookInput{0.0f, 0.0f};  // yaw, pitch
    float padLookSpeed = 160.0f;    // degrees per second at full stick
    float padMoveSpeed = 25.0f;
    float mouseLookScale = 0.3f;
    float keyMoveSpeed = 1.5f;

protected:
    void ClearAccumulators();

    uint8_t m_keys[8] = {};
    vec2 m_anchor{0.0f, 0.0f};
    vec2 m_mouse{0.0f, 0.0f};
    uint8_t m_buttonHeld[3] = {};
    int32_t m_mouseButtons = 0;
    int32_t m_wheel = 0;
    vec2 m_smoothedDelta{0.0f, 0.0f};
    vec3 m_move{0.0f, 0.0f, 0.0f};
    vec2 m_look{0.0f, 0.0f};
};

// The debug pad's buttons (pad record ButtonIDs): which button serves which
// request. The modes exclude one another, so one button serves in several.
struct DebugPadButtons {
    int32_t depthOfField;  // held: the depth-of-field mode
    int32_t fieldOfView;   // held: the field-of-view mode
    int32_t blurDown, blurUp, nearDown, nearUp, farDown, farUp, focusDown, focusUp;
    int32_t fovUp, fovDown;
    int32_t pause, step;
    int32_t flyUp, flyDown;
    int32_t slowTrigger, fastTrigger;  // t1, t2 (analog)
    int32_t precisionA, precisionB;
};
const DebugPadButtons& GetDebugPadButtons();

// Where the first-person camera's pause and step texts go (the debug
// console, filled by the application); null: dropped.
using DebugCameraCommandSink = void (*)(const char* text);
DebugCameraCommandSink SetDebugCameraCommandSink(DebugCameraCommandSink sink);

class CoFirstPersonController : public CoDebugCameraController {
    YX_RTTI_DECLARE(CoFirstPersonController)
public:
    // Mouse look while a button of the mask is held (7: any).
    int32_t mouseLookMask = 7;

    // Mouse look, keys and pad into the accumulators, then a turn (pitch
    // kept within +-89 degrees, no roll) and a move along the new
    // orientation.
    void Tick(float dt) override;
    // input: the pad's ControllerState; the depth-of-field and
    // field-of-view modes, pause and step, else flying.
    void HandleDebugInput(const void* input) override;
};

}  // namespace Yx
