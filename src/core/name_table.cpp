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

// Slot states in NameEntry::flags. A dead slot keeps probe chains through it
// intact; it turns free again once nothing needs to probe past it.
constexpr uint32_t kSlotFree = 0;
constexpr uint32_t kSlotDead = 1;
constexpr uint32_t kSlotLive = 2;
constexpr uint32_t kStateMask = 0xFF;
constexpr uint32_t kOwnsText = 0x100;

uint32_t State(const NameEntry& e) { return e.flags & kStateMask; }

void MarkEmpty(NameEntry& e, uint32_t state) {
    e.text = nullptr;
    e.length = 0;
    e.hash = 0;
    e.refs.store(NameTable::kNoEntry, std::memory_order_relaxed);
    e.flags = state;
}

void* AllocBlock(size_t bytes) { return Memory::New(bytes, kMEMTAG_Name); }
void FreeBlock(void* block) { Memory::Free(block); }

NameTable* g_instance = nullptr;

}  // namespace

NameTable& NameTable::Instance() {
    static NameTable* table = [] {
        g_instance = new NameTable;
        std::atexit(ExitRoutine);
        return g_instance;
    }();
    return *table;
}

// The slot block outlives the exit routine: a Name released by a later exit
// routine or a straggling thread then only lowers a count in live memory.
void NameTable::ExitRoutine() {
    if (g_instance)
        g_instance->FreeTexts();
}

NameTable::NameTable(uint32_t slotCount) {
    YX_ASSERT(slotCount >= 2 && (slotCount & (slotCount - 1)) == 0);
    if (slotCount < 2 || (slotCount & (slotCount - 1)) != 0)
        slotCount = kSlotCount;
    m_slotCount = slotCount;
    m_mask = slotCount - 1;
    m_slots = static_cast<NameEntry*>(AllocBlock(sizeof(NameEntry) * m_slotCount));
    if (!m_slots) {
        Trace::Printf(TT_Core, TL_Error, "NameTable: no memory for the slot block; every name is the empty name");
        return;
    }
    for (uint32_t i = 0; i < m_slotCount; ++i) {
        ::new (&m_slots[i]) NameEntry{nullptr, 0, 0, {kNoEntry}, kSlotFree};
    }
}

NameTable::~NameTable() {
    if (!m_slots)
        return;
    for (uint32_t i = 0; i < m_slotCount; ++i) {
        if (m_slots[i].flags & kOwnsText)
            FreeBlock(const_cast<char*>(m_slots[i].text));
    }
    FreeBlock(m_slots);
}

int32_t NameTable::Find(const char* text, uint32_t length, uint32_t hash, int32_t* insertAt) const {
    *insertAt = -1;
    for (uint32_t n = 0, i = hash & m_mask; n < m_slotCount; ++n, i = (i + 1) & m_mask) {
        const NameEntry& e = m_slots[i];
        const uint32_t state = State(e);
        if (state == kSlotLive) {
            if (e.hash == hash && e.length == length && std::memcmp(e.text, text, length) == 0)
                return int32_t(i);
            continue;
        }
        if (*insertAt < 0)
            *insertAt = int32_t(i);
        if (state == kSlotFree)
            break;
    }
    return -1;
}

Name NameTable::Intern(const char* text, uint32_t length, NameMode mode) {
    const uint32_t hash = HashName(text, length);
    OsLock lock(m_lock);
    if (!m_slots)
        return Name();
    int32_t at;
    const int32_t found = Find(text, length, hash, &at);
    if (found >= 0) {
        NameEntry& e = m_slots[found];
        e.refs.fetch_add(1, std::memory_order_relaxed);
        return Name(&e);
    }
    if (mode == kNAME_Lookup)
        return Name();
    if (at < 0) {
        // Every slot holds an entry: collect the unreferenced ones at once.
        Sweep(0, m_slotCount);
        Find(text, length, hash, &at);
        if (at < 0) {
            Trace::Printf(TT_Core, TL_Error,
                          "NameTable: all %u slots hold referenced names; \"%.*s\" is the empty name", m_slotCount,
                          int(length < 64 ? length : 64), text);
            return Name();
        }
    }
    NameEntry& e = m_slots[at];
    uint32_t flags = kSlotLive;
    uint32_t refs = 2;  // the caller's and one that never goes: never collected
    const char* stored = text;
    YX_ASSERT_MSG(mode != kNAME_Keep || text[length] == '\0', "a kept name text must end at its length");
    if (mode == kNAME_Copy) {
        char* copy = static_cast<char*>(AllocBlock(length + 1));
        if (!copy)
            return Name();
        std::memcpy(copy, text, length);
        copy[length] = '\0';
        stored = copy;
        flags |= kOwnsText;
        refs = 1;
    }
    e.text = stored;
    e.length = length;
    e.hash = hash;
    e.refs.store(refs, std::memory_order_relaxed);
    e.flags = flags;
    ++m_live;
    return Name(&e);
}

void NameTable::RemoveSlot(uint32_t index) {
    NameEntry& e = m_slots[index];
    if (e.flags & kOwnsText)
        FreeBlock(const_cast<char*>(e.text));
    --m_live;
    if (State(m_slots[(index + 1) & m_mask]) != kSlotFree) {
        MarkEmpty(e, kSlotDead);
        return;
    }
    // No probe needs to pass this slot, nor the dead run just before it.
    MarkEmpty(e, kSlotFree);
    for (uint32_t i = (index - 1) & m_mask, n = 1; n < m_slotCount && State(m_slots[i]) == kSlotDead;
         i = (i - 1) & m_mask, ++n)
        m_slots[i].flags = kSlotFree;
}

uint32_t NameTable::Sweep(uint32_t first, uint32_t count) {
    uint32_t removed = 0;
    for (uint32_t n = 0; n < count; ++n) {
        const uint32_t i = (first + n) & m_mask;
        NameEntry& e = m_slots[i];
        if (State(e) != kSlotLive)
            continue;
        // Only Intern (which holds the lock) adds a reference to an entry
        // nobody holds, so a count seen as 0 here stays 0. Acquire: the last
        // holder's reads of the text happen before it is freed.
        uint32_t zero = 0;
        if (e.refs.compare_exchange_strong(zero, kNoEntry, std::memory_order_acquire)) {
            RemoveSlot(i);
            ++removed;
        }
    }
    return removed;
}

uint32_t NameTable::CollectGarbage() {
    OsLock lock(m_lock);
    if (!m_slots)
        return 0;
    const uint32_t step = kSweepSlots < m_slotCount ? kSweepSlots : m_slotCount;
    const uint32_t removed = Sweep(m_cursor, step);
    m_cursor = (m_cursor + step) & m_mask;
    return removed;
}

uint32_t NameTable::FreeTexts() {
    OsLock lock(m_lock);
    return m_slots ? Sweep(0, m_slotCount) : 0;
}

uint32_t NameTable::LiveCount() const {
    OsLock lock(m_lock);
    return m_live;
}

uint32_t NameTable::Cursor() const {
    OsLock lock(m_lock);
    return m_cursor;
}

int32_t NameTable::SlotOf(const NameEntry* entry) const {
    if (!m_slots || entry < m_slots || entry >= m_slots + m_slotCount)
        return -1;
    return int32_t(entry - m_slots);
}

}  // namespace Yx
