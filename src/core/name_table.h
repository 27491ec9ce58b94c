// NameTable: the interned texts of every Name.
//
// Entries live in chunks of kChunkSlots that never move, since every Name
// holds its entry's address. An index of {hash, entry} pairs, probed linearly
// from the text's hash and never more than half full (it doubles first),
// finds them, so a lookup stays a probe or two however many names there are.
// The table grows up to a ceiling on live entries (kDefaultMaxEntries, see
// SetMaxEntries); past it, once a full sweep frees nothing, Intern refuses new
// texts with a logged error and answers the empty name, and readers of
// outside data fail their input. Entries nobody references are collected
// kSweepSlots entry slots at a time, once per simulation tick.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/name.h"
#include "platform/os/os_sync.h"

namespace Yx {

// Thread-safe: searching, inserting and sweeping hold the table's lock;
// references change with atomic operations and need no lock.
class NameTable {
public:
    // Entry slots added at a time.
    static constexpr uint32_t kChunkSlots = 4096;
    // Far above what a game holds (tens of thousands); each entry costs 32
    // bytes, its index pair 8 to 16 and its text.
    static constexpr uint32_t kDefaultMaxEntries = 1u << 22;
    static constexpr uint32_t kMaxEntriesLimit = 1u << 30;
    // Entry slots one CollectGarbage call looks at.
    static constexpr uint32_t kSweepSlots = 512;
    // The reference count of a free entry slot.
    static constexpr uint32_t kNoEntry = 0x80000000u;

    // The process's table, built in static storage (with its exit routine)
    // on the first intern of a non-empty text, and never destroyed.
    static NameTable& Instance();

    explicit NameTable(uint32_t maxEntries = kDefaultMaxEntries);
    // Frees every copied text, the chunks and the index.
    ~NameTable();
    NameTable(const NameTable&) = delete;
    NameTable& operator=(const NameTable&) = delete;

    // See Name::Intern; length is exact here.
    Name Intern(const char* text, uint32_t length, NameMode mode);

    // One incremental sweep step: the next kSweepSlots entry slots (at most
    // all of them) from a rotating cursor; entries there without references
    // are removed. Answers how many were. Call once per simulation tick.
    uint32_t CollectGarbage();
    // Removes every entry whose reference count is exactly 0, freeing its
    // text (the exit-time clean-up, and the last resort at the ceiling).
    // Answers how many were removed.
    uint32_t FreeTexts();

    // The ceiling on live entries, clamped to 1..kMaxEntriesLimit; entries
    // above a lowered ceiling stay. Answers the ceiling it replaces.
    uint32_t SetMaxEntries(uint32_t maxEntries);
    uint32_t MaxEntries() const;
    uint32_t LiveCount() const;
    // Entry slots made so far: the range the sweep walks.
    uint32_t SlotCount() const;
    uint32_t Cursor() const;
    // The slot number of an entry of this table, or -1.
    int32_t SlotOf(const NameEntry* entry) const;

private:
    // entry is the slot number + 1; 0 marks an empty index slot.
    struct IndexSlot {
        uint32_t hash;
        uint32_t entry;
    };

    static void ExitRoutine();
    NameEntry& EntryAt(uint32_t slot) const { return m_chunks[slot / kChunkSlots][slot % kChunkSlots]; }
    // The index position of the text, or of the empty slot where it would go
    // (*found false).
    uint32_t Find(const char* text, uint32_t length, uint32_t hash, bool* found) const;
    uint32_t PositionOf(uint32_t slot) const;
    void EraseAt(uint32_t position);
    bool GrowIndex();
    // A free entry slot, or -1 at the ceiling or without memory.
    int64_t TakeSlot();
    void GiveBack(uint32_t slot);
    uint32_t Sweep(uint32_t first, uint32_t count);

    Array<NameEntry*> m_chunks{kMEMTAG_Name};
    IndexSlot* m_index = nullptr;
    uint32_t m_indexMask = 0;
    uint32_t m_made = 0;      // entry slots made
    uint32_t m_freeHead = 0;  // free entry slot + 1, linked through NameEntry::hash
    uint32_t m_live = 0;
    uint32_t m_maxEntries;
    uint32_t m_cursor = 0;
    mutable OsCriticalSection m_lock;
};

}  // namespace Yx
