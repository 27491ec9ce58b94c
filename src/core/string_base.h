// What String and WString share: a zero-terminated text kept in an Array
// whose count includes the terminator. A count of 0 or 1 is the empty text.
//
// Ownership: the text is owned unless attached with AttachConst, which
// borrows a constant text until the first change copies it.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/memory_tag.h"

namespace Yx {

class Stream;

template <typename Char>
class StringBase {
public:
    // The characters, or a static empty text when there are none.
    const Char* CStr() const { return m_chars.Count() < 2 ? EmptyText() : m_chars.Data(); }
    uint32_t Length() const { return m_chars.Count() < 2 ? 0 : m_chars.Count() - 1; }
    bool IsEmpty() const { return m_chars.Count() < 2; }
    uint32_t Tag() const { return m_chars.Tag(); }
    const Array<Char>& Chars() const { return m_chars; }
    Char operator[](uint32_t index) const {
        YX_ASSERT(index < Length());
        return index < Length() ? m_chars.Data()[index] : Char(0);
    }

    // Replaces the text with length characters of text (-1: up to its
    // terminator). A null or empty text frees the storage.
    void Assign(const Char* text, int length = -1);
    // Appends length characters of text (-1: up to its terminator), growing
    // by the growth rule. text may lie inside this string.
    void Append(const Char* text, int length = -1);
    void AppendChar(Char c) { Append(&c, 1); }
    // Extends the text by n characters (growing by the growth rule) and
    // answers where they go; the terminator is already written after them.
    // Null (text unchanged) when the limit or memory runs out.
    Char* AppendRaw(uint32_t n);
    // Empties the string and frees its storage.
    void Clear() { m_chars.Clear(); }
    // Room for length characters and the terminator, so that appending up
    // to there does not reallocate; false when memory runs out.
    bool Reserve(uint32_t length) { return m_chars.Reserve(length + 1); }
    // Borrows a constant text (which must outlive the borrowing) without
    // copying; the first change copies it.
    void AttachConst(const Char* text);

    bool operator==(const StringBase& other) const { return Equals(other.CStr(), other.Length()); }
    bool operator==(const Char* text) const;

    static uint32_t TextLength(const Char* text);

protected:
    explicit StringBase(uint32_t tag) : m_chars(tag) {}
    StringBase(const Char* text, int length, uint32_t tag) : m_chars(tag) { Assign(text, length); }
    // The storage as a writable buffer of exactly length characters plus the
    // terminator (written); false when memory runs out.
    Char* PrepareBuffer(uint32_t length);
    bool Equals(const Char* text, uint32_t length) const;
    static const Char* EmptyText();
    // The symmetric form: a u32 n (length + 1, or 0 for the empty text),
    // then n characters, the terminator included. A count the stream cannot
    // hold is refused (logged under function, text emptied); a text read
    // with a zero inside ends at it, and the read terminator is always 0.
    bool SerializeChars(Stream& stream, const char* function);

    Array<Char> m_chars;
};

extern template class StringBase<char>;
extern template class StringBase<char16_t>;

}  // namespace Yx
