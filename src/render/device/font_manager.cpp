/*
 * Keeps the glyph atlas, the sprite batcher and a list of raw pointers to the fonts it made. The
 * constructor settles the atlas for the manager's whole life, and CreateFont hands it to each
 * font. The list has its own lock, while deleting fonts and touching the batcher happen under the
 * global font lock. ReleaseFont needs both and takes them one after the other, never nested.
 */
#include "render/device/font_manager.h"

#include <algorithm>
#include <atomic>

#include "core/seam_registry.h"
#include "core/trace.h"
#include "platform/gfx/font_atlas.h"
#include "platform/gfx/sprite_batch.h"
#include "resources/files/binary_stream.h"
#include "resources/files/file.h"

namespace Yx {

namespace {

// Not owned. It is read when a manager is constructed, so a later SetAtlas leaves existing
// managers as they are.
std::atomic<const gfx::FontAtlas*> g_installedAtlas{nullptr};

// The atlas of the data root, or null (logged) when there is none.
std::unique_ptr<gfx::FontAtlas> ReadAtlas() {
    const std::unique_ptr<File> file(File::Open(kFontAtlasPath, File::kRead));
    Array<uint8_t> bytes(kMEMTAG_Graphics);
    // A missing file and one that cannot be read are treated alike, as a normal way to run; only
    // contents that Read refuses count as an error.
    if (file == nullptr || !ReadWholeFile(*file, bytes)) {
        Trace::Printf(TT_Render, TL_Info, "No glyph atlas at %s: fonts measure in fixed cells and draw nothing",
                      kFontAtlasPath);
        return nullptr;
    }
    auto atlas = std::make_unique<gfx::FontAtlas>();
    // Read answers null on success and the reason for the refusal otherwise.
    if (const char* reason = atlas->Read(bytes.Data(), bytes.Count())) {
        Trace::Printf(TT_Render, TL_Error, "The glyph atlas %s was refused: %s", kFontAtlasPath, reason);
        return nullptr;
    }
    return atlas;
}

}  // namespace

const gfx::FontAtlas* FontManager::SetAtlas(const gfx::FontAtlas* atlas) { return g_installedAtlas.exchange(atlas); }
YX_OPTIONAL_SEAM("FontManager::SetAtlas", "render/device", g_installedAtlas.load() != nullptr);

FontManager::FontManager(gfx::Device* device) {
    m_atlas = g_installedAtlas.load();
    if (m_atlas == nullptr) {
        m_ownedAtlas = ReadAtlas();
        m_atlas = m_ownedAtlas.get();
    }
    if (device != nullptr)
        m_sprite = gfx::SpriteBatch::Create(*device);
}

// A null atlas stays null here, with no fallback to the installed one or the file. m_atlas may
// read m_ownedAtlas because that is declared first.
FontManager::FontManager(gfx::Device* device, std::unique_ptr<gfx::FontAtlas> atlas)
    : m_ownedAtlas(std::move(atlas)), m_atlas(m_ownedAtlas.get()) {
    if (device != nullptr)
        m_sprite = gfx::SpriteBatch::Create(*device);
}

FontManager::~FontManager() {
    // Waits for a draw in progress. The batcher is reset explicitly so that it goes while the lock
    // is still held; the owned atlas outlives the fonts, as members are destroyed after this body.
    std::lock_guard<std::mutex> lock(FontLock());
    for (Font* font : m_fonts)
        delete font;
    m_fonts.clear();
    m_sprite.reset();
}

Font* FontManager::CreateFont(uint32_t fontIndex, int32_t weight, const char* name, int32_t size) {
    std::unique_ptr<Font> font = Font::Create(name, size, fontIndex, weight, m_atlas);
    if (font == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_listLock);
    // Listed before release(), so the unique_ptr still frees the font if push_back throws.
    m_fonts.push_back(font.get());
    return font.release();
}

void FontManager::ReleaseFont(Font*& font) {
    if (font == nullptr)
        return;
    // Unlisting comes first, so FindFont can no longer hand the font out when it is deleted. The
    // inner scope ends the list lock before the font lock is taken.
    bool listed = false;
    {
        std::lock_guard<std::mutex> lock(m_listLock);
        auto at = std::find(m_fonts.begin(), m_fonts.end(), font);
        listed = at != m_fonts.end();
        if (listed)
            m_fonts.erase(at);
    }
    if (listed) {
        // A draw of the render thread may be using its glyphs.
        std::lock_guard<std::mutex> lock(FontLock());
        delete font;
    } else {
        Trace::Printf(TT_Render, TL_Warning, "ReleaseFont: '%s' is not a font of this manager", font->Name().CStr());
    }
    font = nullptr;
}

// Names need not be unique; the font created earliest wins. The pointer is valid until that font
// is released.
Font* FontManager::FindFont(const char* name) const {
    if (name == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_listLock);
    for (Font* font : m_fonts)
        if (font->Name() == name)
            return font;
    return nullptr;
}

uint32_t FontManager::FontCount() const {
    std::lock_guard<std::mutex> lock(m_listLock);
    return uint32_t(m_fonts.size());
}

// Call before the device reset, and OnResetDevice after it; the lock keeps draws off the batcher
// during each step.
void FontManager::OnLostDevice() {
    // The fonts' glyph pages are managed and survive a reset.
    std::lock_guard<std::mutex> lock(FontLock());
    if (m_sprite != nullptr)
        m_sprite->OnLostDevice();
}

void FontManager::OnResetDevice() {
    std::lock_guard<std::mutex> lock(FontLock());
    if (m_sprite != nullptr)
        m_sprite->OnResetDevice();
}

}  // namespace Yx
