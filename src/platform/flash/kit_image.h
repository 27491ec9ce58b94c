// Images: the pixels a texture is made from, or a texture the program made
// itself (an image over a texture, from its image creator).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/flash/kit_memory.h"
#include "platform/flash/kit_ref.h"

namespace Yx::flashkit {

class Texture;

enum class ImageFormat : uint8_t {
    kRgba32 = 1,  // 4 bytes a pixel: red, green, blue, alpha
    kAlpha8 = 2,  // 1 byte a pixel
};

// Reference counted; made by the kit's allocator. Rows are tightly packed
// (pitch = width x bytes per pixel).
class Image final : public RefCounted, public KitObject {
public:
    // Sides are at most this many pixels.
    static constexpr uint32_t kMaxSide = 16384;

    // Pixels cleared to zero; null when a side is 0 or above kMaxSide, or
    // memory runs out.
    static Image* Create(ImageFormat format, uint32_t width, uint32_t height);
    // Every pixel of an RGBA image the colour 0xAARRGGBB.
    static Image* CreateSolid(uint32_t width, uint32_t height, uint32_t color);
    // An image without pixels that shows texture (a reference is kept).
    static Image* CreateOverTexture(Texture* texture, uint32_t width, uint32_t height);

    ImageFormat Format() const { return m_format; }
    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    uint32_t BytesPerPixel() const { return m_format == ImageFormat::kRgba32 ? 4 : 1; }
    size_t Pitch() const { return size_t(m_width) * BytesPerPixel(); }
    // Null for an image over a texture.
    uint8_t* Pixels() { return m_pixels; }
    const uint8_t* Pixels() const { return m_pixels; }

    // The kit texture made from the image, or the one it was made over.
    Texture* GetTexture() const { return m_texture; }
    // Holds texture (a reference), dropping the one held.
    void SetTexture(Texture* texture);

    ~Image() override;

private:
    Image(ImageFormat format, uint32_t width, uint32_t height) : m_format(format), m_width(width), m_height(height) {}

    ImageFormat m_format;
    uint32_t m_width;
    uint32_t m_height;
    uint8_t* m_pixels = nullptr;
    Texture* m_texture = nullptr;
};

}  // namespace Yx::flashkit
