// The tile grid: records, activation, stitching, navigation links and eviction.
#include <cmath>

#include "navigation/hlg_tile.h"
#include "physics/terrain/stitched_height_field.h"
#include "resources/rs_clump.h"
#include "world/level/level.h"
#include "world/level/terrain_tile.h"
#include "world/level/tile_manager.h"
#include "world/level/tile_manager_internal.h"

namespace Yx {

const TileManager::TileRecord* TileManager::FindRecord(int32_t column, int32_t row) const {
    TileRecord* const* found = m_tiles.Find(TileKeyOf(column, row));
    return found != nullptr ? *found : nullptr;
}

// Records without tile data are counted too, since ActivateTile sets the flag whether or not a
// terrain was made.
uint32_t TileManager::ActiveCount() const {
    uint32_t count = 0;
    for (const auto& entry : m_tiles)
        count += (entry.value->flags & kTile_Active) != 0 ? 1 : 0;
    return count;
}

// Inside the active square the grid alone decides: an empty cell gives null even if m_tiles holds
// a record there. Elsewhere the map is searched.
TerrainTile* TileManager::GetTerrainTile(int32_t column, int32_t row) const {
    if (m_centreColumn != kNoCentre) {
        const int64_t dc = int64_t(column) - m_centreColumn;
        const int64_t dr = int64_t(row) - m_centreRow;
        if (dc >= -m_radius && dc <= m_radius && dr >= -m_radius && dr <= m_radius) {
            // Cells are stored column by column, offset by the radius so that indices start at
            // zero. With radius 1, dc = -1 and dr = 0 give cell 1.
            const TileRecord* record =
                m_grid[size_t((dc + m_radius) * GridSide() + dr + m_radius)];
            return record != nullptr ? record->terrain : nullptr;
        }
    }
    const TileRecord* record = FindRecord(column, row);
    return record != nullptr ? record->terrain : nullptr;
}

PhysicsTerrainTile* TileManager::GetTileObject(int32_t column, int32_t row) const {
    return GetTerrainTile(column, row);
}

// The variant for the level's current state wins over the base tile. The state is read from the
// level, not from m_gameState, so the two must be changed together.
const TileData* TileManager::GetTileData(int32_t column, int32_t row) const {
    const LevelData* data = m_level != nullptr ? m_level->Data() : nullptr;
    if (data == nullptr)
        return nullptr;
    if (const TileData* variant = data->FindStateTileData(m_level->GameState(), column, row))
        return variant;
    return data->aggregateTiles.Find({column, row});
}

// Tests a tile against the window around (c0, r0). In a non-zero mode the window grows by one
// column and one row on the sides picked by flags: radius 1 with flags 1 covers column offsets -1
// to 2 and row offsets -2 to 1. Without a centre nothing is inside, so EvictTiles then drops every
// record.
bool TileManager::InWindow(uint32_t flags, int32_t column, int32_t row, int32_t c0, int32_t r0) const {
    if (c0 == kNoCentre || r0 == kNoCentre)
        return false;
    int64_t lowC = -m_radius;
    int64_t highC = m_radius;
    int64_t lowR = -m_radius;
    int64_t highR = m_radius;
    if (m_mode != 0) {
        if (flags & 1u)
            ++highC;
        else
            --lowC;
        if (flags & 2u)
            ++highR;
        else
            --lowR;
    }
    const int64_t dc = int64_t(column) - c0;
    const int64_t dr = int64_t(row) - r0;
    return dc >= lowC && dc <= highC && dr >= lowR && dr <= highR;
}

// Returns the record at this position, making it if needed, or null when the position is too far
// outside the level. With columns 0 to 9 and a precache radius of 2, columns -2 to 11 are
// accepted. Without level data the range is not checked and the record gets null data.
TileManager::TileRecord* TileManager::CreateTileRecord(bool noActivation, int32_t column, int32_t row) {
    if (const LevelData* data = m_level != nullptr ? m_level->Data() : nullptr) {
        // Nothing beyond the level and its precache margin gets a record.
        const int64_t p = m_precacheRadius;
        if (column < data->xRange.min - p || column > data->xRange.max + p || row < data->zRange.min - p ||
            row > data->zRange.max + p)
            return nullptr;
    }
    // This is the plain active square, without the extra quadrant side of InWindow. It picks
    // request class 2 over 1 and marks the record as already requested, so ActivateTile does not
    // ask again.
    const bool inWindow = m_centreColumn != kNoCentre && std::abs(int64_t(column) - m_centreColumn) <= m_radius &&
                          std::abs(int64_t(row) - m_centreRow) <= m_radius;
    const uint32_t key = TileKeyOf(column, row);
    if (TileRecord* const* existing = m_tiles.Find(key))
        return *existing;
    auto* record = new TileRecord;
    record->flags = kTile_PlacedPending;
    record->column = column;
    record->row = row;
    record->data = GetTileData(column, row);
    record->requestedActive = inWindow;
    m_tiles.Insert(key, record);
    MakeTileGroups(*record, inWindow ? 2 : 1);
    if (inWindow && !noActivation)
        ActivateTile(*record);
    return record;
}

void TileManager::CreateTileAt(const vec3& point) {
    int32_t column = 0;
    int32_t row = 0;
    if (TileOf(point, &column, &row) && GetTerrainTile(column, row) == nullptr)
        CreateTileRecord(false, column, row);
}

// Brings a record to life: terrain first, then stitching, static objects and navigation, which all
// need that terrain. The active flag is set even when there is no tile data, so a repeated call
// returns at once.
void TileManager::ActivateTile(TileRecord& record) {
    if (record.flags & kTile_Active)
        return;
    if (record.data != nullptr && record.terrain == nullptr) {
        record.terrain = new TerrainTile(record.data, record.column, record.row, this);
        // The position is the grid origin plus index times tile size: origin x -100, column 3 and
        // size 64 give x = 92.
        record.terrain->Activate(vec3(m_gridOrigin.x + float(record.column) * m_tileSize.x, m_gridOrigin.y,
                                      m_gridOrigin.z + float(record.row) * m_tileSize.z));
        TilesChanged();
    }
    // A record made at the lower class, such as one from PrecacheRing, is raised to class 2 here,
    // once.
    if (!record.requestedActive) {
        if (record.loadGroup != nullptr)
            record.loadGroup->Request(2);
        if (record.prefetchGroup != nullptr)
            record.prefetchGroup->Prefetch(2);
        record.requestedActive = true;
    }
    if (record.terrain != nullptr) {
        Stitch(record);
        record.terrain->CreateStaticObjects();
        LinkNavTile(record);
    }
    // The pending flag leaves the placed entities to FinishActivatedTiles.
    record.flags |= kTile_Active | kTile_PlacedPending;
}

// Joins the tile's navigation to its active neighbours, in both directions, and then activates it.
// Inactive neighbours are skipped; they make the link themselves when their own turn comes.
void TileManager::LinkNavTile(TileRecord& record) {
    HLGTile* nav = record.terrain != nullptr ? record.terrain->NavTile() : nullptr;
    if (nav == nullptr || nav->IsActive())
        return;
    NavSearchBracket bracket;
    for (int32_t dc = -1; dc <= 1; ++dc) {
        for (int32_t dr = -1; dr <= 1; ++dr) {
            // Offsets that have no slot yield a negative number and are passed over.
            const int32_t slot = HLGTile::NeighbourSlot(dc, dr);
            const TileRecord* other = slot >= 0 ? FindRecord(record.column + dc, record.row + dr) : nullptr;
            HLGTile* neighbour = other != nullptr && other->terrain != nullptr ? other->terrain->NavTile() : nullptr;
            if (neighbour == nullptr || !neighbour->IsActive())
                continue;
            nav->SetNeighbour(slot, neighbour);
            neighbour->SetNeighbour(HLGTile::OppositeSlot(slot), nav);
        }
    }
    if (nav->Activate())
        return;
    // Left inactive (the graph's active limit): no active tile may keep a
    // link to it, since it can be unregistered while they live.
    for (int32_t slot = 0; slot < HLGTile::kNeighbourCount; ++slot) {
        if (HLGTile* neighbour = nav->Neighbour(slot)) {
            // The neighbour's link is cleared only if it still points at this tile.
            if (neighbour->Neighbour(HLGTile::OppositeSlot(slot)) == nav)
                neighbour->SetNeighbour(HLGTile::OppositeSlot(slot), nullptr);
            nav->SetNeighbour(slot, nullptr);
        }
    }
}

// Must run while the terrain exists, since the navigation tile is reached through it.
void TileManager::DeactivateNavTile(TileRecord& record) {
    HLGTile* nav = record.terrain != nullptr ? record.terrain->NavTile() : nullptr;
    if (nav == nullptr || !nav->IsActive())
        return;
    NavSearchBracket bracket;
    nav->Deactivate();
}

// Connects height fields across tile borders. A shape stores its neighbours at +X, +Z and the +X+Z
// corner, so tiles on the lower side receive a pointer to this one, and this one receives pointers
// to those on the higher side. The two mixed corners, (-1, 1) and (1, -1), need no link. The
// record must have a terrain.
void TileManager::Stitch(TileRecord& record) {
    YxStitchedSampledHeightFieldShape* own = record.terrain->Shape();
    if (own == nullptr)
        return;
    for (int32_t dc = -1; dc <= 1; ++dc) {
        for (int32_t dr = -1; dr <= 1; ++dr) {
            if (dc == 0 && dr == 0)
                continue;
            const TileRecord* other = FindRecord(record.column + dc, record.row + dr);
            YxStitchedSampledHeightFieldShape* shape =
                other != nullptr && other->terrain != nullptr ? other->terrain->Shape() : nullptr;
            if (shape == nullptr)
                continue;
            // For tile (5,5), the tile at (4,4) gets it as its corner neighbour.
            if (dc == -1 && dr == -1)
                shape->SetNeighbourXZ(own);
            else if (dc == -1 && dr == 0)
                shape->SetNeighbourX(own);
            else if (dc == 0 && dr == -1)
                shape->SetNeighbourZ(own);
            else if (dc == 0 && dr == 1)
                own->SetNeighbourZ(shape);
            else if (dc == 1 && dr == 0)
                own->SetNeighbourX(shape);
            else if (dc == 1 && dr == 1)
                own->SetNeighbourXZ(shape);
        }
    }
}

// Undoes the half of Stitch that lives in other shapes: the three lower neighbours stop pointing
// here. This shape's own pointers go when it is deleted, so they are not reset.
void TileManager::Unstitch(TileRecord& record) {
    const auto shapeAt = [&](int32_t dc, int32_t dr) -> YxStitchedSampledHeightFieldShape* {
        const TileRecord* other = FindRecord(record.column + dc, record.row + dr);
        return other != nullptr && other->terrain != nullptr ? other->terrain->Shape() : nullptr;
    };
    if (YxStitchedSampledHeightFieldShape* shape = shapeAt(-1, -1))
        shape->SetNeighbourXZ(nullptr);
    if (YxStitchedSampledHeightFieldShape* shape = shapeAt(-1, 0))
        shape->SetNeighbourX(nullptr);
    if (YxStitchedSampledHeightFieldShape* shape = shapeAt(0, -1))
        shape->SetNeighbourZ(nullptr);
}

// Takes the terrain down but keeps the record and its resource groups, so the tile can be
// activated again. Navigation and physics let go before the terrain they belong to is deleted.
void TileManager::DeactivateTile(TileRecord& record) {
    if ((record.flags & kTile_Active) == 0)
        return;
    if (record.terrain != nullptr) {
        DeactivateNavTile(record);
        record.terrain->DetachFromPhysics();
        delete record.terrain;
        record.terrain = nullptr;
        TilesChanged();
    }
    // Besides the active flag this drops a pending placement or reload, neither of which has a
    // terrain to work on any more.
    record.flags = 0;
}

// Works in two passes: all records are created first, which sends out their load requests, and
// only then are the terrains built. Positions beyond the level's margin yield no record and count
// as neither created nor reused.
void TileManager::PopulateActiveGrid() {
    if (m_centreColumn == kNoCentre)
        return;
    NavSearchBracket bracket;
    uint32_t created = 0;
    uint32_t reused = 0;
    for (int32_t dc = -m_radius; dc <= m_radius; ++dc) {
        for (int32_t dr = -m_radius; dr <= m_radius; ++dr) {
            if (FindRecord(m_centreColumn + dc, m_centreRow + dr) != nullptr)
                ++reused;
            else if (CreateTileRecord(true, m_centreColumn + dc, m_centreRow + dr) != nullptr)
                ++created;
        }
    }
    for (int32_t dc = -m_radius; dc <= m_radius; ++dc) {
        for (int32_t dr = -m_radius; dr <= m_radius; ++dr) {
            TileRecord* const* found = m_tiles.Find(TileKeyOf(m_centreColumn + dc, m_centreRow + dr));
            // The cell of a tile without a record is not written and keeps what it held before.
            if (found == nullptr)
                continue;
            ActivateTile(**found);
            Cell(dc, dr) = *found;
            if ((*found)->terrain != nullptr)
                (*found)->terrain->UpdatePositionFromBody();
        }
    }
    m_debugText = String::Format("PopulateActiveGrid (c %d/r %d)", int32_t(created), int32_t(reused));
}

// Removes all records, or those outside the window around (c0, r0), and returns how many went.
// Keys are gathered first so that m_tiles is not changed while it is being walked.
uint32_t TileManager::EvictTiles(uint32_t flags, bool all, int32_t c0, int32_t r0) {
    m_lock.Enter();
    Array<uint32_t> keys;
    for (const auto& entry : m_tiles)
        if (all || !InWindow(flags, entry.value->column, entry.value->row, c0, r0))
            keys.PushBack(entry.key);
    Array<TileRecord*> evicted;
    for (uint32_t key : keys) {
        evicted.PushBack(*m_tiles.Find(key));
        m_tiles.Remove(key);
    }
    if (!evicted.IsEmpty()) {
        NavSearchBracket bracket;
        for (TileRecord* record : evicted) {
            // The grid holds plain pointers to records, so cells naming this one are cleared
            // before it is deleted.
            for (TileRecord*& cell : m_grid)
                if (cell == record)
                    cell = nullptr;
            if (record->terrain != nullptr)
                Unstitch(*record);
            DeactivateTile(*record);
            // The groups must go before the resources are given back, because rows they still
            // reference would stay loaded.
            FreeTileGroups(*record);
            if (record->data != nullptr)
                GiveBackTileResources(*record->data);
            delete record;
        }
    }
    if (all)
        ClearGrid();
    m_lock.Leave();
    RemoveDanglingTileResources(all);
    return evicted.Count();
}

// Creates records just outside the active square so that their resources load ahead at class 1,
// without activating them. The InWindow test narrows the ring to the side the quadrant points to:
// radius 1, precache radius 3 and quadrant 3 in a non-zero mode leave a 4 by 4 window less the 3
// by 3 square, 7 tiles. In mode 0 the window equals the square and nothing is added.
void TileManager::PrecacheRing() {
    if (m_centreColumn == kNoCentre)
        return;
    for (int32_t dc = -m_precacheRadius; dc <= m_precacheRadius; ++dc) {
        for (int32_t dr = -m_precacheRadius; dr <= m_precacheRadius; ++dr) {
            if (std::abs(dc) <= m_radius && std::abs(dr) <= m_radius)
                continue;
            const int64_t column = int64_t(m_centreColumn) + dc;
            const int64_t row = int64_t(m_centreRow) + dr;
            if (std::abs(column) > LevelData::kMaxTileCoordinate || std::abs(row) > LevelData::kMaxTileCoordinate)
                continue;
            if (InWindow(m_quadrant, int32_t(column), int32_t(row), m_centreColumn, m_centreRow) &&
                FindRecord(int32_t(column), int32_t(row)) == nullptr)
                CreateTileRecord(false, int32_t(column), int32_t(row));
        }
    }
}

// Second half of activation: creates the placed entities of grid tiles still marked pending, then
// clears the mark so they are made once per activation.
void TileManager::FinishActivatedTiles() {
    for (TileRecord* record : m_grid) {
        if (record == nullptr || record->terrain == nullptr || (record->flags & kTile_PlacedPending) == 0)
            continue;
        record->terrain->CreatePlacedEntities();
        record->flags &= ~kTile_PlacedPending;
    }
}

void TileManager::ClearGrid() {
    for (TileRecord*& cell : m_grid)
        cell = nullptr;
}

// Distances are taken from the centre passed in, not from m_centreColumn and m_centreRow. Records
// stay in the map and the grid; just their terrains go.
void TileManager::DeactivateOutside(int32_t column, int32_t row) {
    for (TileRecord* record : m_grid) {
        if (record == nullptr || record->terrain == nullptr)
            continue;
        if (std::abs(int64_t(record->column) - column) > m_radius || std::abs(int64_t(record->row) - row) > m_radius)
            DeactivateTile(*record);
    }
}

}  // namespace Yx
