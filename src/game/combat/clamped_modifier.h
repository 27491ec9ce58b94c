// ClampedModifier: a value that several sources raise and lower by amounts
// (a lockdown's armour, a buff's healing), read as its factor: the value
// clamped to [minimum, maximum]. Taking back what was added returns the
// factor to what it was, whatever was clamped meanwhile.
//
// A plain value; main thread.
#pragma once
#include <algorithm>

namespace Yx {

struct ClampedModifier {
    ClampedModifier(float min, float max, float initial)
        : minimum(min), maximum(max), value(initial), factor(std::clamp(initial, min, max)) {}

    void Add(float amount) { Set(value + amount); }
    void Subtract(float amount) { Set(value - amount); }
    void Set(float raw) {
        value = raw;
        factor = std::clamp(raw, minimum, maximum);
    }

    float minimum;
    float maximum;
    float value;   // the sum of what was added
    float factor;  // value clamped: what the owner uses
};

}  // namespace Yx
