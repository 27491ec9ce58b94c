/*
 * Turns a pose's joint transforms into one skinning matrix per joint and a box around the joint
 * positions. BuildSkinningMatrices checks the counts, brings the pose's model transforms up to
 * date and, in the plain case, reads them directly. With chains, extra joints or hidden joints it
 * goes through BuildFromCopy, which edits a stack copy in a fixed order: extra joints are
 * composed, chains laid over, hidden subtrees collapsed, and then bounds and matrices written. The
 * walks down the hierarchy need parents to stand before their children in joint order.
 */
#include "animation/skinning_matrices.h"

#include <cstring>

#if defined(__SSE2__)
#include <xmmintrin.h>
// Where this stays undefined, the #if in WriteMatrices reads it as 0 and takes the scalar loop.
#define YX_SKINNING_SSE 1
#endif

#include "animation/joint_matrix.h"
#include "animation/simulation_chain.h"
#include "animation/skeleton_pose.h"
#include "core/assert.h"
#include "core/matrix44.h"
#include "core/transform.h"

namespace Yx {

namespace {

// Beyond about 177.8 degrees ShortestArc stops dividing by sqrt(2 + 2d), which is 0.039 at this
// dot and falls to 0 at -1.
constexpr float kOppositeDot = -0.99925f;
// 1 - sqrt(0.00001): v within this of the Y axis takes the X axis instead.
constexpr float kNearlyParallelDot = 1.0f - 0.0031622776f;
// Weights from here on take the simulated transform as it is.
constexpr float kFullSkinWeight = 0.99999f;
// Keeps the root correction defined when the first two joints coincide.
constexpr float kRestDirectionBias = 0.001f;

// A zero vector comes back as zeros where a division would give NaN.
vec3 NormalizedOrZero(const vec3& v) {
    const float length = v.Length();
    return length == 0.0f ? vec3() : v / length;
}

bool AllLanesZero(const vec4& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f && v.w == 0.0f; }

void ZeroBounds(SkinningBounds* bounds) {
    // Accepting null lets the early returns of BuildSkinningMatrices call this without a test of
    // their own.
    if (!bounds)
        return;
    for (int k = 0; k < 3; ++k) {
        bounds->minimum[k] = 0.0f;
        bounds->maximum[k] = 0.0f;
    }
}

void WriteBounds(const JointTransform* src, int32_t count, SkinningBounds* bounds) {
    // The first joint seeds the box, so count must be at least 1; BuildSkinningMatrices refuses a
    // jointCount of 0 before it gets here. The box spans joint positions, not the skin around
    // them.
    vec4 lo = src[0].translation;
    vec4 hi = lo;
    for (int32_t i = 1; i < count; ++i) {
        const vec4& t = src[i].translation;
        lo = vec4(Min(lo.x, t.x), Min(lo.y, t.y), Min(lo.z, t.z), Min(lo.w, t.w));
        hi = vec4(Max(hi.x, t.x), Max(hi.y, t.y), Max(hi.z, t.z), Max(hi.w, t.w));
    }
    bounds->minimum[0] = lo.x;
    bounds->minimum[1] = lo.y;
    bounds->minimum[2] = lo.z;
    bounds->maximum[0] = hi.x;
    bounds->maximum[1] = hi.y;
    bounds->maximum[2] = hi.z;
}

// out[i] = (model matrix of src[i]) * (inverse bind matrix i), both in
// column-vector form; the inverse bind matrix's m[c][k] is its row k of
// column c. Presentation only, so the lanes may sum in any order.
void WriteMatrices(const JointTransform* src, int32_t count, const Matrix44* inverseBind, SkinningMatrix* out) {
    for (int32_t i = 0; i < count; ++i) {
        const JointMatrix3x4 model = JointTransformMatrix(src[i]);
        const float(*b)[4] = inverseBind[i].m;
#if YX_SKINNING_SSE
        // Transposed, column k of the bind matrix's storage is b[.][k]: each
        // output row is then a sum of four scaled columns.
        __m128 b0 = _mm_loadu_ps(b[0]);
        __m128 b1 = _mm_loadu_ps(b[1]);
        __m128 b2 = _mm_loadu_ps(b[2]);
        __m128 b3 = _mm_loadu_ps(b[3]);
        _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
        for (int r = 0; r < 3; ++r) {
            const float* mr = model.m[r];
            const __m128 row =
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(mr[0]), b0), _mm_mul_ps(_mm_set1_ps(mr[1]), b1)),
                           _mm_add_ps(_mm_mul_ps(_mm_set1_ps(mr[2]), b2), _mm_mul_ps(_mm_set1_ps(mr[3]), b3)));
            // The unaligned store asks no 16-byte alignment of out.
            _mm_storeu_ps(out[i].m[r], row);
        }
#else
        // For a joint unrotated at x = 5 whose inverse bind matrix moves by -5, the translation
        // entry o[0][3] is 1 * -5 + 5 * 1 = 0: a joint standing in its bind pose moves nothing.
        float(*o)[4] = out[i].m;
        for (int r = 0; r < 3; ++r) {
            const float* mr = model.m[r];
            for (int c = 0; c < 4; ++c)
                o[r][c] = mr[0] * b[c][0] + mr[1] * b[c][1] + mr[2] * b[c][2] + mr[3] * b[c][3];
        }
#endif
    }
}

// Collapses each hidden joint where it is (scale 0) and its whole subtree
// onto it.
void CollapseHiddenJoints(const SkeletonPose& pose, int32_t count, JointTransform* copy) {
    // The flags start unset and are filled in joint order, so a parent's flag has to be written
    // before its child reads it. With joint 4 hidden, 7 under 4 and 9 under 7, both 7 and 9 get
    // scale 0 and end at the position of 4.
    bool collapsed[kMaxSkinningJoints];
    const int16_t* parents = pose.Parents();
    for (int32_t i = 0; i < count; ++i) {
        const int32_t parent = parents[i];
        collapsed[i] = false;
        if (parent >= 0 && collapsed[parent]) {
            copy[i].scale = vec4();
            // The parent has already been moved onto the hidden joint, so copying its position
            // carries that point down the subtree. The w lane stays the joint's own.
            copy[i].translation = vec4(copy[parent].translation.xyz(), copy[i].translation.w);
            collapsed[i] = true;
        } else if (pose.IsHidden(i)) {
            copy[i].scale = vec4();
            collapsed[i] = true;
        }
    }
}

// The edited path, in a frame of its own so that the plain path never
// touches the copy's stack.
[[gnu::noinline]] void BuildFromCopy(const Matrix44* inverseBind, const SimulationChain* chains, uint32_t chainCount,
                                     const SkeletonPose& pose, SkinningMatrix* out, int32_t jointCount,
                                     int32_t extraCount, SkinningBounds* bounds) {
    // Raw storage: the transforms are copied in, never default-constructed.
    alignas(16) unsigned char storage[kMaxSkinningJoints * sizeof(JointTransform)];
    auto* copy = reinterpret_cast<JointTransform*>(storage);
    const int32_t total = jointCount + extraCount;
    // Only the first jointCount transforms were brought up to date by the caller, so the rest must
    // not be taken from the pose.
    std::memcpy(storage, pose.ModelTransforms(), static_cast<size_t>(jointCount) * sizeof(JointTransform));

    const int16_t* parents = pose.Parents();
    const JointTransform* reference = pose.ReferencePose();
    // Rising order lets extra joints hang on one another. With jointCount 40, joint 44 under 12 is
    // composed from the posed 12, and 45 under 44 from the result.
    for (int32_t i = jointCount; i < total; ++i) {
        const int32_t parent = parents[i];
        copy[i] = parent < 0 ? reference[i] : JointTransform::ComposeWithParent(reference[i], copy[parent]);
    }
    // Chains come after the extra joints, whose transforms they may read and replace.
    if (chains && chainCount > 0)
        ApplySimulationChains(chains, chainCount, pose, total, copy);
    // Collapsing has to follow the chains: the segment method sets scale 1 and both methods move
    // joints, which would bring a hidden subtree back.
    if (pose.HiddenCount() > 0)
        CollapseHiddenJoints(pose, total, copy);
    if (bounds)
        WriteBounds(copy, total, bounds);
    WriteMatrices(copy, total, inverseBind, out);
}

}  // namespace

vec3 PerpendicularAxis(const vec3& v) {
    vec3 r(0.0f, 1.0f, 0.0f);
    // v must have unit length. At a dot of 0.9968, about 4.6 degrees from Y, too little of Y would
    // remain after the projection below, so X serves instead.
    if (FAbs(vec3::Dot(v, r)) >= kNearlyParallelDot)
        r = vec3(1.0f, 0.0f, 0.0f);
    // Removes the part of r along v. For v = (0.6, 0.8, 0) the dot is 0.8, leaving (-0.48, 0.36,
    // 0), which normalises to (-0.8, 0.6, 0).
    return NormalizedOrZero(r - v * vec3::Dot(v, r));
}

quat ShortestArc(const vec3& from, const vec3& to) {
    const float d = vec3::Dot(from, to);
    // For directions at right angles d is 0 and s is 1.4142, so w and the length of the vector
    // part are both 0.7071, a quarter turn.
    if (d >= kOppositeDot) {
        const float s = Sqrt(2.0f + 2.0f * d);
        const vec3 c = vec3::Cross(from, to);
        return {c.x / s, c.y / s, c.z / s, (1.0f + d) / s};
    }
    const vec3 axis = PerpendicularAxis(from);
    return {axis.x, axis.y, axis.z, 0.0f};
}

// chain.state and chain.joints are read unchecked; ApplySimulationChains has tested them before it
// calls.
void ApplyChainDirections(const SimulationChain& chain, float weight, int32_t jointTotal, JointTransform* copy) {
    const SimulationChainState& state = *chain.state;
    const uint32_t count = chain.particleCount;
    const uint8_t* joints = chain.joints;
    quat correction = quat::Identity();
    // The root correction reads the second particle's joint: only when the
    // chain has one.
    if (chain.alignRoot && count >= 2 && joints[0] < jointTotal && joints[1] < jointTotal) {
        // The correction turns the root's rest direction onto the line from the first to the
        // second joint as they stand in the copy. It is taken before the loop moves either joint.
        const vec4 offset = copy[joints[1]].translation - copy[joints[0]].translation;
        const vec4 direction = offset + state.restDirections[0] * kRestDirectionBias;
        correction = ShortestArc(state.restDirections[0].xyz(), NormalizedOrZero(direction.xyz()));
    }
    const vec4 weights(weight, weight, weight, weight);
    // Without alignRoot the first particle's joint keeps its pose. The loop stops at the first
    // joint outside the copy and does not skip over it: with jointTotal 40 and joints 12, 38, 41,
    // 39, joint 39 is left alone too.
    for (uint32_t k = chain.alignRoot ? 0 : 1; k < count && joints[k] < jointTotal; ++k) {
        JointTransform& joint = copy[joints[k]];
        const quat turn = correction * ShortestArc(state.restDirections[k].xyz(), state.currentDirections[k].xyz());
        JointTransform simulated;
        simulated.translation = state.positions[k];
        simulated.rotation = turn * joint.rotation;
        simulated.scale = joint.scale;
        // The posed rotation and scale were read through joint above, so it may be overwritten
        // only now.
        joint = weight >= kFullSkinWeight ? simulated : JointTransform::Interpolate(joint, simulated, weights);
    }
}

void ApplyChainSegments(float weight, const SkeletonPose& pose, const SimulationChain& chain, int32_t jointTotal,
                        JointTransform* copy, uint32_t startParticle, uint32_t segmentCount,
                        const uint32_t* segmentLengths) {
    // A negligible weight has to leave here, as the loop below resets the scale to 1 however small
    // the weight is.
    if (weight < kSmallNumber)
        return;
    const SimulationChainState& state = *chain.state;
    const uint32_t count = chain.particleCount;
    const uint8_t* joints = chain.joints;
    const int16_t* parents = pose.Parents();
    const JointTransform* reference = pose.ReferencePose();
    const vec4 weights(weight, weight, weight, weight);
    const vec4 unitScale(1.0f, 1.0f, 1.0f, 1.0f);
    uint32_t first = startParticle;
    for (uint32_t segment = 0; segment < segmentCount && first < count; ++segment) {
        // The sum is taken in 64 bits so that a large length cannot wrap before it is clamped.
        // With 10 particles, a start of 1 and lengths 4 and 20, the segments are [1, 5) and [5,
        // 10).
        const uint32_t end = static_cast<uint32_t>(Min<uint64_t>(count, uint64_t(first) + segmentLengths[segment]));
        const int32_t firstJoint = joints[first];
        // A segment starting at a root has no frame to turn in.
        const int32_t base = firstJoint < jointTotal ? parents[firstJoint] : -1;
        if (base >= 0) {
            // referenceRotation is the reference-pose counterpart of copy[previous].rotation. Both
            // advance by one joint per step, so a segment's joints must each be the child of the
            // one before.
            quat referenceRotation = pose.GetReferenceModelTransform(base).rotation;
            int32_t previous = base;
            for (uint32_t k = first; k < end && joints[k] < jointTotal; ++k) {
                const int32_t j = joints[k];
                // From the second joint on, this rotation already holds the result of the previous
                // step, so turns add up down the segment.
                const quat& frame = copy[previous].rotation;
                // Both directions in the previous joint's frame: the rest one
                // in the reference pose, the current one as posed now.
                const vec3 rest =
                    NormalizedOrZero(quat::Rotate(state.restDirections[k].xyz(), referenceRotation.Conjugate()));
                const vec3 current =
                    NormalizedOrZero(quat::Rotate(state.currentDirections[k].xyz(), frame.Conjugate()));
                JointTransform simulated;
                simulated.translation = state.positions[k];
                // If the body and its chain have turned together since the reference pose, rest
                // and current agree and the arc adds no turn.
                simulated.rotation = frame * ShortestArc(rest, current);
                simulated.scale = unitScale;
                copy[j] = JointTransform::Interpolate(copy[j], simulated, weights);
                // Overrides the blended scale, so the posed scale is lost even at a partial
                // weight.
                copy[j].scale = unitScale;
                referenceRotation = referenceRotation * reference[j].rotation;
                previous = j;
            }
        }
        // A skipped segment still uses up its particles, so the next one starts at its proper
        // place.
        first = end;
    }
}

void ApplySimulationChains(const SimulationChain* chains, uint32_t chainCount, const SkeletonPose& pose,
                           int32_t jointTotal, JointTransform* copy) {
    // Array order matters: a later chain reads joints as earlier chains left them.
    for (uint32_t c = 0; c < chainCount; ++c) {
        const SimulationChain& chain = chains[c];
        if (!chain.state || chain.particleCount == 0 || !chain.joints)
            continue;
        // The range test must come first, as it guards the index into copy.
        if (chain.anchorJoint >= jointTotal || AllLanesZero(copy[chain.anchorJoint].scale))
            continue;
        const SimulationChainState& state = *chain.state;
        // Segment lengths take precedence over mode. The segments start at particle 1, whatever
        // alignRoot says.
        if (state.segmentCount > 0 && state.segmentLengths) {
            ApplyChainSegments(chain.weight, pose, chain, jointTotal, copy, 1,
                               static_cast<uint32_t>(state.segmentCount), state.segmentLengths);
        } else if (chain.mode == 0) {
            ApplyChainDirections(chain, chain.weight, jointTotal, copy);
        } else {
            // The whole chain forms a single segment: 6 particles without alignRoot give start 1
            // and length 5. Min keeps the unsigned subtraction from wrapping.
            const uint32_t start = chain.alignRoot ? 0 : 1;
            const uint32_t length = chain.particleCount - Min(start, chain.particleCount);
            ApplyChainSegments(chain.weight, pose, chain, jointTotal, copy, start, 1, &length);
        }
    }
}

void BuildSkinningMatrices(const Matrix44* inverseBind, const SimulationChain* chains, uint32_t chainCount,
                           SkeletonPose& pose, SkinningMatrix* out, int32_t jointCount, int32_t extraCount,
                           SkinningBounds* bounds) {
    YX_ASSERT_MSG(jointCount >= 0 && extraCount >= 0, "negative joint count");
    // Extra joints alone are refused too, since a jointCount of 0 ends here. A refused call zeroes
    // the bounds and leaves out untouched.
    if (jointCount <= 0 || extraCount < 0 || pose.IsEmpty()) {
        ZeroBounds(bounds);
        return;
    }
    const int32_t total = jointCount + extraCount;
    YX_ASSERT_MSG(total <= kMaxSkinningJoints, "more joints than one skinning pass holds");
    YX_ASSERT_MSG(total <= pose.JointCount(), "more joints than the pose has");
    YX_ASSERT(inverseBind && out);
    // Repeats the asserted conditions as a plain branch, so that the refusal does not depend on
    // the asserts.
    if (total > kMaxSkinningJoints || total > pose.JointCount() || !inverseBind || !out) {
        ZeroBounds(bounds);
        return;
    }
    // Must precede both paths, as each reads ModelTransforms. The extra joints need no update,
    // being composed from the reference pose.
    pose.UpdateModelTransforms(jointCount);
    if ((chains && chainCount > 0) || extraCount > 0 || pose.HiddenCount() > 0) {
        BuildFromCopy(inverseBind, chains, chainCount, pose, out, jointCount, extraCount, bounds);
        return;
    }
    const JointTransform* src = pose.ModelTransforms();
    if (bounds)
        WriteBounds(src, jointCount, bounds);
    WriteMatrices(src, jointCount, inverseBind, out);
}

}  // namespace Yx
