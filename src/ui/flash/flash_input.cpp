/*
 * Turns window events and controller state into the key events, mouse events and script variables
 * that movies read. Window events are translated on arrival and wait in two fixed queues, which
 * DeliverEvents replays to a movie, keys first. Controller state is not queued: SendNavigation
 * takes a group's state and sends it straight to the movie's view. The last mouse position and
 * button states link the two sides, since posting compares with them to find changes and delivery
 * overwrites the position when a gamepad takes over.
 */
#include "ui/flash/flash_input.h"

#include <array>
#include <cstdint>
#include <iterator>

#include "input/input_manager.h"
#include "platform/window/window_event.h"
#include "profile/data/game_options.h"
#include "ui/flash/flash_manager.h"
#include "ui/flash/local_game_options.h"

namespace Yx {

namespace {

// Byte i of flashCodes belongs to key first + i: in the run from 16, key 18 is "E". A zero byte
// ends the run, so a gap between keys needs a new run.
struct KeyRun {
    uint8_t first;  // keyboard code
    const char* flashCodes;
};

// Keys whose codes follow one another on the keyboard, as runs of their
// interface codes (one byte each).
constexpr KeyRun kRuns[] = {
    {1, "\x1b"},                                                   // Escape
    {2, "1234567890\xbd\xbb\x08\x09"},                             // digits - = Backspace Tab
    {16, "QWERTYUIOP\xdb\xdd\x0d\x11"},                            // [ ] Enter LControl
    {30, "ASDFGHJKL\xba\xde\xc0\x10\xdc"},                         // ; ' ` LShift backslash
    {44, "ZXCVBNM\xbc\xbe\xbf\x10\x6a\x12\x20\x14"},               // , . / RShift * LAlt Space Caps
    {59, "\x70\x71\x72\x73\x74\x75\x76\x77\x78\x79\x90\x91"},      // F1-F10 NumLock Scroll
    {71, "\x67\x68\x69\x6d\x64\x65\x66\x6b\x61\x62\x63\x60\x6e"},  // the number pad
    {87, "\x7a\x7b"},                                              // F11 F12
    {156, "\x0d\x11"},                                             // pad Enter, RControl
    {181, "\x6f"},                                                 // pad /
    {184, "\x12"},                                                 // RAlt
    {199, "\x24\x26\x21"},                                         // Home Up PageUp
    {203, "\x25"},                                                 // Left
    {205, "\x27"},                                                 // Right
    {207, "\x23\x28\x22\x2d\x2e"},                                 // End Down PageDown Insert Delete
};

// Runs at compile time, where a run reaching past index 255 would not compile. Keys outside the
// runs keep 0, which means no code. The cast to uint8_t matters where char is signed: "\xbd" is
// stored as 189, not as a negative number.
constexpr std::array<uint8_t, 256> MakeTable() {
    std::array<uint8_t, 256> table{};
    for (const KeyRun& run : kRuns)
        for (uint32_t i = 0; run.flashCodes[i] != 0; ++i)
            table[run.first + i] = uint8_t(run.flashCodes[i]);
    return table;
}

constexpr std::array<uint8_t, 256> kFlashCodes = MakeTable();

// Keyboard codes end below the mouse's (238 on).
constexpr int32_t kFirstNonKeyboardCode = 238;

// The pad buttons menus read, in the order their events are sent; row i
// also writes element i of kButtonsVariable.
struct NavigationRow {
    ButtonID button;
    uint32_t code;
};
constexpr NavigationRow kNavigationRows[] = {
    {kButton_A, kFlashCodeA},
    {kButton_B, kFlashCodeB},
    {kButton_X, kFlashCodeX},
    {kButton_Y, kFlashCodeY},
    {kButton_Start, kFlashCodeStart},
    {kButton_Back, kFlashCodeBack},
    {kButton_DPadUp, kFlashCodeUp},
    {kButton_DPadDown, kFlashCodeDown},
    {kButton_DPadLeft, kFlashCodeLeft},
    {kButton_DPadRight, kFlashCodeRight},
    {kButton_LeftTrigger, kFlashCodeLeftTrigger},
    {kButton_RightTrigger, kFlashCodeRightTrigger},
    {kButton_LeftShoulder, kFlashCodeLeftShoulder},
    {kButton_RightShoulder, kFlashCodeRightShoulder},
};

constexpr const char* kButtonsVariable = "g_Navigator.buttons";
constexpr const char* kStickVariables[4] = {"g_Navigator.stick_x", "g_Navigator.stick_y", "g_Navigator.stick_rt_x",
                                            "g_Navigator.stick_rt_y"};

// A stick direction entered this input frame (-1, +1) or none (0).
struct StickCodes {
    uint32_t negative;
    uint32_t positive;
};
// Index 0 is the x axis and index 1 the y axis. Up is positive on y, so Down stands first in the
// second pair.
constexpr StickCodes kLeftStickArrows[2] = {{kFlashCodeLeft, kFlashCodeRight}, {kFlashCodeDown, kFlashCodeUp}};
constexpr StickCodes kLeftStickPlain[2] = {{45, 47}, {48, 46}};
constexpr StickCodes kRightStick[2] = {{41, 43}, {44, 42}};
// Sent (down only) every input frame while the left stick is deflected.
constexpr StickCodes kLeftStickHeld[2] = {{49, 50}, {52, 51}};
// A d-pad value above this moves the stick values of the menus.
constexpr float kDPadThreshold = 0.3f;

// The move actions' binding slots and the arrows they give, in the order
// they are tested.
struct MoveBinding {
    RemapSlot slot;
    int32_t code;
};
constexpr MoveBinding kMoveBindings[] = {
    {kREMAP_StickLeft_Up, kFlashCodeUp},
    {kREMAP_StickLeft_Down, kFlashCodeDown},
    {kREMAP_StickLeft_Left, kFlashCodeLeft},
    {kREMAP_StickLeft_Right, kFlashCodeRight},
};

// The three button events of the mouse: its button index and key code.
constexpr uint32_t kMouseKeyCodes[3] = {kFlashCodeMouseLeft, kFlashCodeBack, kFlashCodeMouseMiddle};
// Where the mouse goes while the gamepad is in use.
constexpr int32_t kGamepadCursor = -64;
// A wheel notch in the wheel word, and the lines it scrolls.
constexpr int32_t kWheelDelta = 120;
constexpr int32_t kLinesPerNotch = 3;

void ReadInputManagerPad(InputState& pad) { pad = InputManager::Get().GetActiveControllerState().current; }
bool InputManagerGamepadMode() { return InputManager::Get().IsGamepadMode(); }
bool InputManagerGamepadGlyphs() { return InputManager::Get().IsXboxController(); }

flashkit::Event KeyEvent(bool down, uint32_t code) {
    return flashkit::Event::Key(down ? flashkit::kEventKeyDown : flashkit::kEventKeyUp, code);
}

}  // namespace

// A key beyond the table gives 0, the same answer as a key without a code.
int32_t FlashKeyCode(uint32_t key) { return key < kFlashCodes.size() ? kFlashCodes[key] : 0; }

// ---- Queues

void FlashManager::QueueMouse(const flashkit::Event& event) {
    // A full queue drops the new event and keeps the earlier ones in their order.
    if (m_mouseCount < kQueueCapacity)
        m_mouseEvents[m_mouseCount++] = event;
}

void FlashManager::QueueKey(const flashkit::Event& event) {
    if (m_keyCount < kQueueCapacity)
        m_keyEvents[m_keyCount++] = event;
}

// Takes the whole state of the mouse and queues just what differs from the last state posted. Each
// button change goes out twice, as a mouse event and as a key event with the button's key code, so
// a right click also reaches the movie as kFlashCodeBack.
void FlashManager::PostMouseState(int32_t x, int32_t y, bool left, bool right, bool middle) {
    const bool states[3] = {left, right, middle};
    for (uint32_t button = 0; button < 3; ++button) {
        if (int32_t(states[button]) == m_lastButtons[button])
            continue;
        m_lastButtons[button] = int32_t(states[button]);
        const uint32_t kind = states[button] ? flashkit::kEventMouseDown : flashkit::kEventMouseUp;
        // Only the left button's event carries the position.
        QueueMouse(button == 0 ? flashkit::Event::Mouse(kind, x, y, button)
                               : flashkit::Event::Mouse(kind, 0, 0, button));
        QueueKey(KeyEvent(states[button], kMouseKeyCodes[button]));
        // The events of the other two buttons carry 0, 0, so the real position is sent right after
        // them, even if the mouse has not moved.
        if (button != 0)
            QueueMouse(flashkit::Event::Mouse(flashkit::kEventMouseMove, x, y));
    }
    if (x != m_lastMouse[0] || y != m_lastMouse[1])
        QueueMouse(flashkit::Event::Mouse(flashkit::kEventMouseMove, x, y));
    m_lastMouse[0] = x;
    m_lastMouse[1] = y;
}

void FlashManager::PostMouseWheel(uint32_t word, int32_t x, int32_t y) {
    // The cast to int16_t restores the sign: a high half of 0xFF88 is -120.
    const int32_t delta = int16_t(uint16_t(word >> 16));
    flashkit::Event event = flashkit::Event::Mouse(flashkit::kEventMouseWheel, x, y);
    // The integer division comes first, so only whole notches scroll: 240 gives 6 lines, -120
    // gives -3 and 60 gives 0.
    event.wheelLines = float(delta / kWheelDelta * kLinesPerNotch);
    QueueMouse(event);
}

// The event carries the navigation code and, beside it, the low byte of the key as it came. A key
// without a navigation meaning is still queued: "A", when not bound to a move, goes out with code
// 0 and byte 65.
void FlashManager::PostKey(bool down, uint32_t virtualKey, uint32_t word) {
    QueueKey(flashkit::Event::Key(down ? flashkit::kEventKeyDown : flashkit::kEventKeyUp,
                                  uint32_t(TranslateNavigationKey(virtualKey)), uint8_t(virtualKey & 0xFF), word));
}

// The player's move bindings are tested before the fixed keys, so they win: with move up bound to
// keyboard code 17, "W" gives kFlashCodeUp, and Enter bound to a move no longer gives kFlashCodeA.
// If two moves share a key, the earlier row of kMoveBindings counts. Without options only the
// fixed keys apply.
int32_t FlashManager::TranslateNavigationKey(uint32_t virtualKey) const {
    if (const GameOptions* options = LocalGameOptions()) {
        for (const MoveBinding& move : kMoveBindings) {
            const int32_t binding = options->remap[move.slot];
            if (binding <= 0 || binding >= kFirstNonKeyboardCode)
                continue;
            // The binding is a keyboard code but virtualKey is an interface code, so it is
            // converted before comparing. Keys that share an interface code cannot be told apart
            // here: a move bound to the left Shift also answers to the right one, as both are
            // 0x10. The test for 0 keeps a key without a code from matching a virtualKey of 0.
            const int32_t code = FlashKeyCode(uint32_t(binding));
            if (code != 0 && uint32_t(code) == virtualKey)
                return move.code;
        }
    }
    switch (virtualKey) {
        case 9:  // Tab
        case kFlashCodeRight:
            return kFlashCodeRight;
        case 13:  // Enter
            return kFlashCodeA;
        case 27:  // Escape
            return kFlashCodeBack;
        case 33:  // Page Up
            return kFlashCodeLeftTrigger;
        case 34:  // Page Down
            return kFlashCodeRightTrigger;
        case kFlashCodeLeft:
        case kFlashCodeUp:
        case kFlashCodeDown:
            return int32_t(virtualKey);
        default:
            return 0;
    }
}

void FlashManager::RelayWindowEvent(const WindowEvent& event) {
    const bool down = event.kind == WindowEventKind::kKeyDown || event.kind == WindowEventKind::kMouseButtonDown;
    switch (event.kind) {
        case WindowEventKind::kKeyDown:
        case WindowEventKind::kKeyUp:
            if (event.key != 0)
                PostKey(down, uint32_t(FlashKeyCode(event.key)), event.modifiers);
            return;
        case WindowEventKind::kMouseMove:
            // A move event's bits are taken as the full state, so a button whose bit is missing
            // counts as released from here on.
            PostMouseState(event.x, event.y, (event.buttons & kWindowButtonLeft) != 0,
                           (event.buttons & kWindowButtonRight) != 0, (event.buttons & kWindowButtonMiddle) != 0);
            return;
        case WindowEventKind::kMouseButtonDown:
        case WindowEventKind::kMouseButtonUp: {
            // A button event names only the button that changed.
            bool buttons[3] = {m_lastButtons[0] != 0, m_lastButtons[1] != 0, m_lastButtons[2] != 0};
            const uint32_t bits[3] = {kWindowButtonLeft, kWindowButtonRight, kWindowButtonMiddle};
            // Starts from the last known state and changes the named button alone. With the left
            // button held and the right one pressed, the state goes from 1, 0, 0 to 1, 1, 0, and
            // PostMouseState queues a change for the right button only.
            for (uint32_t i = 0; i < 3; ++i)
                if ((event.buttons & bits[i]) != 0)
                    buttons[i] = down;
            PostMouseState(event.x, event.y, buttons[0], buttons[1], buttons[2]);
            return;
        }
        case WindowEventKind::kMouseWheel: {
            // As the window message carries it: 120 a notch in the signed high
            // half of the word.
            const int32_t limit = INT16_MAX / kWheelDelta;
            // The limit is 32767 / 120 = 273 notches, which makes 32760; 274 would make 32880,
            // which does not fit 16 bits and would turn the scroll around.
            const int32_t notches = event.wheel < -limit ? -limit : (event.wheel > limit ? limit : event.wheel);
            // Going through uint16_t keeps the sign from spreading into the shift: -1 notch is
            // -120, or 0xFF88, and gives the word 0xFF880000.
            PostMouseWheel(uint32_t(uint16_t(int16_t(notches * kWheelDelta))) << 16, event.x, event.y);
            return;
        }
        default:
            return;
    }
}

// Returns the previous source so that a caller can put it back. Each null entry falls back to the
// input manager by itself, so a source may replace the pad readings alone.
FlashInputSource FlashManager::SetInputSource(const FlashInputSource& source) {
    const FlashInputSource previous = m_input;
    m_input = source;
    return previous;
}

void FlashManager::ReadPad(InputState& pad) const {
    if (m_input.padReadings != nullptr)
        m_input.padReadings(pad);
    else
        ReadInputManagerPad(pad);
}

bool FlashManager::GamepadActive() const {
    return m_input.gamepadActive != nullptr ? m_input.gamepadActive() : InputManagerGamepadMode();
}

bool FlashManager::GamepadGlyphs() const {
    return m_input.gamepadGlyphs != nullptr ? m_input.gamepadGlyphs() : InputManagerGamepadGlyphs();
}

// ---- Delivery (inside the update, under the lock)

void FlashManager::DeliverEvents(FlashMovieInstance& movie) {
    // The view is used without a test, so the movie must have one.
    flashkit::MovieView& view = *movie.View();
    // The queues are read but not emptied here, so the same events can be replayed to another
    // movie.
    for (uint32_t i = 0; i < m_keyCount; ++i)
        view.HandleEvent(m_keyEvents[i]);
    for (uint32_t i = 0; i < m_mouseCount; ++i)
        view.HandleEvent(m_mouseEvents[i]);
    // A pad in use moves any hover state off the movie, once.
    if (GamepadActive() && m_lastMouse[0] != kGamepadCursor && m_lastMouse[1] != kGamepadCursor) {
        // Storing the parked position makes the test above fail next time, and any other mouse
        // position posted later counts as a move again.
        m_lastMouse[0] = kGamepadCursor;
        m_lastMouse[1] = kGamepadCursor;
        view.HandleEvent(flashkit::Event::Mouse(flashkit::kEventMouseMove, kGamepadCursor, kGamepadCursor));
    }
    m_eventsDelivered = true;
}

// Sends one group's controller state to a movie: taps for buttons and fresh stick directions, then
// the held stick codes, and variables for the analog values. The group must be a valid index of
// m_navigation and the movie must have a view.
void FlashManager::SendNavigation(FlashMovieInstance& movie, int32_t group) {
    const ControllerState& state = m_navigation[group];
    FlashMovieRecord& record = movie.record;
    // Each movie remembers the input frame it last received, so a second call within that frame
    // does not repeat the presses.
    if (record.lastNavigationFrame == state.frameCount)
        return;
    record.lastNavigationFrame = state.frameCount;
    flashkit::MovieView& view = *movie.View();
    // Down and up go out together, so the movie sees a complete tap; holding shows up through the
    // variables and the held stick codes.
    const auto press = [&view](uint32_t code) {
        view.HandleEvent(KeyEvent(true, code));
        view.HandleEvent(KeyEvent(false, code));
    };
    for (uint32_t row = 0; row < std::size(kNavigationRows); ++row) {
        const ButtonID button = kNavigationRows[row].button;
        if (state.pressed[button])
            press(kNavigationRows[row].code);
        // Written whether or not the button was pressed this frame, so a script also sees the
        // value fall when the button is let go.
        const flashkit::Value analog = flashkit::Value::Number(double(state.analog[button]));
        view.SetVariableArray(kButtonsVariable, row, &analog, 1);
    }
    // Directions entered this input frame: a side's hold time starts at the
    // frame's step.
    const StickCodes* leftCodes = movie.arrowKeysFromLeftStick ? kLeftStickArrows : kLeftStickPlain;
    // The order has to follow the stick indices, since the loops use one index for both the codes
    // and the state.
    const StickCodes* stickCodes[kStickCount] = {leftCodes, kRightStick};
    for (int32_t stick = 0; stick < kStickCount; ++stick) {
        for (int32_t axis = 0; axis < 2; ++axis) {
            // The sign picks the code: a left stick newly pushed to y = -0.5 taps Down when the
            // movie takes arrows from that stick. While it stays there its hold time grows past
            // the frame's step, so no further tap follows.
            const float value = state.stick[stick][axis];
            if (value != 0.0f && state.stickHoldTime[stick][axis] == state.frameTime)
                press(value < 0.0f ? stickCodes[stick][axis].negative : stickCodes[stick][axis].positive);
        }
    }
    // A copy, because the d-pad may override these values for this movie while the group's state
    // stays as it is.
    float values[4] = {state.stick[kStick_Left][0], state.stick[kStick_Left][1], state.stick[kStick_Right][0],
                       state.stick[kStick_Right][1]};
    if (movie.arrowKeysFromLeftStick) {
        // The d-pad replaces the stick's value instead of adding to it: y = 0.4 with the d-pad
        // down becomes -1. Down is tested before Up and Left before Right, so the first wins if
        // both are held.
        if (state.analog[kButton_DPadDown] > kDPadThreshold)
            values[1] = -1.0f;
        else if (state.analog[kButton_DPadUp] > kDPadThreshold)
            values[1] = 1.0f;
        if (state.analog[kButton_DPadLeft] > kDPadThreshold)
            values[0] = -1.0f;
        else if (state.analog[kButton_DPadRight] > kDPadThreshold)
            values[0] = 1.0f;
    }
    // Uses the values after the override, so in a movie with arrowKeysFromLeftStick a held d-pad
    // sends these codes as well.
    for (int32_t axis = 0; axis < 2; ++axis)
        if (values[axis] != 0.0f)
            view.HandleEvent(
                KeyEvent(true, values[axis] < 0.0f ? kLeftStickHeld[axis].negative : kLeftStickHeld[axis].positive));
    // Zeros are written too, so the script's stick values return to rest when the stick is
    // released.
    for (uint32_t i = 0; i < 4; ++i)
        view.SetVariable(kStickVariables[i], flashkit::Value::Number(double(values[i])));
}

}  // namespace Yx
