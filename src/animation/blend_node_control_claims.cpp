// The clip node's joint mapping, its events and its weight claim.
#include <algorithm>
#include <cstring>

#include "animation/anim_event.h"
#include "animation/anim_resource.h"
#include "animation/blend_node_control.h"
#include "animation/blend_pose_layers.h"
#include "animation/blend_root_motion.h"
#include "animation/rig.h"
#include "animation/skeletal_animation.h"
#include "animation/skeleton.h"
#include "core/math_util.h"

namespace Yx {

namespace {

// Rounds up to a multiple of four: 5 gives 8, while 0 and 8 stay as they are.
uint32_t RoundUp4(uint32_t n) { return (n + 3) / 4 * 4; }

// One bit per joint index.
struct JointBits {
    // Four words of 64 bits hold 256 joints, enough for any index that fits the byte tables.
    uint64_t words[4] = {};
    // Joint 70 lands in word 1, bit 6. There is no range check, so joint must be below 256.
    void Set(uint32_t joint) { words[joint >> 6] |= uint64_t(1) << (joint & 63); }
    bool Has(uint32_t joint) const { return (words[joint >> 6] >> (joint & 63)) & 1; }
};

}  // namespace

// Zeroing the counts along with the arrays matters, because the claim loops trust the counts
// alone. Running events are not touched; Unbind flushes those first.
void BlendNode_Control::FreeTables() {
    m_pairs.Clear();
    m_pairWeights.Clear();
    m_extras.Clear();
    m_channelMap.Clear();
    m_channelCount = 0;
    std::memset(m_levelTracks, 0, sizeof m_levelTracks);
    std::memset(m_levelPairs, 0, sizeof m_levelPairs);
    std::memset(m_levelExtras, 0, sizeof m_levelExtras);
}

// Appends to joints in ascending order without duplicates, which the walk in Bind depends on. It
// reads m_skeleton, so the base Bind has to run first.
void BlendNode_Control::BuildJointSet(Array<uint8_t>& joints) const {
    const Rig& rig = *m_skeleton->GetRig();
    // Joints beyond either the rig or the pose are left out, so no later index runs past the
    // smaller of the two.
    const int32_t count = Min(rig.JointCount(), m_skeleton->GetPose().JointCount());
    if (!m_restricted.IsEmpty()) {
        for (const Name& name : m_restricted) {
            const int32_t joint = rig.FindJoint(name);
            if (joint != Rig::kNoJoint && joint < count)
                joints.PushBack(uint8_t(joint));
        }
        // The names come in the caller's order and may repeat: 7, 3, 7 becomes 3, 7. A repeated
        // joint would claim its weight twice. Children of a named joint are not added, and the
        // start joint plays no part here.
        std::sort(joints.begin(), joints.end());
        uint8_t* end = std::unique(joints.begin(), joints.end());
        joints.Resize(uint32_t(end - joints.begin()));
        return;
    }
    if (count == 0)
        return;
    // Starting at the rig's first joint takes all joints without a walk. The comparison is on the
    // text of the names.
    if (std::strcmp(m_startJoint.CStr(), rig.JointName(0).CStr()) == 0) {
        for (int32_t j = 0; j < count; ++j)
            joints.PushBack(uint8_t(j));
        return;
    }
    // Parents come before their children, so one pass finds the subtree.
    const int32_t start = rig.FindJoint(m_startJoint);
    // An unknown start joint gives an empty set, so the node claims nothing.
    if (start == Rig::kNoJoint || start >= count)
        return;
    JointBits inSet;
    inSet.Set(uint32_t(start));
    joints.PushBack(uint8_t(start));
    for (int32_t j = start + 1; j < count; ++j) {
        const int32_t parent = rig.Parent(j);
        // With parents -1, 0, 1, 1, 0 and start 1, joints 2 and 3 join through parent 1, while
        // joint 4 stays out because 0 is not in the set. The sign test comes first, as a root's
        // negative parent would index outside the bits.
        if (parent >= 0 && inSet.Has(uint32_t(parent))) {
            inSet.Set(uint32_t(j));
            joints.PushBack(uint8_t(j));
        }
    }
}

void BlendNode_Control::Bind(Skeleton* skeleton) {
    FreeTables();
    BlendNode::Bind(skeleton);
    m_coarsestLevel = 0;
    m_baseJointCount = 0;
    if (skeleton == nullptr || skeleton->GetRig() == nullptr)
        return;
    const Rig& rig = *skeleton->GetRig();
    const uint32_t levelCount = Min(rig.LevelCount(), kLevels);
    m_coarsestLevel = uint8_t(levelCount - 1);
    // Set before the resource test, so that even a node without a clip knows the base joints
    // FireEvents compares against.
    m_baseJointCount = uint16_t(rig.LevelJointCount(m_coarsestLevel));
    if (m_resource == nullptr)
        return;

    Array<uint8_t> joints(kMEMTAG_AnimRuntime);
    BuildJointSet(joints);
    // Both the joint set and the track table ascend: one walk pairs them.
    const uint8_t* tracks = m_resource->JointTrackTable();
    Array<uint8_t> pairs(kMEMTAG_AnimRuntime);
    uint32_t track = 0;
    for (uint8_t joint : joints) {
        // With joints 0, 2, 3 and tracks driving 0, 1, 3, the pairs are (track 0, joint 0) and
        // (track 2, joint 3), and joint 2 becomes an extra. The track index never moves back,
        // which is why both lists must ascend.
        while (track < m_trackCount && tracks[track] < joint)
            ++track;
        if (track < m_trackCount && tracks[track] == joint) {
            pairs.PushBack(uint8_t(track));
            pairs.PushBack(joint);
        } else {
            // A joint the clip does not drive still belongs to the node; its share goes to the
            // bind pose.
            m_extras.PushBack(joint);
        }
    }
    const uint32_t pairCount = pairs.Count() / 2;
    // A level uses the joints below its joint count. Since both tables ascend, those are a prefix,
    // and one number per level is enough. Levels past the rig's last repeat its counts.
    for (uint32_t level = 0; level < kLevels; ++level) {
        const int32_t levelJoints = rig.LevelJointCount(Min(level, levelCount - 1));
        uint32_t p = 0;
        while (p < pairCount && pairs[2 * p + 1] < levelJoints)
            ++p;
        uint32_t e = 0;
        while (e < m_extras.Count() && m_extras[e] < levelJoints)
            ++e;
        m_levelPairs[level] = uint8_t(p);
        m_levelExtras[level] = uint8_t(e);
        // Tracks ascend with joints, so the last used pair has the highest track: if that is track
        // 2, three tracks are needed. A level without pairs reports 1.
        m_levelTracks[level] = uint8_t(p > 0 ? Min(uint32_t(pairs[2 * (p - 1)]) + 1, uint32_t(m_trackCount)) : 1);
    }
    // The blend reads pairs and weights in groups of four: the padding pairs
    // carry zero weights.
    m_pairs.Resize(RoundUp4(pairCount) * 2);
    if (pairs.Count() > 0)
        std::memcpy(m_pairs.Data(), pairs.Data(), pairs.Count());
    m_pairWeights.Resize(RoundUp4(pairCount));

    // Channel tracks naming a channel the rig lacks are left out: a clip made
    // for another rig must not write past the skeleton's channel values.
    const uint8_t* channels = m_resource->ChannelTrackTable();
    m_channelMap.Resize(m_channelTrackCount);
    for (uint32_t c = 0; c < m_channelTrackCount; ++c) {
        const bool usable = channels[c] < rig.ChannelCount();
        m_channelMap[c] = usable ? channels[c] : uint8_t(255);
        // The count follows the last usable track. With ten rig channels, a table of 2, 40, 5
        // gives 2, 255, 5 and count 3, but 2, 5, 40 gives count 2.
        if (usable)
            m_channelCount = uint8_t(c + 1);
    }
}

void BlendNode_Control::Unbind() {
    // Must come before the base Unbind, since stopping the events needs the skeleton pointer.
    FlushEvents();
    FreeTables();
    BlendNode::Unbind();
}

void BlendNode_Control::FlushEvents() {
    // The handles are only queued; the skeleton does the stopping. Without a skeleton they are
    // simply forgotten.
    if (m_skeleton != nullptr)
        for (const PendingEvent& pending : m_pendingEvents)
            m_skeleton->EventInstancesToStop().PushBack(pending.handle);
    m_pendingEvents.ClearKeepStorage();
}

void BlendNode_Control::Collect(float from, float to, Array<const AnimEventKey*>& events) const {
    // Uses m_resource unchecked: FireEvents calls this only when m_hasEvents is set, and the
    // constructor sets that only for a loaded clip.
    m_resource->CollectEvents(from, to, events);
}

// Marks this node's base joints in mask, and only joints that no earlier call had marked may carry
// its events. Events running on joints it has lost are stopped before new ones start. Returns true
// when the node covers all the base joints.
bool BlendNode_Control::FireEvents(uint8_t* mask) {
    if (m_skeleton == nullptr)
        return false;
    // Only the base joints take part, whatever the detail level.
    const uint32_t pairs = m_levelPairs[m_coarsestLevel];
    const uint32_t extras = m_levelExtras[m_coarsestLevel];
    JointBits fresh;
    auto claim = [&](uint8_t joint) {
        if (mask[joint] == 0)
            fresh.Set(joint);
        mask[joint] = 1;
    };
    for (uint32_t p = 0; p < pairs; ++p)
        claim(m_pairs[2 * p + 1]);
    for (uint32_t e = 0; e < extras; ++e)
        claim(m_extras[e]);
    // Pairs and extras share no joint, so their sum is the number of distinct base joints covered.
    const bool covers = pairs + extras >= m_baseJointCount;
    if (covers)
        std::memset(mask, 1, m_baseJointCount);

    Array<const AnimEventKey*> events(kMEMTAG_AnimRuntime);
    if (m_hasEvents) {
        // With a window of 1 to 3, one wrap from 2.5 to 2.5 collects 2.5 to 3 and then 1 to 2.5.
        // Three wraps add two full passes in between, so an event in the window fires once per
        // pass.
        if (m_loops == 0) {
            Collect(m_previousTime, m_time, events);
        } else {
            Collect(m_previousTime, m_loopEnd, events);
            for (int32_t loop = 1; loop < m_loops; ++loop)
                Collect(m_loopStart, m_loopEnd, events);
            Collect(m_loopStart, m_time, events);
        }
    }

    AnimEventInstanceTable& instances = m_skeleton->EventInstances();
    uint32_t kept = 0;
    for (const PendingEvent& pending : m_pendingEvents) {
        // The instance has already ended, so the handle is dropped without a stop request.
        if (instances.Get(pending.handle) == nullptr)
            continue;
        // Kept entries move down in place; kept never passes the entry being read, so nothing
        // unread is overwritten.
        if (fresh.Has(pending.joint))
            m_pendingEvents[kept++] = pending;
        else
            m_skeleton->EventInstancesToStop().PushBack(pending.handle);
    }
    // Done before the new events are appended, which must follow the kept ones.
    m_pendingEvents.Resize(kept);

    const Rig& rig = *m_skeleton->GetRig();
    for (const AnimEventKey* key : events) {
        if (key->event == nullptr)
            continue;
        int32_t joint = rig.FindJoint(key->event->jointName);
        if (joint == Rig::kNoJoint || joint >= int32_t(m_baseJointCount))
            joint = 0;
        if (!fresh.Has(uint32_t(joint)))
            continue;
        AnimEvent* instance = key->event->MakeFiredCopy(m_clip);
        if (instance == nullptr)
            continue;
        const AnimEventHandle handle = instances.Add(instance);
        if (handle.IsNone())
            continue;
        // Recorded twice: the skeleton learns of the new instance, and this node remembers it so
        // it can stop it when the joint is lost.
        m_skeleton->NewEventInstances().PushBack(handle);
        m_pendingEvents.PushBack(PendingEvent{handle, uint8_t(joint)});
    }
    return covers;
}

void BlendNode_Control::ClaimWeights(float scale, uint32_t level, float* remaining, float* bindPoseWeights,
                                     Array<BlendLayerSample>& samples, Array<RootMotionSample>& rootMotion) {
    level = Level(level);
    const float w = m_weight * scale;
    const uint32_t pairs = m_levelPairs[level];
    float largest = 0.0f;
    float rootWeight = 0.0f;
    for (uint32_t p = 0; p < pairs; ++p) {
        const uint8_t joint = m_pairs[2 * p + 1];
        // Whoever claims first is served first. At weight 0.8 with 0.5 remaining, the node takes
        // 0.5 and the next claimant of that joint gets 0.
        const float take = Min(w, remaining[joint]);
        remaining[joint] -= take;
        m_pairWeights[p] = take;
        largest = Max(largest, take);
        // Joints ascend, so joint 0 can only be the first pair or, if the clip has no track for
        // it, the first extra.
        if (p == 0 && joint == 0)
            rootWeight = take;
    }
    // Pairs of finer levels inside the padded groups add nothing.
    for (uint32_t p = pairs; p < m_pairWeights.Count(); ++p)
        m_pairWeights[p] = 0.0f;
    const uint32_t extras = m_levelExtras[level];
    for (uint32_t e = 0; e < extras; ++e) {
        const uint8_t joint = m_extras[e];
        const float take = Min(w, remaining[joint]);
        remaining[joint] -= take;
        // Added rather than set, because several nodes may leave part of the same joint to the
        // bind pose.
        bindPoseWeights[joint] += take;
        if (e == 0 && joint == 0)
            rootWeight = Max(rootWeight, take);
    }
    if (pairs > 0 && m_animation != nullptr) {
        BlendLayerSample sample;
        sample.clip = m_animation;
        sample.kind = int32_t(m_animation->GetKind());
        // The sample points into this node's tables, so they must not be rebuilt or claimed again
        // until the sample has been used.
        sample.pairs = m_pairs.Data();
        sample.weights = m_pairWeights.Data();
        sample.pairCount = uint8_t(pairs);
        sample.groupLow = m_levelPairs[m_coarsestLevel];
        sample.groupHigh = m_levelPairs[0];
        sample.rangeTracks = m_levelTracks[level];
        sample.maxTrack = m_trackCount;
        sample.floatMap = m_channelMap.Data();
        sample.floatCount = m_channelCount;
        // Channels have no joint to take a share from, so they use the largest share among the
        // pairs.
        sample.floatWeight = largest;
        sample.time = m_time;
        samples.PushBack(sample);
    }
    if (m_rootMotionClip != nullptr && m_rootMotionFlags != 0 && rootWeight > kMinWeight) {
        const bool moves = (m_rootMotionFlags & kRootMotionTranslation) != 0;
        RootMotionSample request;
        request.clip = m_rootMotionClip;
        request.weight = rootWeight;
        // A missing flag zeroes its part of the motion, so a rotation-only request still goes out
        // with no translation.
        request.scaleX = moves ? m_translationScale.x : 0.0f;
        request.scaleY = moves ? m_translationScale.y : 0.0f;
        request.scaleZ = moves ? m_translationScale.z : 0.0f;
        request.rotationShare = (m_rootMotionFlags & kRootMotionRotation) != 0 ? m_rotationScale : 0.0f;
        request.timeFrom = m_previousTime;
        request.timeTo = m_time;
        request.loopStart = m_loopStart;
        request.loopEnd = m_loopEnd;
        // The end time can lie before the start after a wrap; the loop bounds and count make the
        // stretch readable.
        request.loops = m_loops;
        rootMotion.PushBack(request);
    }
}

}  // namespace Yx
