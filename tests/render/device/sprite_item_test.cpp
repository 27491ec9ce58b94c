/*
 * Checks how a sprite item turns a texture's pixel size into a rectangle in fractions of the back
 * buffer, and how its rotation matrix acts on that rectangle in clip space. Init must come first,
 * as it sets the edges the matrix turns about and clears the rotation.
 */
#include "render/device/sprite_item.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Yx {
namespace {

TEST(SpriteItem, InitSizesByTexturePixelsWhateverTheBackBuffer) {
    const struct Case {
        const char* name;
        int32_t textureWidth, textureHeight;
        vec2 scale;
        int32_t width, height;
        // Texture pixels times scale over back buffer pixels: 64 / 1280 = 0.05 and 32 / 720 =
        // 0.0444. A zero back buffer must give zero size, not a division by zero.
        float itemWidth, itemHeight;
    } cases[] = {
        {"64 x 32 on 1280 x 720", 64, 32, {1, 1}, 1280, 720, 0.05f, 0.0444f},
        {"scaled", 64, 32, {2, 0.5f}, 1280, 720, 0.1f, 0.0222f},
        {"not resident", 0, 0, {1, 1}, 1280, 720, 0.0f, 0.0f},
        {"no back buffer", 64, 32, {1, 1}, 0, 0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpriteItem item;
        // Set before Init to show that Init resets it to 0.
        item.rotation = 45.0f;
        item.Init({0.25f, 0.5f}, TextureRef(), c.scale, c.textureWidth, c.textureHeight, c.width, c.height);
        EXPECT_EQ(item.left, 0.25f);
        EXPECT_EQ(item.top, 0.5f);
        EXPECT_NEAR(item.right - item.left, c.itemWidth, 1e-4f);
        EXPECT_NEAR(item.bottom - item.top, c.itemHeight, 1e-4f);
        EXPECT_EQ(item.rotation, 0.0f);
        EXPECT_EQ(item.u1, 1.0f);
        EXPECT_EQ(item.v1, 1.0f);
        EXPECT_EQ(item.color, Color(1, 1, 1, 1));
    }
}

TEST(SpriteItem, TinyRotationGivesTheIdentity) {
    SpriteItem item;
    item.Init({0.1f, 0.1f}, TextureRef(), {1, 1}, 64, 64, 1280, 720);
    // Angles this close to zero, of either sign, must give exactly the default matrix, hence
    // EXPECT_EQ.
    for (float rotation : {0.0f, 0.000005f, -0.00001f}) {
        item.rotation = rotation;
        EXPECT_EQ(item.RotationMatrix(1280, 720), Matrix44()) << rotation;
    }
}

// Clip space to pixels on a w x h back buffer.
vec2 ToPixels(const vec3& clip, float w, float h) { return {(clip.x * 0.5f + 0.5f) * w, (0.5f - clip.y * 0.5f) * h}; }

TEST(SpriteItem, RotatedItemKeepsItsPixelShapeOnAWideScreen) {
    const int32_t w = 1280;
    const int32_t h = 720;
    SpriteItem item;
    item.Init({0.2f, 0.3f}, TextureRef(), {1, 1}, 200, 100, w, h);
    item.rotation = 90.0f;
    const Matrix44 m = item.RotationMatrix(w, h);
    // The item's corners in clip space.
    const vec3 topLeft(item.left * 2 - 1, 1 - item.top * 2, 0.5f);
    const vec3 topRight(item.right * 2 - 1, 1 - item.top * 2, 0.5f);
    const vec3 centre((item.left + item.right) - 1, 1 - (item.top + item.bottom), 0.5f);
    const vec3 turnedCentre = m.TransformPoint(centre);
    EXPECT_NEAR(turnedCentre.x, centre.x, 1e-5f);
    EXPECT_NEAR(turnedCentre.y, centre.y, 1e-5f);
    // Depth is flattened: the input z was 0.5.
    EXPECT_EQ(turnedCentre.z, 0.0f);
    // The 200-pixel top edge becomes a 200-pixel vertical edge.
    const vec2 a = ToPixels(m.TransformPoint(topLeft), float(w), float(h));
    const vec2 b = ToPixels(m.TransformPoint(topRight), float(w), float(h));
    EXPECT_NEAR(b.x - a.x, 0.0f, 1e-3f);
    // Turning in clip space without regard to the aspect ratio would give 200 * 720 / 1280 = 112.5
    // pixels.
    EXPECT_NEAR(std::fabs(b.y - a.y), 200.0f, 1e-2f);
}

}  // namespace
}  // namespace Yx
