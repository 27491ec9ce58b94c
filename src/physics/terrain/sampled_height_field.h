// YxSampledHeightFieldShape: the heightfield collision shape of one tile, as
// far as navigation reads it. The terrain code builds the shape itself over
// the physics kit; until then this is the interface its readers use.
//
// Threading: the reads may come from any thread once the samples are
// prepared; PrepareSamples runs on the main thread.
#pragma once
#include <cstdint>

namespace Yx {

class YxSampledHeightFieldShape {
public:
    virtual ~YxSampledHeightFieldShape() = default;

    // The sample counts along x and z.
    virtual int32_t GetSampleCountX() const = 0;
    virtual int32_t GetSampleCountZ() const = 0;
    // The height at sample (x, z) in world units, relative to the tile's base
    // height. Callers keep x and z inside the sample counts.
    virtual float GetHeightAt(int32_t x, int32_t z) const = 0;
    // The cosine of the steepest slope at sample (x, z):
    // 1 / sqrt(1 + (height scale * steepest diagonal height step)^2).
    virtual float GetSlopeCosineAt(int32_t x, int32_t z) const = 0;
    // Makes the samples ready when they are not yet.
    virtual void PrepareSamples() {}

    // The height at (x, z), or 0 outside the samples.
    float GetHeightOrZero(int32_t x, int32_t z) const {
        if (x < 0 || z < 0 || x >= GetSampleCountX() || z >= GetSampleCountZ())
            return 0.0f;
        return GetHeightAt(x, z);
    }
};

}  // namespace Yx
