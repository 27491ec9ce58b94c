/*
 * Turns texts into shared entries using chunks that hold the entries, a hash index that finds them
 * and a free list threaded through the unused ones. Intern looks a text up under the lock and,
 * when it is new, takes a slot, doubles the index if needed and fills the entry. Sweep goes the
 * other way, moving unreferenced entries out of the index and onto the free list. The private
 * helpers take no lock themselves and rely on their caller's.
 */
#include "core/name_table.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/assert.h"
#include "core/hash.h"
#include "core/memory.h"
#include "core/trace.h"

namespace Yx {

namespace {

// Entry flags.
constexpr uint32_t kSlotFree = 0;
constexpr uint32_t kSlotLive = 1;
constexpr uint32_t kStateMask = 0xFF;
// Lies outside kStateMask, so IsLive gives the same answer for copied and kept texts.
constexpr uint32_t kOwnsText = 0x100;

constexpr uint32_t kInitialIndexSlots = 1024;

bool IsLive(const NameEntry& e) { return (e.flags & kStateMask) == kSlotLive; }

void* AllocBlock(size_t bytes) { return Memory::New(bytes, kMEMTAG_Name); }
void FreeBlock(void* block) { Memory::Free(block); }

NameTable* g_instance = nullptr;

}  // namespace

NameTable& NameTable::Instance() {
    static NameTable* table = [] {
        // Static storage: the table needs no allocation of its own, and
        // stays usable by Names released after the exit routines ran.
        alignas(NameTable) static unsigned char storage[sizeof(NameTable)];
        g_instance = ::new (storage) NameTable;
        std::atexit(ExitRoutine);
        return g_instance;
    }();
    return *table;
}

// The chunks and the index outlive the exit routine: a Name released by a
// later exit routine or a straggling thread then only lowers a count in live
// memory.
void NameTable::ExitRoutine() {
    if (g_instance)
        g_instance->FreeTexts();
}

// The ceiling starts at 1 only as a placeholder, since SetMaxEntries reads the old value before
// storing the clamped one.
NameTable::NameTable(uint32_t maxEntries) : m_maxEntries(1) {
    SetMaxEntries(maxEntries);
    m_index = static_cast<IndexSlot*>(AllocBlock(sizeof(IndexSlot) * kInitialIndexSlots));
    if (!m_index) {
        Trace::Printf(TT_Core, TL_Error, "NameTable: no memory for the index; every name is the empty name");
        return;
    }
    std::memset(static_cast<void*>(m_index), 0, sizeof(IndexSlot) * kInitialIndexSlots);
    m_indexMask = kInitialIndexSlots - 1;
}

// Texts go first because the entries pointing to them live in the chunks. Kept texts belong to the
// caller and are left alone.
NameTable::~NameTable() {
    for (uint32_t slot = 0; slot < m_made; ++slot) {
        const NameEntry& e = EntryAt(slot);
        if (IsLive(e) && (e.flags & kOwnsText))
            FreeBlock(const_cast<char*>(e.text));
    }
    for (NameEntry* chunk : m_chunks)
        FreeBlock(chunk);
    FreeBlock(m_index);
}

// The loop has no other exit than a match or an empty slot, so it relies on the index never
// filling up. The stored hash is compared first, which spares most probes a visit to the entry.
uint32_t NameTable::Find(const char* text, uint32_t length, uint32_t hash, bool* found) const {
    for (uint32_t i = hash & m_indexMask;; i = (i + 1) & m_indexMask) {
        const IndexSlot& s = m_index[i];
        if (s.entry == 0) {
            *found = false;
            return i;
        }
        if (s.hash == hash) {
            const NameEntry& e = EntryAt(s.entry - 1);
            if (e.length == length && std::memcmp(e.text, text, length) == 0) {
                *found = true;
                return i;
            }
        }
    }
}

// Ends only if the slot is still in the index and its entry still holds its hash.
uint32_t NameTable::PositionOf(uint32_t slot) const {
    uint32_t i = EntryAt(slot).hash & m_indexMask;
    while (m_index[i].entry != slot + 1)
        i = (i + 1) & m_indexMask;
    return i;
}

// Backward-shift deletion: later pairs of the probe run move up into the
// hole when their home lies at or before it, so no run is ever cut.
void NameTable::EraseAt(uint32_t position) {
    uint32_t hole = position;
    for (uint32_t j = (hole + 1) & m_indexMask; m_index[j].entry != 0; j = (j + 1) & m_indexMask) {
        const uint32_t home = m_index[j].hash & m_indexMask;
        // Both distances are masked, so runs that wrap past the end work too. With the hole at 5
        // and a pair at 7, home 4 gives 3 >= 2 and the pair moves; home 6 gives 1 >= 2, so it
        // stays, because a search starting at 6 would never see position 5.
        if (((j - home) & m_indexMask) >= ((j - hole) & m_indexMask)) {
            m_index[hole] = m_index[j];
            hole = j;
        }
    }
    m_index[hole] = {0, 0};
}

// The old index is freed only after the new one is filled, so a failed allocation leaves the table
// as it was. Pairs carry their hash, so no entry is read. Positions found earlier are void
// afterwards.
bool NameTable::GrowIndex() {
    const uint32_t oldSlots = m_indexMask + 1;
    const uint32_t slots = oldSlots * 2;
    auto* fresh = static_cast<IndexSlot*>(AllocBlock(sizeof(IndexSlot) * size_t(slots)));
    if (!fresh)
        return false;
    std::memset(static_cast<void*>(fresh), 0, sizeof(IndexSlot) * size_t(slots));
    const uint32_t mask = slots - 1;
    for (uint32_t i = 0; i < oldSlots; ++i) {
        const IndexSlot& s = m_index[i];
        if (s.entry == 0)
            continue;
        uint32_t j = s.hash & mask;
        while (fresh[j].entry != 0)
            j = (j + 1) & mask;
        fresh[j] = s;
    }
    FreeBlock(m_index);
    m_index = fresh;
    m_indexMask = mask;
    return true;
}

// Does not raise m_live; Intern does that once the entry is complete, and hands the slot back
// through GiveBack if a later step fails.
int64_t NameTable::TakeSlot() {
    if (m_live >= m_maxEntries)
        return -1;
    if (m_freeHead != 0) {
        const uint32_t slot = m_freeHead - 1;
        m_freeHead = EntryAt(slot).hash;
        return slot;
    }
    if (m_made >= kMaxEntriesLimit)
        return -1;
    // True at 0, 4096, 8192 and so on, when the made slots fill all chunks exactly. A failure
    // leaves m_made unchanged, so the next call tries again.
    if (m_made % kChunkSlots == 0) {
        auto* chunk = static_cast<NameEntry*>(AllocBlock(sizeof(NameEntry) * kChunkSlots));
        if (!chunk)
            return -1;
        if (m_chunks.PushBack(chunk) < 0) {
            FreeBlock(chunk);
            return -1;
        }
        for (uint32_t i = 0; i < kChunkSlots; ++i)
            ::new (&chunk[i]) NameEntry{nullptr, 0, 0, {kNoEntry}, kSlotFree};
    }
    return m_made++;
}

// Overwrites the hash with the free-list link, so a slot that is in the index must leave it first:
// PositionOf needs the real hash.
void NameTable::GiveBack(uint32_t slot) {
    NameEntry& e = EntryAt(slot);
    e.text = nullptr;
    e.length = 0;
    e.hash = m_freeHead;
    e.refs.store(kNoEntry, std::memory_order_relaxed);
    e.flags = kSlotFree;
    m_freeHead = slot + 1;
}

Name NameTable::Intern(const char* text, uint32_t length, NameMode mode) {
    const uint32_t hash = HashName(text, length);
    OsLock lock(m_lock);
    if (!m_index)
        return Name();
    bool found;
    uint32_t at = Find(text, length, hash, &found);
    if (found) {
        NameEntry& e = EntryAt(m_index[at].entry - 1);
        // Counted while the lock is held, so no sweep can collect the entry before the caller has
        // it; the Name then adopts this reference without adding another.
        e.refs.fetch_add(1, std::memory_order_relaxed);
        return Name(&e);
    }
    if (mode == kNAME_Lookup)
        return Name();
    int64_t slot = TakeSlot();
    // Sweeps only when the ceiling is the cause; a slot refused for lack of memory goes straight
    // to the failure below.
    if (slot < 0 && m_live >= m_maxEntries && Sweep(0, m_made) > 0) {
        // The last resort at the ceiling freed entries; the index changed.
        at = Find(text, length, hash, &found);
        slot = TakeSlot();
    }
    if (slot < 0) {
        // Short of memory, the allocator has said so already.
        if (m_live >= m_maxEntries) {
            Trace::Printf(TT_Core, TL_Error,
                          "NameTable: %u names are held, the most it takes; \"%.*s\" is the empty name", m_live,
                          int(length < 64 ? length : 64), text);
        }
        return Name();
    }
    // With 1024 index slots the 512th live name still fits (1024 > 1024 is false), while the 513th
    // gives 1026 and doubles the index.
    if ((m_live + 1) * uint64_t(2) > m_indexMask + uint64_t(1)) {
        if (!GrowIndex()) {
            GiveBack(uint32_t(slot));
            return Name();
        }
        at = Find(text, length, hash, &found);
    }
    NameEntry& e = EntryAt(uint32_t(slot));
    uint32_t flags = kSlotLive;
    uint32_t refs = 2;  // the caller's and one that never goes: never collected
    const char* stored = text;
    YX_ASSERT_MSG(mode != kNAME_Keep || text[length] == '\0', "a kept name text must end at its length");
    if (mode == kNAME_Copy) {
        char* copy = static_cast<char*>(AllocBlock(length + 1));
        if (!copy) {
            GiveBack(uint32_t(slot));
            return Name();
        }
        std::memcpy(copy, text, length);
        copy[length] = '\0';
        stored = copy;
        flags |= kOwnsText;
        refs = 1;
    }
    // From here on nothing can fail, so the index never points to a half-filled entry.
    e.text = stored;
    e.length = length;
    e.hash = hash;
    e.refs.store(refs, std::memory_order_relaxed);
    e.flags = flags;
    m_index[at] = {hash, uint32_t(slot) + 1};
    ++m_live;
    return Name(&e);
}

// Needs the lock held and first below m_made. The range wraps around at m_made.
uint32_t NameTable::Sweep(uint32_t first, uint32_t count) {
    if (m_made == 0)
        return 0;
    uint32_t removed = 0;
    for (uint32_t n = 0; n < count; ++n) {
        const uint32_t slot = (first + n) % m_made;
        NameEntry& e = EntryAt(slot);
        if (!IsLive(e))
            continue;
        // Only Intern (which holds the lock) adds a reference to an entry
        // nobody holds, so a count seen as 0 here stays 0. Acquire: the last
        // holder's reads of the text happen before it is freed.
        uint32_t zero = 0;
        if (!e.refs.compare_exchange_strong(zero, kNoEntry, std::memory_order_acquire))
            continue;
        // The index pair must go before GiveBack replaces the hash that leads to it.
        EraseAt(PositionOf(slot));
        if (e.flags & kOwnsText)
            FreeBlock(const_cast<char*>(e.text));
        GiveBack(slot);
        --m_live;
        ++removed;
    }
    return removed;
}

uint32_t NameTable::CollectGarbage() {
    OsLock lock(m_lock);
    if (m_made == 0)
        return 0;
    // Capped at m_made so that one call does not visit a slot twice.
    const uint32_t step = kSweepSlots < m_made ? kSweepSlots : m_made;
    const uint32_t removed = Sweep(m_cursor, step);
    // With 1000 slots made and the cursor at 800, a step of 512 ends at 1312 % 1000 = 312.
    m_cursor = uint32_t((uint64_t(m_cursor) + step) % m_made);
    return removed;
}

uint32_t NameTable::FreeTexts() {
    OsLock lock(m_lock);
    return Sweep(0, m_made);
}

uint32_t NameTable::SetMaxEntries(uint32_t maxEntries) {
    OsLock lock(m_lock);
    const uint32_t previous = m_maxEntries;
    m_maxEntries = maxEntries < 1 ? 1 : (maxEntries > kMaxEntriesLimit ? kMaxEntriesLimit : maxEntries);
    return previous;
}

uint32_t NameTable::MaxEntries() const {
    OsLock lock(m_lock);
    return m_maxEntries;
}

uint32_t NameTable::LiveCount() const {
    OsLock lock(m_lock);
    return m_live;
}

uint32_t NameTable::SlotCount() const {
    OsLock lock(m_lock);
    return m_made;
}

uint32_t NameTable::Cursor() const {
    OsLock lock(m_lock);
    return m_cursor;
}

// Compares addresses as integers, since the entry may belong to no chunk at all. The third entry
// of the second chunk is 1 * 4096 + 2 = slot 4098; an address in the last chunk beyond m_made
// gives -1.
int32_t NameTable::SlotOf(const NameEntry* entry) const {
    OsLock lock(m_lock);
    const auto address = reinterpret_cast<uintptr_t>(entry);
    for (uint32_t c = 0; c < m_chunks.Count(); ++c) {
        const auto chunk = reinterpret_cast<uintptr_t>(m_chunks[c]);
        if (address < chunk || address >= chunk + sizeof(NameEntry) * kChunkSlots)
            continue;
        const uint32_t slot = c * kChunkSlots + uint32_t((address - chunk) / sizeof(NameEntry));
        return slot < m_made ? int32_t(slot) : -1;
    }
    return -1;
}

}  // namespace Yx
