// ResourceType: what a pickup (CoResource) gives. Its values are part of the
// prototype data, so they never change.
#pragma once
#include <cstdint>

namespace Yx {

enum ResourceType : int32_t { kRT_Scrap = 0, kRT_Loot = 1, kRT_Cash = 2 };

// Enters the kRT_ names in the enum registry (start-up, in the game's fixed
// registration order; repeating it changes nothing).
void RegisterResourceType();

}  // namespace Yx
