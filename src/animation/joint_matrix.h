// The matrix of a joint transform: rotation, then per-axis scale, then
// translation.
#pragma once

#include "core/matrix44.h"
#include "core/transform.h"

namespace Yx {

// The 3 x 4 matrix [R(q) diag(s) | t] of a joint transform, in column-vector
// form (p' = M p): column c of the rotation is scaled by scale lane c, and
// the quaternion is not renormalised first.
struct JointMatrix3x4 {
    float m[3][4];
};

inline JointMatrix3x4 JointTransformMatrix(const JointTransform& x) {
    const float qx = x.rotation.x;
    const float qy = x.rotation.y;
    const float qz = x.rotation.z;
    const float qw = x.rotation.w;
    const float sx = x.scale.x;
    const float sy = x.scale.y;
    const float sz = x.scale.z;
    JointMatrix3x4 out;
    out.m[0][0] = (1.0f - 2.0f * qy * qy - 2.0f * qz * qz) * sx;
    out.m[0][1] = (2.0f * qx * qy - 2.0f * qw * qz) * sy;
    out.m[0][2] = (2.0f * qx * qz + 2.0f * qw * qy) * sz;
    out.m[0][3] = x.translation.x;
    out.m[1][0] = (2.0f * qx * qy + 2.0f * qw * qz) * sx;
    out.m[1][1] = (1.0f - 2.0f * qz * qz - 2.0f * qx * qx) * sy;
    out.m[1][2] = (2.0f * qy * qz - 2.0f * qw * qx) * sz;
    out.m[1][3] = x.translation.y;
    out.m[2][0] = (2.0f * qx * qz - 2.0f * qw * qy) * sx;
    out.m[2][1] = (2.0f * qy * qz + 2.0f * qw * qx) * sy;
    out.m[2][2] = (1.0f - 2.0f * qx * qx - 2.0f * qy * qy) * sz;
    out.m[2][3] = x.translation.z;
    return out;
}

// The same matrix in the engine's row-vector form (p' = p M, translation in
// the fourth row): the transpose of the above, completed to 4 x 4.
inline Matrix44 JointTransformMatrix44(const JointTransform& x) {
    const JointMatrix3x4 c = JointTransformMatrix(x);
    Matrix44 out;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 3; ++col)
            out.m[row][col] = c.m[col][row];
        out.m[row][3] = row == 3 ? 1.0f : 0.0f;
    }
    return out;
}

}  // namespace Yx
