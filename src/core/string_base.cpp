/*
 * Keeps a zero-terminated text in an Array and holds the array's count at length + 1 through
 * assigning, appending and loading. Assign and loading get their space from PrepareBuffer, which
 * discards the old text, while Append goes through AppendRaw, which keeps it. Both make room
 * before the characters are copied in. Text that lies inside the string itself is therefore copied
 * out first.
 */
#include "core/string_base.h"

#include <bit>
#include <cstring>

#include "core/stream.h"
#include "core/trace.h"

namespace Yx {

template <typename Char>
const Char* StringBase<Char>::EmptyText() {
    static const Char empty[1] = {Char(0)};
    return empty;
}

template <typename Char>
uint32_t StringBase<Char>::TextLength(const Char* text) {
    if (!text)
        return 0;
    const Char* p = text;
    while (*p)
        ++p;
    const auto length = static_cast<uint64_t>(p - text);
    // Longer texts cannot be held; Assign and Append report them.
    return length > kArrayMaxCount ? kArrayMaxCount : static_cast<uint32_t>(length);
}

namespace {

// The limit itself is refused because the terminator needs one more element. A text that
// TextLength capped at kArrayMaxCount therefore fails here too.
bool CheckLength(uint64_t length, const char* function) {
    if (length < kArrayMaxCount)
        return true;
    Trace::Printf(TT_Core, TL_Error, "%s: a text of %llu characters is too long", function,
                  static_cast<unsigned long long>(length));
    return false;
}

}  // namespace

template <typename Char>
void StringBase<Char>::Assign(const Char* text, int length) {
    const uint32_t n = length < 0 ? TextLength(text) : static_cast<uint32_t>(length);
    if (!text || n == 0) {
        m_chars.Clear();
        return;
    }
    // Read through a const view, so that comparing addresses does not make a borrowed text copy
    // itself.
    const Char* data = static_cast<const Array<Char>&>(m_chars).Data();
    if (data && text >= data && text < data + m_chars.Count()) {
        // PrepareBuffer would empty the storage that text points into. The copy starts without
        // storage, so its own Assign does not come back to this branch.
        StringBase copy(text, static_cast<int>(n), Tag());  // a part of itself
        m_chars = static_cast<Array<Char>&&>(copy.m_chars);
        return;
    }
    if (!CheckLength(n, "String::Assign"))
        return;
    if (Char* buffer = PrepareBuffer(n))
        std::memcpy(buffer, text, sizeof(Char) * n);
}

template <typename Char>
void StringBase<Char>::Append(const Char* text, int length) {
    const uint32_t n = length < 0 ? TextLength(text) : static_cast<uint32_t>(length);
    if (!text || n == 0)
        return;
    const Char* data = static_cast<const Array<Char>&>(m_chars).Data();
    if (data && text >= data && text < data + m_chars.Count()) {
        // Growing may move the storage and leave text dangling. The copy lies outside this string,
        // so the nested call goes straight to AppendRaw.
        StringBase copy(text, static_cast<int>(n), Tag());  // a part of itself
        Append(copy.CStr(), static_cast<int>(n));
        return;
    }
    if (Char* tail = AppendRaw(n))
        std::memcpy(tail, text, sizeof(Char) * n);
}

template <typename Char>
Char* StringBase<Char>::AppendRaw(uint32_t n) {
    const uint32_t old = Length();
    if (!CheckLength(uint64_t(old) + n, "String::Append"))
        return nullptr;
    // Capacity is secured before the count changes, so running out of memory leaves the text
    // intact.
    if (m_chars.Capacity() < old + n + 1 && !m_chars.SetCapacity(old + n + 1, false))
        return nullptr;
    m_chars.TryResize(old + n + 1);  // new characters value-initialised: the terminator
    // The first new character replaces the old terminator: adding 2 to "abc" raises the count from
    // 4 to 6, the caller fills places 3 and 4, and place 5 stays zero.
    return m_chars.Data() + old;
}

template <typename Char>
void StringBase<Char>::AttachConst(const Char* text) {
    const uint32_t n = TextLength(text);
    if (n == 0 || !CheckLength(n, "String::AttachConst"))
        m_chars.Clear();
    else
        m_chars.AttachConst(text, n + 1);
}

template <typename Char>
Char* StringBase<Char>::PrepareBuffer(uint32_t length) {
    // Reuse owned storage that fits; otherwise exactly what is needed.
    m_chars.ClearKeepStorage();
    if (m_chars.Capacity() < length + 1 && !m_chars.SetCapacity(length + 1, true))
        return nullptr;
    // The count was just set to 0, so the whole buffer is new and zeroed, terminator included.
    if (!m_chars.TryResize(length + 1))
        return nullptr;
    return m_chars.Data();
}

template <typename Char>
bool StringBase<Char>::Equals(const Char* text, uint32_t length) const {
    // Lengths are compared first, so memcmp stays within both texts.
    return Length() == length && std::memcmp(CStr(), text, sizeof(Char) * length) == 0;
}

template <typename Char>
bool StringBase<Char>::operator==(const Char* text) const {
    // A null text compares as the empty one.
    return Equals(text ? text : EmptyText(), TextLength(text));
}

template <typename Char>
bool StringBase<Char>::SerializeChars(Stream& stream, const char* function) {
    // Characters move in memory order, which is the format's little-endian.
    static_assert(std::endian::native == std::endian::little, "wide characters are stored little-endian");
    if (stream.IsWriting()) {
        uint32_t n = IsEmpty() ? 0 : Length() + 1;
        // The count is in characters, the size in bytes: "Hi" sends 3, then 3 bytes, or 6 for
        // char16_t.
        return stream.SerializeU32(n) && (n == 0 || stream.Serialize(const_cast<Char*>(CStr()), n * sizeof(Char)));
    }
    uint32_t n = 0;
    if (!stream.SerializeU32(n)) {
        m_chars.Clear();
        return false;
    }
    if (n == 0) {
        m_chars.Clear();
        return true;
    }
    // Widened before multiplying: 0x80000001 two-byte characters would wrap to 2 bytes in 32 bits
    // and pass.
    if (uint64_t(n) * sizeof(Char) > stream.BytesLeft()) {
        Trace::Printf(TT_Core, TL_Error, "%s: a count of %u characters, but %llu bytes are left", function, n,
                      static_cast<unsigned long long>(stream.BytesLeft()));
        m_chars.Clear();
        return false;
    }
    Char* buffer = PrepareBuffer(n - 1);
    if (buffer == nullptr || !stream.Serialize(buffer, n * sizeof(Char))) {
        m_chars.Clear();
        return false;
    }
    // Set before TextLength scans the buffer, which would run past the end if the stream held no
    // zero.
    buffer[n - 1] = Char(0);
    // Cuts at the first zero: five characters a, b, 0, c, 0 give length 2, and the count shrinks
    // to 3.
    const uint32_t length = TextLength(buffer);
    if (length == 0)
        m_chars.Clear();
    else if (length + 1 < n)
        m_chars.Resize(length + 1);
    return true;
}

// The member bodies are visible only here, so another character type needs its own line here and
// an extern one in the header.
template class StringBase<char>;
template class StringBase<char16_t>;

}  // namespace Yx
