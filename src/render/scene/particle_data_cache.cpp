/*
 * Keeps a hash table whose collision chains run through its own slot array by index. Both Insert
 * and Resize place entries through InsertForRehash, which calls Grow when no free slot is left,
 * and Grow may resize and insert everything again. The rule behind each lookup is that a chain's
 * first entry sits in its home slot.
 */
#include "render/scene/particle_data_cache.h"

#include <utility>

namespace Yx {

ParticleDataCache::ParticleDataCache() {
    m_slots.Resize(1);
    m_free = 1;
    Resize(kInitialSlots);
}

int32_t ParticleDataCache::FindSlot(uint32_t handle) const {
    const uint32_t home = Home(handle);
    // An entry of this home is always in the chain that starts at it.
    if (!m_slots[home].taken || Home(m_slots[home].handle) != home)
        return -1;
    // SameKey ignores bits 1 to 3 of the handle: 0x10 and 0x12 are one key, while 0x11 is another
    // key in the same home.
    for (int32_t at = int32_t(home); at >= 0; at = m_slots[uint32_t(at)].next)
        if (SameKey(m_slots[uint32_t(at)].handle, handle))
            return at;
    return -1;
}

ParticleSystemData* ParticleDataCache::Find(uint32_t handle) const {
    const int32_t at = FindSlot(handle);
    return at >= 0 ? m_slots[uint32_t(at)].value : nullptr;
}

int32_t ParticleDataCache::TakeFree() {
    while (m_free > 0) {
        --m_free;
        if (!m_slots[m_free].taken)
            return int32_t(m_free);
    }
    return -1;
}

bool ParticleDataCache::Insert(uint32_t handle, ParticleSystemData* copy) {
    if (const int32_t at = FindSlot(handle); at >= 0) {
        m_slots[uint32_t(at)].value = copy;
        return false;
    }
    InsertForRehash(handle, copy);
    return true;
}

void ParticleDataCache::Grow() {
    // With 256 slots, 223 entries restart the search (1784 < 1792) and 224 double the table to
    // 512.
    if (uint64_t(m_count) * 8 < uint64_t(m_slots.Count()) * 7) {
        m_free = m_slots.Count();
        return;
    }
    const uint32_t doubled = m_slots.Count() * 2;
    Resize(doubled > 8 ? doubled : 8);
}

void ParticleDataCache::Resize(uint32_t slots) {
    if (slots == m_slots.Count()) {
        m_free = slots;
        return;
    }
    Array<Slot> old(std::move(m_slots));
    m_slots = Array<Slot>(kMEMTAG_SceneGraph);
    m_slots.Resize(slots);
    // Counting restarts because each reinsertion adds one.
    m_count = 0;
    m_free = slots;
    for (const Slot& slot : old)
        if (slot.taken)
            InsertForRehash(slot.handle, slot.value);
}

int32_t ParticleDataCache::InsertForRehash(uint32_t handle, ParticleSystemData* copy) {
    for (;;) {
        const uint32_t home = Home(handle);
        Slot& homeSlot = m_slots[home];
        if (!homeSlot.taken) {
            homeSlot = {handle, copy, -1, true};
            ++m_count;
            return int32_t(home);
        }
        const int32_t free = TakeFree();
        if (free < 0) {
            // Grow may change the slot count and replace the storage, so the loop works out the
            // home and its references afresh.
            Grow();
            continue;
        }
        Slot& target = m_slots[uint32_t(free)];
        Slot& occupant = m_slots[home];
        ++m_count;
        if (Home(occupant.handle) == home) {
            // The new entry goes in second, behind the head, so no walk to the chain's end is
            // needed.
            target = {handle, copy, occupant.next, true};
            occupant.next = free;
            return free;
        }
        // The occupant belongs to another chain. Its predecessor there is found and pointed at the
        // free slot before the occupant moves, keeping its own next link.
        int32_t previous = int32_t(Home(occupant.handle));
        while (m_slots[uint32_t(previous)].next != int32_t(home))
            previous = m_slots[uint32_t(previous)].next;
        m_slots[uint32_t(previous)].next = free;
        target = occupant;
        occupant = {handle, copy, -1, true};
        return int32_t(home);
    }
}

void ParticleDataCache::Clear() {
    for (Slot& slot : m_slots)
        slot = Slot();
    m_count = 0;
    m_free = m_slots.Count();
}

}  // namespace Yx
