// The input manager: one record per local player (its bindings, its evaluated
// ControllerState, its gamepad and block count), the evaluation of bindings
// against the devices into pad records, the merged state of all players, the
// active player and blocking, the lock-step pad source, capture of the next
// control for the controls menu, and rumble requests.
//
// What it needs from above (the current profile's control mapping, the
// text-chat entry, the simulation's copy of the gamepad mode) comes through
// InputManagerHooks, which the application fills at start-up.
//
// Threading: main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "input/input_state.h"
#include "input/pad_source.h"
#include "object/script/script_state.h"
#include "platform/input/device_list.h"

namespace Yx {

class ScriptAllocator;

// A binding of a code to a virtual pad button. remap is the button's default
// key when the binding is on that key, so the player's mapping decides it.
struct ButtonBinding {
    int32_t code;
    int32_t remap;
    int32_t button;
};

struct AxisBinding {
    int32_t code;
    int32_t remap;
    int32_t stick;
    int32_t axis;
    // Pushes the axis towards -127.
    bool negative;
};

// The current profile's control mapping: mapping 0 is the primary (keyboard
// and mouse), 1 the alternate (gamepad); 0 is an unset entry.
class InputRemaps {
public:
    virtual ~InputRemaps() = default;
    // Buttons 1..17; others answer 0.
    virtual int32_t GetRemap(int32_t button, int32_t mapping) const = 0;
    virtual void SetRemap(int32_t code, int32_t button, int32_t mapping) = 0;
    // Left-stick directions: axis 0 negative left, positive right; axis 1
    // negative down, positive up; other axes answer 0.
    virtual int32_t GetStickRemap(int32_t axis, bool negative, int32_t mapping) const = 0;
    virtual void SetStickRemap(int32_t axis, int32_t code, bool negative, int32_t mapping) = 0;
    virtual void ResetRemaps() = 0;
};

struct InputManagerHooks {
    // The current profile's mapping; null (or a null member): no profile.
    InputRemaps* (*currentProfile)() = nullptr;
    // The text-chat entry is open: keyboards feed no bindings.
    bool (*textChatOpen)() = nullptr;
    // The gamepad mode changed during an evaluation.
    void (*gamepadModeChanged)(bool gamepadMode) = nullptr;
};

// The default primary key of ButtonID button (1..17), else 0.
int32_t DefaultButtonKey(int32_t button);
// The default key of a stick direction (stick 0, axis 0 or 1), else 0.
int32_t DefaultStickKey(int32_t stick, int32_t axis, bool negative);
// Keyboard codes the capture accepts.
bool IsCapturableKey(int32_t code);

struct InputPlayer {
    std::vector<ButtonBinding> keyboardButtons;
    std::vector<AxisBinding> keyboardAxes;
    std::vector<ButtonBinding> mouseButtons;
    std::vector<AxisBinding> mouseAxes;
    std::vector<ButtonBinding> padButtons;
    std::vector<AxisBinding> padAxes;
    ControllerState state;
    int32_t padIndex = -1;
    int32_t blockCount = 0;
};

class InputManager : public PadSource {
public:
    // The application's manager.
    static InputManager& Get();

    InputManager();
    ~InputManager() override;
    InputManager(const InputManager&) = delete;
    InputManager& operator=(const InputManager&) = delete;

    DeviceList& Devices() { return m_devices; }
    // Answers the previous hooks.
    InputManagerHooks SetHooks(const InputManagerHooks& hooks);

    // Creates the input script state (allocator may be null), loads the
    // bindings script and settles the empty state. False when the state
    // cannot be created; a script that fails to load or run is reported and
    // leaves the bindings as far as they got.
    bool InitInput(ScriptAllocator* allocator = nullptr, const char* bindingsScript = kBindingsScript);
    static constexpr const char* kBindingsScript = "Data/Config/input.lua";
    lua_State* InputScript() const { return m_script.L(); }
    // Closes the input script state and drops every player.
    void Shutdown();

    // The per-frame update (dt in seconds).
    void Update(float dt);
    int32_t AddPlayer();
    int32_t PlayerCount() const { return int32_t(m_players.size()); }
    // Null when there is no such player.
    InputPlayer* Player(int32_t player);

    // Bindings; a player that does not exist, a button or stick out of range
    // or a code outside every range adds nothing.
    void BindButton(int32_t code, int32_t button, int32_t player);
    void BindAxis(int32_t code, int32_t stick, int32_t axis, bool negative, int32_t player);
    // Evaluates player's bindings into pad, which the caller has reset.
    void BuildInputState(InputState& pad, int32_t player, bool gamepadOnly);
    void RebuildRemapTable();
    bool IsCodeRemapped(int32_t code) const { return code >= 0 && code < kInputCodes && m_remapTaken[code]; }

    // PadSource.
    void GetPadState(InputState& pad, int32_t player) override;
    int32_t ActivePad() const override { return m_activePlayer; }
    void GetPadStateIgnoringBlock(InputState& pad, int32_t player) override;
    bool BlockPad(int32_t player) override { return Block(player); }
    bool UnblockPad(int32_t player) override { return Unblock(player); }

    const ControllerState& GetActiveControllerState() const;
    const ControllerState& MergedState() const { return m_merged; }
    int32_t FindPlayerHolding(int32_t button) const;
    // A player that does not exist is ignored.
    void SetActivePad(int32_t player);
    void ClearActivePad();
    bool Block(int32_t player);
    bool Unblock(int32_t player);

    // Refused (false) while rumble is disabled: the mission rules allow it
    // only in combat.
    bool SetRumble(int32_t pad, float low, float high, float duration, float priority);
    void SetRumbleEnabled(bool enabled) { m_rumbleEnabled = enabled; }
    bool IsRumbleEnabled() const { return m_rumbleEnabled; }
    bool SetRumblePaused(int32_t pad, bool paused);
    int32_t StopRumble();

    // Capture of the next control pressed (the controls menu).
    void CaptureNextKey() { m_captureArmed = true; }
    bool IsKeyCaptured() const { return !m_captureArmed; }
    int32_t LastKeyPressed() const { return m_lastCaptured; }
    bool IsGamepadMode() const { return m_gamepadMode; }
    // The gamepad-glyph flag: set by input from a pad of the standard kind
    // (named "Xbox360"), cleared by input from any other pad, the keyboard
    // or the mouse. Texts show pad glyphs while it is set.
    bool IsXboxController() const { return m_xboxController; }
    // The current profile's mapping, or null.
    InputRemaps* CurrentProfile() const;

private:
    static constexpr int32_t kInputCodes = 299;

    void EvaluateKeyboard(InputState& pad, const InputPlayer& player, InputRemaps* profile);
    void EvaluateMouse(InputState& pad, const InputPlayer& player, InputRemaps* profile);
    void EvaluatePad(InputState& pad, const InputPlayer& player, InputRemaps* profile);
    void Capture(int32_t keyIndex, int32_t captured);
    void SetKeyboardMode() { m_gamepadMode = m_xboxController = false; }
    void CallBindGamepad(int32_t player);

    DeviceList m_devices;
    InputManagerHooks m_hooks;
    std::vector<InputPlayer> m_players;
    ControllerState m_merged;
    ControllerState m_empty;
    ScriptState m_script;
    int32_t m_activePlayer = -1;
    bool m_remapTaken[kInputCodes] = {};
    bool m_keyDown[kInputCodes] = {};
    bool m_captureArmed = false;
    int32_t m_lastCaptured = 0;
    bool m_gamepadMode = false;
    bool m_xboxController = false;
    bool m_rumbleEnabled = true;
};

}  // namespace Yx
