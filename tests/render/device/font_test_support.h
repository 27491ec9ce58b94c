// Fonts over the glyph atlas the build bakes, installed for one test's font
// managers and taken away after it.
#pragma once
#include "platform/gfx/text_test_support.h"
#include "render/device/font_manager.h"

namespace Yx::test {

class BakedFonts {
public:
    BakedFonts() : m_previous(FontManager::SetAtlas(&gfx::test::BakedAtlas())) {}
    ~BakedFonts() { FontManager::SetAtlas(m_previous); }
    BakedFonts(const BakedFonts&) = delete;
    BakedFonts& operator=(const BakedFonts&) = delete;

private:
    const gfx::FontAtlas* m_previous;
};

}  // namespace Yx::test
