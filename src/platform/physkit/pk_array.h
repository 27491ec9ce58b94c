// A growable array of plain values whose storage comes from the kit's memory
// interface.
#pragma once
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "core/assert.h"
#include "platform/physkit/pk_memory.h"

namespace Yx {

// Elements are copied bytewise, so T must be trivially copyable. Growth
// fails cleanly: Push and Resize answer false and leave the array as it was.
// Not thread-safe; the owner guards it.
template <typename T>
class PkArray {
    static_assert(std::is_trivially_copyable_v<T>, "PkArray holds plain values");

public:
    PkArray() = default;
    ~PkArray() { PkFree(m_data); }
    PkArray(const PkArray&) = delete;
    PkArray& operator=(const PkArray&) = delete;

    int Size() const { return m_size; }
    bool IsEmpty() const { return m_size == 0; }
    T* Data() { return m_data; }
    const T* Data() const { return m_data; }
    T& operator[](int i) {
        YX_ASSERT(i >= 0 && i < m_size);
        return m_data[i];
    }
    const T& operator[](int i) const {
        YX_ASSERT(i >= 0 && i < m_size);
        return m_data[i];
    }
    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }

    bool Reserve(int capacity) {
        if (capacity <= m_capacity)
            return true;
        T* grown = static_cast<T*>(PkAlloc(sizeof(T) * static_cast<size_t>(capacity), Alignment()));
        if (!grown)
            return false;
        if (m_size)
            std::memcpy(grown, m_data, sizeof(T) * static_cast<size_t>(m_size));
        PkFree(m_data);
        m_data = grown;
        m_capacity = capacity;
        return true;
    }
    // New elements are value-initialised.
    bool Resize(int size) {
        if (size > m_capacity && !Reserve(size))
            return false;
        for (int i = m_size; i < size; ++i)
            m_data[i] = T{};
        m_size = size;
        return true;
    }
    bool Push(const T& value) { return Insert(m_size, value); }
    bool Insert(int at, const T& value) {
        YX_ASSERT(at >= 0 && at <= m_size);
        if (m_size == m_capacity && !Reserve(m_capacity ? m_capacity * 2 : 4))
            return false;
        if (at < m_size)
            std::memmove(m_data + at + 1, m_data + at, sizeof(T) * static_cast<size_t>(m_size - at));
        m_data[at] = value;
        ++m_size;
        return true;
    }
    // Keeps the order of the others.
    void RemoveAt(int at) {
        YX_ASSERT(at >= 0 && at < m_size);
        std::memmove(m_data + at, m_data + at + 1, sizeof(T) * static_cast<size_t>(m_size - at - 1));
        --m_size;
    }
    // Removes the first element equal to value, keeping the others' order.
    bool RemoveFirst(const T& value) {
        for (int i = 0; i < m_size; ++i) {
            if (m_data[i] == value) {
                RemoveAt(i);
                return true;
            }
        }
        return false;
    }
    bool Assign(const T* values, int count) {
        if (!Resize(0) || !Reserve(count))
            return false;
        if (count)
            std::memcpy(m_data, values, sizeof(T) * static_cast<size_t>(count));
        m_size = count;
        return true;
    }
    void Clear() { m_size = 0; }
    // Gives the storage back.
    void Release() {
        PkFree(m_data);
        m_data = nullptr;
        m_size = m_capacity = 0;
    }

private:
    static constexpr size_t Alignment() { return alignof(T) > kPkAlignment ? alignof(T) : kPkAlignment; }

    T* m_data = nullptr;
    int m_size = 0;
    int m_capacity = 0;
};

// Up to N elements inside itself, more in a PkArray: scratch lists of a
// query that usually stay small and then allocate nothing.
template <typename T, int N>
class PkSmallArray {
public:
    PkSmallArray() = default;
    PkSmallArray(const PkSmallArray&) = delete;
    PkSmallArray& operator=(const PkSmallArray&) = delete;

    int Size() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    T* Data() { return m_heap.IsEmpty() ? Inline() : m_heap.Data(); }
    const T* Data() const { return m_heap.IsEmpty() ? Inline() : m_heap.Data(); }
    T& operator[](int i) { return Data()[i]; }
    const T& operator[](int i) const { return Data()[i]; }
    T* begin() { return Data(); }
    T* end() { return Data() + m_count; }

    // False when memory fails (the array is unchanged).
    bool Push(const T& value) {
        if (m_heap.IsEmpty() && m_count < N) {
            Inline()[m_count++] = value;
            return true;
        }
        return PushToHeap(value);
    }
    T Pop() {
        YX_ASSERT(m_count > 0);
        const T value = Data()[--m_count];
        if (!m_heap.IsEmpty())
            m_heap.Resize(m_count);
        return value;
    }
    void Clear() {
        m_count = 0;
        m_heap.Clear();
    }
    // Keeps the first size elements.
    void Truncate(int size) {
        YX_ASSERT(size >= 0 && size <= m_count);
        m_count = size;
        if (!m_heap.IsEmpty())
            m_heap.Resize(size);
    }
    // Keeps the order of the others.
    void RemoveAt(int at) {
        YX_ASSERT(at >= 0 && at < m_count);
        T* data = Data();
        for (int i = at; i + 1 < m_count; ++i)
            data[i] = data[i + 1];
        Shrink();
    }
    // The last element moves into the place (order not kept).
    void RemoveAtSwap(int at) {
        YX_ASSERT(at >= 0 && at < m_count);
        T* data = Data();
        data[at] = data[m_count - 1];
        Shrink();
    }

private:
    // Past the inline room: kept out of line so that Push stays small.
    [[gnu::noinline]] bool PushToHeap(const T& value) {
        if (m_heap.IsEmpty() && !m_heap.Assign(Inline(), m_count))
            return false;
        if (!m_heap.Push(value))
            return false;
        ++m_count;
        return true;
    }
    void Shrink() {
        --m_count;
        if (!m_heap.IsEmpty())
            m_heap.Resize(m_count);
    }

    // Plain bytes: a query's scratch list must not pay for setting up room
    // it may never use (only the first m_count are ever read).
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    T* Inline() { return reinterpret_cast<T*>(m_inline); }
    const T* Inline() const { return reinterpret_cast<const T*>(m_inline); }

    alignas(T) unsigned char m_inline[sizeof(T) * N];
    PkArray<T> m_heap;  // all elements once N are exceeded
    int m_count = 0;
};

}  // namespace Yx
