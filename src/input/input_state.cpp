/*
 * Turns raw pad states into button edges, hold times, stick values and mouse movement. The owner
 * fills current and then calls Update once per frame. Update compares current with the values it
 * stored the frame before, so a second call in the same frame would wipe out the edges. RepeatDue
 * works on the hold times that Update leaves.
 */
#include "input/input_state.h"

#include <cmath>
#include <cstring>

namespace Yx {

void InputState::Reset() {
    std::memset(stick, 0, sizeof stick);
    std::memset(buttons, 0, sizeof buttons);
    axis1 = 0.0f;
    axis2 = 0.0f;
    std::memset(mouseButtons, 0, sizeof mouseButtons);
    connected = 1;
}

// Compares field by field, as a memcmp of the whole struct would also see the padding before
// axis1.
bool InputState::operator==(const InputState& other) const {
    return std::memcmp(stick, other.stick, sizeof stick) == 0 &&
           std::memcmp(buttons, other.buttons, sizeof buttons) == 0 && axis1 == other.axis1 && axis2 == other.axis2 &&
           std::memcmp(mouseButtons, other.mouseButtons, sizeof mouseButtons) == 0 && connected == other.connected;
}

void ControllerState::Init() {
    current.Reset();
    gamepadOnly.Reset();
    std::memset(stick, 0, sizeof stick);
    std::memset(stickHoldTime, 0, sizeof stickHoldTime);
    std::memset(stickLeftRest, 0, sizeof stickLeftRest);
    frameTime = 0.0f;
    frameCount = 0;
    std::memset(lastMousePosition, 0, sizeof lastMousePosition);
    std::memset(mouseDelta, 0, sizeof mouseDelta);
    // There is no earlier mouse position yet, so the first Update gives a delta of 0 instead of a
    // jump from the origin.
    lastMouseValid = 0;
    std::memset(pressed, 0, sizeof pressed);
    std::memset(released, 0, sizeof released);
    std::memset(held, 0, sizeof held);
    std::memset(analog, 0, sizeof analog);
    std::memset(holdTime, 0, sizeof holdTime);
    std::memset(lastMouseButton, 0, sizeof lastMouseButton);
    std::memset(mouseButtonPressed, 0, sizeof mouseButtonPressed);
}

namespace {

// Maps -127..127 to -1..1, so 64 gives about 0.504; the snap to 0 removes any rounding left at
// rest.
float StickValue(int8_t byte) {
    const float v = (float(byte) + 127.0f) * (1.0f / 127.0f) - 1.0f;
    return std::fabs(v) < ControllerState::kEpsilon ? 0.0f : v;
}

// Seconds a value has stayed on one side of zero.
float HoldTimer(float timer, float now, float before, float dt) {
    const float eps = ControllerState::kEpsilon;
    if (std::fabs(now) <= eps)
        return 0.0f;
    if ((now > eps && before > eps) || (now < -eps && before < -eps))
        return timer + dt;
    // The value just left zero or changed sides, so the timer restarts with this frame.
    return dt;
}

}  // namespace

void ControllerState::Update(float dt) {
    frameCount += 1;
    frameTime = dt;

    for (int s = 0; s < kStickCount; ++s) {
        const float px = stick[s][0];
        const float py = stick[s][1];
        const bool wasMoving = std::fmax(std::fabs(px), std::fabs(py)) >= kEpsilon;
        const float x = StickValue(current.stick[s][0]);
        const float y = StickValue(current.stick[s][1]);
        // The last two are the diagonals: with x = y = 1, y - x is 0 and its timer stays 0, while
        // the x + y timer runs.
        const float now[kStickTimers] = {x, y, y - x, x + y};
        const float before[kStickTimers] = {px, py, py - px, px + py};
        for (int t = 0; t < kStickTimers; ++t)
            stickHoldTime[s][t] = HoldTimer(stickHoldTime[s][t], now[t], before[t], dt);
        stick[s][0] = x;
        stick[s][1] = y;
        stickLeftRest[s] = !wasMoving && std::fmax(std::fabs(x), std::fabs(y)) >= kEpsilon;
    }

    int dpadDown = 0;
    for (int b = kButton_DPadUp; b <= kButton_DPadLeft; ++b)
        dpadDown += current.buttons[b] != 0;
    for (int b = 0; b < kButtonCount; ++b) {
        // held[b] is still last frame's value here. With Up held and Right added, Right reads 0
        // until Up is released, and counts as pressed then.
        uint8_t value = current.buttons[b];
        // With several directions down, only those already held stay down:
        // a diagonal never starts a new direction.
        if (dpadDown > 1 && b >= kButton_DPadUp && b <= kButton_DPadLeft && !held[b])
            value = 0;
        analog[b] = float(value) / 255.0f;
        const bool down = value != 0;
        pressed[b] = down && !held[b];
        released[b] = held[b] && !down;
        // The timer restarts on both edges, so it counts time down or time up, and on the edge
        // frame it ends as dt.
        if (pressed[b] || released[b])
            holdTime[b] = 0.0f;
        held[b] = down;
        holdTime[b] += dt;
    }

    // A delta needs two valid positions in a row, so the first frame after a reconnect gives 0.
    if (current.connected && lastMouseValid) {
        mouseDelta[0] = current.axis1 - lastMousePosition[0];
        mouseDelta[1] = current.axis2 - lastMousePosition[1];
    } else {
        mouseDelta[0] = 0.0f;
        mouseDelta[1] = 0.0f;
    }
    lastMouseValid = current.connected;
    lastMousePosition[0] = current.axis1;
    lastMousePosition[1] = current.axis2;
    for (int m = 0; m < kMouseButtonCount; ++m) {
        const bool down = current.mouseButtons[m] != 0;
        mouseButtonPressed[m] = down && !lastMouseButton[m];
        lastMouseButton[m] = down;
    }
}

// Expects holdTime as Update left it, which is dt on the first frame. It does not tell down from
// up, so the caller must check held. With dt = 0.1 a repeat falls at 0.8: h is 0.3, and 0.8 and
// 1.2 truncate to 0 and 1.
bool ControllerState::RepeatDue(float holdTime, float dt) {
    if (std::fabs(holdTime - dt) <= kEpsilon)
        return true;
    if (holdTime <= 0.5f)
        return false;
    if (holdTime - dt < 0.5f)
        return true;
    const float h = holdTime - 0.5f;
    return std::trunc((h - dt) * 4.0f) != std::trunc(h * 4.0f);
}

}  // namespace Yx
