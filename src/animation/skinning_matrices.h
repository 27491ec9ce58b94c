// The skinning pass: a pose's model transforms turned into the matrices and
// bounds the renderer skins with.
#pragma once

#include <cstdint>

#include "core/quat.h"

namespace Yx {

struct JointTransform;
struct Matrix44;
struct SimulationChain;
class SkeletonPose;

// One skinning matrix: 3 rows of 4 floats, row by row (column-vector form,
// the translation in the fourth column).
struct SkinningMatrix {
    float m[3][4];
};

// The joints' bounding box in model space. The two padding floats are never
// written.
struct SkinningBounds {
    float minimum[3];
    float unused0;
    float maximum[3];
    float unused1;
};

// The most joints one pass handles: a rig's joint indices are 8-bit. The
// pass keeps a copy of that many transforms (12,240 bytes) on the caller's
// stack, which fits a worker's 128 KB stack.
inline constexpr int32_t kMaxSkinningJoints = 255;

// Writes one matrix per joint for the first jointCount joints of the pose and
// extraCount further joints placed from the reference pose (jointCount +
// extraCount <= kMaxSkinningJoints and <= the pose's joint count), and the
// bounds when bounds is not null. Each matrix is the joint's model matrix
// times its inverse bind matrix (inverseBind: one per joint, in the rig's
// layout). With chains (chainCount of them, or null), further joints or
// hidden joints the pass edits a private stack copy: the simulated chains
// are laid over the pose and each hidden joint's subtree collapses onto it.
// The pose itself changes only by the lazy update of its model transforms.
//
// Presentation only: the results go to the renderer and nothing of them
// flows back into a pose. Threading: runs on a worker or the caller's thread;
// the pose's owner keeps other users away meanwhile; chains are read only.
void BuildSkinningMatrices(const Matrix44* inverseBind, const SimulationChain* chains, uint32_t chainCount,
                           SkeletonPose& pose, SkinningMatrix* out, int32_t jointCount, int32_t extraCount,
                           SkinningBounds* bounds);

// The steps of the pass, over the copy of jointTotal model transforms.

// Lays each chain over the copy in array order; a chain whose anchor joint
// lies outside the copy or has all four scale lanes 0 is left out.
void ApplySimulationChains(const SimulationChain* chains, uint32_t chainCount, const SkeletonPose& pose,
                           int32_t jointTotal, JointTransform* copy);
// The direction method: each driven joint is turned by the shortest arc from
// its particle's rest direction to its current direction (after a root
// correction from the first two joints when alignRoot is set) and placed on
// its particle.
void ApplyChainDirections(const SimulationChain& chain, float weight, int32_t jointTotal, JointTransform* copy);
// The segment method: segments of the particle list, from startParticle on,
// each turning its joints relative to their parents from the reference pose.
// A segment whose first joint is a root is skipped; particle indices never
// pass the chain's particle count.
void ApplyChainSegments(float weight, const SkeletonPose& pose, const SimulationChain& chain, int32_t jointTotal,
                        JointTransform* copy, uint32_t startParticle, uint32_t segmentCount,
                        const uint32_t* segmentLengths);

// The shortest-arc rotation turning unit direction from onto unit direction
// to, in the half-angle form (cross, 1 + d) / sqrt(2 + 2d), not renormalised;
// for nearly opposite directions (d below -0.99925) the half turn about
// PerpendicularAxis(from).
quat ShortestArc(const vec3& from, const vec3& to);
// A unit axis perpendicular to v: the Y axis (the X axis when v lies within
// about 0.26 degrees of Y) made perpendicular to v; zeros for a zero result.
vec3 PerpendicularAxis(const vec3& v);

}  // namespace Yx
