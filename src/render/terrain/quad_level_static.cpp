/*
 * Keeps a square window of prebuilt terrain tiles around a centre and passes the visible ones to
 * the frame for drawing. Rebuild moves the window: it looks up the data of entering cells, makes
 * clump instances to load it, and parks them in m_pending until a committing pass puts them into
 * tile slots. Submit then culls the slots and creates snapshots. Texture references live apart
 * from the tiles, keyed by cell in m_residency, so a cell can hold them while it is still pending.
 * Init must succeed before Rebuild, which uses the slots without null checks.
 */
#include "render/terrain/quad_level_static.h"

#include <algorithm>
#include <new>
#include <utility>

#include "core/frustum.h"
#include "render/device/texture.h"
#include "render/scene/mesh_culling.h"
#include "render/scene/render_residency.h"
#include "render/scene/scene_frame.h"
#include "render/terrain/quad_tile_snapshot_create.h"
#include "render/terrain/terrain_renderer.h"
#include "resources/rs_clump.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

namespace {

// The resource of data's name and type (a Texture of the macro tile's
// name), or null.
RsRefBase SameNamed(const RsRefBase& data, Rs_Descriptor& descriptor) {
    const char* name = data.GetName();
    return RsRefBase(name != nullptr ? Rs_ResolveName(name, descriptor) : RsRefBase().Value());
}

}  // namespace

QuadLevelStatic::~QuadLevelStatic() {
    // Must come before the tables are freed: the texture references and pending instances to give
    // back are found through them.
    ReleaseTiles();
    m_residency.Free();
    m_pending.Free();
}

bool QuadLevelStatic::Init(TerrainRenderer* renderer, int32_t index, int32_t b, int32_t c) {
    m_renderer = renderer;
    m_index = index;
    m_b = b;
    m_c = c;
    // After a failed allocation the tiles already made stay in their slots for ReleaseTiles to
    // delete. Slots are overwritten without a delete, so call ReleaseTiles before a second Init.
    for (QuadStaticTile*& tile : m_tiles) {
        tile = new (std::nothrow) QuadStaticTile;
        if (tile == nullptr)
            return false;
        tile->renderer = renderer;
        tile->b = b;
        tile->c = c;
    }
    return true;
}

// The caller owns the result, which carries one user. Null for invalid data or when allocation
// fails.
RsClumpInstance* QuadLevelStatic::MakeInstance(const RsRef<QuadTileData>& data) {
    if (!data.IsValid())
        return nullptr;
    const char* name = data.GetName();
    RsClumpInstance* instance = name != nullptr ? RsClumpInstance::CreateByName(name) : nullptr;
    // The fallback instance gets the same-named texture as a member too, because HoldTextures
    // finds textures by walking the members.
    if (instance == nullptr) {
        instance = new (std::nothrow) RsClumpInstance;
        if (instance == nullptr)
            return nullptr;
        instance->Init("_QuadLevelStatic");
        instance->AddMember(data);
        instance->AddMember(SameNamed(data, Texture::StaticRsDescriptor()));
    }
    instance->AddRef(1);
    return instance;
}

void QuadLevelStatic::DestroyInstance(RsClumpInstance* instance) {
    // The destructor drops the users left.
    delete instance;
}

void QuadLevelStatic::HoldTextures(TerrainCell cell, const RsClumpInstance& instance) {
    // The first call for a cell fixes its set; later passes stop here, so no reference is taken
    // twice.
    if (m_residency.Contains(Key(cell)))
        return;
    Array<uint32_t> held(kMEMTAG_Terrain);
    Rs_Descriptor* texture = &Texture::StaticRsDescriptor();
    for (uint32_t i = 0; i < instance.MemberCount(); ++i) {
        const RsRefBase member = instance.Member(i);
        if (!member.IsValid() || member.GetDescriptor() != texture)
            continue;
        // Members A, B, A give held = {A, B} with one reference each, matching the single release
        // per handle in ReleaseHolds.
        bool already = false;
        for (uint32_t handle : held)
            already = already || handle == member.Value();
        if (already)
            continue;
        const uint32_t handle = member.Value();
        RenderResidency::AddRefs(1, &handle);
        held.PushBack(handle);
    }
    m_residency.Set(Key(cell), std::move(held));
}

// The emptied array makes a second call harmless; removing the table entry is left to the caller.
void QuadLevelStatic::ReleaseHolds(Array<uint32_t>& handles) {
    if (handles.Count() != 0)
        RenderResidency::ReleaseRefs(handles.Data(), handles.Count());
    handles.Clear();
}

void QuadLevelStatic::ReleaseTiles() {
    for (QuadStaticTile*& tile : m_tiles) {
        if (tile == nullptr)
            continue;
        DestroyInstance(tile->clump);
        delete tile;
        tile = nullptr;
    }
    for (auto& entry : m_residency)
        ReleaseHolds(entry.value);
    m_residency.Clear();
    for (auto& entry : m_pending)
        DestroyInstance(entry.value);
    m_pending.Clear();
}

bool QuadLevelStatic::NeedsRebuild(TerrainCell cell) {
    const int32_t s = Shift();
    // The shift rounds down, so with s = 9 cell -1 lies in tile -1, not 0. Leftover pending
    // instances also ask for a rebuild, which finishes or drops them even if the centre has
    // returned.
    return (cell.x >> s) != m_centre.x || (cell.z >> s) != m_centre.z || !m_pending.IsEmpty();
}

RsRef<QuadTileData> QuadLevelStatic::LookupTileData(TerrainCell cell) const {
    if (m_renderer == nullptr)
        return RsRef<QuadTileData>();
    // List k holds cells of 2^k terrain tiles; the scene graph keys tiles in
    // terrain tiles. Counted from the tile size itself (512 units when it is
    // not a power of two), so that tiles of 256 or 1024 units find their
    // own cells too.
    const int32_t k = Shift() - m_renderer->TileShift();
    if (k < 0 || k > 3)
        return RsRef<QuadTileData>();
    // Shifted as unsigned because left-shifting a negative int is undefined before C++20. Only the
    // terrain tile at the cell's minimum corner is then checked for existence.
    const int32_t tx = int32_t(uint32_t(cell.x) << k), tz = int32_t(uint32_t(cell.z) << k);
    if (!m_renderer->HasTerrainTile(tx, tz))
        return RsRef<QuadTileData>();
    const TerrainLevelDesc& level = m_renderer->Level();
    const std::vector<RsRefBase>& list = level.quadTileLevels[k];
    if (list.empty())
        return RsRef<QuadTileData>();
    // In 64 bits, and checked against the list: a cell outside the ranges
    // or a list shorter than its grid answers null.
    // A range narrower than one cell still has its first cell.
    const int64_t columns = std::max<int64_t>((int64_t(level.xMax) - level.xMin + 1) >> k, 1);
    // With xMin = zMin = -4, xMax = 3 and k = 1 there are 4 columns; cell (1, -1) gives tx = 2, tz
    // = -2, column 3, row 1 and index 7.
    const int64_t column = (int64_t(tx) - level.xMin) >> k;
    const int64_t row = (int64_t(tz) - level.zMin) >> k;
    if (column < 0 || column >= columns || row < 0)
        return RsRef<QuadTileData>();
    const int64_t at = column + row * columns;
    if (at >= int64_t(list.size()))
        return RsRef<QuadTileData>();
    return RsRef<QuadTileData>(list[size_t(at)].Value());
}

// Takes over instance: it ends up in tile.clump or is destroyed. The old tile.clump is not
// released here, so callers must move it out first.
void QuadLevelStatic::SetUpTile(TerrainCell cell, QuadStaticTile& tile, RsClumpInstance* instance) {
    tile.valid = false;
    // Set before the lookup, so a cell without data still counts as handled and Rebuild skips the
    // slot next time.
    tile.cell = cell;
    const float size = float(GetTileSize());
    const float wx = float(cell.x) * size + m_renderer->OriginX();
    const float wz = float(cell.z) * size + m_renderer->OriginZ();
    tile.tileData = LookupTileData(cell);
    if (!tile.tileData.IsValid()) {
        DestroyInstance(instance);
        return;
    }
    if (instance == nullptr)
        instance = MakeInstance(tile.tileData);
    tile.clump = instance;
    if (instance != nullptr) {
        instance->AddMember(tile.tileData);
        instance->Request(1);
    }
    const float heightScale = m_renderer->HeightScale();
    tile.bounds = Box3(vec3(wx, 0.0f, wz), vec3(wx + size, heightScale, wz + size));
    // A tile spans 2^m_c steps of 2^m_b units: 3 and 6 would give 64 steps of 8 units, 512 in all,
    // and a uvScale of 1/64.
    const float step = float(int32_t(1) << m_b);
    tile.modelToWorld = Matrix44();
    tile.modelToWorld.m[0][0] = step;
    tile.modelToWorld.m[1][1] = heightScale;
    tile.modelToWorld.m[2][2] = step;
    tile.modelToWorld.m[3][0] = wx;
    tile.modelToWorld.m[3][2] = wz;
    tile.uvScale[0] = tile.uvScale[1] = 1.0f / float(int32_t(1) << m_c);
    tile.valid = true;
}

const QuadStaticTile* QuadLevelStatic::FindTile(int32_t x, int32_t z) const {
    for (const QuadStaticTile* tile : m_tiles)
        if (tile != nullptr && tile->valid && tile->cell == TerrainCell{x, z})
            return tile;
    return nullptr;
}

bool QuadLevelStatic::Rebuild(TerrainCell cell, bool commit) {
    if (!NeedsRebuild(cell))
        return true;
    const int32_t s = Shift();
    const int32_t cx = cell.x >> s, cz = cell.z >> s;
    const QuadWindow next = WindowAround(cx, cz);
    // The first move starts from the −2^31 of Init: in 64 bits.
    const int64_t dx = int64_t(next.x0) - m_window.x0, dz = int64_t(next.z0) - m_window.z0;
    // The window is four cells wide, so a shift of four or more leaves no cell in common.
    const bool far = dx > 3 || dx < -3 || dz > 3 || dz < -3;
    const bool changed = !(next == m_window);

    // Instances still wanted move back into m_pending or into a tile; whatever remains in
    // oldPending is destroyed below.
    HashTable<CellKey, RsClumpInstance*> oldPending(std::move(m_pending));
    m_pending = HashTable<CellKey, RsClumpInstance*>(kMEMTAG_Terrain);
    m_pending.Reserve(oldPending.Count());
    Array<RsClumpInstance*> releases(kMEMTAG_Terrain);
    bool ready = true;

    // Nothing can be reused, so every slot is refilled at once without waiting for loads. Phase 0
    // means slot 4 * i + j holds cell (x0 + j, z0 + i).
    if (far && commit) {
        m_centre = {cx, cz};
        m_window = next;
        m_phaseX = m_phaseZ = 0;
        for (int32_t i = 0; i < kSide; ++i)
            for (int32_t j = 0; j < kSide; ++j) {
                QuadStaticTile& tile = *m_tiles[kSide * i + j];
                releases.PushBack(tile.clump);
                tile.clump = nullptr;
                tile.valid = false;
                SetUpTile({next.x0 + j, next.z0 + i}, tile, nullptr);
            }
    } else if (changed) {
        // The phase keeps each cell in the same slot as the window slides. From x0 = 10 and phase
        // 0, dx = 1 gives px = 1: slot 0 swaps cell 10 for 14, while slots 1 to 3 keep 11 to 13.
        const int32_t px = Mod4(int64_t(m_phaseX) + dx + 4), pz = Mod4(int64_t(m_phaseZ) + dz + 4);
        for (int32_t i = 0; i < kSide; ++i)
            for (int32_t j = 0; j < kSide; ++j) {
                QuadStaticTile& tile = *m_tiles[kSide * i + j];
                if (next.Contains(tile.cell.x, tile.cell.z))
                    continue;
                const TerrainCell target{next.x0 + ((4 - px) + j) % 4, next.z0 + ((4 - pz) + i) % 4};
                RsClumpInstance* instance = nullptr;
                if (RsClumpInstance** held = oldPending.Find(Key(target))) {
                    instance = *held;
                    // Without this removal the cleanup below would destroy an instance now in use.
                    oldPending.Remove(Key(target));
                } else {
                    instance = MakeInstance(LookupTileData(target));
                }
                // A null instance has nothing to load and counts as ready. A preparing pass parks
                // it as well, leaving the visible tiles untouched.
                if (instance == nullptr || instance->IsLoaded()) {
                    if (!commit) {
                        m_pending.Set(Key(target), instance);
                    } else {
                        releases.PushBack(tile.clump);
                        tile.clump = nullptr;
                        tile.valid = false;
                        SetUpTile(target, tile, instance);
                    }
                } else {
                    ready = false;
                    instance->Request(1);
                    m_pending.Set(Key(target), instance);
                }
                if (instance != nullptr)
                    HoldTextures(target, *instance);
            }
        // Slots may be swapped over several passes while others load; centre, window and phase
        // change together only once none is pending.
        if (commit && m_pending.IsEmpty()) {
            m_centre = {cx, cz};
            m_window = next;
            m_phaseX = px;
            m_phaseZ = pz;
        }
    }

    for (auto& entry : oldPending)
        DestroyInstance(entry.value);
    // Old clumps go last, after their replacements have been set up.
    for (RsClumpInstance* instance : releases)
        DestroyInstance(instance);

    // Textures of cells outside both windows are let go.
    Array<CellKey> gone(kMEMTAG_Terrain);
    // Keys are collected first because removing entries would disturb the iteration. Until the
    // commit, both the old and the new window keep their textures.
    for (auto& entry : m_residency)
        if (!m_window.Contains(entry.key.first, entry.key.second) && !next.Contains(entry.key.first, entry.key.second))
            gone.PushBack(entry.key);
    for (const CellKey& key : gone) {
        ReleaseHolds(*m_residency.Find(key));
        m_residency.Remove(key);
    }
    // True means no instance is still loading; after a preparing pass the window itself has not
    // moved.
    return ready;
}

void QuadLevelStatic::Submit(RenderContext* context, SceneFrame& frame, const vec3& focus,
                             const QuadWindow& exclusion, const Frustum& frustum) {
    for (const QuadStaticTile* tile : m_tiles) {
        if (tile == nullptr || !tile->valid)
            continue;
        if (!frustum.IntersectsBox(tile->bounds))
            continue;
        // An includer count of zero means no restriction, not that everything is rejected.
        if (frame.includerCount > 0 && !OverlapsAnyBox(tile->bounds, frame.includerBoxes, frame.includerCount))
            continue;
        // Compared in this level's own cells, so the caller must give the exclusion in tiles of
        // the same size.
        if (exclusion.Contains(tile->cell.x, tile->cell.z))
            continue;
        if (frame.occluderPlanes.Count() != 0 &&
            IsBoxOccluded(frame.occluderPlanes.Data(), tile->bounds, frame.occluderPlanes.Count()))
            continue;
        CreateQuadTileStaticSnapshot(*tile, frame, focus);
    }
}

}  // namespace Yx
