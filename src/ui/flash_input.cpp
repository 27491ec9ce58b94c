#include "ui/flash_input.h"

#include <array>

#include "platform/window/window_event.h"

namespace Yx {

namespace {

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

constexpr std::array<uint8_t, 256> MakeTable() {
    std::array<uint8_t, 256> table{};
    for (const KeyRun& run : kRuns)
        for (uint32_t i = 0; run.flashCodes[i] != 0; ++i)
            table[run.first + i] = uint8_t(run.flashCodes[i]);
    return table;
}

constexpr std::array<uint8_t, 256> kFlashCodes = MakeTable();

}  // namespace

bool FlashKeyQueue::Push(const FlashKeyEntry& entry) {
    if (m_count == kCapacity)
        return false;
    m_entries[m_count++] = entry;
    return true;
}

int32_t FlashKeyCode(uint32_t key) { return key < kFlashCodes.size() ? kFlashCodes[key] : 0; }

void FlashInput::OnWindowEvent(const WindowEvent& event) {
    switch (event.kind) {
        case WindowEventKind::kKeyDown:
        case WindowEventKind::kKeyUp:
            if (event.key != 0 && event.key < 256)
                keys.Push({event.kind == WindowEventKind::kKeyDown ? kFlashKeyDown : kFlashKeyUp,
                           FlashKeyCode(event.key), uint8_t(event.key), event.modifiers});
            return;
        case WindowEventKind::kMouseMove:
            mouse.left = (event.buttons & kWindowButtonLeft) != 0;
            mouse.right = (event.buttons & kWindowButtonRight) != 0;
            mouse.middle = (event.buttons & kWindowButtonMiddle) != 0;
            break;
        case WindowEventKind::kMouseButtonDown:
        case WindowEventKind::kMouseButtonUp: {
            // A button event names only the button that changed.
            const bool down = event.kind == WindowEventKind::kMouseButtonDown;
            if (event.buttons & kWindowButtonLeft)
                mouse.left = down;
            if (event.buttons & kWindowButtonRight)
                mouse.right = down;
            if (event.buttons & kWindowButtonMiddle)
                mouse.middle = down;
            break;
        }
        case WindowEventKind::kMouseWheel:
            wheel = FlashMouseWheel{event.wheel, event.x, event.y};
            break;
        default:
            return;
    }
    mouse.x = event.x;
    mouse.y = event.y;
}

}  // namespace Yx
