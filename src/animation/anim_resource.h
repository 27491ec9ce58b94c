// The clip resource ("AnimResource", "Anim"): one animation clip with its
// timing, root-motion summary, loop windows and animation events.
#pragma once

#include <cstdint>
#include <memory>

#include "core/array.h"
#include "core/vec3.h"
#include "resources/rs_descriptor.h"

namespace Yx {

class AnimEvent;
class SkeletalAnimation;
struct AnimEventKey;

// A looping window of a clip, in seconds: start < end, inside [0, duration].
struct AnimLoopWindow {
    float start = 0.0f;
    float end = 0.0f;
};

// One clip. Its sampled animation drives joint tracks A (the joint track
// table names the rig joint of each, ascending) and channel tracks B (the
// channel track table names the rig float channel of each).
//
// Built by the resource reader (anim_resource_stream.h) or in code with the
// setters below (tools, tests); never changed once loaded, so any number of
// threads may read it. Ownership: the record owns its sampled animation, its
// tables, its events and their event objects; the resource system owns
// loaded records (create and free them with Create and Destroy elsewhere).
class AnimResource {
public:
    static Rs_Descriptor& StaticRsDescriptor();

    // A fresh record under kMEMTAG_AnimData: no animation, zero counts,
    // identifier 0, duration 0. Null when memory runs out.
    static AnimResource* Create();
    static void Destroy(AnimResource* resource);

    AnimResource();
    ~AnimResource();
    AnimResource(const AnimResource&) = delete;
    AnimResource& operator=(const AnimResource&) = delete;

    uint64_t Identifier() const { return m_identifier; }
    void SetIdentifier(uint64_t identifier) { m_identifier = identifier; }
    // The bytes of the sampled animation's data block (a compressed clip's
    // blob), counted in the memory size.
    uint32_t AnimationDataSize() const { return m_animationDataSize; }
    void SetAnimationDataSize(uint32_t bytes) { m_animationDataSize = bytes; }

    const SkeletalAnimation* GetAnimation() const { return m_animation.get(); }
    void SetAnimation(std::unique_ptr<SkeletalAnimation> animation);

    uint8_t JointTrackCount() const { return uint8_t(m_jointTracks.Count()); }
    uint8_t ChannelTrackCount() const { return uint8_t(m_channelTracks.Count()); }
    // The rig joint of each joint track, ascending.
    const uint8_t* JointTrackTable() const { return m_jointTracks.Data(); }
    // The rig float channel of each channel track.
    const uint8_t* ChannelTrackTable() const { return m_channelTracks.Data(); }
    // Copies the tables (at most 255 entries each). False when memory runs
    // out.
    bool SetTrackTables(const uint8_t* jointTracks, uint32_t jointCount, const uint8_t* channelTracks,
                        uint32_t channelCount);

    // Seconds; the inverse is 0 for a clip of duration 0.
    float Duration() const { return m_duration; }
    float InverseDuration() const { return m_inverseDuration; }
    // Sets the duration and its inverse (1 / duration, 0 for 0).
    void SetDuration(float seconds);
    // As the file stores them; the reader checks the pair.
    void SetDurationAndInverse(float seconds, float inverse) {
        m_duration = seconds;
        m_inverseDuration = inverse;
    }
    // The root's displacement over one pass.
    const vec3& RootTranslation() const { return m_rootTranslation; }
    void SetRootTranslation(const vec3& translation) { m_rootTranslation = translation; }
    // Units per second: the clip speed that locomotion picks clips by.
    float MotionSpeed() const { return m_motionSpeed; }
    void SetMotionSpeed(float speed) { m_motionSpeed = speed; }
    // Radians per second about the up axis.
    float RotationSpeed() const { return m_rotationSpeed; }
    void SetRotationSpeed(float speed) { m_rotationSpeed = speed; }

    // Sorted by time (equal times in the order they were added).
    const Array<AnimEventKey>& Events() const { return m_events; }
    bool HasEvents() const { return !m_events.IsEmpty(); }
    // Takes event (null allowed) at time seconds, after the events at or
    // before that time. False (event deleted) when memory runs out.
    bool AddEvent(AnimEvent* event, float time);
    // Takes a whole list read from a file, sorting it by time (stable).
    void AdoptEvents(Array<AnimEventKey>&& events);
    // Appends every event whose time t holds from <= t < to, in order,
    // stopping at the first at or after to.
    void CollectEvents(float from, float to, Array<const AnimEventKey*>& out) const;

    // The first window is the one clip nodes loop in.
    const Array<AnimLoopWindow>& LoopWindows() const { return m_loopWindows; }
    bool AddLoopWindow(float start, float end) { return m_loopWindows.PushBack(AnimLoopWindow{start, end}) >= 0; }

    // The resource's memory figure: B + 8 × windows + A + animation data
    // size + 116 (the file's record sizes; it sizes nothing).
    uint64_t MemorySize() const;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

private:
    uint64_t m_identifier = 0;
    uint32_t m_animationDataSize = 0;
    Array<uint8_t> m_jointTracks;
    Array<uint8_t> m_channelTracks;
    std::unique_ptr<SkeletalAnimation> m_animation;
    float m_duration = 0.0f;
    float m_inverseDuration = 0.0f;
    vec3 m_rootTranslation;
    float m_motionSpeed = 0.0f;
    float m_rotationSpeed = 0.0f;
    Array<AnimEventKey> m_events;
    // A fresh record's windows start in this room, which it does not own.
    AnimLoopWindow m_inlineWindow;
    Array<AnimLoopWindow> m_loopWindows;
};

}  // namespace Yx
