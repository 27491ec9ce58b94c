/*
 * Turns a window of 16-bit height samples, with the border runs around its tile, into one
 * sub-tile's vertices, and separately writes triangle index lists for square grids. A vertex build
 * first asks the source whether it holds the samples at the window's corners and sides, then picks
 * the row loop for the sides the window reaches past. Both loops hand three sample rows at a time
 * to one emitter, which writes heights and normals and widens the height range. The index builder
 * shares no state with this.
 */
#include "render/terrain/tile_geometry.h"

#include <bit>
#include <cstring>
#include <utility>

#include "render/terrain/rnd_tile_data.h"

namespace Yx {

TileHeightSource TileHeightSource::Of(const uint16_t* heights, int32_t side, const RndTileData& data) {
    TileHeightSource source;
    source.heights = heights;
    source.side = side;
    source.north = data.north;
    source.south = data.south;
    source.east = data.east;
    source.west = data.west;
    source.northWest = data.northWest;
    source.northEast = data.northEast;
    source.southWest = data.southWest;
    source.southEast = data.southEast;
    source.runLength = int32_t(data.t);
    return source;
}

// The reach is uneven, one sample before the tile and two after it, because a tile's last vertex
// can lie on sample side and its normal reads one further. With side 512, x runs from -1 to 513.
bool TileHeightSource::Holds(int32_t x, int32_t z) const {
    if (heights == nullptr || side <= 0)
        return false;
    if (x < -1 || z < -1 || x > side + 1 || z > side + 1)
        return false;
    const bool inX = x >= 0 && x < side;
    const bool inZ = z >= 0 && z < side;
    if (inX && inZ)
        return true;
    // The runs describe the samples around a tile of their own length.
    if (runLength != side)
        return false;
    if (z < 0)
        return (inX ? north : x < 0 ? northWest : northEast) != nullptr;
    if (z >= side)
        return (inX ? south : x < 0 ? southWest : southEast) != nullptr;
    return (x < 0 ? west : east) != nullptr;
}

// Tests no pointer or range. The north and west runs are one sample deep, the south and east runs
// two, so the corners hold 1, 2, 2 and 4 samples. With side 512, (513, 7) reads east[7 * 2 + 1] =
// east[15], and (513, 513) reads southEast[1 * 2 + 1] = southEast[3].
uint16_t TileSampleAt(const TileHeightSource& s, int32_t x, int32_t z) {
    const int32_t n = s.side;
    if (z < 0) {
        if (x < 0)
            return s.northWest[0];
        return x < n ? s.north[x] : s.northEast[x - n];
    }
    if (z >= n) {
        const int32_t r = z - n;
        if (x < 0)
            return s.southWest[r];
        return x < n ? s.south[r * n + x] : s.southEast[r * 2 + (x - n)];
    }
    if (x < 0)
        return s.west[z];
    return x < n ? s.heights[size_t(z) * size_t(n) + size_t(x)] : s.east[z * 2 + (x - n)];
}

// What counts is the window, which is wider than the sub-tile. With side 512, x0 = 448 reads up to
// column 513 and is high, while x0 = 384 stops at 449 and is not.
TileVertexBuilder::Form TileVertexBuilder::FormOf(int32_t x0, int32_t z0, int32_t side) {
    // The window reads columns x0 - 1 .. x0 + 65 and rows likewise.
    const bool lowX = x0 <= 0, highX = x0 + kSubTileUnits + 1 >= side;
    const bool lowZ = z0 <= 0, highZ = z0 + kSubTileUnits + 1 >= side;
    // A window past two opposite sides, as with side 64 and x0 = 0, takes the form that tests each
    // sample against all four sides.
    if ((lowX && highX) || (lowZ && highZ))
        return kWhole;
    if (lowZ)
        return lowX ? kLowXLowZ : highX ? kHighXLowZ : kLowZ;
    if (highZ)
        return lowX ? kLowXHighZ : highX ? kHighXHighZ : kHighZ;
    return lowX ? kLowX : highX ? kHighX : kInterior;
}

namespace {

// One vertex row from the three sample rows around it (each starting at
// column x0 - 1).
inline void EmitRow(const uint16_t* above, const uint16_t* centre, const uint16_t* below, int32_t j, int32_t cells,
                    int32_t step, float k, QuadTerrainVertex* out, uint16_t& minimum, uint16_t& maximum) {
    for (int32_t i = 0; i <= cells; ++i) {
        // Column 0 is x0 - 1, so vertex 0 sits at index 1 and the last one at 1 + 64 = 65; its
        // right neighbour, 66, is the row's last sample.
        const int32_t c = 1 + i * step;
        const uint16_t h = centre[c];
        QuadTerrainVertex& v = out[i];
        v.i = uint8_t(i);
        v.j = uint8_t(j);
        v.heightHigh = uint8_t(h >> 8);
        v.heightLow = uint8_t(h & 0xFF);
        // The neighbours are one sample away at each level of detail, not one vertex, so a vertex
        // kept at a coarser level keeps its normal. Heights rising by 1 per column give sx = 2 + 2
        // * 2 + 2 = 8.
        const int32_t sx = (int32_t(above[c + 1]) - int32_t(above[c - 1])) +
                           2 * (int32_t(centre[c + 1]) - int32_t(centre[c - 1])) +
                           (int32_t(below[c + 1]) - int32_t(below[c - 1]));
        const int32_t sz = (int32_t(below[c - 1]) - int32_t(above[c - 1])) +
                           2 * (int32_t(below[c]) - int32_t(above[c])) +
                           (int32_t(below[c + 1]) - int32_t(above[c + 1]));
        TileNormal(sx, sz, k, v.normal);
        minimum = h < minimum ? h : minimum;
        maximum = h > maximum ? h : maximum;
    }
}

}  // namespace

template <bool kLowX, bool kHighX, bool kLowZ, bool kHighZ>
void TileVertexBuilder::FetchRow(uint16_t* row, int32_t x0, int32_t z, const TileHeightSource& source) const {
    const int32_t side = source.side;
    // A false flag drops its bounds test at compile time, so the flags must match FormOf for this
    // window; too few of them would read outside the heights.
    const bool rowInside = (!kLowZ || z >= 0) && (!kHighZ || z < side);
    if (rowInside && !kLowX && !kHighX) {
        std::memcpy(row, source.heights + size_t(z) * size_t(side) + size_t(x0 - 1),
                    sizeof(uint16_t) * kTileRowSamples);
        return;
    }
    for (int32_t c = 0; c < kTileRowSamples; ++c) {
        const int32_t x = x0 - 1 + c;
        const bool inside = rowInside && (!kLowX || x >= 0) && (!kHighX || x < side);
        row[c] = inside ? source.heights[size_t(z) * size_t(side) + size_t(x)] : TileSampleAt(source, x, z);
    }
}

template <bool kLowX, bool kHighX, bool kLowZ, bool kHighZ>
void TileVertexBuilder::BuildBordered(int32_t x0, int32_t z0, const TileHeightSource& source, float k, int32_t lod,
                                      QuadTerrainVertex* out, uint16_t& minimum, uint16_t& maximum) {
    const int32_t cells = SubTileCells(lod), step = 1 << lod;
    uint16_t* above = m_rows[0];
    uint16_t* centre = m_rows[1];
    uint16_t* below = m_rows[2];
    FetchRow<kLowX, kHighX, kLowZ, kHighZ>(above, x0, z0 - 1, source);
    FetchRow<kLowX, kHighX, kLowZ, kHighZ>(centre, x0, z0, source);
    FetchRow<kLowX, kHighX, kLowZ, kHighZ>(below, x0, z0 + 1, source);
    for (int32_t j = 0;; ++j) {
        EmitRow(above, centre, below, j, cells, step, k, out + j * (cells + 1), minimum, maximum);
        // Leaving before the fetch keeps the reads inside the window: at step 1 the next lower row
        // would be z0 + 66, one past what Build checked.
        if (j == cells)
            break;
        const int32_t z = z0 + (j + 1) * step;
        if (step == 1) {
            // The rows move down by one: only the new lower row is read.
            uint16_t* spare = above;
            above = centre;
            centre = below;
            below = spare;
            FetchRow<kLowX, kHighX, kLowZ, kHighZ>(below, x0, z + 1, source);
        } else if (step == 2) {
            // The old lower row is the new upper one.
            std::swap(above, below);
            FetchRow<kLowX, kHighX, kLowZ, kHighZ>(centre, x0, z, source);
            FetchRow<kLowX, kHighX, kLowZ, kHighZ>(below, x0, z + 1, source);
        } else {
            // From step 4 on, neighbouring vertex rows share no sample rows: the first needs z0 -
            // 1 to z0 + 1, the next z0 + 3 to z0 + 5.
            FetchRow<kLowX, kHighX, kLowZ, kHighZ>(above, x0, z - 1, source);
            FetchRow<kLowX, kHighX, kLowZ, kHighZ>(centre, x0, z, source);
            FetchRow<kLowX, kHighX, kLowZ, kHighZ>(below, x0, z + 1, source);
        }
    }
}

// Every sample lies in the heightfield: the rows are read in place.
void TileVertexBuilder::BuildInterior(int32_t x0, int32_t z0, const TileHeightSource& source, float k, int32_t lod,
                                      QuadTerrainVertex* out, uint16_t& minimum, uint16_t& maximum) {
    const int32_t cells = SubTileCells(lod), step = 1 << lod;
    const size_t side = size_t(source.side);
    const uint16_t* first = source.heights + size_t(x0 - 1);
    for (int32_t j = 0; j <= cells; ++j) {
        const size_t z = size_t(z0 + j * step);
        const uint16_t* centre = first + z * side;
        // The neighbouring rows lie exactly side samples away. Both exist, since FormOf answers
        // kInterior only for z0 >= 1 and z0 + 65 < side.
        EmitRow(centre - side, centre, centre + side, j, cells, step, k, out + j * (cells + 1), minimum, maximum);
    }
}

// The corner checks also confine x0 and z0 to 0 .. side - 64, so a tile with a side below 64 is
// refused.
bool TileVertexBuilder::Build(int32_t x0, int32_t z0, const TileHeightSource& source, float heightScale,
                              int32_t lod, QuadTerrainVertex* out, uint16_t& minimum, uint16_t& maximum) {
    if (lod < 0 || lod > kMaxTerrainLod || out == nullptr)
        return false;
    // The window's corners and the four run kinds it may touch: every
    // sample it needs lies in a held run or the heights.
    const int32_t xs[] = {x0 - 1, x0 + kSubTileUnits + 1};
    const int32_t zs[] = {z0 - 1, z0 + kSubTileUnits + 1};
    for (int32_t x : xs)
        for (int32_t z : zs)
            if (!source.Holds(x, z))
                return false;
    // Corners alone can miss a run: with side 64 and x0 = z0 = 0 they touch just the four corner
    // runs, while the window also reads north, south, east and west.
    const bool readsBorder = x0 - 1 < 0 || z0 - 1 < 0 || x0 + kSubTileUnits + 1 >= source.side ||
                             z0 + kSubTileUnits + 1 >= source.side;
    if (readsBorder) {
        // Edge runs in the middle of each side the window crosses.
        const int32_t midX = x0 < 0 ? 0 : x0 >= source.side ? source.side - 1 : x0;
        const int32_t midZ = z0 < 0 ? 0 : z0 >= source.side ? source.side - 1 : z0;
        for (int32_t x : xs)
            if (!source.Holds(x, midZ))
                return false;
        for (int32_t z : zs)
            if (!source.Holds(midX, z))
                return false;
    }
    const float k = TileNormalScale(heightScale);
    switch (FormOf(x0, z0, source.side)) {
        case kInterior: BuildInterior(x0, z0, source, k, lod, out, minimum, maximum); break;
        case kLowX: BuildBordered<true, false, false, false>(x0, z0, source, k, lod, out, minimum, maximum); break;
        case kHighX: BuildBordered<false, true, false, false>(x0, z0, source, k, lod, out, minimum, maximum); break;
        case kLowZ: BuildBordered<false, false, true, false>(x0, z0, source, k, lod, out, minimum, maximum); break;
        case kHighZ: BuildBordered<false, false, false, true>(x0, z0, source, k, lod, out, minimum, maximum); break;
        case kLowXLowZ:
            BuildBordered<true, false, true, false>(x0, z0, source, k, lod, out, minimum, maximum);
            break;
        case kHighXLowZ:
            BuildBordered<false, true, true, false>(x0, z0, source, k, lod, out, minimum, maximum);
            break;
        case kLowXHighZ:
            BuildBordered<true, false, false, true>(x0, z0, source, k, lod, out, minimum, maximum);
            break;
        case kHighXHighZ:
            BuildBordered<false, true, false, true>(x0, z0, source, k, lod, out, minimum, maximum);
            break;
        case kWhole: BuildBordered<true, true, true, true>(x0, z0, source, k, lod, out, minimum, maximum); break;
    }
    return true;
}

// Splits into four quadrants down to single cells, passing the write cursor along, so cells close
// in the grid stay close in the list. a and b remain positions in the whole grid, because the edge
// tests compare them with pitch.
uint16_t* TileIndexBuilder::Build(uint16_t* out, int32_t a, int32_t b, int32_t size, int32_t pitch, uint32_t mask) {
    if (size > 1) {
        const int32_t half = size / 2;
        out = Build(out, a, b, half, pitch, mask);
        out = Build(out, a, b + half, half, pitch, mask);
        out = Build(out, a + half, b, half, pitch, mask);
        return Build(out, a + half, b + half, half, pitch, mask);
    }
    const int32_t d = pitch;
    const auto emit = [&out](int32_t p, int32_t q, int32_t r) {
        *out++ = uint16_t(p);
        *out++ = uint16_t(q);
        *out++ = uint16_t(r);
    };
    // o and m follow corner f in its row, g, h and l lie one row on, t and u two. A 65 x 65 grid
    // has 4225 vertices, so each number fits 16 bits.
    const int32_t f = a * d + b, o = f + 1, m = f + 2;
    const int32_t g = (a + 1) * d + b, h = g + 1, l = g + 2;
    const int32_t t = (a + 2) * d + b, u = t + 1;
    // With pitch 65 the cells run from 0 to 63: the last row, d - 2 = 63, is odd, and aboveBottom
    // marks row 62, where the last pair starts.
    const bool top = a == 0 && (mask & 1) != 0;
    const bool bottom = a == d - 2 && (mask & 2) != 0;
    const bool aboveBottom = a == d - 3 && (mask & 2) != 0;
    const bool left = b == 0 && (mask & 8) != 0;
    const bool right = b == d - 2 && (mask & 4) != 0;
    const bool leftOfRight = b == d - 3 && (mask & 4) != 0;
    const bool evenA = (a & 1) == 0, evenB = (b & 1) == 0;
    // An even cell on a stitched edge fans over itself and its odd
    // neighbour, skipping the edge vertex between them.
    if (top && evenB) {
        // Where two stitched edges meet, each leaves out the triangle that would use the other's
        // skipped vertex. At cell (0, 0), g lies on the left edge, and the left fan's f, t, h
        // covers the gap.
        if (!left)
            emit(f, g, h);
        emit(h, m, f);
        if (!leftOfRight)
            emit(m, h, l);
    }
    if (bottom && evenB) {
        if (!left)
            emit(f, g, o);
        emit(g, l, o);
        if (!leftOfRight)
            emit(l, m, o);
    }
    if (left && evenA) {
        if (!top)
            emit(f, h, o);
        emit(f, t, h);
        if (!aboveBottom)
            emit(t, u, h);
    }
    if (right && evenA) {
        if (!top)
            emit(f, g, o);
        emit(o, g, u);
        if (!aboveBottom)
            emit(g, t, u);
    }
    // An odd cell writes nothing for a stitched edge, as its even neighbour has covered it. Plain
    // and stitched triangles wind the same way, so one culling mode suits both.
    if (!top && !bottom && !left && !right) {
        emit(f, g, o);
        emit(o, g, h);
    }
    return out;
}

// Has to agree with what Build writes. For size 2 with all four edges stitched it gives 24 - 3 * 1
// * 4 = 12 indices: the four triangles that meet at the centre vertex.
uint32_t TileIndexBuilder::Count(int32_t size, uint32_t mask) {
    // A stitched side loses one triangle for every two of its cells.
    const uint32_t s = uint32_t(size);
    return 6 * s * s - 3 * (s / 2) * uint32_t(std::popcount(mask & 15u));
}

}  // namespace Yx
