// Fonts: the map from the font names movies use ("$Fancy") to the fonts
// that serve them, and the library of fonts that font movies provide.
// Both are made by the program and given to the loader, which resolves each
// text field's font through them; the program keeps them while the loader
// lives. Not thread-safe: filled before movies load.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/flash/kit_array.h"
#include "platform/flash/kit_memory.h"
#include "platform/flash/kit_ref.h"

namespace Yx::flashkit {

class MovieDef;

enum FontStyle : uint8_t {
    kFontNormal = 0,
    kFontItalic = 1,
    kFontBold = 2,
    kFontBoldItalic = 3,
    kFontOriginal = 4,
};

struct FontMapEntry {
    KitString name;    // as movies name it
    KitString target;  // the font that serves it
    uint8_t style = kFontNormal;
    float scale = 1.0f;
};

class FontMap final : public KitObject {
public:
    // A name mapped again takes the new entry. False for an empty name, a
    // style above kFontOriginal, or when memory runs out.
    bool Add(std::string_view name, std::string_view target, uint32_t style, float scale);
    const FontMapEntry* Find(std::string_view name) const;
    uint32_t Count() const { return m_entries.Count(); }

private:
    KitArray<FontMapEntry> m_entries;
};

class FontLib final : public KitObject {
public:
    ~FontLib();
    // Adds every font def provides (a font already known keeps its first
    // provider), holding a reference on def. False when memory runs out.
    bool AddFontsFrom(MovieDef* def);
    // The definition that provides the font, or null.
    MovieDef* FindFont(std::string_view name) const;
    uint32_t Count() const { return m_fonts.Count(); }

private:
    struct Entry {
        KitString name;
        Ref<MovieDef> provider;
    };
    KitArray<Entry> m_fonts;
};

}  // namespace Yx::flashkit
