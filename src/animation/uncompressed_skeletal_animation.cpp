/*
 * Samples poses, float tracks and root motion from plain key lists. A sampling call reaches a
 * SampleKeys overload, which asks FindBracket which keys surround the time and then blends the two
 * or copies one. The constructor takes the parts and settles once whether the key times are in
 * order; that flag picks binary search or scan for later calls. An empty key list writes nothing,
 * so whoever passes the output must fill in defaults first.
 */
#include "animation/uncompressed_skeletal_animation.h"

#include "animation/anim_event.h"
#include "core/math_util.h"
#include "core/transform.h"

namespace Yx {
namespace {

// Where time falls in a key list: keys[i] and keys[i + 1] mixed by u, or
// keys[i] alone (pair false). The first i with key[i].time <= time <=
// key[i+1].time is the bracket; without one, or with a single key, the last
// key; equal key times take the later key.
struct Bracket {
    uint32_t i = 0;
    float u = 0.0f;
    bool pair = false;
};

template <typename Key>
bool FindBracket(const Array<Key>& keys, float time, Bracket& at, bool sorted) {
    const uint32_t count = keys.Count();
    if (count == 0)
        return false;
    if (sorted) {
        // With non-decreasing times the scan's bracket ends at the first key
        // not before time: the same answer in log time.
        uint32_t lo = 0, hi = count;
        // After the loop lo is the first key at or after time, or count when the keys are all
        // earlier. With times 0, 1, 2 and time 1.5 it is 2, so the pair is keys 1 and 2 with u
        // 0.5.
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (keys[mid].time < time)
                lo = mid + 1;
            else
                hi = mid;
        }
        uint32_t i = lo;
        // A time exactly on the first key has no key before it, yet the scan would match the pair
        // 0 and 1; moving to 1 keeps both searches in agreement.
        if (i == 0 && count > 1 && keys[0].time == time)
            i = 1;
        if (i == 0 || i == count) {
            at = {count - 1, 0.0f, false};
            return true;
        }
        const float t0 = keys[i - 1].time;
        const float t1 = keys[i].time;
        // For a pair found by the search t0 is below time and t1 is not, so equal times get here
        // only when the first two keys both lie at time. The test keeps that case from dividing by
        // zero.
        if (t1 > t0)
            at = {i - 1, (time - t0) / (t1 - t0), true};
        else
            at = {i, 0.0f, false};
        return true;
    }
    for (uint32_t i = 0; i + 1 < count; ++i) {
        const float t0 = keys[i].time;
        const float t1 = keys[i + 1].time;
        if (t0 <= time && time <= t1) {
            if (t1 > t0)
                at = {i, (time - t0) / (t1 - t0), true};
            else
                at = {i + 1, 0.0f, false};
            return true;
        }
    }
    at = {count - 1, 0.0f, false};
    return true;
}

template <typename Key>
bool KeysSorted(const Array<Key>& keys) {
    // The negated test makes a NaN time count as unsorted, which sends the clip to the scan.
    for (uint32_t i = 1; i < keys.Count(); ++i)
        if (!(keys[i - 1].time <= keys[i].time))
            return false;
    return true;
}

bool TrackSorted(const AnimTrack& track) {
    return KeysSorted(track.scaleKeys) && KeysSorted(track.translationKeys) && KeysSorted(track.rotationKeys);
}

float Mix(float a, float b, float u) { return a * (1.0f - u) + b * u; }

}  // namespace

UncompressedSkeletalAnimation::UncompressedSkeletalAnimation(UncompressedClipParts&& parts)
    : SkeletalAnimation(kUncompressed), m_parts(std::move(parts)) {
    // One flag covers the whole clip, so a single unordered list puts all its tracks on the scan.
    // The checks read m_parts because parts has already been moved from.
    m_sortedKeys = TrackSorted(m_parts.root);
    for (const AnimTrack& track : m_parts.tracks)
        m_sortedKeys = m_sortedKeys && TrackSorted(track);
    for (const FloatTrack& track : m_parts.floatTracks)
        m_sortedKeys = m_sortedKeys && KeysSorted(track.keys);
}

UncompressedSkeletalAnimation::~UncompressedSkeletalAnimation() {
    for (ClipEvent& event : m_parts.events)
        delete event.object;
}

void UncompressedSkeletalAnimation::SampleKeys(const Array<Vec3Key>& keys, float time, float& x, float& y, float& z,
                                               bool sorted) {
    Bracket at;
    if (!FindBracket(keys, time, at, sorted))
        return;
    const Vec3Key& a = keys[at.i];
    if (!at.pair) {
        x = a.x;
        y = a.y;
        z = a.z;
        return;
    }
    const Vec3Key& b = keys[at.i + 1];
    x = Mix(a.x, b.x, at.u);
    y = Mix(a.y, b.y, at.u);
    z = Mix(a.z, b.z, at.u);
}

void UncompressedSkeletalAnimation::SampleKeys(const Array<QuatKey>& keys, float time, quat& out, bool sorted) {
    Bracket at;
    if (!FindBracket(keys, time, at, sorted))
        return;
    const QuatKey& k = keys[at.i];
    const quat a(k.x, k.y, k.z, k.w);
    if (!at.pair) {
        out = a;
        return;
    }
    const QuatKey& next = keys[at.i + 1];
    out = quat::Slerp(a, quat(next.x, next.y, next.z, next.w), at.u);
}

void UncompressedSkeletalAnimation::SampleKeys(const Array<FloatKey>& keys, float time, float& out, bool sorted) {
    Bracket at;
    if (!FindBracket(keys, time, at, sorted))
        return;
    out = at.pair ? Mix(keys[at.i].value, keys[at.i + 1].value, at.u) : keys[at.i].value;
}

void UncompressedSkeletalAnimation::SampleTrack(const AnimTrack& track, float time, JointTransform& out) const {
    SampleKeys(track.scaleKeys, time, out.scale.x, out.scale.y, out.scale.z, m_sortedKeys);
    SampleKeys(track.translationKeys, time, out.translation.x, out.translation.y, out.translation.z, m_sortedKeys);
    SampleKeys(track.rotationKeys, time, out.rotation, m_sortedKeys);
}

bool UncompressedSkeletalAnimation::HasRootMotion() const {
    return !m_parts.root.rotationKeys.IsEmpty() || !m_parts.root.translationKeys.IsEmpty();
}

void UncompressedSkeletalAnimation::SamplePose(JointTransform* out, int capacity, float time, int count) const {
    // A negative count or capacity makes n negative, and the loop then writes nothing.
    const int n = Min(Min(count, capacity), GetTrackCount());
    for (int i = 0; i < n; ++i)
        SampleTrack(m_parts.tracks[uint32_t(i)], time, out[i]);
}

void UncompressedSkeletalAnimation::SampleFloatTracks(float* out, int capacity, float time, int count) const {
    const int n = Min(Min(count, capacity), GetFloatTrackCount());
    for (int i = 0; i < n; ++i)
        SampleKeys(m_parts.floatTracks[uint32_t(i)].keys, time, out[i], m_sortedKeys);
}

void UncompressedSkeletalAnimation::GetRootMotion(RootMotionTransform& out, float from, float to, int loops) const {
    JointTransform a, b, end;
    // Identity stands in for channels without keys, which SampleTrack leaves untouched; end also
    // stays identity when loops is 0.
    a.SetIdentity();
    b.SetIdentity();
    end.SetIdentity();
    SampleTrack(m_parts.root, from, a);
    SampleTrack(m_parts.root, to, b);
    if (loops != 0)
        SampleTrack(m_parts.root, m_parts.duration, end);
    RootMotionBetween(out, a, b, end, loops);
}

}  // namespace Yx
