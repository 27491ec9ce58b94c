// PoseMatcher: picks, among candidate poses, the one closest to a given
// pose, for the get-up after a ragdoll fall. It is built from the root
// joint, the shoulder and the spine-top joints (255: missing) and the up
// axis, and takes the candidates as model-space poses in order.
//
// The metric, first by first: whether the root's up axis points the same
// way against the world up as in the candidate (lying on the back or on the
// belly), then the closeness of the root-to-shoulder and root-to-spine-top
// directions (the sum of 1 - cosine). A missing joint, or one beyond a
// pose's joints, leaves its term out; ties give the lowest index.
//
// Lock-step: core single-precision arithmetic only, the same answer on
// every machine. Threading: main thread.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/transform.h"
#include "core/vec3.h"

namespace Yx {

class PoseMatcher {
public:
    static constexpr uint8_t kMissingJoint = 255;

    PoseMatcher(uint8_t root, uint8_t shoulder, uint8_t spineTop, const vec3& up);
    virtual ~PoseMatcher() = default;

    // A copy of count model-space joint transforms as the next candidate.
    void AddCandidate(const JointTransform* pose, uint32_t count);
    uint32_t CandidateCount() const { return m_candidates.Count(); }
    // The index of the candidate closest to pose, or -1 without candidates.
    virtual int32_t FindBest(const JointTransform* pose, uint32_t count) const;

private:
    // What the metric reads of one pose.
    struct Features {
        int32_t upSign = 0;  // -1, 0 (unknown) or 1
        vec3 toShoulder;
        vec3 toSpineTop;
        bool hasShoulder = false;
        bool hasSpineTop = false;
    };
    Features Measure(const JointTransform* pose, uint32_t count) const;

    uint8_t m_root;
    uint8_t m_shoulder;
    uint8_t m_spineTop;
    vec3 m_up;
    Array<Features> m_candidates;
};

}  // namespace Yx
