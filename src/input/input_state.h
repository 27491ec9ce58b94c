// The pad state of one player and tick (InputState) and one player's input
// as the front end and the simulation see it (ControllerState): button
// edges, hold times and stick positions derived from successive pad states.
//
// The simulation keeps one ControllerState per virtual gamepad and updates it
// every tick, so Update depends only on the pad states and the step it is
// given. Threading: a state is used by one thread at a time.
#pragma once
#include <cstdint>

namespace Yx {

// The 18 button bytes of a pad state. Signed: data names "no button" as
// kButton_Invalid, and arrays of ButtonID hold it.
enum ButtonID : int32_t {
    kButton_Invalid = -1,
    kButton_LeftStick = 0,  // "stl"
    kButton_RightStick,     // "str"
    kButton_A,
    kButton_B,
    kButton_X,
    kButton_Y,
    kButton_LeftShoulder,   // "sl"
    kButton_RightShoulder,  // "sr"
    kButton_Start,          // "st"
    kButton_Back,           // "bk"
    kButton_LeftTrigger,    // analog 0..255
    kButton_RightTrigger,   // analog 0..255
    kButton_DPadUp,         // "du"
    kButton_DPadRight,      // "dr"
    kButton_DPadDown,       // "dd"
    kButton_DPadLeft,       // "dl"
    kButton_Extra16,
    kButton_Extra17,
    kButtonCount
};

// The two sticks of a pad state.
enum StickID : int32_t { kStick_Invalid = -1, kStick_Left = 0, kStick_Right = 1, kStickCount };

enum MouseButtonID : uint8_t { kMouse_Left, kMouse_Right, kMouse_Middle, kMouseButtonCount };

struct InputState {
    // Two sticks, x then y, -127..127.
    int8_t stick[2][2];
    // Non-zero: pressed (triggers carry their analog value).
    uint8_t buttons[kButtonCount];
    // The two free axes; the input manager keeps the mouse position here.
    float axis1;
    float axis2;
    // Left ("lmb"), right ("rmb") and middle; no message carries the middle.
    uint8_t mouseButtons[kMouseButtonCount];
    // Also the mouse position's valid flag.
    uint8_t connected;

    InputState() { Reset(); }
    // All zero, connected set: the neutral pad.
    void Reset();
    bool operator==(const InputState& other) const;
};

class ControllerState {
public:
    static constexpr int kStickCount = int(Yx::kStickCount);
    // Per stick: x, y, y - x, x + y.
    static constexpr int kStickTimers = 4;
    // Values of smaller magnitude count as 0.
    static constexpr float kEpsilon = 0.00001f;

    ControllerState() { Init(); }
    // Both pad states neutral, every derived value 0.
    void Init();
    // Derives this frame's values from current (dt in seconds).
    void Update(float dt);
    // Menu auto-repeat for a button held for holdTime seconds: the first
    // frame, the frame crossing 0.5 s, then every 0.25 s.
    static bool RepeatDue(float holdTime, float dt);

    InputState current;
    // The player's gamepad alone.
    InputState gamepadOnly;
    float stick[kStickCount][2];
    float stickHoldTime[kStickCount][kStickTimers];
    uint8_t stickLeftRest[kStickCount];
    float frameTime;
    int32_t frameCount;
    float lastMousePosition[2];
    float mouseDelta[2];
    uint8_t lastMouseValid;
    uint8_t pressed[kButtonCount];
    uint8_t released[kButtonCount];
    uint8_t held[kButtonCount];
    float analog[kButtonCount];
    float holdTime[kButtonCount];
    uint8_t lastMouseButton[kMouseButtonCount];
    uint8_t mouseButtonPressed[kMouseButtonCount];
};

}  // namespace Yx
