// The neutral window event: what the window layer hands the application and
// the input layer, in place of the operating system's own message numbers.
#pragma once
#include <cstdint>

namespace Yx {

enum class WindowEventKind : uint8_t {
    kNone,
    // The user or the program asked the window to close.
    kCloseRequest,
    kFocusGained,
    kFocusLost,
    kMinimized,
    kRestored,
    // The client area changed size (x, y: the new width and height).
    kResized,
    kKeyDown,
    kKeyUp,
    // One piece of typed text, UTF-8, in text.
    kText,
    kMouseMove,
    kMouseButtonDown,
    kMouseButtonUp,
    // wheel: notches, positive away from the user.
    kMouseWheel,
};

// Modifier bits.
inline constexpr uint32_t kWindowModShift = 0x1;
inline constexpr uint32_t kWindowModControl = 0x2;
inline constexpr uint32_t kWindowModAlt = 0x4;

// Mouse button bits: `buttons` holds the changed button for button events and
// the buttons held for motion.
inline constexpr uint32_t kWindowButtonLeft = 0x1;
inline constexpr uint32_t kWindowButtonRight = 0x2;
inline constexpr uint32_t kWindowButtonMiddle = 0x4;
inline constexpr uint32_t kWindowButtonX1 = 0x8;
inline constexpr uint32_t kWindowButtonX2 = 0x10;

struct WindowEvent {
    WindowEventKind kind = WindowEventKind::kNone;
    // Key events: the keyboard scan code (set 1, extended keys with bit 7;
    // the keyboard input layer's codes), 0 for a key that has none.
    uint32_t key = 0;
    // kWindowMod* bits held when the event happened.
    uint32_t modifiers = 0;
    // Mouse events: the cursor in client coordinates (window pixels).
    int32_t x = 0;
    int32_t y = 0;
    uint32_t buttons = 0;
    int32_t wheel = 0;
    // Key events: the key repeats while held.
    bool repeat = false;
    // kText: NUL-terminated UTF-8.
    char text[32] = {};
};

// What the application does with a key event.
enum class WindowKeyAction : uint8_t {
    // Queue it on the keyboards.
    kRoute,
    // A system key (Alt held) other than Enter: dropped.
    kSwallow,
    // Alt+F4: a close request (unless something holds the close lock).
    kClose,
};

// Key codes the routing rules name.
inline constexpr uint32_t kKeyCodeEnter = 0x1C;
inline constexpr uint32_t kKeyCodeNumpadEnter = 0x9C;
inline constexpr uint32_t kKeyCodeEscape = 0x01;
inline constexpr uint32_t kKeyCodeBackspace = 0x0E;
inline constexpr uint32_t kKeyCodeF4 = 0x3E;
inline constexpr uint32_t kKeyCodeF10 = 0x44;
inline constexpr uint32_t kKeyCodeLeftAlt = 0x38;
inline constexpr uint32_t kKeyCodeRightAlt = 0xB8;

// A key event is a system key when Alt is held, or when it is F10 or an Alt
// key itself. System keys are swallowed except Enter; Alt+F4 (down) closes.
// Non-key events answer kRoute.
bool IsSystemKeyEvent(const WindowEvent& event);
WindowKeyAction ClassifyKeyEvent(const WindowEvent& event);

}  // namespace Yx
