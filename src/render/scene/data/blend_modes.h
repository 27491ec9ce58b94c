// How a material (or a particle technique) blends with what is behind it.
// The value names are registered at static initialisation so that text data
// can name them; value 7 has no name.
#pragma once
#include <cstdint>

namespace Yx {

enum BlendModes : int32_t {
    kBLEND_Default = 0,
    kBLEND_Opaque = 1,
    kBLEND_BinaryAlpha = 2,
    kBLEND_Alpha = 3,
    kBLEND_Additive = 4,
    kBLEND_Multiply = 5,
    kBLEND_Subtractive = 6,
    kBLEND_Min = 8,
};

// Registers the value names; repeatable.
void RegisterBlendModes();

}  // namespace Yx
