// Navigation cost units and their arithmetic: 32-bit signed fixed point,
// 16384 for one step across one terrain cell, -1 for impassable. Sums are
// taken in 64 bits and held at INT32_MAX, so a long or corrupt path can
// never wrap into a cheap one.
#pragma once
#include <cstdint>

namespace Yx {

inline constexpr int32_t kNavCellStepCost = 16384;
inline constexpr int32_t kNavImpassable = -1;

constexpr int32_t NavCostSaturate(int64_t cost) {
    return cost > INT32_MAX ? INT32_MAX : (cost < INT32_MIN ? INT32_MIN : int32_t(cost));
}
constexpr int32_t NavCostAdd(int32_t a, int64_t b) { return NavCostSaturate(int64_t(a) + b); }

}  // namespace Yx
