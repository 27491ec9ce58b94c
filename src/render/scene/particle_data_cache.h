// ParticleDataCache: a frame's table of its particle-system data copies,
// keyed by the resource handle (home slot by handle >> 4). Open slots chain
// entries of one home together; a free slot is found by a cursor that moves
// down from the top, and an entry that sits in another's home slot moves
// out to make room. The table grows only when the free search runs out with
// the table at least 7/8 full; otherwise the search starts again from the
// top.
//
// Keys are 32-bit resource handles, never addresses. Ownership: the values
// are the frame's arena copies (not owned). Threading: one thread (the
// main thread's snapshot preparation).
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/memory_tag.h"

namespace Yx {

class ParticleSystemData;

class ParticleDataCache {
public:
    static constexpr uint32_t kInitialSlots = 256;

    ParticleDataCache();

    // The copy stored for handle, or null.
    ParticleSystemData* Find(uint32_t handle) const;
    // True when a new entry was made, false when handle's entry got copy.
    bool Insert(uint32_t handle, ParticleSystemData* copy);
    // Out of free slots: starts the free search again from the top, or
    // resizes to twice the slots when at least 7/8 of them hold entries.
    void Grow();
    // slots (a power of two): every entry inserted again.
    void Resize(uint32_t slots);
    // No entries; the slots stay.
    void Clear();

    uint32_t Count() const { return m_count; }
    uint32_t SlotCount() const { return m_slots.Count(); }
    // Calls f(handle, copy) for every entry.
    template <class F>
    void ForEach(F&& f) const {
        for (const Slot& slot : m_slots)
            if (slot.taken)
                f(slot.handle, slot.value);
    }

private:
    struct Slot {
        uint32_t handle = 0;
        ParticleSystemData* value = nullptr;
        int32_t next = -1;
        bool taken = false;
    };

    uint32_t Home(uint32_t handle) const { return (handle >> 4) & (m_slots.Count() - 1); }
    static bool SameKey(uint32_t a, uint32_t b) { return (a & 1u) == (b & 1u) && (a >> 4) == (b >> 4); }
    // handle's slot, or -1.
    int32_t FindSlot(uint32_t handle) const;
    // The next free slot below the cursor; -1 when there is none.
    int32_t TakeFree();
    // Inserts without looking for handle (a rehash); answers the slot.
    int32_t InsertForRehash(uint32_t handle, ParticleSystemData* copy);

    Array<Slot> m_slots{kMEMTAG_SceneGraph};
    uint32_t m_count = 0;
    uint32_t m_free = 0;
};

}  // namespace Yx
