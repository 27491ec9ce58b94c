#include "render/terrain/quad_level.h"

namespace Yx {

void QuadLevel::WindowSpan(int32_t t, int32_t& lo, int32_t& hi) {
    // In 64 bits: t comes from a shifted int32 and the offsets must not wrap.
    const int64_t v = t;
    lo = int32_t(((v + 1023) & ~int64_t(1)) - 1024);
    hi = int32_t(((v + 1025) & ~int64_t(1)) - 1022);
}

QuadWindow QuadLevel::WindowAround(int32_t cx, int32_t cz) {
    QuadWindow window;
    WindowSpan(cx, window.x0, window.x1);
    WindowSpan(cz, window.z0, window.z1);
    return window;
}

}  // namespace Yx
