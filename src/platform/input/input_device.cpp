/*
 * Turns raw readings into codes, values and change events for keyboards, mice and gamepads. Poll
 * builds the current state, and for mouse and pad first keeps the old one; DispatchEvents then
 * compares the two or empties the key queue, so it belongs between one Poll and the next. Input
 * that arrives between polls collects in separate fields until Poll reads it. Pad axes pass the
 * dead zone inside Poll, so values and events both use the rescaled numbers.
 */
#include "platform/input/input_device.h"

#include <cmath>
#include <cstring>

#include "platform/input/input_codes.h"

namespace Yx {

// Kind and state keep their motion defaults here, so motion events fill in just a code and
// numbers, while button and D-pad events set both.
InputEvent PhysicalInputDevice::StartEvent(const InputEvent& modifiers) const {
    InputEvent event;
    event.deviceIndex = GetIndex();
    event.deviceType = m_type;
    event.shift = modifiers.shift;
    event.ctrl = modifiers.ctrl;
    event.alt = modifiers.alt;
    return event;
}

// --- Keyboard

void Keyboard::Poll(bool focused) {
    // A failed read or a window without focus releases every key rather than
    // leaving the last states stuck down.
    if (!focused) {
        // The event flags go too, since the up event of a key released in another window may not
        // arrive here. The queue is kept, so events already in it are still dispatched.
        std::memset(m_eventKeys, 0, sizeof m_eventKeys);
        std::memset(m_keys, 0, sizeof m_keys);
        return;
    }
    if (!ReadKeys(m_keys))
        std::memset(m_keys, 0, sizeof m_keys);
    // A key is down when either source says so; an up event clears only its own flag, and the
    // platform read then decides alone.
    for (int i = 0; i < 256; ++i)
        m_keys[i] = uint8_t(m_keys[i] | m_eventKeys[i]);
}

uint8_t Keyboard::GetValue(int32_t code) const { return OwnsCode(code) && m_keys[code] ? 255 : 0; }

void Keyboard::QueueEvent(int32_t code, bool down, bool alt, bool shift, bool ctrl) {
    // The held flag is set before the queue is checked, so an event dropped for lack of room still
    // presses or releases the key.
    if (code >= 0 && code < 256)
        m_eventKeys[code] = uint8_t(down);
    if (m_count >= kQueueSize)
        return;
    // Ring buffer: with head 510 and 5 entries the next slot is 515 % 512 = 3.
    Entry& entry = m_queue[(m_head + m_count) % kQueueSize];
    entry = {code, uint8_t(down), uint8_t(alt), uint8_t(shift), uint8_t(ctrl)};
    ++m_count;
}

void Keyboard::DispatchEvents(const InputEventHook& hook, const InputEvent& modifiers) {
    while (m_count > 0) {
        // Copied and removed before the hook runs, so a key queued from inside the hook cannot
        // overwrite it. Without a hook the queue is still emptied, and old keys do not reach a
        // hook set later.
        const Entry entry = m_queue[m_head];
        m_head = (m_head + 1) % kQueueSize;
        --m_count;
        if (!hook)
            continue;
        InputEvent event = StartEvent(modifiers);
        event.kind = InputEventKind::kButton;
        event.code = entry.code;
        event.state = entry.down ? InputEventState::kPressed : InputEventState::kReleased;
        event.alt = entry.alt;
        event.shift = entry.shift;
        event.ctrl = entry.ctrl;
        hook(event);
    }
}

// --- Mouse

void Mouse::AddMotion(float dx, float dy) {
    m_pendingDx += dx;
    m_pendingDy += dy;
}

void Mouse::SetCursor(float x, float y) {
    m_cursorX = x;
    m_cursorY = y;
}

void Mouse::SetButton(int button, bool down) {
    if (button < 0 || button >= kButtonCount)
        return;
    m_down[button] = down;
    if (down)
        m_latched[button] = 1;
}

void Mouse::Poll(bool focused) {
    m_prev = m_cur;
    if (!focused) {
        std::memset(m_down, 0, sizeof m_down);
        std::memset(m_latched, 0, sizeof m_latched);
        m_pendingDx = m_pendingDy = 0;
    }
    // A click shorter than a poll has m_down 0 and m_latched 1: this poll shows it held and the
    // next one released, which gives dispatch both events.
    for (int i = 0; i < kButtonCount; ++i)
        m_cur.buttons[i] = m_down[i] || m_latched[i];
    std::memset(m_latched, 0, sizeof m_latched);
    // Sensitivity 0 gives 0.25, the default 0.5 gives 2.125 and 1 gives 4, so 4 pixels at the
    // default move the position by 8.5.
    const float scale = sensitivity * 3.75f + 0.25f;
    m_cur.dx = m_pendingDx * scale;
    m_cur.dy = m_pendingDy * scale;
    m_pendingDx = m_pendingDy = 0;
    m_cur.x += m_cur.dx;
    m_cur.y += m_cur.dy;
}

uint8_t Mouse::GetValue(int32_t code) const {
    const int32_t button = code - kInputMouseButton0;
    return button >= 0 && button < 5 && m_cur.buttons[button] ? 255 : 0;
}

void Mouse::GetPosition(float& x, float& y) const {
    x = m_cur.x;
    y = m_cur.y;
}

void Mouse::GetDelta(float& dx, float& dy) const {
    dx = m_cur.dx;
    dy = m_cur.dy;
}

void Mouse::GetCursor(float& x, float& y) const {
    x = m_cursorX;
    y = m_cursorY;
}

void Mouse::DispatchEvents(const InputEventHook& hook, const InputEvent& modifiers) {
    if (!hook)
        return;
    // Five buttons have codes, 241 to 245; a sixth would land on 246, the wheel-up code.
    for (int b = 0; b < 5; ++b) {
        if (m_cur.buttons[b] == m_prev.buttons[b])
            continue;
        InputEvent event = StartEvent(modifiers);
        event.kind = InputEventKind::kButton;
        event.code = kInputMouseButton0 + b;
        event.state = m_cur.buttons[b] ? InputEventState::kPressed : InputEventState::kReleased;
        hook(event);
    }
    if (std::sqrt(m_cur.dx * m_cur.dx + m_cur.dy * m_cur.dy) > 0.0f) {
        InputEvent event = StartEvent(modifiers);
        event.code = kInputMouseMotion;
        event.value[0] = m_cur.x;
        event.value[1] = m_cur.y;
        event.delta[0] = m_cur.dx;
        event.delta[1] = m_cur.dy;
        hook(event);
    }
}

// --- Gamepad

int32_t DPadFromHat(uint32_t hundredths) {
    if ((hundredths & 0xFFFF) == 0xFFFF || hundredths % 4500 != 0 || hundredths > 31500)
        return 0;
    // 9000 / 4500 = 2 gives 293, right. 36000 is refused above, as it would give 299, past the
    // last D-pad code.
    return kInputDPadUp + int32_t(hundredths / 4500);
}

float ApplyDeadZone(float v, float d) {
    const float sign = v >= 0.0f ? 1.0f : -1.0f;
    // With d = 0.3, 0.65 leaves 0.35, and 0.35 / 0.7 = 0.5; full tilt still gives 1. NaN fails the
    // test below and gives 0.
    const float magnitude = std::fabs(v) - d;
    return magnitude > 0.0f ? sign * magnitude / (1.0f - d) : 0.0f;
}

bool Gamepad::IsStandardPad() const { return m_name == kStandardPadName; }

void Gamepad::SetDeadZone(float d) {
    // NaN fails both comparisons and lands on 0.
    m_deadZone = d > kMaxDeadZone ? kMaxDeadZone : (d >= 0.0f ? d : 0.0f);
}

void Gamepad::Poll(bool focused) {
    GamepadState next;
    // A failed read keeps the last state, unless the pad is gone: then it
    // comes to rest, so nothing stays held while it is away.
    if (focused && !ReadState(next)) {
        if (IsConnected())
            return;
        next = GamepadState();
    }
    m_prev = m_cur;
    m_cur = next;
    for (auto& triple : m_cur.axes)
        for (float& axis : triple)
            axis = ApplyDeadZone(axis, m_deadZone);
    if (HasRumble()) {
        UpdateRumbleTimer();
        ApplyRumble();
    }
}

namespace {

bool DPadMatches(int32_t held, int32_t code) {
    if (held == 0)
        return false;
    if (held == code)
        return true;
    // A pure direction (even offset from up) also answers its two diagonals.
    const int32_t offset = code - kInputDPadUp;
    if (offset % 2 != 0)
        return false;
    // Right has offset 2, so 292 and 294 match; for up, (0 + 7) % 8 wraps round to 298.
    const int32_t before = kInputDPadUp + (offset + 7) % 8;
    const int32_t after = kInputDPadUp + (offset + 1) % 8;
    return held == before || held == after;
}

}  // namespace

uint8_t Gamepad::GetValue(int32_t code) const {
    if (code >= kInputPadButton1 && code <= kInputPadButtonLast)
        return m_cur.value[code - kInputPadButton1];
    if (code >= kInputDPadUp && code <= kInputDPadUpLeft)
        return DPadMatches(m_cur.dpad, code) ? 255 : 0;
    if (code >= kInputPadAxisFirst && code <= kInputPadAxisLast) {
        const int32_t axis = code - kInputPadAxisFirst;
        float v = m_cur.axes[axis / 3][axis % 3];
        // Finite and in range before the conversion.
        v = v > 1.0f ? 1.0f : (v >= -1.0f ? v : -1.0f);
        // -1, 0 and 1 become 1, 128 and 255, so a resting axis reads 128 and the result is never
        // 0.
        return uint8_t(int32_t((v + 1.0f) * 127.0f + 1.0f));
    }
    return 128;
}

void Gamepad::DispatchEvents(const InputEventHook& hook, const InputEvent& modifiers) {
    if (!hook)
        return;
    // Compares the down flags, not the value bytes, so a trigger's changing pressure raises
    // nothing until its flag flips.
    for (int b = 0; b < 32; ++b) {
        if (m_cur.down[b] == m_prev.down[b])
            continue;
        InputEvent event = StartEvent(modifiers);
        event.kind = InputEventKind::kButton;
        event.code = kInputPadButton1 + b;
        event.state = m_cur.down[b] ? InputEventState::kPressed : InputEventState::kReleased;
        hook(event);
    }
    if (m_cur.dpad != m_prev.dpad) {
        InputEvent event = StartEvent(modifiers);
        event.kind = InputEventKind::kDPad;
        // Release goes out before press: from up to up-right the hook gets 291 released, then 292
        // pressed.
        if (m_prev.dpad != 0) {
            event.code = m_prev.dpad;
            event.state = InputEventState::kReleased;
            hook(event);
        }
        if (m_cur.dpad != 0) {
            event.code = m_cur.dpad;
            event.state = InputEventState::kPressed;
            hook(event);
        }
    }
    for (int t = 0; t < 3; ++t) {
        const float* v = m_cur.axes[t];
        if (v[0] * v[0] + v[1] * v[1] + v[2] * v[2] <= 0.0f)
            continue;
        InputEvent event = StartEvent(modifiers);
        event.code = kInputPadLeftStick + t;
        for (int i = 0; i < 3; ++i) {
            event.value[i] = v[i];
            event.delta[i] = v[i] - m_prev.axes[t][i];
        }
        hook(event);
    }
}

void Gamepad::UpdateRumbleTimer() {
    if (rumbleTimeLeft == kNoTimeLimit) {
        // Zero marks no earlier stamp, so a rumble timed later is not charged for the untimed
        // span.
        rumbleStamp = 0;
        return;
    }
    const uint64_t now = rumbleClock.cycleCounter();
    const uint64_t elapsed = rumbleStamp ? now - rumbleStamp : 0;
    // Stamped while paused too, so resuming does not charge the whole pause at once.
    rumbleStamp = now;
    if (!rumblePaused)
        rumbleTimeLeft -= float(double(elapsed) * SecondsPerCycle());
    if (rumbleTimeLeft < 0.0f) {
        rumbleLow = rumbleHigh = 0.0f;
        rumblePriority = 0.1f;
        rumbleTimeLeft = kNoTimeLimit;
    }
}

void Gamepad::MotorSpeeds(uint16_t& low, uint16_t& high) const {
    const float scale = rumblePaused ? 0.0f : (vibrationLevel ? *vibrationLevel : 1.0f);
    // Strength 0.5 at level 0.5 gives 0.25, sent as 16383. The product is clamped, so levels above
    // 1 lift weak rumbles without overflowing the 16 bits; NaN gives 0.
    auto speed = [scale](float strength) {
        float v = strength * scale;
        v = v > 1.0f ? 1.0f : (v >= 0.0f ? v : 0.0f);
        return uint16_t(v * 65535.0f);
    };
    low = speed(rumbleLow);
    high = speed(rumbleHigh);
}

}  // namespace Yx
