// One leg of the foot IK: plants the ankle on the probed ground and turns
// the foot to the ground's slope.
#pragma once

#include <cstdint>

#include "animation/two_joint_ik.h"
#include "core/quat.h"
#include "core/vec4.h"

namespace Yx {

class Rig;
class SkeletonPose;

// What the foot IK node probed for one leg this evaluation.
struct FootIKProbe {
    vec3 ownerPosition;  // world
    quat ownerRotation;  // world
    vec3 hitPoint;       // world
    vec4 hitNormal;      // world, with the plane distance in w
    uint8_t hit = 0;
    // Set when the node runs at full weight; the ground is used only then.
    uint8_t fullWeight = 0;
};

// What one solve measured.
struct FootIKResult {
    // 1 with the ankle at plantedHeight, 0 at raisedHeight.
    float planted = 0.0f;
    // Written only when the ground was used: how far the target was raised
    // to lowestTarget and lowered to highestTarget (units along up).
    float raised = 0.0f;
    float lowered = 0.0f;
};

// The per-leg record of the foot IK node, with the defaults a new leg gets;
// the node's Bind sets the rig, the heights and the joint chain. Heights are
// model-space units along upModel. ikWeight, alignment and targetOffset carry
// from one evaluation to the next: a leg that loses the ground keeps reaching
// for its last offset while its weight decays, and its alignment returns to
// the identity once the weight reaches 0.
//
// Simulation code: Solve gives the same bits on every peer. Threading: one
// evaluation of the owning skeleton at a time.
struct FootIKLeg {
    const Rig* rig = nullptr;
    vec3 up{0.0f, 1.0f, 0.0f};       // world
    vec3 upModel{0.0f, 1.0f, 0.0f};  // for model-space points
    float plantedHeight = 0.0f;
    float raisedHeight = 0.0f;
    float lowestTarget = 0.0f;
    float highestTarget = 1.0f;
    float probeDepth = 0.6f;     // ray length below the ankle (the node's)
    float probeHeight = 0.6f;    // ray start above the ankle (the node's)
    float weightRate = 0.4f;     // [0, 1] per evaluation
    float alignmentRate = 0.5f;  // [0, 1] per evaluation
    // hip, knee and ankle, the knee's hinge and its cosine limits (255: no
    // joint). largestCos is the node's KneeMinCosAngle, smallestCos its
    // KneeMaxCosAngle.
    TwoJointIKChain chain;
    float ikWeight = 0.0f;  // [0, 1]
    vec3 groundNormal{0.0f, 1.0f, 0.0f};
    float targetOffset = 0.0f;
    quat alignment = quat::Identity();

    // Measures how planted the animated foot is, places the ankle target on
    // the probed ground within [lowestTarget, highestTarget], moves ikWeight
    // toward 1 (target reachable) or 0, bends the leg and turns the ankle so
    // that the foot's up follows the ground normal, smoothed by
    // alignmentRate. Equal planted and raised heights give a planted factor
    // of 1 at or below plantedHeight, else 0. result may be null.
    void Solve(SkeletonPose& pose, const FootIKProbe& probe, FootIKResult* result);
};

}  // namespace Yx
