#include "core/transform.h"

namespace Yx {

Transform Transform::Multiply(const Transform& parent, const Transform& local) {
    Transform out;
    out.position = parent.position + quat::Rotate(local.position, parent.rotation);
    quat q = quat::Multiply(parent.rotation, local.rotation);
    // One Newton step towards unit length: enough for the drift of one product.
    const float scale = (3.0f - quat::Dot(q, q)) * 0.5f;
    q = q * scale;
    q.w = Clamp(q.w, -1.0f, 1.0f);
    out.rotation = q;
    return out;
}

void JointTransform::SetIdentity() {
    translation = vec4(0.0f, 0.0f, 0.0f, 0.0f);
    rotation = quat::Identity();
    scale = vec4(1.0f, 1.0f, 1.0f, 1.0f);
}

JointTransform JointTransform::Multiply(const JointTransform& a, const JointTransform& b) {
    JointTransform out;
    out.translation =
        vec4(b.translation.xyz() + quat::Rotate(a.translation.xyz(), b.rotation), a.translation.w + b.translation.w);
    out.rotation = quat::Multiply(b.rotation, a.rotation);
    out.scale = vec4::Scale(a.scale, b.scale);
    return out;
}

}  // namespace Yx
