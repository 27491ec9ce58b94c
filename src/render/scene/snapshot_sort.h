// The sorts every draw list of a frame goes through: ascending by a signed
// 64-bit key (the fixed-point depth of a snapshot, the key of a shadow
// cell), over lists of pointers. Opaque lists are drawn front to back and
// translucent ones back to front from this one order.
//
// A merge sort over four quarters, with a selection sort for short runs:
// equal keys keep their order through every merge, but a run below the
// small-run size may exchange them. Nothing is allocated per level.
//
// An element's key is SortKeyOf(element), by default its sortKey member;
// overload SortKeyOf beside a type keyed otherwise.
#pragma once
#include <cstdint>
#include <utility>

#include "core/memory.h"

namespace Yx {

template <class T>
int64_t SortKeyOf(const T* item) {
    return item->sortKey;
}

namespace sort_detail {

// Runs below this many elements are sorted by selection.
inline constexpr uint32_t kSmallRun = 7;

// A later element replaces the minimum only when strictly smaller.
template <class T>
void SelectionSort(T** list, uint32_t count) {
    for (uint32_t i = 0; i + 1 < count; ++i) {
        uint32_t smallest = i;
        int64_t smallestKey = SortKeyOf(list[i]);
        for (uint32_t j = i + 1; j < count; ++j) {
            const int64_t key = SortKeyOf(list[j]);
            if (key < smallestKey) {
                smallest = j;
                smallestKey = key;
            }
        }
        if (smallest != i)
            std::swap(list[i], list[smallest]);
    }
}

// Takes from a while its key is not greater than b's, so equal keys keep
// their run order.
template <class T>
void Merge(T* const* a, uint32_t aCount, T* const* b, uint32_t bCount, T** out) {
    uint32_t i = 0;
    uint32_t j = 0;
    if (aCount > 0 && bCount > 0) {
        // Each key is read once: the pointers lead all over the frame.
        int64_t aKey = SortKeyOf(a[0]);
        int64_t bKey = SortKeyOf(b[0]);
        for (;;) {
            if (aKey <= bKey) {
                *out++ = a[i++];
                if (i == aCount)
                    break;
                aKey = SortKeyOf(a[i]);
            } else {
                *out++ = b[j++];
                if (j == bCount)
                    break;
                bKey = SortKeyOf(b[j]);
            }
        }
    }
    while (i < aCount)
        *out++ = a[i++];
    while (j < bCount)
        *out++ = b[j++];
}

template <class T>
void MergeSort(T** list, uint32_t count, T** scratch) {
    if (count < kSmallRun) {
        SelectionSort(list, count);
        return;
    }
    const uint32_t half = count / 2;
    const uint32_t first = half / 2;
    const uint32_t third = half + (count - half) / 2;
    MergeSort(list, first, scratch);
    MergeSort(list + first, half - first, scratch);
    MergeSort(list + half, third - half, scratch);
    MergeSort(list + third, count - third, scratch);
    Merge(list, first, list + first, half - first, scratch);
    Merge(list + half, third - half, list + third, count - third, scratch + half);
    Merge(scratch, half, scratch + half, count - half, list);
}

}  // namespace sort_detail

// Sorts list[0, count) by ascending key; scratch holds at least count
// pointers.
template <class T>
void SortSnapshotsByKey(T** list, uint32_t count, T** scratch) {
    sort_detail::MergeSort(list, count, scratch);
}

// The same with its own scratch: on the stack below kRecordStackScratch
// entries, else on the heap ("Container" tag). Short lists (below
// kRecordSelectionRun) are sorted by selection. False, the list left as it
// was, when the heap scratch cannot be had.
inline constexpr uint32_t kRecordSelectionRun = 16;
inline constexpr uint32_t kRecordStackScratch = 256;

template <class T>
bool SortRecordsByKey(T** list, uint32_t count) {
    if (count < kRecordSelectionRun) {
        sort_detail::SelectionSort(list, count);
        return true;
    }
    if (count < kRecordStackScratch) {
        T* scratch[kRecordStackScratch];
        sort_detail::MergeSort(list, count, scratch);
        return true;
    }
    void* block = Memory::Alloc(sizeof(T*) * size_t(count), 16, kMEMTAG_Container);
    if (block == nullptr)
        return false;
    sort_detail::MergeSort(list, count, static_cast<T**>(block));
    Memory::Free(block);
    return true;
}

}  // namespace Yx
