// Entity handles: 32-bit references to entities through five global tables
// of reference-counted slots.
//
// A handle's top four bits select the table (0..4), its low 28 bits the slot:
// the slot's index in the low 18 bits and the slot's generation above them.
// -1 names no entity. Every holder of a counted handle (EntityRef, handle
// arrays, domains, name tables) owns one reference to its slot, and the
// entity owns one through its own handle. When the entity goes, its slot is
// emptied; the slot is freed, and its generation moves on, when the last
// reference is released. A counted handle therefore never sees its slot
// reused, and an uncounted copy that outlives the slot no longer matches its
// generation: both resolve to null cleanly.
//
// Which table: an entity takes the table of its world's index (0 without a
// world). Growth: a table starts with 16384 slots and grows by blocks of
// 16384 up to 2^18 slots; blocks never move, so lookups take no lock.
// Allocation past that fails (-1, logged).
//
// Threading: references are counted with interlocked operations from any
// thread; allocating and freeing slots run under one lock shared by the five
// tables. Slot order depends only on the order of allocations and frees, so
// the simulation (which does both on the main thread) hands out the same
// handles on every peer.
#pragma once
#include <cstdint>

namespace Yx {

class Entity;
class Name;

using EntityHandle = int32_t;
inline constexpr EntityHandle kNoEntity = -1;

class EntityHandleTable {
public:
    static constexpr uint32_t kTableCount = 5;
    static constexpr uint32_t kIndexBits = 18;
    static constexpr uint32_t kGenerationBits = 10;
    static constexpr uint32_t kSlotsPerBlock = 16384;
    static constexpr uint32_t kMaxSlots = 1u << kIndexBits;

    // What a handle names now.
    enum Lookup : uint8_t {
        kLive,     // a live entity
        kEmptied,  // its entity is gone; the slot waits for its references
        kStale,    // -1, malformed, or a slot that was freed (maybe reused)
    };

    // Gives every table its first 16384 slots (tables also do this on their
    // first allocation).
    static void Init();
    // Exit-time teardown: frees every slot (releasing its Name) and every
    // block, back to the state before main. Handles still held go stale;
    // releasing them later is harmless.
    static void ReleaseAll();

    // A new slot of table holding entity with one reference, the caller's;
    // -1 (logged) for a bad table or a full one.
    static EntityHandle Allocate(uint32_t table, Entity* entity, const Name& name);
    // Adds a reference; false (nothing added) for a stale handle.
    static bool AddRef(EntityHandle handle);
    // Drops a reference; at 0 the slot is freed. A stale handle is ignored.
    static void Release(EntityHandle handle);
    // What handle names; entity gets the live entity or null.
    static Lookup Find(EntityHandle handle, Entity** entity);
    // Marks the slot's entity gone (the entity's own teardown).
    static void Empty(EntityHandle handle);

    // The slot's reference count, or -1 for a stale handle (tests, reports).
    static int32_t RefCount(EntityHandle handle);
    // The Name the slot was allocated with (empty for a stale handle).
    static Name SlotName(EntityHandle handle);
    // Slots in use and slots made, of one table.
    static uint32_t UsedCount(uint32_t table);
    static uint32_t SlotCount(uint32_t table);

    static constexpr uint32_t TableOf(EntityHandle handle) { return uint32_t(handle) >> 28; }
    static constexpr uint32_t IndexOf(EntityHandle handle) { return uint32_t(handle) & (kMaxSlots - 1); }
    static constexpr uint32_t GenerationOf(EntityHandle handle) {
        return (uint32_t(handle) >> kIndexBits) & ((1u << kGenerationBits) - 1);
    }
    static constexpr EntityHandle Make(uint32_t table, uint32_t index, uint32_t generation) {
        return EntityHandle((table << 28) | (generation << kIndexBits) | index);
    }
};

static_assert(EntityHandleTable::kIndexBits + EntityHandleTable::kGenerationBits == 28);

}  // namespace Yx
