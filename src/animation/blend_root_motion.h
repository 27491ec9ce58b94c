// BlendRootMotion: the root motion of a skeleton's playing compressed clips,
// blended in priority order. Earlier samples claim their weight first; once
// the claimed weights reach 1 later samples are not sampled.
//
// Threading: runs in the skeleton's evaluation job on any worker; reads only
// immutable clip data and writes only its outputs.
// Determinism: the polynomials of ScaleRotation are part of the result (the
// motion moves simulated entities); its vector and scalar forms give the same
// bits.
#pragma once

#include <cstdint>

#include "animation/blend_pose_layers.h"
#include "animation/skeletal_animation.h"
#include "core/quat.h"

namespace Yx {

// One clip that drives root motion, as the blend stack hands it over.
struct RootMotionSample {
    // A relocated compressed clip (its first byte).
    const uint8_t* clip = nullptr;
    float weight = 0.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float scaleZ = 1.0f;
    // Share of the sampled rotation kept (1 all, 0 none); also scales the
    // translation's w lane.
    float rotationShare = 1.0f;
    float timeFrom = 0.0f;
    float timeTo = 0.0f;
    // The looping window and how often playback wrapped from its end to its
    // start between timeFrom and timeTo.
    float loopStart = 0.0f;
    float loopEnd = 0.0f;
    int32_t loops = 0;
    // Blocks for the samples at timeFrom and loopStart, and at timeTo and
    // loopEnd; null looks them up in the block table.
    const uint8_t* blockFrom = nullptr;
    const uint8_t* blockTo = nullptr;
};

enum RootMotionFlags : uint8_t {
    kRootMotionTurns = 1,  // the motion's rotation axis part is not negligible
    kRootMotionMoves = 2,  // some translation axis is not negligible
};

// Blends count samples (at least one) into current (the root at the clips'
// current times) and motion (from each clip's previous to its current time,
// across loop wraps); both have translation w 0. Returns the flags of motion.
uint8_t BlendRootMotion(RootMotionTransform& current, RootMotionTransform& motion, const RootMotionSample* samples,
                        int count, BlendPath path = BlendPath::kVector);

// A slerp from the identity towards q by f with the kernel's own arc-cosine
// (evaluated at q.w squared) and sine polynomials; no hemisphere alignment.
// The result is normalised (zeros when it has length 0).
quat ScaleRotation(const quat& q, float f, BlendPath path = BlendPath::kVector);

}  // namespace Yx
