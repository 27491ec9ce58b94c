// Entity handles: 32-bit references to entities through six global tables
// of reference-counted slots.
//
// A handle's top four bits select the table (0..5), its low 28 bits the slot:
// the slot's index in the low 18 bits and the slot's generation above them.
// -1 names no entity. Every holder of a counted handle (EntityRef, handle
// arrays, domains, name tables) owns one reference to its slot, and the
// entity owns one through its own handle. When the entity goes, its slot is
// emptied; when the last reference goes, the slot is released: from then on
// it names nothing (lookups answer stale, AddRef refuses it) and it waits
// for its table's next FreeReleased, which frees it and moves its generation
// on. A counted handle therefore never sees its slot reused, and an
// uncounted copy that outlives the slot no longer matches its generation:
// both resolve to null cleanly.
//
// Which table: an entity takes the table of its world's index (0..4), and an
// entity without a world table 5 (kWorldlessTable), so that local code
// making loose entities never shifts a world's handle values. Growth: a
// table starts with one block of 2048 slots and grows by blocks of 2048 up
// to 2^18 slots (small blocks, since most tables stay small and start-up
// makes every table's first block); blocks never move, so lookups take no
// lock. Allocation past that fails (-1, logged). The block size never shows
// in a handle: slots are handed out in the same order whatever it is.
//
// Threading: references are counted with interlocked operations from any
// thread; allocating, releasing and freeing slots run under one lock shared
// by the tables. Which slot the next allocation gets depends only on the
// order of allocations and FreeReleased calls, never on which thread dropped
// a reference when: a worker that drops the last reference of a dead entity
// only adds its slot to the released set, and the main thread frees that set
// in index order at a fixed point of the tick (its world's
// ProcessDestroyList; ProcessPendingDestroys for table 5). Workers may look
// handles up and copy counted references, but never count an uncounted
// handle (whether that succeeds would depend on timing).
#pragma once
#include <cstdint>

namespace Yx {

class Entity;
class Name;

using EntityHandle = int32_t;
inline constexpr EntityHandle kNoEntity = -1;

class EntityHandleTable {
public:
    // Tables 0..4 belong to the simulation worlds of those indices.
    static constexpr uint32_t kWorldlessTable = 5;
    static constexpr uint32_t kTableCount = 6;
    static constexpr uint32_t kIndexBits = 18;
    static constexpr uint32_t kGenerationBits = 10;
    static constexpr uint32_t kSlotsPerBlock = 2048;
    static constexpr uint32_t kMaxSlots = 1u << kIndexBits;

    // What a handle names now.
    enum Lookup : uint8_t {
        kLive,     // a live entity
        kEmptied,  // its entity is gone; the slot waits for its references
        kStale,    // -1, malformed, or a slot that was released (maybe reused)
    };

    // Gives every table its first block of slots (tables also do this on
    // their first allocation).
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
    // Drops a reference; at 0 the slot is released (see above). A stale
    // handle is ignored.
    static void Release(EntityHandle handle);
    // Frees the released slots of table, lowest index first (the next
    // allocations hand out the lowest of them first). Main thread, at a
    // fixed point of the tick, while no worker drops references.
    static void FreeReleased(uint32_t table);
    // Between games: frees table's released slots and, when no slot is in
    // use any more, puts every slot back as a fresh process has it
    // (generation 0, lowest index first), so the next game's handles are the
    // same on a peer that played before as on one that just started. False,
    // and the table kept, while a slot is still referenced. Main thread.
    static bool ResetTable(uint32_t table);
    // What handle names; entity gets the live entity or null.
    static Lookup Find(EntityHandle handle, Entity** entity);
    // Marks the slot's entity gone (the entity's own teardown).
    static void Empty(EntityHandle handle);
    // Counts, in every table, each slot emptied or freed and each reset: a
    // handle that resolved still resolves while the count is unchanged (a
    // scan may skip its lookups then).
    static uint64_t ChangeCount();

    // The slot's reference count, or -1 for a stale handle (tests, reports).
    static int32_t RefCount(EntityHandle handle);
    // The Name the slot was allocated with (empty for a stale handle).
    static Name SlotName(EntityHandle handle);
    // Slots in use (released ones included until freed) and slots made, of
    // one table.
    static uint32_t UsedCount(uint32_t table);
    static uint32_t SlotCount(uint32_t table);
    // Calls visit for each live entity of table, in slot-index order (the
    // order every peer's table has). Main thread, while no worker allocates
    // or frees; visit may not allocate or free slots of table.
    using Visitor = void (*)(EntityHandle handle, Entity& entity, void* context);
    static void ForEachLive(uint32_t table, Visitor visit, void* context);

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
