// A screen sprite: a textured rectangle drawn over the scene in a screen
// layer (the images the screen-text queue places among them), and the
// matrix a rotated one is drawn through.
//
// Plain value; filled on the main thread, read by the frame's screen-layer
// drawing.
#pragma once
#include <cstdint>

#include "core/color.h"
#include "core/matrix44.h"
#include "core/vec2.h"
#include "render/device/texture.h"

namespace Yx {

struct SpriteItem {
    // The rectangle in fractions of the back buffer (0 to 1).
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    TextureRef texture;
    // The texture rectangle.
    float u0 = 0.0f;
    float v0 = 0.0f;
    float u1 = 1.0f;
    float v1 = 1.0f;
    Color color;
    // Degrees about the screen's z axis; 0 for none.
    float rotation = 0.0f;

    // A new item at position (fractions) showing texture at its pixel size
    // (textureWidth x textureHeight; 0 x 0 while it is not resident, which
    // gives an empty rectangle) times scale, whatever the back buffer's size
    // (backBufferWidth x backBufferHeight pixels; none gives an empty one).
    void Init(const vec2& position, const TextureRef& texture, const vec2& scale, int32_t textureWidth,
              int32_t textureHeight, int32_t backBufferWidth, int32_t backBufferHeight);

    // The clip-space matrix that turns the item about its centre by rotation,
    // in pixels, so that it keeps its shape on a screen that is not square.
    // The identity for a rotation of at most 0.00001 degrees or without a
    // back buffer.
    Matrix44 RotationMatrix(int32_t backBufferWidth, int32_t backBufferHeight) const;
};

}  // namespace Yx
