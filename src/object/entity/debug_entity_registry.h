// DebugEntityRegistry: the entities that carry a debug display, and which
// display groups are switched on. Minimal: it records; the debug renderer
// reads it.
//
// Threading: main thread only.
#pragma once
#include <cstdint>

namespace Yx {

class Entity;

class DebugEntityRegistry {
public:
    static constexpr int32_t kGroupCount = 32;

    // Switches display group group (0..31) on or off; other groups are
    // ignored (logged).
    static void SetGroupEnabled(int32_t group, bool enabled);
    static bool IsGroupEnabled(int32_t group);

    // Attaches a debug display to entity (once).
    static void RegisterEntity(const Entity* entity);
    static void UnregisterEntity(const Entity* entity);
    static bool IsRegistered(const Entity* entity);
    // Registered entities that are still alive.
    static uint32_t Count();
    // Forgets every entity and switches every group off.
    static void Clear();
};

}  // namespace Yx
