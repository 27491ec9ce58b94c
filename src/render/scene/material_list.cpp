/*
 * Turns sequences of material handles into shared lists, so equal sequences end up with one record
 * and can be compared by pointer. A lookup first probes the table with a key over the caller's
 * array; on a miss it allocates a record with the handles copied behind it and stores a key that
 * points at that copy. The table, its creation counter and the empty list sit behind one mutex,
 * which the public entry points take before calling the Locked helpers. InitTable has to run
 * first, because the empty list is also the fallback for refused or failed requests.
 */
#include "render/scene/material_list.h"

#include <mutex>
#include <new>

#include "core/hash_table.h"
#include "core/memory.h"
#include "core/trace.h"
#include "render/scene/mesh_instance.h"

namespace Yx {

namespace {

// A list's handles as a table key: the list's own storage, or the caller's
// array while looking up.
struct MaterialListKey {
    const MaterialRef* handles;
    uint32_t count;
    uint32_t hash;
};

struct MaterialListKeyHash {
    uint32_t operator()(const MaterialListKey& key) const { return key.hash; }
};

struct MaterialListKeyEqual {
    bool operator()(const MaterialListKey& a, const MaterialListKey& b) const {
        return a.hash == b.hash && MaterialList::SameHandles(a.handles, a.count, b.handles, b.count);
    }
};

using MaterialListMap = HashTable<MaterialListKey, MaterialList*, MaterialListKeyHash, MaterialListKeyEqual>;

struct MaterialListTable {
    std::mutex lock;
    MaterialListMap lists{kMEMTAG_SceneGraph};
    uint32_t created = 0;
    MaterialList* empty = nullptr;
};

MaterialListTable& Table() {
    static MaterialListTable table;
    return table;
}

// Drops the low four bits, so handles differing only there count as equal. Hashing, comparison and
// the remap search must all use this same key, or equal lists would miss each other.
uint32_t RowKey(const MaterialRef& handle) { return handle.Value() >> 4; }

// The remap entry of handle's row in remaps (sorted by source row), or null.
const MaterialRemap* FindRemap(const Array<MaterialRemap>& remaps, const MaterialRef& handle) {
    // Finds the first entry past the row, then steps back one. With source rows 2, 5, 5, 9 and row
    // 5, lo goes 0, 3 and stops there, so entry 2 is returned: the last of the duplicates. A row
    // below all sources leaves lo at 0 and gives null.
    uint32_t lo = 0;
    uint32_t hi = remaps.Count();
    const uint32_t row = RowKey(handle);
    while (lo < hi) {  // upper bound by row
        const uint32_t mid = (lo + hi) / 2;
        if (RowKey(remaps[mid].source) <= row)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo > 0 && RowKey(remaps[lo - 1].source) == row ? &remaps[lo - 1] : nullptr;
}

}  // namespace

// Needs a block with room for count handles directly behind the record, as Create allocates; they
// are constructed in place there.
MaterialList::MaterialList(const MaterialRef* handles, uint32_t count) : m_count(count) {
    m_hash = HashHandles(handles, count);
    MaterialRef* tail = const_cast<MaterialRef*>(Handles());
    for (uint32_t i = 0; i < count; ++i)
        new (tail + i) MaterialRef(handles[i]);
    if (count > 0)
        spareLevelWords[0] = spareLevelWords[1] = -1;
}

MaterialList* MaterialList::Create(const MaterialRef* handles, uint32_t count) {
    // Handles() starts right at the end of the record, so the record's size must keep that address
    // aligned for a handle.
    static_assert(sizeof(MaterialList) % alignof(MaterialRef) == 0);
    void* block = Memory::Alloc(sizeof(MaterialList) + sizeof(MaterialRef) * count, 16, kMEMTAG_SceneGraph);
    return block != nullptr ? new (block) MaterialList(handles, count) : nullptr;
}

void MaterialList::Destroy(MaterialList* list) {
    list->~MaterialList();
    Memory::Free(list);
}

uint32_t MaterialList::HashHandles(const MaterialRef* handles, uint32_t count) {
    uint32_t h = 0x811C9DC5u;
    // Multiplying before each addition makes order count: rows 1, 2 and rows 2, 1 hash
    // differently. An empty sequence returns the seed and never reads handles.
    for (uint32_t i = 0; i < count; ++i)
        h = h * 0x01000193u + RowKey(handles[i]);
    return h;
}

bool MaterialList::SameHandles(const MaterialRef* a, uint32_t aCount, const MaterialRef* b, uint32_t bCount) {
    if (aCount != bCount)
        return false;
    for (uint32_t i = 0; i < aCount; ++i)
        if (RowKey(a[i]) != RowKey(b[i]))
            return false;
    return true;
}

void MaterialList::InitTable() {
    MaterialListTable& table = Table();
    std::lock_guard hold(table.lock);
    if (table.empty != nullptr)
        return;
    table.created = 0;
    // The reference this call returns is the one that keeps the empty list alive.
    table.empty = InternLocked(nullptr, 0);
}

bool MaterialList::TableIsUp() {
    MaterialListTable& table = Table();
    std::lock_guard hold(table.lock);
    return table.empty != nullptr;
}

void MaterialList::ShutdownTable() {
    MaterialListTable& table = Table();
    std::lock_guard hold(table.lock);
    // Lists go whatever their reference count, so no slot may still be used afterwards.
    for (auto& entry : table.lists)
        Destroy(entry.value);
    table.lists.Free();
    table.created = 0;
    table.empty = nullptr;
}

// The caller must hold the table's lock; std::mutex is not recursive, so calling Intern from here
// would deadlock.
MaterialList* MaterialList::InternLocked(const MaterialRef* handles, uint32_t count) {
    MaterialListTable& table = Table();
    const MaterialListKey probe{handles, count, HashHandles(handles, count)};
    if (MaterialList** found = table.lists.Find(probe)) {
        (*found)->AddRef();
        return *found;
    }
    // With 50 already counted, the next miss makes 51 and sweeps before its own list exists; the
    // counter is then 0 and that list is not counted.
    if (++table.created > kSweepEvery)
        SweepLocked();
    MaterialList* list = Create(handles, count);
    if (list == nullptr) {
        // The out-of-memory handler returned: the table stays as it was and
        // the caller draws nothing with the empty list.
        Trace::Printf(TT_Render, TL_Error, "MaterialList::Intern: no memory for a list of %u materials", count);
        if (table.empty == nullptr)
            return nullptr;
        table.empty->AddRef();
        return table.empty;
    }
    // The stored key must point at the list's own handles, not at the probe's: the caller's array
    // may be gone after the call, as InternRemapped's local one is.
    table.lists.Set(MaterialListKey{list->Handles(), count, list->m_hash}, list);
    return list;
}

MaterialList* MaterialList::Intern(const MaterialRef* handles, uint32_t count) {
    MaterialListTable& table = Table();
    std::lock_guard hold(table.lock);
    if (count > kMaxMaterials) {
        Trace::Printf(TT_Render, TL_Error, "MaterialList::Intern: %u materials, more than %u; the level draws nothing",
                      count, kMaxMaterials);
        // 64 handles still pass; 65 become a lookup of the empty sequence.
        count = 0;
    }
    return InternLocked(handles, count);
}

void MaterialList::InternRemapped(MaterialList*& slot, const Array<MaterialRef>& handles,
                                  const Array<MaterialRemap>& remaps) {
    constexpr uint32_t kInline = 16;
    MaterialRef inlineHandles[kInline];
    Array<MaterialRef> remapped(inlineHandles, kInline, kMEMTAG_Container);
    remapped.Resize(handles.Count());
    // Each handle is remapped once: with A to B and B to C in remaps, A becomes B, not C.
    for (uint32_t i = 0; i < handles.Count(); ++i) {
        const MaterialRemap* remap = FindRemap(remaps, handles[i]);
        remapped[i] = remap != nullptr && remap->replacement.IsValid() ? remap->replacement : handles[i];
    }
    // The new list is taken before the old one is released, so if both are the same list its count
    // never touches zero. The slot itself is written outside the lock and needs a single writer.
    MaterialList* old = slot;
    slot = Intern(remapped);
    if (old != nullptr)
        old->Release();
}

// Overwrites slot without releasing what it held, unlike InternRemapped.
void MaterialList::AddRefEmpty(MaterialList*& slot) {
    slot = Empty();
    if (slot != nullptr)
        slot->AddRef();
}

MaterialList* MaterialList::Empty() {
    MaterialListTable& table = Table();
    std::lock_guard hold(table.lock);
    return table.empty;
}

void MaterialList::SweepLocked() {
    MaterialListTable& table = Table();
    // Dead keys are collected first so that the table is not changed while it is being walked. A
    // list at zero can't be revived meanwhile, since Intern needs the lock held here.
    Array<MaterialListKey> dead(kMEMTAG_SceneGraph);
    for (const auto& entry : table.lists)
        if (entry.value->References() <= 0 && entry.value != table.empty)
            dead.PushBack(entry.key);
    for (const MaterialListKey& key : dead) {
        MaterialList* list = *table.lists.Find(key);
        // Removal comes before Destroy because the key's handles lie inside the list's block.
        table.lists.Remove(key);
        Destroy(list);
    }
    table.created = 0;
}

void MaterialList::Sweep() {
    std::lock_guard hold(Table().lock);
    SweepLocked();
}

uint32_t MaterialList::TableCount() {
    MaterialListTable& table = Table();
    std::lock_guard hold(table.lock);
    return table.lists.Count();
}

uint32_t MaterialList::CreationCount() {
    MaterialListTable& table = Table();
    std::lock_guard hold(table.lock);
    return table.created;
}

}  // namespace Yx
