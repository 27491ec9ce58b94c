// The key codes movies see. The window's events name keys by their keyboard
// code (set 1); movies use the interface's codes (the letters and digits as
// their upper-case characters, Enter 13, Escape 27, the arrows 37-40 ...).
// FlashManager turns the window's mouse and key events into its queues and
// the pad into navigation key presses (flash_input.cpp).
#pragma once
#include <cstdint>

namespace Yx {

// Key codes a movie receives for the pad's buttons and stick directions,
// and for the keys that stand in for them.
enum FlashNavigationCode : uint32_t {
    kFlashCodeMouseLeft = 1,
    kFlashCodeMouseMiddle = 3,
    kFlashCodeLeft = 37,
    kFlashCodeUp = 38,
    kFlashCodeRight = 39,
    kFlashCodeDown = 40,
    kFlashCodeA = 65,
    kFlashCodeB = 66,
    kFlashCodeBack = 75,  // the pad's button 9, Escape and the right button
    kFlashCodeLeftTrigger = 76,
    kFlashCodeRightTrigger = 82,
    kFlashCodeStart = 83,
    kFlashCodeX = 88,
    kFlashCodeY = 89,
    kFlashCodeLeftShoulder = 219,
    kFlashCodeRightShoulder = 221,
};

// The interface's key code of a keyboard code (set 1); 0 for keys without
// one.
int32_t FlashKeyCode(uint32_t key);

}  // namespace Yx
