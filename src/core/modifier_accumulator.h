// ModifierAccumulator: a value that several modifiers change at once (a
// weapon's damage and attack-rate multipliers, a locomotion's speed, a
// damageable's resistance). Each modifier adds its delta to the sum and
// takes exactly that delta back when it ends; the owner reads only the
// effective value, the sum clamped to [minimum, maximum] and recomputed
// from the whole sum after every change, so modifiers stack and end in any
// order.
//
// A delta that is not finite is refused: one bad value would otherwise
// poison the sum for good. Plain arithmetic in call order: the same bits on
// every peer.
#pragma once

#include <cmath>

namespace Yx {

struct ModifierAccumulator {
    constexpr ModifierAccumulator() = default;
    // sum: the value without modifiers; the limits as given (minimum first).
    constexpr ModifierAccumulator(float sum, float minimum, float maximum)
        : minimum(minimum), maximum(maximum), sum(sum), effective(Clamped(sum, minimum, maximum)) {}

    // False (nothing changed) for a delta that is not finite.
    bool Add(float delta) {
        if (!std::isfinite(delta))
            return false;
        sum += delta;
        effective = Clamped(sum, minimum, maximum);
        return true;
    }
    bool Remove(float delta) { return std::isfinite(delta) && Add(-delta); }
    // New limits; the effective value follows at once.
    void SetLimits(float newMinimum, float newMaximum) {
        minimum = newMinimum;
        maximum = newMaximum;
        effective = Clamped(sum, minimum, maximum);
    }

    // The maximum wins over the minimum when they cross.
    static constexpr float Clamped(float value, float low, float high) {
        const float raised = value < low ? low : value;
        return raised > high ? high : raised;
    }

    float minimum = 0.0f;
    float maximum = 0.0f;
    float sum = 0.0f;
    float effective = 0.0f;
};

}  // namespace Yx
