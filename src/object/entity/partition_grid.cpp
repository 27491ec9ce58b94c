/*
 * Turns world positions into integer points around a centre and finds the records near a point.
 * Records live in a table addressed by id, and those in range are mirrored as items in a flat
 * array of x/z cells. Link and Unlink keep the two in step: a record's cell and slot lead to its
 * item, and the item's id leads back. Query reads the items, not the records, so a changed point
 * or radius has to reach both.
 */
#include "object/entity/partition_grid.h"

#include <algorithm>
#include <cmath>

#include "core/assert.h"
#include "core/memory_tag.h"

namespace Yx {

namespace {

// The difference of two saturated values is at most 2^41, so subtracting a centre cannot overflow.
constexpr int64_t kFixedSaturation = int64_t(1) << 40;
// This is 2^31 in fixed point; half of it is exactly kMaxCoordinate, so the largest grid spans the
// whole accepted range.
constexpr float kMaxSide = 131072.0f;

int64_t Clamp64(int64_t value, int64_t low, int64_t high) { return std::min(std::max(value, low), high); }

// Squared Euclidean length in 64 bits; each |d| is at most 2^31 after the
// per-axis test, so the sum of three squares fits in 64 unsigned bits.
uint64_t Square(int64_t d) { return uint64_t(d) * uint64_t(d); }

// Results are gathered as (serial << 32 | id) and sorted; each query thread
// keeps its own scratch.
thread_local Array<uint64_t> t_found(kMEMTAG_TitleMisc);

}  // namespace

int64_t PartitionGrid::ToFixed(float value) {
    // NaN is nowhere: beyond every coordinate, like the infinities.
    if (std::isnan(value))
        return kFixedSaturation;
    // The product is exact in double (a float has 24 significant bits).
    const double scaled = double(value) * double(kFixedOne);
    // Both limits are tested before llround, whose result is unspecified when the value does not
    // fit. Infinities end here too.
    if (scaled >= double(kFixedSaturation))
        return kFixedSaturation;
    if (scaled <= -double(kFixedSaturation))
        return -kFixedSaturation;
    return std::llround(scaled);
}

int32_t PartitionGrid::RadiusToFixed(float radius) {
    // NaN is tested first because ToFixed makes it +2^40, which would clamp to the largest radius
    // instead of 0.
    return std::isnan(radius) ? 0 : int32_t(Clamp64(ToFixed(radius), 0, kMaxRadius));
}

// A NaN side needs its own test: std::max and std::min in this argument order would pass it
// through.
PartitionGrid::PartitionGrid(const vec3& centre, float side)
    : m_side(std::isnan(side) ? 1.0f : std::min(std::max(side, 1.0f), kMaxSide)),
      m_records(kMEMTAG_TitleMisc),
      m_cells(kMEMTAG_TitleMisc) {
    SetCentre(centre);
    const int64_t sideFixed = ToFixed(m_side);
    m_halfSideFixed = sideFixed / 2;
    m_cellShift = kMinCellShift;
    // Doubles the cell width until fewer than 128 whole cells fit. A side of 1024 is 2^24 fixed
    // units: shift 17 gives 128, so shift 18 is taken, with 64 cells of 16 world units.
    while ((sideFixed >> m_cellShift) >= int64_t(kMaxCellsPerSide))
        ++m_cellShift;
    const int64_t cell = int64_t(1) << m_cellShift;
    // Rounded up so that a partial last cell still counts; the loop above keeps the result within
    // kMaxCellsPerSide.
    m_cellsPerSide = uint32_t(std::max<int64_t>(1, (sideFixed + cell - 1) / cell));
    m_cells.Resize(m_cellsPerSide * m_cellsPerSide);
    for (Array<Item>& items : m_cells)
        items.SetTag(kMEMTAG_TitleMisc);
}

void PartitionGrid::SetCentre(const vec3& centre) {
    m_centre = centre;
    ToAbsolute(centre, m_centreFixed);
}

void PartitionGrid::ToAbsolute(const vec3& world, int64_t absolute[3]) {
    absolute[0] = ToFixed(world.x);
    absolute[1] = ToFixed(world.y);
    absolute[2] = ToFixed(world.z);
}

PartitionPoint PartitionGrid::FromAbsolute(const int64_t absolute[3]) const {
    PartitionPoint point;
    int32_t* out[3] = {&point.x, &point.y, &point.z};
    for (int axis = 0; axis < 3; ++axis) {
        const int64_t relative = absolute[axis] - m_centreFixed[axis];
        // The stored coordinate is clamped only to fit int32; inRange is what tells such a point
        // from one on the limit.
        if (relative > kMaxCoordinate || relative < -int64_t(kMaxCoordinate))
            point.inRange = false;
        *out[axis] = int32_t(Clamp64(relative, -int64_t(kMaxCoordinate), kMaxCoordinate));
    }
    return point;
}

PartitionPoint PartitionGrid::ToPoint(const vec3& world) const {
    int64_t absolute[3];
    ToAbsolute(world, absolute);
    return FromAbsolute(absolute);
}

uint32_t PartitionGrid::CellCoordinate(int64_t value) const {
    // Adding half the side puts the centre mid-grid, and the shift rounds down, also below zero.
    // With side 1000 and shift 17, value 0 gives 8192000 >> 17 = 62, while -9000000 gives -7,
    // clamped to border cell 0.
    const int64_t cell = (value + m_halfSideFixed) >> m_cellShift;
    return uint32_t(Clamp64(cell, 0, int64_t(m_cellsPerSide) - 1));
}

uint32_t PartitionGrid::CellOf(const PartitionPoint& point) const {
    if (!point.inRange)
        return kNone;
    return CellCoordinate(point.z) * m_cellsPerSide + CellCoordinate(point.x);
}

// The record must be in no cell when this runs: cell and slot are overwritten without removing an
// earlier item.
void PartitionGrid::Link(uint32_t id) {
    Record& record = m_records[id];
    record.cell = CellOf(record.point);
    if (record.cell == kNone)
        return;
    Array<Item>& items = m_cells[record.cell];
    const Item item{record.point.x, record.point.y, record.point.z, record.radius, record.serial, id};
    const int32_t slot = items.PushBack(item);
    if (slot < 0) {
        // Out of memory: the record stays out of the cells (found by no
        // query) rather than corrupting them.
        record.cell = kNone;
        return;
    }
    record.slot = uint32_t(slot);
}

void PartitionGrid::Unlink(uint32_t id) {
    Record& record = m_records[id];
    if (record.cell == kNone)
        return;
    Array<Item>& items = m_cells[record.cell];
    const uint32_t last = items.Count() - 1;
    // The last item fills the gap, so its record must learn the new slot, or later updates would
    // touch the wrong item.
    if (record.slot != last) {
        items[record.slot] = items[last];
        m_records[items[record.slot].id].slot = record.slot;
    }
    items.Resize(last);
    record.cell = kNone;
}

uint32_t PartitionGrid::Add(uint32_t serial, const PartitionPoint& point, int32_t radius) {
    uint32_t id = m_freeHead;
    if (id != kNone) {
        m_freeHead = m_records[id].nextFree;
    } else {
        if (m_records.PushBack(Record()) < 0)
            return kNone;
        id = m_records.Count() - 1;
    }
    Record& record = m_records[id];
    // Clears what the id's former user left, including its free-list link, which has already been
    // read above.
    record = Record();
    record.used = true;
    record.serial = serial;
    record.point = point;
    record.radius = std::clamp(radius, 0, kMaxRadius);
    m_maxRadius = std::max(m_maxRadius, record.radius);
    Link(id);
    ++m_count;
    return id;
}

void PartitionGrid::Move(uint32_t id, const PartitionPoint& point) {
    YX_ASSERT(IsUsed(id));
    Record& record = m_records[id];
    const uint32_t cell = CellOf(point);
    // Within one cell the item is updated in place. A record without a cell has no item to update
    // and goes through Link, which also retries one that found no memory earlier.
    if (cell == record.cell && cell != kNone) {
        record.point = point;
        Item& item = m_cells[cell][record.slot];
        item.x = point.x;
        item.y = point.y;
        item.z = point.z;
        return;
    }
    Unlink(id);
    record.point = point;
    // Link reads the record's point, so the new one must be stored first.
    Link(id);
}

void PartitionGrid::SetRadius(uint32_t id, int32_t radius) {
    YX_ASSERT(IsUsed(id));
    Record& record = m_records[id];
    record.radius = std::clamp(radius, 0, kMaxRadius);
    m_maxRadius = std::max(m_maxRadius, record.radius);
    // The radius plays no part in choosing the cell, so the item stays where it is.
    if (record.cell != kNone)
        m_cells[record.cell][record.slot].radius = record.radius;
}

void PartitionGrid::Remove(uint32_t id) {
    // Ignoring an unused id keeps a second removal from putting the same id on the free list
    // twice.
    if (!IsUsed(id))
        return;
    Unlink(id);
    Record& record = m_records[id];
    record.used = false;
    record.nextFree = m_freeHead;
    m_freeHead = id;
    --m_count;
}

void PartitionGrid::RefreshMaxRadius() {
    int32_t largest = 0;
    for (const Record& record : m_records)
        if (record.used)
            largest = std::max(largest, record.radius);
    m_maxRadius = largest;
}

bool PartitionGrid::Within(const PartitionPoint& a, const PartitionPoint& b, int64_t reach) {
    const int64_t dx = int64_t(a.x) - b.x;
    const int64_t dy = int64_t(a.y) - b.y;
    const int64_t dz = int64_t(a.z) - b.z;
    // Rejects distant points cheaply and bounds the squares below. Touching counts as within:
    // offsets 3, 4, 0 with reach 5 give 25 <= 25.
    if (dx > reach || -dx > reach || dy > reach || -dy > reach || dz > reach || -dz > reach)
        return false;
    return Square(dx) + Square(dy) + Square(dz) <= Square(reach);
}

uint32_t PartitionGrid::Query(const PartitionPoint& centre, int32_t radius, Array<uint32_t>& ids) const {
    if (!centre.inRange || m_count == 0)
        return 0;
    const int64_t reach = std::clamp(radius, 0, kMaxRadius);
    // With radius 10 and a largest record radius of 5, cells up to 15 away are scanned.
    const int64_t widened = reach + m_maxRadius;
    // Ends beyond the grid clamp to the border cells, which is where points outside the square are
    // kept.
    const uint32_t x0 = CellCoordinate(int64_t(centre.x) - widened);
    const uint32_t x1 = CellCoordinate(int64_t(centre.x) + widened);
    const uint32_t z0 = CellCoordinate(int64_t(centre.z) - widened);
    const uint32_t z1 = CellCoordinate(int64_t(centre.z) + widened);

    Array<uint64_t>& found = t_found;
    found.ClearKeepStorage();
    for (uint32_t cz = z0; cz <= z1; ++cz) {
        for (uint32_t cx = x0; cx <= x1; ++cx) {
            for (const Item& item : m_cells[cz * m_cellsPerSide + cx]) {
                const PartitionPoint point{item.x, item.y, item.z, true};
                // Uses the item's own radius, so the widened scan adds no false hits. Height is
                // tested only here, as cells ignore y.
                if (Within(point, centre, reach + item.radius))
                    found.PushBack((uint64_t(item.serial) << 32) | item.id);
            }
        }
    }
    std::sort(found.begin(), found.end());
    for (uint64_t entry : found)
        ids.PushBack(uint32_t(entry));
    return found.Count();
}

}  // namespace Yx
