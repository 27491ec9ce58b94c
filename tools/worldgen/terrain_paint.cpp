/*
 * Works out what share each terrain layer has at a point of the ground and turns those shares into
 * texture bytes. LayerWeights combines a slope, a path and a noise rule, and both texel makers
 * sample it at texel centres over a square of the world. MungeTexels then takes either buffer,
 * adds the smaller mips and has the texture's resource manager write the two parts. The noise
 * hashes world position and seed, so it runs on unbroken from one map to the next.
 */
#include "worldgen/terrain_paint.h"

#include <algorithm>
#include <cmath>

#include "render/device/graphics_manager.h"
#include "render/device/render_enums.h"
#include "render/device/texture.h"
#include "resources/files/mem_file.h"
#include "resources/rs_manager.h"
#include "resources/rs_munged_header.h"

namespace Yx::worldgen {

namespace {

// Eases from 0 at edge0 to 1 at edge1, flat at both ends: halfway, t is 0.5 and the result 0.25 x
// 2 = 0.5. The edges must differ, since their difference is the divisor.
double Smooth(double edge0, double edge1, double x) {
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// A lattice value in [0, 1] for cell (x, z) of a seed.
double Lattice(int64_t x, int64_t z, uint32_t seed) {
    uint64_t h = uint64_t(x) * 0x9E3779B97F4A7C15ull ^ uint64_t(z) * 0xC2B2AE3D27D4EB4Full ^
                 (uint64_t(seed) + 1) * 0x165667B19E3779F9ull;
    h = (h ^ (h >> 31)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 29)) * 0x94D049BB133111EBull;
    return double((h ^ (h >> 32)) & 0xFFFFFF) / double(0xFFFFFF);
}

// Smooth value noise in [0, 1] over cells of side wavelength.
double ValueNoise(double x, double z, double wavelength, uint32_t seed) {
    const double fx = x / wavelength, fz = z / wavelength;
    // A plain cast would round towards zero and give the cells on both sides of the origin the
    // same index. With floor, x = -3 at wavelength 6 is -0.5, so cell -1 at fraction 0.5.
    const double cx = std::floor(fx), cz = std::floor(fz);
    const double tx = Smooth(0.0, 1.0, fx - cx), tz = Smooth(0.0, 1.0, fz - cz);
    const auto ix = int64_t(cx), iz = int64_t(cz);
    const double a = Lattice(ix, iz, seed) + (Lattice(ix + 1, iz, seed) - Lattice(ix, iz, seed)) * tx;
    const double b = Lattice(ix, iz + 1, seed) + (Lattice(ix + 1, iz + 1, seed) - Lattice(ix, iz + 1, seed)) * tx;
    return a + (b - a) * tz;
}

// Two octaves, the second finer and weaker.
double Patches(double x, double z, double wavelength, uint32_t seed) {
    // Dividing by the sum of the weights 2 and 1 keeps the result in [0, 1]. The ratio 2.7 is not
    // whole, so the two lattices seldom line up.
    return (2.0 * ValueNoise(x, z, wavelength, seed) + ValueNoise(x, z, wavelength / 2.7, seed + 7)) / 3.0;
}

// Whether a rule's layer can be painted: -1, which CheckPaint admits, turns the rule off, and the
// limit of 4 is the size of the weights array.
bool Valid(const TerrainPaintPlan& paint, int32_t layer) {
    return layer >= 0 && size_t(layer) < paint.layers.size() && layer < 4;
}

}  // namespace

// Central differences across 2 world units, with scale.y turning the ground's share into height. A
// share that rises by 0.01 across them at scale.y 200 is a rise of 2 over 2, a slope of 1.
double GroundSlope(const LevelDescription& plan, double x, double z) {
    const double scale = plan.scale.y;
    const double dx = (GroundShare(plan, x + 1.0, z) - GroundShare(plan, x - 1.0, z)) * scale / 2.0;
    const double dz = (GroundShare(plan, x, z + 1.0) - GroundShare(plan, x, z - 1.0)) * scale / 2.0;
    return std::sqrt(dx * dx + dz * dz);
}

std::array<float, 4> LayerWeights(const LevelDescription& plan, double x, double z) {
    const TerrainPaintPlan& paint = plan.paint;
    std::array<float, 4> weights{1.0f, 0.0f, 0.0f, 0.0f};
    double rock = 0.0, path = 0.0, variation = 0.0;
    if (Valid(paint, paint.slopeLayer))
        rock = Smooth(paint.slopeFrom, paint.slopeTo, GroundSlope(plan, x, z));
    if (Valid(paint, paint.pathLayer) && !plan.routes.segments.empty()) {
        // A ragged edge: the half width wanders by half the edge's width.
        const double ragged = (ValueNoise(x, z, 7.0, paint.variationSeed + 101) - 0.5) * paint.pathEdge;
        // Distance past the path's wandering edge, negative inside it. With width 4, edge 2, no
        // raggedness and a point 3 from the route, d is 1 and the path's share 1 - Smooth(0, 2, 1)
        // = 0.5.
        const double d = RouteDistance(plan.routes, x, z) - (paint.pathWidth / 2.0 + ragged);
        path = d <= 0.0 ? 1.0 : 1.0 - Smooth(0.0, std::max(paint.pathEdge, 1e-3f), d);
        path *= 1.0 - rock;
    }
    if (Valid(paint, paint.variationLayer)) {
        const double n = Patches(x, z, paint.variationWavelength, paint.variationSeed);
        // Noise up to 0.45 adds nothing, from 0.65 the full amount, taken from the share still
        // free. Rock 0.5 and path 0.25 leave 0.25, of which an amount of 0.4 takes at most 0.1, so
        // layer 0 keeps at least 0.15.
        variation = paint.variationAmount * Smooth(0.45, 0.65, n) * std::max(0.0, 1.0 - rock - path);
    }
    weights[0] = float(std::max(0.0, 1.0 - rock - path - variation));
    // Added, not assigned: a rule may name layer 0 or another rule's layer, whose share would
    // otherwise be lost.
    if (Valid(paint, paint.slopeLayer))
        weights[size_t(paint.slopeLayer)] += float(rock);
    if (Valid(paint, paint.pathLayer))
        weights[size_t(paint.pathLayer)] += float(path);
    if (Valid(paint, paint.variationLayer))
        weights[size_t(paint.variationLayer)] += float(variation);
    return weights;
}

std::vector<uint8_t> BlendTexels(const LevelDescription& plan, double x0, double z0, double width, uint32_t side) {
    std::vector<uint8_t> texels(size_t(side) * side * 4);
    for (uint32_t j = 0; j < side; ++j) {
        const double z = z0 + (j + 0.5) / side * width;
        for (uint32_t i = 0; i < side; ++i) {
            const std::array<float, 4> w = LayerWeights(plan, x0 + (i + 0.5) / side * width, z);
            uint8_t* t = &texels[(size_t(j) * side + i) * 4];
            // BGRA bytes: red (layer 0) is the third.
            const size_t channel[4] = {2, 1, 0, 3};
            for (size_t k = 0; k < 4; ++k)
                t[channel[k]] = uint8_t(std::lround(std::clamp(w[k], 0.0f, 1.0f) * 255.0f));
        }
    }
    return texels;
}

std::vector<uint8_t> AlbedoTexels(const LevelDescription& plan, double x0, double z0, double width, uint32_t side) {
    const std::vector<TerrainLayerPlan>& layers = plan.paint.layers;
    std::vector<uint8_t> texels(size_t(side) * side * 4);
    for (uint32_t j = 0; j < side; ++j) {
        const double z = z0 + (j + 0.5) / side * width;
        for (uint32_t i = 0; i < side; ++i) {
            const std::array<float, 4> w = LayerWeights(plan, x0 + (i + 0.5) / side * width, z);
            vec3 colour{0, 0, 0};
            for (size_t k = 0; k < layers.size() && k < 4; ++k) {
                const TerrainLayerPlan& l = layers[k];
                colour += vec3(l.colour.x * l.average.x, l.colour.y * l.average.y, l.colour.z * l.average.z) * w[k];
            }
            uint8_t* t = &texels[(size_t(j) * side + i) * 4];
            t[0] = uint8_t(std::lround(std::clamp(colour.z, 0.0f, 1.0f) * 255.0f));
            t[1] = uint8_t(std::lround(std::clamp(colour.y, 0.0f, 1.0f) * 255.0f));
            t[2] = uint8_t(std::lround(std::clamp(colour.x, 0.0f, 1.0f) * 255.0f));
            t[3] = 255;
        }
    }
    return texels;
}

bool MungeTexels(GraphicsManager& graphics, uint32_t side, const std::vector<uint8_t>& texels, std::string& data,
                 std::string& extra) {
    // The chain down to 1 x 1, each level the 2 x 2 box mean of the one
    // above.
    std::vector<std::vector<uint8_t>> levels{texels};
    // Needs side x side x 4 bytes of texels and a side that is a power of two, so that each
    // halving is exact: 8 gives 8, 4, 2 and 1, four levels.
    for (uint32_t from = side; from > 1; from /= 2) {
        const uint32_t to = from / 2;
        const std::vector<uint8_t>& above = levels.back();
        // Finished before it is pushed: above refers into levels, whose elements push_back may
        // move.
        std::vector<uint8_t> next(size_t(to) * to * 4);
        for (uint32_t y = 0; y < to; ++y)
            for (uint32_t x = 0; x < to; ++x)
                for (size_t c = 0; c < 4; ++c) {
                    uint32_t sum = 0;
                    for (uint32_t dy = 0; dy < 2; ++dy)
                        for (uint32_t dx = 0; dx < 2; ++dx)
                            sum += above[(size_t(y * 2 + dy) * from + x * 2 + dx) * 4 + c];
                    next[(size_t(y) * to + x) * 4 + c] = uint8_t((sum + 2) / 4);
                }
        levels.push_back(std::move(next));
    }
    Texture* texture = Texture::Create(kMEMTAG_Texture);
    bool made = texture != nullptr && texture->Init(graphics.Device(), 0, side, side, kTEXFMT_8888,
                                                    uint32_t(levels.size()), kTEXTYPE_Bitmap, true);
    for (uint32_t level = 0; made && level < levels.size(); ++level) {
        void* bits = nullptr;
        uint32_t pitch = 0;
        made = texture->Lock(level, &bits, &pitch, 0);
        const uint32_t width = side >> level;
        // Copied row by row, because the locked memory's pitch may be wider than the row's own
        // bytes.
        for (uint32_t y = 0; made && y < width; ++y)
            std::copy_n(levels[level].data() + size_t(y) * width * 4, size_t(width) * 4,
                        static_cast<uint8_t*>(bits) + size_t(y) * pitch);
        if (made)
            texture->Unlock(level);
    }
    if (made) {
        Rs_Descriptor& descriptor = Texture::StaticRsDescriptor();
        MemFile extraFile;
        MemFile dataFile;
        RsCacheHelper helper;
        RsHashRecord hash = RsMungedHeader::For(descriptor).hash;
        descriptor.manager->WriteMungedParts(texture, descriptor, helper, extraFile, dataFile, hash);
        data.assign(reinterpret_cast<const char*>(dataFile.Data()), size_t(std::max<int64_t>(dataFile.GetSize(), 0)));
        extra.assign(reinterpret_cast<const char*>(extraFile.Data()),
                     size_t(std::max<int64_t>(extraFile.GetSize(), 0)));
        // The result is judged by the bytes written: no data counts as failure, an empty extra
        // part does not.
        made = !data.empty();
    }
    if (texture != nullptr)
        Texture::Destroy(texture);
    return made;
}

}  // namespace Yx::worldgen
