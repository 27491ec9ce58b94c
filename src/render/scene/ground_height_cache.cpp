/*
 * Remembers a height per ground cell in one hash table with linear probing, shared by the static
 * methods. A caller turns coordinates into cells with CellOf, asks Find, and on a miss hands the
 * height to Insert. Insert grows the table and refuses entries at the limit, so Trim has to run to
 * make room again. Probing relies on a slot count that is a power of two and on at least one empty
 * slot.
 */
#include "render/scene/ground_height_cache.h"

#include <cmath>
#include <vector>

namespace Yx {

namespace {

struct Slot {
    bool taken = false;
    int32_t x = 0;
    int32_t z = 0;
    float height = 0.0f;
};

struct Table {
    std::vector<Slot> slots = std::vector<Slot>(1);
    uint32_t count = 0;
    uint32_t random = 1;
};

Table& TheTable() {
    static Table table;
    return table;
}

// The unsigned casts let negative cells wrap in a defined way. The shift folds the top byte into
// the low bits, the ones the mask keeps.
uint32_t HashCell(int32_t x, int32_t z) {
    const uint32_t k = (uint32_t(x) * 0x5BD1E995u) ^ (uint32_t(z) * 0x5BD1E995u);
    return k ^ (k >> 24);
}

uint32_t Mask(const Table& table) { return uint32_t(table.slots.size()) - 1; }

// The slot holding the cell, or the empty slot where it would go.
uint32_t Probe(const Table& table, int32_t x, int32_t z) {
    const uint32_t mask = Mask(table);
    uint32_t index = HashCell(x, z) & mask;
    // Stops at the first empty slot, so a full table would loop forever on an absent cell; Insert
    // grows early to prevent that.
    while (table.slots[index].taken && (table.slots[index].x != x || table.slots[index].z != z))
        index = (index + 1) & mask;
    return index;
}

void Rehash(Table& table, uint32_t slotCount) {
    // Homes depend on the slot count, so entries are probed anew into the larger table instead of
    // being copied across.
    std::vector<Slot> old = std::move(table.slots);
    table.slots.assign(slotCount, Slot());
    for (const Slot& slot : old)
        if (slot.taken)
            table.slots[Probe(table, slot.x, slot.z)] = slot;
}

// Removes the entry at index, shifting later entries of its run back so
// that every entry stays reachable; an entry may move into index.
void RemoveAt(Table& table, uint32_t index) {
    const uint32_t mask = Mask(table);
    table.slots[index].taken = false;
    --table.count;
    uint32_t hole = index;
    for (uint32_t next = (hole + 1) & mask; table.slots[next].taken; next = (next + 1) & mask) {
        // With 8 slots, hole 6 and next 1, a home of 7 gives 2 < 3 and the entry stays; a home of
        // 6 gives 3 < 3, false, and it moves.
        const uint32_t home = HashCell(table.slots[next].x, table.slots[next].z) & mask;
        // Move next into the hole when its home does not lie in (hole, next].
        const bool homeAfterHole = ((next - home) & mask) < ((next - hole) & mask);
        if (!homeAfterHole) {
            table.slots[hole] = table.slots[next];
            table.slots[next].taken = false;
            hole = next;
        }
    }
}

uint32_t NextTaken(const Table& table, uint32_t from) {
    while (from < table.slots.size() && !table.slots[from].taken)
        ++from;
    return from;
}

}  // namespace

int32_t GroundHeightCache::CellOf(float coordinate) {
    // 7.5 gives cell 2 and -7.5 gives -2. The limits below are the outermost floats that int32_t
    // can hold, since converting a larger one is undefined.
    const float scaled = coordinate * 0.33333334f;
    // Out-of-range or NaN coordinates share the outermost cell.
    if (!(scaled > -2147483520.0f))
        return INT32_MIN;
    if (!(scaled < 2147483520.0f))
        return INT32_MAX;
    return int32_t(scaled);
}

bool GroundHeightCache::Find(int32_t x, int32_t z, float& height) {
    const Table& table = TheTable();
    const Slot& slot = table.slots[Probe(table, x, z)];
    if (!slot.taken)
        return false;
    height = slot.height;
    return true;
}

bool GroundHeightCache::Insert(int32_t x, int32_t z, float height) {
    Table& table = TheTable();
    if (table.count >= kMaxEntries)
        return false;
    // Keeps the table under seven eighths full: 1 slot becomes 8 at the first entry, and 8 become
    // 16 at the seventh. Growing moves the slots, so the reference below is taken afterwards.
    if ((table.count + 1) * 8 >= uint32_t(table.slots.size()) * 7)
        Rehash(table, std::max<uint32_t>(uint32_t(table.slots.size()) * 2, 8));
    Slot& slot = table.slots[Probe(table, x, z)];
    if (!slot.taken)
        ++table.count;
    slot = Slot{true, x, z, height};
    return true;
}

void GroundHeightCache::Trim() {
    Table& table = TheTable();
    if (table.count < kMaxEntries)
        return;
    const uint32_t r1 = NextRandom();
    const uint32_t r2 = NextRandom();
    // Gives 0 to 5459 steps. From 8190 entries that leaves at least 2731 at or after the start,
    // enough for the longest run of 2729.
    const uint32_t steps = ((r1 ^ (r1 >> 16)) % 16380u) / 3u;
    const uint32_t run = (r2 ^ (r2 >> 16)) % kTrimRun;
    const uint32_t end = uint32_t(table.slots.size());
    uint32_t index = NextTaken(table, 0);
    for (uint32_t i = 0; i < steps && index < end; ++i) {
        index = NextTaken(table, index + 1);
        if (index >= end && i + 1 < steps)
            index = NextTaken(table, 0);
    }
    for (uint32_t removed = 0; removed < run && index < end; ++removed) {
        RemoveAt(table, index);
        // RemoveAt may have shifted a later entry into this slot; that one is then the next to go.
        if (!table.slots[index].taken)
            index = NextTaken(table, index + 1);
    }
}

void GroundHeightCache::Reset() {
    Table& table = TheTable();
    // Clearing the flag is enough, because the other fields are read only in taken slots.
    for (Slot& slot : table.slots)
        slot.taken = false;
    table.count = 0;
    if (table.slots.size() < kMinimumSlots)
        table.slots.assign(kResetSlots, Slot());
}

void GroundHeightCache::Shutdown() {
    Table& table = TheTable();
    // One slot must remain, as the mask is the size minus one and Probe reads a slot even in an
    // empty table.
    table.slots.assign(1, Slot());
    table.slots.shrink_to_fit();
    table.count = 0;
}

uint32_t GroundHeightCache::Count() { return TheTable().count; }

uint32_t GroundHeightCache::Slots() { return uint32_t(TheTable().slots.size()); }

uint32_t GroundHeightCache::NextRandom() {
    Table& table = TheTable();
    // The product needs 64 bits: a state near the modulus times 16708 overflows 32. From 1 the
    // states run 16708, then 279157264.
    table.random = uint32_t((uint64_t(table.random) * 16708u) % 2147483647u);
    return table.random;
}

// A state of 0 would stay 0 at every step, so 1 replaces it.
void GroundHeightCache::SeedRandom(uint32_t state) { TheTable().random = state != 0 ? state : 1; }

}  // namespace Yx
