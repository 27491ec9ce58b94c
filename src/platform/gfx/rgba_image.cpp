/*
 * Manages one owned block of four-byte pixels together with its size. Allocate and move assignment
 * pass through Reset first, so a former block is freed before a new one is taken over.
 */
#include "platform/gfx/rgba_image.h"

#include <cstring>
#include <utility>

#include "core/assert.h"
#include "core/memory.h"

namespace Yx::gfx {

RgbaImage::~RgbaImage() { Reset(); }

RgbaImage::RgbaImage(RgbaImage&& other) noexcept
    : complete(other.complete),
      m_pixels(std::exchange(other.m_pixels, nullptr)),
      m_width(std::exchange(other.m_width, 0)),
      m_height(std::exchange(other.m_height, 0)) {}

RgbaImage& RgbaImage::operator=(RgbaImage&& other) noexcept {
    if (this != &other) {
        Reset();
        complete = other.complete;
        m_pixels = std::exchange(other.m_pixels, nullptr);
        m_width = std::exchange(other.m_width, 0);
        m_height = std::exchange(other.m_height, 0);
    }
    return *this;
}

bool RgbaImage::Allocate(uint32_t width, uint32_t height) {
    Reset();
    // The product is formed in 64 bits: 40000 x 40000 pixels need 6.4 billion bytes, more than 32
    // bits hold.
    const uint64_t bytes = uint64_t(width) * height * 4;
    // A zero dimension succeeds and leaves an empty image with null pixels.
    if (bytes == 0)
        return true;
    m_pixels = static_cast<uint8_t*>(Memory::Alloc(bytes, 16, kMEMTAG_RenderTarget));
    if (m_pixels == nullptr)
        return false;
    std::memset(m_pixels, 0, bytes);
    // The size is set only after the memory is there, so a failure leaves zero dimensions.
    m_width = width;
    m_height = height;
    return true;
}

void RgbaImage::Reset() {
    Memory::Free(m_pixels);
    m_pixels = nullptr;
    m_width = 0;
    m_height = 0;
    complete = false;
}

Rgba8 RgbaImage::Pixel(uint32_t x, uint32_t y) const {
    YX_ASSERT(x < m_width && y < m_height);
    if (x >= m_width || y >= m_height)
        return {};
    const uint8_t* p = m_pixels + (uint64_t(y) * m_width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace Yx::gfx
