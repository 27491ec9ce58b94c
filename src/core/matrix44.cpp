/*
 * Builds, combines and inverts 4x4 float matrices for row vectors: a vector multiplies from the
 * left, rows 0 to 2 hold the axes and row 3 the translation. The builders start from a
 * default-constructed matrix and write only the entries that matter, so they count on that default
 * being the identity. FromAxisAngle and FromJointTransform go through FromQuat, while the Euler
 * and single-axis builders take sines and cosines directly. Invert reports a singular matrix to
 * its caller; InvertOrIdentity and the projections fall back to the identity.
 */
#include "core/matrix44.h"

#include <cmath>

#include "core/euler.h"
#include "core/quat.h"
#include "core/transform.h"
#include "core/trace.h"

namespace Yx {

// With row vectors the product applies a first and b second. The sum goes into a local, so the
// result may be assigned over either operand.
Matrix44 Matrix44::Multiply(const Matrix44& a, const Matrix44& b) {
    Matrix44 out;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            out.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
        }
    }
    return out;
}

vec3 Matrix44::TransformVector(const vec3& v) const {
    return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
            v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]};
}

// Column 3 is ignored and nothing is divided by w, so this suits affine matrices; a projection
// needs TransformProject.
vec3 Matrix44::TransformPoint(const vec3& p) const { return TransformVector(p) + GetTranslation(); }

vec4 Matrix44::Transform(const vec4& v) const {
    return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0] + v.w * m[3][0],
            v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1] + v.w * m[3][1],
            v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2] + v.w * m[3][2],
            v.x * m[0][3] + v.y * m[1][3] + v.z * m[2][3] + v.w * m[3][3]};
}

vec3 Matrix44::TransformProject(const Matrix44& mat, const vec3& p) {
    const vec4 h = mat.Transform(vec4(p, 1.0f));
    // A w within the float epsilon of zero, of either sign, gives the large positive factor
    // instead of an infinity. Otherwise the sign is kept: w = -2 scales by -0.5.
    const float factor = FAbs(h.w) < kFloatEpsilon ? kProjectZeroWFactor : 1.0f / h.w;
    return h.xyz() * factor;
}

// in and out must be different objects, because entries of in are still read after the first
// entries of out are written. On false, out is left untouched.
bool Matrix44::Invert(const Matrix44& in, Matrix44* out) {
    // Cofactor expansion through the 2x2 sub-determinants of the upper and
    // lower row pairs.
    const auto& a = in.m;
    // The s terms come from rows 0 and 1, the c terms from rows 2 and 3, and each is used in both
    // the determinant and the cofactors. For a scale of 2 on x, y and z, s0 = 4 and c5 = 2, so det
    // = 8 and b[0][0] = 2 * 2 / 8 = 0.5.
    const float s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    const float s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    const float s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    const float s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    const float s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    const float s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
    const float c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    const float c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    const float c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    const float c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    const float c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    const float c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
    const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // Only a determinant of exactly zero is refused; a tiny one still divides and gives very large
    // entries.
    if (det == 0.0f)
        return false;
    const float inv = 1.0f / det;
    auto& b = out->m;
    b[0][0] = (a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3) * inv;
    b[0][1] = (-a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3) * inv;
    b[0][2] = (a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3) * inv;
    b[0][3] = (-a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3) * inv;
    b[1][0] = (-a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1) * inv;
    b[1][1] = (a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1) * inv;
    b[1][2] = (-a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1) * inv;
    b[1][3] = (a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1) * inv;
    b[2][0] = (a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0) * inv;
    b[2][1] = (-a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0) * inv;
    b[2][2] = (a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0) * inv;
    b[2][3] = (-a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0) * inv;
    b[3][0] = (-a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0) * inv;
    b[3][1] = (a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0) * inv;
    b[3][2] = (-a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0) * inv;
    b[3][3] = (a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0) * inv;
    return true;
}

Matrix44 Matrix44::InvertOrIdentity(const Matrix44& in) {
    Matrix44 out;
    if (!Invert(in, &out))
        return Identity();
    return out;
}

Matrix44 Matrix44::Transposed() const {
    Matrix44 out;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j)
            out.m[i][j] = m[j][i];
    }
    return out;
}

// q must have unit length, since the 1 - 2(...) terms do not divide by it. A quarter turn about z
// has z = w = 0.7071, so zz = wz = 0.5 and row 0 becomes (0, 1, 0), as in RotationZ(90).
Matrix44 Matrix44::FromQuat(const quat& q) {
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    Matrix44 out;
    out.SetRow(0, {1.0f - 2.0f * (yy + zz), 2.0f * (xy + wz), 2.0f * (xz - wy)}, 0.0f);
    out.SetRow(1, {2.0f * (xy - wz), 1.0f - 2.0f * (xx + zz), 2.0f * (yz + wx)}, 0.0f);
    out.SetRow(2, {2.0f * (xz + wy), 2.0f * (yz - wx), 1.0f - 2.0f * (xx + yy)}, 0.0f);
    return out;
}

Matrix44 Matrix44::FromJointTransform(const JointTransform& x) {
    Matrix44 out = FromQuat(x.rotation);
    // Scaling the rows, not the columns, makes the scale act along the joint's own axes before the
    // rotation; the translation is then added unscaled.
    out.SetRow(0, out.GetRow3(0) * x.scale.x, 0.0f);
    out.SetRow(1, out.GetRow3(1) * x.scale.y, 0.0f);
    out.SetRow(2, out.GetRow3(2) * x.scale.z, 0.0f);
    out.SetTranslation(x.translation.xyz());
    return out;
}

Matrix44 Matrix44::FromEuler(const Euler& angles) {
    // Rz * Rx * Ry written out (order in euler.h).
    const float px = angles.x * kDegToRad, py = angles.y * kDegToRad, pz = angles.z * kDegToRad;
    const float sx = Sin(px), cx = Cos(px);
    const float sy = Sin(py), cy = Cos(py);
    const float sz = Sin(pz), cz = Cos(pz);
    Matrix44 out;
    // The z turn acts on a row vector first, then x, then y. At x = 90 degrees cx is about 0 and
    // row 2 is about (0, -1, 0), where the y and z angles turn about the same axis.
    out.SetRow(0, {cz * cy + sz * sx * sy, sz * cx, sz * sx * cy - cz * sy}, 0.0f);
    out.SetRow(1, {cz * sx * sy - sz * cy, cz * cx, sz * sy + cz * sx * cy}, 0.0f);
    out.SetRow(2, {cx * sy, -sx, cx * cy}, 0.0f);
    return out;
}

Matrix44 Matrix44::FromAxisAngle(const vec3& axis, float degrees) {
    vec3 unit = axis;
    // An axis too short to carry a direction means no rotation.
    if (unit.Normalize() < kSmallNumber)
        return Identity();
    return FromQuat(quat::FromAxisAngle(unit, degrees * kDegToRad));
}

// direction becomes row 2 as given and also sets the length of row 1, so it must be a unit vector
// for the result to be a pure rotation. Straight up, (0, 1, 0), has no cross product with the y
// axis, so right falls back to x and row 1 becomes (0, 0, -1).
Matrix44 Matrix44::FromDirection(const vec3& direction) {
    vec3 right = vec3::CrossNormalized(vec3(0.0f, 1.0f, 0.0f), direction);
    if (right == vec3())
        right = vec3(1.0f, 0.0f, 0.0f);
    Matrix44 out;
    out.SetRow(0, right, 0.0f);
    out.SetRow(1, vec3::Cross(direction, right), 0.0f);
    out.SetRow(2, direction, 0.0f);
    return out;
}

// Gives the placement of the viewer in the world, not the world-to-view matrix, which is its
// inverse. Row 2 points from target back to eye, so the viewer looks down its own -z, as
// Perspective expects.
Matrix44 Matrix44::LookAt(const vec3& eye, const vec3& target, const vec3& up) {
    const vec3 back = (eye - target).SafeNormalize();
    vec3 right = vec3::CrossNormalized(up, back);
    if (right == vec3()) {
        // up along the view line: pick any axis not parallel to it.
        right = vec3::CrossNormalized(FAbs(back.y) < 0.9f ? vec3(0, 1, 0) : vec3(0, 0, 1), back);
    }
    Matrix44 out;
    out.SetRow(0, right, 0.0f);
    out.SetRow(1, vec3::Cross(back, right), 0.0f);
    out.SetRow(2, back, 0.0f);
    out.SetTranslation(eye);
    return out;
}

// Row 1 keeps its direction, row 0 loses its part along row 1, and row 2 is rebuilt from both, so
// its old value, including any mirroring, is dropped. Row 1 must be normalised first for the
// projection to be right: y = (0, 2, 0) and x = (3, 4, 0) give (0, 1, 0) and (1, 0, 0). The
// translation and column 3 stay.
void Matrix44::Orthonormalize() {
    vec3 y = GetRow3(1);
    y.Normalize();
    vec3 x = GetRow3(0);
    x -= y * vec3::Dot(x, y);
    x.Normalize();
    SetRow(0, x, m[0][3]);
    SetRow(1, y, m[1][3]);
    SetRow(2, vec3::Cross(x, y), m[2][3]);
}

namespace {

// The entries shared by the projection and its inverse.
struct PerspectiveTerms {
    float xScale, yScale, zScale, zOffset;
};

PerspectiveTerms MakePerspectiveTerms(float fovYDegrees, float aspect, float nearZ, float farZ) {
    const float halfFov = fovYDegrees * kDegToRad * 0.5f;
    // The cotangent of half the angle: 90 degrees gives a scale of 1. The aspect is clamped below
    // so that zero or a negative value cannot divide by zero or flip x.
    const float yScale = Cos(halfFov) / Sin(halfFov);
    const float range = nearZ - farZ;
    return {yScale / Max(aspect, kSmallNumber), yScale, farZ / range, nearZ * farZ / range};
}

}  // namespace

namespace {

// Camera settings come from data: parameters that would put infinities or
// NaNs into the projection are reported and give the identity instead.
bool ValidPerspective(const char* function, float fovYDegrees, float nearZ, float farZ) {
    // Comparisons with NaN are false, so a NaN angle fails here too. The product must be nonzero
    // because InversePerspective divides by zOffset.
    if (fovYDegrees > 0.0f && fovYDegrees < 180.0f && nearZ != farZ && std::isfinite(nearZ) && std::isfinite(farZ) &&
        nearZ * farZ != 0.0f) {
        return true;
    }
    Trace::Printf(TT_Core, TL_Error, "%s: bad projection (fov %g, near %g, far %g); using the identity", function,
                  fovYDegrees, nearZ, farZ);
    return false;
}

}  // namespace

Matrix44 Matrix44::Perspective(float fovYDegrees, float aspect, float nearZ, float farZ) {
    if (!ValidPerspective("Matrix44::Perspective", fovYDegrees, nearZ, farZ))
        return Identity();
    const PerspectiveTerms t = MakePerspectiveTerms(fovYDegrees, aspect, nearZ, farZ);
    Matrix44 out;
    out.m[0][0] = t.xScale;
    out.m[1][1] = t.yScale;
    out.m[2][2] = t.zScale;
    // Makes w = -z, so points in front, at negative z, get a positive w. With near 1 and far 100,
    // zScale and zOffset are both about -1.0101: z = -1 gives depth 0 and z = -100 gives 100 / 100
    // = 1.
    out.m[2][3] = -1.0f;
    out.m[3][2] = t.zOffset;
    out.m[3][3] = 0.0f;
    return out;
}

Matrix44 Matrix44::InversePerspective(float fovYDegrees, float aspect, float nearZ, float farZ) {
    if (!ValidPerspective("Matrix44::InversePerspective", fovYDegrees, nearZ, farZ))
        return Identity();
    const PerspectiveTerms t = MakePerspectiveTerms(fovYDegrees, aspect, nearZ, farZ);
    Matrix44 out;
    out.m[0][0] = 1.0f / t.xScale;
    out.m[1][1] = 1.0f / t.yScale;
    // The z and w entries of Perspective form a 2x2 block with determinant zOffset, inverted here
    // in closed form. With near 1 and far 100, depth 0 comes back as z = -1, w = 1.
    out.m[2][2] = 0.0f;
    out.m[2][3] = 1.0f / t.zOffset;
    out.m[3][2] = -1.0f;
    out.m[3][3] = t.zScale / t.zOffset;
    return out;
}

Matrix44 Matrix44::Orthographic(float width, float height, float depth) {
    if (!(width != 0.0f && height != 0.0f && std::isfinite(width) && std::isfinite(height))) {
        Trace::Printf(TT_Core, TL_Error, "Matrix44::Orthographic: bad size %g x %g; using the identity", width, height);
        return Identity();
    }
    Matrix44 out;
    out.m[0][0] = 2.0f / width;
    out.m[1][1] = 2.0f / height;
    // Maps z = 0 to 0 and z = -depth to 1. A zero or negative depth is replaced by kSmallNumber,
    // which is why only width and height are checked above.
    out.m[2][2] = 1.0f / Min(-depth, -kSmallNumber);
    return out;
}

namespace {

// Rotation about one axis: rows a and b span the plane of the turn.
Matrix44 PlaneRotation(int a, int b, float degrees) {
    // A positive angle turns axis a towards axis b, so the order of the two indices sets the sign:
    // RotationY passes (2, 0) to put -sin in m[0][2].
    Matrix44 out;
    if (degrees == 0.0f)
        return out;
    const float radians = degrees * kDegToRad;
    const float s = Sin(radians), c = Cos(radians);
    out.m[a][a] = c;
    out.m[a][b] = s;
    out.m[b][a] = -s;
    out.m[b][b] = c;
    return out;
}

}  // namespace

Matrix44 Matrix44::RotationX(float degrees) { return PlaneRotation(1, 2, degrees); }
// m00 = cos, m02 = -sin, m20 = sin, m22 = cos.
Matrix44 Matrix44::RotationY(float degrees) { return PlaneRotation(2, 0, degrees); }
Matrix44 Matrix44::RotationZ(float degrees) { return PlaneRotation(0, 1, degrees); }

Matrix44 Matrix44::Translation(const vec3& t) {
    Matrix44 out;
    out.SetTranslation(t);
    return out;
}

}  // namespace Yx
