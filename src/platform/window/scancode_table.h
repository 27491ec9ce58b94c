// The physical-key table: the window system's scan codes (USB usage order)
// to the keyboard layer's set-1 codes, extended keys with bit 7 set.
#pragma once
#include <cstdint>

namespace Yx {

// The set-1 code of a window-system scan code; 0 for keys without one and
// for codes outside the table.
uint8_t KeyCodeFromScancode(int32_t scancode);

}  // namespace Yx
