/*
 * Flies a camera from keyboard, mouse and gamepad input. HandleInputEvent records held keys, mouse
 * buttons and the mouse position, and HandleDebugInput stores the pad's request; neither moves the
 * camera. CoFirstPersonController::Tick turns that state into rates in m_move and m_look, scales
 * them by dt and writes the entity's transform. While a pad mode button is held, HandleDebugInput
 * edits the CoCamera lens instead of flying. Pause and step leave as text through s_commandSink.
 */
#include "game/player/co_debug_camera_controller.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/euler.h"
#include "core/quat.h"
#include "core/seam_registry.h"
#include "game/player/co_camera.h"
#include "input/input_state.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/reflection/rtti_define.h"
#include "platform/input/input_codes.h"
#include "platform/input/input_device.h"
#include "render/device/text_queue.h"

namespace Yx {

YX_RTTI_DEFINE(CoDebugCameraController, CoCameraController)
YX_RTTI_DEFINE(CoFirstPersonController, CoDebugCameraController)

namespace {

DebugCameraCommandSink s_commandSink = nullptr;

// Set-1 scan codes (extended keys with bit 7).
struct KeyBinding {
    int32_t code;
    uint32_t slot;
};
// Bit 7 tells twin keys apart: numpad 9 is 0x49 and Page Up is 0x49 + 0x80 = 0xC9. Several codes
// may share a slot, and state is kept per slot, not per key.
constexpr KeyBinding kKeyBindings[] = {
    {0x10, CoDebugCameraController::kKeyUp},       // Q
    {0x49, CoDebugCameraController::kKeyUp},       // numpad 9
    {0xC9, CoDebugCameraController::kKeyUp},       // Page Up
    {0x11, CoDebugCameraController::kKeyForward},  // W
    {0x48, CoDebugCameraController::kKeyForward},  // numpad 8
    {0x1E, CoDebugCameraController::kKeyLeft},     // A
    {0x4B, CoDebugCameraController::kKeyLeft},     // numpad 4
    {0x1F, CoDebugCameraController::kKeyBack},     // S
    {0x50, CoDebugCameraController::kKeyBack},     // numpad 2
    {0x20, CoDebugCameraController::kKeyRight},    // D
    {0x4D, CoDebugCameraController::kKeyRight},    // numpad 6
    {0x2C, CoDebugCameraController::kKeyDown},     // Z
    {0x51, CoDebugCameraController::kKeyDown},     // numpad 3
    {0xD1, CoDebugCameraController::kKeyDown},     // Page Down
    {kInputKeyLControl, CoDebugCameraController::kKeyControl},
    {kInputKeyRControl, CoDebugCameraController::kKeyControl},
};

// Mouse button codes 241, 242, 243 and their bits.
constexpr int32_t kButtonBits[3] = {CoDebugCameraController::kMouseLeftBit, CoDebugCameraController::kMouseRightBit,
                                    CoDebugCameraController::kMouseMiddleBit};

// Filled by position, so the order must match the fields of DebugPadButtons; all are int32_t, and
// a swapped pair would still compile. The two trigger entries index the pad's analog array, the
// others its held or pressed arrays.
const DebugPadButtons kPadButtons = {
    kButton_LeftShoulder, kButton_RightShoulder,
    // Blur on the d-pad's sides, near plane on its up and down, far plane
    // on X and B, focus plane on A and Y.
    kButton_DPadLeft, kButton_DPadRight, kButton_DPadDown, kButton_DPadUp, kButton_X, kButton_B, kButton_A,
    kButton_Y,
    kButton_DPadUp, kButton_DPadDown,
    kButton_Start, kButton_Back,
    kButton_Y, kButton_A,
    kButton_LeftTrigger, kButton_RightTrigger,
    kButton_LeftStick, kButton_RightStick,
};

// The format must hold exactly one floating-point conversion. Text beyond 63 characters is cut by
// snprintf.
void DrawValue(const char* format, float value, float top) {
    char text[64];
    std::snprintf(text, sizeof text, format, double(value));
    // With the debug console's font, into the frame's queue (none: dropped).
    if (TextQueue* queue = TextQueue::Current())
        queue->AddText(text, 0, nullptr, TextRect{50, TextPixel(top), 350, TextPixel(top + 100.0f)}, Color(), 1);
}

}  // namespace

const DebugPadButtons& GetDebugPadButtons() { return kPadButtons; }

// Hands back the sink it replaces, so a caller can restore it later.
DebugCameraCommandSink SetDebugCameraCommandSink(DebugCameraCommandSink sink) {
    const DebugCameraCommandSink previous = s_commandSink;
    s_commandSink = sink;
    return previous;
}
YX_SEAM("SetDebugCameraCommandSink", "game/player", s_commandSink != nullptr);

uint32_t CoDebugCameraController::KeySlotOfCode(int32_t code) {
    for (const KeyBinding& binding : kKeyBindings)
        if (binding.code == code)
            return binding.slot;
    // kKeySlots is one past the last slot, so callers must test for it before using the result as
    // an index.
    return kKeySlots;
}

void CoDebugCameraController::OnAdded() {
    CoCameraController::OnAdded();
    padLookInput = vec2(0.0f, 0.0f);
}

bool CoDebugCameraController::HandleInputEvent(const InputEvent& event) {
    const bool pressed = event.state == InputEventState::kPressed;
    if (event.deviceType == InputDeviceType::kKeyboard) {
        const uint32_t slot = KeySlotOfCode(event.code);
        if (slot == kKeySlots)
            return false;
        if (pressed) {
            // A press counts only without modifiers and only when the slot is not yet held, so key
            // repeat changes nothing.
            if (event.shift == 0 && event.ctrl == 0 && event.alt == 0 && (m_keys[slot] & kKeyHeld) == 0)
                m_keys[slot] = kKeyHeld | kKeyPressed;
        } else if (event.state == InputEventState::kReleased) {
            // Releases are taken whatever the modifiers are; otherwise a key let go while Shift is
            // down would stay held and the camera would drift on.
            m_keys[slot] &= uint8_t(~kKeyHeld);
        }
        return true;
    }
    if (event.deviceType != InputDeviceType::kMouse)
        return false;
    if (event.code >= kInputMouseButton0 && event.code < kInputMouseButton0 + 3) {
        const uint32_t index = uint32_t(event.code - kInputMouseButton0);
        if (pressed) {
            m_buttonHeld[index] = 1;
            m_mouseButtons |= kButtonBits[index];
            // The drag starts here, so mouse travel from before the press does not turn the
            // camera.
            m_anchor = m_mouse;
        } else if (event.state == InputEventState::kReleased) {
            m_buttonHeld[index] = 0;
            m_mouseButtons &= ~kButtonBits[index];
        }
        return true;
    }
    if (event.code == kInputMouseWheelUp || event.code == kInputMouseWheelDown) {
        m_wheel = event.code == kInputMouseWheelUp ? 1 : -1;
        return true;
    }
    if (event.code == kInputMouseMotion || event.code == kInputMouseX || event.code == kInputMouseY) {
        // The values are kept as a position; UpdateMouseLook takes the difference from m_anchor.
        m_mouse = vec2(event.value[0], event.value[1]);
        return true;
    }
    return false;
}

void CoDebugCameraController::ClearAccumulators() {
    m_move = vec3(0.0f, 0.0f, 0.0f);
    m_look = vec2(0.0f, 0.0f);
}

void CoDebugCameraController::UpdateMouseLook(float dt) {
    const float w = 1.0f / smoothingDivisor;
    // Exponential smoothing: with a divisor of 4, w is 0.25, so a delta of 8 after rest gives 2,
    // and a still mouse next frame gives 1.5. A divisor of 1 uses the raw delta.
    m_smoothedDelta.x = (m_mouse.x - m_anchor.x) * w + (1.0f - w) * m_smoothedDelta.x;
    m_smoothedDelta.y = (m_mouse.y - m_anchor.y) * w + (1.0f - w) * m_smoothedDelta.y;
    m_anchor = m_mouse;
    // Dividing by dt makes a rate that Tick multiplies by dt again, so the turn depends on mouse
    // travel and not on frame rate: 10 units at scale 0.3 turn 3 degrees, before the
    // sensitivities. The floor of 0.001 avoids a division by zero.
    const float s = mouseLookScale / std::max(dt, 0.001f);
    m_look = m_look + m_smoothedDelta * (s * rotationSensitivity * extraScaleA);
}

void CoDebugCameraController::AccumulateKeyMovement() {
    auto held = [this](uint32_t slot) { return (m_keys[slot] & kKeyHeld) != 0 ? 1.0f : 0.0f; };
    // Opposite keys cancel, and forward is negative z.
    vec3 move(held(kKeyRight) - held(kKeyLeft), held(kKeyUp) - held(kKeyDown), held(kKeyBack) - held(kKeyForward));
    const float length = move.Length();
    // Keeps diagonals no faster than one axis: right and forward give (1, 0, -1), scaled to about
    // (0.71, 0, -0.71). With no net direction the division is skipped.
    if (length >= 1e-5f)
        move = move * (1.0f / length);
    m_move = m_move + move * (movementSensitivity * extraScaleB * keyMoveSpeed);
}

void CoDebugCameraController::AccumulatePadInput() {
    m_move = m_move + padMoveInput * padMoveSpeed;
    m_look = m_look + padLookInput * padLookSpeed;
    // Each request lasts for one Tick, so the camera stops when HandleDebugInput stores no new
    // one.
    padMoveInput = vec3(0.0f, 0.0f, 0.0f);
    padLookInput = vec2(0.0f, 0.0f);
}

void CoFirstPersonController::Tick(float dt) {
    // The accumulators start from zero each frame but keep their values after Tick, so the
    // accessors can read the last frame's rates.
    ClearAccumulators();
    if ((m_mouseButtons & mouseLookMask) != 0)
        UpdateMouseLook(dt);
    AccumulateKeyMovement();
    AccumulatePadInput();
    CoTransform* transform = GetEntity() != nullptr ? GetEntity()->GetCoTransform() : nullptr;
    if (transform == nullptr)
        return;
    const vec3 translation = m_move * dt;
    const float yaw = -m_look.x * dt;
    const float pitch = -m_look.y * dt;
    if (std::fabs(yaw) > 1e-5f || std::fabs(pitch) > 1e-5f) {
        Euler angles = quat::ToEuler(transform->GetAbsOrientation());
        // Angles are in degrees. Stopping short of 90 keeps the view off the vertical, where yaw
        // and roll become the same turn.
        angles.x = std::clamp(angles.x + pitch, -89.0f, 89.0f);
        angles.y += yaw;
        angles.z = 0.0f;
        transform->SetAbsOrientation(quat::FromEuler(angles));
    }
    // Runs after the turn because the orientation is read again here, which makes the move follow
    // the new heading.
    if (translation.x != 0.0f || translation.y != 0.0f || translation.z != 0.0f)
        transform->SetAbsPosition(transform->GetAbsPosition() +
                                  quat::Rotate(translation, transform->GetAbsOrientation()));
}

void CoFirstPersonController::HandleDebugInput(const void* input) {
    if (input == nullptr)
        return;
    // The cast is unchecked: the caller must pass a ControllerState.
    const auto& pad = *static_cast<const ControllerState*>(input);
    const DebugPadButtons& b = kPadButtons;
    CoCamera* lens = GetEntity() != nullptr ? GetEntity()->GetComponent<CoCamera>() : nullptr;
    // Gives +amount for up, -amount for down, and 0 when both or neither are pressed.
    auto step = [&pad](int32_t down, int32_t up, float amount) {
        return (pad.pressed[up] != 0 ? amount : 0.0f) - (pad.pressed[down] != 0 ? amount : 0.0f);
    };
    // Tested first, so this mode wins when both mode buttons are held. Even without a lens it
    // returns, so its buttons do not also fly the camera.
    if (pad.held[b.depthOfField] != 0) {
        if (lens == nullptr)
            return;
        // Blur is clamped, so 7.98 plus a step of 0.05 ends at 8. The planes below have no clamp
        // and are written only when a step was made.
        lens->SetDOFBlurScale(std::clamp(lens->GetDOFBlurScale() + step(b.blurDown, b.blurUp, 0.05f), 0.0f, 8.0f));
        if (const float d = step(b.nearDown, b.nearUp, 0.5f); d != 0.0f)
            lens->SetDOFNearPlane(lens->GetDOFNearPlane() + d);
        if (const float d = step(b.farDown, b.farUp, 0.5f); d != 0.0f)
            lens->SetDOFFarPlane(lens->GetDOFFarPlane() + d);
        if (const float d = step(b.focusDown, b.focusUp, 0.5f); d != 0.0f)
            lens->SetFocusPlane(lens->GetDOFFocusPlane() + d);
        // The values are read back from the lens, so the screen shows what it holds after the
        // setters.
        DrawValue("DOF Blur: %.2f", lens->GetDOFBlurScale(), 50.0f);
        DrawValue("DOF Near Plane: %.2f", lens->GetDOFNearPlane(), 100.0f);
        DrawValue("DOF Far Plane: %.2f", lens->GetDOFFarPlane(), 150.0f);
        DrawValue("DOF Focal Plane: %.2f", lens->GetDOFFocusPlane(), 200.0f);
        return;
    }
    if (pad.held[b.fieldOfView] != 0) {
        if (lens == nullptr)
            return;
        const float fov = std::clamp(lens->GetFieldOfView() + step(b.fovDown, b.fovUp, 0.25f), 2.0f, 179.0f);
        lens->SetFieldOfView(fov);
        DrawValue("FOV: %.2f", lens->GetFieldOfView(), 50.0f);
        return;
    }
    if (pad.pressed[b.pause] != 0 || pad.pressed[b.step] != 0) {
        // Pause wins when both are pressed.
        if (s_commandSink != nullptr)
            s_commandSink(pad.pressed[b.pause] != 0 ? "app.DoTogglePause()" : "app.DoStepSimulation()");
        return;
    }
    const float t1 = pad.analog[b.slowTrigger];
    const float t2 = pad.analog[b.fastTrigger];
    // Both factors are 1 with the triggers at rest. At t1 = 1 the move is 20 times faster, at t2 =
    // 1 ten times slower, and with both 20 * 0.1 = 2 times faster.
    float moveSpeed =
        std::pow(20.0f, t1) * std::pow(0.1f, t2) * movementSensitivity * extraScaleB * keyMoveSpeed;
    float lookSpeed = std::pow(1.25f, t1) * std::pow(0.75f, t2) * rotationSensitivity * extraScaleA;
    if (pad.held[b.precisionA] != 0 || pad.held[b.precisionB] != 0) {
        // Squaring raises speeds above 1 and lowers those below: 1.5 becomes 2.25, 0.15 becomes
        // 0.0225.
        moveSpeed *= moveSpeed;
        lookSpeed *= lookSpeed;
    }
    padLookInput.x = pad.stick[kStick_Right][0] * lookSpeed * (invertX != 0 ? -1.0f : 1.0f);
    // Negated here and again in Tick, so a positive stick value raises the pitch unless invertY is
    // set.
    padLookInput.y = -(pad.stick[kStick_Right][1] * lookSpeed) * (invertY != 0 ? -1.0f : 1.0f);
    const float up = pad.held[b.flyUp] != 0 ? 0.6f : 0.0f;
    const float down = pad.held[b.flyDown] != 0 ? 0.6f : 0.0f;
    // Stick forward maps to negative z, as with the keys, but the vector is not normalised, so
    // partial deflection gives partial speed.
    padMoveInput = vec3(pad.stick[kStick_Left][0], up - down, -pad.stick[kStick_Left][1]) * moveSpeed;
}

}  // namespace Yx
