// The kit's containers: a growable array and a text, both with storage from
// the kit's allocator (kit_memory.h), both failing cleanly.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/assert.h"
#include "platform/flash/kit_memory.h"

namespace Yx::flashkit {

// Elements move (their move constructor must not throw) when the storage
// grows. A move assignment takes the other's storage and keeps this one's
// kind (main or diagnostic) for what it allocates later. Growth answers false and leaves the array as it was when
// memory runs out. A diagnostic array takes its storage from the debug allocator. Not thread-safe; the owner guards it.
template <class T>
class KitArray {
public:
    // Counts beyond this are refused.
    static constexpr uint32_t kMaxCount = 1u << 24;

    KitArray() = default;
    // Storage made from now on comes from the debug allocator under tag (a
    // DebugTag; 0: the main allocator).
    void SetDebugTag(uint32_t tag) { m_debugTag = tag; }
    KitArray(KitArray&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)),
          m_count(std::exchange(other.m_count, 0)),
          m_capacity(std::exchange(other.m_capacity, 0)),
          m_debugTag(other.m_debugTag) {}
    KitArray& operator=(KitArray&& other) noexcept {
        if (this != &other) {
            Release();
            m_data = std::exchange(other.m_data, nullptr);
            m_count = std::exchange(other.m_count, 0);
            m_capacity = std::exchange(other.m_capacity, 0);
        }
        return *this;
    }
    KitArray(const KitArray&) = delete;
    KitArray& operator=(const KitArray&) = delete;
    ~KitArray() { Release(); }

    uint32_t Count() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    T* Data() { return m_data; }
    const T* Data() const { return m_data; }
    T& operator[](uint32_t i) {
        YX_ASSERT(i < m_count);
        return m_data[i];
    }
    const T& operator[](uint32_t i) const {
        YX_ASSERT(i < m_count);
        return m_data[i];
    }
    T* begin() { return m_data; }
    T* end() { return m_data + m_count; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_count; }
    T& Back() {
        YX_ASSERT(m_count > 0);
        return m_data[m_count - 1];
    }
    const T& Back() const {
        YX_ASSERT(m_count > 0);
        return m_data[m_count - 1];
    }

    bool Reserve(uint32_t capacity) {
        static_assert(std::is_nothrow_move_constructible_v<T>, "elements move without throwing");
        if (capacity <= m_capacity)
            return true;
        if (capacity > kMaxCount)
            return false;
        T* grown = static_cast<T*>(Allocate(sizeof(T) * size_t(capacity)));
        if (grown == nullptr)
            return false;
        for (uint32_t i = 0; i < m_count; ++i) {
            new (grown + i) T(std::move(m_data[i]));
            m_data[i].~T();
        }
        KitFree(m_data);
        m_data = grown;
        m_capacity = capacity;
        return true;
    }
    bool PushBack(T&& value) {
        if (!Grow(1))
            return false;
        new (m_data + m_count) T(std::move(value));
        ++m_count;
        return true;
    }
    bool PushBack(const T& value) requires std::is_trivially_copyable_v<T> { return PushBack(T(value)); }
    // New elements are value-initialised; shrinking destroys the cut ones.
    bool Resize(uint32_t count) {
        if (count > m_count && !Reserve(count))
            return false;
        while (m_count > count)
            m_data[--m_count].~T();
        while (m_count < count)
            new (m_data + m_count++) T();
        return true;
    }
    // Keeps the order of the others.
    void RemoveAt(uint32_t index) { RemoveRange(index, 1); }
    void RemoveRange(uint32_t first, uint32_t count) {
        YX_ASSERT(first <= m_count && count <= m_count - first);
        for (uint32_t i = first; i + count < m_count; ++i)
            m_data[i] = std::move(m_data[i + count]);
        for (uint32_t i = 0; i < count; ++i)
            m_data[--m_count].~T();
    }
    void Clear() {
        while (m_count > 0)
            m_data[--m_count].~T();
    }

private:
    static constexpr uint32_t kNotDiagnostic = 0;

    void* Allocate(size_t bytes) const {
        return m_debugTag == kNotDiagnostic ? KitAlloc(bytes) : KitDebugAlloc(bytes, m_debugTag, __FILE__, __LINE__);
    }
    bool Grow(uint32_t more) {
        if (m_count + uint64_t(more) <= m_capacity)
            return true;
        const uint64_t wanted = m_count + uint64_t(more);
        const uint64_t doubled = m_capacity < 4 ? 4 : uint64_t(m_capacity) * 2;
        const uint64_t capacity = wanted > doubled ? wanted : doubled;
        if (wanted > kMaxCount)
            return false;
        return Reserve(uint32_t(capacity > kMaxCount ? kMaxCount : capacity));
    }
    void Release() {
        Clear();
        KitFree(m_data);
        m_data = nullptr;
        m_capacity = 0;
    }

    T* m_data = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
    uint32_t m_debugTag = kNotDiagnostic;
};

// A text of Char units (UTF-8 bytes or UTF-16 units), always terminated.
// Assign answers false and keeps the old text when memory runs out.
template <class Char>
class KitText {
public:
    KitText() = default;
    // Storage made from now on comes from the debug allocator under tag (a
    // DebugTag; 0: the main allocator).
    void SetDebugTag(uint32_t tag) { m_debugTag = tag; }
    KitText(KitText&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)),
          m_length(std::exchange(other.m_length, 0)),
          m_debugTag(other.m_debugTag) {}
    KitText& operator=(KitText&& other) noexcept {
        if (this != &other) {
            KitFree(m_data);
            m_data = std::exchange(other.m_data, nullptr);
            m_length = std::exchange(other.m_length, 0);
        }
        return *this;
    }
    KitText(const KitText&) = delete;
    KitText& operator=(const KitText&) = delete;
    ~KitText() { KitFree(m_data); }

    bool Assign(const Char* text, size_t length) {
        if (length == 0) {
            Clear();
            return true;
        }
        Char* fresh = AllocateUnits(length);
        if (fresh == nullptr)
            return false;
        std::memcpy(fresh, text, length * sizeof(Char));  // text may lie in the old storage
        Take(fresh, length);
        return true;
    }
    bool Assign(std::basic_string_view<Char> text) { return Assign(text.data(), text.size()); }
    // Replaces the text by length units left for the caller to fill
    // (terminated after them); null when memory runs out (the text is kept)
    // or length is 0 (the text is then empty).
    Char* Reset(size_t length) {
        if (length == 0)
            Clear();
        Char* fresh = AllocateUnits(length);
        if (fresh != nullptr)
            Take(fresh, length);
        return fresh;
    }
    // Appends (text must not lie in this one); false keeps the text.
    bool Append(const Char* text, size_t length) {
        if (m_data == nullptr)
            return Assign(text, length);
        if (length == 0)
            return true;
        if (m_length + uint64_t(length) >= KitArray<Char>::kMaxCount)
            return false;
        auto* grown = static_cast<Char*>(KitRealloc(m_data, (m_length + length + 1) * sizeof(Char)));
        if (grown == nullptr)
            return false;
        std::memcpy(grown + m_length, text, length * sizeof(Char));
        m_data = grown;
        m_length += uint32_t(length);
        m_data[m_length] = Char(0);
        return true;
    }
    bool Append(std::basic_string_view<Char> text) { return Append(text.data(), text.size()); }
    void Clear() {
        KitFree(m_data);
        m_data = nullptr;
        m_length = 0;
    }

    uint32_t Length() const { return m_length; }
    bool IsEmpty() const { return m_length == 0; }
    // Terminated; an empty text answers a static empty one.
    const Char* CStr() const {
        static constexpr Char kEmpty[1] = {Char(0)};
        return m_data != nullptr ? m_data : kEmpty;
    }
    std::basic_string_view<Char> View() const { return {CStr(), m_length}; }
    bool operator==(std::basic_string_view<Char> other) const { return View() == other; }

private:
    // Storage for length units and the terminator; null for 0 or too long.
    Char* AllocateUnits(size_t length) const {
        if (length == 0 || length >= KitArray<Char>::kMaxCount)
            return nullptr;
        const size_t bytes = (length + 1) * sizeof(Char);
        auto* units = static_cast<Char*>(m_debugTag == 0 ? KitAlloc(bytes)
                                                         : KitDebugAlloc(bytes, m_debugTag, __FILE__, __LINE__));
        if (units != nullptr)
            units[length] = Char(0);
        return units;
    }
    void Take(Char* units, size_t length) {
        KitFree(m_data);
        m_data = units;
        m_length = uint32_t(length);
    }

    Char* m_data = nullptr;
    uint32_t m_length = 0;
    uint32_t m_debugTag = 0;
};

using KitString = KitText<char>;
using KitString16 = KitText<char16_t>;

}  // namespace Yx::flashkit
