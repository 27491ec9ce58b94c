// FactionType: the side a team component belongs to. Its values are part of
// the prototype and save data, so they never change.
#pragma once
#include <cstdint>

namespace Yx {

enum FactionType : int32_t {
    kFT_Neutral = 0,
    kFT_A = 1,
    kFT_B = 2,
    kFT_C = 3,
    kFT_D = 4,
    kFT_L = 5,
    kFT_Num = 6,
    kFT_RANDOM = 7,
};

// Enters the kFT_ names in the enum registry (start-up; repeating it
// changes nothing).
void RegisterFactionTypeEnum();

}  // namespace Yx
