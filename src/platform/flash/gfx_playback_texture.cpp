/*
 * Wraps a 2D device texture for the kit and writes pixel rectangles into it. InitFromDevice takes
 * a reference and records the size, texel size and alpha-only flag that UpdateRegion uses for its
 * checks and copying. ReleaseDevice drops the reference and clears those values, so updates are
 * refused until another InitFromDevice succeeds.
 */
#include <cstring>

#include "platform/flash/gfx_playback_renderer.h"
#include "platform/gfx/gfx_device.h"

namespace Yx::flashkit {

GfxPlaybackTexture::GfxPlaybackTexture(GfxPlaybackRenderer& renderer) : m_renderer(renderer) {
    // Keeps the renderer alive until the destructor, since updates write to its counters.
    m_renderer.AddRef();
}

GfxPlaybackTexture::~GfxPlaybackTexture() {
    ReleaseDevice();
    m_renderer.Release();
}

bool GfxPlaybackTexture::InitEmpty(uint32_t, uint32_t) { return false; }

bool GfxPlaybackTexture::InitFromImage(const Image&) { return false; }

bool GfxPlaybackTexture::Update(const Image&, const TextureRect*, uint32_t) { return false; }

Renderer* GfxPlaybackTexture::GetRenderer() const { return &m_renderer; }

bool GfxPlaybackTexture::InitFromDevice(uintptr_t deviceTexture, uint32_t width, uint32_t height,
                                        uintptr_t engineTexture) {
    ReleaseDevice();
    // Stored before the checks, so EngineTexture answers this value even when the device texture
    // is refused.
    m_engineTexture = engineTexture;
    auto* base = reinterpret_cast<gfx::BaseTexture*>(deviceTexture);
    if (base == nullptr || base->Kind() != gfx::ResourceKind::kTexture)
        return false;
    const gfx::TextureDesc desc = base->GetDesc();
    // Zero marks a format UpdateRegion cannot write: the texture is still accepted, but its region
    // updates answer false.
    const uint32_t bytes = desc.format == gfx::Format::kA8 || desc.format == gfx::Format::kL8 ? 1
                           : desc.format == gfx::Format::kA8R8G8B8 || desc.format == gfx::Format::kX8R8G8B8 ? 4
                                                                                                              : 0;
    m_texture = static_cast<gfx::Texture*>(base);
    m_texture->AddRef();
    // The device's size is the truth; the engine's record may be logical.
    m_width = desc.width;
    m_height = desc.height;
    (void)width;
    (void)height;
    m_texelBytes = bytes;
    m_alphaOnly = desc.format == gfx::Format::kA8;
    return true;
}

bool GfxPlaybackTexture::UpdateRegion(const TextureRect& rect, const uint8_t* rows, size_t pitch) {
    // The sums are 64-bit so that a large offset cannot wrap past the bounds: x 4294967295 with
    // width 2 would give 1 in 32 bits. The pitch may exceed a row's bytes but not fall below them:
    // 10 texels of 4 bytes need at least 40.
    if (m_texture == nullptr || rows == nullptr || m_texelBytes == 0 || rect.width == 0 || rect.height == 0 ||
        uint64_t(rect.x) + rect.width > m_width || uint64_t(rect.y) + rect.height > m_height ||
        pitch < size_t(rect.width) * m_texelBytes)
        return false;
    gfx::LockedRect locked;
    if (!gfx::Succeeded(m_texture->LockRect(0, 0, &locked)))
        return false;
    auto* to = static_cast<uint8_t*>(locked.bits) + size_t(rect.y) * locked.pitch + size_t(rect.x) * m_texelBytes;
    for (uint32_t row = 0; row < rect.height; ++row) {
        uint8_t* line = to + size_t(row) * locked.pitch;
        const uint8_t* from = rows + row * pitch;
        if (m_texelBytes != 4) {
            std::memcpy(line, from, size_t(rect.width) * m_texelBytes);
            continue;
        }
        // The kit's pixels are red, green, blue, alpha; the device's 32-bit
        // texels blue, green, red, alpha.
        for (uint32_t x = 0; x < rect.width; ++x, line += 4, from += 4) {
            // Source bytes 10, 20, 30, 255 are written as 30, 20, 10, 255.
            line[0] = from[2];
            line[1] = from[1];
            line[2] = from[0];
            line[3] = from[3];
        }
    }
    // Counted before the unlock, so an update whose unlock fails is counted although it answers
    // false.
    ++m_renderer.m_counts.textureUpdates;
    return gfx::Succeeded(m_texture->UnlockRect(0));
}

void GfxPlaybackTexture::ReleaseDevice() {
    if (m_texture != nullptr)
        m_texture->Release();
    m_texture = nullptr;
    m_width = m_height = m_texelBytes = 0;
    m_alphaOnly = false;
}

}  // namespace Yx::flashkit
