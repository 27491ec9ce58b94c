// The font manager of the graphics manager: the glyph atlas, the sprite
// batcher text draws through, and the list of fonts it made.
//
// Ownership: the graphics manager makes it unless it runs the device alone,
// and deletes it before the device. Fonts belong to whoever asked for them
// and go back through ReleaseFont; the ones still listed at the manager's
// end are deleted with it. Threading: fonts are made, found and released on
// the main thread (the list is under a leaf lock); the batcher and the
// reset steps are the device owner's, under the font lock.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "render/device/font.h"

namespace Yx {

namespace gfx {
class Device;
class FontAtlas;
class SpriteBatch;
}  // namespace gfx

// Where the baked atlas is read from, under the data root.
inline constexpr const char* kFontAtlasPath = "Data/Fonts/Glyphs.atlas";

class FontManager {
public:
    // device: the batcher's (null: text is measured, never drawn). The
    // atlas is the one installed with SetAtlas, else read from
    // kFontAtlasPath; without one fonts have fixed cells.
    explicit FontManager(gfx::Device* device);
    // A manager drawing from atlas, which it owns (null: fixed cells).
    FontManager(gfx::Device* device, std::unique_ptr<gfx::FontAtlas> atlas);
    ~FontManager();
    FontManager(const FontManager&) = delete;
    FontManager& operator=(const FontManager&) = delete;

    // Installs the atlas managers made later use instead of reading one
    // (null: read it); it outlives them. Answers the previous one.
    static const gfx::FontAtlas* SetAtlas(const gfx::FontAtlas* atlas);

    // A font of face fontIndex and weight at size pixels, listed; null when
    // it cannot be made.
    Font* CreateFont(uint32_t fontIndex, int32_t weight, const char* name, int32_t size);
    // Nothing for null; unlists and deletes the font and clears the pointer.
    // A font the manager did not make is only forgotten (logged).
    void ReleaseFont(Font*& font);
    // The first listed font of that name, or null.
    Font* FindFont(const char* name) const;
    uint32_t FontCount() const;

    // Around a device reset: the batcher's default-pool buffer goes, then
    // it is made again (the fonts' glyph pages are managed and stay).
    void OnLostDevice();
    void OnResetDevice();

    // Null without a device or when the device refused it.
    gfx::SpriteBatch* Sprite() const { return m_sprite.get(); }
    const gfx::FontAtlas* Atlas() const { return m_atlas; }

private:
    std::unique_ptr<gfx::FontAtlas> m_ownedAtlas;
    const gfx::FontAtlas* m_atlas = nullptr;
    std::unique_ptr<gfx::SpriteBatch> m_sprite;
    mutable std::mutex m_listLock;
    std::vector<Font*> m_fonts;
};

}  // namespace Yx
