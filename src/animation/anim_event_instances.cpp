/*
 * Keeps event instances in slots reached by handles of index and serial. Add reuses the slot freed
 * last, or grows the array; Take empties a slot, links it into the free list and hands the
 * instance to the caller.
 */
#include "animation/anim_event_instances.h"

#include "animation/anim_event.h"
#include "core/memory_tag.h"

namespace Yx {

AnimEventInstanceTable::AnimEventInstanceTable() : m_slots(kMEMTAG_AnimRuntime) {}

AnimEventInstanceTable::~AnimEventInstanceTable() {
    for (Slot& slot : m_slots)
        delete slot.instance;
}

AnimEventHandle AnimEventInstanceTable::Add(AnimEvent* instance) {
    uint32_t index = m_firstFree;
    if (index != AnimEventHandle::kNoIndex) {
        m_firstFree = m_slots[index].nextFree;
    } else {
        // The table owns the instance from the call on, so a failed growth deletes it here.
        if (m_slots.PushBack(Slot{}) < 0) {
            delete instance;
            return AnimEventHandle{};
        }
        index = m_slots.Count() - 1;
    }
    Slot& slot = m_slots[index];
    slot.instance = instance;
    slot.nextFree = AnimEventHandle::kNoIndex;
    ++m_live;
    return AnimEventHandle{index, slot.serial};
}

AnimEvent* AnimEventInstanceTable::Get(AnimEventHandle handle) const {
    if (handle.index >= m_slots.Count())
        return nullptr;
    const Slot& slot = m_slots[handle.index];
    return slot.serial == handle.serial ? slot.instance : nullptr;
}

AnimEvent* AnimEventInstanceTable::Take(AnimEventHandle handle) {
    AnimEvent* instance = Get(handle);
    if (instance == nullptr)
        return nullptr;
    Slot& slot = m_slots[handle.index];
    slot.instance = nullptr;
    // Makes old handles stale: if the slot's serial was 5, Get now refuses handles with 5, and the
    // next Add here returns 6.
    ++slot.serial;
    slot.nextFree = m_firstFree;
    m_firstFree = handle.index;
    --m_live;
    return instance;
}

void AnimEventInstanceTable::Remove(AnimEventHandle handle) { delete Take(handle); }

}  // namespace Yx
