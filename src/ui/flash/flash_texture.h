// FlashTexture: the kit's texture as the recording renderer makes it. It
// shows an engine texture through a handle: binding records the handle's
// bind, updates record rows, and releasing (a rebind or the texture's end)
// records the handle's release, which the render thread applies in order.
//
// An engine texture the FlashTexture made itself (from an image, empty, a
// video's render target) is handed to the graphics manager by the replayed
// release; one that came from a texture resource stays the resource's, and
// the release gives back the resource instance the binding acquired.
//
// Ownership: reference counted (images, image resources and the program
// hold it); made under kMEMTAG_Flash; holds its renderer. Main thread,
// under FlashLock() (the operations take it).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/flash/kit_ref.h"
#include "platform/flash/kit_renderer.h"
#include "render/device/texture.h"

namespace Yx {

class FlashRecordingRenderer;

// Inside FlashTexture, Texture names the kit's base class.
using EngineTexture = Texture;

class FlashTexture final : public flashkit::Texture {
public:
    explicit FlashTexture(FlashRecordingRenderer& renderer);

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    // ---- The kit's texture.
    // An 8-bit texture (kTEXFMT_A8, kTextureStateBit0), marked dynamic.
    bool InitEmpty(uint32_t width, uint32_t height) override;
    // A 32-bit texture (kTEXFMT_8888) holding the image's pixels (an 8-bit
    // image's values become the alpha of white texels). Without a graphics
    // manager it holds none and succeeds: nothing is drawn there anyway.
    bool InitFromImage(const flashkit::Image& image) override;
    bool InitFromFile(const char* path) override;
    // One update command per rectangle with its rows. A rectangle outside
    // the texture or the image, or an image whose texel size is not the
    // texture's, is refused here (false), never copied on the render thread.
    bool Update(const flashkit::Image& image, const flashkit::TextureRect* rects, uint32_t count) override;
    flashkit::Renderer* GetRenderer() const override;

    // ---- Binding (the previous handle is released first).
    // Shows texture, which becomes the handle's: the handle's release hands
    // it to the graphics manager. Null releases the handle only.
    bool BindEngineTexture(EngineTexture* texture);
    // Shows the resource's texture, acquiring its instance (loaded at once
    // when needed) until the handle's release. False, nothing acquired, when
    // the resource gives no instance.
    bool BindResource(const TextureRef& resource);

    uint32_t Handle() const { return m_handle; }
    EngineTexture* ShownTexture() const { return m_texture; }
    const TextureRef& Resource() const { return m_resource; }
    bool IsDynamic() const { return m_dynamic; }
    uint32_t Width() const { return m_texture != nullptr ? m_texture->width : 0; }
    uint32_t Height() const { return m_texture != nullptr ? m_texture->height : 0; }

private:
    ~FlashTexture() override;
    // Makes and binds an engine texture of width x height, the device
    // borrowed and room made for it first.
    EngineTexture* MakeEngineTexture(uint32_t format, uint32_t width, uint32_t height, uint32_t flags);
    void ReleaseHandle();

    bool m_dynamic = false;
    flashkit::Ref<FlashRecordingRenderer> m_renderer;
    uint32_t m_handle = 0;
    EngineTexture* m_texture = nullptr;
    TextureRef m_resource;
    bool m_refusalLogged = false;
};

}  // namespace Yx
