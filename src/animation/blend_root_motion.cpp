/*
 * Blends the root transforms of several clips into one current pose and one motion.
 * BlendRootMotion walks the samples in array order, each taking weight from a budget of 1; it
 * samples the root at both times, joins the motion across loop wraps, then shapes and accumulates
 * pose and motion. Shaping sends the rotation through ScaleRotation, whose scalar and SSE2 paths
 * evaluate the same polynomial templates. The flags are read last, from the normalised and stored
 * motion.
 */
#include "animation/blend_root_motion.h"

#include <emmintrin.h>

#include "animation/compressed_clip_sampler.h"
#include "core/math_util.h"
#include "core/transform.h"

namespace Yx {
namespace {

// The fixed polynomials, written once for float and for four lanes so that
// both evaluate the same operations in the same order.
struct ScalarOps {
    using V = float;
    static V Set(float v) { return v; }
    static V Add(V a, V b) { return a + b; }
    static V Sub(V a, V b) { return a - b; }
    static V Mul(V a, V b) { return a * b; }
    static V Sqrt(V a) { return Yx::Sqrt(a); }
};

struct VectorOps {
    using V = __m128;
    static V Set(float v) { return _mm_set1_ps(v); }
    static V Add(V a, V b) { return _mm_add_ps(a, b); }
    static V Sub(V a, V b) { return _mm_sub_ps(a, b); }
    static V Mul(V a, V b) { return _mm_mul_ps(a, b); }
    static V Sqrt(V a) { return _mm_sqrt_ps(a); }
};

// acos(w) approximated from x = w²: sqrt(1 - x) times the first four terms
// of the Abramowitz-Stegun polynomial.
template <typename Ops>
typename Ops::V ArcCosOfSquare(typename Ops::V x) {
    using O = Ops;
    const auto x2 = O::Mul(x, x);
    const auto x3 = O::Mul(x2, x);
    auto p = O::Sub(O::Set(1.5707963f), O::Mul(O::Set(0.2145988f), x));
    p = O::Add(p, O::Mul(O::Set(0.08897899f), x2));
    p = O::Sub(p, O::Mul(O::Set(0.050174303f), x3));
    return O::Mul(O::Sqrt(O::Sub(O::Set(1.0f), x)), p);
}

// sin(y) as ((((2.7526e-6 y² - 1.98409e-4) y² + 0.008333332) y² - 0.16666667) y² + 1) y.
template <typename Ops>
typename Ops::V SinPolynomial(typename Ops::V y) {
    using O = Ops;
    const auto y2 = O::Mul(y, y);
    auto p = O::Sub(O::Mul(O::Set(2.7526e-6f), y2), O::Set(1.98409e-4f));
    p = O::Add(O::Mul(p, y2), O::Set(0.008333332f));
    p = O::Sub(O::Mul(p, y2), O::Set(0.16666667f));
    p = O::Add(O::Mul(p, y2), O::Set(1.0f));
    return O::Mul(p, y);
}

// Adds a times the identity to b times q, then normalises. The sum can vanish: q = (0, 0, 0, -1)
// with a = b = 0.5 gives w = 0.5 - 0.5 = 0, and zeros are returned instead of dividing by 0.
quat Blend(const quat& q, float a, float b) {
    const quat r(a * 0.0f + b * q.x, a * 0.0f + b * q.y, a * 0.0f + b * q.z, a * 1.0f + b * q.w);
    const float lengthSquared = quat::Dot(r, r);
    if (lengthSquared == 0.0f)
        return {0.0f, 0.0f, 0.0f, 0.0f};
    const float length = Sqrt(lengthSquared);
    return {r.x / length, r.y / length, r.z / length, r.w / length};
}

void SampleRoot(const RootMotionSample& sample, const uint8_t* block, float time, JointTransform& out) {
    SampleCompressedRoot(sample.clip, sample.clip, block, out, time);
}

void Shape(JointTransform& t, const RootMotionSample& sample, BlendPath path) {
    t.translation.x = t.translation.x * sample.scaleX;
    t.translation.y = t.translation.y * sample.scaleY;
    t.translation.z = t.translation.z * sample.scaleZ;
    t.translation.w = t.translation.w * sample.rotationShare;
    t.rotation = ScaleRotation(t.rotation, sample.rotationShare, path);
}

void Store(RootMotionTransform& out, const JointTransform& acc) {
    out.translation = vec4(acc.translation.x, acc.translation.y, acc.translation.z, 0.0f);
    out.rotation = acc.rotation;
}

}  // namespace

quat ScaleRotation(const quat& q, float f, BlendPath path) {
    // Squaring drops the sign of w, so q and -q get the same a and b. For q.w = 0.7071 and f =
    // 0.5, x is 0.5, theta about 1.046 and a = b about 0.577; w is then 0.985 before normalising
    // and 0.924 after.
    const float x = q.w * q.w;
    float a, b;
    // Near the identity the sine ratios tend to 0 / 0, so linear weights replace them. This also
    // catches a square rounded above 1, which would put a negative number under the root.
    if (x >= 0.999f) {
        a = 1.0f - f;
        b = f;
    } else if (path == BlendPath::kVector) {
        // acos and the three sines side by side.
        const float theta = _mm_cvtss_f32(ArcCosOfSquare<VectorOps>(_mm_set_ss(x)));
        // Lanes 0 to 2 give the sines for a, b and the divisor; lane 3 is filler and is not read.
        alignas(16) float s[4];
        _mm_store_ps(s, SinPolynomial<VectorOps>(_mm_setr_ps((1.0f - f) * theta, f * theta, theta, 0.0f)));
        a = s[0] / s[2];
        b = s[1] / s[2];
    } else {
        const float theta = ArcCosOfSquare<ScalarOps>(x);
        const float sinTheta = SinPolynomial<ScalarOps>(theta);
        a = SinPolynomial<ScalarOps>((1.0f - f) * theta) / sinTheta;
        b = SinPolynomial<ScalarOps>(f * theta) / sinTheta;
    }
    return Blend(q, a, b);
}

uint8_t BlendRootMotion(RootMotionTransform& current, RootMotionTransform& motion, const RootMotionSample* samples,
                        int count, BlendPath path) {
    JointTransform accCurrent, accMotion;
    JointTransform::Clear(accCurrent);
    JointTransform::Clear(accMotion);
    float remaining = 1.0f;
    for (int s = 0; s < count; ++s) {
        const RootMotionSample& sample = samples[s];
        // Weights 0.7, 0.5 and 0.4 take 0.7, 0.3 and nothing: the second sample empties the budget
        // and ends the loop. Subtracting the whole remainder leaves exactly 0, so the exit test
        // needs no tolerance.
        const float taken = Min(sample.weight, remaining);
        remaining = remaining - taken;
        JointTransform from, to;
        SampleRoot(sample, sample.blockFrom, sample.timeFrom, from);
        SampleRoot(sample, sample.blockTo, sample.timeTo, to);
        JointTransform delta;
        if (sample.loops <= 0) {
            delta = JointTransform::ToLocal(to, from);
        } else {
            JointTransform loopStart, loopEnd;
            SampleRoot(sample, sample.blockFrom, sample.loopStart, loopStart);
            SampleRoot(sample, sample.blockTo, sample.loopEnd, loopEnd);
            // A wrapped motion is from to the window's end, loops - 1 whole windows, then the
            // window's start to to. With a window of 0 to 2 s, timeFrom 1.5, timeTo 0.5 and loops
            // 2, that covers 0.5 + 2 + 0.5 s. Multiply takes the later step first and the motion
            // so far second.
            delta = JointTransform::ToLocal(loopEnd, from);
            if (sample.loops > 1) {
                const JointTransform window = JointTransform::ToLocal(loopEnd, loopStart);
                for (int32_t l = 1; l < sample.loops; ++l)
                    delta = JointTransform::Multiply(window, delta);
            }
            delta = JointTransform::Multiply(JointTransform::ToLocal(to, loopStart), delta);
        }
        // Shaping waits until here because delta is computed from the unscaled to.
        Shape(to, sample, path);
        Shape(delta, sample, path);
        const vec4 w(taken, taken, taken, taken);
        JointTransform::AccumulateWeighted(accCurrent, to, w);
        JointTransform::AccumulateWeighted(accMotion, delta, w);
        if (remaining <= 0.0f)
            break;
    }
    const vec4 one(1.0f, 1.0f, 1.0f, 1.0f);
    JointTransform::NormalizeAccumulated(accCurrent, one);
    JointTransform::NormalizeAccumulated(accMotion, one);
    Store(current, accCurrent);
    Store(motion, accMotion);

    uint8_t flags = 0;
    const vec4& t = motion.translation;
    if (FAbs(t.x) >= kBlendWeightEpsilon || FAbs(t.y) >= kBlendWeightEpsilon || FAbs(t.z) >= kBlendWeightEpsilon)
        flags |= kRootMotionMoves;
    const quat& r = motion.rotation;
    // This compares a squared length: for a unit rotation the threshold is a turn of about 0.36
    // degrees.
    if (r.x * r.x + r.y * r.y + r.z * r.z >= kBlendWeightEpsilon)
        flags |= kRootMotionTurns;
    return flags;
}

}  // namespace Yx
