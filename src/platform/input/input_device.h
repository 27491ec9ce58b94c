// The input devices: one family of classes over the keyboard, the mouse and
// gamepads, each exposing its state through input codes (input_codes.h) and
// raising an InputEvent whenever that state changes between two polls.
//
// A device keeps its current state and the state before the last poll, so
// events describe the change since the last poll. Concrete devices supply
// only the platform read; the base classes hold the rules (dead zone, D-pad
// matching, event dispatch, rumble countdown).
//
// Threading: main thread only.
#pragma once
#include <cfloat>
#include <cstdint>
#include <functional>
#include <string>

#include "core/timer.h"

namespace Yx {

enum class InputDeviceType : int32_t { kKeyboard = 0, kMouse = 1, kGamepad = 2 };

enum class InputEventKind : int32_t { kMotion = 0, kButton = 1, kDPad = 2 };
enum class InputEventState : int32_t { kMotion = 0, kPressed = 1, kReleased = 2 };

struct InputEvent {
    int32_t deviceIndex = 0;
    InputDeviceType deviceType = InputDeviceType::kKeyboard;
    InputEventKind kind = InputEventKind::kMotion;
    int32_t code = 0;
    InputEventState state = InputEventState::kMotion;
    float value[3] = {};
    float delta[3] = {};
    uint8_t shift = 0;
    uint8_t ctrl = 0;
    uint8_t alt = 0;
};

using InputEventHook = std::function<void(const InputEvent&)>;

class PhysicalInputDevice {
public:
    PhysicalInputDevice(InputDeviceType type, int32_t index) : m_type(type), m_index(index) {}
    virtual ~PhysicalInputDevice() = default;
    PhysicalInputDevice(const PhysicalInputDevice&) = delete;
    PhysicalInputDevice& operator=(const PhysicalInputDevice&) = delete;

    virtual void Init() {}
    virtual void Release() {}
    // Reads the platform state. Without focus a device reads as at rest.
    virtual void Poll(bool focused) = 0;
    // Raises the events of the change made by the last poll.
    virtual void DispatchEvents(const InputEventHook& hook, const InputEvent& modifiers) = 0;
    virtual bool OwnsCode(int32_t code) const = 0;
    virtual uint8_t GetValue(int32_t code) const = 0;
    virtual int32_t GetIndex() const { return m_index; }

    InputDeviceType Type() const { return m_type; }

protected:
    InputEvent StartEvent(const InputEvent& modifiers) const;

private:
    InputDeviceType m_type;
    int32_t m_index;
};

class Keyboard : public PhysicalInputDevice {
public:
    static constexpr int kQueueSize = 512;

    explicit Keyboard(int32_t index) : PhysicalInputDevice(InputDeviceType::kKeyboard, index) {}

    void Poll(bool focused) override;
    void DispatchEvents(const InputEventHook& hook, const InputEvent& modifiers) override;
    bool OwnsCode(int32_t code) const override { return code >= 1 && code <= 237; }
    uint8_t GetValue(int32_t code) const override;

    // Appends a key event; dropped when the queue is full. The key also
    // counts as held from its down event to its up event (or a lost focus),
    // whatever the polled state says: keys the window's queue carries, its
    // own or posted, press the bindings as typed keys do.
    void QueueEvent(int32_t code, bool down, bool alt, bool shift, bool ctrl);
    int32_t QueuedCount() const { return m_count; }
    bool IsDown(int32_t code) const { return GetValue(code) != 0; }

protected:
    // Fills 256 key states (non-zero: down); false when the read failed.
    virtual bool ReadKeys(uint8_t keys[256]) = 0;

private:
    struct Entry {
        int32_t code;
        uint8_t down, alt, shift, ctrl;
    };
    uint8_t m_keys[256] = {};
    // Held by the window's key events (see QueueEvent).
    uint8_t m_eventKeys[256] = {};
    Entry m_queue[kQueueSize] = {};
    int32_t m_head = 0;
    int32_t m_count = 0;
};

class Mouse : public PhysicalInputDevice {
public:
    static constexpr int kButtonCount = 8;

    explicit Mouse(int32_t index) : PhysicalInputDevice(InputDeviceType::kMouse, index) {}

    void Poll(bool focused) override;
    void DispatchEvents(const InputEventHook& hook, const InputEvent& modifiers) override;
    bool OwnsCode(int32_t code) const override { return code >= 238 && code <= 247; }
    uint8_t GetValue(int32_t code) const override;

    // Window events between polls: motion in window pixels, the cursor, and
    // button changes. A press is latched until the next poll, so a click that
    // begins and ends between two polls still shows as one poll held.
    void AddMotion(float dx, float dy);
    void SetCursor(float x, float y);
    void SetButton(int button, bool down);

    void GetPosition(float& x, float& y) const;
    void GetDelta(float& dx, float& dy) const;
    void GetCursor(float& x, float& y) const;
    bool IsHeld(int button) const { return button >= 0 && button < kButtonCount && m_cur.buttons[button]; }

    float sensitivity = 0.5f;

private:
    struct State {
        float x = 0, y = 0, dx = 0, dy = 0;
        uint8_t buttons[kButtonCount] = {};
    };
    State m_cur, m_prev;
    float m_pendingDx = 0, m_pendingDy = 0;
    uint8_t m_down[kButtonCount] = {};
    uint8_t m_latched[kButtonCount] = {};
    float m_cursorX = 0, m_cursorY = 0;
};

// A gamepad's state block: axis triples (left stick, right stick, sliders),
// 32 buttons as down flags and value bytes, and the D-pad code (0: none).
struct GamepadState {
    float axes[3][3] = {};
    uint8_t down[32] = {};
    uint8_t value[32] = {};
    int32_t dpad = 0;
};

// The D-pad code of a hat given in hundredths of a degree: exactly the eight
// compass points map to codes, 0xFFFF (centred) and anything else to 0.
int32_t DPadFromHat(uint32_t hundredths);

// An axis after the dead zone d: sign(v) * max(|v| - d, 0) / (1 - d).
float ApplyDeadZone(float v, float d);

class Gamepad : public PhysicalInputDevice {
public:
    static constexpr float kNoTimeLimit = FLT_MAX;
    // Dead zones are kept below 1: the rescale divides by 1 - d.
    static constexpr float kMaxDeadZone = 0.99f;

    explicit Gamepad(int32_t index) : PhysicalInputDevice(InputDeviceType::kGamepad, index) {}

    void Init() override { m_name = QueryName(); }
    void Poll(bool focused) override;
    void DispatchEvents(const InputEventHook& hook, const InputEvent& modifiers) override;
    bool OwnsCode(int32_t code) const override { return code >= 248 && code <= 298; }
    uint8_t GetValue(int32_t code) const override;

    // Sends the rumble fields, scaled by the vibration level, to the motors;
    // false when the pad has none.
    virtual bool ApplyRumble() { return false; }
    // Whether the pad still answers.
    virtual bool IsConnected() const { return true; }

    const std::string& Name() const { return m_name; }
    bool IsStandardPad() const;
    // Clamped into 0..kMaxDeadZone.
    void SetDeadZone(float d);
    float DeadZone() const { return m_deadZone; }
    const GamepadState& State() const { return m_cur; }
    const GamepadState& PreviousState() const { return m_prev; }

    // The countdown of a timed rumble, run by pads that rumble on each poll:
    // cycles since the last poll (by the clock's cycle counter) times
    // SecondsPerCycle, not while paused; at 0 the rumble stops.
    void UpdateRumbleTimer();
    // The cycle counter the countdown reads; tests pass their own.
    TimerClock rumbleClock = TimerClock::System();

    float rumbleLow = 0.0f;
    float rumbleHigh = 0.0f;
    float rumbleTimeLeft = kNoTimeLimit;
    float rumblePriority = 0.0f;
    uint64_t rumbleStamp = 0;
    bool rumblePaused = false;
    // The device list's vibration level, shared by every pad.
    const float* vibrationLevel = nullptr;

protected:
    virtual std::string QueryName() = 0;
    // Fills the state block (before the dead zone); false: no change.
    virtual bool ReadState(GamepadState& state) = 0;
    // Pads with motors run the countdown and ApplyRumble on every poll.
    virtual bool HasRumble() const { return false; }
    // The two motor speeds 0..65535 for the current rumble fields.
    void MotorSpeeds(uint16_t& low, uint16_t& high) const;

private:
    float m_deadZone = 0.3f;
    GamepadState m_cur, m_prev;
    std::string m_name;
};

}  // namespace Yx
