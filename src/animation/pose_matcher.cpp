/*
 * Reduces a pose to a sign and up to two unit directions, and compares poses by those alone.
 * AddCandidate stores only the reduced features, so the caller's transforms are not needed
 * afterwards. FindBest measures its pose through the same Measure and scans the candidates in the
 * order they were added, which is also what the returned index refers to.
 */
#include "animation/pose_matcher.h"

#include "core/quat.h"

namespace Yx {

namespace {

vec3 Position(const JointTransform& joint) {
    return vec3(joint.translation.x, joint.translation.y, joint.translation.z);
}

// The unit direction from a to b; zero when they meet.
vec3 Direction(const vec3& a, const vec3& b) {
    vec3 d = b - a;
    const float length = d.Length();
    // A zero vector makes the dot product 0, so the term costs 1, halfway between 0 for equal and
    // 2 for opposite directions.
    return length > 1e-6f ? d * (1.0f / length) : vec3();
}

}  // namespace

PoseMatcher::PoseMatcher(uint8_t root, uint8_t shoulder, uint8_t spineTop, const vec3& up)
    : m_root(root), m_shoulder(shoulder), m_spineTop(spineTop), m_up(up) {}

PoseMatcher::Features PoseMatcher::Measure(const JointTransform* pose, uint32_t count) const {
    Features features;
    // Without a usable root the features stay at their defaults: sign 0 and no directions. Such a
    // pose agrees with either side and scores distance 0, so when it is the one searched for, the
    // first candidate wins.
    if (pose == nullptr || m_root == kMissingJoint || m_root >= count)
        return features;
    const JointTransform& root = pose[m_root];
    // The cosine of the root's tilt from upright: 60 degrees gives 0.5 and sign 1, 120 degrees
    // gives -0.5 and sign -1.
    const float upDot = vec3::Dot(quat::Rotate(m_up, root.rotation), m_up);
    features.upSign = upDot > 0.0f ? 1 : (upDot < 0.0f ? -1 : 0);
    const vec3 origin = Position(root);
    if (m_shoulder != kMissingJoint && m_shoulder < count) {
        features.toShoulder = Direction(origin, Position(pose[m_shoulder]));
        features.hasShoulder = true;
    }
    if (m_spineTop != kMissingJoint && m_spineTop < count) {
        features.toSpineTop = Direction(origin, Position(pose[m_spineTop]));
        features.hasSpineTop = true;
    }
    return features;
}

void PoseMatcher::AddCandidate(const JointTransform* pose, uint32_t count) {
    // An unusable pose is still added, which keeps indices in step with the caller's own list.
    m_candidates.PushBack(Measure(pose, count));
}

int32_t PoseMatcher::FindBest(const JointTransform* pose, uint32_t count) const {
    const Features current = Measure(pose, count);
    int32_t best = -1;
    bool bestSide = false;
    float bestDistance = 0.0f;
    for (uint32_t i = 0; i < m_candidates.Count(); ++i) {
        const Features& candidate = m_candidates[i];
        // The side (back or belly) counts only where both poses tell it.
        const bool sameSide = current.upSign == 0 || candidate.upSign == 0 || current.upSign == candidate.upSign;
        float distance = 0.0f;
        if (current.hasShoulder && candidate.hasShoulder)
            distance += 1.0f - vec3::Dot(current.toShoulder, candidate.toShoulder);
        if (current.hasSpineTop && candidate.hasSpineTop)
            distance += 1.0f - vec3::Dot(current.toSpineTop, candidate.toSpineTop);
        // Side outranks distance, and the strict comparison keeps the earlier of equals. With
        // candidates (other side, 0.1), (same side, 1.5), (same side, 1.5), (other side, 0.0),
        // index 1 replaces 0 on side, 2 only ties and 3 loses on side, so the answer is 1.
        const bool better = best < 0 || (sameSide && !bestSide) || (sameSide == bestSide && distance < bestDistance);
        if (better) {
            best = int32_t(i);
            bestSide = sameSide;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace Yx
