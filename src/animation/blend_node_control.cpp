/*
 * Advances one clip's play time and makes copies of the node that does so. The constructor locks
 * the clip and reads its duration and loop range. Update then turns a time step into a new time, a
 * previous time and a wrap count, and those three values together describe the stretch just
 * played. The event and root-motion code reads them later, so whatever jumps the time must keep
 * them consistent. Snapshots and clones are built through the same constructor and then receive
 * play state from their source.
 */
#include "animation/blend_node_control.h"

#include "animation/anim_map.h"
#include "animation/anim_resource.h"
#include "animation/animation_priority.h"
#include "animation/compressed_skeletal_animation.h"
#include "animation/skeleton.h"
#include "core/math_util.h"
#include "core/trace.h"

namespace Yx {

namespace {

// Yields its node's clip once.
class NodeIterator_Control final : public BlendNode::NodeIterator {
public:
    explicit NodeIterator_Control(const RsRef<AnimResource>& clip) : m_clip(clip) {}
    bool Next(RsRef<AnimResource>& clip) override {
        // A finished iterator leaves the caller's clip untouched.
        if (m_done)
            return false;
        m_done = true;
        clip = m_clip;
        return true;
    }

private:
    RsRef<AnimResource> m_clip;
    bool m_done = false;
};

}  // namespace

const Name& BlendNode_Control::RootJointName() {
    static const Name root = Name::Intern("Root", -1, kNAME_Keep);
    return root;
}

const Name& BlendNode_Control::HeadJointName() {
    static const Name head = Name::Intern("Head", -1, kNAME_Keep);
    return head;
}

const Name& BlendNode_Control::Spine1JointName() {
    static const Name spine = Name::Intern("Spine1", -1, kNAME_Keep);
    return spine;
}

BlendNode_Control::BlendNode_Control(const RsRef<AnimResource>& clip, bool loop, const Name& startJoint,
                                     uint8_t rootMotionFlags, bool holdFirstUpdate)
    : BlendNode(kKind_Clip),
      m_pairs(kMEMTAG_AnimRuntime),
      m_pairWeights(kMEMTAG_AnimRuntime),
      m_extras(kMEMTAG_AnimRuntime),
      m_channelMap(kMEMTAG_AnimRuntime),
      m_pendingEvents(kMEMTAG_AnimRuntime),
      m_clip(clip),
      m_startJoint(startJoint),
      m_restricted(kMEMTAG_AnimRuntime),
      m_rootMotionFlags(rootMotionFlags),
      m_holdFirstUpdate(holdFirstUpdate ? 1 : 0),
      m_looping(loop ? 1 : 0) {
    // The destructor unlocks only when this gave a resource, so the lock count stays balanced for
    // an invalid or unloaded clip.
    m_resource = clip.IsValid() ? clip.Acquire() : nullptr;
    if (m_resource == nullptr) {
        const char* name = clip.GetName();
        Trace::Printf(TT_Anim, TL_Error, "BlendNode_Control: the clip '%s' is not loaded; the node plays nothing",
                      name != nullptr ? name : "");
        // Duration and loop end stay 0 here, so the wrap loop in Update is never entered and Bind
        // builds no joint tables.
        return;
    }
    m_animation = m_resource->GetAnimation();
    m_trackCount = m_resource->JointTrackCount();
    m_channelTrackCount = m_resource->ChannelTrackCount();
    m_duration = m_resource->Duration();
    m_inverseDuration = m_resource->InverseDuration();
    m_hasEvents = m_resource->HasEvents() ? 1 : 0;
    if (!m_resource->LoopWindows().IsEmpty()) {
        m_loopStart = m_resource->LoopWindows()[0].start;
        m_loopEnd = m_resource->LoopWindows()[0].end;
        m_hasLoopWindow = 1;
    } else {
        // The loop start keeps its default 0, so the whole clip is the loop range.
        m_loopEnd = m_duration;
    }
    // The kind is checked before the cast below. Other clips leave m_rootMotionClip null, and
    // ClaimWeights then asks for no root motion.
    if (m_animation != nullptr && m_animation->GetKind() == SkeletalAnimation::kCompressed &&
        m_animation->HasRootMotion()) {
        const auto* compressed = static_cast<const CompressedSkeletalAnimation*>(m_animation);
        m_rootMotionClip = compressed->Data();
        m_rootMotionBytes = compressed->DataSize();
    }
}

BlendNode_Control::~BlendNode_Control() {
    FreeTables();
    if (m_resource != nullptr)
        m_clip.Unlock();
}

std::unique_ptr<BlendNode::NodeIterator> BlendNode_Control::CreateIterator() const {
    return std::unique_ptr<NodeIterator>(new NodeIterator_Control(m_clip));
}

void BlendNode_Control::SetPhase(float fraction) {
    const float time = Clamp(m_duration * fraction, 0.0f, m_duration);
    m_time = time;
    // With both times equal and no loops, the played stretch is empty, so the jump itself fires no
    // events and moves no root.
    m_previousTime = time;
    m_loops = 0;
    m_occluded = 0;
}

void BlendNode_Control::SetPhaseDeferred(float fraction) {
    m_usesDeferredPhase = 1;
    m_phaseSetPending = 1;
    // Stored in seconds and not applied yet: fraction 0.25 of a 4 second clip gives 1.0, which
    // Update takes over while the node is occluded.
    m_pendingPhaseTime = m_duration * Clamp(fraction, 0.0f, 1.0f);
}

void BlendNode_Control::SetPlayPosition(float seconds) {
    m_time = seconds;
    m_previousTime = seconds;
    m_loops = 0;
    m_occluded = 0;
}

// A negative count means the list ends at the first empty name. A null list just clears the set.
// Bind reads these names, so a change shows only after the next Bind.
void BlendNode_Control::TakeRestrictedJoints(const Name* names, int32_t count) {
    m_restricted.Clear();
    for (int32_t i = 0; names != nullptr && (count < 0 || i < count); ++i) {
        if (count < 0 && names[i].IsEmpty())
            break;
        m_restricted.PushBack(names[i]);
    }
}

bool BlendNode_Control::Update(float weight, float dt) {
    // A zero step does not use up the hold; the first step with real time does.
    if (m_holdFirstUpdate && dt > 0.0f) {
        dt = 0.0f;
        m_holdFirstUpdate = 0;
    }
    if (m_phaseSetPending && m_occluded) {
        m_time = m_pendingPhaseTime;
        // A start past the loop end switches the window off. Unless the node also loops, it then
        // plays on to the clip's end instead of being wrapped back.
        if (m_loopWindowActive && m_time > m_loopEnd)
            m_loopWindowActive = 0;
    }
    m_weight = weight;
    m_occluded = JoinActiveNodes(weight) ? 0 : 1;

    const float speed = m_playing ? m_speed : 0.0f;
    // Read after the deferred jump, so the skipped part of the clip does not count as played.
    const float before = m_time;
    float time = m_time + speed * dt;
    int32_t loops = 0;
    // A window that does not run forward never wraps: subtracting its span
    // would not end.
    if ((m_looping || m_loopWindowActive) && speed > 0.0f && m_loopEnd > m_loopStart) {
        const float span = m_loopEnd - m_loopStart;
        // With a window of 1 to 3, time 2.5, speed 2 and a step of 1, time becomes 4.5. The
        // listener hears an overshoot of 0.75 seconds, then one wrap leaves 2.5. The end itself
        // counts as past, so reaching exactly 3 wraps to 1.
        while (time >= m_loopEnd) {
            if (m_loopListener != nullptr &&
                !m_loopListener->OnLoop(this, (time - m_loopEnd) / m_speed, m_loopWindowActive != 0)) {
                // The time is not wrapped in this case: it keeps its overshoot and runs on towards
                // the duration.
                m_looping = 0;
                m_loopWindowActive = 0;
                break;
            }
            if (loops == kMaxWrapsPerUpdate) {
                time = m_loopStart;
                break;
            }
            time -= span;
            ++loops;
        }
    }
    m_time = Min(time, m_duration);
    m_previousTime = before;
    m_loops = loops;
    // Tests the unclamped time, after the listener may have ended the looping above.
    if (!m_looping && !m_loopWindowActive && time >= m_duration)
        m_playing = 0;
    return m_playing || m_keepAlive;
}

BlendNode* BlendNode_Control::CreateSnapshot(Skeleton* skeleton, const AnimMap* remap, float weight) {
    // Only a node over the whole skeleton can be copied; a null result tells the caller there is
    // no snapshot.
    if (m_startJoint != RootJointName() || HasRestrictedJoints())
        return nullptr;
    const RsRef<AnimResource> clip = remap != nullptr ? remap->Lookup(m_clip) : m_clip;
    if (!clip.IsValid())
        return nullptr;
    auto* snapshot = new BlendNode_Control(clip, false, RootJointName(), 0, false);
    if (snapshot == nullptr)
        return nullptr;
    // The id must be set before SyncSnapshot, which refuses a source with another id.
    snapshot->SetId(m_id);
    snapshot->SetPriority(m_priority);
    snapshot->Bind(skeleton);
    snapshot->SyncSnapshot(this, weight);
    return snapshot;
}

bool BlendNode_Control::SyncSnapshot(const BlendNode* source, float weight) {
    if (source == nullptr || source->Id() != m_id || !source->IsControl())
        return false;
    const auto* control = static_cast<const BlendNode_Control*>(source);
    // A remapped clip may be shorter than the source's, so both times are limited to this node's
    // own duration.
    m_time = Min(m_duration, control->m_time);
    m_previousTime = Min(m_duration, control->m_previousTime);
    m_loops = control->m_loops;
    // Never above the source's weight: a request of 0.8 against a source at 0.5 gives 0.5.
    m_weight = Min(Max(weight, 0.0f), control->m_weight);
    return true;
}

BlendNode* BlendNode_Control::Clone(const AnimMap* remap) {
    if (m_startJoint != RootJointName() || HasRestrictedJoints())
        return nullptr;
    const RsRef<AnimResource> clip = remap != nullptr ? remap->Lookup(m_clip) : m_clip;
    if (!clip.IsValid())
        return nullptr;
    auto* clone = new BlendNode_Control(clip, m_looping != 0, m_startJoint, m_rootMotionFlags, m_holdFirstUpdate != 0);
    if (clone == nullptr)
        return nullptr;
    clone->SetId(m_id);
    // The clone is not bound and starts at time 0; CopyStateTo brings over the play state.
    clone->MarkAsCopy();
    return clone;
}

bool BlendNode_Control::CopyStateTo(const AnimMap*, BlendNode* clone) {
    if (clone == nullptr || !clone->IsControl())
        return false;
    auto* to = static_cast<BlendNode_Control*>(clone);
    // Copied without a clamp: the clone's next Update limits it to its own duration. The weight,
    // previous time, loop count and listener are not copied.
    to->m_time = m_time;
    to->m_speed = m_speed;
    to->m_rootMotionFlags = m_rootMotionFlags;
    to->m_translationScale = m_translationScale;
    to->m_rotationScale = m_rotationScale;
    to->m_holdFirstUpdate = m_holdFirstUpdate;
    to->m_looping = m_looping;
    to->m_keepAlive = m_keepAlive;
    to->m_loopWindowActive = m_loopWindowActive;
    return true;
}

}  // namespace Yx
