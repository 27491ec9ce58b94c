#include "object/entity/entity_handle.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "core/assert.h"
#include "core/memory.h"
#include "core/name.h"
#include "core/trace.h"
#include "platform/os/os_sync.h"

namespace Yx {

namespace {

constexpr uint32_t kMaxBlocks = EntityHandleTable::kMaxSlots / EntityHandleTable::kSlotsPerBlock;
constexpr uint32_t kGenerationMask = (1u << EntityHandleTable::kGenerationBits) - 1;
// In a slot's state word: the slot is on the free list.
constexpr uint32_t kFreeBit = 0x80000000u;

struct Slot {
    std::atomic<Entity*> entity{nullptr};
    std::atomic<int32_t> refs{0};
    // The generation, with kFreeBit while free. Written under the lock.
    std::atomic<uint32_t> state{kFreeBit};
    int32_t nextFree = -1;
    Name name;
};

// Before main every table has no slots, an empty free list and nothing
// released.
struct Table {
    std::atomic<Slot*> blocks[kMaxBlocks] = {};
    std::atomic<uint32_t> slotCount{0};
    int32_t freeHead = -1;
    uint32_t used = 0;
    // Indices of the released slots, in no particular order (FreeReleased
    // sorts them). Plain storage: the tables are never destroyed.
    uint32_t* released = nullptr;
    uint32_t releasedCount = 0;
    uint32_t releasedCapacity = 0;
};

constinit Table g_tables[EntityHandleTable::kTableCount];
// EntityHandleTable::ChangeCount.
constinit std::atomic<uint64_t> g_changes{0};

void CountChange() { g_changes.fetch_add(1, std::memory_order_release); }

// Never destroyed: handle holders with static storage release at exit, in
// any order relative to this module.
OsCriticalSection& TableLock() {
    static OsCriticalSection* lock = new OsCriticalSection;
    return *lock;
}

Slot* SlotAt(const Table& table, uint32_t index) {
    if (index >= table.slotCount.load(std::memory_order_acquire))
        return nullptr;
    Slot* block = table.blocks[index / EntityHandleTable::kSlotsPerBlock].load(std::memory_order_acquire);
    return block ? &block[index % EntityHandleTable::kSlotsPerBlock] : nullptr;
}

// The slot a handle names while it is in use with the handle's generation.
Slot* CurrentSlot(EntityHandle handle) {
    if (handle == kNoEntity)
        return nullptr;
    const uint32_t t = EntityHandleTable::TableOf(handle);
    if (t >= EntityHandleTable::kTableCount)
        return nullptr;
    Slot* slot = SlotAt(g_tables[t], EntityHandleTable::IndexOf(handle));
    if (slot == nullptr || slot->state.load(std::memory_order_acquire) != EntityHandleTable::GenerationOf(handle))
        return nullptr;
    return slot;
}

// A slot that names something: in use with the handle's generation and
// still referenced.
Slot* LiveSlot(EntityHandle handle) {
    Slot* slot = CurrentSlot(handle);
    return slot != nullptr && slot->refs.load(std::memory_order_acquire) > 0 ? slot : nullptr;
}

// Under the lock: puts slot index on the free list with its next generation.
void FreeSlot(Table& table, uint32_t index, Slot& slot) {
    CountChange();
    slot.entity.store(nullptr, std::memory_order_relaxed);
    slot.name.Reset();
    const uint32_t generation = slot.state.load(std::memory_order_relaxed) & kGenerationMask;
    slot.state.store(((generation + 1) & kGenerationMask) | kFreeBit, std::memory_order_release);
    slot.nextFree = table.freeHead;
    table.freeHead = int32_t(index);
    --table.used;
}

// Under the lock: adds index to the released set; false when memory ran out.
bool AddReleased(Table& table, uint32_t index) {
    if (table.releasedCount == table.releasedCapacity) {
        const uint32_t capacity = std::max(64u, table.releasedCapacity * 2);
        void* memory = Memory::Alloc(sizeof(uint32_t) * capacity, alignof(uint32_t), kMEMTAG_Entity);
        if (memory == nullptr)
            return false;
        if (table.releasedCount != 0)
            std::memcpy(memory, table.released, sizeof(uint32_t) * table.releasedCount);
        Memory::Free(table.released);
        table.released = static_cast<uint32_t*>(memory);
        table.releasedCapacity = capacity;
    }
    table.released[table.releasedCount++] = index;
    return true;
}

// Under the lock: one more block of free slots, the lowest index first on
// the free list. False when the table is at its limit or memory ran out.
bool AddBlock(uint32_t t) {
    Table& table = g_tables[t];
    const uint32_t count = table.slotCount.load(std::memory_order_relaxed);
    const uint32_t b = count / EntityHandleTable::kSlotsPerBlock;
    if (b >= kMaxBlocks) {
        Trace::Printf(TT_Object, TL_Error, "EntityHandleTable %u: all %u slots are in use", t,
                      EntityHandleTable::kMaxSlots);
        return false;
    }
    void* memory = Memory::Alloc(sizeof(Slot) * EntityHandleTable::kSlotsPerBlock, alignof(Slot), kMEMTAG_Entity);
    if (memory == nullptr)
        return false;
    Slot* block = static_cast<Slot*>(memory);
    for (uint32_t i = EntityHandleTable::kSlotsPerBlock; i-- > 0;) {
        ::new (static_cast<void*>(&block[i])) Slot;
        block[i].nextFree = table.freeHead;
        table.freeHead = int32_t(count + i);
    }
    if (count != 0)
        Trace::Printf(TT_Object, TL_Spam, "EntityHandleTable %u grows to %u slots", t,
                      count + EntityHandleTable::kSlotsPerBlock);
    table.blocks[b].store(block, std::memory_order_release);
    table.slotCount.store(count + EntityHandleTable::kSlotsPerBlock, std::memory_order_release);
    return true;
}

}  // namespace

void EntityHandleTable::Init() {
    OsLock hold(TableLock());
    for (uint32_t t = 0; t < kTableCount; ++t)
        if (g_tables[t].slotCount.load(std::memory_order_relaxed) == 0)
            AddBlock(t);
}

void EntityHandleTable::ReleaseAll() {
    OsLock hold(TableLock());
    CountChange();
    for (Table& table : g_tables) {
        for (std::atomic<Slot*>& entry : table.blocks) {
            Slot* block = entry.exchange(nullptr, std::memory_order_acq_rel);
            if (block == nullptr)
                continue;
            for (uint32_t i = 0; i < kSlotsPerBlock; ++i)
                block[i].~Slot();
            Memory::Free(block);
        }
        table.slotCount.store(0, std::memory_order_release);
        table.freeHead = -1;
        table.used = 0;
        Memory::Free(table.released);
        table.released = nullptr;
        table.releasedCount = 0;
        table.releasedCapacity = 0;
    }
}

EntityHandle EntityHandleTable::Allocate(uint32_t t, Entity* entity, const Name& name) {
    if (t >= kTableCount) {
        Trace::Printf(TT_Object, TL_Error, "EntityHandleTable::Allocate: no table %u", t);
        return kNoEntity;
    }
    OsLock hold(TableLock());
    Table& table = g_tables[t];
    if (table.freeHead < 0 && !AddBlock(t))
        return kNoEntity;
    const uint32_t index = uint32_t(table.freeHead);
    Slot* slot = SlotAt(table, index);
    table.freeHead = slot->nextFree;
    slot->nextFree = -1;
    const uint32_t generation = slot->state.load(std::memory_order_relaxed) & kGenerationMask;
    slot->name = name;
    slot->entity.store(entity, std::memory_order_relaxed);
    slot->refs.store(1, std::memory_order_relaxed);
    slot->state.store(generation, std::memory_order_release);
    ++table.used;
    return Make(t, index, generation);
}

bool EntityHandleTable::AddRef(EntityHandle handle) {
    Slot* slot = CurrentSlot(handle);
    if (slot == nullptr)
        return false;
    // A released slot stays released: only a holder (count above 0) adds.
    int32_t refs = slot->refs.load(std::memory_order_relaxed);
    do {
        if (refs <= 0)
            return false;
    } while (!slot->refs.compare_exchange_weak(refs, refs + 1, std::memory_order_relaxed));
    return true;
}

void EntityHandleTable::Release(EntityHandle handle) {
    Slot* slot = CurrentSlot(handle);
    if (slot == nullptr)
        return;
    const int32_t left = slot->refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left > 0)
        return;
    if (left < 0) {
        slot->refs.fetch_add(1, std::memory_order_relaxed);
        YX_ASSERT_MSG(false, "entity handle released more often than referenced");
        return;
    }
    OsLock hold(TableLock());
    // Nobody holds a reference any more, so nobody can add one. A racing
    // ReleaseAll may have taken the slot already.
    if (slot != CurrentSlot(handle))
        return;
    Table& table = g_tables[TableOf(handle)];
    if (!AddReleased(table, IndexOf(handle))) {
        Trace::Printf(TT_Object, TL_Error, "EntityHandleTable %u: out of memory; slot %u freed at once",
                      TableOf(handle), IndexOf(handle));
        FreeSlot(table, IndexOf(handle), *slot);
    }
}

void EntityHandleTable::FreeReleased(uint32_t t) {
    if (t >= kTableCount)
        return;
    OsLock hold(TableLock());
    Table& table = g_tables[t];
    std::sort(table.released, table.released + table.releasedCount);
    // Highest first onto the free list, so the lowest index comes out first.
    for (uint32_t i = table.releasedCount; i-- > 0;) {
        const uint32_t index = table.released[i];
        Slot* slot = SlotAt(table, index);
        if (slot != nullptr && (slot->state.load(std::memory_order_relaxed) & kFreeBit) == 0 &&
            slot->refs.load(std::memory_order_acquire) == 0)
            FreeSlot(table, index, *slot);
    }
    table.releasedCount = 0;
}

bool EntityHandleTable::ResetTable(uint32_t t) {
    if (t >= kTableCount)
        return false;
    CountChange();
    FreeReleased(t);
    OsLock hold(TableLock());
    Table& table = g_tables[t];
    if (table.used != 0)
        return false;
    const uint32_t count = table.slotCount.load(std::memory_order_relaxed);
    table.freeHead = -1;
    for (uint32_t i = count; i-- > 0;) {
        Slot* slot = SlotAt(table, i);
        slot->state.store(kFreeBit, std::memory_order_release);
        slot->nextFree = table.freeHead;
        table.freeHead = int32_t(i);
    }
    return true;
}

EntityHandleTable::Lookup EntityHandleTable::Find(EntityHandle handle, Entity** entity) {
    *entity = nullptr;
    Slot* slot = LiveSlot(handle);
    if (slot == nullptr)
        return kStale;
    *entity = slot->entity.load(std::memory_order_acquire);
    return *entity ? kLive : kEmptied;
}

void EntityHandleTable::Empty(EntityHandle handle) {
    if (Slot* slot = CurrentSlot(handle))
        slot->entity.store(nullptr, std::memory_order_release);
    CountChange();
}

uint64_t EntityHandleTable::ChangeCount() { return g_changes.load(std::memory_order_acquire); }

int32_t EntityHandleTable::RefCount(EntityHandle handle) {
    Slot* slot = LiveSlot(handle);
    return slot ? slot->refs.load(std::memory_order_acquire) : -1;
}

Name EntityHandleTable::SlotName(EntityHandle handle) {
    OsLock hold(TableLock());
    Slot* slot = LiveSlot(handle);
    return slot ? slot->name : Name();
}

uint32_t EntityHandleTable::UsedCount(uint32_t t) {
    if (t >= kTableCount)
        return 0;
    OsLock hold(TableLock());
    return g_tables[t].used;
}

uint32_t EntityHandleTable::SlotCount(uint32_t t) {
    return t < kTableCount ? g_tables[t].slotCount.load(std::memory_order_acquire) : 0;
}

void EntityHandleTable::ForEachLive(uint32_t t, Visitor visit, void* context) {
    if (t >= kTableCount || visit == nullptr)
        return;
    const Table& table = g_tables[t];
    const uint32_t count = table.slotCount.load(std::memory_order_acquire);
    // Slots in use crowd the low indices (the lowest free one is taken
    // first): the walk ends once it has met every one.
    uint32_t inUse = 0;
    for (uint32_t index = 0; index < count && inUse < table.used; ++index) {
        Slot* slot = SlotAt(table, index);
        if (slot == nullptr)
            break;
        const uint32_t state = slot->state.load(std::memory_order_acquire);
        if ((state & kFreeBit) != 0)
            continue;
        ++inUse;
        Entity* entity = slot->entity.load(std::memory_order_acquire);
        if (entity != nullptr && slot->refs.load(std::memory_order_acquire) > 0)
            visit(Make(t, index, state), *entity, context);
    }
}

}  // namespace Yx
