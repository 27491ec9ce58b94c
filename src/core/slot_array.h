// SlotArray: pointers kept in slots that carry a generation, addressed by
// handles {array, index, generation}. A handle to a slot that was freed (and
// maybe reused) no longer resolves.
#pragma once
#include <cstdint>

#include "core/array.h"

namespace Yx {

template <class T>
class SlotArray;

// Passed by value. The null handle {null, -1, -1} never resolves.
template <class T>
struct PoolHandle {
    SlotArray<T>* array = nullptr;
    uint32_t index = 0xFFFFFFFFu;
    uint32_t generation = 0xFFFFFFFFu;

    // The stored pointer while the handle's slot still holds it, else null.
    T* Get() const { return array ? array->Get(index, generation) : nullptr; }
    bool IsNull() const { return array == nullptr; }
    friend bool operator==(const PoolHandle&, const PoolHandle&) = default;
};

// Not thread-safe: the owner locks. The array never owns the objects.
template <class T>
class SlotArray {
public:
    // Bit 31 of a slot's generation word: the slot is free.
    static constexpr uint32_t kFreeBit = 0x80000000u;
    static constexpr uint32_t kGenerationMask = 0x7FFFFFFFu;

    explicit SlotArray(uint32_t tag = kMEMTAG_Container) : m_slots(tag) {}
    SlotArray(const SlotArray&) = delete;
    SlotArray& operator=(const SlotArray&) = delete;

    // Stores object in the head of the free list (its generation kept) or in
    // a new slot with generation 0. The null handle when memory runs out.
    PoolHandle<T> Add(T* object) {
        uint32_t index;
        if (m_freeHead >= 0) {
            index = uint32_t(m_freeHead);
            Slot& s = m_slots[index];
            m_freeHead = s.nextFree == kNoFree ? -1 : int32_t(s.nextFree);
            s.generation &= kGenerationMask;
            s.object = object;
        } else {
            Slot s;
            s.object = object;
            s.generation = 0;
            const int32_t at = m_slots.PushBack(s);
            if (at < 0)
                return PoolHandle<T>();
            index = uint32_t(at);
        }
        ++m_used;
        return PoolHandle<T>{this, index, m_slots[index].generation};
    }

    // Frees the handle's slot: the generation moves on, so every handle to it
    // stops resolving. Answers the object it held, or null for a stale handle.
    T* Free(const PoolHandle<T>& handle) {
        T* object = handle.array == this ? Get(handle.index, handle.generation) : nullptr;
        if (!object)
            return nullptr;
        Slot& s = m_slots[handle.index];
        s.generation = ((s.generation + 1) & kGenerationMask) | kFreeBit;
        s.nextFree = m_freeHead < 0 ? kNoFree : uint32_t(m_freeHead);
        m_freeHead = int32_t(handle.index);
        --m_used;
        return object;
    }

    // The object in slot index when that slot is in use with this
    // generation. A free slot never resolves, whatever the generation asked.
    T* Get(uint32_t index, uint32_t generation) const {
        if (index >= m_slots.Count())
            return nullptr;
        const Slot& s = m_slots[index];
        return (s.generation & kFreeBit) == 0 && s.generation == generation ? s.object : nullptr;
    }

    // The next used slot index after cursor (start with -1), or -1.
    int32_t NextUsed(int32_t cursor) const {
        for (uint32_t i = uint32_t(cursor + 1); i < m_slots.Count(); ++i)
            if ((m_slots[i].generation & kFreeBit) == 0)
                return int32_t(i);
        return -1;
    }
    // The handle of a used slot.
    PoolHandle<T> HandleAt(uint32_t index) {
        if (index >= m_slots.Count() || (m_slots[index].generation & kFreeBit))
            return PoolHandle<T>();
        return PoolHandle<T>{this, index, m_slots[index].generation};
    }

    uint32_t UsedCount() const { return m_used; }
    uint32_t SlotCount() const { return m_slots.Count(); }

private:
    static constexpr uint32_t kNoFree = 0xFFFFFFFFu;
    // A used slot holds the object; a free one the index of the next free slot.
    struct Slot {
        union {
            T* object;
            uint32_t nextFree;
        };
        uint32_t generation;
    };

    Array<Slot> m_slots;
    uint32_t m_used = 0;
    int32_t m_freeHead = -1;
};

}  // namespace Yx
