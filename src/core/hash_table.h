// HashTable: the engine's hash table. A power-of-two array of slots
// {link word, key, value}; colliding keys are chained through relative links
// inside the array, and a cursor scanning down from the top supplies the
// slots that chains need.
//
// Determinism: iteration runs in slot order, and the slot of every entry
// depends only on the keys' hashes and the sequence of operations, never on
// addresses or seeds. Copies keep every entry in its slot. Tables keyed by
// pointers (whose hashes are addresses) must not decide the order of
// anything the simulation computes.
//
// Not thread-safe: the owner locks. Pointers to entries stay valid until the
// next insertion of a new key, Remove, Clear or Resize.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "core/hash.h"
#include "core/memory_tag.h"
#include "core/pair.h"

namespace Yx {

class String;

// Key hashing: integers and enums by the integer mixes, pointers by address,
// other key types through a HashKey(key) overload found by lookup.
template <class K>
struct Hash {
    uint32_t operator()(const K& key) const {
        if constexpr (std::is_pointer_v<K>) {
            return HashPointer(key);
        } else if constexpr (std::is_enum_v<K>) {
            return Hash<std::underlying_type_t<K>>()(static_cast<std::underlying_type_t<K>>(key));
        } else if constexpr (std::is_integral_v<K> && sizeof(K) <= 4) {
            return HashInt(static_cast<uint32_t>(key));
        } else if constexpr (std::is_integral_v<K> && sizeof(K) == 8) {
            return HashInt64(static_cast<uint64_t>(key));
        } else {
            return HashKey(key);
        }
    }
};

template <class K>
struct IsEqual {
    bool operator()(const K& a, const K& b) const { return a == b; }
};

// Pair<int> keys: both words through the integer mix.
// clang-format off
template <class A, class B>
    requires(std::is_integral_v<A> && std::is_integral_v<B> && sizeof(A) == 4 && sizeof(B) == 4)
uint32_t HashKey(const Pair<A, B>& key) {
    return HashInt2(static_cast<uint32_t>(key.first), static_cast<uint32_t>(key.second));
}
// clang-format on

// String keys: HashString of the text.
uint32_t HashKey(const String& key);

// Zero-terminated text keys (the table holds the pointer; the caller keeps
// the text alive): HashString, compared as text.
struct TextHash {
    uint32_t operator()(const char* key) const { return HashString(key); }
};
struct TextEqual {
    bool operator()(const char* a, const char* b) const { return a == b || (a && b && std::strcmp(a, b) == 0); }
};

namespace detail {
// Slot storage of every table, counted under a memory tag. Null on failure
// (after the out-of-memory handler ran).
void* HashTableAlloc(size_t bytes, size_t alignment, uint8_t tag);
void HashTableFree(void* block);
// Reports a table that cannot take another entry.
void HashTableFull(uint32_t slotCount);
}  // namespace detail

template <class K, class V, class H = Hash<K>, class E = IsEqual<K>>
class HashTable {
public:
    struct Entry {
        K key;  // never changed through an iterator
        V value;
    };

    static constexpr uint32_t kMinSlots = 8;
    // Chain links are 31-bit signed offsets.
    static constexpr uint32_t kMaxSlots = 1u << 30;

    explicit HashTable(uint8_t memoryTag = kMEMTAG_Container) : m_tag(memoryTag) {}
    ~HashTable() { Free(); }

    HashTable(const HashTable& other) : m_tag(other.m_tag) { CopyFrom(other); }
    HashTable& operator=(const HashTable& other) {
        if (this != &other)
            Assign(other);
        return *this;
    }
    HashTable(HashTable&& other) noexcept : m_tag(other.m_tag) { TakeFrom(other); }
    HashTable& operator=(HashTable&& other) noexcept {
        if (this != &other) {
            Free();
            TakeFrom(other);
        }
        return *this;
    }

    uint32_t Count() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    uint32_t SlotCount() const { return m_slotCount; }
    uint8_t MemoryTag() const { return m_tag; }
    bool OwnsStorage() const { return !m_notOwned; }

    // The slot count of a table made for count entries: the smallest power
    // of two not below count * 8 / 7 + 1 (integer division), at least 8.
    // A table loaded with a known count takes exactly this, which the
    // format's own tables assume.
    static uint32_t SlotsFor(uint32_t count) { return PowerOfTwoSlots(uint64_t(count) * 8 / 7 + 1); }

    // The value of key, or null.
    V* Find(const K& key) {
        const int32_t i = FindSlot(key);
        return i < 0 ? nullptr : &m_slots[i].Get()->value;
    }
    const V* Find(const K& key) const { return const_cast<HashTable*>(this)->Find(key); }
    bool Contains(const K& key) const { return FindSlot(key) >= 0; }

    // Insert or assign; true when a new entry was made. False also when the
    // table could not grow (reported through the log).
    bool Set(const K& key, V value) {
        const int32_t i = FindSlot(key);
        if (i >= 0) {
            m_slots[i].Get()->value = std::move(value);
            return false;
        }
        return InsertNew(key, std::move(value)) != nullptr;
    }
    // Set under the name the particle-data cache uses for it.
    bool Insert(const K& key, V value) { return Set(key, std::move(value)); }

    // The value of key, inserting defaultValue first when absent. Null only
    // when the table could not grow.
    V* FindOrInsert(const K& key, V defaultValue = V()) {
        const int32_t i = FindSlot(key);
        if (i >= 0)
            return &m_slots[i].Get()->value;
        Entry* e = InsertNew(key, std::move(defaultValue));
        return e ? &e->value : nullptr;
    }

    // Removes key and repairs its chain; false when absent. An entry further
    // down the chain may move into the freed slot.
    bool Remove(const K& key);

    // Frees every slot (keys and values destroyed); the storage stays.
    void Clear();
    // Clear, then gives back the storage when the table owns it.
    void Free();

    // Re-inserts every entry, in slot order, into slotCount slots (rounded up
    // to a power of two, at least 8, and never fewer than the count needs).
    // False when the new storage could not be had; the table is unchanged.
    bool Resize(uint32_t slotCount);
    // Resize under the name the entity-name tables use for it.
    bool Rehash(uint32_t slotCount) { return Resize(slotCount); }
    // Sizes the table for a known number of entries: grows to SlotsFor
    // (count) when it has fewer slots. Reserving nothing allocates nothing.
    bool Reserve(uint32_t count) {
        if (count == 0)
            return true;
        const uint32_t slots = SlotsFor(count);
        return slots <= m_slotCount || Resize(slots);
    }

    // Makes an empty table use a caller's buffer of bytes for its slots; the
    // table never frees it and moves to its own storage when it grows.
    // Answers the slot count the buffer gives (0: too small, left unused).
    uint32_t UseBuffer(void* buffer, size_t bytes);
    static constexpr size_t SlotBytes() { return sizeof(Slot); }

    // Clears, sizes to the source's slot count and copies every taken slot
    // into the same slot, so both iterate alike.
    void Assign(const HashTable& other);

    // Iteration over taken slots in slot order.
    template <bool Const>
    class IteratorT {
    public:
        using Table = std::conditional_t<Const, const HashTable, HashTable>;
        using Ref = std::conditional_t<Const, const Entry&, Entry&>;
        IteratorT(Table* table, uint32_t index) : m_table(table), m_index(index) { Skip(); }
        Ref operator*() const { return *m_table->m_slots[m_index].Get(); }
        auto* operator->() const { return &**this; }
        IteratorT& operator++() {
            ++m_index;
            Skip();
            return *this;
        }
        bool operator==(const IteratorT& o) const { return m_index == o.m_index; }
        // The slot index of the entry.
        uint32_t Index() const { return m_index; }

    private:
        void Skip() {
            while (m_index < m_table->m_slotCount && !m_table->m_slots[m_index].Taken())
                ++m_index;
        }
        Table* m_table;
        uint32_t m_index;
    };
    using Iterator = IteratorT<false>;
    using ConstIterator = IteratorT<true>;
    Iterator begin() { return Iterator(this, 0); }
    Iterator end() { return Iterator(this, m_slotCount); }
    ConstIterator begin() const { return ConstIterator(this, 0); }
    ConstIterator end() const { return ConstIterator(this, m_slotCount); }

private:
    static constexpr uint32_t kTaken = 0x80000000u;
    static constexpr uint32_t kOffsetMask = 0x7FFFFFFFu;

    struct Slot {
        uint32_t link;  // bit 31 taken; low 31 bits the signed offset to the next in chain, 0 = end
        alignas(Entry) unsigned char bytes[sizeof(Entry)];

        bool Taken() const { return (link & kTaken) != 0; }
        int32_t Next() const { return static_cast<int32_t>(link << 1) >> 1; }
        void SetNext(int32_t offset) { link = kTaken | (static_cast<uint32_t>(offset) & kOffsetMask); }
        Entry* Get() { return std::launder(reinterpret_cast<Entry*>(bytes)); }
        const Entry* Get() const { return std::launder(reinterpret_cast<const Entry*>(bytes)); }
    };

    // Seven eighths of the slots: an 8-slot table holds 7 entries. One slot
    // always stays free for FindFreeSlot.
    static uint32_t MaxCountFor(uint32_t slots) { return uint32_t(uint64_t(slots) * 7 / 8); }
    // The fewest slots (a power of two, at least 8) whose seven eighths hold
    // count: the floor of Resize.
    static uint32_t FewestSlotsFor(uint32_t count) { return PowerOfTwoSlots((uint64_t(count) * 8 + 6) / 7); }
    // The smallest power of two not below want, from 8 to kMaxSlots.
    static uint32_t PowerOfTwoSlots(uint64_t want) {
        uint64_t slots = kMinSlots;
        while (slots < want)
            slots <<= 1;
        return slots > kMaxSlots ? kMaxSlots : uint32_t(slots);
    }

    uint32_t MainSlot(const K& key) const { return H()(key) & (m_slotCount - 1); }

    int32_t FindSlot(const K& key) const {
        if (m_count == 0)
            return -1;
        int32_t i = static_cast<int32_t>(MainSlot(key));
        if (!m_slots[i].Taken())
            return -1;
        for (;;) {
            if (E()(m_slots[i].Get()->key, key))
                return i;
            const int32_t next = m_slots[i].Next();
            if (next == 0)
                return -1;
            i += next;
        }
    }

    // A free slot below the cursor, wrapping once to the top: removals free
    // slots the cursor has passed. One always exists while count < slots.
    uint32_t FindFreeSlot() {
        for (int pass = 0; pass < 2; ++pass) {
            while (m_free > 0) {
                if (!m_slots[--m_free].Taken())
                    return m_free;
            }
            m_free = m_slotCount;
        }
        return m_slotCount;  // unreachable while the growth rule holds
    }

    template <class KK>
    Entry* InsertNew(KK&& key, V&& value);
    template <class KK>
    Entry* Place(uint32_t i, KK&& key, V&& value) {
        Entry* e = ::new (static_cast<void*>(m_slots[i].bytes)) Entry{std::forward<KK>(key), std::move(value)};
        ++m_count;
        return e;
    }
    void MoveEntry(uint32_t from, uint32_t to) {
        Entry* src = m_slots[from].Get();
        ::new (static_cast<void*>(m_slots[to].bytes)) Entry{std::move(*src)};
        src->~Entry();
    }

    bool Allocate(uint32_t slotCount, Slot** out) {
        void* block = detail::HashTableAlloc(sizeof(Slot) * size_t(slotCount), alignof(Slot), m_tag);
        if (!block)
            return false;
        *out = static_cast<Slot*>(block);
        for (uint32_t i = 0; i < slotCount; ++i)
            (*out)[i].link = 0;
        return true;
    }
    void ReleaseStorage() {
        if (m_slots && !m_notOwned)
            detail::HashTableFree(m_slots);
        m_slots = nullptr;
        m_slotCount = m_count = m_free = 0;
        m_notOwned = false;
    }
    void CopyFrom(const HashTable& other);
    void TakeFrom(HashTable& other);

    Slot* m_slots = nullptr;
    uint32_t m_slotCount = 0;
    uint32_t m_count = 0;
    uint32_t m_free = 0;  // the free-slot cursor; slots at and above it were scanned
    uint8_t m_tag;
    bool m_notOwned = false;
};

template <class K, class V, class H, class E>
template <class KK>
typename HashTable<K, V, H, E>::Entry* HashTable<K, V, H, E>::InsertNew(KK&& key, V&& value) {
    if (m_count >= MaxCountFor(m_slotCount)) {
        // Doubles when the insertion finds the table seven eighths full.
        const uint64_t want = m_slotCount == 0 ? kMinSlots : uint64_t(m_slotCount) * 2;
        if (want > kMaxSlots || !Resize(uint32_t(want))) {
            detail::HashTableFull(m_slotCount);
            return nullptr;
        }
    }
    const uint32_t mp = MainSlot(key);
    Slot& main = m_slots[mp];
    if (!main.Taken()) {
        main.SetNext(0);
        return Place(mp, std::forward<KK>(key), std::move(value));
    }
    const uint32_t f = FindFreeSlot();
    if (f >= m_slotCount) {
        detail::HashTableFull(m_slotCount);
        return nullptr;
    }
    const uint32_t other = MainSlot(main.Get()->key);
    const int32_t mainNext = main.Next();
    if (other != mp) {
        // The occupant belongs to another chain: move it to the free slot so
        // that every chain starts at its own main slot.
        uint32_t prev = other;
        while (prev + m_slots[prev].Next() != mp)
            prev += m_slots[prev].Next();
        m_slots[prev].SetNext(int32_t(f - prev));
        MoveEntry(mp, f);
        m_slots[f].SetNext(mainNext == 0 ? 0 : int32_t(mp + mainNext - f));
        main.SetNext(0);
        return Place(mp, std::forward<KK>(key), std::move(value));
    }
    // Same chain: the new entry goes right after its head.
    m_slots[f].SetNext(mainNext == 0 ? 0 : int32_t(mp + mainNext - f));
    main.SetNext(int32_t(f - mp));
    return Place(f, std::forward<KK>(key), std::move(value));
}

template <class K, class V, class H, class E>
bool HashTable<K, V, H, E>::Remove(const K& key) {
    if (m_count == 0)
        return false;
    int32_t i = static_cast<int32_t>(MainSlot(key));
    if (!m_slots[i].Taken())
        return false;
    int32_t prev = -1;
    while (!E()(m_slots[i].Get()->key, key)) {
        const int32_t next = m_slots[i].Next();
        if (next == 0)
            return false;
        prev = i;
        i += next;
    }
    Slot& s = m_slots[i];
    const int32_t next = s.Next();
    s.Get()->~Entry();
    if (prev < 0 && next != 0) {
        // The chain's head must stay in its main slot: pull the second entry up.
        const int32_t j = i + next;
        MoveEntry(uint32_t(j), uint32_t(i));
        const int32_t after = m_slots[j].Next();
        s.SetNext(after == 0 ? 0 : j + after - i);
        m_slots[j].link = 0;
    } else {
        if (prev >= 0)
            m_slots[prev].SetNext(next == 0 ? 0 : i + next - prev);
        s.link = 0;
    }
    --m_count;
    return true;
}

template <class K, class V, class H, class E>
void HashTable<K, V, H, E>::Clear() {
    for (uint32_t i = 0; i < m_slotCount; ++i) {
        if (m_slots[i].Taken())
            m_slots[i].Get()->~Entry();
        m_slots[i].link = 0;
    }
    m_count = 0;
    m_free = m_slotCount;
}

template <class K, class V, class H, class E>
void HashTable<K, V, H, E>::Free() {
    Clear();
    ReleaseStorage();
}

template <class K, class V, class H, class E>
bool HashTable<K, V, H, E>::Resize(uint32_t slotCount) {
    uint32_t slots = FewestSlotsFor(m_count);
    while (slots < slotCount && slots < kMaxSlots)
        slots <<= 1;
    if (slots == m_slotCount)
        return true;
    Slot* fresh = nullptr;
    if (!Allocate(slots, &fresh))
        return false;
    Slot* old = m_slots;
    const uint32_t oldCount = m_slotCount;
    const bool oldNotOwned = m_notOwned;
    m_slots = fresh;
    m_slotCount = m_free = slots;
    m_count = 0;
    m_notOwned = false;
    for (uint32_t i = 0; i < oldCount; ++i) {
        if (!old[i].Taken())
            continue;
        Entry* e = old[i].Get();
        // Cannot grow again: the new size holds every entry.
        InsertNew(std::move(e->key), std::move(e->value));
        e->~Entry();
    }
    if (old && !oldNotOwned)
        detail::HashTableFree(old);
    return true;
}

template <class K, class V, class H, class E>
uint32_t HashTable<K, V, H, E>::UseBuffer(void* buffer, size_t bytes) {
    if (m_count != 0 || !buffer || reinterpret_cast<uintptr_t>(buffer) % alignof(Slot) != 0)
        return 0;
    uint32_t slots = kMinSlots;
    if (bytes < sizeof(Slot) * size_t(slots))
        return 0;
    while (slots < kMaxSlots && sizeof(Slot) * size_t(slots) * 2 <= bytes)
        slots <<= 1;
    ReleaseStorage();
    m_slots = static_cast<Slot*>(buffer);
    m_slotCount = m_free = slots;
    m_notOwned = true;
    for (uint32_t i = 0; i < slots; ++i)
        m_slots[i].link = 0;
    return slots;
}

template <class K, class V, class H, class E>
void HashTable<K, V, H, E>::CopyFrom(const HashTable& other) {
    if (other.m_slotCount == 0)
        return;
    if (m_slotCount != other.m_slotCount) {
        ReleaseStorage();
        if (!Allocate(other.m_slotCount, &m_slots))
            return;  // the allocator logged it
        m_slotCount = other.m_slotCount;
    }
    for (uint32_t i = 0; i < m_slotCount; ++i) {
        const Slot& s = other.m_slots[i];
        m_slots[i].link = s.link;
        if (s.Taken())
            ::new (static_cast<void*>(m_slots[i].bytes)) Entry(*s.Get());
    }
    m_count = other.m_count;
    m_free = other.m_free;
}

template <class K, class V, class H, class E>
void HashTable<K, V, H, E>::Assign(const HashTable& other) {
    Clear();
    CopyFrom(other);
}

template <class K, class V, class H, class E>
void HashTable<K, V, H, E>::TakeFrom(HashTable& other) {
    if (other.m_notOwned) {
        // The buffer stays with its owner: copy the entries out, moving them.
        if (other.m_slotCount && Allocate(other.m_slotCount, &m_slots)) {
            m_slotCount = other.m_slotCount;
            for (uint32_t i = 0; i < m_slotCount; ++i) {
                Slot& s = other.m_slots[i];
                m_slots[i].link = s.link;
                if (s.Taken())
                    ::new (static_cast<void*>(m_slots[i].bytes)) Entry(std::move(*s.Get()));
            }
            m_count = other.m_count;
            m_free = other.m_free;
        }
        other.Clear();
        return;
    }
    m_slots = std::exchange(other.m_slots, nullptr);
    m_slotCount = std::exchange(other.m_slotCount, 0);
    m_count = std::exchange(other.m_count, 0);
    m_free = std::exchange(other.m_free, 0);
    m_notOwned = false;
}

}  // namespace Yx
