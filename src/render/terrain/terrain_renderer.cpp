/*
 * Keeps a chain of nested terrain levels centred on the player and submits them to each frame,
 * finest first. SetUp must come first: it builds the levels, the stitched index buffers and the
 * vertex buffer pools from the level description. Each frame UpdateFrame moves the level windows
 * together, then SubmitLevels lets the levels place their snapshots and prepares the run-time
 * ones. Sub-tiles trade vertex buffers with the pools as their level of detail changes, which also
 * records that level in the shared LOD map.
 */
#include "render/terrain/terrain_renderer.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <new>

#include "core/frustum.h"
#include "core/math_util.h"
#include "core/matrix44.h"
#include "core/memory.h"
#include "core/trace.h"
#include "render/device/index_buffer.h"
#include "render/scene/scene_frame.h"
#include "render/scene/scene_graph.h"
#include "render/terrain/quad_level_dynamic.h"
#include "render/terrain/quad_level_static.h"
#include "render/terrain/tile_snapshots.h"
#include "render/terrain/tile_geometry.h"

namespace Yx {

namespace {

// One switch for every renderer. Relaxed order is enough because no other data is published
// through it.
std::atomic<bool> g_updateLock{false};

// The graphics manager when it has a device: a headless game (no device)
// keeps the renderer's records without device buffers.
GraphicsManager* DeviceGraphics() {
    GraphicsManager* graphics = GraphicsManager::Get();
    return graphics != nullptr && graphics->Device() != nullptr ? graphics : nullptr;
}

// x rounded half away from zero, saturated into int32.
int32_t RoundAway(float x) { return FloatToInt32Saturating(std::round(x)); }

}  // namespace

void TerrainRenderer::SetUpdateLock(bool on) { g_updateLock.store(on, std::memory_order_relaxed); }
bool TerrainRenderer::UpdateLock() { return g_updateLock.load(std::memory_order_relaxed); }

TerrainRenderer::TerrainRenderer(SceneGraph* graph) : m_graph(graph) {}

// The order matters. The listener goes first, so that a device reset cannot reach levels being
// deleted, and the device stays borrowed until the last buffer is released. The pools are drained
// before Free, which drops only their arrays and would leak the buffers still in them.
TerrainRenderer::~TerrainRenderer() {
    if (m_listening)
        RemoveDeviceResetListener(this);
    if (m_graph != nullptr)
        m_graph->AcquireDevice();
    for (QuadLevel*& level : m_levels) {
        delete level;
        level = nullptr;
    }
    m_levels.Clear();
    GraphicsManager* graphics = GraphicsManager::Get();
    for (auto& row : m_stitched)
        for (IndexBufferRecord*& buffer : row)
            if (graphics != nullptr)
                graphics->ReleaseIndexBuffer(buffer);
    for (TerrainVertexPool& pool : m_pools)
        while (TerrainVertexBuffer* buffer = pool.PopTail())
            TerrainVertexBuffer::Destroy(graphics, buffer);
    if (m_graph != nullptr)
        m_graph->ReleaseDevice();
    m_lodMap.Free();
    for (TerrainVertexPool& pool : m_pools)
        pool.Free();
}

// A tile query answers first, then a tile source, then the scene graph.
bool TerrainRenderer::HasTerrainTile(int32_t tx, int32_t tz) const {
    if (m_tileQuery)
        return m_tileQuery(tx, tz);
    return TerrainTileAt(tx, tz) != nullptr;
}

const TerrainTileRefs* TerrainRenderer::TerrainTileAt(int32_t tx, int32_t tz) const {
    if (m_tileSource)
        return m_tileSource(tx, tz);
    return m_graph != nullptr ? m_graph->GetTerrainTile(tx, tz) : nullptr;
}

void TerrainRenderer::SetUp(const TerrainLevelDesc& level) {
    if (m_setUp)
        return;
    // Set before the work, so a second call does nothing even if part of the first one failed.
    m_setUp = true;
    m_level = level;
    m_heightScale = std::isfinite(level.heightScale) ? level.heightScale : 0.0f;
    // A tile size that is not finite becomes 0, which BuildLevels rejects, so no level is made.
    m_tileSize = std::isfinite(level.tileSize) ? RoundAway(level.tileSize) : 0;
    m_originX = std::isfinite(level.originX) ? level.originX : 0.0f;
    m_originZ = std::isfinite(level.originZ) ? level.originZ : 0.0f;
    BuildLevels();
    BuildIndexBuffers();
    m_lodMap.EnsureBuckets(kLodMapBuckets);
    FillPools();
    AddDeviceResetListener(this);
    m_listening = true;
}

// Level index i starts at 2 for tiles of up to 512 units and rises by one per doubling. Size 512
// gives a run-time level 2 and static levels 3 to 5; 1024 gives run-time 3 and static 4 and 5;
// 4096 gives run-time 5 alone. A size such as 700 matches no step, so it gets static levels 3 to 5
// only.
void TerrainRenderer::BuildLevels() {
    const int32_t b = m_tileSize;
    if (b <= 0 || b > kMaxTileSize) {
        Trace::Printf(TT_Render, TL_Warning, "Terrain: tile size %d is outside 1-%d; no terrain level is drawn", b,
                      kMaxTileSize);
        return;
    }
    // Each level's tile counts; the lists should cover the ranges.
    for (int32_t k = 0; k < 4; ++k) {
        const size_t count = m_level.quadTileLevels[k].size();
        // The ranges include both ends, and 64-bit arithmetic keeps wide ones from overflowing.
        // With x from 0 to 7, level 2 has 8 >> 2 = 2 columns.
        const int64_t columns = (int64_t(m_level.xMax) - m_level.xMin + 1) >> k;
        const int64_t rows = (int64_t(m_level.zMax) - m_level.zMin + 1) >> k;
        const int64_t cells = columns > 0 && rows > 0 ? columns * rows : 0;
        if (count != 0 && int64_t(count) != cells)
            Trace::Printf(TT_Render, TL_Warning,
                          "Terrain: QuadTileLevel%d holds %zu tiles for a grid of %lld; used as far as it goes", k,
                          count, static_cast<long long>(cells));
    }
    int32_t c = 512, i = 2;
    while (c < b) {
        c *= 2;
        ++i;
    }
    if (c == b && i < 6) {
        auto* level = new (std::nothrow) QuadLevelDynamic;
        if (level != nullptr && level->Init(this, i, i, 7))
            m_levels.PushBack(level);
        else
            delete level;
        ++i;
    }
    for (; i <= 5; ++i) {
        auto* level = new (std::nothrow) QuadLevelStatic;
        if (level != nullptr && level->Init(this, i, i + 1, 6)) {
            m_levels.PushBack(level);
        } else {
            // A failed static level ends the chain, since each level cuts out the window of the
            // one before it and a gap would break the halving in Submit.
            delete level;
            break;
        }
    }
}

void TerrainRenderer::BuildIndexBuffers() {
    GraphicsManager* graphics = DeviceGraphics();
    if (graphics == nullptr)
        return;
    // Room for two triangles per cell of the largest sub-tile. The array is overwritten for each
    // mask and freed at the end, so CreateIndexBuffer must have taken the data when it returns.
    auto* scratch = static_cast<uint16_t*>(
        Memory::Alloc(sizeof(uint16_t) * 6 * kSubTileUnits * kSubTileUnits, alignof(uint16_t), kMEMTAG_Terrain));
    if (scratch == nullptr)
        return;
    for (int32_t e = 6; e >= 1; --e) {
        const int32_t size = 1 << e;
        for (uint32_t mask : kMaskOrder) {
            // Level of detail 0 has 64 cells a side and 65 vertices per row; its 4225 vertices
            // still fit 16-bit indices. Level 5 has 2 cells a side.
            const uint16_t* end = TileIndexBuilder::Build(scratch, 0, 0, size, size + 1, mask);
            IndexDescription description;
            description.data = scratch;
            description.count = uint32_t(end - scratch);
            description.is32Bit = false;
            description.primitive = kPrimitiveTriangleList;
            m_stitched[6 - e][mask] = graphics->CreateIndexBuffer(description);
        }
    }
    Memory::Free(scratch);
}

void TerrainRenderer::FillPools() {
    GraphicsManager* graphics = DeviceGraphics();
    for (int32_t lod = 0; lod < kLodCount; ++lod) {
        TerrainVertexPool& pool = m_pools[lod];
        pool.Reserve(kPoolFill[lod]);
        for (uint32_t n = 0; n < kPoolFill[lod]; ++n) {
            TerrainVertexBuffer* buffer = TerrainVertexBuffer::Create(graphics, lod);
            // A failure ends the filling of this pool only. AcquireVertexBuffer creates whatever a
            // pool lacks, as it does for the last level of detail, whose fill count is 0.
            if (buffer == nullptr || !pool.PushTail(buffer)) {
                TerrainVertexBuffer::Destroy(graphics, buffer);
                break;
            }
        }
    }
}

// 1024 gives 10; 768 is no power of two and gives 9.
int32_t TerrainRenderer::TileShift() const {
    if (m_tileSize <= 0 || (m_tileSize & (m_tileSize - 1)) != 0)
        return 9;
    return std::countr_zero(uint32_t(m_tileSize));
}

TerrainCell TerrainRenderer::CellOf(const vec3& position, TerrainCell fallback) const {
    const float x = position.x - m_originX, z = position.z - m_originZ;
    return {std::isnan(x) ? fallback.x : RoundAway(x), std::isnan(z) ? fallback.z : RoundAway(z)};
}

// The lock stops all window movement. Hold only freezes the focus, camera and centre cells, so
// levels still waiting can finish moving to the held centre.
void TerrainRenderer::UpdateFrame(SceneFrame& frame) {
    const bool locked = UpdateLock();
    if (!locked && !hold) {
        m_focusPosition = frame.playerEntityPosition;
        m_lodCameraCell = CellOf(frame.viewA.position, m_lodCameraCell);
    }
    if (!locked) {
        const TerrainCell p = CellOf(m_focusPosition, m_centreCell);
        if (!hold)
            m_centreCell = p;
        // Any level, not only the first: the run-time level is declared
        // ahead and never asks, so the prebuilt ones must ask for themselves.
        bool needed = false;
        for (QuadLevel* level : m_levels)
            needed = needed || level->NeedsRebuild(m_centreCell);
        if (needed) {
            uint32_t waiting = 0;
            // The first pass asks every level, even after one has reported that it is not ready.
            // The second pass commits only when none is waiting, so the windows never move apart
            // from each other.
            for (QuadLevel* level : m_levels)
                waiting += level->Rebuild(m_centreCell, false) ? 0u : 1u;
            if (waiting == 0)
                for (QuadLevel* level : m_levels)
                    level->Rebuild(m_centreCell, true);
        }
    }
    refillsThisFrame = 0;
    fillsThisFrame = 0;
}

void TerrainRenderer::Submit(RenderContext* context, SceneFrame& frame) {
    const SceneView& view = frame.viewA;
    const Matrix44 inverse = Matrix44::InvertOrIdentity(view.matrices[SceneView::kWorldToProjection]);
    Frustum frustum;
    Frustum::ComputeCorners(inverse, &frustum);
    QuadWindow exclusion;
    for (uint32_t i = 0; i < m_levels.Count(); ++i) {
        QuadLevel* level = m_levels[i];
        // Stopping, not skipping, keeps the previous level valid for the exclusion window below.
        if (level == nullptr)
            break;
        if (i != 0) {
            const QuadWindow inner = m_levels[i - 1]->GetWindow();
            // Tiles double in size from one level to the next, so the finer window is halved into
            // this level's tiles: 4 to 8 becomes 2 to 4. The shift rounds down for negative tiles
            // too, -3 to -2, where division would give -1.
            exclusion = {inner.x0 >> 1, inner.z0 >> 1, inner.x1 >> 1, inner.z1 >> 1};
        }
        ++submitDepth;
        level->Submit(context, frame, m_focusPosition, exclusion, frustum);
        --submitDepth;
    }
}

// Submission fills the terrain list that PrepareSnapshots walks, so it must come first.
void TerrainRenderer::SubmitLevels(RenderContext& context, SceneFrame& frame) {
    Submit(&context, frame);
    PrepareSnapshots(frame);
}

void TerrainRenderer::PrepareSnapshots(SceneFrame& frame) {
    // Only run-time sub-tiles go on the terrain list (static tiles go on
    // the near and far lists).
    for (RenderSnapshot* snapshot : frame.terrainTiles)
        static_cast<QuadTileDynamicSnapshot*>(snapshot)->PrepareGeometry();
}

void TerrainRenderer::InvalidateGeometry() {
    for (QuadLevel* level : m_levels)
        if (level != nullptr)
            level->InvalidateGeometry();
}

TerrainVertexBuffer* TerrainRenderer::AcquireVertexBuffer(TerrainVertexBuffer*& slot, int32_t lod,
                                                          TerrainCell centre) {
    if (lod < 0 || lod >= kLodCount)
        return nullptr;
    if (slot != nullptr && slot->lod == lod) {
        TerrainVertexBuffer* same = slot;
        slot = nullptr;
        return same;
    }
    // The map is updated before a buffer is found, so it holds the new level of detail even when
    // creation fails and null is returned. An lod out of range changes neither map nor slot.
    m_lodMap.Set(centre.x, centre.z, uint8_t(lod));
    if (slot != nullptr) {
        ReturnVertexBuffer(slot);
        slot = nullptr;
    }
    if (TerrainVertexBuffer* pooled = m_pools[lod].PopTail())
        return pooled;
    return TerrainVertexBuffer::Create(DeviceGraphics(), lod);
}

void TerrainRenderer::ReturnVertexBuffer(TerrainVertexBuffer* buffer) {
    if (buffer == nullptr)
        return;
    // Buffers come back at the head and leave from the tail, so one just returned is reused after
    // those already waiting. One that cannot be pooled is destroyed; either way the caller must
    // drop its pointer.
    if (buffer->lod < 0 || buffer->lod >= kLodCount || !m_pools[buffer->lod].PushHead(buffer))
        TerrainVertexBuffer::Destroy(GraphicsManager::Get(), buffer);
}

}  // namespace Yx
