// The device list: every input device in creation order, the counts per
// type, the event hook and the vibration level shared by every pad. Window
// events feed the keyboards' queues and the mice; focus decides whether the
// devices read the platform at all.
//
// Threading: main thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/input/input_device.h"

namespace Yx {

struct WindowEvent;

class DeviceList {
public:
    DeviceList() = default;
    ~DeviceList() { Shutdown(); }
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;

    // Calls Init and appends; answers the device (owned by the list).
    PhysicalInputDevice* Add(std::unique_ptr<PhysicalInputDevice> device);
    // The index the next device of this type gets.
    int32_t NextIndex(InputDeviceType type) const { return GetDeviceCount(type); }

    // Poll every device in list order, then (when dispatch) raise events.
    void PollDevices(bool dispatch);
    PhysicalInputDevice* GetDevice(InputDeviceType type, int32_t n) const;
    int32_t GetDeviceCount(InputDeviceType type) const;
    Gamepad* GetGamepad(int32_t n) const;
    Keyboard* GetKeyboard(int32_t n) const;
    Mouse* GetMouse(int32_t n) const;
    bool IsPadConnected(int32_t n) const;

    // Key events go to every keyboard's queue (unless suppressed: codes that
    // the player's mapping moved away raise no key event), mouse events to
    // every mouse, focus changes to the poll.
    void OnWindowEvent(const WindowEvent& event, bool queueKey = true);
    void SetFocused(bool focused) { m_focused = focused; }
    bool Focused() const { return m_focused; }

    // Answers the previous hook.
    InputEventHook SetEventHook(InputEventHook hook);
    void SetDeadZone(float d);
    // Clamped below at 0.
    void SetVibrationLevel(float level);
    float VibrationLevel() const { return m_vibrationLevel; }

    // Releases and deletes every device; the counts return to 0.
    void Shutdown();

private:
    // First keyboard's modifiers as an event template.
    InputEvent Modifiers() const;

    std::vector<std::unique_ptr<PhysicalInputDevice>> m_devices;
    int32_t m_counts[3] = {};
    InputEventHook m_hook;
    float m_vibrationLevel = 1.0f;
    bool m_focused = true;
};

}  // namespace Yx
