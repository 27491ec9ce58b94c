/*
 * Holds one block of joint transforms and answers each sampling call from it, whatever time is
 * passed. The constructor allocates and fills the block and sets the count last, so a refused or
 * failed construction leaves a null pointer with count 0. The readers clamp to that count instead
 * of testing for failure.
 */
#include "animation/pose_animation.h"

#include <cstring>

#include "core/array.h"
#include "core/math_util.h"
#include "core/memory.h"
#include "core/trace.h"
#include "core/transform.h"

namespace Yx {

PoseAnimation::PoseAnimation(int count, const JointTransform* source) : SkeletalAnimation(kPose) {
    // Worked out in 64 bits so the product cannot wrap before it is compared with the 32-bit
    // limit; a negative count is taken as 0 because the cast would make it huge.
    const uint64_t bytes = uint64_t(count < 0 ? 0 : count) * sizeof(JointTransform);
    if (count < 0 || bytes > 0xFFFFFFFFull || uint32_t(count) > kArrayMaxCount || (count > 0 && source == nullptr)) {
        Trace::Printf(TT_Anim, TL_Error, "PoseAnimation: cannot hold %d transforms; the pose stays empty", count);
        if (OutOfMemoryFn callback = Memory::OutOfMemoryCallback())
            callback();
        return;
    }
    if (count == 0)
        return;
    m_transforms = static_cast<JointTransform*>(Memory::Alloc(size_t(bytes), 16, kMEMTAG_AnimRuntime));
    if (m_transforms == nullptr)
        return;
    std::memcpy(static_cast<void*>(m_transforms), source, size_t(bytes));
    m_count = count;
}

void PoseAnimation::operator delete(void* block) noexcept { SkeletalAnimation::operator delete(block); }

PoseAnimation::~PoseAnimation() { Memory::Free(m_transforms); }

// Being noexcept, a null return makes the new expression yield null without running the
// constructor.
void* PoseAnimation::operator new(size_t size) noexcept { return Memory::Alloc(size, 16, kMEMTAG_AnimRuntime); }

void PoseAnimation::SamplePose(JointTransform* out, int capacity, float, int count) const {
    // The smallest of the three wins: 60 asked, 50 held and room for 40 copies 40. A negative
    // argument ends in the early return.
    const int n = Min(Min(count, m_count), capacity);
    if (out == nullptr || n <= 0)
        return;
    std::memcpy(static_cast<void*>(out), m_transforms, size_t(n) * sizeof(JointTransform));
}

void PoseAnimation::SampleFloatTracks(float* out, int capacity, float, int) const {
    if (out == nullptr || capacity <= 0)
        return;
    std::memset(out, 0, size_t(capacity) * sizeof(float));
}

bool PoseAnimation::GetDataRange(ClipDataRange& out, int, float, int count) const {
    // Clamped at 0 before the cast to size_t, where a negative count would become an enormous byte
    // size.
    const int n = Max(0, Min(count, m_count));
    return DescribeClipDataRange(m_transforms, size_t(n) * sizeof(JointTransform), out);
}

}  // namespace Yx
