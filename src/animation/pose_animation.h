// PoseAnimation: a clip of one frozen pose, one joint transform per joint,
// with no time dependence, float tracks or root motion. Made by the
// static-pose blend node, never read from files.
//
// Ownership: owns a 16-byte aligned copy of the transforms (tag
// kMEMTAG_AnimRuntime). Threading: immutable after construction.
#pragma once

#include "animation/skeletal_animation.h"

namespace Yx {

class PoseAnimation final : public SkeletalAnimation {
public:
    // Copies count transforms from source. A negative count, one whose byte
    // size passes 0xFFFFFFFF or kArrayMaxCount, or failed memory leaves the
    // clip empty (count 0) after the out-of-memory callback.
    PoseAnimation(int count, const JointTransform* source);
    ~PoseAnimation() override;

    static void* operator new(size_t size) noexcept;
    // The pair of the new above (the same allocator as every clip's).
    static void operator delete(void* block) noexcept;

    bool HasRootMotion() const override { return false; }
    int GetTrackCount() const override { return m_count; }
    int GetFloatTrackCount() const override { return 0; }
    float GetDuration() const override { return 1.0f; }
    // Copies the first min(count, GetTrackCount(), capacity) transforms; the
    // rest of out is left as it was.
    void SamplePose(JointTransform* out, int capacity, float time, int count) const override;
    // Zeros capacity floats (the pose has no float tracks).
    void SampleFloatTracks(float* out, int capacity, float time, int count) const override;
    // The first min(count, GetTrackCount()) transforms.
    bool GetDataRange(ClipDataRange& out, int capacity, float time, int count) const override;

    const JointTransform* Transforms() const { return m_transforms; }

private:
    JointTransform* m_transforms = nullptr;
    int m_count = 0;
};

}  // namespace Yx
