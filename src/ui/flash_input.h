// What the window hands the user interface between frames: the cursor with
// the first three mouse buttons, the last wheel turn, and the key events in a
// queue of at most FlashKeyQueue::kCapacity entries (later ones are dropped
// until the interface takes them).
//
// Threading: main thread only.
#pragma once
#include <cstdint>

namespace Yx {

struct WindowEvent;

struct FlashMouseState {
    // Client coordinates, whole pixels.
    int32_t x = 0;
    int32_t y = 0;
    bool left = false;
    bool right = false;
    bool middle = false;
};

struct FlashMouseWheel {
    // Notches, positive away from the user.
    int32_t notches = 0;
    int32_t x = 0;
    int32_t y = 0;
};

enum FlashKeyEventKind : int32_t { kFlashKeyDown = 5, kFlashKeyUp = 6 };

struct FlashKeyEntry {
    FlashKeyEventKind kind = kFlashKeyDown;
    // FlashKeyCode of the key.
    int32_t flashCode = 0;
    // The keyboard code (set 1) and the modifier bits of the window event.
    uint8_t key = 0;
    uint32_t modifiers = 0;
};

class FlashKeyQueue {
public:
    static constexpr uint32_t kCapacity = 64;

    // False, and the entry dropped, when the queue is full.
    bool Push(const FlashKeyEntry& entry);
    uint32_t Count() const { return m_count; }
    // Oldest first.
    const FlashKeyEntry& operator[](uint32_t i) const { return m_entries[i]; }
    void Clear() { m_count = 0; }

private:
    FlashKeyEntry m_entries[kCapacity];
    uint32_t m_count = 0;
};

// The interface's key code of a keyboard code (set 1): letters and digits
// as their upper-case characters, the other keys by their usual numbers
// (Enter 13, Escape 27, the arrows 37-40, F1 112 ...); 0 for keys without
// one.
int32_t FlashKeyCode(uint32_t key);

struct FlashInput {
    FlashMouseState mouse;
    FlashMouseWheel wheel;
    FlashKeyQueue keys;

    // Takes the mouse, wheel and key events of the window; others are
    // ignored.
    void OnWindowEvent(const WindowEvent& event);
};

}  // namespace Yx
