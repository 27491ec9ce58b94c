/*
 * Holds the input devices in creation order and carries their data from the window to the event
 * hook. OnWindowEvent stores keys, motion and buttons inside the keyboards and mice; PollDevices
 * turns them into current state and then raises the events. Lookup goes by type and position
 * within that type, so an index keeps its meaning until Shutdown empties the list.
 */
#include "platform/input/device_list.h"

#include "platform/input/input_codes.h"
#include "platform/window/window_event.h"

namespace Yx {

// The returned pointer survives later growth of the vector, which moves the owning pointers and
// not the devices; it ends with Shutdown.
PhysicalInputDevice* DeviceList::Add(std::unique_ptr<PhysicalInputDevice> device) {
    if (!device)
        return nullptr;
    // The pad keeps the address of the list's own level, so a later SetVibrationLevel reaches it
    // without a walk over the pads.
    if (auto* pad = dynamic_cast<Gamepad*>(device.get()))
        pad->vibrationLevel = &m_vibrationLevel;
    device->Init();
    ++m_counts[int(device->Type())];
    m_devices.push_back(std::move(device));
    return m_devices.back().get();
}

void DeviceList::PollDevices(bool dispatch) {
    // Every device is polled before the first event goes out, so a hook that looks at another
    // device sees the same poll. Without dispatch, queued keys wait, while mouse and pad changes
    // are lost to the next poll.
    for (auto& device : m_devices)
        device->Poll(m_focused);
    if (!dispatch)
        return;
    const InputEvent modifiers = Modifiers();
    for (auto& device : m_devices)
        device->DispatchEvents(m_hook, modifiers);
}

PhysicalInputDevice* DeviceList::GetDevice(InputDeviceType type, int32_t n) const {
    if (n < 0)
        return nullptr;
    // n drops only on a type match: with keyboard, mouse, pad, pad, asking for pad 1 passes the
    // first pad as n goes from 1 to 0 and returns the second.
    for (auto& device : m_devices)
        if (device->Type() == type && n-- == 0)
            return device.get();
    return nullptr;
}

int32_t DeviceList::GetDeviceCount(InputDeviceType type) const {
    const int t = int(type);
    return t >= 0 && t < 3 ? m_counts[t] : 0;
}

Gamepad* DeviceList::GetGamepad(int32_t n) const {
    return static_cast<Gamepad*>(GetDevice(InputDeviceType::kGamepad, n));
}

Keyboard* DeviceList::GetKeyboard(int32_t n) const {
    return static_cast<Keyboard*>(GetDevice(InputDeviceType::kKeyboard, n));
}

Mouse* DeviceList::GetMouse(int32_t n) const { return static_cast<Mouse*>(GetDevice(InputDeviceType::kMouse, n)); }

bool DeviceList::IsPadConnected(int32_t n) const {
    const Gamepad* pad = GetGamepad(n);
    return pad && pad->IsConnected();
}

InputEvent DeviceList::Modifiers() const {
    InputEvent event;
    if (const Keyboard* keys = GetKeyboard(0)) {
        event.shift = keys->IsDown(kInputKeyLShift) || keys->IsDown(kInputKeyRShift);
        event.ctrl = keys->IsDown(kInputKeyLControl) || keys->IsDown(kInputKeyRControl);
        event.alt = keys->IsDown(kInputKeyLAlt) || keys->IsDown(kInputKeyRAlt);
    }
    return event;
}

void DeviceList::OnWindowEvent(const WindowEvent& event, bool queueKey) {
    switch (event.kind) {
        case WindowEventKind::kFocusGained:
            m_focused = true;
            return;
        case WindowEventKind::kFocusLost:
            m_focused = false;
            return;
        case WindowEventKind::kKeyDown:
        case WindowEventKind::kKeyUp:
            // A suppressed key changes neither the queue nor the held flags.
            if (!queueKey || event.key == 0)
                return;
            for (auto& device : m_devices)
                if (device->Type() == InputDeviceType::kKeyboard)
                    static_cast<Keyboard*>(device.get())
                        ->QueueEvent(int32_t(event.key), event.kind == WindowEventKind::kKeyDown,
                                     event.modifiers & kWindowModAlt, event.modifiers & kWindowModShift,
                                     event.modifiers & kWindowModControl);
            return;
        case WindowEventKind::kMouseMove:
        case WindowEventKind::kMouseButtonDown:
        case WindowEventKind::kMouseButtonUp:
            break;
        default:
            return;
    }
    // Window button bits in the mouse's button order: left, right, middle, X1, X2.
    static constexpr uint32_t kBits[5] = {kWindowButtonLeft, kWindowButtonRight, kWindowButtonMiddle, kWindowButtonX1,
                                          kWindowButtonX2};
    for (auto& device : m_devices) {
        if (device->Type() != InputDeviceType::kMouse)
            continue;
        auto* mouse = static_cast<Mouse*>(device.get());
        if (event.kind == WindowEventKind::kMouseMove) {
            // The window reports positions; the mouse sums their changes.
            float x, y;
            mouse->GetCursor(x, y);
            mouse->AddMotion(float(event.x) - x, float(event.y) - y);
            mouse->SetCursor(float(event.x), float(event.y));
            continue;
        }
        mouse->SetCursor(float(event.x), float(event.y));
        for (int b = 0; b < 5; ++b)
            if (event.buttons & kBits[b])
                mouse->SetButton(b, event.kind == WindowEventKind::kMouseButtonDown);
    }
}

InputEventHook DeviceList::SetEventHook(InputEventHook hook) {
    InputEventHook previous = std::move(m_hook);
    m_hook = std::move(hook);
    return previous;
}

void DeviceList::SetDeadZone(float d) {
    // Stops at the first missing index; pads added later keep their own default.
    for (int32_t i = 0; Gamepad* pad = GetGamepad(i); ++i)
        pad->SetDeadZone(d);
}

// NaN fails the comparison and becomes 0.
void DeviceList::SetVibrationLevel(float level) { m_vibrationLevel = level > 0.0f ? level : 0.0f; }

void DeviceList::Shutdown() {
    // Release runs first, while m_vibrationLevel still exists for pads that send a last rumble. A
    // second call finds an empty list.
    for (auto& device : m_devices)
        device->Release();
    m_devices.clear();
    m_counts[0] = m_counts[1] = m_counts[2] = 0;
}

}  // namespace Yx
