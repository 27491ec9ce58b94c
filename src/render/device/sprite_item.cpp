/*
 * Places a sprite in back-buffer fractions and builds the matrix that turns it. Init resets every
 * field, so colour, rotation and a partial texture rectangle must be set after it. RotationMatrix
 * then takes the centre from the rectangle as it stands.
 */
#include "render/device/sprite_item.h"

#include <cmath>

#include "core/math_constants.h"

namespace Yx {

namespace {

constexpr float kSmallestRotation = 0.00001f;

// x' = x * sx + tx, y' = y * sy + ty, z' = 0.
Matrix44 ScaleMove(float sx, float sy, float tx, float ty) {
    Matrix44 m;
    m.m[0][0] = sx;
    m.m[1][1] = sy;
    m.m[2][2] = 0.0f;
    m.m[3][0] = tx;
    m.m[3][1] = ty;
    return m;
}

}  // namespace

void SpriteItem::Init(const vec2& position, const TextureRef& texture_, const vec2& scale, int32_t textureWidth,
                      int32_t textureHeight, int32_t backBufferWidth, int32_t backBufferHeight) {
    *this = SpriteItem();
    texture = texture_;
    left = right = position.x;
    top = bottom = position.y;
    if (backBufferWidth <= 0 || backBufferHeight <= 0)
        return;
    // The reset above leaves the texture rectangle at 0 to 1, so its factor is 1 here: 256 texels
    // at scale 1 on a buffer 1024 pixels wide add 0.25 to left.
    right = left + float(textureWidth) * scale.x * std::fabs(u1 - u0) / float(backBufferWidth);
    bottom = top + float(textureHeight) * scale.y * std::fabs(v1 - v0) / float(backBufferHeight);
}

Matrix44 SpriteItem::RotationMatrix(int32_t backBufferWidth, int32_t backBufferHeight) const {
    if (std::fabs(rotation) <= kSmallestRotation || backBufferWidth <= 0 || backBufferHeight <= 0)
        return Matrix44();
    const float w = float(backBufferWidth);
    const float h = float(backBufferHeight);
    const float cx = left + std::fabs(right - left) / 2.0f;
    const float cy = top + std::fabs(bottom - top) / 2.0f;
    const float radians = rotation * (kPi / 180.0f);
    Matrix44 turn;
    // Points are row vectors and y grows downwards in pixels, so a positive angle turns the item
    // clockwise on screen.
    turn.m[0][0] = std::cos(radians);
    turn.m[0][1] = std::sin(radians);
    turn.m[1][0] = -std::sin(radians);
    turn.m[1][1] = std::cos(radians);
    turn.m[2][2] = 0.0f;
    // Clip space to fractions about the centre, to pixels, turned, back to
    // fractions and to clip space.
    const Matrix44 toFractions = ScaleMove(0.5f, -0.5f, 0.5f - cx, 0.5f - cy);
    const Matrix44 toPixels = ScaleMove(w, h, 0.0f, 0.0f);
    const Matrix44 back = ScaleMove(1.0f / w, 1.0f / h, cx, cy);
    const Matrix44 toClip = ScaleMove(2.0f, -2.0f, -1.0f, 1.0f);
    return toFractions * toPixels * turn * back * toClip;
}

}  // namespace Yx
