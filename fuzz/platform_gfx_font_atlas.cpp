// Fuzz target of the glyph atlas reader: any input is read as an atlas.
// Nothing may crash or read past the input; every glyph of an accepted entry
// lies on its page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/trace.h"
#include "platform/gfx/font_atlas.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Yx;
    using namespace Yx::gfx;
    static const bool quiet = (Trace::SetDebugOutput(false), true);
    (void)quiet;
    FontAtlas atlas;
    if (atlas.Read(data, size) != nullptr)
        return 0;
    for (uint32_t i = 0; i < atlas.EntryCount(); ++i) {
        const FontAtlasEntry& e = atlas.Entry(i);
        for (const AtlasGlyph& g : e.glyphs) {
            const uint32_t last = (g.y + g.height) * uint32_t(e.pageWidth);
            if (g.width < 0 || g.height < 0 || g.x + g.width > e.pageWidth || last > e.page.Count())
                std::abort();
        }
        if (e.GlyphIndex(0x263A) >= e.glyphs.Count())
            std::abort();
    }
    return 0;
}
