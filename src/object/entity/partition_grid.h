// PartitionGrid: the fixed-point spatial index behind EntityPartition.
//
// A square grid over the ground plane (x, z) around a centre. Coordinates
// are int32 in units of 1/16384 world unit relative to the centre (all three
// axes), and everything computed from them is 64-bit. A record is binned by
// its point alone; a query widens its cell range by the largest record
// radius, so a record is found from any cell its sphere reaches. Points
// outside the square go to the border cells, so nothing is lost; points
// farther than kMaxCoordinate from the centre are kept out of the cells and
// never match (int32 could not hold them, nor their squared distances).
//
// Query results come in ascending serial order: the order is the records'
// insertion order, never that of addresses, cells or hashes.
//
// Ownership: the grid owns its records and cells. Threading: one writer at a
// time; Query may run on several threads at once while no one writes.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/vec3.h"

namespace Yx {

struct PartitionPoint {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    // False when the point lies beyond kMaxCoordinate on some axis.
    bool inRange = true;
};

class PartitionGrid {
public:
    // Fixed-point units per world unit.
    static constexpr int32_t kFixedOne = 16384;
    // 65536 world units: differences of two coordinates stay below 2^31 and
    // their squares, summed over three axes, below 2^64.
    static constexpr int32_t kMaxCoordinate = int32_t(1) << 30;
    // Radii are clamped to this, so a radius plus a radius stays below 2^31.
    static constexpr int32_t kMaxRadius = int32_t(1) << 30;
    static constexpr uint32_t kMaxCellsPerSide = 128;
    // Cells are at least 2^17 fixed units (8 world units) wide.
    static constexpr uint32_t kMinCellShift = 17;
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    // value x 16384, rounded to nearest (halves away from zero); huge values
    // saturate at +-2^40, beyond any coordinate, and NaN gives +2^40 (a
    // point with a NaN coordinate is out of range, found by no query).
    static int64_t ToFixed(float value);
    // A radius in fixed point: negative and NaN give 0, clamped to kMaxRadius.
    static int32_t RadiusToFixed(float radius);

    // centre: world position; side: world units, clamped to at least 1 and at
    // most 2 x 65536.
    PartitionGrid(const vec3& centre, float side);
    PartitionGrid(const PartitionGrid&) = delete;
    PartitionGrid& operator=(const PartitionGrid&) = delete;

    const vec3& Centre() const { return m_centre; }
    float Side() const { return m_side; }
    uint32_t CellsPerSide() const { return m_cellsPerSide; }
    // Moves the centre; records keep their coordinates until moved (the
    // owner moves every record after a shift).
    void SetCentre(const vec3& centre);

    // A world position in fixed point, x, y and z.
    static void ToAbsolute(const vec3& world, int64_t absolute[3]);
    // An absolute fixed-point position relative to the centre.
    PartitionPoint FromAbsolute(const int64_t absolute[3]) const;
    // A world position relative to the centre.
    PartitionPoint ToPoint(const vec3& world) const;

    // Adds a record; answers its id (stable until removed; ids are reused).
    // kNone when memory runs out.
    uint32_t Add(uint32_t serial, const PartitionPoint& point, int32_t radius);
    void Move(uint32_t id, const PartitionPoint& point);
    void SetRadius(uint32_t id, int32_t radius);
    void Remove(uint32_t id);
    uint32_t Count() const { return m_count; }
    bool IsUsed(uint32_t id) const { return id < m_records.Count() && m_records[id].used; }
    const PartitionPoint& PointOf(uint32_t id) const { return m_records[id].point; }
    int32_t RadiusOf(uint32_t id) const { return m_records[id].radius; }
    uint32_t SerialOf(uint32_t id) const { return m_records[id].serial; }

    // Lowers the widening of queries to the largest radius held now (radii
    // only raise it as they come).
    void RefreshMaxRadius();

    // Appends to ids the records whose squared distance from centre is at
    // most (radius + record radius)^2, in ascending serial order. An
    // out-of-range centre finds nothing. Answers the number appended.
    uint32_t Query(const PartitionPoint& centre, int32_t radius, Array<uint32_t>& ids) const;

    // The inclusion test of Query, on its own.
    static bool Within(const PartitionPoint& a, const PartitionPoint& b, int64_t reach);

private:
    struct Record {
        PartitionPoint point;
        int32_t radius = 0;
        uint32_t serial = 0;
        uint32_t cell = kNone;  // kNone: out of range, in no cell
        uint32_t slot = 0;      // index in the cell's item array
        uint32_t nextFree = kNone;
        bool used = false;
    };
    // A cell's copy of what queries test, so a scan stays in one array.
    struct Item {
        int32_t x, y, z, radius;
        uint32_t serial;
        uint32_t id;
    };

    uint32_t CellOf(const PartitionPoint& point) const;
    uint32_t CellCoordinate(int64_t value) const;
    void Link(uint32_t id);
    void Unlink(uint32_t id);

    vec3 m_centre;
    int64_t m_centreFixed[3] = {};
    float m_side;
    int64_t m_halfSideFixed;
    uint32_t m_cellShift;
    uint32_t m_cellsPerSide;
    int32_t m_maxRadius = 0;
    uint32_t m_count = 0;
    uint32_t m_freeHead = kNone;
    Array<Record> m_records;
    Array<Array<Item>> m_cells;
};

}  // namespace Yx
