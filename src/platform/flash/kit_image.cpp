/*
 * Makes images with their own zeroed or solid pixels, or with only a texture to show. The sides
 * are checked before anything is allocated, and failure answers null. An image owns its pixel
 * block and holds a reference on its texture; the destructor gives up both.
 */
#include "platform/flash/kit_image.h"

#include <cstring>

#include "platform/flash/kit_renderer.h"

namespace Yx::flashkit {

Image* Image::Create(ImageFormat format, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
        return nullptr;
    Image* image = new Image(format, width, height);
    if (image == nullptr)
        return nullptr;
    const size_t bytes = image->Pitch() * height;  // at most 2^30: no overflow in 64 bits
    image->m_pixels = static_cast<uint8_t*>(KitAlloc(bytes));
    if (image->m_pixels == nullptr) {
        // m_pixels is still null here, which the destructor's KitFree accepts.
        image->Release();
        return nullptr;
    }
    std::memset(image->m_pixels, 0, bytes);
    return image;
}

Image* Image::CreateSolid(uint32_t width, uint32_t height, uint32_t color) {
    Image* image = Create(ImageFormat::kRgba32, width, height);
    if (image == nullptr)
        return nullptr;
    // Reorders 0xAARRGGBB into the bytes red, green, blue, alpha: 0x80FF4020 is stored as FF 40 20
    // 80.
    const uint8_t rgba[4] = {uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color), uint8_t(color >> 24)};
    uint8_t* pixel = image->m_pixels;
    for (size_t i = 0, count = size_t(width) * height; i < count; ++i, pixel += 4)
        std::memcpy(pixel, rgba, 4);
    return image;
}

Image* Image::CreateOverTexture(Texture* texture, uint32_t width, uint32_t height) {
    if (texture == nullptr || width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
        return nullptr;
    Image* image = new Image(ImageFormat::kRgba32, width, height);
    if (image != nullptr)
        image->SetTexture(texture);
    return image;
}

void Image::SetTexture(Texture* texture) {
    // The new reference is taken before the old one is dropped, so setting the texture already
    // held cannot destroy it in between.
    if (texture != nullptr)
        texture->AddRef();
    if (m_texture != nullptr)
        m_texture->Release();
    m_texture = texture;
}

Image::~Image() {
    SetTexture(nullptr);
    KitFree(m_pixels);
}

}  // namespace Yx::flashkit
