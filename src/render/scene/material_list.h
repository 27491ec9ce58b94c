// MaterialList: one shared, reference-counted record for each distinct
// sequence of material handles that mesh instances draw a level with, kept
// in one process-wide interned table. Handles compare by resource index (the
// valid bit ignored); order matters. The render side keeps its residency
// bookkeeping per list and sets the list's ready byte.
//
// Ownership: the table owns every list; owners (instance slots) hold
// references. A release is an interlocked decrement and never frees: lists
// at zero references are freed by the next Sweep (every 50 creations) or at
// ShutdownTable, so a release racing with an intern of an equal list either
// revives it or leaves it for the sweep.
// Threading: InitTable, Intern, InternRemapped, AddRefEmpty, Sweep and
// ShutdownTable run under the table's lock (any thread, in practice the
// main thread); AddRef and Release on any thread.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/array.h"
#include "render/device/material.h"

namespace Yx {

struct MaterialRemap;

class alignas(16) MaterialList {
public:
    // Masks of the render side are 64-bit: longer lists are refused.
    static constexpr uint32_t kMaxMaterials = 64;
    // New lists between sweeps.
    static constexpr uint32_t kSweepEvery = 50;

    // The table's life: the empty list is made by InitTable and keeps its
    // first reference until ShutdownTable, which frees every list.
    static void InitTable();
    static void ShutdownTable();
    static bool TableIsUp();

    // The list equal to count handles (made when none is), with one
    // reference taken for the caller. More than kMaxMaterials handles are
    // refused (reported): the caller gets the empty list.
    static MaterialList* Intern(const MaterialRef* handles, uint32_t count);
    static MaterialList* Intern(const Array<MaterialRef>& handles) { return Intern(handles.Data(), handles.Count()); }
    // slot := the list of handles after remaps (sorted by source row; a
    // null replacement keeps the source), and slot's old list (if any) loses
    // one reference.
    static void InternRemapped(MaterialList*& slot, const Array<MaterialRef>& handles,
                               const Array<MaterialRemap>& remaps);
    // slot := the empty list, with one reference.
    static void AddRefEmpty(MaterialList*& slot);
    static MaterialList* Empty();
    // Frees the lists nobody references; the creation counter returns to 0.
    static void Sweep();
    // Lists in the table, and lists made since the last sweep.
    static uint32_t TableCount();
    static uint32_t CreationCount();

    // Hash of a handle sequence: the resource indices, in order.
    static uint32_t HashHandles(const MaterialRef* handles, uint32_t count);
    static bool SameHandles(const MaterialRef* a, uint32_t aCount, const MaterialRef* b, uint32_t bCount);

    void AddRef() { m_references.fetch_add(1, std::memory_order_relaxed); }
    // Never frees: a list at zero waits for the sweep.
    void Release() { m_references.fetch_sub(1, std::memory_order_acq_rel); }
    int32_t References() const { return m_references.load(std::memory_order_acquire); }

    uint32_t Count() const { return m_count; }
    const MaterialRef* Handles() const { return reinterpret_cast<const MaterialRef*>(this + 1); }
    const MaterialRef& operator[](uint32_t index) const { return Handles()[index]; }
    const MaterialRef* begin() const { return Handles(); }
    const MaterialRef* end() const { return Handles() + m_count; }

    // 1 while the render side holds the list and every material can be
    // drawn. Written on the render side, read by snapshot preparation: a
    // hint re-tested each frame, so relaxed order serves.
    bool IsReady() const { return m_ready.load(std::memory_order_relaxed) != 0; }
    void SetReady(bool ready) { m_ready.store(ready ? 1 : 0, std::memory_order_relaxed); }

    // Words kept for the instances' use; set when the list is made.
    uint32_t spareWord = 0;
    int32_t spareIndices[2] = {-1, -1};
    float spareDistances[2] = {3.4028235e38f, 3.4028235e38f};
    int32_t spareLevelWords[2] = {0, 0};  // -1, -1 for a list with materials

private:
    MaterialList(const MaterialRef* handles, uint32_t count);
    ~MaterialList() = default;
    static MaterialList* Create(const MaterialRef* handles, uint32_t count);
    static void Destroy(MaterialList* list);
    static MaterialList* InternLocked(const MaterialRef* handles, uint32_t count);
    static void SweepLocked();

    uint32_t m_count = 0;
    uint32_t m_hash = 0;
    std::atomic<int32_t> m_references{1};
    std::atomic<uint8_t> m_ready{0};
    // The handles follow the record in the same block.
};

}  // namespace Yx
