/*
 * Checks a caller's text and length before the name table sees them, and orders finished names;
 * null, empty or refused input ends as the empty name without touching the table.
 */
#include "core/name.h"

#include <cstring>

#include "core/hash.h"
#include "core/name_table.h"
#include "core/trace.h"

namespace Yx {

// Constant-initialized, so Names built by static constructors in other files already find it
// ready.
constinit NameEntry Name::s_emptyEntry{"", 0, HashFinalMix(kHashBasis), {1}, 0};

const Name& Name::Empty() {
    static const Name empty;
    return empty;
}

Name Name::Intern(const char* text, int32_t length, NameMode mode) {
    if (length < -1 || (mode != kNAME_Lookup && mode != kNAME_Copy && mode != kNAME_Keep)) {
        Trace::Printf(TT_Core, TL_Error, "Name::Intern: bad length %d or mode %d", length, int(mode));
        return Name();
    }
    if (!text)
        return Name();
    const size_t n = length < 0 ? std::strlen(text) : size_t(length);
    if (n == 0)
        return Name();
    // Keeps the narrowing to uint32_t below lossless.
    if (n > UINT32_MAX / 2) {
        Trace::Printf(TT_Core, TL_Error, "Name::Intern: text of %zu bytes is too long", n);
        return Name();
    }
    return NameTable::Instance().Intern(text, uint32_t(n), mode);
}

int Name::Compare(const Name& a, const Name& b) {
    if (a.m_entry == b.m_entry)
        return 0;
    // The order is therefore not alphabetical; the text decides only between equal hashes.
    if (a.Hash() != b.Hash())
        return a.Hash() < b.Hash() ? -1 : 1;
    const uint32_t n = a.Length() < b.Length() ? a.Length() : b.Length();
    const int c = std::memcmp(a.CStr(), b.CStr(), n);
    if (c != 0)
        return c < 0 ? -1 : 1;
    return a.Length() < b.Length() ? -1 : 1;
}

}  // namespace Yx
