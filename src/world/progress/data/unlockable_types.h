// The unlock progression's enumerations. Their values are stored in text
// data (triggers' "UnlockId", the reward tables, the profile's unlock save)
// by name, so they never change.
#pragma once
#include <cstdint>

namespace Yx {

// An event that counts progress (0: none).
enum UnlockableEventType : int32_t {
    kULE_None = 0,
    kULE_Num = 1,
};

// A reward (art identifier) an event's progress unlocks.
enum UnlockableRewardType : int32_t {
    kULR_UnlockedByDefault = 0,
    kULR_Num = 1,
};

// The grouping of a reward; data only.
enum UnlockableCategoryType : int32_t {
    kULC_NONE = 0,
    kULC_Num = 1,
};

// Enters the three enumerations' names in the enum registry (the events,
// then the rewards, then the categories).
void RegisterUnlockableEnums();

}  // namespace Yx
