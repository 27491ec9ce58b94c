// A sampled animation of the physics kit: one track of frames evenly spaced
// over a duration, each a translation, rotation, scale and up to five
// floats. Camera paths are made of one.
#pragma once
#include "core/quat.h"
#include "core/vec3.h"
#include "platform/physkit/pk_array.h"
#include "platform/physkit/pk_referenced.h"

namespace Yx {

struct PkAnimationFrame {
    static constexpr int kMaxFloats = 5;
    vec3 translation;
    quat rotation = quat::Identity();
    vec3 scale{1.0f, 1.0f, 1.0f};
    float floats[kMaxFloats] = {};
};

class PkSampledAnimation : public PkReferenced {
public:
    static constexpr int kMaxFrames = 1 << 20;

    // Null, with a report, for no frames or too many, a duration that is not
    // finite and positive (any finite non-negative one for a single frame),
    // more than five float tracks, or a frame that is not finite with a unit
    // rotation (renormalised when within 1e-3).
    static PkSampledAnimation* Create(const PkAnimationFrame* frames, int frameCount, float duration, int floatTracks);

    int FrameCount() const { return m_frames.Size(); }
    float Duration() const { return m_duration; }
    int FloatTrackCount() const { return m_floatTracks; }
    const PkAnimationFrame& Frame(int i) const { return m_frames[i]; }

    // The frame at or before time (clamped to the duration) and the fraction
    // of the way to the next one; the last pair of frames ends at blend 1.
    void FrameAndBlend(float time, int& frame, float& blend) const;
    // The frames on either side of time blended: translation, scale and the
    // floats linearly, the rotation on the shorter arc, normalised.
    PkAnimationFrame Sample(float time) const;

private:
    PkSampledAnimation() = default;
    ~PkSampledAnimation() override = default;

    PkArray<PkAnimationFrame> m_frames;
    float m_duration = 0.0f;
    int m_floatTracks = 0;
};

}  // namespace Yx
