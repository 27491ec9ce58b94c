// The name list of a preprocessed resource image, as the binary forms of
// the animation records use it: readers take the names one at a time in
// order, writers append the names they need in the same order.
//
// Threading: one reader or writer at a time.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/name.h"

namespace Yx {

class ImageNameReader {
public:
    explicit ImageNameReader(const Array<Name>& names) : m_names(names) {}

    uint32_t Left() const { return m_names.Count() - m_next; }
    // The next name; false when the list is used up.
    bool Take(Name& out) {
        if (m_next >= m_names.Count())
            return false;
        out = m_names[m_next++];
        return true;
    }

private:
    const Array<Name>& m_names;
    uint32_t m_next = 0;
};

}  // namespace Yx
