// The two-joint IK solve: bends a first-middle-end chain (hip, knee, ankle)
// so that the end joint reaches toward a target.
#pragma once

#include <cstdint>

#include "core/vec3.h"

namespace Yx {

class SkeletonPose;

// The chain a solve bends, read only. The defaults are a new foot IK leg's
// (no joints; limits that its node's Bind replaces).
struct TwoJointIKChain {
    uint8_t firstJoint = 255;
    uint8_t middleJoint = 255;
    uint8_t endJoint = 255;
    // The middle joint's bending axis in the middle joint's frame.
    vec3 hingeAxis{0.0f, 0.0f, 1.0f};
    // The largest and smallest allowed cosine of the middle joint's interior
    // angle, both in [-1, 1]. The wanted cosine is raised to the smallest,
    // then lowered to the largest (so the largest wins when they cross).
    float largestCos = -1.0f;
    float smallestCos = 1.0f;
};

// Turns the middle joint about its hinge so that the first-to-end distance
// approaches the first-to-target distance (the bend scaled by bendFactor),
// then swings the first joint by turnWeight toward pointing the chain at
// target (model space). Both joints are written in model space with their
// descendants following. A chain with a segment, or a target offset, shorter
// than 1e-5 gives no direction and leaves the pose unchanged; so does a joint
// index outside the pose (asserted).
//
// Simulation code: transcendentals through the core's own functions, exact
// divisions, the same bits on every peer.
void SolveTwoJointIK(SkeletonPose& pose, const TwoJointIKChain& chain, float turnWeight, float bendFactor,
                     const vec3& target);

}  // namespace Yx
