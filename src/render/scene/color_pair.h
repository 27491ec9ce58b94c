// A colour pair of the frame's constant block: low, high and high - low in
// three consecutive members, so that shaders interpolate with one
// multiply-add. (The frame passes two exposure-scaled colours.)
#pragma once

#include "core/vec3.h"

namespace Yx {

struct ColorPair {
    vec3 low;
    vec3 high;
    vec3 delta;  // high - low

    void Set(const vec3& low_, const vec3& high_) {
        low = low_;
        high = high_;
        delta = high_ - low_;
    }
};

}  // namespace Yx
