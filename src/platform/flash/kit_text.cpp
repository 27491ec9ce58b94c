/*
 * Converts text in two passes, one to measure and one to write, and prints a number by raising the
 * precision until the text parses back to the same double.
 */
#include "platform/flash/kit_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/utf.h"

namespace Yx::flashkit {

namespace {

// Measures, then converts into a fresh text that replaces out.
template <class From, class To>
bool Convert(std::basic_string_view<From> text, KitText<To>& out, size_t (*convert)(const From*, size_t, To*, size_t)) {
    const size_t length = convert(text.data(), text.size(), nullptr, 0);
    if (length == 0) {
        out.Clear();
        return true;
    }
    // Filled apart from out, so a failed Reset leaves out untouched, and text may even view out's
    // own units until the move.
    KitText<To> converted;
    To* units = converted.Reset(length);
    if (units == nullptr)
        return false;
    convert(text.data(), text.size(), units, length);
    out = std::move(converted);
    return true;
}

}  // namespace

bool Utf8To16(std::string_view text, KitString16& out) { return Convert(text, out, &Utf8ToUtf16); }

bool Utf16To8(std::u16string_view text, KitString& out) { return Convert(text, out, &Utf16ToUtf8); }

size_t FormatNumber(double value, char* buffer) {
    if (std::isnan(value))
        return size_t(std::snprintf(buffer, kNumberTextSize, "nan"));
    if (std::isinf(value))
        return size_t(std::snprintf(buffer, kNumberTextSize, value < 0 ? "-inf" : "inf"));
    // The fewest digits that read back exactly.
    for (int digits = 15; digits <= 17; ++digits) {
        // 0.1 stops at 15 digits, while 0.1 + 0.2 fails at 15 and 16 and prints as
        // 0.30000000000000004. Seventeen digits identify any double, so that pass needs no check.
        const int length = std::snprintf(buffer, kNumberTextSize, "%.*g", digits, value);
        if (digits == 17 || std::strtod(buffer, nullptr) == value)
            return size_t(length);
    }
    return 0;
}

}  // namespace Yx::flashkit
