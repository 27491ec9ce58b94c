/*
 * Composes, inverts, blends and hashes rigid and scaled transforms. In JointTransform, translation
 * and scale have a fourth lane, w, that takes no part in rotation. Weighted blending is a
 * sequence: Clear, then AccumulateWeighted for each source, then NormalizeAccumulated with the
 * summed weights. ComposeWithParent has an SSE2 and a scalar path that must stay in step,
 * operation by operation.
 */
#include "core/transform.h"

#include <cmath>

#include "core/hash.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define YX_TRANSFORM_SSE 1
#endif

namespace Yx {

// Gives the transform that applies local first and then parent.
Transform Transform::Multiply(const Transform& parent, const Transform& local) {
    Transform out;
    out.position = parent.position + quat::Rotate(local.position, parent.rotation);
    quat q = quat::Multiply(parent.rotation, local.rotation);
    // One Newton step towards unit length: enough for the drift of one product.
    const float scale = (3.0f - quat::Dot(q, q)) * 0.5f;
    // The factor stands in for 1 / |q| without a square root: a squared length of 1.002 gives
    // 0.999, against an exact 0.9990015. It holds only near unit length, so both inputs must be
    // close to unit rotations.
    q = q * scale;
    // Rounding can leave w just above 1, which is outside the domain of an arc cosine.
    q.w = Clamp(q.w, -1.0f, 1.0f);
    out.rotation = q;
    return out;
}

void JointTransform::SetIdentity() {
    translation = vec4(0.0f, 0.0f, 0.0f, 0.0f);
    rotation = quat::Identity();
    scale = vec4(1.0f, 1.0f, 1.0f, 1.0f);
}

// The w lanes are dropped; FromRigid fills them with 0 and 1, the values that change nothing in
// Multiply.
void JointTransform::SplitScale(const JointTransform& t, Transform& rigid, vec3& scale) {
    rigid.position = t.translation.xyz();
    rigid.rotation = t.rotation;
    scale = t.scale.xyz();
}

JointTransform JointTransform::FromRigid(const Transform& rigid) {
    JointTransform out;
    out.translation = vec4(rigid.position, 0.0f);
    out.rotation = rigid.rotation;
    out.scale = vec4(1.0f, 1.0f, 1.0f, 1.0f);
    return out;
}

// Applies a first and then b, the reverse of Transform::Multiply's argument order. b's scale does
// not stretch a's translation; the scales are only multiplied lane by lane.
JointTransform JointTransform::Multiply(const JointTransform& a, const JointTransform& b) {
    JointTransform out;
    out.translation =
        vec4(b.translation.xyz() + quat::Rotate(a.translation.xyz(), b.rotation), a.translation.w + b.translation.w);
    out.rotation = quat::Multiply(b.rotation, a.rotation);
    out.scale = vec4::Scale(a.scale, b.scale);
    return out;
}

namespace {

#if YX_TRANSFORM_SSE
// Four-lane forms of quat::Rotate and quat::Multiply for the hot compose. Each
// lane performs the scalar code's operations in the scalar code's order (a
// subtraction as the addition of the negated product, which IEEE rounds the
// same), so both forms give the same bits and a build without SSE agrees
// with this one.
template <int X, int Y, int Z, int W>
__m128 Swizzle(__m128 v) {
    // _MM_SHUFFLE names the highest lane first, hence the reversed arguments. Swizzle<1, 2, 0, 3>
    // of (x, y, z, w) is (y, z, x, w).
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(W, Z, Y, X));
}

// XOR with this mask flips the sign of the chosen lanes; SignMask(0, 1, 0, 1) negates y and w.
__m128 SignMask(bool x, bool y, bool z, bool w) {
    const int sign = static_cast<int>(0x80000000u);
    return _mm_castsi128_ps(_mm_set_epi32(w ? sign : 0, z ? sign : 0, y ? sign : 0, x ? sign : 0));
}

// a.xyz x b.xyz in the xyz lanes.
__m128 CrossXYZ(__m128 a, __m128 b) {
    return _mm_sub_ps(_mm_mul_ps(Swizzle<1, 2, 0, 3>(a), Swizzle<2, 0, 1, 3>(b)),
                      _mm_mul_ps(Swizzle<2, 0, 1, 3>(a), Swizzle<1, 2, 0, 3>(b)));
}

// quat::Rotate: v + t * q.w + q.xyz x t with t = 2 (q.xyz x v), in the xyz lanes.
__m128 RotateXYZ(__m128 v, __m128 q) {
    const __m128 t = _mm_mul_ps(CrossXYZ(q, v), _mm_set1_ps(2.0f));
    return _mm_add_ps(_mm_add_ps(v, _mm_mul_ps(t, Swizzle<3, 3, 3, 3>(q))), CrossXYZ(q, t));
}

// quat::Multiply(a, b): each lane is a.w times one lane of b, then a.x, a.y
// and a.z times others, summed left to right with the Hamilton product's signs.
__m128 QuatMultiply(__m128 a, __m128 b) {
    // The x lane, for example, collects a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y.
    const __m128 t1 = _mm_mul_ps(Swizzle<3, 3, 3, 3>(a), b);
    const __m128 t2 = _mm_xor_ps(_mm_mul_ps(Swizzle<0, 0, 0, 0>(a), Swizzle<3, 2, 1, 0>(b)), SignMask(0, 1, 0, 1));
    const __m128 t3 = _mm_xor_ps(_mm_mul_ps(Swizzle<1, 1, 1, 1>(a), Swizzle<2, 3, 0, 1>(b)), SignMask(0, 0, 1, 1));
    const __m128 t4 = _mm_xor_ps(_mm_mul_ps(Swizzle<2, 2, 2, 2>(a), Swizzle<1, 0, 3, 2>(b)), SignMask(1, 0, 0, 1));
    return _mm_add_ps(_mm_add_ps(_mm_add_ps(t1, t2), t3), t4);
}
#endif

// 1 / lane, or 0 for a zero lane (a collapsed joint stays collapsed).
float InverseOrZero(float lane) { return lane == 0.0f ? 0.0f : 1.0f / lane; }
float RatioOrZero(float x, float y) { return y == 0.0f ? 0.0f : x / y; }

quat Lerp4(const quat& a, const quat& b, const vec4& w) {
    return {a.x + w.x * (b.x - a.x), a.y + w.y * (b.y - a.y), a.z + w.z * (b.z - a.z), a.w + w.w * (b.w - a.w)};
}
vec4 Lerp4(const vec4& a, const vec4& b, const vec4& w) {
    return {a.x + w.x * (b.x - a.x), a.y + w.y * (b.y - a.y), a.z + w.z * (b.z - a.z), a.w + w.w * (b.w - a.w)};
}

// q / |q| dividing each lane, or zeros when the squared length is 0.
quat DivideByLength(const quat& q, float lengthSquared) {
    // Only an exact 0 is caught here; NormalizeAccumulated deals with very short sums itself.
    if (lengthSquared == 0.0f)
        return {0.0f, 0.0f, 0.0f, 0.0f};
    const float length = Sqrt(lengthSquared);
    return {q.x / length, q.y / length, q.z / length, q.w / length};
}

}  // namespace

// The parent's scale stretches the child's offset but is not passed on: the result keeps the
// child's own scale. With an unrotated parent at x = 10 and scale 2, a child offset of 3 lands at
// 10 + 2 * 3 = 16.
JointTransform JointTransform::ComposeWithParent(const JointTransform& child, const JointTransform& parent) {
    JointTransform m;
#if YX_TRANSFORM_SSE
    // _mm_load_ps needs 16-byte aligned addresses, so both transforms must be aligned.
    const __m128 offset = _mm_mul_ps(_mm_load_ps(&parent.scale.x), _mm_load_ps(&child.translation.x));
    const __m128 parentRotation = _mm_load_ps(&parent.rotation.x);
    // The w lane is not rotated: it stays parent.scale.w * child.w.
    const __m128 xyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    const __m128 rotated = _mm_or_ps(_mm_and_ps(xyz, RotateXYZ(offset, parentRotation)), _mm_andnot_ps(xyz, offset));
    _mm_store_ps(&m.translation.x, _mm_add_ps(_mm_load_ps(&parent.translation.x), rotated));
    _mm_store_ps(&m.rotation.x, QuatMultiply(parentRotation, _mm_load_ps(&child.rotation.x)));
#else
    const vec3 offset = vec3::Scale(parent.scale.xyz(), child.translation.xyz());
    m.translation = vec4(parent.translation.xyz() + quat::Rotate(offset, parent.rotation),
                         parent.scale.w * child.translation.w + parent.translation.w);
    m.rotation = quat::Multiply(parent.rotation, child.rotation);
#endif
    m.scale = child.scale;
    return m;
}

// Finds d such that Multiply(d, y) gives x again, apart from rounding, as long as y's rotation has
// unit length and no lane of its scale is 0.
JointTransform JointTransform::ToLocal(const JointTransform& x, const JointTransform& y) {
    JointTransform d;
    const quat back = y.rotation.Conjugate();
    d.translation =
        vec4(quat::Rotate(x.translation.xyz() - y.translation.xyz(), back), x.translation.w - y.translation.w);
    d.rotation = quat::Multiply(back, x.rotation);
    d.scale = vec4(RatioOrZero(x.scale.x, y.scale.x), RatioOrZero(x.scale.y, y.scale.y),
                   RatioOrZero(x.scale.z, y.scale.z), RatioOrZero(x.scale.w, y.scale.w));
    return d;
}

// Undoes the translation and then the rotation; the scale takes no part.
vec3 JointTransform::InverseTransformPoint(const JointTransform& t, const vec3& point) {
    return quat::Rotate(point - t.translation.xyz(), t.rotation.Conjugate());
}

// Multiply with p cancels p, given a unit rotation, except in scale lanes that are 0: a scale of
// (2, 4, 0, 1) becomes (0.5, 0.25, 0, 1).
JointTransform JointTransform::Inverse(const JointTransform& p) {
    JointTransform out;
    out.rotation = p.rotation.Conjugate();
    out.scale =
        vec4(InverseOrZero(p.scale.x), InverseOrZero(p.scale.y), InverseOrZero(p.scale.z), InverseOrZero(p.scale.w));
    out.translation = vec4(-quat::Rotate(p.translation.xyz(), out.rotation), -p.translation.w);
    return out;
}

JointTransform JointTransform::Interpolate(const JointTransform& a, const JointTransform& b, const vec4& weights) {
    JointTransform out;
    out.translation = Lerp4(a.translation, b.translation, weights);
    out.scale = Lerp4(a.scale, b.scale, weights);
    // Blended with no sign alignment, so b and -b, the same rotation, give different results.
    // Opposite values at weight 0.5 sum to zero, and DivideByLength then answers a zero rotation.
    const quat r = Lerp4(a.rotation, b.rotation, weights);
    out.rotation = DivideByLength(r, quat::Dot(r, r));
    return out;
}

// All zeros, rotation included, is the empty sum for AccumulateWeighted and not yet a usable
// transform.
void JointTransform::Clear(JointTransform& out) {
    out.translation = vec4();
    out.rotation = quat(0.0f, 0.0f, 0.0f, 0.0f);
    out.scale = vec4();
}

void JointTransform::AccumulateWeighted(JointTransform& acc, const JointTransform& source, const vec4& weights) {
    acc.translation = acc.translation + vec4::Scale(weights, source.translation);
    acc.scale = acc.scale + vec4::Scale(weights, source.scale);
    // q and -q are the same rotation, so a source on the opposite side of the running sum is added
    // negated; otherwise the two would work against each other. signbit also counts -0.0 as
    // negative, unlike a test for < 0.
    const vec4 w = std::signbit(quat::Dot(acc.rotation, source.rotation)) ? weights * -1.0f : weights;
    const quat& s = source.rotation;
    acc.rotation = acc.rotation + quat(w.x * s.x, w.y * s.y, w.z * s.z, w.w * s.w);
}

// totals holds the sum of the weights for each lane. Weights 0.25 and 0.5 with x translations 4
// and 1 accumulate 1.5, and 1.5 / 0.75 gives 2. A lane with next to no weight becomes 0.
void JointTransform::NormalizeAccumulated(JointTransform& acc, const vec4& totals) {
    const auto factor = [](float total) { return total > kSmallNumber ? 1.0f / total : 0.0f; };
    const vec4 f(factor(totals.x), factor(totals.y), factor(totals.z), factor(totals.w));
    acc.translation = vec4::Scale(acc.translation, f);
    acc.scale = vec4::Scale(acc.scale, f);
    const float lengthSquared = quat::Dot(acc.rotation, acc.rotation);
    // The rotation is divided by its own length, not by the totals; a sum too short to give a
    // direction is then replaced by identity.
    acc.rotation = DivideByLength(acc.rotation, lengthSquared);
    if (lengthSquared < kSmallNumber)
        acc.rotation = quat::Identity();
    // Tested after the division, so that it judges the averaged scale. With no weight at all, all
    // four lanes end at 1.
    if (acc.scale.xyz().LengthSquared() < kSmallNumber)
        acc.scale = vec4(1.0f, 1.0f, 1.0f, 1.0f);
}

// The w lanes of translation and scale are left out, so transforms that differ only there hash
// alike. Each block's hash seeds the next, so the order of the blocks matters.
uint32_t JointTransform::Hash(const JointTransform& x) {
    const float translation[4] = {x.translation.x, x.translation.y, x.translation.z, 0.0f};
    const float scale[4] = {x.scale.x, x.scale.y, x.scale.z, 0.0f};
    const float rotation[4] = {x.rotation.x, x.rotation.y, x.rotation.z, x.rotation.w};
    uint32_t h = HashBlock16(1u, translation);
    h = HashBlock16(h, scale);
    return HashBlock16(h, rotation);
}

}  // namespace Yx
