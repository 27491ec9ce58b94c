// What the two vertex builders share per group of four particles: the six
// shading curves splatted once per call, the curve randoms of four keys,
// the projected size and the near fade. Internal to the builders.
#pragma once
#include <cstdint>

#include "render/particles/data/particle_system_data.h"
#include "render/particles/particle_lane_curve.h"
#include "render/particles/particle_lanes.h"
#include "render/particles/particle_random.h"
#include "render/particles/particle_vertices.h"

namespace Yx {

// The curves with their random offsets: Alpha 0, User 1, the three colours
// 2 (one value moves them together), Incandescence 3.
struct ShadingLanes {
    LaneCurve colorR, colorG, colorB, alpha, incandescence, user;

    explicit ShadingLanes(const ParticleSystemData& system)
        : colorR(system.colorR.Fitted()),
          colorG(system.colorG.Fitted()),
          colorB(system.colorB.Fitted()),
          alpha(system.alpha.Fitted()),
          incandescence(system.incandescence.Fitted()),
          user(system.user.Fitted()) {}

    struct Values {
        Lanes4 r, g, b, alpha, incandescence, user;
    };

    Values Evaluate(const float* randoms, const uint32_t (&keys)[4], Lanes4 t) const {
        const Lanes4 t2 = t * t;
        const Lanes4 t3 = t2 * t;
        const Lanes4 t4 = t2 * t2;
        Lanes4 k[4];
        for (uint32_t offset = 0; offset < 4; ++offset) {
            const auto at = [&](uint32_t lane) { return randoms[(keys[lane] & ParticleCurveRandoms::kKeyMask) + offset]; };
            k[offset] = Lanes4::Set(at(0), at(1), at(2), at(3));
        }
        Values v;
        v.alpha = alpha.Evaluate(t, t2, t3, t4, k[0]);
        v.user = user.Evaluate(t, t2, t3, t4, k[1]);
        v.r = colorR.Evaluate(t, t2, t3, t4, k[2]);
        v.g = colorG.Evaluate(t, t2, t3, t4, k[2]);
        v.b = colorB.Evaluate(t, t2, t3, t4, k[2]);
        v.incandescence = incandescence.Evaluate(t, t2, t3, t4, k[3]);
        return v;
    }
};

// The fade of particles that cover too much of the screen: 1 up to the
// near bound of NearCullRange, falling linearly to 0 at the far one.
struct NearFadeLanes {
    Lanes4 near, kInv, kFar, one, zero;

    explicit NearFadeLanes(const ParticleSystemData& system) {
        const float inverse = 1.0f / (system.nearCullRange.y - system.nearCullRange.x);
        near = Lanes4::Splat(system.nearCullRange.x);
        kInv = Lanes4::Splat(inverse);
        kFar = Lanes4::Splat(inverse * system.nearCullRange.y);
        one = Lanes4::Splat(1.0f);
        zero = Lanes4::Zero();
    }

    // The projected size clamped to [0, 1] (one that is not a number, a
    // size over a clip w of 0 or NaN, counts as filling the screen).
    Lanes4 Coverage(Lanes4 size, Lanes4 clipW) const {
        const Lanes4 projected = size * (one / clipW) * Lanes4::Splat(kProjectedSizeScale);
        return Lanes4::Max(Lanes4::Min(projected, one), zero);
    }

    // Not a number when the range is empty and the coverage above it:
    // the builders turn that into alpha 0.
    Lanes4 Fade(Lanes4 coverage) const {
        const Lanes4 fade = Lanes4::Max(zero, Lanes4::Min(one, kFar - kInv * coverage));
        return Lanes4::Select(Lanes4::Greater(coverage, near), fade, one);
    }
};

// The fourth column of a row-vector matrix: clip w = x m3 + y m7 + z m11 + m15.
struct ClipWLanes {
    Lanes4 m3, m7, m11;
    Lanes4 w0;

    ClipWLanes(const float* matrix, float x, float y, float z)
        : m3(Lanes4::Splat(matrix[3])), m7(Lanes4::Splat(matrix[7])), m11(Lanes4::Splat(matrix[11])) {
        w0 = Lanes4::Splat(x * matrix[3] + y * matrix[7] + z * matrix[11] + matrix[15]);
    }

    // For positions relative to the origin.
    Lanes4 At(Lanes4 px, Lanes4 py, Lanes4 pz) const { return px * m3 + py * m7 + pz * m11 + w0; }
};

}  // namespace Yx
