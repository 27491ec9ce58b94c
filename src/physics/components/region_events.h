// The bookkeeping of a region's overlap events, apart from its phantom: the
// entered and left arrays where an entry and an exit of one entity within
// one update cancel, and the two name orders every peer reports in.
//
// Threading: Record* run under the region's lock (workers may call them);
// the sorts run on the main thread, where dead handles are released.
#pragma once

#include "core/array.h"
#include "physics/world/kit_physics_world.h"

namespace Yx {

// Appends entry to events; when its entity is alive and the same handle is
// in opposite (it went the other way earlier in this update), removes both.
void RecordRegionEvent(Array<TrackedEntry>& events, Array<TrackedEntry>& opposite, TrackedEntry&& entry);

// Dispatch order: entity name text in descending byte order, equal names
// kept in place; a missing or dead entity counts as the empty name and its
// handle is released.
void SortRegionEvents(Array<TrackedEntry>& events);

// Collect order: later duplicates of an entity removed, then name hash
// descending (unsigned), equal hashes by text descending, equal names kept
// in place; a missing entity counts as the empty name.
void SortRegionOverlaps(Array<TrackedEntry>& overlaps);

}  // namespace Yx
