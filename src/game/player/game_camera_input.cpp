// CoGameCameraController's input: the sticks shaped and raised to the
// slot's accuracy power, the sticky-aim pull the local player controller
// leaves in the assist values, and the mouse's running mean.
#include <algorithm>
#include <cmath>

#include "game/player/co_game_camera_controller.h"
#include "input/input_state.h"

namespace Yx {

namespace game_camera_input {

constexpr int kMoveStick = 0;
constexpr int kLookStick = 1;
constexpr float kActiveStick = 0.01f;
constexpr float kMoveDeflected = 1e-4f;
constexpr float kBothAxes = 0.5f;
constexpr float kFullLength = 0.9f;
// The largest magnitude a negative accuracy power may give (a tiny
// deflection's reciprocal would otherwise overflow).
constexpr float kMaxPowered = 1e6f;
constexpr float kMouseMean = 0.2f;
// The buttons that count as looking around, and the one whose press does.
constexpr int kActiveButtons[] = {0, 1, 2, 4, 5, 10, 11};
constexpr int kActivePressButton = 3;

float SignOf(float x) { return x < 0.0f ? -1.0f : 1.0f; }

// True when a and b point opposite ways, or a is 0.
bool Against(float a, float b) { return a == 0.0f || a * b < 0.0f; }

}  // namespace game_camera_input

using namespace game_camera_input;

void CoGameCameraController::ShapeStick(float& x, float& y) {
    if (std::fabs(x) > kBothAxes && std::fabs(y) > kBothAxes) {
        x = SignOf(x);
        y = SignOf(y);
    } else if (std::sqrt(x * x + y * y) >= kFullLength) {
        if (std::fabs(x) >= std::fabs(y))
            x = SignOf(x);
        else
            y = SignOf(y);
    }
}

float CoGameCameraController::AccuracyPower(float x, int32_t power) {
    if (x == 0.0f || !std::isfinite(x))
        return 0.0f;
    const float magnitude = std::pow(std::fabs(x), float(power));
    return SignOf(x) * std::min(magnitude, kMaxPowered);
}

void CoGameCameraController::HandleInput(const ControllerState& state) {
    CameraSettings& slot = Active();
    const float moveX = state.stick[kMoveStick][0];
    const float moveY = state.stick[kMoveStick][1];
    float x = state.stick[kLookStick][0];
    float y = state.stick[kLookStick][1];
    if (slot.enableLeftStickInput) {
        x = std::clamp(x + moveX, -1.0f, 1.0f);
        y = std::clamp(y + moveY, -1.0f, 1.0f);
    }
    bool buttons = state.pressed[kActivePressButton] != 0;
    for (int button : kActiveButtons)
        buttons = buttons || state.held[button] != 0;
    const bool lookActive =
        std::fabs(state.stick[kLookStick][0]) > kActiveStick || std::fabs(state.stick[kLookStick][1]) > kActiveStick;
    const bool moveActive = std::fabs(moveX) > kActiveStick || std::fabs(moveY) > kActiveStick;
    const bool active = lookActive || moveActive || buttons;

    ShapeStick(x, y);
    bool ignored = false;
    if (m_hint.active) {
        if (m_hint.breakable || m_hint.arrived) {
            if (active)
                EndCameraHint();
        } else {
            ignored = true;
        }
    }
    if (ignored) {
        x = 0.0f;
        y = 0.0f;
    }
    x = AccuracyPower(x, slot.accuracyAdjustment);
    y = AccuracyPower(y, slot.accuracyAdjustment);

    const float strength = m_assist.strength;
    if (strength > 0.0f && !ignored) {
        x *= 1.0f - strength;
        y *= 1.0f - strength;
        // The move stick alone pulls only when it leads away from the
        // target; looking (or a forced look) always takes the pull.
        const bool looking = lookActive || buttons || m_assist.forced;
        const bool moving = m_assist.move.x * m_assist.move.x + m_assist.move.y * m_assist.move.y > kMoveDeflected;
        if ((looking && Against(x, m_assist.yaw)) || (moving && m_assist.move.x * m_assist.yaw < 0.0f))
            x += m_assist.yaw * strength;
        if ((looking && Against(y, m_assist.pitch)) || (moving && m_assist.move.y * m_assist.pitch < 0.0f))
            y += m_assist.pitch * strength;
    }
    m_assist.yaw = 0.0f;
    m_assist.pitch = 0.0f;

    const float slotScale = slot.rotationSensitivity != -1.0f ? slot.rotationSensitivity : 1.0f;
    const float yawScale = extraScaleA * slotScale * rotationSensitivity;
    const float pitchScale = extraScaleB * slotScale * rotationSensitivity;
    m_yawInput += (invertX != 0 ? -x : x) * yawScale;
    m_pitchInput += (invertY != 0 ? y : -y) * pitchScale;

    if (std::fabs(x) > kActiveStick || std::fabs(y) > kActiveStick)
        for (TransientIdealSpherical& ideal : slot.immediateIdealSettings)
            if (ideal.finished)
                ideal.enabled = false;

    const float dx = ignored ? 0.0f : state.mouseDelta[0];
    const float dy = ignored ? 0.0f : state.mouseDelta[1];
    m_mouseSamples[m_mouseNext][0] = (invertX != 0 ? dx : -dx) * yawScale;
    m_mouseSamples[m_mouseNext][1] = (invertY != 0 ? dy : -dy) * pitchScale;
    m_mouseNext = (m_mouseNext + 1) % kMouseSamples;
    float yaw = 0.0f;
    float pitch = 0.0f;
    for (const auto& sample : m_mouseSamples) {
        yaw += sample[0];
        pitch += sample[1];
    }
    m_mouseYawRate = yaw * kMouseMean;
    m_mousePitchRate = pitch * kMouseMean;
}

}  // namespace Yx
