// WString: the engine's 16-bit text (UTF-16 in char16_t; memory tag
// "String" unless given).
#pragma once
#include <cstdint>

#include "core/string_base.h"

namespace Yx {

class String;

class WString : public StringBase<char16_t> {
public:
    WString() : StringBase(kMEMTAG_String) {}
    explicit WString(const char16_t* text, int length = -1, uint32_t tag = kMEMTAG_String)
        : StringBase(text, length, tag) {}
    using StringBase::Assign;
    void Assign(const WString& other) { *this = other; }

    // Appends UTF-8 text (length bytes, -1: up to its terminator); invalid
    // sequences become U+FFFD.
    void AppendUtf8(const char* text, int length = -1);
    // Appends 8-bit text by widening each byte (no code page).
    void AppendLatin1(const char* text);
    // The text in UTF-8; unpaired surrogates become U+FFFD.
    String ToUtf8() const;

    // As String::Serialize, with 16-bit characters (2 x n bytes).
    bool Serialize(Stream& stream) { return SerializeChars(stream, "WString::Serialize"); }
};

// A copy of text with its terminator in a block of tag "String" (free with
// Memory::Free). Null for a null or empty text, or when memory runs out.
char16_t* WStrDup(const char16_t* text);

}  // namespace Yx
