// The input code space: one integer per physical control. Keyboard codes are
// the set-1 scan codes (extended keys with bit 7), then the mouse, then the
// gamepad; reversed pad axes sit above the tables' range.
#pragma once
#include <cstdint>

namespace Yx {

inline constexpr int32_t kInputNone = 0;
inline constexpr int32_t kInputKeyFirst = 1;
inline constexpr int32_t kInputKeyLast = 237;
inline constexpr int32_t kInputMouseMotion = 238;
inline constexpr int32_t kInputMouseX = 239;
inline constexpr int32_t kInputMouseY = 240;
// Mouse buttons 0..4: left, right, middle, two extra.
inline constexpr int32_t kInputMouseButton0 = 241;
inline constexpr int32_t kInputMouseWheelUp = 246;
inline constexpr int32_t kInputMouseWheelDown = 247;
inline constexpr int32_t kInputMouseFirst = 238;
inline constexpr int32_t kInputMouseLast = 247;
// Axis triples: left stick, right stick, sliders.
inline constexpr int32_t kInputPadLeftStick = 248;
inline constexpr int32_t kInputPadRightStick = 249;
inline constexpr int32_t kInputPadSliders = 250;
// Single axes: left X, Y, Z, right X, Y, Z, slider 0, slider 1.
inline constexpr int32_t kInputPadAxisFirst = 251;
inline constexpr int32_t kInputPadAxisLast = 258;
// Pad buttons 1..32 are codes 259..290.
inline constexpr int32_t kInputPadButton1 = 259;
inline constexpr int32_t kInputPadButtonLast = 290;
// D-pad: up, up-right, right, down-right, down, down-left, left, up-left.
inline constexpr int32_t kInputDPadUp = 291;
inline constexpr int32_t kInputDPadUpRight = 292;
inline constexpr int32_t kInputDPadRight = 293;
inline constexpr int32_t kInputDPadDownRight = 294;
inline constexpr int32_t kInputDPadDown = 295;
inline constexpr int32_t kInputDPadDownLeft = 296;
inline constexpr int32_t kInputDPadLeft = 297;
inline constexpr int32_t kInputDPadUpLeft = 298;
inline constexpr int32_t kInputPadFirst = 248;
inline constexpr int32_t kInputPadLast = 298;
// The axis of code - 49, pushed to its negative end.
inline constexpr int32_t kInputPadAxisReversedFirst = 300;
inline constexpr int32_t kInputPadAxisReversedLast = 307;
inline constexpr int32_t kInputReversedOffset = 49;
// Tables indexed by code cover 0..298.
inline constexpr int32_t kInputCodeCount = 299;

// Keyboard codes the evaluation names.
inline constexpr int32_t kInputKeyTab = 15;
inline constexpr int32_t kInputKeyReturn = 28;
inline constexpr int32_t kInputKeyLControl = 29;
inline constexpr int32_t kInputKeyLShift = 42;
inline constexpr int32_t kInputKeyRShift = 54;
inline constexpr int32_t kInputKeyLAlt = 56;
inline constexpr int32_t kInputKeyRControl = 157;
inline constexpr int32_t kInputKeyRAlt = 184;

// The name a gamepad of the standard controller kind answers; binding rules
// branch on it.
inline constexpr const char* kStandardPadName = "Xbox360";

}  // namespace Yx
