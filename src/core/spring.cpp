/*
 * Moves a damped spring towards its goal: SpringRK4Delta blends four trial accelerations into a
 * velocity change, and Update applies it before moving the position, so the move already uses the
 * new velocity.
 */
#include "core/spring.h"

namespace Yx {

float SpringRK4Delta(float v, float d, float k, float h, float z) {
    // Damping coefficient: k = 4 with z = 1 gives c = 4.
    const float c = 2.0f * Sqrt(k) * z;
    auto accel = [&](float dd, float vv) { return -k * dd - c * vv; };
    const float k1 = h * accel(d, v);
    const float k2 = h * accel(d + (v + k1 * 0.5f) * h * 0.5f, v + k1 * 0.5f);
    const float k3 = h * accel(d + (v + k2 * 0.5f) * h * 0.5f, v + k2 * 0.5f);
    const float k4 = h * accel(d + (v + k3) * h, v + k3);
    return (k1 + k4) / 6.0f + (k2 + k3) / 3.0f;
}

template <>
void Spring<float>::Update(float dt) {
    velocity += SpringRK4Delta(velocity, position - goal, k, dt, dampingRatio);
    position += velocity * dt;
}

template <>
void Spring<vec3>::Update(float dt) {
    // Taken once, so all three axes use the displacement from before the move.
    const vec3 d = position - goal;
    velocity.x += SpringRK4Delta(velocity.x, d.x, k, dt, dampingRatio);
    velocity.y += SpringRK4Delta(velocity.y, d.y, k, dt, dampingRatio);
    velocity.z += SpringRK4Delta(velocity.z, d.z, k, dt, dampingRatio);
    position += velocity * dt;
}

}  // namespace Yx
