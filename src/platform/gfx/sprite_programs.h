// The sprite batcher's programs as GLSL 3.30 text in the shader blob
// convention (shader_blob.h): a vertex program that places pixel positions
// on the target whose size is in vertex float register 0, and two pixel
// programs that multiply the vertex colour by the texture of sampler 0, one
// by all of its texels and one by its alpha alone (for alpha-only textures,
// whose colour channels read 0).
#pragma once
#include <cstdint>

#include "core/array.h"

namespace Yx::gfx {

enum class SpriteProgram : uint8_t { kVertex, kImagePixel, kAlphaPixel };

// Replaces blob with the framed program; false when framing fails.
bool WriteSpriteProgram(SpriteProgram program, Array<uint8_t>& blob);

}  // namespace Yx::gfx
