// SortedArray: {key, value} entries kept in key order, searched by halving.
// SortedPairs: the same over 32-bit keys, built at once from unsorted pairs.
#pragma once
#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/array.h"
#include "core/assert.h"
#include "core/pair.h"

namespace Yx {

template <class K>
struct KeyLess {
    bool operator()(const K& a, const K& b) const { return a < b; }
};

// Keys are unique under Less (two keys neither less than the other are the
// same key). Not thread-safe.
template <class K, class V, class Less = KeyLess<K>>
class SortedArray {
public:
    struct Entry {
        K key;
        V value;
    };

    explicit SortedArray(uint32_t tag = kMEMTAG_Container) : m_entries(tag) {}

    uint32_t Count() const { return m_entries.Count(); }
    bool IsEmpty() const { return m_entries.IsEmpty(); }
    const Entry& operator[](uint32_t index) const { return m_entries[index]; }
    const Entry* begin() const { return m_entries.begin(); }
    const Entry* end() const { return m_entries.end(); }
    void Clear() { m_entries.Clear(); }
    bool Reserve(uint32_t count) { return m_entries.Reserve(count); }

    // The index of the first entry whose key is not less than key.
    uint32_t LowerBound(const K& key) const {
        return uint32_t(
            std::lower_bound(begin(), end(), key, [](const Entry& e, const K& k) { return Less()(e.key, k); }) -
            begin());
    }
    // The index of the first entry whose key is greater than key.
    uint32_t UpperBound(const K& key) const {
        return uint32_t(
            std::upper_bound(begin(), end(), key, [](const K& k, const Entry& e) { return Less()(k, e.key); }) -
            begin());
    }
    // The index of key's entry, or -1.
    int32_t IndexOf(const K& key) const {
        const uint32_t i = LowerBound(key);
        return i < Count() && !Less()(key, m_entries[i].key) ? int32_t(i) : -1;
    }
    V* Find(const K& key) {
        const int32_t i = IndexOf(key);
        return i < 0 ? nullptr : &m_entries[uint32_t(i)].value;
    }
    const V* Find(const K& key) const { return const_cast<SortedArray*>(this)->Find(key); }

    // Inserts the entry in order, or replaces the value of an equal key.
    // Answers its index, or -1 when memory runs out.
    int32_t Insert(const K& key, V value) {
        const uint32_t i = LowerBound(key);
        if (i < Count() && !Less()(key, m_entries[i].key)) {
            m_entries[i].value = std::move(value);
            return int32_t(i);
        }
        if (m_entries.PushBack(Entry{key, std::move(value)}) < 0)
            return -1;
        std::rotate(m_entries.begin() + i, m_entries.end() - 1, m_entries.end());
        return int32_t(i);
    }
    // Removes key's entry keeping the order; false when absent.
    bool Remove(const K& key) {
        const int32_t i = IndexOf(key);
        if (i < 0)
            return false;
        m_entries.RemoveAt(uint32_t(i));
        return true;
    }
    void RemoveAt(uint32_t index) { m_entries.RemoveAt(index); }

protected:
    Array<Entry> m_entries;
};

template <class V>
class SortedPairs : public SortedArray<uint32_t, V> {
public:
    using Base = SortedArray<uint32_t, V>;
    using Base::Base;
    using typename Base::Entry;

    // Replaces the contents with count unsorted pairs, sorted by key; of
    // pairs with equal keys the last one given stays, as with Insert.
    // False when memory runs out (the array is then empty).
    bool Build(uint32_t count, const Pair<uint32_t, V>* pairs) {
        this->m_entries.Clear();
        if (!this->m_entries.Reserve(count))
            return false;
        for (uint32_t i = 0; i < count; ++i)
            this->m_entries.PushBack(Entry{pairs[i].first, pairs[i].second});
        Entry* first = this->m_entries.begin();
        std::stable_sort(first, this->m_entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
        // Keep the last of each run of equal keys.
        uint32_t out = 0;
        for (uint32_t i = 0; i < count; ++i) {
            if (i + 1 < count && first[i + 1].key == first[i].key)
                continue;
            if (out != i)
                first[out] = std::move(first[i]);
            ++out;
        }
        while (this->m_entries.Count() > out)
            this->m_entries.RemoveAt(this->m_entries.Count() - 1);
        return true;
    }

    // result = the entries of set whose keys are not in removed; result is
    // a third array.
    static bool Subtract(SortedPairs& result, const SortedPairs& set, const SortedPairs& removed) {
        YX_ASSERT(&result != &set && &result != &removed);
        if (&result == &set || &result == &removed)
            return false;
        result.m_entries.Clear();
        for (const Entry& e : set)
            if (removed.IndexOf(e.key) < 0 && result.m_entries.PushBack(e) < 0)
                return false;
        return true;
    }
};

}  // namespace Yx
