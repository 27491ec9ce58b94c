// The run-time level's 64-unit sub-tiles: level of detail, geometry within
// the refill limit, stitching and submission.
#include <algorithm>
#include <bit>

#include "core/frustum.h"
#include "platform/gfx/gfx_device.h"
#include "render/device/vertex_buffer.h"
#include "render/scene/mesh_culling.h"
#include "render/scene/scene_frame.h"
#include "render/terrain/quad_level_dynamic.h"
#include "render/terrain/terrain_renderer.h"
#include "render/terrain/tile_snapshots.h"

namespace Yx {

namespace {

// At most four sub-tiles change their level of detail a frame.
constexpr int32_t kRefillLimit = 4;
// Beyond this distance every sub-tile is at the coarsest detail.
constexpr uint64_t kCoarsestReach = 2047;

// floor(sqrt(n)) for n < 2^32.
uint32_t IntegerSqrt(uint64_t n) {
    // Digit by digit in base four, from 4^15 down, hence the limit of 2^32 on n. For n = 10, bit 4
    // leaves n = 6 and root = 4, then bit 1 leaves n = 1 and root = 3.
    uint64_t root = 0;
    for (uint64_t bit = uint64_t(1) << 30; bit != 0; bit >>= 2) {
        if (n >= root + bit) {
            n -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
    }
    return uint32_t(root);
}

// Room for the finest sub-tile's vertices when there is no device buffer
// (a headless game still takes the height range).
thread_local QuadTerrainVertex t_scratch[SubTileVertexCount(0)];

}  // namespace

float QuadSubTile::SortDistance(float d2) {
    // Halving the bits of a float roughly halves its exponent, and the constant restores half the
    // bias; two Newton steps then refine the guess. For d2 = 2 the guess is 1.5, then 1.41667,
    // then 1.41422.
    float r = std::bit_cast<float>((std::bit_cast<uint32_t>(d2) >> 1) + 0x1FC00000u);
    r = (r * r + d2) / (2.0f * r);
    r = (r * r + d2) / (2.0f * r);
    return r;
}

int32_t QuadSubTile::SelectLod(TerrainCell camera, TerrainCell centre) {
    // In 64 bits: the camera cell may lie anywhere in int32.
    const int64_t dx = int64_t(centre.x) - camera.x, dz = int64_t(centre.z) - camera.z;
    const uint64_t ax = uint64_t(dx < 0 ? -dx : dx), az = uint64_t(dz < 0 ? -dz : dz);
    // Testing each axis first keeps the squares small: two int32 cells can lie 2^32 apart, whose
    // square overflows 64 bits. The sum test below then keeps r under 2047.
    if (ax >= kCoarsestReach || az >= kCoarsestReach)
        return kMaxTerrainLod;
    const uint64_t sum = ax * ax + az * az;
    if (sum >= kCoarsestReach * kCoarsestReach)
        return kMaxTerrainLod;
    const uint32_t r = IntegerSqrt(sum);
    // Each doubling of r + 1 from 128 on is one level coarser: r = 126 gives 0, r = 127 gives 1
    // and r = 255 gives 2. Below 63 the difference is negative and clamps to 0.
    const int32_t log2 = int32_t(std::bit_width(r + 1)) - 1;
    return std::clamp(log2 - 6, 0, kMaxTerrainLod);
}

bool QuadSubTile::EnsureGeometry() {
    TerrainRenderer& renderer = *tile->renderer;
    const int32_t lod = SelectLod(renderer.LodCameraCell(), centre);
    // Tested before the tile's data, so a sub-tile with a current buffer stays drawable while data
    // or heights are absent.
    if (!dirty && vertexBuffer != nullptr && vertexBuffer->lod == lod)
        return true;
    if (tile->data == nullptr || tile->heights == nullptr)
        return false;
    // Past the limit the sub-tile is still drawn, at its old level of detail, and tries again at a
    // later call. Dirty sub-tiles and those without a buffer skip the limit and leave the counter
    // alone, as they have nothing valid to show.
    if (!dirty && vertexBuffer != nullptr && renderer.refillsThisFrame++ >= kRefillLimit)
        return true;
    TerrainVertexBuffer* buffer = renderer.AcquireVertexBuffer(vertexBuffer, lod, centre);
    if (buffer != nullptr && FillVertexBuffer(*buffer, *tile->data, *tile->heights)) {
        vertexBuffer = buffer;
        dirty = false;
        return true;
    }
    // Nothing to draw: the buffer goes back and the LOD map forgets the
    // sub-tile, so neighbours stitch towards it as missing.
    renderer.ReturnVertexBuffer(buffer);
    renderer.GetLodMap().Remove(centre.x, centre.z);
    return false;
}

bool QuadSubTile::FillVertexBuffer(TerrainVertexBuffer& buffer, const RndTileData& data, const Heightfield& heights) {
    TerrainRenderer& renderer = *tile->renderer;
    const int32_t lod = buffer.lod;
    const uint32_t count = uint32_t(SubTileVertexCount(lod));
    gfx::VertexBuffer* device = buffer.vertexBuffer != nullptr && buffer.vertexBuffer->Device() != nullptr
                                    ? buffer.vertexBuffer->Device()->Buffer()
                                    : nullptr;
    void* locked = nullptr;
    if (device != nullptr &&
        device->Lock(0, count * uint32_t(sizeof(QuadTerrainVertex)), gfx::kLockDiscard, &locked) != gfx::Result::kOk)
        return false;
    auto* out = locked != nullptr ? static_cast<QuadTerrainVertex*>(locked) : t_scratch;
    uint16_t minimum = 65535, maximum = 0;
    const TileHeightSource source = TileHeightSource::Of(heights.samples, heights.side, data);
    const float heightScale = renderer.HeightScale();
    const bool built =
        renderer.VertexBuilder().Build(xOffset, zOffset, source, heightScale, lod, out, minimum, maximum);
    // Unlocked before the result is looked at, so a failed build does not leave the buffer locked.
    if (device != nullptr)
        device->Unlock();
    if (!built)
        return false;
    // This is the float nearest 1/65535, so the top sample 65535 maps to heightScale and 0 to 0.
    // The height range changes only after a successful build.
    const float q = std::bit_cast<float>(0x37800080u);
    minHeight = float(minimum) * heightScale * q;
    maxHeight = float(maximum) * heightScale * q;
    bounds.min.y = minHeight;
    bounds.max.y = maxHeight;
    buffer.bounds = bounds;
    ++renderer.fillsThisFrame;
    return true;
}

uint32_t QuadSubTile::ComputeStitchMask() const {
    if (vertexBuffer == nullptr)
        return 0;
    const LodMap& lods = tile->renderer->GetLodMap();
    const int32_t lod = vertexBuffer->lod;
    const int32_t x = centre.x, z = centre.z;
    const int32_t neighbours[4][2] = {{x, z - kSubTileUnits}, {x, z + kSubTileUnits}, {x + kSubTileUnits, z},
                                      {x - kSubTileUnits, z}};
    uint32_t mask = 0;
    for (uint32_t k = 0; k < 4; ++k) {
        const uint8_t* found = lods.Find(neighbours[k][0], neighbours[k][1]);
        // A missing neighbour counts as one level coarser. With lod 1 and neighbours 1, 2, missing
        // and 0 in the array's order, bits 1 and 2 are set and the mask is 6; a finer neighbour
        // sets no bit.
        const int32_t other = found != nullptr ? int32_t(*found) : lod + 1;
        if (other > lod)
            mask |= 1u << k;
    }
    return mask;
}

void QuadSubTile::Submit(SceneFrame& frame, const vec3& focus, const Frustum& frustum) {
    if (!frustum.IntersectsBox(bounds))
        return;
    if (frame.includerCount > 0 && !OverlapsAnyBox(bounds, frame.includerBoxes, frame.includerCount))
        return;
    if (frame.occluderPlanes.Count() != 0 &&
        IsBoxOccluded(frame.occluderPlanes.Data(), bounds, frame.occluderPlanes.Count()))
        return;
    // Culling comes first so that a hidden sub-tile spends none of the frame's refills.
    if (!EnsureGeometry())
        return;
    // Horizontal distance from focus to the nearest point of the box, zero when focus is above or
    // inside it.
    const float dx = focus.x - std::clamp(focus.x, bounds.min.x, bounds.max.x);
    const float dz = focus.z - std::clamp(focus.z, bounds.min.z, bounds.max.z);
    auto* snapshot = frame.Place<QuadTileDynamicSnapshot>();
    if (snapshot != nullptr && snapshot->Init(frame, SortDistance(dx * dx + dz * dz), *this))
        frame.terrainTiles.PushBack(snapshot);
}

}  // namespace Yx
