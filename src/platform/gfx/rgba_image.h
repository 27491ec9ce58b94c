// A colour target's pixels as a device reads them back: RGBA8 rows from the
// top, tightly packed, and whether they are the complete picture.
//
// Ownership: the image owns its pixels (memory tag kMEMTAG_RenderTarget);
// move-only. Threading: none.
#pragma once
#include <cstdint>

#include "platform/gfx/gfx_texel.h"

namespace Yx::gfx {

class RgbaImage {
public:
    RgbaImage() = default;
    ~RgbaImage();
    RgbaImage(RgbaImage&& other) noexcept;
    RgbaImage& operator=(RgbaImage&& other) noexcept;
    RgbaImage(const RgbaImage&) = delete;
    RgbaImage& operator=(const RgbaImage&) = delete;

    // Makes width x height pixels of zero; false (and empty) when the memory
    // is not there.
    bool Allocate(uint32_t width, uint32_t height);
    void Reset();

    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    // Four bytes per pixel, rows from the top.
    uint8_t* Pixels() { return m_pixels; }
    const uint8_t* Pixels() const { return m_pixels; }
    Rgba8 Pixel(uint32_t x, uint32_t y) const;

    // False when draws wrote the target since it was last filled by a clear,
    // a copy or a lock: a device that draws no pixels then holds only part
    // of the picture.
    bool complete = false;

private:
    uint8_t* m_pixels = nullptr;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
};

}  // namespace Yx::gfx
