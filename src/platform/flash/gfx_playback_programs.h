// The GLSL programs of the kit's playback renderer (GfxPlaybackRenderer), in
// the shader blob framing and register convention of platform/gfx.
//
// Vertex registers: c0-c1 the position matrix (stage units to clip space,
// rows of x, y, 1), c2-c3 the first texture matrix, c4-c5 the second (stage
// units to texture coordinates). Pixel registers: c0 the colour transform's
// multiply, c1 its add (in [0, 1]), c2 the fill colour; b0 and b1 tell that
// the texture of sampler 0 or 1 holds alpha only (its colour is white).
#pragma once
#include <cstdint>

#include "core/array.h"

namespace Yx::flashkit {

// The vertex layouts: the kit's vertex formats 1 to 4 and the bitmaps'
// quads (position, colour, texture coordinate).
enum class PlaybackLayout : uint8_t {
    kXY16i = 0,
    kXY32fCuvC,
    kXY32f,
    kXY32fColor,
    kBitmap,
};
inline constexpr uint32_t kPlaybackLayoutCount = 5;

// The pixel programs: a fill colour; vertex colours; one texture; the
// vertex colour times a texture (Gouraud kind 1, bitmaps); the vertex
// colour blended with a texture by the factor (kind 2); two textures
// blended by the factor (kind 3), then times the vertex colour (kind 4).
enum class PlaybackPixel : uint8_t {
    kSolid = 0,
    kVertexColour,
    kTexture,
    kColourTimesTexture,
    kColourBlendTexture,
    kTwoTextures,
    kTwoTexturesTimesColour,
};
inline constexpr uint32_t kPlaybackPixelCount = 7;

inline constexpr uint32_t kPlaybackPositionRegister = 0;
inline constexpr uint32_t kPlaybackTexture0Register = 2;
inline constexpr uint32_t kPlaybackTexture1Register = 4;
inline constexpr uint32_t kPlaybackVertexRegisters = 6;
inline constexpr uint32_t kPlaybackMultiplyRegister = 0;
inline constexpr uint32_t kPlaybackAddRegister = 1;
inline constexpr uint32_t kPlaybackFillRegister = 2;
inline constexpr uint32_t kPlaybackPixelRegisters = 3;

// Frames the program into blob (replacing what it held); false when the
// text does not fit.
bool WritePlaybackVertexProgram(PlaybackLayout layout, Array<uint8_t>& blob);
bool WritePlaybackPixelProgram(PlaybackPixel program, Array<uint8_t>& blob);

}  // namespace Yx::flashkit
