// Damped springs advanced with a fourth-order Runge-Kutta step.
#pragma once

#include "core/vec3.h"

namespace Yx {

// Velocity change of one step of length dt for the acceleration
// a(d, v) = -k d - 2 sqrt(k) z v, d = displacement from the goal.
float SpringRK4Delta(float velocity, float displacement, float k, float dt, float dampingRatio);

// {position, goal, velocity, spring constant k, damping ratio z}; z = 1 is
// critical damping. T is float or vec3 (per component).
template <class T>
struct Spring {
    T position{};
    T goal{};
    T velocity{};
    float k = 0.0f;
    float dampingRatio = 1.0f;

    // Adds the RK4 velocity change, then moves by the new velocity times dt.
    // The goal does not move.
    void Update(float dt);
};

using SpringFloat = Spring<float>;
using SpringVec3 = Spring<vec3>;

template <>
void Spring<float>::Update(float dt);
template <>
void Spring<vec3>::Update(float dt);

}  // namespace Yx
