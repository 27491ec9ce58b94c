// Moving the tile window and the world's origin with the point it follows.
#include <algorithm>
#include <cmath>

#include "net/current_session.h"
#include "net/game_session.h"
#include "object/entity/entity_partition.h"
#include "object/entity/sync_trace_hooks.h"
#include "platform/physkit/pk_world.h"
#include "world/level/level_data.h"
#include "world/level/tile_manager.h"
#include "world/level/tile_manager_internal.h"

namespace Yx {

// Rounds to the nearest tile, so a tile reaches half a tile either side of its centre, offset by
// half a cell. The bias of 1000 keeps the sum positive before the integer conversion, so negative
// places round like positive ones: with tile size 100, cell size 2 and grid origin 0, x = -60
// gives -0.61 + 1000.5 = 999.89, hence 999 and column -1. On NaN the outputs stay unwritten.
bool TileManager::TileOf(const vec3& point, int32_t* column, int32_t* row) const {
    const auto axis = [](float p, float origin, float cell, float tile) -> int32_t {
        const float at = (p - origin - cell * 0.5f) / tile + 1000.0f + 0.5f;
        // Widened to 64 bits because a saturated INT32_MIN less 1000 would overflow 32 bits.
        const int64_t index = int64_t(FloatToInt32Saturating(at)) - 1000;
        return int32_t(std::clamp<int64_t>(index, -LevelData::kMaxTileCoordinate, LevelData::kMaxTileCoordinate));
    };
    const float x = (point.x - m_gridOrigin.x - m_cellX * 0.5f) / m_tileSize.x;
    const float z = (point.z - m_gridOrigin.z - m_cellZ * 0.5f) / m_tileSize.z;
    if (std::isnan(x) || std::isnan(z))
        return false;
    *column = axis(point.x, m_gridOrigin.x, m_cellX, m_tileSize.x);
    *row = axis(point.z, m_gridOrigin.z, m_cellZ, m_tileSize.z);
    return true;
}

// Hysteresis for a step to a neighbouring tile: the point must pass the shared border by a tenth
// of a tile, so moving along a border does not shift the world back and forth. With tile size 100
// and grid origin 0, going from column 0 to 1 needs x above about 60, and coming back needs x
// below about 40. On a diagonal step, one axis past its band is enough.
bool TileManager::NeedsShift(int32_t oldColumn, int32_t oldRow, int32_t column, int32_t row, const vec3& p) const {
    if (oldColumn == kNoCentre || oldRow == kNoCentre)
        return true;
    if (oldColumn == column && oldRow == row)
        return false;
    const int64_t dc = int64_t(column) - oldColumn;
    const int64_t dr = int64_t(row) - oldRow;
    if (dc > 1 || dc < -1 || dr > 1 || dr < -1)
        return true;
    const float tx = m_tileSize.x;
    const float tz = m_tileSize.z;
    if (oldColumn < column && p.x > float(column) * tx - tx / 2 + 0.1f * tx + m_gridOrigin.x - 0.00001f)
        return true;
    if (oldColumn > column && p.x < float(oldColumn) * tx - tx / 2 + m_gridOrigin.x - 0.1f * tx + 0.00001f)
        return true;
    if (oldRow < row && p.z > float(row) * tz - tz / 2 + 0.1f * tz + m_gridOrigin.z - 0.00001f)
        return true;
    if (oldRow > row && p.z < float(oldRow) * tz - tz / 2 + m_gridOrigin.z - 0.1f * tz + 0.00001f)
        return true;
    return false;
}

// Value 1 marks the +x side of the centre and value 2 the +z side; within the margin a bit keeps
// its incoming value. With centre.x = 100, x = 121 sets the x bit, 90 then leaves it set and 79
// clears it.
uint32_t TileManager::FlagsFor(const vec3& point, const vec3& centre, uint32_t flags) const {
    if (point.x < centre.x - kQuadrantMargin)
        flags &= ~1u;
    else if (point.x > centre.x + kQuadrantMargin)
        flags |= 1u;
    if (point.z < centre.z - kQuadrantMargin)
        flags &= ~2u;
    else if (point.z > centre.z + kQuadrantMargin)
        flags |= 2u;
    return flags;
}

void TileManager::UpdateCenter(const vec3& point) {
    SetCenter(point, true);
    FinishActivatedTiles();
    // Tested after SetCenter, which may just have applied a new mode.
    if (m_mode == 0)
        UnloadObjectData();
}

void TileManager::SetCenter(const vec3& given, bool precache) {
    vec3 point = given;
    if (m_pending) {
        // A pending request replaces the caller's point and goes through in either mode.
        point = m_pendingCentre;
    } else if (m_mode != 1) {
        UpdateNearTiles();
        return;
    }
    int32_t column = 0;
    int32_t row = 0;
    // With a request pending, this exit leaves m_pending set, so the next call tries it again.
    if (!TileOf(point, &column, &row))
        return;  // a NaN focus leaves the centre where it is
    if (!m_pending && !NeedsShift(m_centreColumn, m_centreRow, column, row, point)) {
        const uint32_t flags = FlagsFor(point, m_origin, m_quadrant);
        // The centre tile stays, but the point has crossed to another side of it, so eviction and
        // the precache ring are redone for the new quadrant.
        if (flags != m_quadrant) {
            m_quadrant = flags;
            EvictTiles(flags, false, m_centreColumn, m_centreRow);
            PrecacheRing();
        }
    } else {
        GameSession* session = GetCurrentGameSession();
        const bool wasBusy = session != nullptr && session->SetBusy(true);
        ShiftTiles(point, precache, column, row);
        if (session != nullptr)
            session->SetBusy(wasBusy);
    }
    if (m_pending) {
        // The shift above still ran in the old mode: going from 1 to 0, the origin makes its last
        // move to the requested point before it is fixed.
        if (m_requestedMode != m_mode) {
            if (m_mode == 0)
                PrefetchObjectData();
            m_mode = m_requestedMode;
            if (m_mode == 0)
                EvictTiles(m_quadrant, false, m_centreColumn, m_centreRow);
        }
        m_pending = false;
    }
    UpdateNearTiles();
}

void TileManager::ShiftTiles(const vec3& point, bool precache, int32_t column, int32_t row) {
    EntityWorld* game = GameEntityWorld();
    SimWorld* sim = game != nullptr ? SimWorld::Of(game) : nullptr;
    // The job pool is drained first, so no job still runs while tiles and the origin change under
    // it.
    if (sim != nullptr)
        sim->Pool().HelpUntilIdle();
    if (IsSyncTraced(game)) {
        String text;
        for (int32_t value : {m_centreColumn, m_centreRow, column, row})
            AppendSyncTraceHex(text, uint32_t(value));
        WriteSyncTraceLine(game, "Shifting tiles", text.CStr());
        String centre;
        AppendTraceVector(centre, point);
        centre.Append(m_mode == 0 ? " true" : " false");
        WriteSyncTraceLine(game, "New center", centre.CStr());
    }
    // The level's first centring makes the partition, before it populates
    // the window: whatever the tiles create is then inserted as it joins,
    // however soon its resources arrive.
    EntityPartition* partition = sim != nullptr ? sim->GetEntityPartition() : nullptr;
    if (sim != nullptr && partition == nullptr)
        partition = sim->GetOrCreateEntityPartition(m_origin, m_radius, m_tileSize.x);
    // True when this call places the hold; one already in place is left for its holder to lift.
    const bool held = partition != nullptr && !partition->IsHeld();
    if (held)
        partition->SetHold(true);
    const vec3 centre(float(column) * m_tileSize.x + m_gridOrigin.x, 0.0f, float(row) * m_tileSize.z + m_gridOrigin.z);
    const uint32_t flags = FlagsFor(point, centre, m_quadrant);
    m_lastShift = ShiftCycles{};
    m_lastShift.at = Stamp();
    m_lock.Enter();
    DeactivateOutside(column, row);
    EvictTiles(flags, false, column, row);
    m_lock.Leave();
    m_lastShift.evict = Stamp() - m_lastShift.at;
    ClearGrid();
    SetCenterTile(column, row);
    m_quadrant = flags;
    const uint64_t populate = Stamp();
    if (!m_populateSuspended)
        PopulateActiveGrid();
    UpdateCenterVisuals(column, row);
    m_lastShift.populate = Stamp() - populate;
    if (PkWorld* kit = KitWorld()) {
        // The kit's box is local while hibernated bounds are in world space, so it is moved by the
        // origin, which SetCenterTile has already updated. A local x range of -500 to 500 with
        // origin x = 200 becomes -299.875 to 699.875 after the shrink.
        Box3 inside = Shifted(kit->GetSettings().broadPhaseBox, m_origin);
        inside.min = inside.min + vec3(kInsideShrink, kInsideShrink, kInsideShrink);
        inside.max = inside.max - vec3(kInsideShrink, kInsideShrink, kInsideShrink);
        const uint64_t wake = Stamp();
        WakeInBox(inside);
        m_lastShift.wake = Stamp() - wake;
    }
    if (partition != nullptr) {
        partition->Shift(m_origin);
        if (held) {
            partition->SetHold(false);
            partition->Update(nullptr);
        }
    }
    if (precache && !m_populateSuspended)
        PrecacheRing();
    m_lastShift.total = Stamp() - m_lastShift.at;
    ++m_shifts;
}

}  // namespace Yx
