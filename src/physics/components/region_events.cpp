#include "physics/components/region_events.h"

#include <algorithm>
#include <cstring>

#include "core/name.h"
#include "object/entity/entity.h"

namespace Yx {

namespace {

int32_t FindEntity(const Array<TrackedEntry>& entries, const EntityRef& entity, uint32_t end) {
    for (uint32_t i = 0; i < end; ++i)
        if (entries[i].entity == entity)
            return static_cast<int32_t>(i);
    return -1;
}

// A stable sort of entries by their entities' names (the empty name for a
// missing entity): each name is looked up once and each entry moved once.
template <class Before>
void SortByName(Array<TrackedEntry>& entries, Before before) {
    const uint32_t count = entries.Count();
    if (count < 2)
        return;
    struct Key {
        const Name* name;
        uint32_t index;
    };
    Key room[32];
    Array<Key> keys(room, 32, kMEMTAG_Container);
    for (uint32_t i = 0; i < count; ++i) {
        const Entity* entity = entries[i].entity.Peek();
        keys.PushBack(Key{entity != nullptr ? &entity->GetName() : &Name::Empty(), i});
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [&before](const Key& a, const Key& b) { return before(*a.name, *b.name); });
    Array<TrackedEntry> sorted(entries.Tag());
    sorted.Reserve(count);
    for (const Key& key : keys)
        sorted.PushBack(static_cast<TrackedEntry&&>(entries[key.index]));
    entries = static_cast<Array<TrackedEntry>&&>(sorted);
}

}  // namespace

void RecordRegionEvent(Array<TrackedEntry>& events, Array<TrackedEntry>& opposite, TrackedEntry&& entry) {
    // Peek: a dead handle is released at the dispatch on the main thread.
    if (entry.entity.Peek() != nullptr) {
        const int32_t index = FindEntity(opposite, entry.entity, opposite.Count());
        if (index >= 0) {
            // Order-keeping removal: equal names keep their arrival order.
            opposite.RemoveAt(static_cast<uint32_t>(index));
            return;
        }
    }
    events.PushBack(static_cast<TrackedEntry&&>(entry));
}

void SortRegionEvents(Array<TrackedEntry>& events) {
    // Get releases a dead handle.
    for (uint32_t i = 0; i < events.Count(); ++i)
        events[i].entity.Get();
    SortByName(events, [](const Name& a, const Name& b) { return std::strcmp(a.CStr(), b.CStr()) > 0; });
}

void SortRegionOverlaps(Array<TrackedEntry>& overlaps) {
    for (uint32_t i = overlaps.Count(); i-- > 1;)
        if (FindEntity(overlaps, overlaps[i].entity, i) >= 0)
            overlaps.RemoveAt(i);
    SortByName(overlaps, [](const Name& a, const Name& b) { return Name::Compare(a, b) > 0; });
}

}  // namespace Yx
