// Textures: the pattern's texels at every mip level, and the munged file.
#include "artbake/art_bake.h"

#include <algorithm>
#include <cmath>

#include "animation/anim_resource.h"
#include "animation/rig.h"
#include "artbake/art_text.h"
#include "munge/munge_device.h"
#include "object/text/text_input_data_stream.h"
#include "render/device/graphics_manager.h"
#include "render/device/index_buffer.h"
#include "render/device/material.h"
#include "render/device/mesh.h"
#include "render/device/mesh_munger.h"
#include "render/device/mesh_set.h"
#include "render/device/texture.h"
#include "render/device/vertex_buffer.h"
#include "resources/files/mem_file.h"
#include "resources/rs_munged_file.h"
#include "textnode/text_node.h"

namespace Yx::artbake {

namespace {

using tools::MungeDevice;

}  // namespace

// Paints a square texture from a pattern description and packs it into munged file bytes.
// BakeTexels computes a blend between two colours for each texel of the top level, then averages
// each level down into the next; its noise and blades come from a hash of position and seed, so
// the same description gives the same texels. MungeTexture copies those levels into a device
// texture, one lock per level, and serialises it. Both sides agree on four bytes per texel and on
// a level's side being the size shifted right by its index.
std::vector<std::vector<uint8_t>> BakeTexels(const TextureDesc& t) {
    const uint32_t side = t.size;
    std::vector<uint8_t> top(size_t(side) * side * 4);
    // Value noise on a lattice of cells per side, wrapping; each octave and
    // each use draws from a lattice of its own.
    auto lattice = [&](uint32_t x, uint32_t y, uint32_t cells, uint32_t salt) {
        // Unsigned overflow is part of the hash. The modulo makes the last cell's neighbour the
        // first one, so the noise tiles, and it requires cells to be nonzero.
        uint32_t h = (x % cells) * 374761393u + (y % cells) * 668265263u + (t.seed + salt) * 2246822519u;
        h = (h ^ (h >> 13)) * 1274126177u;
        return float((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
    };
    // One octave of smooth noise at texel (x, y) over cells per side.
    auto smooth = [&](uint32_t x, uint32_t y, uint32_t cells, uint32_t salt) {
        // The product is taken in 64 bits so it cannot overflow before the division. With side 256
        // and 8 cells, x = 40 lies at 1.25: cx is 1 and fx 0.25.
        const uint32_t cx = uint32_t(uint64_t(x) * cells / side), cy = uint32_t(uint64_t(y) * cells / side);
        const float fx = float(x) * float(cells) / float(side) - float(cx);
        const float fy = float(y) * float(cells) / float(side) - float(cy);
        // This easing has zero slope at both ends, so cell borders show no crease; 0.25 becomes
        // 0.15625.
        const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
        const float a = lattice(cx, cy, cells, salt) + (lattice(cx + 1, cy, cells, salt) - lattice(cx, cy, cells, salt)) * sx;
        const float b =
            lattice(cx, cy + 1, cells, salt) + (lattice(cx + 1, cy + 1, cells, salt) - lattice(cx, cy + 1, cells, salt)) * sx;
        return a + (b - a) * sy;
    };
    // Blades: per blade its centre, half width at the foot, height (a share
    // of the side) and lean, drawn from the lattice.
    struct Blade {
        float centre, half, height, lean;
    };
    std::vector<Blade> blades;
    if (t.pattern == TextureDesc::kBlades)
        for (uint32_t i = 0; i < t.cells; ++i) {
            const float slot = float(side) / float(t.cells);
            // The centre stays within 0.2 to 0.8 of the blade's own slot, and the foot is at least
            // one texel wide. Heights run from 0.45 of the side to all of it, leans from -0.3 to
            // 0.3. Salts 1 to 4 keep the four draws independent.
            blades.push_back({(float(i) + 0.2f + 0.6f * lattice(i, 0, 4096, 1)) * slot,
                              std::max(0.5f, slot * (0.35f + 0.3f * lattice(i, 1, 4096, 2))),
                              float(side) * (0.45f + 0.55f * lattice(i, 2, 4096, 3)),
                              (lattice(i, 3, 4096, 4) - 0.5f) * 0.6f});
        }
    // Summed octaves crowd round the middle: their sum is stretched over the
    // colours' whole range, from its lowest texel to its highest.
    float low = 0.0f, high = 1.0f;
    auto octaves = [&](uint32_t x, uint32_t y) {
        float sum = 0.0f, amplitude = 1.0f;
        for (uint32_t o = 0; o < t.octaves; ++o) {
            // Cells double per octave but stop at one per texel, as finer detail could not be
            // shown: 8 cells on a side of 32 give 8, 16, 32, 32.
            const uint32_t cells = uint32_t(std::min<uint64_t>(uint64_t(t.cells) << o, side));
            sum += amplitude * smooth(x, y, std::max(cells, 1u), o == 0 ? 0 : 100 + o);
            amplitude *= t.persistence;
        }
        return sum;
    };
    // A single octave already lies in 0 to 1 and keeps the default range. Several need a full pass
    // first, because the range must be known before the first texel is coloured.
    if (t.pattern == TextureDesc::kNoise && t.octaves > 1) {
        low = 1e30f;
        high = -1e30f;
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x) {
                const float v = octaves(x, y);
                low = std::min(low, v);
                high = std::max(high, v);
            }
        // A constant sum would make the later division 0 / 0; widening the range gives mix 0
        // instead.
        if (high <= low)
            high = low + 1.0f;
    }
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            // The cell holding the texel: with side 64 and 4 cells, texel (20, 40) is in cell (1,
            // 2), whose odd sum gives a check the second colour.
            const uint32_t cx = x * t.cells / side, cy = y * t.cells / side;
            float mix = 0.0f;
            float alpha = 1.0f;
            switch (t.pattern) {
                case TextureDesc::kFlat:
                    break;
                case TextureDesc::kStripes:
                    mix = float(cx % 2);
                    break;
                case TextureDesc::kChecks:
                    mix = float((cx + cy) % 2);
                    break;
                case TextureDesc::kNoise:
                    mix = (octaves(x, y) - low) / (high - low);
                    break;
                case TextureDesc::kBlades: {
                    // Height above the foot (the bottom row), as a texel count.
                    const float up = float(side - 1 - y) + 0.5f;
                    // Texels outside the blades stay transparent but keep the first colour's red,
                    // green and blue, which the smaller levels then average in.
                    alpha = 0.0f;
                    for (const Blade& b : blades) {
                        if (up > b.height)
                            continue;
                        const float along = up / b.height;
                        // The shift grows with the square of the height, so the blade bends rather
                        // than tilts. With height 40 and lean 0.2 it is 2 texels halfway up and 8
                        // at the tip, while the width shrinks evenly to nothing.
                        const float centre = b.centre + b.lean * up * along;
                        const float half = b.half * (1.0f - along);
                        if (std::fabs(float(x) + 0.5f - centre) <= half) {
                            alpha = 1.0f;
                            // Taking the largest share makes overlapping blades independent of
                            // their order.
                            mix = std::max(mix, along);
                        }
                    }
                    break;
                }
            }
            const Colour& c0 = t.colours[0];
            const Colour& c1 = t.colours[1];
            // Bytes are stored blue, green, red, alpha. The pattern's alpha scales the colour's
            // own.
            const float channel[4] = {c0.b + (c1.b - c0.b) * mix, c0.g + (c1.g - c0.g) * mix,
                                      c0.r + (c1.r - c0.r) * mix, (c0.a + (c1.a - c0.a) * mix) * alpha};
            for (int i = 0; i < 4; ++i)
                top[(size_t(y) * side + x) * 4 + i] = uint8_t(std::lround(std::clamp(channel[i], 0.0f, 1.0f) * 255.0f));
        }
    std::vector<std::vector<uint8_t>> levels{std::move(top)};
    uint32_t chain = 1;
    // Counts the levels down to a side of 1: side 8 gives 4 levels, 8, 4, 2 and 1.
    while ((side >> chain) != 0)
        ++chain;
    // Zero mips asks for the full chain; another count is taken as given.
    const uint32_t count = t.mips == 0 ? chain : t.mips;
    for (uint32_t level = 1; level < count; ++level) {
        const uint32_t from = side >> (level - 1), to = side >> level;
        // This reference is good only until the push_back below, which may move the levels, so
        // next is filled completely first.
        const std::vector<uint8_t>& above = levels.back();
        std::vector<uint8_t> next(size_t(to) * to * 4);
        for (uint32_t y = 0; y < to; ++y)
            for (uint32_t x = 0; x < to; ++x)
                for (int i = 0; i < 4; ++i) {
                    uint32_t sum = 0;
                    for (uint32_t dy = 0; dy < 2; ++dy)
                        for (uint32_t dx = 0; dx < 2; ++dx)
                            sum += above[(size_t(y * 2 + dy) * from + x * 2 + dx) * 4 + i];
                    // Adding 2 rounds to nearest: 10, 10, 11, 11 sum to 42 and give 11, where
                    // plain division would give 10.
                    next[(size_t(y) * to + x) * 4 + i] = uint8_t((sum + 2) / 4);
                }
        levels.push_back(std::move(next));
    }
    return levels;
}

std::vector<uint8_t> MungeTexture(const TextureDesc& desc, std::string& message) {
    MungeDevice device;
    GraphicsManager* graphics = device.Graphics();
    const std::vector<std::vector<uint8_t>> levels = BakeTexels(desc);
    Texture* texture = graphics != nullptr ? Texture::Create(kMEMTAG_Texture) : nullptr;
    // From here made carries success through every step; once false, the later locks, copies and
    // the write are skipped.
    bool made = texture != nullptr && texture->Init(graphics->Device(), 0, desc.size, desc.size, kTEXFMT_8888,
                                                    uint32_t(levels.size()), kTEXTYPE_Bitmap, true);
    for (uint32_t level = 0; made && level < levels.size(); ++level) {
        void* bits = nullptr;
        uint32_t pitch = 0;
        made = texture->Lock(level, &bits, &pitch, 0);
        const uint32_t side = desc.size >> level;
        // Rows are copied singly because the locked pitch may be wider than the tightly packed
        // source row.
        for (uint32_t y = 0; made && y < side; ++y)
            std::copy_n(levels[level].data() + size_t(y) * side * 4, size_t(side) * 4,
                        static_cast<uint8_t*>(bits) + size_t(y) * pitch);
        if (made)
            texture->Unlock(level);
    }
    std::vector<uint8_t> bytes;
    MemFile file;
    // The bytes are copied out because file ends with this function. On failure the result is
    // empty and message is set; on success message is left alone.
    if (made && Rs_WriteMungedFile(texture, Texture::StaticRsDescriptor(), true, file))
        bytes = Bytes(file);
    else
        message = "the texture cannot be written";
    // A texture whose Init or Lock failed still has to be destroyed, and this happens while device
    // is alive.
    if (texture != nullptr)
        Texture::Destroy(texture);
    return bytes;
}

}  // namespace Yx::artbake
