// The desync checker's hashes of a Game world: component descriptions and
// the hashes of the component lists, the tick checksum list that peers
// exchange while detailed checksums are on, and the detail words a desync
// report carries for one differing entry.
//
// Tick checksum list, T being the world's tick-list count (T + 6 entries):
//   0          the running sync-trace hash
//   1 .. T     each tick list, in the world's list order
//   T + 1      the components without a tick list
//   T + 2      the physics world
//   T + 3      the world time (its 8 bytes in memory order)
//   T + 4      the world generator's next word
//   T + 5      the simulation generator's next word
//
// Only lock-step state enters: names, states and actions of components, the
// physics world's words and the two simulation generators read with Peek.
//
// The tick's state checksum (TickStateChecksum) is one word over the whole
// world, cheap enough for every tick: the tick count, the world time, both
// generators, every live entity in handle order (object/entity/
// sync_state.h: names, components with their states, actions and
// lock-step fields, transforms by their bits), the physics world's words
// and the game rules' state (SetRulesSyncHash).
// Trace text does not enter it, so that a machine's trace switch never
// changes it.
//
// Threading: main thread.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/string.h"

namespace Yx {

class Component;
class PhysicsWorld;
class SimWorld;
class SyncStateHash;

// The type name; with a current state, "\n\t\t" and its type name; with an
// action in progress, "\n\t\t\t" and its type name. Names are written as the
// text data stream writes them (quoted when they need it).
String SyncComponentDescription(const Component& component);
// The text hash of one description from 1 (a desync report's entry).
uint32_t SyncComponentHash(const Component& component);
// The text hash of the concatenated descriptions, started from the count.
uint32_t SyncComponentListHash(const Array<Component*>& components);

// The T + 6 list of the world; simRandomWord is the simulation generator's
// next word.
// The base-31 hashes of the physics world's four sections (rigid bodies,
// phantoms, constraints, actions), each over the bytes of its words (its
// count and one word per object). Words that end early leave the missing
// sections hashed as empty.
void PhysicsSectionHashes(const PhysicsWorld& physics, uint32_t (&hashes)[4]);
void BuildTickChecksumList(SimWorld& world, uint32_t traceHash, uint32_t simRandomWord, Array<uint32_t>& list);
// The length of that list for the world.
uint32_t TickChecksumListLength(const SimWorld& world);
// Component list i - 1 (1 <= i <= T + 1): its count and per-component
// hashes; i = T + 2: the physics words; nothing for the other entries.
void AppendChecksumDetails(const SimWorld& world, uint32_t index, Array<uint32_t>& report);

// The state checksum of the world at the start of a tick (see above);
// simRandomWord is the simulation generator's next word.
uint32_t TickStateChecksum(SimWorld& world, uint32_t simRandomWord);

// Adds the running game rules' lock-step state (phase, mission tree, spawn
// waves, timers, statistics) to the state checksum, after the physics
// words. Installed by the game rules at static initialisation; none: the
// checksum has no rules words.
using RulesSyncHash = void (*)(SyncStateHash& hash);
void SetRulesSyncHash(RulesSyncHash hook);

// The components of list index (the components without a tick list when
// index equals the list count).
const Array<Component*>& SyncComponentList(const SimWorld& world, uint32_t index);

// The report of list a against list b: T + 1, then every differing index
// followed by its details. Empty unless both lists hold expectedLength
// entries. details appends the words of one index.
template <typename Details>
void BuildDesyncReport(const Array<uint32_t>& a, const Array<uint32_t>& b, uint32_t listCount, uint32_t expectedLength,
                       Details&& details, Array<uint32_t>& report) {
    report.Clear();
    if (a.Count() != b.Count() || a.Count() != expectedLength)
        return;
    report.PushBack(listCount + 1);
    for (uint32_t i = 0; i < a.Count(); ++i)
        if (a[i] != b[i]) {
            report.PushBack(i);
            details(i, report);
        }
}

}  // namespace Yx
