// A fitted curve splatted into four lanes once per call, evaluated for
// four particles at once by the particle kernels and vertex builders. Each
// lane repeats AttributeCurve::EvaluateFitted's operations in its order, so
// a lane gives that function's bits.
#pragma once

#include <bit>
#include <cstdint>

#include "object/reflection/attribute_curve.h"
#include "render/particles/particle_lanes.h"

namespace Yx {

// A per-particle curve splatted once per call.
struct LaneCurve {
    Lanes4 c[FittedCurve::kDegree + 1][FittedCurve::kSegments];
    Lanes4 h[FittedCurve::kDegree + 1][FittedCurve::kSegments];
    Lanes4 break0, break1;
    // All three segments alike (a curve of one run): no choice to make.
    bool single = true;

    explicit LaneCurve(const FittedCurve& curve) {
        for (int p = 0; p <= FittedCurve::kDegree; ++p)
            for (int s = 0; s < FittedCurve::kSegments; ++s) {
                c[p][s] = Lanes4::Splat(curve.Coefficient(p, s));
                h[p][s] = Lanes4::Splat(curve.Spread(p, s));
                single = single && std::bit_cast<uint32_t>(curve.Coefficient(p, s)) ==
                                       std::bit_cast<uint32_t>(curve.Coefficient(p, 0)) &&
                         std::bit_cast<uint32_t>(curve.Spread(p, s)) == std::bit_cast<uint32_t>(curve.Spread(p, 0));
            }
        break0 = Lanes4::Splat(curve.Break(0));
        break1 = Lanes4::Splat(curve.Break(1));
    }

    // Segment s's polynomials, the same for every lane.
    Lanes4 Segment(int s, Lanes4 t, Lanes4 t2, Lanes4 t3, Lanes4 t4, Lanes4 k) const {
        const Lanes4 base = c[0][s] + c[1][s] * t + c[2][s] * t2 + c[3][s] * t3 + c[4][s] * t4;
        const Lanes4 spread = h[0][s] + h[1][s] * t + h[2][s] * t2 + h[3][s] * t3 + h[4][s] * t4;
        return base + k * spread;
    }

    // EvaluateFitted per lane: segment 0 up to break 0, 1 up to break 1,
    // else 2 (NaN fails both tests). Lanes of one segment (particles are
    // stored in birth order, so most groups) take its coefficients as
    // they stand; mixed groups choose per lane by the masks.
    [[gnu::always_inline]] Lanes4 Evaluate(Lanes4 t, Lanes4 t2, Lanes4 t3, Lanes4 t4, Lanes4 k) const {
        if (single)
            return Segment(0, t, t2, t3, t4, k);
        const Lanes4 m0 = Lanes4::LessEqual(t, break0);
        const Lanes4 m1 = Lanes4::LessEqual(t, break1);
        const int bits0 = Lanes4::Bits(m0);
        const int bits1 = Lanes4::Bits(m1);
        if (bits0 == 0xF)
            return Segment(0, t, t2, t3, t4, k);
        if (bits0 == 0 && bits1 == 0xF)
            return Segment(1, t, t2, t3, t4, k);
        if (bits0 == 0 && bits1 == 0)
            return Segment(2, t, t2, t3, t4, k);
        Lanes4 cs[FittedCurve::kDegree + 1];
        Lanes4 hs[FittedCurve::kDegree + 1];
        for (int p = 0; p <= FittedCurve::kDegree; ++p) {
            cs[p] = Lanes4::Select(m0, c[p][0], Lanes4::Select(m1, c[p][1], c[p][2]));
            hs[p] = Lanes4::Select(m0, h[p][0], Lanes4::Select(m1, h[p][1], h[p][2]));
        }
        const Lanes4 base = cs[0] + cs[1] * t + cs[2] * t2 + cs[3] * t3 + cs[4] * t4;
        const Lanes4 spread = hs[0] + hs[1] * t + hs[2] * t2 + hs[3] * t3 + hs[4] * t4;
        return base + k * spread;
    }
};

}  // namespace Yx
