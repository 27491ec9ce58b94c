/*
 * Builds and samples a track of frames spaced evenly over a duration. Create works on a copy of
 * each input frame, checks it, normalises its rotation and stores it, so the samplers can
 * interpolate without checks of their own. Sample asks FrameAndBlend for a frame index and a
 * fraction, then mixes that frame with its successor.
 */
#include "platform/physkit/pk_sampled_animation.h"

#include <cmath>

#include "platform/physkit/pk_error.h"

namespace Yx {

namespace {

vec3 Lerp(const vec3& a, const vec3& b, float t) {
    return vec3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
}

}  // namespace

PkSampledAnimation* PkSampledAnimation::Create(const PkAnimationFrame* frames, int frameCount, float duration,
                                               int floatTracks) {
    const bool durationOk = std::isfinite(duration) && (frameCount == 1 ? duration >= 0.0f : duration > 0.0f);
    if (!frames || frameCount < 1 || frameCount > kMaxFrames || !durationOk || floatTracks < 0 ||
        floatTracks > PkAnimationFrame::kMaxFloats) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidCall,
                  "sampled animation of %d frames, duration %g, %d float tracks refused", frameCount,
                  static_cast<double>(duration), floatTracks);
        return nullptr;
    }
    PkSampledAnimation* animation = new PkSampledAnimation();
    if (!animation)
        return nullptr;
    animation->m_duration = duration;
    animation->m_floatTracks = floatTracks;
    // A failed Resize skips the loop and goes straight to the release below, with no report from
    // here.
    bool ok = animation->m_frames.Resize(frameCount);
    for (int i = 0; ok && i < frameCount; ++i) {
        PkAnimationFrame frame = frames[i];
        const quat& q = frame.rotation;
        // The rotation's length may be off by 1e-3: (0, 0, 0, 1.0005) passes and is normalised
        // below, (0, 0, 0, 1.01) is refused.
        ok = IsFinite(frame.translation) && IsFinite(frame.scale) && std::isfinite(q.x) && std::isfinite(q.y) &&
             std::isfinite(q.z) && std::isfinite(q.w) && std::fabs(std::sqrt(quat::Dot(q, q)) - 1.0f) <= 1e-3f;
        for (int f = 0; ok && f < PkAnimationFrame::kMaxFloats; ++f) {
            // Unused slots are zeroed before the finite test, so stray values there neither refuse
            // the frame nor reach Sample, which blends all kMaxFloats slots.
            if (f >= floatTracks)
                frame.floats[f] = 0.0f;
            ok = std::isfinite(frame.floats[f]);
        }
        if (!ok) {
            PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "sampled animation frame %d refused", i);
            break;
        }
        frame.rotation.Normalize();
        animation->m_frames[i] = frame;
    }
    if (!ok)
        PkRelease(animation);
    return animation;
}

void PkSampledAnimation::FrameAndBlend(float time, int& frame, float& blend) const {
    const int last = m_frames.Size() - 1;
    // Written as a negation so that a NaN time also lands on the first frame instead of reaching
    // the cast to int.
    if (last <= 0 || !(time > 0.0f)) {
        frame = 0;
        blend = 0.0f;
        return;
    }
    // The end is the last pair at blend 1, not the last frame at blend 0, so frame + 1 still
    // exists for Sample.
    if (time >= m_duration) {
        frame = last - 1;
        blend = 1.0f;
        return;
    }
    // Five frames over 2 seconds at time 0.75 give 0.75 * 4 / 2 = 1.5: frame 1, blend 0.5.
    const float position = time * static_cast<float>(last) / m_duration;
    int index = static_cast<int>(position);
    // Rounding can lift position to last although time is below the duration; the index is held
    // back so that its successor exists.
    if (index > last - 1)
        index = last - 1;
    frame = index;
    blend = position - static_cast<float>(index);
    if (blend > 1.0f)
        blend = 1.0f;
}

PkAnimationFrame PkSampledAnimation::Sample(float time) const {
    int index = 0;
    float t = 0.0f;
    FrameAndBlend(time, index, t);
    const PkAnimationFrame& a = m_frames[index];
    // Must come before b is bound, since a lone frame has no successor.
    if (m_frames.Size() == 1)
        return a;
    const PkAnimationFrame& b = m_frames[index + 1];
    PkAnimationFrame out;
    out.translation = Lerp(a.translation, b.translation, t);
    out.scale = Lerp(a.scale, b.scale, t);
    out.rotation = quat::Slerp(a.rotation, b.rotation, t);
    out.rotation.Normalize();
    for (int f = 0; f < PkAnimationFrame::kMaxFloats; ++f)
        out.floats[f] = a.floats[f] + (b.floats[f] - a.floats[f]) * t;
    return out;
}

}  // namespace Yx
