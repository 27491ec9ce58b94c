// Textures made from DDS files and saved back to them, through the device
// interface alone (creation, LockRect and LockBox), so that any device
// serves: a texture of the file's kind, size and format whose levels are
// filled from the file, and a file of every level a texture holds.
//
// Levels: mipCount 0 or kDdsWholeChain asks for the whole chain of the
// file's size, any other count for that many levels (at most the chain).
// Levels the file lacks are made with a 2 x 2 box filter (2 x 2 x 2 for
// volumes) from the level above for uncompressed formats; a block format
// keeps only the levels its file holds. Sizes are taken as the file gives
// them, powers of two or not.
//
// Threading: device calls, so only the device's owner thread calls these.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/array.h"
#include "platform/gfx/gfx_resource.h"
#include "platform/gfx/gfx_types.h"

namespace Yx::gfx {

class Device;

// The mip count that, like 0, asks for the whole chain.
inline constexpr uint32_t kDdsWholeChain = 13;

// Makes a texture of the kind the function names from the file of size
// bytes and answers it through out with its first reference; its format is
// the file's. A file that is refused (ReadDds), that holds another kind, or
// whose texture the device refuses answers kInvalidCall (or the device's
// result) with the reason logged and out null; no texture is half filled.
// Texture payloads load into the managed pool.
Result CreateTextureFromDds(Device& device, const uint8_t* bytes, size_t size, uint32_t mipCount, uint32_t usage,
                            Pool pool, Texture** out, const char* debugName = nullptr);
Result CreateCubeTextureFromDds(Device& device, const uint8_t* bytes, size_t size, uint32_t mipCount, uint32_t usage,
                                Pool pool, CubeTexture** out, const char* debugName = nullptr);
Result CreateVolumeTextureFromDds(Device& device, const uint8_t* bytes, size_t size, uint32_t mipCount, uint32_t usage,
                                  Pool pool, VolumeTexture** out, const char* debugName = nullptr);

// Replaces out with a DDS file of every level (and face) of texture, read
// through read-only locks. A format DDS files cannot carry, or a refused
// lock, answers kInvalidCall (logged) or the lock's result, and out empty.
Result SaveTextureToDds(BaseTexture& texture, Array<uint8_t>& out);

// The next level of a level of width x height x depth texels of an
// uncompressed colour format (HasTexelCodec): each texel the mean of the
// up to 2 x 2 x 2 texels above it, the last row or column repeated where a
// side is odd. source rows are sourcePitch bytes apart, its slices
// sourcePitch x height; the result is tightly packed in out.
void BoxFilterLevel(Format format, const uint8_t* source, uint32_t sourcePitch, uint32_t width, uint32_t height,
                    uint32_t depth, Array<uint8_t>& out);

}  // namespace Yx::gfx
