// Text conversions of the kit: UTF-8 to and from UTF-16 into kit texts
// (an invalid sequence or an unpaired surrogate becomes U+FFFD), and the
// text form of a number.
#pragma once
#include <cstddef>
#include <string_view>

#include "platform/flash/kit_array.h"

namespace Yx::flashkit {

// False when memory runs out (out is then left as it was).
bool Utf8To16(std::string_view text, KitString16& out);
bool Utf16To8(std::u16string_view text, KitString& out);

// The shortest decimal text that reads back as value ("1", "0.1", "-2.5e+20",
// "nan", "inf"); answers its length. buffer holds at least kNumberTextSize.
inline constexpr size_t kNumberTextSize = 32;
size_t FormatNumber(double value, char* buffer);

}  // namespace Yx::flashkit
