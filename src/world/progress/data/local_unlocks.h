// The slot through which the world reaches the local player's profile and
// its unlock progress. The profile sits above the world; the application
// installs its session's profile here. Each operation takes the profile's
// lock inside, around the reading and the writing of the progress, and
// calls the profile's reward hook when rewards unlock.
//
// The progress is machine-local: nothing of the simulation reads it back.
// Threading: the simulation thread calls; the implementation locks.
#pragma once
#include "world/progress/data/unlockable_types.h"

namespace Yx {

class LocalUnlocks {
public:
    virtual ~LocalUnlocks() = default;
    // Adds 1 to the event's progress (from 0 when it has none).
    virtual void IncrementEvent(UnlockableEventType event) = 0;
    // Sets the event's progress.
    virtual void SetEventValue(UnlockableEventType event, float value) = 0;
};

// Installs the local profile's operations (null: none, and nothing is
// counted); answers the previous ones. Not owned.
LocalUnlocks* SetLocalUnlocks(LocalUnlocks* unlocks);
// The installed operations, or null.
LocalUnlocks* GetLocalUnlocks();

}  // namespace Yx
