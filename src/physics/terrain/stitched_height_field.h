// YxStitchedSampledHeightFieldShape: one terrain tile's heightfield over a
// grid of unsigned 16-bit samples, taking the column beyond its last one,
// the row beyond its last one and the far corner from the tiles at +x, +z
// and +x+z so that adjacent tiles meet without a seam.
//
// Threading: the kit's step and queries read the shape from any thread;
// stitching and sample changes happen on the main thread between steps.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/vec3.h"
#include "platform/physkit/pk_heightfield_shape.h"

namespace Yx {

class YxStitchedSampledHeightFieldShape : public PkSampledHeightFieldShape {
public:
    // What a tile hands over: the kit's resolution and scale (scale.y is 1
    // for terrain), the height a sample of 65535 stands for, the tile's own
    // lowest and highest heights (kept for its readers), and whether the
    // resolution includes the border row and column taken from neighbours.
    struct Desc {
        Settings settings;
        float heightRange = 0.0f;
        float lowest = 0.0f;
        float highest = 0.0f;
        bool bordered = false;
    };

    // Copies gridWidth x gridHeight samples (row-major). Null, reported, for
    // a bad resolution, scale or height range; one reference for the caller.
    static YxStitchedSampledHeightFieldShape* Create(const Desc& desc, const uint16_t* samples);

    // The border-aware integer value of sample (x, z), 0 <= x <= gridWidth,
    // 0 <= z <= gridHeight (further indices are held to those).
    uint32_t SampleValue(int x, int z) const {
        const uint32_t w = m_gridWidth;
        const uint32_t h = m_gridHeight;
        uint32_t ux = uint32_t(x) > w ? (x < 0 ? 0 : w) : uint32_t(x);
        uint32_t uz = uint32_t(z) > h ? (z < 0 ? 0 : h) : uint32_t(z);
        if (ux < w && uz < h)
            return m_samples[w * uz + ux];
        if (uz < h)
            return uint32_t(int32_t(m_samples[w * uz]) + m_borderDelta[uz + 1]);
        if (ux < w)
            return uint32_t(int32_t(m_samples[ux]) + m_borderDelta[h + 1 + ux]);
        return uint32_t(int32_t(m_samples[0]) + m_borderDelta[h + w + 1]);
    }

    float HeightAtSample(int x, int z) const override { return float(SampleValue(x, z)) * m_heightScale; }

    // Setting the neighbour already set does nothing; null forgets the
    // neighbour and keeps the border values it gave.
    void SetNeighbourX(YxStitchedSampledHeightFieldShape* neighbour);
    void SetNeighbourZ(YxStitchedSampledHeightFieldShape* neighbour);
    void SetNeighbourXZ(YxStitchedSampledHeightFieldShape* neighbour);

    // The mean of the cell's four corner values (integer), times the scale.
    float CellCentreHeight(int x, int z) const;
    // Height and unit normal at fraction (fx, fz) of cell (x, z), in the
    // shape's frame; the normal is zero for a degenerate cell.
    float HeightAndNormalAt(int x, int z, float fx, float fz, vec3* normal) const;
    // The cosine of the steeper of the cell's two triangles at a horizontal
    // spacing of one unit.
    float CellSlopeCosine(int x, int z) const;

    int SizeQuery(int bytesOffered) const override;
    const char* RegisteredClassName() const override { return "YxStitchedSampledHeightFieldShape"; }
    bool WritePayload(PkArray<uint8_t>& out) const override;

    // The storage, read directly by the particle collision pass.
    const uint16_t* Samples() const { return m_samples; }
    const int32_t* BorderDeltas() const { return m_borderDelta.Data(); }
    uint32_t GridWidth() const { return m_gridWidth; }
    uint32_t GridHeight() const { return m_gridHeight; }
    bool IsBordered() const { return m_bordered; }
    float HeightScale() const { return m_heightScale; }
    float TileLowest() const { return m_lowest; }
    float TileHighest() const { return m_highest; }
    const YxStitchedSampledHeightFieldShape* NeighbourX() const { return m_neighbourX; }
    const YxStitchedSampledHeightFieldShape* NeighbourZ() const { return m_neighbourZ; }
    const YxStitchedSampledHeightFieldShape* NeighbourXZ() const { return m_neighbourXZ; }

    // The serialised form both heightfield classes share (little-endian,
    // no pointers): a 40-byte header, then the samples.
    static constexpr uint32_t kPayloadHeaderBytes = 40;
    // Reads a payload's header and a copy of its samples; false when they do
    // not describe a grid (the shape's construction checks scale and range).
    static bool ReadPayloadCopy(const void* payload, size_t bytes, Desc* desc, Array<uint16_t>* samples);

protected:
    explicit YxStitchedSampledHeightFieldShape(const Desc& desc);
    ~YxStitchedSampledHeightFieldShape() override = default;

    // False, reported, for a missing sample grid or a height range that is
    // not above 0 (the kit checks the rest).
    static bool CheckDesc(const Desc& desc, const uint16_t* samples);
    // Copies the samples into the shape's own storage and uses them.
    void CopySamples(const uint16_t* samples);
    // Uses samples owned elsewhere (gridWidth x gridHeight, row stride
    // gridWidth), dropping any own copy.
    void UseSamples(const uint16_t* samples);
    bool WritePayloadAs(PkArray<uint8_t>& out) const;

private:
    // The kit's resolution holds the border row and column on top of the
    // samples when the grid is bordered.
    static Settings KitSettings(const Desc& desc);

    const uint16_t* m_samples = nullptr;
    Array<uint16_t> m_sampleCopy;
    uint32_t m_gridWidth = 0;
    uint32_t m_gridHeight = 0;
    bool m_bordered = false;
    float m_heightScale = 0.0f;
    float m_lowest = 0.0f;
    float m_highest = 0.0f;
    Array<int32_t> m_borderDelta;
    YxStitchedSampledHeightFieldShape* m_neighbourX = nullptr;
    YxStitchedSampledHeightFieldShape* m_neighbourZ = nullptr;
    YxStitchedSampledHeightFieldShape* m_neighbourXZ = nullptr;
};

}  // namespace Yx
