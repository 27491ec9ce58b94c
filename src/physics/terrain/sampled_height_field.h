// YxSampledHeightFieldShape: the heightfield collision shape of one terrain
// tile, reading its samples in place from the tile's Heightfield resource
// once one is set (its own copy until then), and answering navigation's
// height and slope questions.
//
// Threading: as YxStitchedSampledHeightFieldShape; SetHeightfield runs on
// the main thread between steps.
#pragma once
#include <cstdint>

#include "physics/terrain/heightfield.h"
#include "physics/terrain/stitched_height_field.h"

namespace Yx {

class YxSampledHeightFieldShape : public YxStitchedSampledHeightFieldShape {
public:
    // As the stitched shape's, the grid always bordered. Null, reported, for
    // bad parameters; one reference for the caller.
    static YxSampledHeightFieldShape* Create(const Desc& desc, const uint16_t* samples);

    // Uses the resource's samples in place: acquires (loading it at once if
    // needed) the new instance and unlocks the previous one. A resource
    // that does not load, or whose side differs from gridWidth or is below
    // gridHeight, is refused (logged, false) and the samples stay as they
    // were. A null reference is refused as well.
    bool SetHeightfield(const HeightfieldRef& ref);
    const HeightfieldRef& GetHeightfield() const { return m_heightfield; }

    // What navigation reads: the sample counts along x and z (gridWidth and
    // gridHeight).
    virtual int32_t GetSampleCountX() const { return int32_t(GridWidth()); }
    virtual int32_t GetSampleCountZ() const { return int32_t(GridHeight()); }
    // The height at sample (x, z) in world units, relative to the tile's
    // base height. Callers keep x and z inside the sample counts.
    virtual float GetHeightAt(int32_t x, int32_t z) const { return HeightAtSample(x, z) * Scale().y; }
    // The cosine of the steepest slope of cell (x, z): CellSlopeCosine.
    virtual float GetSlopeCosineAt(int32_t x, int32_t z) const { return CellSlopeCosine(x, z); }
    // Makes the samples ready when they are not yet; the shape always has
    // them.
    virtual void PrepareSamples() {}

    // The height at (x, z), or 0 outside the samples.
    float GetHeightOrZero(int32_t x, int32_t z) const {
        if (x < 0 || z < 0 || x >= GetSampleCountX() || z >= GetSampleCountZ())
            return 0.0f;
        return GetHeightAt(x, z);
    }

    const char* RegisteredClassName() const override { return "YxSampledHeightFieldShape"; }
    int SizeQuery(int bytesOffered) const override;

protected:
    // For subclasses: desc.bordered is forced on; samples (may be null)
    // are copied.
    YxSampledHeightFieldShape(const Desc& desc, const uint16_t* samples);
    ~YxSampledHeightFieldShape() override;

private:
    static Desc Bordered(const Desc& desc);

    HeightfieldRef m_heightfield;
};

}  // namespace Yx
