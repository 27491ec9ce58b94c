// Bindings and their evaluation into a pad record.
#include <cstdlib>

#include "input/input_manager.h"
#include "platform/input/input_codes.h"

namespace Yx {

namespace {

// Default primary keys of ButtonID 1..17: middle mouse, E, B, R, Q, Space,
// left Shift, Tab, Escape, left and right mouse, 1, 4, 2, 3, V, T.
constexpr int32_t kDefaultButtonKeys[17] = {243, 18, 48, 19, 16, 57, 42, 15, 1, 241, 242, 2, 5, 3, 4, 47, 20};
// Stick 0 directions: X negative (A), X positive (D), Y negative (S), Y positive (W).
constexpr int32_t kDefaultStickKeys[2][2] = {{32, 30}, {17, 31}};

// The sum is taken in 32 bits and held to -127..127, so several bindings can add to one axis
// without wrapping: 100 plus 127 gives 127, not -29. The result is never -128, which keeps an axis
// symmetric and safe to negate in a byte.
int8_t SaturatingAdd(int8_t value, int32_t step) {
    const int32_t sum = int32_t(value) + step;
    return int8_t(sum <= -127 ? -127 : (sum >= 127 ? 127 : sum));
}

// An axis byte 1..255 as a step -127..127 (0 gives -128), turned for a
// negative binding (-128 becomes 127).
int32_t AxisStep(uint8_t value, bool negative) {
    // The subtraction wraps within a byte and is then read as signed: 128, the rest position,
    // gives 0, 255 gives 127 and 1 gives -127.
    const int32_t step = int8_t(uint8_t(value - 128));
    if (!negative)
        return step;
    return step == -128 ? 127 : -step;
}

bool InRange(int32_t code, int32_t first, int32_t last) { return code >= first && code <= last; }

// The mapping's code of a stick-0 direction, 0 for anything else.
int32_t StickRemap(const InputRemaps& profile, const AxisBinding& b, int32_t mapping) {
    return b.stick == 0 && (b.axis == 0 || b.axis == 1) ? profile.GetStickRemap(b.axis, b.negative, mapping) : 0;
}

}  // namespace

// Buttons outside 1..17 have no default key. The 0 they get makes BindButton store a binding that
// does not follow the profile.
int32_t DefaultButtonKey(int32_t button) { return button >= 1 && button <= 17 ? kDefaultButtonKeys[button - 1] : 0; }

// The sign picks the column, false first: axis 0 gives 32 (D) when positive and 30 (A) when
// negative. Other sticks have no defaults, so their bindings stay fixed.
int32_t DefaultStickKey(int32_t stick, int32_t axis, bool negative) {
    return stick == 0 && (axis == 0 || axis == 1) ? kDefaultStickKeys[axis][negative] : 0;
}

// Limits what the keyboard scan may capture or count as a switch to keyboard mode. Bindings are
// not filtered by it: Escape, code 1, is outside the ranges, yet a button bound to it still works.
bool IsCapturableKey(int32_t code) {
    static constexpr int32_t kRanges[][2] = {{2, 13},    {15, 68},   {71, 83},   {87, 88},   {100, 102},
                                             {141, 141}, {145, 147}, {156, 157}, {179, 179}, {181, 181},
                                             {184, 184}, {200, 201}, {203, 203}, {205, 205}, {207, 211}};
    for (const auto& range : kRanges)
        if (InRange(code, range[0], range[1]))
            return true;
    return false;
}

// Stores a binding in the lists of the devices that may have to read it. An unknown player or a
// button out of range is ignored.
void InputManager::BindButton(int32_t code, int32_t button, int32_t player) {
    InputPlayer* p = Player(player);
    if (!p || button < 0 || button >= kButtonCount)
        return;
    // The remap stays non-zero only when the code is the button's own default key, and that marks
    // the binding as one that follows the profile. Binding 18 to button 2 follows it; binding 33
    // to button 2 is fixed.
    int32_t remap = DefaultButtonKey(button);
    if (remap != code)
        remap = 0;
    const ButtonBinding binding{code, remap, button};
    // Both lists get the binding because the profile may move it between devices. If button 2 goes
    // from key 18 to mouse code 242, the keyboard pass finds the code out of its range and the
    // mouse pass reads it.
    if (InRange(code, kInputKeyFirst, kInputMouseLast)) {
        p->keyboardButtons.push_back(binding);
        p->mouseButtons.push_back(binding);
    } else if (InRange(code, kInputPadFirst, kInputPadLast)) {
        p->padButtons.push_back(binding);
    }
    // The alternate mapping of the button, on generic pads.
    if (remap != 0)
        p->padButtons.push_back({0, remap, button});
}

// Works as BindButton does, for one direction of one axis. A full axis driven by keys therefore
// takes two bindings, one with negative set.
void InputManager::BindAxis(int32_t code, int32_t stick, int32_t axis, bool negative, int32_t player) {
    InputPlayer* p = Player(player);
    if (!p || stick < 0 || stick >= ControllerState::kStickCount || axis < 0 || axis > 1)
        return;
    int32_t remap = DefaultStickKey(stick, axis, negative);
    if (remap != code)
        remap = 0;
    const AxisBinding binding{code, remap, stick, axis, negative};
    if (InRange(code, kInputKeyFirst, kInputMouseLast)) {
        p->keyboardAxes.push_back(binding);
        p->mouseAxes.push_back(binding);
    } else if (InRange(code, kInputPadFirst, kInputPadLast)) {
        p->padAxes.push_back(binding);
    }
    // This entry has code 0, so standard pads skip it. A generic pad looks up the profile's
    // mapping 1 for it, and without a profile it reads nothing.
    if (remap != 0)
        p->padAxes.push_back({0, remap, stick, axis, negative});
}

// Marks the codes that the profile has given to something other than their default, so that fixed
// bindings on them fall silent. With button 2 moved to 33, a fixed binding on 33 reads nothing
// while the profile is in use. It must run before bindings are evaluated; with no profile the
// table is left clear.
void InputManager::RebuildRemapTable() {
    for (bool& taken : m_remapTaken)
        taken = false;
    InputRemaps* profile = CurrentProfile();
    if (!profile)
        return;
    auto mark = [this](int32_t code, int32_t defaultKey) {
        if (code >= 0 && code < kInputCodes && code != defaultKey)
            m_remapTaken[code] = true;
    };
    // Both mappings mark the same table, so a code claimed by the pad mapping also silences a
    // fixed keyboard or mouse binding on it.
    for (int32_t mapping = 0; mapping < 2; ++mapping) {
        for (int32_t button = 1; button <= 17; ++button)
            mark(profile->GetRemap(button, mapping), DefaultButtonKey(button));
        for (int32_t axis = 0; axis < 2; ++axis)
            for (bool negative : {true, false})
                mark(profile->GetStickRemap(axis, negative, mapping), DefaultStickKey(0, axis, negative));
    }
}

// Records one press for a waiting capture and then disarms it. The key must have been up at the
// previous scan, so a key already held when the capture was armed has to be released first. The
// scans clear the held flag on release.
void InputManager::Capture(int32_t keyIndex, int32_t captured) {
    if (m_captureArmed && !m_keyDown[keyIndex]) {
        m_captureArmed = false;
        m_lastCaptured = captured;
    }
    m_keyDown[keyIndex] = true;
}

namespace {

// The code a keyboard or mouse binding reads: with a profile, codes the
// mapping moved away read nothing and remap bindings follow the primary
// mapping.
int32_t EffectiveButtonCode(const ButtonBinding& b, InputRemaps* profile, const bool* taken, int32_t mapping) {
    // Without a profile, mapping 0 reads the code as bound, while mapping 1 drops bindings on
    // default keys: the entry for 18 on button 2 gives 18 and 0 respectively.
    if (!profile)
        return mapping == 0 ? b.code : (b.remap ? 0 : b.code);
    // The profile is asked by button and the stored code is ignored, so an entry bound to 18 reads
    // 33 once button 2 is set to 33.
    if (b.remap)
        return profile->GetRemap(b.button, mapping);
    return b.code >= 0 && b.code < kInputCodeCount && taken[b.code] ? 0 : b.code;
}

int32_t EffectiveAxisCode(const AxisBinding& b, InputRemaps* profile, const bool* taken, int32_t mapping) {
    if (!profile)
        return mapping == 0 ? b.code : (b.remap ? 0 : b.code);
    // A direction the profile does not cover yields 0, which lies outside the ranges the
    // evaluators read.
    if (b.remap)
        return StickRemap(*profile, b, mapping);
    return b.code >= 0 && b.code < kInputCodeCount && taken[b.code] ? 0 : b.code;
}

// Keyboard and mouse bindings over the codes first..last of device.
void EvaluateButtonsAndAxes(InputState& pad, const PhysicalInputDevice& device,
                            const std::vector<ButtonBinding>& buttons, const std::vector<AxisBinding>& axes,
                            InputRemaps* profile, const bool* taken, int32_t first, int32_t last) {
    // Values are ORed in, so a released second binding of the same button does not clear a pressed
    // first one.
    for (const ButtonBinding& b : buttons) {
        const int32_t code = EffectiveButtonCode(b, profile, taken, 0);
        if (InRange(code, first, last))
            pad.buttons[b.button] |= device.GetValue(code);
    }
    // Directions add up on the axis: with both A and D held, -127 and 127 cancel to 0.
    for (const AxisBinding& b : axes) {
        int8_t& axis = pad.stick[b.stick][b.axis];
        const int32_t code = EffectiveAxisCode(b, profile, taken, 0);
        if (!InRange(code, first, last))
            continue;
        const uint8_t value = device.GetValue(code);
        // With a profile a non-zero value counts as full deflection. Without one it is scaled, so
        // 255 gives 127 and 128 gives 63.
        if (profile) {
            if (value)
                axis = SaturatingAdd(axis, b.negative ? -127 : 127);
        } else {
            axis = SaturatingAdd(axis, value * (b.negative ? -127 : 127) / 255);
        }
    }
}

}  // namespace

// For each keyboard, a scan of the held keys serves capture and mode switching, and then the
// bindings read the device.
void InputManager::EvaluateKeyboard(InputState& pad, const InputPlayer& player, InputRemaps* profile) {
    for (int32_t k = 0; Keyboard* keys = m_devices.GetKeyboard(k); ++k) {
        const bool alt = keys->IsDown(kInputKeyRAlt) || keys->IsDown(kInputKeyLAlt);
        const bool shift = keys->IsDown(kInputKeyRShift) || keys->IsDown(kInputKeyLShift);
        for (int32_t code = kInputKeyFirst; code <= kInputKeyLast; ++code) {
            if (!keys->IsDown(code)) {
                m_keyDown[code] = false;
                continue;
            }
            // Window switching and full-screen toggles are not input.
            if (alt && (code == kInputKeyTab || code == kInputKeyReturn))
                continue;
            if ((shift && code == kInputKeyTab) || !IsCapturableKey(code))
                continue;
            // A key held together with Alt can still be captured, but it does not switch to
            // keyboard mode.
            Capture(code, code);
            if (!alt)
                SetKeyboardMode();
        }
        EvaluateButtonsAndAxes(pad, *keys, player.keyboardButtons, player.keyboardAxes, profile, m_remapTaken,
                               kInputKeyFirst, kInputKeyLast);
    }
}

void InputManager::EvaluateMouse(InputState& pad, const InputPlayer& player, InputRemaps* profile) {
    for (int32_t m = 0; Mouse* mouse = m_devices.GetMouse(m); ++m) {
        // The pointer position is overwritten rather than added, so with several mice the last one
        // read remains.
        mouse->GetPosition(pad.axis1, pad.axis2);
        float dx, dy;
        mouse->GetDelta(dx, dy);
        if (dx != 0.0f && dy != 0.0f)
            SetKeyboardMode();
        // Codes 241, 242, 243 are the left, right and middle buttons, in the
        // pad record's mouse-button order.
        for (int32_t b = 0; b < kMouseButtonCount; ++b) {
            const int32_t code = kInputMouseButton0 + b;
            if (mouse->GetValue(code)) {
                pad.mouseButtons[b] = 1;
                Capture(code, code);
                SetKeyboardMode();
            } else {
                m_keyDown[code] = false;
            }
        }
        EvaluateButtonsAndAxes(pad, *mouse, player.mouseButtons, player.mouseAxes, profile, m_remapTaken,
                               kInputMouseFirst, kInputMouseLast);
    }
}

// Standard pads read the codes as bound; other pads go through the profile's mapping 1. A player
// whose pad is not connected gets nothing from here.
void InputManager::EvaluatePad(InputState& pad, const InputPlayer& player, InputRemaps* profile) {
    const int32_t index = player.padIndex;
    if (index < 0 || !m_devices.IsPadConnected(index))
        return;
    const Gamepad& p = *m_devices.GetGamepad(index);
    const bool xbox = p.IsStandardPad();
    const bool active = m_devices.Focused();

    // Capture scan.
    for (int32_t code = kInputPadAxisFirst; code <= kInputPadLast; ++code) {
        // Losing focus clears the held flags, so a control still held when focus returns counts as
        // a new press.
        if (!active) {
            m_keyDown[code] = false;
            continue;
        }
        const uint8_t value = p.GetValue(code);
        // An axis counts as pressed near either end: 251 and above gives its code, 4 and below
        // gives the code plus kInputReversedOffset. A button counts at any non-zero value.
        int32_t pressed = 0;
        if (code >= kInputPadButton1)
            pressed = value ? code : 0;
        else if (value >= 251)
            pressed = code;
        else if (value <= 4)
            pressed = code + kInputReversedOffset;
        // The held flag goes by the plain code, which both ends of an axis share. On a standard
        // pad a press ends the capture with -1 instead of a code.
        if (pressed)
            Capture(code, xbox ? -1 : pressed);
        else
            m_keyDown[code] = false;
    }
    for (int32_t code = kInputPadFirst; code < kInputPadAxisFirst; ++code)
        if (!active)
            m_keyDown[code] = false;

    // Runs after the keyboard and mouse passes, so pad input in the same build decides the mode.
    auto padMode = [this, xbox](bool standard) {
        m_gamepadMode = true;
        m_xboxController = standard && xbox;
    };

    if (active) {
        for (const ButtonBinding& b : player.padButtons) {
            if (xbox) {
                if (b.code == 0)
                    continue;
                const uint8_t value = p.GetValue(b.code);
                pad.buttons[b.button] |= value;
                if (value)
                    padMode(true);
                continue;
            }
            // Here a button becomes fully down or up: a pad button must read 255, and an axis must
            // be within four steps of the end its code names.
            const int32_t code = EffectiveButtonCode(b, profile, m_remapTaken, 1);
            bool down = false;
            if (InRange(code, kInputPadButton1, kInputPadLast))
                down = p.GetValue(code) == 255;
            else if (InRange(code, kInputPadAxisFirst, kInputPadAxisLast))
                down = p.GetValue(code) >= 251;
            else if (InRange(code, kInputPadAxisReversedFirst, kInputPadAxisReversedLast))
                down = p.GetValue(code - kInputReversedOffset) <= 4;
            if (down) {
                pad.buttons[b.button] = 255;
                padMode(false);
            }
        }
    }

    for (const AxisBinding& b : player.padAxes) {
        int8_t& axis = pad.stick[b.stick][b.axis];
        if (!active) {
            // Adding 0 keeps what the keyboard and mouse have put on the axis.
            if (xbox || InRange(b.code, kInputPadAxisFirst, kInputPadAxisLast))
                axis = SaturatingAdd(axis, 0);
            continue;
        }
        if (xbox) {
            if (b.code == 0)
                continue;
            // A value of 192 adds 64, or -64 for a negative binding. There is no dead zone:
            // whatever differs from 128 switches to pad mode.
            const uint8_t value = p.GetValue(b.code);
            axis = SaturatingAdd(axis, AxisStep(value, b.negative));
            if (value != 128)
                padMode(true);
            continue;
        }
        const int32_t code = EffectiveAxisCode(b, profile, m_remapTaken, 1);
        if (InRange(code, kInputPadAxisFirst, kInputPadAxisLast)) {
            const uint8_t value = p.GetValue(code);
            axis = SaturatingAdd(axis, AxisStep(value, b.negative));
            if (value != 128)
                padMode(false);
        } else if (InRange(code, kInputPadAxisReversedFirst, kInputPadAxisReversedLast)) {
            const uint8_t value = p.GetValue(code - kInputReversedOffset);
            // The mirrored step is 127 minus the value, so 0 gives 127 and 255 gives -128. Rest
            // would come out as -1 and make the stick drift, hence the test for 128 first.
            if (value != 128) {
                int32_t step = int8_t(uint8_t(127 - value));
                if (b.negative)
                    step = step == -128 ? 127 : -step;
                axis = SaturatingAdd(axis, step);
                padMode(false);
            }
        } else if (InRange(code, kInputPadButton1, kInputPadLast) && p.GetValue(code) == 255) {
            axis = SaturatingAdd(axis, b.negative ? -127 : 127);
            padMode(false);
        }
    }
}

// Adds the player's devices to whatever pad already holds, so callers pass a fresh or reset
// record. It also moves the shared capture flags and input mode, so a call is more than a read.
void InputManager::BuildInputState(InputState& pad, int32_t player, bool gamepadOnly) {
    const InputPlayer* p = Player(player);
    if (!p)
        return;
    const bool wasGamepadMode = m_gamepadMode;
    InputRemaps* profile = CurrentProfile();
    // An open text chat silences the keyboard alone; mouse and pad are still read.
    const bool chatOpen = m_hooks.textChatOpen && m_hooks.textChatOpen();
    if (!gamepadOnly && !chatOpen)
        EvaluateKeyboard(pad, *p, profile);
    if (!gamepadOnly)
        EvaluateMouse(pad, *p, profile);
    EvaluatePad(pad, *p, profile);
    // Compared once after the passes, so a switch to keyboard and back to pad within one build is
    // not reported.
    if (m_gamepadMode != wasGamepadMode && m_hooks.gamepadModeChanged)
        m_hooks.gamepadModeChanged(m_gamepadMode);
}

}  // namespace Yx
