/*
 * Keeps two lists searched front to back by exact name. Adding looks for the name first, so a name
 * occurs once in each list: the map replaces the old entry, the library keeps it. A pointer from
 * FontMap::Find does not survive an Add that grows the array.
 */
#include "platform/flash/kit_fonts.h"

#include "platform/flash/movie_def.h"

namespace Yx::flashkit {

bool FontMap::Add(std::string_view name, std::string_view target, uint32_t style, float scale) {
    if (name.empty() || style > kFontOriginal)
        return false;
    FontMapEntry entry;
    entry.style = uint8_t(style);
    entry.scale = scale;
    // Both texts are copied before the list is touched, so a failure leaves an earlier mapping in
    // place.
    if (!entry.name.Assign(name) || !entry.target.Assign(target))
        return false;
    for (FontMapEntry& known : m_entries) {
        if (known.name == name) {
            known = std::move(entry);
            return true;
        }
    }
    return m_entries.PushBack(std::move(entry));
}

const FontMapEntry* FontMap::Find(std::string_view name) const {
    for (const FontMapEntry& entry : m_entries) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

FontLib::~FontLib() = default;

bool FontLib::AddFontsFrom(MovieDef* def) {
    if (def == nullptr)
        return false;
    for (uint32_t i = 0; i < def->ProvidedFontCount(); ++i) {
        const std::string_view name = def->ProvidedFont(i);
        // Also skips a name that def itself lists twice.
        if (FindFont(name) != nullptr)
            continue;
        Entry entry;
        if (!entry.name.Assign(name))
            return false;
        entry.provider.Reset(def);
        // Fonts added before a failure stay in the library.
        if (!m_fonts.PushBack(std::move(entry)))
            return false;
    }
    return true;
}

MovieDef* FontLib::FindFont(std::string_view name) const {
    for (const Entry& entry : m_fonts) {
        if (entry.name == name)
            return entry.provider.Get();
    }
    return nullptr;
}

}  // namespace Yx::flashkit
