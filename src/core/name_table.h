// NameTable: the interned texts of every Name, in one block of 65536 slots
// probed linearly from the text's hash. Entries nobody references are
// collected a few hundred slots at a time, once per simulation tick.
#pragma once
#include <cstdint>

#include "core/name.h"
#include "platform/os/os_sync.h"

namespace Yx {

// Thread-safe: searching, inserting and sweeping hold the table's lock;
// references change with atomic operations and need no lock.
class NameTable {
public:
    static constexpr uint32_t kSlotCount = 65536;
    // Slots one CollectGarbage call looks at.
    static constexpr uint32_t kSweepSlots = 512;
    // The reference count of a free or dead slot.
    static constexpr uint32_t kNoEntry = 0x80000000u;

    // The process's table, created (with its exit routine) on the first
    // intern of a non-empty text.
    static NameTable& Instance();

    // slotCount: a power of two (smaller tables are for tests).
    explicit NameTable(uint32_t slotCount = kSlotCount);
    // Frees the copied texts of unreferenced entries and the slot block.
    ~NameTable();
    NameTable(const NameTable&) = delete;
    NameTable& operator=(const NameTable&) = delete;

    // See Name::Intern; length is exact here.
    Name Intern(const char* text, uint32_t length, NameMode mode);

    // One incremental sweep step: the next kSweepSlots slots (at most the
    // whole table) from a rotating cursor; entries there without references are removed. Answers how
    // many were. Call once per simulation tick.
    uint32_t CollectGarbage();
    // Removes every entry whose reference count is exactly 0, freeing its
    // text (the exit-time clean-up, and the last resort of a full table).
    // Answers how many were removed.
    uint32_t FreeTexts();

    uint32_t LiveCount() const;
    uint32_t Cursor() const;
    // The slot index of an entry of this table, or -1.
    int32_t SlotOf(const NameEntry* entry) const;

private:
    static void ExitRoutine();
    int32_t Find(const char* text, uint32_t length, uint32_t hash, int32_t* insertAt) const;
    uint32_t Sweep(uint32_t first, uint32_t count);
    void RemoveSlot(uint32_t index);

    NameEntry* m_slots;
    uint32_t m_slotCount;
    uint32_t m_mask;
    uint32_t m_live = 0;
    uint32_t m_cursor = 0;
    mutable OsCriticalSection m_lock;
};

}  // namespace Yx
