// The link between the engine's textures and the user interface kit's: the
// word a kit playback texture is initialised with.
#pragma once
#include <cstdint>

namespace Yx {

class Texture;

// The record's 2D device texture (a gfx::BaseTexture*), or 0 without one.
uintptr_t KitDeviceTexture(const Texture& texture);

}  // namespace Yx
