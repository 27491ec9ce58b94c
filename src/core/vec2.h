// Two-component float vector (x and z of the ground plane, screen points).
#pragma once

#include "core/math_util.h"

namespace Yx {

struct vec2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr vec2() = default;
    constexpr vec2(float x_, float y_) : x(x_), y(y_) {}

    constexpr vec2 operator+(const vec2& o) const { return {x + o.x, y + o.y}; }
    constexpr vec2 operator-(const vec2& o) const { return {x - o.x, y - o.y}; }
    constexpr vec2 operator-() const { return {-x, -y}; }
    constexpr vec2 operator*(float s) const { return {x * s, y * s}; }
    constexpr vec2& operator+=(const vec2& o) {
        x += o.x;
        y += o.y;
        return *this;
    }
    constexpr vec2& operator-=(const vec2& o) {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    constexpr vec2& operator*=(float s) {
        x *= s;
        y *= s;
        return *this;
    }
    constexpr bool operator==(const vec2&) const = default;

    constexpr float LengthSquared() const { return x * x + y * y; }
    float Length() const { return Sqrt(LengthSquared()); }

    // Divides by the length when the length is at least 1e-5; a shorter
    // vector, or one whose length is not a number, is left as it is.
    vec2& Normalize() {
        const float length = Length();
        if (length - kSmallNumber >= 0.0f) {
            x /= length;
            y /= length;
        }
        return *this;
    }

    static constexpr float Dot(const vec2& a, const vec2& b) { return a.x * b.x + a.y * b.y; }
    // z of the 3D cross product: positive when b is counter-clockwise of a.
    static constexpr float Cross(const vec2& a, const vec2& b) { return a.x * b.y - a.y * b.x; }
};

constexpr vec2 operator*(float s, const vec2& v) { return v * s; }

}  // namespace Yx
