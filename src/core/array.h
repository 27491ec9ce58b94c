// Array<T>: the engine's growable array.
//
// Three words: the element count shifted left by six with the memory tag in
// the low six bits; the capacity in the low 30 bits with bit 31 marking
// storage the array does not own (an owner's inline buffer, a view over a
// block) and bit 30 forbidding shrinking; the data pointer. Nothing outside
// this class touches the bits; use the accessors.
//
// Elements are held by value and copied, moved and destroyed through their
// own constructors and destructor, so element types that hold references
// (names, handles) keep their counts right without help from the array.
//
// Ownership: an array frees the storage it owns; storage it does not own
// stays with whoever provided it. Threading: none; callers lock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>

#include "core/assert.h"
#include "core/memory_tag.h"

namespace Yx {

// Count limit: the count has 26 bits in its word.
inline constexpr uint32_t kArrayMaxCount = (1u << 26) - 1;

// The capacity the growth rule gives for a wanted count n: 4 below 4; twice
// the highest power of two not above n below 32; n + 3n/8 + 16 from 32 on;
// never more than kArrayMaxCount (nor less than n).
uint32_t ArrayGrowCapacity(uint32_t n);

class Stream;
template <typename T>
class Array;

namespace array_detail {
// The symmetric form of a byte array (Array::Serialize).
bool SerializeBytes(Stream& stream, Array<uint8_t>& bytes);
void* Allocate(size_t bytes, size_t alignment, uint32_t tag);
void Free(void* block);
// Logs a request beyond kArrayMaxCount.
void ReportTooMany(const char* function, uint64_t count, uint32_t tag);
}  // namespace array_detail

template <typename T>
class Array {
public:
    static constexpr uint32_t kNotOwned = 0x80000000u;
    static constexpr uint32_t kKeepCapacity = 0x40000000u;
    static constexpr uint32_t kCapacityMask = 0x3FFFFFFFu;

    explicit Array(uint32_t tag = kMEMTAG_Container) : m_countTag(Word(tag & kTagMask)) {}
    // Starts on a buffer of capacity elements that the array does not own
    // (an inline buffer of its owner). It moves to owned storage when it
    // outgrows the buffer.
    Array(T* buffer, uint32_t capacity, uint32_t tag = kMEMTAG_Container)
        : m_countTag(Word(tag & kTagMask)), m_capFlags(Word(kNotOwned | (capacity & kCapacityMask))), m_data(buffer) {}
    // As with std::vector, braces make a list: give a lone tag in parentheses.
    Array(std::initializer_list<T> values, uint32_t tag = kMEMTAG_Container) : m_countTag(Word(tag & kTagMask)) {
        Append(values.begin(), static_cast<uint32_t>(values.size()));
    }
    // A tag in braces would silently become the array's one element (an
    // Array<uint32_t>{kMEMTAG_X} holding X): refused at compile time.
    template <typename Tag, typename = std::enable_if_t<std::is_same_v<Tag, MemTag> && std::is_arithmetic_v<T>>>
    Array(std::initializer_list<Tag>) = delete;
    // Exact capacity, the source's tag.
    Array(const Array& other) : m_countTag(Word(other.Tag())) { CopyFrom(other); }
    Array(Array&& other) noexcept : m_countTag(Word(other.Tag())) { Take(other); }
    ~Array() { Release(); }

    // Exact capacity; this array keeps its tag.
    Array& operator=(const Array& other) {
        Assign(other);
        return *this;
    }
    // Takes the other's owned storage (a borrowed one is copied); this array
    // keeps its tag.
    Array& operator=(Array&& other) noexcept {
        if (this != &other) {
            Release();
            SetCapWord(0);
            m_data = nullptr;
            SetCountWord(CountWord() & kTagMask);
            Take(other);
        }
        return *this;
    }

    uint32_t Count() const { return CountWord() >> kCountShift; }
    uint32_t Capacity() const { return CapWord() & kCapacityMask; }
    bool IsEmpty() const { return Count() == 0; }
    uint32_t Tag() const { return CountWord() & kTagMask; }
    // Storage made from now on is counted under tag.
    void SetTag(uint32_t tag) { SetCountWord((CountWord() & ~kTagMask) | (tag & kTagMask)); }
    bool OwnsStorage() const { return (CapWord() & kNotOwned) == 0; }
    bool KeepsCapacity() const { return (CapWord() & kKeepCapacity) != 0; }
    void SetKeepCapacity(bool keep) { SetCapWord(keep ? (CapWord() | kKeepCapacity) : (CapWord() & ~kKeepCapacity)); }

    const T* Data() const { return m_data; }
    T* Data() {
        YX_ASSERT_MSG(!IsConstView(), "writing through a constant view");
        return m_data;
    }
    const T& operator[](uint32_t index) const {
        YX_ASSERT(index < Count());
        return m_data[index];
    }
    T& operator[](uint32_t index) {
        YX_ASSERT(index < Count());
        return Data()[index];
    }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + Count(); }
    T* begin() { return Data(); }
    T* end() { return Data() + Count(); }
    const T& Back() const { return (*this)[Count() - 1]; }
    T& Back() { return (*this)[Count() - 1]; }

    // Appends a copy and answers its index (the old count); grows by the
    // growth rule. -1 when the count limit or memory runs out.
    int32_t PushBack(const T& value) {
        const uint32_t count = Count();
        if (count < Capacity()) {
            ::new (static_cast<void*>(m_data + count)) T(value);
            SetCountWord(CountWord() + kCountOne);
            return static_cast<int32_t>(count);
        }
        return PushBackGrow(value);
    }
    int32_t PushBack(T&& value) {
        const uint32_t count = Count();
        if (count < Capacity()) {
            ::new (static_cast<void*>(m_data + count)) T(static_cast<T&&>(value));
            SetCountWord(CountWord() + kCountOne);
            return static_cast<int32_t>(count);
        }
        return PushBackGrow(static_cast<T&&>(value));
    }
    // Appends copies of n values (which may lie in this array); answers the
    // index of the first, or -1 (nothing appended).
    int32_t Append(const T* values, uint32_t n) {
        const uint32_t count = Count();
        if (n == 0)
            return static_cast<int32_t>(count);
        if (uint64_t(count) + n > kArrayMaxCount) {
            array_detail::ReportTooMany("Array::Append", uint64_t(count) + n, Tag());
            return -1;
        }
        if (count + n <= Capacity()) {
            CopyConstruct(m_data + count, values, n);
        } else if (!GrowWith(count + n, [&](T* tail) { CopyConstruct(tail, values, n); })) {
            return -1;
        }
        SetCountWord(CountWord() + (n << kCountShift));
        return static_cast<int32_t>(count);
    }

    // Sets the capacity to capacity elements, exactly or by the growth rule.
    // Elements beyond it are destroyed. A buffer the array does not own is
    // kept when it is large enough (an exact 0 then only empties the array);
    // otherwise the elements move to new storage under the array's tag and
    // owned old storage is freed; an exact 0 frees owned storage. False when
    // the limit or memory runs out (the array is then unchanged but for
    // elements beyond the requested capacity).
    bool SetCapacity(uint32_t capacity, bool exact) {
        if (capacity > kArrayMaxCount) {
            array_detail::ReportTooMany("Array::SetCapacity", capacity, Tag());
            return false;
        }
        if (!exact)
            capacity = ArrayGrowCapacity(capacity);
        const uint32_t count = Count();
        if (IsConstView()) {
            if (capacity < count)
                SetCount(capacity);
            if (capacity == 0) {
                m_data = nullptr;
                SetCapWord(CapWord() & kKeepCapacity);
                return true;
            }
            return Reallocate(capacity);
        }
        if (capacity == Capacity())
            return true;
        if (capacity < count) {
            Destroy(m_data + capacity, count - capacity);
            SetCount(capacity);
        }
        if (!OwnsStorage() && capacity <= Capacity())
            return true;
        return Reallocate(capacity);
    }
    // Makes room for capacity elements without changing the count.
    bool Reserve(uint32_t capacity) { return capacity <= Capacity() || SetCapacity(capacity, true); }

    // Sets the count; new elements are value-initialised (cleared). Growing
    // past the capacity makes it exactly count. Asserts beyond the limit;
    // sizes from files or the network go through TryResize.
    void Resize(uint32_t count) {
        YX_ASSERT_MSG(count <= kArrayMaxCount, "Array::Resize beyond the count limit");
        TryResize(count);
    }
    // Resize that fails cleanly (logged, false, array unchanged) beyond
    // kArrayMaxCount or when memory runs out.
    bool TryResize(uint32_t count) {
        if (count > kArrayMaxCount) {
            array_detail::ReportTooMany("Array::TryResize", count, Tag());
            return false;
        }
        const uint32_t old = Count();
        if (count <= old) {
            if (IsConstView())
                return SetCapacity(count, true);
            Destroy(m_data + count, old - count);
            SetCount(count);
            return true;
        }
        if (count > Capacity() && !Reallocate(count))
            return false;
        for (uint32_t i = old; i < count; ++i)
            ::new (static_cast<void*>(m_data + i)) T();
        SetCount(count);
        return true;
    }

    // Removes element index keeping the order of the others, then shrinks
    // the storage (ShrinkToFit).
    void RemoveAt(uint32_t index) {
        const uint32_t count = Count();
        YX_ASSERT(index < count);
        if (index >= count || !MakeWritable())
            return;
        if constexpr (std::is_trivially_copyable_v<T>) {
            std::memmove(static_cast<void*>(m_data + index), m_data + index + 1, sizeof(T) * (count - index - 1));
        } else {
            for (uint32_t i = index; i + 1 < count; ++i)
                m_data[i] = static_cast<T&&>(m_data[i + 1]);
            m_data[count - 1].~T();
        }
        SetCount(count - 1);
        ShrinkToFit();
    }
    // Removes element index by moving the last element into its place (order
    // not kept). The storage stays.
    void RemoveAtSwap(uint32_t index) {
        const uint32_t count = Count();
        YX_ASSERT(index < count);
        if (index >= count || !MakeWritable())
            return;
        if (index + 1 != count)
            m_data[index] = static_cast<T&&>(m_data[count - 1]);
        m_data[count - 1].~T();
        SetCount(count - 1);
    }
    // Removes the first element equal to value (order kept, storage trimmed);
    // true when one was found.
    bool Remove(const T& value) {
        const int32_t index = Find(value);
        if (index < 0)
            return false;
        RemoveAt(static_cast<uint32_t>(index));
        return true;
    }
    // Index of the first element equal to value, or -1.
    int32_t Find(const T& value) const {
        const uint32_t count = Count();
        for (uint32_t i = 0; i < count; ++i)
            if (m_data[i] == value)
                return static_cast<int32_t>(i);
        return -1;
    }

    // When the array is empty or its capacity exceeds twice what the growth
    // rule gives for its count, the capacity becomes exactly the count. Never
    // for storage the array does not own or when it keeps its capacity.
    void ShrinkToFit() {
        if (!OwnsStorage() || KeepsCapacity())
            return;
        const uint32_t count = Count();
        const uint32_t capacity = Capacity();
        if (capacity != count && (count == 0 || uint64_t(capacity) > 2 * uint64_t(ArrayGrowCapacity(count))))
            Reallocate(count);
    }

    // Makes this an exact copy of other (count, elements; capacity exactly
    // the count unless a borrowed buffer is large enough), keeping this
    // array's tag. False when memory runs out (the array is then empty).
    bool Assign(const Array& other) {
        if (this == &other)
            return true;
        if (IsConstView()) {
            SetCapacity(0, true);
        } else {
            Destroy(m_data, Count());
            SetCount(0);
        }
        const uint32_t n = other.Count();
        if (!SetCapacity(n, true))
            return false;
        CopyConstruct(m_data, other.m_data, n);
        SetCount(n);
        return true;
    }

    // Destroys the elements and frees owned storage; a borrowed buffer stays.
    void Clear() { SetCapacity(0, true); }
    // Destroys the elements and keeps the storage (per-tick lists).
    void ClearKeepStorage() {
        if (IsConstView()) {
            SetCapacity(0, true);
            return;
        }
        Destroy(m_data, Count());
        SetCount(0);
    }

    // Empties the array, then starts it on buffer as the borrowing
    // constructor does.
    void AttachBuffer(T* buffer, uint32_t capacity) {
        Clear();
        m_data = buffer;
        SetCapWord(kNotOwned | (CapWord() & kKeepCapacity) | (capacity & kCapacityMask));
    }
    // Makes the array a read-only view of count elements it does not own:
    // the first change copies them into owned storage. Trivially copyable
    // elements only.
    void AttachConst(const T* data, uint32_t count) {
        static_assert(std::is_trivially_copyable_v<T>, "constant views hold plain elements");
        Clear();
        if (count > kArrayMaxCount) {
            array_detail::ReportTooMany("Array::AttachConst", count, Tag());
            count = 0;
        }
        m_data = count ? const_cast<T*>(data) : nullptr;
        SetCapWord(kNotOwned | (CapWord() & kKeepCapacity));
        SetCount(count);
    }
    // Byte arrays: moves a u32 count and then the bytes through the stream
    // (writing or reading, as the stream does). A count beyond the bytes
    // left in the stream is refused (logged); on any failure a read leaves
    // the array empty.
    bool Serialize(Stream& stream) requires(std::is_same_v<T, uint8_t>) {
        return array_detail::SerializeBytes(stream, *this);
    }

    // A constant view has capacity 0 and a non-zero count.
    bool IsConstView() const { return Capacity() < Count(); }
    // Turns a constant view into owned storage before an in-place change;
    // false when memory runs out.
    bool MakeWritable() { return !IsConstView() || Reallocate(Count()); }

private:
    static constexpr uint32_t kCountShift = 6;
    static constexpr uint32_t kCountOne = 1u << kCountShift;
    static constexpr uint32_t kTagMask = kCountOne - 1;
    static constexpr size_t kAlignment = alignof(T) > 16 ? alignof(T) : 16;

    void SetCount(uint32_t count) { SetCountWord((count << kCountShift) | Tag()); }

    T* Allocate(uint32_t capacity) const {
        void* block = array_detail::Allocate(size_t(capacity) * sizeof(T), kAlignment, Tag());
        return static_cast<T*>(block);
    }

    static void Destroy(T* first, uint32_t n) {
        if constexpr (!std::is_trivially_destructible_v<T>)
            for (uint32_t i = 0; i < n; ++i)
                first[i].~T();
    }
    static void CopyConstruct(T* dst, const T* src, uint32_t n) {
        if constexpr (std::is_trivially_copyable_v<T>) {
            if (n)
                std::memcpy(static_cast<void*>(dst), src, sizeof(T) * n);
        } else {
            for (uint32_t i = 0; i < n; ++i)
                ::new (static_cast<void*>(dst + i)) T(src[i]);
        }
    }
    // Moves the count elements into fresh (copying from a constant view),
    // frees owned old storage and installs fresh with capacity elements.
    void MoveInto(T* fresh, uint32_t capacity) {
        const uint32_t count = Count();
        if constexpr (std::is_trivially_copyable_v<T>) {
            if (count)
                std::memcpy(static_cast<void*>(fresh), m_data, sizeof(T) * count);
        } else {
            for (uint32_t i = 0; i < count; ++i) {
                ::new (static_cast<void*>(fresh + i)) T(static_cast<T&&>(m_data[i]));
                m_data[i].~T();
            }
        }
        if (OwnsStorage() && m_data)
            array_detail::Free(m_data);
        m_data = fresh;
        SetCapWord((CapWord() & kKeepCapacity) | capacity);
    }
    // New storage of exactly capacity (>= count) elements; 0 frees.
    bool Reallocate(uint32_t capacity) {
        if (capacity == 0) {
            if (OwnsStorage() && m_data)
                array_detail::Free(m_data);
            m_data = nullptr;
            SetCapWord(CapWord() & kKeepCapacity);
            return true;
        }
        T* fresh = Allocate(capacity);
        if (!fresh)
            return false;
        MoveInto(fresh, capacity);
        return true;
    }
    // Grows for needed elements by the growth rule; constructTail builds the
    // new elements at the old count in the new storage before the old
    // elements move, so it may read from them.
    template <typename ConstructTail>
    bool GrowWith(uint32_t needed, ConstructTail&& constructTail) {
        const uint32_t capacity = ArrayGrowCapacity(needed);
        T* fresh = Allocate(capacity);
        if (!fresh)
            return false;
        constructTail(fresh + Count());
        MoveInto(fresh, capacity);
        return true;
    }
    template <typename U>
    int32_t PushBackGrow(U&& value) {
        const uint32_t count = Count();
        if (count >= kArrayMaxCount) {
            array_detail::ReportTooMany("Array::PushBack", uint64_t(count) + 1, Tag());
            return -1;
        }
        if (!GrowWith(count + 1, [&](T* tail) { ::new (static_cast<void*>(tail)) T(static_cast<U&&>(value)); }))
            return -1;
        SetCountWord(CountWord() + kCountOne);
        return static_cast<int32_t>(count);
    }

    void CopyFrom(const Array& other) {
        const uint32_t n = other.Count();
        if (n && Reallocate(n)) {
            CopyConstruct(m_data, other.m_data, n);
            SetCount(n);
        }
    }
    // Takes other's elements, leaving it empty with its tag.
    void Take(Array& other) {
        if (other.OwnsStorage()) {
            SetCountWord((other.CountWord() & ~kTagMask) | Tag());
            SetCapWord(other.CapWord());
            m_data = other.m_data;
            other.SetCountWord(other.CountWord() & kTagMask);
            other.SetCapWord(other.CapWord() & kKeepCapacity);
            other.m_data = nullptr;
        } else {
            CopyFrom(other);
            other.Clear();
        }
    }
    // Destroys the elements and frees owned storage, leaving the words as
    // they were (callers reset them).
    void Release() {
        if (IsConstView())
            return;
        Destroy(m_data, Count());
        if (OwnsStorage() && m_data)
            array_detail::Free(m_data);
    }

    // The two words are of an enumeration type so that stores to 32-bit
    // elements cannot alias them: append loops then keep them in registers.
    enum class Word : uint32_t {};
    uint32_t CountWord() const { return static_cast<uint32_t>(m_countTag); }
    uint32_t CapWord() const { return static_cast<uint32_t>(m_capFlags); }
    void SetCountWord(uint32_t word) { m_countTag = Word(word); }
    void SetCapWord(uint32_t word) { m_capFlags = Word(word); }

    Word m_countTag = Word(0);
    Word m_capFlags = Word(0);
    T* m_data = nullptr;
};

}  // namespace Yx
