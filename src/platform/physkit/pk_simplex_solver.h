// The character solver: moves a point with a velocity among surface planes
// over a time step, and the movement utility that steers a velocity along a
// supporting surface.
//
// Both are plain arithmetic on their input in the order given (no address,
// thread or generator reaches them), so every peer gets the same bits.
#pragma once
#include <cstdint>

#include "core/vec3.h"
#include "core/vec4.h"

namespace Yx {

// The most planes one solve takes; more are reported and left out.
inline constexpr int kPkMaxSurfaceConstraints = 64;

// A plane the character may not move into: normal xyz (unit, pointing to the
// character) and w the character's distance from it (negative inside).
struct PkSurfaceConstraint {
    vec4 plane;
    vec3 velocity;  // the surface's velocity
    float staticFriction = 0.0f;
    float extraUpStaticFriction = 0.0f;
    float extraDownStaticFriction = 0.0f;
    float dynamicFriction = 0.0f;
    int priority = 0;  // higher wins: 2 fixed, 1 keyframed, 0 dynamic, 4 steep slopes
};

struct PkSurfaceInteraction {
    bool touched = false;
    float touchTime = 0.0f;  // seconds into the step at the first touch
};

struct PkSimplexInput {
    vec3 position;  // always zero: the solver works on displacements
    vec3 velocity;
    vec4 maxSurfaceVelocity{1e9f, 1e9f, 1e9f, 1e9f};  // caps each lane of a surface's velocity
    vec3 up{0.0f, 1.0f, 0.0f};
    float deltaTime = 0.0f;
    float minDeltaTime = 0.0f;
    const PkSurfaceConstraint* constraints = nullptr;
    int constraintCount = 0;
};

struct PkSimplexOutput {
    vec3 position;  // the displacement
    vec3 velocity;
    float deltaTime = 0.0f;  // the time used
    // One record per constraint, in the caller's buffer (the thread's stack).
    PkSurfaceInteraction* planeInteractions = nullptr;
};

// The velocity closest to the input that moves into no touched plane
// (relative to the planes' velocities), integrated to the first plane
// touched and on with the rest of the time, each sub-step at least the
// minimum delta time. A higher-priority plane is never given up for a lower
// one. Static friction stops sliding on a touched plane while the tangential
// part stays below friction times the normal part (plus the extra up or down
// friction when the sliding has a part along up); dynamic friction damps it.
void PkSimplexSolve(const PkSimplexInput& input, PkSimplexOutput& output);

struct PkMovementInput {
    float gain = 1.0f;
    vec3 forward{0.0f, 0.0f, 1.0f};
    vec3 up{0.0f, 1.0f, 0.0f};
    vec3 surfaceNormal{0.0f, 1.0f, 0.0f};
    vec3 surfaceVelocity;
    vec3 currentVelocity;
    // In the surface frame (a, b, c): b along R = U x F, c along the normal
    // U, -a along F (forward laid onto the surface): (-v.z, v.x, v.y) is v on
    // level ground with forward (0, 0, 1).
    vec3 desiredVelocity;
    float maxVelocityDelta = 10.0f;
};

// surface + r + c, with r = current - surface and c = gain x (desired - r)
// cut to the largest change; a degenerate frame falls back to the level one.
vec3 PkCharacterMovement(const PkMovementInput& input);

}  // namespace Yx
