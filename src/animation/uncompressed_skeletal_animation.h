// UncompressedSkeletalAnimation: the clip kind 0, every joint, float and
// root track a plain list of timed keys, sampled by finding the bracketing
// pair of keys and interpolating between them.
//
// Ownership: the clip owns its tracks, its extra records and its event
// objects (deleted with it). Threading: immutable after construction; any
// number of workers may sample one clip at once.
#pragma once

#include <cstdint>

#include "animation/skeletal_animation.h"
#include "core/array.h"
#include "core/name.h"
#include "core/quat.h"
#include "core/vec3.h"
#include "resources/rs_ref.h"

namespace Yx {

class AnimEvent;
class Rig;
struct JointTransform;

// Key records in ascending time; the stream stores them as raw words in this
// order.
struct Vec3Key {
    float x, y, z;
    float time;
};
struct QuatKey {
    float x, y, z, w;
    float time;
};
struct FloatKey {
    float value;
    float time;
};
static_assert(sizeof(Vec3Key) == 16 && sizeof(QuatKey) == 20 && sizeof(FloatKey) == 8);

// One joint, or the root.
struct AnimTrack {
    Name name;
    // Carried with the track as 32 raw bits.
    uint32_t id = 0;
    Array<QuatKey> rotationKeys{kMEMTAG_AnimData};
    Array<Vec3Key> translationKeys{kMEMTAG_AnimData};
    Array<Vec3Key> scaleKeys{kMEMTAG_AnimData};
};

struct FloatTrack {
    Name name;
    uint32_t id = 0;
    Array<FloatKey> keys{kMEMTAG_AnimData};
};

// An event the clip carries, owned by the clip (null: none).
struct ClipEvent {
    AnimEvent* object = nullptr;
    float time = 0.0f;
};

// A raw 8-byte record carried with the clip.
struct ClipExtraRecord {
    uint32_t words[2] = {0, 0};
};

// Everything a clip is made of, handed to the constructor whole.
struct UncompressedClipParts {
    float duration = 0.0f;
    float storedFloat = 0.0f;
    uint32_t storedWord = 0;
    Array<AnimTrack> tracks{kMEMTAG_AnimData};
    Array<FloatTrack> floatTracks{kMEMTAG_AnimData};
    AnimTrack root;
    Array<ClipEvent> events{kMEMTAG_AnimData};
    Array<ClipExtraRecord> extra{kMEMTAG_AnimData};
    // The rig the clip was made for; stored as the row's resource name.
    RsRef<Rig> source;
};

class UncompressedSkeletalAnimation final : public SkeletalAnimation {
public:
    // Takes the parts' arrays and event objects.
    explicit UncompressedSkeletalAnimation(UncompressedClipParts&& parts);
    ~UncompressedSkeletalAnimation() override;

    // True when the root track has a rotation or a translation key.
    bool HasRootMotion() const override;
    int GetTrackCount() const override { return int(m_parts.tracks.Count()); }
    int GetFloatTrackCount() const override { return int(m_parts.floatTracks.Count()); }
    float GetDuration() const override { return m_parts.duration; }
    // Tracks 0 .. min(count, capacity, track count) - 1: scale and
    // translation x, y, z and the rotation; w lanes and channels without
    // keys are left as they were.
    void SamplePose(JointTransform* out, int capacity, float time, int count) const override;
    void SampleFloatTracks(float* out, int capacity, float time, int count) const override;
    // The root track between the times; the loop end is the root at the
    // clip's duration.
    void GetRootMotion(RootMotionTransform& out, float from, float to, int loops) const override;
    bool GetDataRange(ClipDataRange&, int, float, int) const override { return false; }
    bool Write(BinaryStream& stream) const override;

    const UncompressedClipParts& Parts() const { return m_parts; }

    // The value of a key list at time: the bracketing pair interpolated,
    // otherwise (before the first key, after the last, one key) the last key;
    // with no keys out is left as it was. Equal key times take the later key.
    // sorted promises non-decreasing key times, which allows a binary search
    // with the same answer; otherwise the keys are scanned in order.
    static void SampleKeys(const Array<Vec3Key>& keys, float time, float& x, float& y, float& z, bool sorted = false);
    static void SampleKeys(const Array<QuatKey>& keys, float time, quat& out, bool sorted = false);
    static void SampleKeys(const Array<FloatKey>& keys, float time, float& out, bool sorted = false);

private:
    void SampleTrack(const AnimTrack& track, float time, JointTransform& out) const;

    UncompressedClipParts m_parts;
    bool m_sortedKeys = false;  // every key list's times non-decreasing
};

}  // namespace Yx
