#include "platform/flash/kit_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/utf.h"

namespace Yx::flashkit {

bool Utf8To16(std::string_view text, KitString16& out) {
    const size_t length = Utf8ToUtf16(text.data(), text.size(), nullptr, 0);
    if (length == 0) {
        out.Clear();
        return true;
    }
    KitString16 converted;
    char16_t* units = converted.Reset(length);
    if (units == nullptr)
        return false;
    Utf8ToUtf16(text.data(), text.size(), units, length);
    out = std::move(converted);
    return true;
}

bool Utf16To8(std::u16string_view text, KitString& out) {
    const size_t length = Utf16ToUtf8(text.data(), text.size(), nullptr, 0);
    if (length == 0) {
        out.Clear();
        return true;
    }
    KitString converted;
    char* bytes = converted.Reset(length);
    if (bytes == nullptr)
        return false;
    Utf16ToUtf8(text.data(), text.size(), bytes, length);
    out = std::move(converted);
    return true;
}

size_t FormatNumber(double value, char* buffer) {
    if (std::isnan(value))
        return size_t(std::snprintf(buffer, kNumberTextSize, "nan"));
    if (std::isinf(value))
        return size_t(std::snprintf(buffer, kNumberTextSize, value < 0 ? "-inf" : "inf"));
    // The fewest digits that read back exactly.
    for (int digits = 15; digits <= 17; ++digits) {
        const int length = std::snprintf(buffer, kNumberTextSize, "%.*g", digits, value);
        if (digits == 17 || std::strtod(buffer, nullptr) == value)
            return size_t(length);
    }
    return 0;
}

}  // namespace Yx::flashkit
