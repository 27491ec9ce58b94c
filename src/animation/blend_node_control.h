// BlendNode_Control: the blend node that plays one clip.
#pragma once

#include <cstdint>

#include "animation/anim_event_instances.h"
#include "animation/blend_node.h"
#include "core/array.h"
#include "core/name.h"
#include "core/vec3.h"

namespace Yx {

class SkeletalAnimation;
struct BlendLayerSample;
struct RootMotionSample;

// Plays a clip over time: its time, looping (the whole clip, or its first
// loop window), a loop listener, a phase that may be set now or deferred
// until the node is covered, and, once bound, the mapping of the clip's
// joint tracks onto the skeleton's joints per detail level, the weight claim
// and the clip's events.
//
// Ownership: the node locks its clip resource while it lives and owns its
// tables and its restricted joint names; the event instances it starts
// belong to its skeleton. Threading: construction, the setters and SetPhase
// on the main thread between evaluations; Update, FireEvents, ClaimWeights
// and the loop listener inside the skeleton's evaluation on a worker.
class BlendNode_Control : public BlendNode {
public:
    // Told each time the clip wraps: overshoot is the seconds by which the
    // play time passed the loop end, divided by the speed. True goes on
    // looping; false stops looping (the node then plays to its end).
    class LoopListener {
    public:
        virtual ~LoopListener() = default;
        virtual bool OnLoop(BlendNode_Control* node, float overshoot, bool windowActive) = 0;
    };

    enum RootMotionFlags : uint8_t {
        kRootMotionRotation = 1,
        kRootMotionTranslation = 2,
        kRootMotionAll = 3,
    };
    static constexpr uint32_t kLevels = 8;
    // A weight at or below this counts as none.
    static constexpr float kMinWeight = 1e-5f;
    // Wraps taken one at a time in one update; past this the play time goes
    // to the loop start (only a speed far beyond any clip's gets there).
    static constexpr int32_t kMaxWrapsPerUpdate = 1024;

    // The start joint nodes use unless told otherwise.
    static const Name& RootJointName();
    // The face and upper-body joints voice lines and cutscenes start at.
    static const Name& HeadJointName();
    static const Name& Spine1JointName();

    // Resolves and locks clip at once (loading it when needed; a clip that
    // does not load leaves a node of duration 0 that claims nothing, logged),
    // and takes its duration, its first loop window (else 0 to the duration),
    // whether it has events and its root-motion data. Priority kAP_Idle,
    // time 0, speed 1, weight 1, scales 1, playing.
    BlendNode_Control(const RsRef<AnimResource>& clip, bool loop, const Name& startJoint = RootJointName(),
                      uint8_t rootMotionFlags = 0, bool holdFirstUpdate = false);
    ~BlendNode_Control() override;

    std::unique_ptr<NodeIterator> CreateIterator() const override;
    float GetPhase() const override { return m_time * m_inverseDuration; }
    // time = previous time = clamp(duration × fraction, 0, duration), no
    // loops this update, not occluded.
    void SetPhase(float fraction) override;
    bool IsControl() const override { return true; }
    BlendNode* CreateSnapshot(Skeleton* skeleton, const AnimMap* remap, float weight) override;
    bool SyncSnapshot(const BlendNode* source, float weight) override;
    BlendNode* Clone(const AnimMap* remap) override;
    bool CopyStateTo(const AnimMap* remap, BlendNode* clone) override;
    bool Update(float weight, float dt) override;
    bool FireEvents(uint8_t* mask) override;
    void FlushEvents() override;
    // Builds the joint set, the (track, joint) pairs, the extra joints and
    // the per-level counts for skeleton's rig.
    void Bind(Skeleton* skeleton) override;
    // Hands the running events to the skeleton to stop, frees the tables
    // and forgets the skeleton.
    void Unbind() override;
    void MarkOccluded() override { m_occluded = 1; }

    // Marks the phase as deferred: from now on every update that finds the
    // node occluded starts from duration × clamp(fraction, 0, 1).
    void SetPhaseDeferred(float fraction);
    // The play position in seconds as a caller sets it directly: time and
    // previous time, no loops this update, not occluded (no clamp).
    void SetPlayPosition(float seconds);
    void TakeRestrictedJoints(const Name* names, int32_t count);

    // The weight claim of the composition: w = weight × scale; each pair of
    // level takes min(w, remaining) of its joint into its pair weight, each
    // extra joint the same into the bind-pose weights; then a sample request
    // when the level has pairs, and a root-motion request when the clip
    // moves its root, the flags ask for it and the root's weight counts.
    void ClaimWeights(float scale, uint32_t level, float* remaining, float* bindPoseWeights,
                      Array<BlendLayerSample>& samples, Array<RootMotionSample>& rootMotion);

    // ---- Play state and settings.
    const RsRef<AnimResource>& GetClip() const { return m_clip; }
    const AnimResource* GetResource() const { return m_resource; }
    float Duration() const { return m_duration; }
    float GetTime() const { return m_time; }
    float GetPreviousTime() const { return m_previousTime; }
    int32_t LoopsThisUpdate() const { return m_loops; }
    float GetWeight() const { return m_weight; }
    float GetSpeed() const { return m_speed; }
    void SetSpeed(float speed) { m_speed = speed; }
    bool IsLooping() const { return m_looping != 0; }
    void SetLooping(bool looping) { m_looping = looping ? 1 : 0; }
    bool IsLoopWindowActive() const { return m_loopWindowActive != 0; }
    void SetLoopWindowActive(bool active) { m_loopWindowActive = active ? 1 : 0; }
    bool HasLoopWindow() const { return m_hasLoopWindow != 0; }
    float LoopStart() const { return m_loopStart; }
    float LoopEnd() const { return m_loopEnd; }
    bool KeepsAliveAfterEnd() const { return m_keepAlive != 0; }
    void SetKeepAliveAfterEnd(bool keep) { m_keepAlive = keep ? 1 : 0; }
    bool HoldsFirstUpdate() const { return m_holdFirstUpdate != 0; }
    bool IsPlaying() const { return m_playing != 0; }
    bool IsOccluded() const { return m_occluded != 0; }
    bool IsPhaseSetPending() const { return m_phaseSetPending != 0; }
    LoopListener* GetLoopListener() const { return m_loopListener; }
    void SetLoopListener(LoopListener* listener) { m_loopListener = listener; }
    uint8_t GetRootMotionFlags() const { return m_rootMotionFlags; }
    void SetRootMotionFlags(uint8_t flags) { m_rootMotionFlags = flags; }
    const vec3& TranslationScale() const { return m_translationScale; }
    float RotationScale() const { return m_rotationScale; }
    void SetRootMotionScales(const vec3& translation, float rotation) {
        m_translationScale = translation;
        m_rotationScale = rotation;
    }
    const Name& StartJoint() const { return m_startJoint; }
    bool HasRestrictedJoints() const { return !m_restricted.IsEmpty(); }

    // ---- The joint mapping Bind built.
    uint8_t CoarsestLevel() const { return m_coarsestLevel; }
    uint16_t BaseJointCount() const { return m_baseJointCount; }
    // Counts for level (clamped to the last of the eight).
    uint8_t PairCount(uint32_t level) const { return m_levelPairs[Level(level)]; }
    uint8_t ExtraJointCount(uint32_t level) const { return m_levelExtras[Level(level)]; }
    uint8_t TracksNeeded(uint32_t level) const { return m_levelTracks[Level(level)]; }
    // {track, joint} byte pairs, joints ascending, padded with zero-weight
    // pairs to a multiple of four.
    const uint8_t* Pairs() const { return m_pairs.Data(); }
    const float* PairWeights() const { return m_pairWeights.Data(); }
    const uint8_t* ExtraJoints() const { return m_extras.Data(); }
    // The clip's channel track table as the node uses it: tracks naming a
    // channel the rig lacks are left out (255; the count ends after the
    // last usable track).
    const uint8_t* ChannelMap() const { return m_channelMap.Data(); }
    uint8_t ChannelCount() const { return m_channelCount; }

    // The events this node started and still runs, with their joints.
    struct PendingEvent {
        AnimEventHandle handle;
        uint8_t joint = 0;
    };
    const Array<PendingEvent>& PendingEvents() const { return m_pendingEvents; }

private:
    static uint32_t Level(uint32_t level) { return level < kLevels ? level : kLevels - 1; }
    void FreeTables();
    // The rig joints the node animates, ascending.
    void BuildJointSet(Array<uint8_t>& joints) const;
    // The collected events of [from, to) into events.
    void Collect(float from, float to, Array<const AnimEventKey*>& events) const;

    uint8_t m_trackCount = 0;
    uint8_t m_channelTrackCount = 0;
    uint8_t m_levelTracks[kLevels] = {};
    uint8_t m_levelPairs[kLevels] = {};
    uint8_t m_levelExtras[kLevels] = {};
    Array<uint8_t> m_pairs;
    Array<float> m_pairWeights;
    Array<uint8_t> m_extras;
    Array<uint8_t> m_channelMap;
    uint8_t m_channelCount = 0;
    Array<PendingEvent> m_pendingEvents;

    RsRef<AnimResource> m_clip;
    AnimResource* m_resource = nullptr;
    const SkeletalAnimation* m_animation = nullptr;
    const uint8_t* m_rootMotionClip = nullptr;
    uint32_t m_rootMotionBytes = 0;
    float m_duration = 0.0f;
    float m_inverseDuration = 0.0f;
    float m_loopStart = 0.0f;
    float m_loopEnd = 0.0f;
    uint8_t m_hasLoopWindow = 0;

    uint8_t m_coarsestLevel = 0;
    uint16_t m_baseJointCount = 0;
    Name m_startJoint;
    Array<Name> m_restricted;
    LoopListener* m_loopListener = nullptr;

    float m_time = 0.0f;
    float m_previousTime = 0.0f;
    int32_t m_loops = 0;
    float m_weight = 1.0f;
    float m_speed = 1.0f;
    float m_pendingPhaseTime = 0.0f;
    uint8_t m_rootMotionFlags = 0;
    vec3 m_translationScale{1.0f, 1.0f, 1.0f};
    float m_rotationScale = 1.0f;

    uint8_t m_hasEvents = 0;
    uint8_t m_holdFirstUpdate = 0;
    uint8_t m_looping = 0;
    uint8_t m_loopWindowActive = 0;
    uint8_t m_playing = 1;
    uint8_t m_keepAlive = 0;
    uint8_t m_phaseSetPending = 0;
    uint8_t m_occluded = 0;
};

}  // namespace Yx
