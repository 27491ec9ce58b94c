// String: the engine's 8-bit text (memory tag "String" unless given).
#pragma once
#include <cstdarg>
#include <cstdint>

#include "core/string_base.h"
#include "core/trace.h"  // YX_PRINTF_FORMAT

namespace Yx {

class String : public StringBase<char> {
public:
    String() : StringBase(kMEMTAG_String) {}
    explicit String(const char* text, int length = -1, uint32_t tag = kMEMTAG_String) : StringBase(text, length, tag) {}
    String& operator=(const char* text) {
        Assign(text);
        return *this;
    }
    using StringBase::Assign;
    void Assign(const String& other) { *this = other; }
    void AppendString(const String& other) { Append(other.CStr(), static_cast<int>(other.Length())); }

    // printf-style, also taking "%I64u" and the other MSVC size prefixes.
    static String Format(const char* format, ...) YX_PRINTF_FORMAT(1, 2);
    static String VFormat(const char* format, va_list args);
    // Formats into this string, replacing its text (the arguments may be
    // this string's own text).
    void Printf(const char* format, ...) YX_PRINTF_FORMAT(2, 3);
    void VPrintf(const char* format, va_list args);

    // Moves the text through the stream (writing or reading, as the stream
    // does): a u32 n = length + 1 (0 when empty), then the characters and the
    // terminator. False when the stream fails or holds too few bytes (the
    // string is then empty).
    bool Serialize(Stream& stream) { return SerializeChars(stream, "String::Serialize"); }

    // The last n characters (n clamped to 0 and the length).
    String Right(int n) const;
    static String Concat(const char* left, const char* right);
    static String Concat(const String& left, const String& right) { return Concat(left.CStr(), right.CStr()); }
    // Every '/' becomes '\'; the count is recomputed up to the first
    // terminator.
    void NormalizeSlashes();

    // The fields of text between separators, empty ones included; none for
    // a null or empty text.
    static Array<String> Split(const char* text, char separator);
    // Appends the words of a command-line-like text: blanks (space, tab, CR,
    // LF) separate words; a word that begins with a quotation mark runs to
    // the next one (or the end), the marks removed, and may be empty; a mark
    // inside a word is an ordinary character.
    static void SplitArgs(const char* text, Array<String>& words);
};

// Splits path at its last '/' or '\': dir gets what is before it, file what
// is after. False when there is no separator (dir is then empty and file
// the whole path). Either output may be null.
bool SplitPath(const char* path, String* dir, String* file);

// Outside text for a log line: bytes outside printable ASCII, and the
// backslash, as \xNN, so that it cannot forge lines or drive a terminal;
// at most maxBytes of it, then "..." when it was longer. Null reads as "".
String PrintableText(const char* text, uint32_t maxBytes);

}  // namespace Yx
