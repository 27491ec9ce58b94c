// A first-in first-out queue of the online platform's records (packets,
// reports), shared by the hub and the daemon's client.
//
// Threading: no lock; its owner's.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/memory_tag.h"

namespace Yx {

// A first-in first-out queue over an Array: the front advances, and the
// storage is compacted once the taken part dominates.
template <class T>
class OnlineFifo {
public:
    OnlineFifo() : m_items(kMEMTAG_Network) {}

    uint32_t Count() const { return m_items.Count() - m_head; }
    bool IsEmpty() const { return Count() == 0; }
    T& operator[](uint32_t index) { return m_items[m_head + index]; }
    const T& operator[](uint32_t index) const { return m_items[m_head + index]; }
    void Push(T&& item) { m_items.PushBack(static_cast<T&&>(item)); }
    void Push(const T& item) { m_items.PushBack(item); }
    // Removes the front item.
    void Pop() {
        m_items[m_head] = T();
        if (++m_head == m_items.Count()) {
            m_items.ClearKeepStorage();
            m_head = 0;
        } else if (m_head >= 64 && m_head * 2 >= m_items.Count()) {
            Compact();
        }
    }
    // Removes item index keeping the order of the others.
    void RemoveAt(uint32_t index) {
        Compact();
        m_items.RemoveAt(index);
    }
    void Clear() {
        m_items.Clear();
        m_head = 0;
    }

private:
    void Compact() {
        if (m_head == 0)
            return;
        const uint32_t count = Count();
        for (uint32_t i = 0; i < count; ++i)
            m_items[i] = static_cast<T&&>(m_items[m_head + i]);
        m_items.TryResize(count);
        m_head = 0;
    }

    Array<T> m_items;
    uint32_t m_head = 0;
};

}  // namespace Yx
