/*
 * Builds the 8-bit string's formatting, splitting and path helpers on the storage rules of
 * StringBase. The formatting entry points all end in VPrintf, which tries a stack buffer first and
 * allocates only for longer results. The splitting helpers scan the source text with pointers and
 * copy each piece into a String of its own.
 */
#include "core/string.h"

#include <cstring>

#include "core/printf_format.h"

namespace Yx {

String String::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    String result = VFormat(format, args);
    va_end(args);
    return result;
}

String String::VFormat(const char* format, va_list args) {
    String result;
    result.VPrintf(format, args);
    return result;
}

void String::Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    VPrintf(format, args);
    va_end(args);
}

void String::VPrintf(const char* format, va_list args) {
    char local[256];
    // A va_list is used up by one pass, so the copy for a possible second pass must be taken
    // before the first.
    va_list again;
    va_copy(again, args);
    const int n = FormatV(local, sizeof local, format, args);
    if (n < 0) {
        Trace::Printf(TT_Core, TL_Error, "String::Printf: bad format \"%s\"", format ? format : "");
        Clear();
    } else if (size_t(n) < sizeof local) {
        // A length of 255 still fits here with its terminator; 256 takes the branch below.
        Assign(local, n);
    } else {
        // Formats into new storage: the arguments may point into this text.
        String result(nullptr, 0, Tag());
        // When no storage can be had, the string keeps its previous text.
        if (char* buffer = result.PrepareBuffer(static_cast<uint32_t>(n))) {
            FormatV(buffer, size_t(n) + 1, format, again);
            m_chars = static_cast<Array<char>&&>(result.m_chars);
        }
    }
    va_end(again);
}

String String::Right(int n) const {
    const int length = static_cast<int>(Length());
    // Clamping keeps the start inside the text: the last 3 of "engine" start at 6 - 3 and give
    // "ine", while 10 gives the whole word.
    n = n < 0 ? 0 : n > length ? length : n;
    return String(CStr() + length - n, n);
}

String String::Concat(const char* left, const char* right) {
    String result(left);
    result.Append(right);
    return result;
}

void String::NormalizeSlashes() {
    // Text without a '/' returns before MakeWritable, so a borrowed text is not copied for
    // nothing.
    if (IsEmpty() || !std::strchr(CStr(), '/'))
        return;
    if (!m_chars.MakeWritable())
        return;
    char* text = m_chars.Data();
    for (char* p = text; *p; ++p)
        if (*p == '/')
            *p = '\\';
    m_chars.TryResize(static_cast<uint32_t>(std::strlen(text)) + 1);
}

Array<String> String::Split(const char* text, char separator) {
    Array<String> fields;
    if (!text || !*text)
        return fields;
    // Gives one field more than there are separators: "a,,b," split at ',' yields "a", "", "b" and
    // "".
    for (const char* start = text;;) {
        const char* end = std::strchr(start, separator);
        const int length = static_cast<int>(end ? end - start : std::strlen(start));
        fields.PushBack(String(start, length));
        if (!end)
            return fields;
        start = end + 1;
    }
}

void String::SplitArgs(const char* text, Array<String>& words) {
    if (!text)
        return;
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    const char* p = text;
    while (*p) {
        while (isBlank(*p))
            ++p;
        if (!*p)
            return;
        const char* start = p;
        if (*p == '"') {
            start = ++p;
            while (*p && *p != '"')
                ++p;
            words.PushBack(String(start, static_cast<int>(p - start)));
            // An unclosed quotation stops at the terminator, which must not be stepped over. After
            // a closing mark the next word may follow without a blank: "b c"d gives the words b c
            // and d.
            if (*p)
                ++p;  // the closing mark
        } else {
            while (*p && !isBlank(*p))
                ++p;
            words.PushBack(String(start, static_cast<int>(p - start)));
        }
    }
}

// For "a/b\c.txt" dir gets "a/b" and file "c.txt". A lone leading separator, as in "/x", leaves
// dir empty but still answers true.
bool SplitPath(const char* path, String* dir, String* file) {
    const char* last = nullptr;
    for (const char* p = path; p && *p; ++p)
        if (*p == '/' || *p == '\\')
            last = p;
    if (!last) {
        if (dir)
            dir->Clear();
        if (file)
            file->Assign(path);
        return false;
    }
    if (dir)
        dir->Assign(path, static_cast<int>(last - path));
    if (file)
        file->Assign(last + 1);
    return true;
}

String PrintableText(const char* text, uint32_t maxBytes) {
    String shown;
    uint32_t i = 0;
    // The limit counts source bytes, not characters shown, and an escaped byte takes four. The
    // byte at maxBytes is read as well, to tell whether text was left over, so the text needs its
    // terminator.
    for (; text != nullptr && text[i] != '\0' && i < maxBytes; ++i) {
        // Unsigned, so that bytes from 0x80 up do not turn negative and print as more than two hex
        // digits.
        const auto c = static_cast<uint8_t>(text[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\')
            shown.AppendChar(char(c));
        else
            shown.Append(String::Format("\\x%02X", c).CStr());
    }
    if (text != nullptr && text[i] != '\0')
        shown.Append("...");
    return shown;
}

}  // namespace Yx
