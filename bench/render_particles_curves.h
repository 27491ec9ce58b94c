// Curves for the particle benchmarks: a constant, and one of 1 or 3
// segments with spreads.
#pragma once

#include <vector>

#include "object/reflection/attribute_curve.h"

namespace Yx::bench {

// curve = value everywhere (its range too).
inline void SetConstant(AttributeCurve& curve, float value) {
    FittedCurve fitted;
    fitted.Reset();
    for (int segment = 0; segment < FittedCurve::kSegments; ++segment)
        fitted.SetCoefficient(0, segment, value);
    fitted.SetRange(value, value);
    curve.SetFitted(fitted);
}

// A curve of 1 (two keys) or 3 segments (13 keys), with spreads.
inline void SetCurve(AttributeCurve& curve, int segments, float scale) {
    std::vector<AttributeCurve::Key> keys;
    const int count = segments == 1 ? 2 : 13;
    for (int i = 0; i < count; ++i) {
        const float t = float(i) / float(count - 1);
        keys.push_back({t, scale * (0.5f + t * (1.0f - t) * float(i % 3)), 0.25f * scale * float(i % 2)});
    }
    curve.SetKeys(keys.data(), uint32_t(keys.size()));
}

}  // namespace Yx::bench
