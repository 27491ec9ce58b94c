/*
 * Gives the kit's textures engine textures and turns binds, updates and releases into commands
 * recorded by the renderer. InitEmpty and InitFromImage create an engine texture while the device
 * is borrowed, then pass it to BindEngineTexture; BindResource takes one from a texture resource
 * instead. Both binders obtain a handle from the renderer, and Update names that handle. m_handle
 * and m_texture are set and cleared together, so a zero handle means that nothing is bound.
 */
#include "ui/flash/flash_texture.h"

#include <cstring>

#include "core/memory.h"
#include "core/trace.h"
#include "platform/flash/kit_image.h"
#include "render/device/device_ownership.h"
#include "render/device/graphics_manager.h"
#include "render/scene/render_residency.h"
#include "ui/flash/flash_manager.h"
#include "ui/flash/flash_recording_renderer.h"

namespace Yx {

namespace {

// Room is asked for twice a texture's bytes, in whole pages of this size.
constexpr uint64_t kRoomPage = 4096;

// Rounds up to whole pages, then doubles: 5000 bytes take two pages, 8192, so 16384 are asked for.
uint64_t RoomFor(uint64_t bytes) { return 2 * ((bytes + kRoomPage - 1) / kRoomPage * kRoomPage); }

}  // namespace

FlashTexture::FlashTexture(FlashRecordingRenderer& renderer) : m_renderer(&renderer) {}

// The counted m_renderer is destroyed only after this body, so the last release can still be
// recorded.
FlashTexture::~FlashTexture() { ReleaseHandle(); }

// Being noexcept, a null from here makes the whole new expression yield null without running the
// constructor.
void* FlashTexture::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_Flash); }

void FlashTexture::operator delete(void* block) { Memory::Free(block); }

flashkit::Renderer* FlashTexture::GetRenderer() const { return m_renderer.Get(); }

// Takes no lock itself; the binders call it with FlashLock() already held.
void FlashTexture::ReleaseHandle() {
    if (m_handle == 0)
        return;
    // The resource value goes along because the two kinds of texture end differently: a resource
    // gets its instance back, any other texture goes to the graphics manager.
    m_renderer->RecordRelease(m_handle, m_texture, m_resource.Value());
    m_handle = 0;
    m_texture = nullptr;
    m_resource = TextureRef();
}

// Takes over texture from the call on, even when it fails: without a handle the texture is
// disposed of here, so a caller must not touch it after false.
bool FlashTexture::BindEngineTexture(EngineTexture* texture) {
    OsLock lock(FlashLock());
    ReleaseHandle();
    if (texture == nullptr)
        return false;
    m_handle = m_renderer->TakeHandle();
    if (m_handle == 0) {
        // No handle to release it through: it goes at once.
        if (GraphicsManager* graphics = GraphicsManager::Get())
            graphics->ReleaseTexture(&texture);
        else
            EngineTexture::Destroy(texture);
        return false;
    }
    m_texture = texture;
    m_renderer->RecordBind(m_handle, texture);
    return true;
}

bool FlashTexture::BindResource(const TextureRef& resource) {
    OsLock lock(FlashLock());
    // Acquired before the old handle is released, so a resource that gives no texture leaves the
    // present binding as it was.
    EngineTexture* texture = resource.Acquire();
    if (texture == nullptr) {
        // A row whose load failed still counted the lock.
        resource.Unlock();
        return false;
    }
    ReleaseHandle();
    m_handle = m_renderer->TakeHandle();
    if (m_handle == 0) {
        // No release command will exist to give back the acquired instance, so it is given back
        // here. The old binding is already gone by now.
        resource.Unlock();
        return false;
    }
    m_texture = texture;
    m_resource = resource;
    m_renderer->RecordBind(m_handle, texture);
    return true;
}

// Only creates the texture: callers hold the device borrow around the call and bind the result
// afterwards.
EngineTexture* FlashTexture::MakeEngineTexture(uint32_t format, uint32_t width, uint32_t height, uint32_t flags) {
    GraphicsManager* graphics = GraphicsManager::Get();
    if (graphics == nullptr)
        return nullptr;
    // The cast makes the whole product 64-bit. A 1024 x 1024 texture of 4 bytes a texel is 4 MiB
    // and asks for 8 MiB, before the creation needs it.
    RenderResidency::MakeRoom(RoomFor(uint64_t(width) * height * TextureFormatBytes(format)));
    return graphics->CreateTexture(format, width, height, 1, flags);
}

bool FlashTexture::InitEmpty(uint32_t width, uint32_t height) {
    EngineTexture* texture;
    {
        // The borrow covers just the creation and ends with this block, before BindEngineTexture
        // takes the Flash lock.
        DeviceBorrow borrow;
        texture = MakeEngineTexture(kTEXFMT_A8, width, height, kTextureStateBit0);
    }
    if (texture == nullptr)
        return false;
    m_dynamic = true;
    return BindEngineTexture(texture);
}

// True does not prove that a texture is bound: without a graphics manager a new FlashTexture keeps
// handle 0, and a later Update is refused.
bool FlashTexture::InitFromImage(const flashkit::Image& image) {
    // A process without a graphics layer (the headless tools, a server)
    // draws nothing: its images stand without a texture, so that the movies
    // showing them still load and run.
    if (GraphicsManager::Get() == nullptr)
        return true;
    const uint32_t width = image.Width();
    const uint32_t height = image.Height();
    EngineTexture* texture;
    {
        DeviceBorrow borrow;
        texture = MakeEngineTexture(kTEXFMT_8888, width, height, 0);
        uint8_t* bits = nullptr;
        size_t pitch = 0;
        const uint8_t* pixels = image.Pixels();
        if (texture != nullptr && pixels != nullptr && texture->Lock(bits, pitch)) {
            // Source and target advance by their own pitch, since their rows may be padded
            // differently.
            for (uint32_t y = 0; y < height; ++y, bits += pitch, pixels += image.Pitch()) {
                if (image.Format() == flashkit::ImageFormat::kRgba32) {
                    // The kit's red, green, blue, alpha into the texture's
                    // blue, green, red, alpha.
                    for (uint32_t x = 0; x < width; ++x) {
                        // Source bytes 10 20 30 FF are written as 30 20 10 FF.
                        bits[4 * x] = pixels[4 * x + 2];
                        bits[4 * x + 1] = pixels[4 * x + 1];
                        bits[4 * x + 2] = pixels[4 * x];
                        bits[4 * x + 3] = pixels[4 * x + 3];
                    }
                } else {
                    for (uint32_t x = 0; x < width; ++x) {
                        // One source byte per pixel: 80 becomes FF FF FF 80.
                        bits[4 * x] = bits[4 * x + 1] = bits[4 * x + 2] = 0xFF;
                        bits[4 * x + 3] = pixels[x];
                    }
                }
            }
            texture->Unlock();
        }
    }
    return texture != nullptr && BindEngineTexture(texture);
}

bool FlashTexture::InitFromFile(const char*) { return false; }

bool FlashTexture::Update(const flashkit::Image& image, const flashkit::TextureRect* rects, uint32_t count) {
    OsLock lock(FlashLock());
    const uint8_t* pixels = image.Pixels();
    const uint32_t texel = m_texture != nullptr ? TextureFormatBytes(m_texture->format) : 0;
    // An unbound texture has texel 0. A null rects is accepted when count is 0, and the call then
    // succeeds without recording anything.
    if (m_handle == 0 || pixels == nullptr || (count > 0 && rects == nullptr) || texel != image.BytesPerPixel()) {
        if (!m_refusalLogged)
            Trace::Printf(TT_Gui, TL_Warning, "Flash: a texture update without a texture or of another texel size");
        // One flag serves both warnings, so each FlashTexture logs at most one refusal however
        // often a movie repeats it.
        m_refusalLogged = true;
        return false;
    }
    bool all = true;
    for (uint32_t i = 0; i < count; ++i) {
        // The same x and y address the image and the texture, so the rectangle must fit both. With
        // x 4294967295 and width 2, a 32-bit sum would wrap to 1 and pass.
        const flashkit::TextureRect& rect = rects[i];
        // 64-bit sums: a rectangle cannot wrap around into the texture.
        const bool inside = rect.width > 0 && rect.height > 0 && uint64_t(rect.x) + rect.width <= Width() &&
                            uint64_t(rect.y) + rect.height <= Height() &&
                            uint64_t(rect.x) + rect.width <= image.Width() &&
                            uint64_t(rect.y) + rect.height <= image.Height();
        if (!inside) {
            if (!m_refusalLogged)
                Trace::Printf(TT_Gui, TL_Warning,
                              "Flash: texture update (%u, %u) %u x %u outside the texture (%u x %u) or the image "
                              "(%u x %u) refused",
                              rect.x, rect.y, rect.width, rect.height, Width(), Height(), image.Width(),
                              image.Height());
            m_refusalLogged = true;
            // A refused rectangle makes the result false but does not stop the ones after it.
            all = false;
            continue;
        }
        // With x 3, y 2, a pitch of 64 and 4-byte texels, the rows start at byte 2 * 64 + 3 * 4 =
        // 140.
        const uint8_t* rows = pixels + size_t(rect.y) * image.Pitch() + size_t(rect.x) * texel;
        // RecordUpdate stands left of && so that it still runs once all is false.
        all = m_renderer->RecordUpdate(m_handle, rect.x, rect.y, rect.width, rect.height, rows,
                                       size_t(rect.width) * texel, image.Pitch()) &&
              all;
    }
    return all;
}

}  // namespace Yx
