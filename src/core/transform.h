// Rigid and joint transforms.
#pragma once

#include <cstdint>

#include "core/quat.h"
#include "core/vec4.h"

namespace Yx {

// Rigid transform {position, rotation}.
struct Transform {
    vec3 position;
    quat rotation;

    // parent composed with local: position = parent.position + local.position
    // rotated by parent.rotation; rotation = parent.rotation * local.rotation,
    // renormalised with one Newton step, w clamped to [-1, 1].
    static Transform Multiply(const Transform& parent, const Transform& local);
};

// Joint transform of the animation system: 48 bytes, 16-byte aligned so that
// arrays of them can be processed four lanes at a time.
struct alignas(16) JointTransform {
    vec4 translation;
    quat rotation;
    vec4 scale{1.0f, 1.0f, 1.0f, 1.0f};

    // Translation (0, 0, 0, 0), rotation identity, scale (1, 1, 1, 1).
    void SetIdentity();

    // The translation and rotation as a rigid transform, and the scale's
    // x, y, z.
    static void SplitScale(const JointTransform& t, Transform& rigid, vec3& scale);
    // The rigid transform's translation (w 0) and rotation, scale (1, 1, 1, 1).
    static JointTransform FromRigid(const Transform& rigid);

    // a placed in the frame of b: translation.xyz = b.xyz + a.xyz rotated by
    // b.rotation, translation.w = a.w + b.w; rotation = b.rotation *
    // a.rotation, not renormalised; scale = a.scale * b.scale lane by lane.
    // A joint's local transform is Multiply(its model transform, inverse of
    // its parent's model transform).
    static JointTransform Multiply(const JointTransform& a, const JointTransform& b);

    // The operations of the pose, clip and blend code. Plain functions on
    // values: none allocates, all divide exactly (no reciprocal estimates),
    // so every peer gets the same bits.

    // Model transform of a joint from its local transform and its parent's
    // model transform: translation.xyz = parent.xyz + (parent.scale *
    // child.xyz) rotated by parent.rotation, translation.w = parent.scale.w *
    // child.w + parent.w; rotation = parent.rotation * child.rotation, not
    // renormalised; scale = child.scale (a joint's scale stretches its
    // children's offsets but is not inherited further).
    static JointTransform ComposeWithParent(const JointTransform& child, const JointTransform& parent);
    // x expressed in the frame of y: the offset rotated back by y.rotation,
    // rotation conj(y) * x, scale x / y lane by lane (0 where y's lane is 0).
    static JointTransform ToLocal(const JointTransform& x, const JointTransform& y);
    // The inverse that turns model transforms back into local ones: rotation
    // conjugated, scale 1 / scale (0 where a lane is 0), translation
    // -(xyz rotated back), -w. The scale does not enter the translation.
    static JointTransform Inverse(const JointTransform& p);
    // point in t's frame: (point - t.xyz) rotated back by t.rotation (the
    // conjugate; a unit rotation assumed). The scale does not enter.
    static vec3 InverseTransformPoint(const JointTransform& t, const vec3& point);
    // a + weights * (b - a) lane by lane (lanes x, y, z, w take weights.x ..
    // weights.w) for translation, rotation and scale; the rotation is then
    // divided by its length (all zeros when that is 0). No hemisphere
    // alignment: q and -q at 0.5 give zeros.
    static JointTransform Interpolate(const JointTransform& a, const JointTransform& b, const vec4& weights);
    // All twelve floats 0: the start of an accumulation.
    static void Clear(JointTransform& out);
    // acc += weights * source lane by lane. The rotation is added with the
    // weights negated when the sign bit of dot(acc.rotation, source.rotation)
    // is set (negative zero included), keeping every contribution in the
    // hemisphere of the running sum.
    static void AccumulateWeighted(JointTransform& acc, const JointTransform& source, const vec4& weights);
    // Turns a weighted sum into a transform: translation and scale lanes
    // divided by their weight totals (0 for a total at or below 1e-5); the
    // rotation divided by its length, the identity when its squared length
    // is below 1e-5; a scale whose xyz squared length is below 1e-5 becomes
    // (1, 1, 1, 1).
    static void NormalizeAccumulated(JointTransform& acc, const vec4& totals);
    // The pose trace's hash: HashBlock16 from 1 over (t.xyz, 0), (scale.xyz,
    // 0) and the rotation, in that order. The w lanes of translation and
    // scale do not enter it.
    static uint32_t Hash(const JointTransform& x);
};

static_assert(sizeof(JointTransform) == 48);

}  // namespace Yx
