#include "physics/components/region_events.h"

#include <algorithm>
#include <cstring>

#include "core/name.h"
#include "object/entity/entity.h"

namespace Yx {

namespace {

const char* NameText(const TrackedEntry& entry) {
    const Entity* entity = entry.entity.Peek();
    return entity != nullptr ? entity->GetName().CStr() : "";
}

int32_t FindEntity(const Array<TrackedEntry>& entries, const EntityRef& entity, uint32_t end) {
    for (uint32_t i = 0; i < end; ++i)
        if (entries[i].entity == entity)
            return static_cast<int32_t>(i);
    return -1;
}

}  // namespace

void RecordRegionEvent(Array<TrackedEntry>& events, Array<TrackedEntry>& opposite, TrackedEntry&& entry) {
    if (entry.entity.Get() != nullptr) {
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
    std::stable_sort(events.Data(), events.Data() + events.Count(), [](const TrackedEntry& a, const TrackedEntry& b) {
        return std::strcmp(NameText(a), NameText(b)) > 0;
    });
}

void SortRegionOverlaps(Array<TrackedEntry>& overlaps) {
    for (uint32_t i = overlaps.Count(); i-- > 1;)
        if (FindEntity(overlaps, overlaps[i].entity, i) >= 0)
            overlaps.RemoveAt(i);
    std::stable_sort(overlaps.Data(), overlaps.Data() + overlaps.Count(),
                     [](const TrackedEntry& a, const TrackedEntry& b) {
                         const Entity* ea = a.entity.Peek();
                         const Entity* eb = b.entity.Peek();
                         return Name::Compare(ea != nullptr ? ea->GetName() : Name::Empty(),
                                              eb != nullptr ? eb->GetName() : Name::Empty()) > 0;
                     });
}

}  // namespace Yx
