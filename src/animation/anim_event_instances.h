// The running animation events of one skeleton: a table of fired event
// copies addressed by handles that carry a serial, so that a handle kept
// after its instance went finds nothing instead of the slot's next tenant.
#pragma once

#include <cstdint>

#include "core/array.h"

namespace Yx {

class AnimEvent;

struct AnimEventHandle {
    static constexpr uint32_t kNoIndex = 0xFFFFFFFFu;
    uint32_t index = kNoIndex;
    uint32_t serial = 0;

    bool IsNone() const { return index == kNoIndex; }
    bool operator==(const AnimEventHandle& other) const = default;
};

// A freed slot is reused before a new one is made, the last freed first (a
// free list), with the next serial; nothing depends on an address, so peers
// that fire the same events get the same handles.
//
// Ownership: the table owns its instances and deletes those left when it
// goes. Threading: the skeleton's own; one step of it at a time.
class AnimEventInstanceTable {
public:
    AnimEventInstanceTable();
    ~AnimEventInstanceTable();
    AnimEventInstanceTable(const AnimEventInstanceTable&) = delete;
    AnimEventInstanceTable& operator=(const AnimEventInstanceTable&) = delete;

    // Takes instance (not null) and answers its handle; none (instance
    // deleted) when memory runs out.
    AnimEventHandle Add(AnimEvent* instance);
    // The live instance of handle, or null for none or a stale handle.
    AnimEvent* Get(AnimEventHandle handle) const;
    // Takes the instance out (the caller owns it) and frees its slot; null
    // for none or a stale handle.
    AnimEvent* Take(AnimEventHandle handle);
    // Take, then delete.
    void Remove(AnimEventHandle handle);
    uint32_t LiveCount() const { return m_live; }
    // Slots in index order, live or free: the order instances are visited
    // in, the same on every peer.
    uint32_t SlotCount() const { return m_slots.Count(); }
    // The handle of the live instance in slot index, or none for a free slot.
    AnimEventHandle HandleAt(uint32_t index) const {
        const Slot& slot = m_slots[index];
        return slot.instance != nullptr ? AnimEventHandle{index, slot.serial} : AnimEventHandle{};
    }

private:
    struct Slot {
        AnimEvent* instance = nullptr;
        uint32_t serial = 0;
        uint32_t nextFree = AnimEventHandle::kNoIndex;
    };
    Array<Slot> m_slots;
    uint32_t m_firstFree = AnimEventHandle::kNoIndex;
    uint32_t m_live = 0;
};

}  // namespace Yx
