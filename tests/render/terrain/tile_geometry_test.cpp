/*
 * Checks the terrain sub-tile's vertices and index lists against slower calculations of the same
 * results. Field makes repeatable noise for a tile's heights and border, and its Source lends them
 * out by pointer, so the Field has to outlive its sources. ReferenceBuild works out the vertices
 * one sample at a time, and its output is compared with what TileVertexBuilder writes. Further
 * tests cover flat ground, slopes that depend on samples past the edge, and windows that are
 * refused. The index tests need no reference list: they decode the triangles back to grid points
 * and check winding, stitched edges and coverage.
 */
#include "render/terrain/tile_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "render/terrain/rnd_tile_data.h"

namespace Yx {
namespace {

// A heightfield and its border runs of fixed-seed noise.
struct Field {
    std::vector<uint16_t> heights;
    RndTileData data;
    int32_t side = 0;

    explicit Field(int32_t n, uint32_t seed = 12345u) : side(n) {
        uint32_t state = seed;
        const auto next = [&state] {
            // Unsigned arithmetic wraps modulo 2^32 by definition, so a seed gives the same noise
            // on every platform. The sample is taken from the upper 16 bits because the low bits
            // of such a generator repeat after short periods.
            state = state * 1664525u + 1013904223u;
            return uint16_t(state >> 16);
        };
        heights.resize(size_t(n) * size_t(n));
        for (uint16_t& h : heights)
            h = next();
        // The border has to be allocated before the loop below writes to it. This is an EXPECT
        // because gtest's ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(data.AllocateBorder(uint32_t(n)));
        for (uint64_t i = 0; i < BorderSampleCount(uint64_t(n)); ++i)
            data.border[i] = next();
    }
    TileHeightSource Source() const { return TileHeightSource::Of(heights.data(), side, data); }
};

// The oracle: every sample through the shared accessor.
void ReferenceBuild(int32_t x0, int32_t z0, const TileHeightSource& s, float heightScale, int32_t lod,
                    std::vector<QuadTerrainVertex>& out, uint16_t& minimum, uint16_t& maximum) {
    const int32_t n = SubTileCells(lod), step = 1 << lod;
    const float k = TileNormalScale(heightScale);
    out.assign(size_t(SubTileVertexCount(lod)), QuadTerrainVertex{});
    const auto H = [&s](int32_t x, int32_t z) { return int32_t(TileSampleAt(s, x, z)); };
    for (int32_t j = 0; j <= n; ++j)
        for (int32_t i = 0; i <= n; ++i) {
            // A coarser lod spreads fewer vertices further apart: at lod 3 the step is 8, so i = 2
            // samples x0 + 16. The stored i and j stay grid numbers and are not multiplied by the
            // step.
            const int32_t x = x0 + i * step, z = z0 + j * step;
            QuadTerrainVertex& v = out[size_t(j * (n + 1) + i)];
            const uint16_t h = uint16_t(H(x, z));
            v.i = uint8_t(i);
            v.j = uint8_t(j);
            // The height is split into two bytes, high byte first: 4000 is 0x0FA0, stored as 15
            // and 160.
            v.heightHigh = uint8_t(h >> 8);
            v.heightLow = uint8_t(h & 0xFF);
            // A 3 x 3 slope filter with weights 1, 2, 1. The neighbours are one sample away at
            // every lod, not one step away, so a coarse vertex has the same normal as the fine
            // vertex at its place. Ground that rises by 1 per sample in x gives sx = 2 + 2 * 2 + 2
            // = 8.
            const int32_t sx = (H(x + 1, z - 1) - H(x - 1, z - 1)) + 2 * (H(x + 1, z) - H(x - 1, z)) +
                               (H(x + 1, z + 1) - H(x - 1, z + 1));
            const int32_t sz = (H(x - 1, z + 1) - H(x - 1, z - 1)) + 2 * (H(x, z + 1) - H(x, z - 1)) +
                               (H(x + 1, z + 1) - H(x + 1, z - 1));
            TileNormal(sx, sz, k, v.normal);
            // The range is folded into what the caller passes in, so callers start from 65535 and
            // 0. Only heights at vertices count; the neighbours read for the slope do not.
            minimum = std::min(minimum, h);
            maximum = std::max(maximum, h);
        }
}

TEST(TileVertexBuilder, MatchesTheOracleInEveryFormAndLod) {
    struct Case {
        int32_t side, x0, z0;
        TileVertexBuilder::Form form;
    };
    // With sub-tiles of 64 samples, a side of 192 is a 3 x 3 layout and yields the interior, the
    // four edges and the four corners. A side of 64 touches all four borders at once, and the 512
    // cases repeat two corners on a larger tile.
    const Case cases[] = {
        {192, 64, 64, TileVertexBuilder::kInterior},    {192, 0, 64, TileVertexBuilder::kLowX},
        {192, 128, 64, TileVertexBuilder::kHighX},      {192, 64, 0, TileVertexBuilder::kLowZ},
        {192, 64, 128, TileVertexBuilder::kHighZ},      {192, 0, 0, TileVertexBuilder::kLowXLowZ},
        {192, 128, 0, TileVertexBuilder::kHighXLowZ},   {192, 0, 128, TileVertexBuilder::kLowXHighZ},
        {192, 128, 128, TileVertexBuilder::kHighXHighZ}, {64, 0, 0, TileVertexBuilder::kWhole},
        {512, 448, 448, TileVertexBuilder::kHighXHighZ}, {512, 448, 0, TileVertexBuilder::kHighXLowZ},
    };
    for (const Case& c : cases) {
        Field field(c.side, 77u + uint32_t(c.x0 + c.z0));
        const TileHeightSource source = field.Source();
        ASSERT_EQ(TileVertexBuilder::FormOf(c.x0, c.z0, c.side), c.form) << c.x0 << "," << c.z0;
        for (int32_t lod = 0; lod <= kMaxTerrainLod; ++lod) {
            SCOPED_TRACE(testing::Message() << "side " << c.side << " at " << c.x0 << "," << c.z0 << " lod " << lod);
            TileVertexBuilder builder;
            std::vector<QuadTerrainVertex> built(size_t(SubTileVertexCount(lod)));
            std::vector<QuadTerrainVertex> expected;
            uint16_t minimum = 65535, maximum = 0, refMinimum = 65535, refMaximum = 0;
            ASSERT_TRUE(builder.Build(c.x0, c.z0, source, 250.0f, lod, built.data(), minimum, maximum));
            ReferenceBuild(c.x0, c.z0, source, 250.0f, lod, expected, refMinimum, refMaximum);
            // Comparing bytes demands normals that are equal bit for bit, so even 0.0 against -0.0
            // would fail. A builder that sums the slope differently has to keep the same integer
            // sums and the same float steps.
            EXPECT_EQ(std::memcmp(built.data(), expected.data(), built.size() * sizeof(QuadTerrainVertex)), 0);
            EXPECT_EQ(minimum, refMinimum);
            EXPECT_EQ(maximum, refMaximum);
        }
    }
}

TEST(TileVertexBuilder, AFlatFieldPointsUpWithOneHeight) {
    Field field(128);
    std::fill(field.heights.begin(), field.heights.end(), uint16_t(4000));
    // The border must be level too: the window at (64, 0) covers x = 64 to 128 and z = 0 to 64, so
    // its edge vertices take neighbours from x = 128 and 129 and from z = -1.
    std::fill(field.data.border, field.data.border + BorderSampleCount(128), uint16_t(4000));
    for (int32_t lod : {0, 3, 5}) {
        TileVertexBuilder builder;
        std::vector<QuadTerrainVertex> out(size_t(SubTileVertexCount(lod)));
        uint16_t minimum = 65535, maximum = 0;
        ASSERT_TRUE(builder.Build(64, 0, field.Source(), 800.0f, lod, out.data(), minimum, maximum));
        EXPECT_EQ(minimum, 4000);
        EXPECT_EQ(maximum, 4000);
        for (const QuadTerrainVertex& v : out) {
            EXPECT_EQ(v.normal[0], 0.0f);
            EXPECT_NEAR(v.normal[1], 1.0f, 1e-5f);
            EXPECT_EQ(v.normal[2], 0.0f);
            EXPECT_EQ((v.heightHigh << 8) | v.heightLow, 4000);
        }
        EXPECT_EQ(out.back().i, SubTileCells(lod));
        EXPECT_EQ(out.back().j, SubTileCells(lod));
    }
}

// The last column of a sub-tile at the east edge takes its slope from the
// east run, and its last row (z = 512) from the south-east corner run.
TEST(TileVertexBuilder, OuterVerticesReadTheRunsBeyondTheEdge) {
    Field field(512);
    std::fill(field.heights.begin(), field.heights.end(), uint16_t(1000));
    std::fill(field.data.border, field.data.border + BorderSampleCount(512), uint16_t(1000));
    // The east run holds two samples per row, and only the outer one is raised. Column x = 512
    // stays at 1000, which keeps the slope at x = 511 zero.
    for (int32_t z = 0; z < 512; ++z)
        field.data.east[z * 2 + 1] = 3000;  // x = 513
    field.data.southEast[1] = 3000;         // (513, 512)
    TileVertexBuilder builder;
    std::vector<QuadTerrainVertex> out(size_t(SubTileVertexCount(0)));
    uint16_t minimum = 65535, maximum = 0;
    ASSERT_TRUE(builder.Build(448, 448, field.Source(), 800.0f, 0, out.data(), minimum, maximum));
    // Row 10, last column: the vertex at (512, 458). Its three eastern neighbours are 3000 and its
    // western ones 1000, so sx = 4 * 2000 = 8000, and the normal leans west, away from the rise.
    const QuadTerrainVertex& eastEdge = out[size_t(10 * 65 + 64)];
    EXPECT_LT(eastEdge.normal[0], -1e-3f);  // rising to the east
    EXPECT_EQ(out[size_t(10 * 65 + 63)].normal[0], 0.0f);
    // At (512, 512) the sample (513, 511) comes from the east run and (513, 512) from the corner
    // run, while (513, 513) is still 1000. That gives sx = 2000 + 2 * 2000 + 0 = 6000.
    EXPECT_LT(out[size_t(64 * 65 + 64)].normal[0], -1e-3f);  // the corner vertex
    EXPECT_EQ(maximum, 1000);  // heights beyond the edge are not the sub-tile's
}

TEST(TileVertexBuilder, RefusesAWindowItsSourceCannotFill) {
    Field field(128);
    TileHeightSource mismatched = field.Source();
    mismatched.side = 192;  // the runs describe a 128-sample tile
    TileHeightSource noEast = field.Source();
    noEast.east = nullptr;
    struct Case {
        const char* what;
        TileHeightSource source;
        int32_t x0, z0, lod;
    };
    // Each case has one reason to fail. The window at (64, 32), for instance, reads z = 31 to 97,
    // well inside the 128 rows, and leaves the heights only to the east, so the null east run
    // alone must stop it.
    const Case cases[] = {
        {"side and runs differ", mismatched, 128, 64, 0},
        {"a missing run", noEast, 64, 32, 0},
        {"past the runs", field.Source(), 128, 0, 0},
        {"before the runs", field.Source(), -2, 0, 0},
        {"lod beyond 5", field.Source(), 0, 0, 6},
    };
    for (const Case& c : cases) {
        TileVertexBuilder builder;
        // The sevens are a marker: a refused build must leave the output and the range as they
        // were. The buffer is sized for lod 0 in all cases, including the one whose lod is out of
        // range.
        std::vector<QuadTerrainVertex> out(size_t(SubTileVertexCount(0)), QuadTerrainVertex{7, 7, 7, 7, {}});
        uint16_t minimum = 65535, maximum = 0;
        EXPECT_FALSE(builder.Build(c.x0, c.z0, c.source, 1.0f, c.lod, out.data(), minimum, maximum)) << c.what;
        EXPECT_EQ(out[0].i, 7) << c.what;
        EXPECT_EQ(minimum, 65535) << c.what;
    }
    // Inside the heights alone, a run length of another tile does not matter.
    std::vector<uint16_t> big(256 * 256, 5);
    mismatched.side = 256;
    mismatched.heights = big.data();
    TileVertexBuilder builder;
    std::vector<QuadTerrainVertex> out(size_t(SubTileVertexCount(0)));
    uint16_t minimum = 65535, maximum = 0;
    // The window and its neighbours read samples 63 to 129 on both axes, all within the 256 x 256
    // heights, so the runs left over from the 128-sample tile are not needed.
    EXPECT_TRUE(builder.Build(64, 64, mismatched, 1.0f, 0, out.data(), minimum, maximum));
}

// ---- Index lists.

double Cross(double ax, double az, double bx, double bz) { return ax * bz - az * bx; }

TEST(TileIndexBuilder, CoversEveryGridOnceWithOneWindingAndStitchedEdges) {
    for (int32_t size = 2; size <= 64; size *= 2)
        for (uint32_t mask = 0; mask < 16; ++mask) {
            SCOPED_TRACE(testing::Message() << "size " << size << " mask " << mask);
            const int32_t pitch = size + 1;
            // An unstitched grid needs two triangles, six indices, per cell. The spare 16 entries
            // and the 0xFFFF fill make a skipped index show up, since 0xFFFF is far above the
            // largest vertex number, 65 * 65 - 1 = 4224.
            std::vector<uint16_t> indices(size_t(6 * size * size) + 16, 0xFFFF);
            uint16_t* end = TileIndexBuilder::Build(indices.data(), 0, 0, size, pitch, mask);
            const size_t count = size_t(end - indices.data());
            ASSERT_EQ(count, TileIndexBuilder::Count(size, mask));
            ASSERT_EQ(count % 3, 0u);
            // Vertex (x, z) is number z * pitch + x.
            std::vector<double> area(count / 3);
            for (size_t t = 0; t < count; t += 3) {
                int32_t x[3], z[3];
                for (int k = 0; k < 3; ++k) {
                    ASSERT_LT(indices[t + k], pitch * pitch);
                    x[k] = indices[t + k] % pitch;
                    z[k] = indices[t + k] / pitch;
                    // Mask bits 1, 2, 4 and 8 stand for the edges z = 0, z = size, x = size and x
                    // = 0. A stitched edge may use even vertices only, so that it meets a
                    // neighbour with half as many vertices without cracks.
                    const bool oddX = (x[k] & 1) != 0, oddZ = (z[k] & 1) != 0;
                    EXPECT_FALSE((mask & 1) && z[k] == 0 && oddX);
                    EXPECT_FALSE((mask & 2) && z[k] == size && oddX);
                    EXPECT_FALSE((mask & 4) && x[k] == size && oddZ);
                    EXPECT_FALSE((mask & 8) && x[k] == 0 && oddZ);
                }
                // The cross product is twice the signed area. Zero would be a degenerate triangle,
                // and a sign unlike the first triangle's would be a flipped one, which back-face
                // culling would treat differently from the rest.
                area[t / 3] = Cross(x[1] - x[0], z[1] - z[0], x[2] - x[0], z[2] - z[0]);
                ASSERT_NE(area[t / 3], 0.0);
                ASSERT_EQ(area[t / 3] > 0, area[0] > 0) << "winding of triangle " << t / 3;
            }
            // Points off every edge line lie in exactly one triangle: each
            // triangle marks the points of the cells its bounds touch.
            const double offsets[][2] = {{0.13, 0.71}, {0.62, 0.29}, {0.83, 0.91}, {0.37, 0.08}};
            // One counter for each of the four points in each cell. No offset has equal parts or
            // parts that add up to 1, so none lies on a cell's diagonal.
            std::vector<int> hits(size_t(size * size) * 4, 0);
            for (size_t t = 0; t < count; t += 3) {
                const int x0 = std::min({indices[t] % pitch, indices[t + 1] % pitch, indices[t + 2] % pitch});
                const int x1 = std::max({indices[t] % pitch, indices[t + 1] % pitch, indices[t + 2] % pitch});
                const int z0 = std::min({indices[t] / pitch, indices[t + 1] / pitch, indices[t + 2] / pitch});
                const int z1 = std::max({indices[t] / pitch, indices[t + 1] / pitch, indices[t + 2] / pitch});
                for (int cz = z0; cz < z1; ++cz)
                    for (int cx = x0; cx < x1; ++cx)
                        for (int k = 0; k < 4; ++k) {
                            const double px = cx + offsets[k][0], pz = cz + offsets[k][1];
                            double e[3];
                            for (int v = 0; v < 3; ++v) {
                                const int p = indices[t + v], q = indices[t + (v + 1) % 3];
                                e[v] = Cross(q % pitch - p % pitch, q / pitch - p / pitch, px - p % pitch,
                                             pz - p / pitch);
                            }
                            // The point is inside when it lies strictly on the same side of all
                            // three edges. Accepting both signs keeps this check independent of
                            // the winding.
                            if ((e[0] > 0 && e[1] > 0 && e[2] > 0) || (e[0] < 0 && e[1] < 0 && e[2] < 0))
                                ++hits[size_t(cz * size + cx) * 4 + size_t(k)];
                        }
            }
            // A count of 0 is a hole in the grid and 2 or more is an overlap.
            for (size_t i = 0; i < hits.size(); ++i)
                ASSERT_EQ(hits[i], 1) << "cell " << (i / 4) % size << "," << (i / 4) / size;
        }
    EXPECT_EQ(TileIndexBuilder::Count(64, 0), 24576u);
    // The four stitched edges save 24576 - 24192 = 384 indices, or 128 triangles: one for each
    // pair of cells along each edge, 4 * 32.
    EXPECT_EQ(TileIndexBuilder::Count(64, 15), 24192u);
}

// All four edges stitched: the corner cell of a 4 × 4 grid is the top fan's
// (h, m, f), (m, h, l) and the left fan's (f, t, h), (t, u, h), without the
// (f, g, h) and (f, h, o) that would overlap them.
TEST(TileIndexBuilder, TheCornerCellTakesTheTwoFansAlone) {
    std::vector<uint16_t> indices(64);
    uint16_t* end = TileIndexBuilder::Build(indices.data(), 0, 0, 1, 5, 15);
    const std::vector<uint16_t> cell(indices.begin(), indices.begin() + (end - indices.data()));
    // Vertex numbers are z * 5 + x, so h = 6 is (1, 1), m = 2 is (2, 0) and t = 10 is (0, 2). The
    // fans reach past the one cell that was asked for.
    const int f = 0, m = 2, h = 6, l = 7, t = 10, u = 11;
    // The order is fixed exactly: the same triangles listed from another starting vertex would
    // fail.
    EXPECT_EQ(cell, (std::vector<uint16_t>{uint16_t(h), uint16_t(m), uint16_t(f), uint16_t(m), uint16_t(h),
                                           uint16_t(l), uint16_t(f), uint16_t(t), uint16_t(h), uint16_t(t),
                                           uint16_t(u), uint16_t(h)}));
}

}  // namespace
}  // namespace Yx
