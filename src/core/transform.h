// Rigid and joint transforms.
#pragma once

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

    // a placed in the frame of b: translation.xyz = b.xyz + a.xyz rotated by
    // b.rotation, translation.w = a.w + b.w; rotation = b.rotation *
    // a.rotation, not renormalised; scale = a.scale * b.scale lane by lane.
    // A joint's local transform is Multiply(its model transform, inverse of
    // its parent's model transform).
    static JointTransform Multiply(const JointTransform& a, const JointTransform& b);
};

static_assert(sizeof(JointTransform) == 48);

}  // namespace Yx
