// 4x4 float matrix, row-major, for row vectors: p' = p * M, with the
// translation in the fourth row. For a rotation, row i is the image of axis i.
#pragma once

#include "core/vec4.h"

namespace Yx {

struct quat;
struct Euler;
struct JointTransform;

struct Matrix44 {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    static constexpr Matrix44 Identity() { return Matrix44(); }

    constexpr vec3 GetRow3(int row) const { return {m[row][0], m[row][1], m[row][2]}; }
    constexpr vec4 GetRow(int row) const { return {m[row][0], m[row][1], m[row][2], m[row][3]}; }
    constexpr void SetRow(int row, const vec3& v, float w) {
        m[row][0] = v.x;
        m[row][1] = v.y;
        m[row][2] = v.z;
        m[row][3] = w;
    }
    constexpr vec3 GetTranslation() const { return GetRow3(3); }
    constexpr void SetTranslation(const vec3& t) { SetRow(3, t, 1.0f); }
    bool operator==(const Matrix44&) const = default;

    // out = a * b: a applied first, then b.
    static Matrix44 Multiply(const Matrix44& a, const Matrix44& b);

    // p * M with w = 1, without the projective divide.
    vec3 TransformPoint(const vec3& p) const;
    // v * M with w = 0: rotation and scale only.
    vec3 TransformVector(const vec3& v) const;
    vec4 Transform(const vec4& v) const;
    // p * M with w = 1, then x, y and z divided by the resulting w; when |w|
    // is below 2^-23 the factor is 1e9 instead of 1 / w.
    static vec3 TransformProject(const Matrix44& m, const vec3& p);

    // General inverse; false (out untouched) when the determinant is 0.
    static bool Invert(const Matrix44& in, Matrix44* out);
    // The inverse, or the identity when there is none.
    static Matrix44 InvertOrIdentity(const Matrix44& in);
    Matrix44 Transposed() const;

    // Rotation rows of a unit quaternion, identity elsewhere.
    static Matrix44 FromQuat(const quat& q);
    // The rotation's rows scaled by the transform's x, y and z scale, the
    // translation as the fourth row.
    static Matrix44 FromJointTransform(const JointTransform& x);
    // Rotation from Euler angles in degrees (order in euler.h), no translation.
    static Matrix44 FromEuler(const Euler& angles);
    // Rotation about axis (any length; zero gives identity) by degrees.
    static Matrix44 FromAxisAngle(const vec3& axis, float degrees);
    // Rotation whose third row is the (unit) direction; the first row is
    // cross(up, direction) normalised, (1, 0, 0) when they are parallel; the
    // second is cross(direction, first).
    static Matrix44 FromDirection(const vec3& direction);

    // Camera placed at eye looking at target: rows right, up, back and eye,
    // with back = normalise(eye - target) (right-handed, the camera looks down
    // its -Z). This is the camera's world transform; its inverse maps world to
    // view. Parameters are named because callers disagreed on their order.
    static Matrix44 LookAt(const vec3& eye, const vec3& target, const vec3& up);

    // Re-orthonormalises the rotation rows: row 1 normalised, row 0 made
    // perpendicular to it and normalised, row 2 their cross product.
    void Orthonormalize();

    // Right-handed perspective projection onto depth [0, 1]: vertical field of
    // view in degrees, aspect width / height (at least 1e-5), near and far
    // distances (positive, near != far); -1 in row 2, column 3. A field of
    // view outside (0, 180), near == far or a zero distance is logged and
    // gives the identity.
    static Matrix44 Perspective(float fovYDegrees, float aspect, float nearZ, float farZ);
    // The exact inverse of Perspective with the same parameters.
    static Matrix44 InversePerspective(float fovYDegrees, float aspect, float nearZ, float farZ);
    // Identity with 2 / width, 2 / height and 1 / min(-depth, -1e-5) on the
    // diagonal. A zero or infinite width or height is logged and gives the
    // identity.
    static Matrix44 Orthographic(float width, float height, float depth);

    // Rotations about one axis by degrees; exactly 0 gives the identity.
    static Matrix44 RotationX(float degrees);
    static Matrix44 RotationY(float degrees);
    static Matrix44 RotationZ(float degrees);
    static Matrix44 Translation(const vec3& t);
};

inline Matrix44 operator*(const Matrix44& a, const Matrix44& b) { return Matrix44::Multiply(a, b); }

using mat4 = Matrix44;

// Clip space to texture space for projected textures: x' = 0.5x + 0.5,
// y' = 0.5 - 0.5y.
inline constexpr Matrix44 kClipToTexture = {
    {{0.5f, 0.0f, 0.0f, 0.0f}, {0.0f, -0.5f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {0.5f, 0.5f, 0.0f, 1.0f}}};

}  // namespace Yx
