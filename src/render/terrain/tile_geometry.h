// Terrain sub-tile geometry: the kVERTTYPE_QuadTerrain vertex record, the
// vertex builder that turns a window of a heightfield (and the border runs
// around it) into one 64-unit sub-tile's vertices with Sobel normals, and
// the index builder of a square grid's triangle list with or without
// stitched edges.
//
// A sub-tile of level of detail L (0-5) has n = 64 >> L cells per side,
// n + 1 vertices per side, and 2^L heightfield samples (world units)
// between vertices.
//
// Ownership: the caller owns every buffer. Threading: a builder is used by
// one thread at a time (the vertex builder keeps its row buffers).
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>

namespace Yx {

struct RndTileData;

// One vertex of kVERTTYPE_QuadTerrain (16 bytes): the vertex's grid indices
// and its 16-bit height sample (high byte first), then its normal. World
// placement comes from the snapshot's constants.
struct QuadTerrainVertex {
    uint8_t i;
    uint8_t j;
    uint8_t heightHigh;
    uint8_t heightLow;
    float normal[3];
};
static_assert(sizeof(QuadTerrainVertex) == 16);
static_assert(offsetof(QuadTerrainVertex, i) == 0 && offsetof(QuadTerrainVertex, j) == 1 &&
              offsetof(QuadTerrainVertex, heightHigh) == 2 && offsetof(QuadTerrainVertex, heightLow) == 3 &&
              offsetof(QuadTerrainVertex, normal) == 4);

inline constexpr int32_t kSubTileUnits = 64;
inline constexpr int32_t kMaxTerrainLod = 5;
// Samples of one row buffer: columns x0 - 1 .. x0 + 65.
inline constexpr int32_t kTileRowSamples = kSubTileUnits + 3;

constexpr int32_t SubTileCells(int32_t lod) { return kSubTileUnits >> lod; }
constexpr int32_t SubTileVertexCount(int32_t lod) { return (SubTileCells(lod) + 1) * (SubTileCells(lod) + 1); }

// The samples of one terrain tile: side × side heights (row z holds x =
// 0..side-1) and the eight border runs of run length runLength around
// them (RndTileData's layout). A run may be null when absent.
struct TileHeightSource {
    const uint16_t* heights = nullptr;
    int32_t side = 0;
    const uint16_t* north = nullptr;
    const uint16_t* south = nullptr;
    const uint16_t* east = nullptr;
    const uint16_t* west = nullptr;
    const uint16_t* northWest = nullptr;
    const uint16_t* northEast = nullptr;
    const uint16_t* southWest = nullptr;
    const uint16_t* southEast = nullptr;
    int32_t runLength = 0;

    // The heights with data's runs.
    static TileHeightSource Of(const uint16_t* heights, int32_t side, const RndTileData& data);
    // Whether H(x, z) is held: inside the heights, or one of the runs when
    // their length matches the side.
    bool Holds(int32_t x, int32_t z) const;
};

// H(x, z) for -1 <= x, z <= side + 1 (the caller checked Holds).
uint16_t TileSampleAt(const TileHeightSource& source, int32_t x, int32_t z);

// The scale of both Sobel sums: heightScale times -1/(8 * 65535) rounded to
// single precision.
inline float TileNormalScale(float heightScale) { return heightScale * std::bit_cast<float>(0xB6000080u); }

// The unit normal of the Sobel sums sx and sz with scale k: a bit-level
// reciprocal square root estimate and two Newton steps.
inline void TileNormal(int32_t sx, int32_t sz, float k, float (&normal)[3]) {
    const float a = k * float(sx);
    const float c = k * float(sz);
    const float t = a * a + c * c + 1.0f;
    const float halfT = 0.5f * t;
    const float y0 = std::bit_cast<float>(0x5F375A86u - (std::bit_cast<uint32_t>(t) >> 1));
    const float y1 = y0 * (1.5f - halfT * (y0 * y0));
    const float y = y1 * (1.5f - halfT * (y1 * y1));
    normal[0] = a * y;
    normal[1] = y;
    normal[2] = c * y;
}

class TileVertexBuilder {
public:
    // Writes the SubTileVertexCount(lod) vertices of the sub-tile whose first
    // vertex lies on sample (x0, z0), row by row along z, and lowers minimum
    // and raises maximum to the written heights (start them at 65535 and 0).
    // False, writing nothing, when lod is outside 0-5 or the window needs a
    // sample the source does not hold (a side or run length that does not
    // match, a missing run).
    bool Build(int32_t x0, int32_t z0, const TileHeightSource& source, float heightScale, int32_t lod,
               QuadTerrainVertex* out, uint16_t& minimum, uint16_t& maximum);

    // Which of the ten forms a window takes (the sides it reaches past).
    enum Form : uint8_t {
        kInterior,
        kLowX,
        kHighX,
        kLowZ,
        kHighZ,
        kLowXLowZ,
        kHighXLowZ,
        kLowXHighZ,
        kHighXHighZ,
        kWhole,
    };
    static Form FormOf(int32_t x0, int32_t z0, int32_t side);

private:
    template <bool kLowX, bool kHighX, bool kLowZ, bool kHighZ>
    void BuildBordered(int32_t x0, int32_t z0, const TileHeightSource& source, float k, int32_t lod,
                       QuadTerrainVertex* out, uint16_t& minimum, uint16_t& maximum);
    void BuildInterior(int32_t x0, int32_t z0, const TileHeightSource& source, float k, int32_t lod,
                       QuadTerrainVertex* out, uint16_t& minimum, uint16_t& maximum);
    template <bool kLowX, bool kHighX, bool kLowZ, bool kHighZ>
    void FetchRow(uint16_t* row, int32_t x0, int32_t z, const TileHeightSource& source) const;

    uint16_t m_rows[3][kTileRowSamples] = {};
};

// Appends the triangle list of the size × size cells of a grid whose vertex
// rows are pitch vertices long, from cell row a (along z) and column b
// (along x), in Z order; mask bits name the edges whose neighbour is
// coarser (1 z-minimum, 2 z-maximum, 4 x-maximum, 8 x-minimum). Answers the
// cursor past the written indices. size is a power of two.
struct TileIndexBuilder {
    static uint16_t* Build(uint16_t* out, int32_t a, int32_t b, int32_t size, int32_t pitch, uint32_t mask);
    // The index count of a size × size grid (pitch size + 1) with mask.
    static uint32_t Count(int32_t size, uint32_t mask);
};

}  // namespace Yx
