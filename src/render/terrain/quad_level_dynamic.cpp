/*
 * Keeps a 4 × 4 torus of terrain tiles around a centre cell and hands their sub-tiles to the frame
 * for drawing. Rebuild works out the next window, parks the clumps of entering cells in m_pending
 * while they load, and on a committing call moves them into tile slots through ReleaseTile and
 * then SetUpTile. Submit draws what m_drawable covers, from render data and a locked heightfield.
 * If the level has static tiles, a twin level of the same tile size draws the outer cells and
 * stands in for cells whose data is not ready. Init must succeed before the other calls, and
 * ReleaseTiles gives back clumps, buffers and texture references.
 */
#include "render/terrain/quad_level_dynamic.h"

#include <algorithm>
#include <new>
#include <utility>

#include "core/trace.h"
#include "render/device/texture.h"
#include "render/scene/data/terrain_level_desc.h"
#include "render/scene/mesh_culling.h"
#include "render/scene/render_residency.h"
#include "render/scene/scene_frame.h"
#include "render/terrain/quad_level_static.h"
#include "render/terrain/quad_tile_snapshot_create.h"
#include "render/terrain/terrain_renderer.h"
#include "resources/rs_clump.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

namespace {

// Half away from zero, for the small exact values of sub-tile corners.
int32_t RoundHalfAway(float x) { return int32_t(x < 0.0f ? x - 0.5f : x + 0.5f); }

// Tile boxes run from y 0 to this height. Splitting leaves y alone, so a sub-tile starts with the
// full height of its tile.
constexpr float kTileTop = 1000.0f;

// The sub-tiles of the square box whose side is 2^s (s >= 6), appended in
// the order (low x, low z), (high x, low z), (low x, high z), (high x,
// high z) at every split, each child's node index · 4 + 0..3.
void SplitSubTiles(QuadDynamicTile& tile, const Box3& box, int32_t s, int32_t depth, int32_t node, float wx,
                   float wz, const TerrainRenderer& renderer) {
    // Recursion stops at boxes of 64 units. A 256-unit tile (s = 8) splits twice into 16
    // sub-tiles; from node 0, child 1 and then its child 2 gives index 1 · 4 + 2 = 6.
    if (s > 6) {
        const vec3 mid = box.Centre();
        const Box3 children[4] = {
            Box3(vec3(box.min.x, box.min.y, box.min.z), vec3(mid.x, box.max.y, mid.z)),
            Box3(vec3(mid.x, box.min.y, box.min.z), vec3(box.max.x, box.max.y, mid.z)),
            Box3(vec3(box.min.x, box.min.y, mid.z), vec3(mid.x, box.max.y, box.max.z)),
            Box3(vec3(mid.x, box.min.y, mid.z), vec3(box.max.x, box.max.y, box.max.z)),
        };
        for (int32_t k = 0; k < 4; ++k)
            SplitSubTiles(tile, children[k], s - 1, depth + 1, node * 4 + k, wx, wz, renderer);
        return;
    }
    QuadSubTile sub;
    sub.tile = &tile;
    sub.bounds = box;
    // The centre is taken relative to the terrain origin because ReleaseTile removes the LodMap
    // entry by this same key. For a 64-unit box starting at the origin it is 32, a whole number,
    // so the key is exact.
    sub.centre = {RoundHalfAway((box.min.x + box.max.x) * 0.5f - renderer.OriginX()),
                  RoundHalfAway((box.min.z + box.max.z) * 0.5f - renderer.OriginZ())};
    sub.nodeDepth = depth;
    sub.nodeIndex = node;
    // At most 4096 - 64 (the level refuses larger tiles).
    sub.zOffset = int16_t(RoundHalfAway(box.min.z - wz));
    sub.xOffset = int16_t(RoundHalfAway(box.min.x - wx));
    tile.subTiles.PushBack(sub);
}
static_assert((int32_t(1) << QuadLevelDynamic::kMaxShift) - 64 <= INT16_MAX);

void LogMismatch(const QuadDynamicTile& tile, const Heightfield& heights, const RndTileData& data, int32_t size) {
    Trace::Printf(TT_Render, TL_Warning,
                  "Terrain: tile (%d, %d) has a heightfield of side %u and border runs of %u for a %d-unit tile; "
                  "it is not drawn",
                  tile.cell.x, tile.cell.z, unsigned(heights.side), unsigned(data.t), size);
}

}  // namespace

QuadLevelDynamic::~QuadLevelDynamic() {
    ReleaseTiles();
    m_pending.Free();
}

// A false return can leave some tile slots filled and the rest null. ReleaseTiles skips the null
// ones, so destroying a half-made level works.
bool QuadLevelDynamic::Init(TerrainRenderer* renderer, int32_t index, int32_t b, int32_t c) {
    m_renderer = renderer;
    m_index = index;
    m_b = b;
    m_c = c;
    if (Shift() < 6 || Shift() > kMaxShift)
        return false;
    for (QuadDynamicTile*& tile : m_tiles) {
        tile = new (std::nothrow) QuadDynamicTile;
        if (tile == nullptr)
            return false;
        tile->renderer = renderer;
        tile->index = index;
        tile->b = b;
        tile->c = c;
    }
    if (renderer != nullptr && !renderer->Level().quadTileLevels[0].empty()) {
        m_twin = new (std::nothrow) QuadLevelStatic;
        // One more in b and one less in c keep the sum, so twin tiles are as wide as these and the
        // same cell coordinates name the same ground in both levels.
        if (m_twin == nullptr || !m_twin->Init(renderer, index, b + 1, c - 1))
            return false;
    }
    return true;
}

// Returns a clump the caller owns, holding one user but not yet requested. Null means that the
// cell has no terrain tile or that memory ran out; Rebuild treats null as nothing to wait for, so
// cells off the terrain do not hold up a move.
RsClumpInstance* QuadLevelDynamic::MakeInstance(TerrainCell cell) const {
    const TerrainTileRefs* refs = m_renderer->TerrainTileAt(cell.x, cell.z);
    if (refs == nullptr)
        return nullptr;
    const char* name = refs->renderData.IsValid() ? refs->renderData.GetName() : nullptr;
    RsClumpInstance* instance = name != nullptr ? RsClumpInstance::CreateByName(name) : nullptr;
    if (instance == nullptr) {
        instance = new (std::nothrow) RsClumpInstance;
        if (instance == nullptr)
            return nullptr;
        instance->Init("_QuadLevel");
        if (refs->renderData.IsValid())
            instance->AddMember(refs->renderData);
    }
    // Without a twin nothing can stand in for a missing heightfield, so it joins the clump and the
    // move waits for it. With a twin the tile may enter before its heights are loaded.
    if (m_twin == nullptr && refs->heightfield.IsValid())
        instance->AddMember(refs->heightfield);
    instance->AddRef(1);
    return instance;
}

void QuadLevelDynamic::DestroyInstance(RsClumpInstance* instance) {
    // The destructor drops the users left.
    delete instance;
}

// Takes ownership of instance, which may be null. Call ReleaseTile on the slot first: this
// overwrites the clump pointer and truncates the sub-tiles, which would lose their vertex buffers.
// The tile stays invalid until the last step, so an early return leaves it undrawn and Rebuild
// fills the slot again when it next walks the window.
void QuadLevelDynamic::SetUpTile(TerrainCell cell, QuadDynamicTile& tile, RsClumpInstance* instance) {
    tile.valid = false;
    tile.mismatched = false;
    tile.cell = cell;
    // The storage stays: a tile moving along the torus keeps its count.
    tile.subTiles.Resize(0);
    const int32_t size = GetTileSize();
    // The product is formed in 64 bits, so a far cell cannot overflow before the conversion to
    // float.
    const float wx = float(int64_t(cell.x) * size) + m_renderer->OriginX();
    const float wz = float(int64_t(cell.z) * size) + m_renderer->OriginZ();
    const TerrainTileRefs* refs = m_renderer->TerrainTileAt(cell.x, cell.z);
    if (refs == nullptr) {
        DestroyInstance(instance);
        tile.renderTileData = RsRef<RndTileData>();
        tile.heightfield = RsRef<Heightfield>();
        return;
    }
    tile.renderTileData = RsRef<RndTileData>(refs->renderData.Value());
    tile.heightfield = RsRef<Heightfield>(refs->heightfield.Value());
    if (instance == nullptr) {
        const char* name = tile.renderTileData.IsValid() ? tile.renderTileData.GetName() : nullptr;
        instance = name != nullptr ? RsClumpInstance::CreateByName(name) : nullptr;
        if (instance == nullptr && (instance = new (std::nothrow) RsClumpInstance) != nullptr)
            instance->Init(name != nullptr ? name : "_QuadLevel");
        if (instance != nullptr)
            instance->AddRef(1);
    }
    tile.clump = instance;
    if (instance != nullptr) {
        if (tile.renderTileData.IsValid())
            instance->AddMember(tile.renderTileData);
        instance->Request(1);
    }
    const int32_t terrainTile = m_renderer->TileSize();
    // Depth of this tile in the quadtree of a whole terrain tile, the log2 of how many fit along a
    // side. For a 1024-unit terrain tile and size 256 the ratio is 4, bit_width gives 3 and the
    // depth is 2.
    tile.nodeDepth = terrainTile >= size ? std::bit_width(uint32_t(terrainTile / size)) - 1 : 0;
    tile.nodeIndex = 0;
    // Maps world x and z to 0..1 across the tile, with the translation in the last row. With wx =
    // 512 and size 256, x = 640 gives 2.5 - 2 = 0.5.
    tile.worldToBlend = Matrix44();
    const float inverse = 1.0f / float(size);
    tile.worldToBlend.m[0][0] = inverse;
    tile.worldToBlend.m[2][2] = inverse;
    tile.worldToBlend.m[3][0] = -wx * inverse;
    tile.worldToBlend.m[3][2] = -wz * inverse;
    tile.bounds = Box3(vec3(wx, 0.0f, wz), vec3(wx + float(size), kTileTop, wz + float(size)));
    // Sub-tiles per side. Reserving them all first means the appends in SplitSubTiles need no
    // further memory.
    const int32_t side = size >> 6;
    if (!tile.subTiles.Reserve(uint32_t(side * side)))
        return;
    SplitSubTiles(tile, tile.bounds, Shift(), tile.nodeDepth, tile.nodeIndex, wx, wz, *m_renderer);
    tile.materialsReferenced = false;
    tile.valid = true;
}

// May be called on an invalid or already released tile, since what it gives back is nulled or
// emptied. It destroys the clump at once; a caller that wants it to live longer must take the
// pointer out first.
void QuadLevelDynamic::ReleaseTile(QuadDynamicTile& tile) {
    if (tile.materialRefs.Count() != 0)
        RenderResidency::ReleaseRefs(tile.materialRefs.Data(), tile.materialRefs.Count());
    tile.materialRefs.Clear();
    tile.materialsReferenced = false;
    LodMap& lods = m_renderer->GetLodMap();
    for (QuadSubTile& sub : tile.subTiles) {
        // A sub-tile without a vertex buffer is skipped, its LodMap key included.
        if (sub.vertexBuffer == nullptr)
            continue;
        lods.Remove(sub.centre.x, sub.centre.z);
        m_renderer->ReturnVertexBuffer(sub.vertexBuffer);
        sub.vertexBuffer = nullptr;
    }
    DestroyInstance(tile.clump);
    tile.clump = nullptr;
    tile.valid = false;
}

void QuadLevelDynamic::ReleaseTiles() {
    for (QuadDynamicTile*& tile : m_tiles) {
        if (tile == nullptr)
            continue;
        ReleaseTile(*tile);
        delete tile;
        tile = nullptr;
    }
    for (auto& entry : m_pending)
        DestroyInstance(entry.value);
    m_pending.Clear();
    delete m_twin;
    m_twin = nullptr;
}

// The cell is in terrain-local units, not tiles; the arithmetic shift rounds down, so with s = 8 x
// = -1 falls in tile -1, not 0. The m_drawable test keeps a move that has not been committed in
// full alive.
bool QuadLevelDynamic::NeedsRebuild(TerrainCell cell) {
    const int32_t s = Shift();
    return (cell.x >> s) != m_centre.x || (cell.z >> s) != m_centre.z || !m_pending.IsEmpty() ||
           !(m_drawable == m_window) || (m_twin != nullptr && m_twin->NeedsRebuild(cell));
}

bool QuadLevelDynamic::Rebuild(TerrainCell cell, bool commit) {
    if (!NeedsRebuild(cell))
        return true;
    // The twin moves with the same arguments before this level's own work. Its answer is merged in
    // at the end, so a twin still loading does not stop this level from starting its loads.
    const bool twinReady = m_twin == nullptr || m_twin->Rebuild(cell, commit);
    const int32_t s = Shift();
    const int32_t cx = cell.x >> s, cz = cell.z >> s;
    const QuadWindow next = WindowAround(cx, cz);
    // The first move starts from the −2^31 of Init: in 64 bits.
    const int64_t dx = int64_t(next.x0) - m_window.x0, dz = int64_t(next.z0) - m_window.z0;
    // Windows are four tiles wide, so a shift of 4 or more on either axis leaves no tile in common
    // and nothing can be kept.
    const bool far = dx > 3 || dx < -3 || dz > 3 || dz < -3;
    const bool changed = !(next == m_drawable) || !m_pending.IsEmpty() || !(TerrainCell{cx, cz} == m_centre);

    // The pending clumps move aside and those still wanted are claimed back below. What remains in
    // oldPending belongs to cells no longer asked for and is destroyed at the end.
    HashTable<CellKey, RsClumpInstance*> oldPending(std::move(m_pending));
    m_pending = HashTable<CellKey, RsClumpInstance*>(kMEMTAG_Terrain);
    m_pending.Reserve(oldPending.Count());
    Array<RsClumpInstance*> releases(kMEMTAG_Terrain);
    bool ready = true;
    const QuadWindow before = m_window;

    // A committed jump refills all 16 slots at once with phase 0 and does not wait for loads.
    // Clumps parked by a preparing pass are not reused here, but they live until the new ones have
    // been requested.
    if (far && commit) {
        m_centre = {cx, cz};
        m_window = next;
        m_phaseX = m_phaseZ = 0;
        for (int32_t i = 0; i < kSide; ++i)
            for (int32_t j = 0; j < kSide; ++j) {
                QuadDynamicTile& tile = *m_tiles[kSide * i + j];
                if (tile.valid) {
                    // The old clump is taken out of the tile so that ReleaseTile does not destroy
                    // it. It goes after the new requests, so resources shared by old and new tiles
                    // keep a user throughout.
                    releases.PushBack(tile.clump);
                    tile.clump = nullptr;
                }
                ReleaseTile(tile);
                SetUpTile({next.x0 + j, next.z0 + i}, tile, nullptr);
                if (m_twin == nullptr && tile.valid && tile.clump != nullptr && tile.heightfield.IsValid()) {
                    tile.clump->AddMember(tile.heightfield);
                    tile.heightfield.RequestAtClass(1, Heightfield::StaticRsDescriptor());
                }
            }
    } else if (changed) {
        // The phase turns the torus so that surviving tiles keep their slots. Moving x0 from 0 to
        // 2 at phase 0 gives px = 2: slots 2 and 3 still stand for x = 2 and 3, while slots 0 and
        // 1 take 4 and 5.
        const int32_t px = Mod4(int64_t(m_phaseX) + dx + 4), pz = Mod4(int64_t(m_phaseZ) + dz + 4);
        for (int32_t i = 0; i < kSide; ++i)
            for (int32_t j = 0; j < kSide; ++j) {
                QuadDynamicTile& tile = *m_tiles[kSide * i + j];
                if (tile.valid && next.Contains(tile.cell.x, tile.cell.z))
                    continue;
                const TerrainCell target{next.x0 + ((4 - px) + j) % 4, next.z0 + ((4 - pz) + i) % 4};
                RsClumpInstance* instance = nullptr;
                if (RsClumpInstance** held = oldPending.Find(Key(target))) {
                    instance = *held;
                    oldPending.Remove(Key(target));
                } else {
                    instance = MakeInstance(target);
                }
                // Null counts as loaded. A preparing pass parks even a finished clump in
                // m_pending, which keeps NeedsRebuild true until a committing pass claims it.
                if (instance == nullptr || instance->IsLoaded()) {
                    if (!commit) {
                        m_pending.Set(Key(target), instance);
                    } else {
                        if (tile.valid) {
                            releases.PushBack(tile.clump);
                            tile.clump = nullptr;
                        }
                        ReleaseTile(tile);
                        SetUpTile(target, tile, instance);
                    }
                } else {
                    ready = false;
                    instance->Request(1);
                    m_pending.Set(Key(target), instance);
                }
            }
        // Centre, window and phase advance together, and not before every entering tile is in
        // place. After a partial commit the old values stay, so the next call computes the same
        // slots and skips the tiles already set.
        if (commit && m_pending.IsEmpty()) {
            m_centre = {cx, cz};
            m_window = next;
            m_phaseX = px;
            m_phaseZ = pz;
        }
    }

    for (auto& entry : oldPending)
        DestroyInstance(entry.value);
    for (RsClumpInstance* instance : releases)
        DestroyInstance(instance);

    // What both the window before and the one asked for hold; a move
    // committed in full makes them the same.
    QuadWindow drawable{std::max(before.x0, next.x0), std::max(before.z0, next.z0), std::min(before.x1, next.x1),
                        std::min(before.z1, next.z1)};
    // A move from [0, 4) to [2, 6) draws [2, 4) while tiles are pending and [2, 6) once committed.
    if (m_window == next)
        drawable = next;
    // Without overlap this one-cell rectangle is used. Tile coordinates come from an int32 shifted
    // right by at least 6, so none reaches INT32_MIN, and being one cell wide it never equals a
    // real window.
    if (drawable.x1 <= drawable.x0 || drawable.z1 <= drawable.z0)
        drawable = {INT32_MIN, INT32_MIN, INT32_MIN + 1, INT32_MIN + 1};
    m_drawable = drawable;
    return ready && twinReady;
}

void QuadLevelDynamic::Submit(RenderContext* context, SceneFrame& frame, const vec3& focus, const QuadWindow&,
                              const Frustum& frustum) {
    QuadWindow rect = m_drawable;
    // With a twin this level keeps to the 3 × 3 cells around the centre: for centre 5 the range is
    // [4, 7), clipped to m_drawable. The twin receives that rectangle as its exclusion, so both
    // must use the same one.
    if (m_twin != nullptr) {
        // In 64 bits: the centre starts at 2^31 − 1.
        rect.x0 = int32_t(std::max<int64_t>(rect.x0, int64_t(m_centre.x) - 1));
        rect.z0 = int32_t(std::max<int64_t>(rect.z0, int64_t(m_centre.z) - 1));
        rect.x1 = int32_t(std::min<int64_t>(rect.x1, int64_t(m_centre.x) + 2));
        rect.z1 = int32_t(std::min<int64_t>(rect.z1, int64_t(m_centre.z) + 2));
        ++m_renderer->submitDepth;
        m_twin->Submit(context, frame, focus, rect, frustum);
        --m_renderer->submitDepth;
    }
    SubmitTiles(frame, focus, rect, frustum);
}

void QuadLevelDynamic::SubmitTiles(SceneFrame& frame, const vec3& focus, const QuadWindow& rect,
                                   const Frustum& frustum) {
    Rs_InstanceMgr* resources = Rs_InstanceMgr::Get();
    for (QuadDynamicTile* tile : m_tiles) {
        if (tile == nullptr || !tile->valid || tile->mismatched || !rect.Contains(tile->cell.x, tile->cell.z))
            continue;
        const RndTileData* data = tile->renderTileData.GetIfResident();
        // The instance lock keeps the samples while the sub-tiles read them.
        const Heightfield* heights =
            data != nullptr && resources != nullptr && tile->heightfield.IsValid() &&
                    resources->IsValidRow(tile->heightfield.Row())
                ? static_cast<const Heightfield*>(resources->LockIfLoaded(tile->heightfield.Row()))
                : nullptr;
        if (heights != nullptr) {
            const int32_t size = GetTileSize();
            // Samples, heightfield side and border runs must all fit the tile size before
            // sub-tiles index into them. The flag drops the tile from later frames, so the warning
            // appears once until SetUpTile clears it.
            if (heights->samples == nullptr || int32_t(heights->side) != size || int64_t(data->t) != size) {
                tile->mismatched = true;
                LogMismatch(*tile, *heights, *data, size);
            } else {
                // These pointers hold for the length of SubmitTile; they are cleared before the
                // unlock so that no sub-tile can reach samples that may then go away.
                tile->data = data;
                tile->heights = heights;
                SubmitTile(*tile, frame, focus, frustum);
                tile->data = nullptr;
                tile->heights = nullptr;
            }
            tile->heightfield.Unlock();
            continue;
        }
        // The twin was told to leave this cell out, so its tile is drawn here directly. Without a
        // twin the cell stays empty and the load is asked for again.
        if (m_twin != nullptr) {
            if (const QuadStaticTile* stand = m_twin->FindTile(tile->cell.x, tile->cell.z))
                CreateQuadTileStaticSnapshot(*stand, frame, focus);
        } else if (tile->clump != nullptr) {
            tile->clump->Request(1);
        }
    }
}

void QuadLevelDynamic::SubmitTile(QuadDynamicTile& tile, SceneFrame& frame, const vec3& focus,
                                  const Frustum& frustum) {
    const RndTileData& data = *tile.data;
    Rs_Descriptor& texture = Texture::StaticRsDescriptor();
    // Textures and materials are requested before the culling tests, so a tile out of view is
    // already loading when the camera turns to it.
    data.combinedBlend.RequestAtClass(1, texture);
    data.occlusion.RequestAtClass(1, texture);
    data.macro.RequestAtClass(1, texture);
    // Repeats each frame until all blend materials are resident. The search in materialRefs keeps
    // a texture shared by two blends, or met again on a retry, to one reference, matching the
    // single release in ReleaseTile.
    if (!tile.materialsReferenced) {
        bool all = true;
        for (const TerrainBlendData& blend : data.blends) {
            const TerrainMaterial* material = blend.material.GetIfResident();
            if (material == nullptr) {
                blend.material.RequestAtClass(1, TerrainMaterial::StaticRsDescriptor());
                all = false;
                continue;
            }
            for (const RsRef<Texture>* ref : {&material->diffuseTexture, &material->normalTexture}) {
                const uint32_t handle = ref->Value();
                if (!ref->IsValid() || std::find(tile.materialRefs.begin(), tile.materialRefs.end(), handle) !=
                                           tile.materialRefs.end())
                    continue;
                RenderResidency::AddRefs(1, &handle);
                tile.materialRefs.PushBack(handle);
            }
        }
        tile.materialsReferenced = all;
    }
    if (!frustum.IntersectsBox(tile.bounds))
        return;
    // An includer count of zero means no restriction, not that nothing is drawn.
    if (frame.includerCount > 0 && !OverlapsAnyBox(tile.bounds, frame.includerBoxes, frame.includerCount))
        return;
    for (QuadSubTile& sub : tile.subTiles)
        sub.Submit(frame, focus, frustum);
}

// Marks sub-tiles of invalid tiles too, which does no harm because SubmitTiles skips those and
// SetUpTile makes new ones.
void QuadLevelDynamic::InvalidateGeometry() {
    for (QuadDynamicTile* tile : m_tiles)
        if (tile != nullptr)
            for (QuadSubTile& sub : tile->subTiles)
                sub.dirty = true;
}

}  // namespace Yx
