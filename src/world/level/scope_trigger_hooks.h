// What the tile manager asks of the Game world's scope triggers, which sit
// above this library: the triggers install the hooks at start-up. Null
// members (the default) do nothing.
//
// Threading: main thread only.
#pragma once

#include "core/array.h"

namespace Yx {

class ObjectScope;

struct ScopeTriggerHooks {
    // Every scope trigger refreshes its scope for the game state in force.
    void (*refreshAll)() = nullptr;
    // Every loaded scope's domain is released for a reload (its entities
    // destroyed, the domain marked for deletion); the scopes are listed.
    void (*releaseForReload)(Array<ObjectScope*>& scopes) = nullptr;
    // The listed scopes create their placed objects again.
    void (*recreate)(const Array<ObjectScope*>& scopes) = nullptr;
};

// Installs hooks and answers the previous ones.
ScopeTriggerHooks SetScopeTriggerHooks(const ScopeTriggerHooks& hooks);
const ScopeTriggerHooks& GetScopeTriggerHooks();

}  // namespace Yx
