#include "object/entity/entity_handle.h"

#include <atomic>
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

// Before main every table has no slots and an empty free list.
struct Table {
    std::atomic<Slot*> blocks[kMaxBlocks] = {};
    std::atomic<uint32_t> slotCount{0};
    int32_t freeHead = -1;
    uint32_t used = 0;
};

constinit Table g_tables[EntityHandleTable::kTableCount];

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
    slot->refs.fetch_add(1, std::memory_order_relaxed);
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
    // Nobody holds a reference any more, so nobody can add one: free it
    // unless a racing ReleaseAll got there first.
    if (slot != CurrentSlot(handle) || slot->refs.load(std::memory_order_acquire) != 0)
        return;
    Table& table = g_tables[TableOf(handle)];
    slot->entity.store(nullptr, std::memory_order_relaxed);
    slot->name.Reset();
    slot->state.store(((GenerationOf(handle) + 1) & kGenerationMask) | kFreeBit, std::memory_order_release);
    slot->nextFree = table.freeHead;
    table.freeHead = int32_t(IndexOf(handle));
    --table.used;
}

EntityHandleTable::Lookup EntityHandleTable::Find(EntityHandle handle, Entity** entity) {
    *entity = nullptr;
    Slot* slot = CurrentSlot(handle);
    if (slot == nullptr)
        return kStale;
    *entity = slot->entity.load(std::memory_order_acquire);
    return *entity ? kLive : kEmptied;
}

void EntityHandleTable::Empty(EntityHandle handle) {
    if (Slot* slot = CurrentSlot(handle))
        slot->entity.store(nullptr, std::memory_order_release);
}

int32_t EntityHandleTable::RefCount(EntityHandle handle) {
    Slot* slot = CurrentSlot(handle);
    return slot ? slot->refs.load(std::memory_order_acquire) : -1;
}

Name EntityHandleTable::SlotName(EntityHandle handle) {
    OsLock hold(TableLock());
    Slot* slot = CurrentSlot(handle);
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

}  // namespace Yx
