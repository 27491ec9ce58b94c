/*
 * Plays a character's movement at a requested speed by blending the two clips whose own speeds lie
 * on either side of it. Clips sit in a forward and a backward list, each sorted by speed, and the
 * node owns them. SetSpeed chooses the primary and secondary clip, their weights and their
 * playback rates; Update then advances the primary and makes the secondary follow its phase. Clips
 * added later take part from the next SetSpeed. Cloning takes two steps: Clone copies the clips,
 * then CopyStateTo carries over the selection and playback state.
 */
#include "animation/blend_node_motion.h"

#include <cstring>

#include "animation/anim_resource.h"
#include "animation/blend_node_control.h"
#include "animation/skeleton.h"
#include "core/math_util.h"
#include "core/string.h"
#include "object/entity/entity.h"
#include "object/entity/sync_trace_hooks.h"

namespace Yx {

namespace {

// Yields the primary's clip, then the secondary's.
class NodeIterator_Motion final : public BlendNode::NodeIterator {
public:
    NodeIterator_Motion(const BlendNode_Control* primary, const BlendNode_Control* secondary)
        : m_clips{primary, secondary} {}
    // The iterator keeps the pointers it was created with, so it does not see a later SetSpeed,
    // and the clips must outlive it. At the end, clip is left unchanged.
    bool Next(RsRef<AnimResource>& clip) override {
        while (m_next < 2) {
            const BlendNode_Control* node = m_clips[m_next++];
            if (node != nullptr) {
                clip = node->GetClip();
                return true;
            }
        }
        return false;
    }

private:
    const BlendNode_Control* m_clips[2];
    int m_next = 0;
};

// The weight of the faster clip for d, where the speed lies between the two
// clips' (0 at the slower, 1 at the faster): none below 0.4, all from 0.6,
// linear between; never quite none.
float FasterClipWeight(float d) {
    // For example, d = 0.45 gives 0.25 and d = 0.5 gives 0.5.
    const float c = d < 0.4f ? 0.0f : d >= 0.6f ? 1.0f : (d - 0.4f) * 5.0f;
    return Max(c, 0.002f);
}

float ClipSpeedOf(const BlendNode_Control& clip) {
    return clip.GetResource() != nullptr ? clip.GetResource()->MotionSpeed() : 0.0f;
}

// Appends the clip and swaps it down to its place: adding speed 3 to 0, 2, 5 takes one swap and
// gives 0, 2, 3, 5. A clip of equal speed goes after those already there. SetSpeed's search relies
// on this order.
bool InsertBySpeed(Array<BlendNode_Motion::Clip>& clips, BlendNode_Control* node, float clipSpeed) {
    uint32_t at = clips.Count();
    while (at > 0 && clipSpeed < clips[at - 1].clipSpeed)
        --at;
    if (clips.PushBack(BlendNode_Motion::Clip{node, clipSpeed}) < 0)
        return false;
    for (uint32_t i = clips.Count() - 1; i > at; --i) {
        const BlendNode_Motion::Clip moved = clips[i];
        clips[i] = clips[i - 1];
        clips[i - 1] = moved;
    }
    return true;
}

BlendNode_Control* FindById(const Array<BlendNode_Motion::Clip>& clips, int32_t id) {
    for (const BlendNode_Motion::Clip& clip : clips)
        if (clip.node->Id() == id)
            return clip.node;
    return nullptr;
}

}  // namespace

BlendNode_Motion::BlendNode_Motion()
    : BlendNode(kKind_Composite), m_forward(kMEMTAG_AnimRuntime), m_backward(kMEMTAG_AnimRuntime) {}

BlendNode_Motion::~BlendNode_Motion() {
    ForEachClip([](BlendNode_Control* clip) { delete clip; });
}

template <class Fn>
void BlendNode_Motion::ForEachClip(Fn&& fn) const {
    for (const Clip& clip : m_forward)
        fn(clip.node);
    for (const Clip& clip : m_backward)
        fn(clip.node);
}

std::unique_ptr<BlendNode::NodeIterator> BlendNode_Motion::CreateIterator() const {
    return std::unique_ptr<NodeIterator>(new NodeIterator_Motion(m_primary, m_secondary));
}

float BlendNode_Motion::GetPhase() const { return m_primary != nullptr ? m_primary->GetPhase() : 0.0f; }

void BlendNode_Motion::SetPhase(float fraction) {
    if (m_primary != nullptr)
        m_primary->SetPhase(fraction);
    if (m_secondary != nullptr)
        m_secondary->SetPhase(fraction);
}

// Takes ownership of the clip even on failure, when it is deleted, so the caller must not use it
// after a false answer. On a bound node the clip is bound at once, as Bind has already passed.
bool BlendNode_Motion::AddClip(BlendNode_Control* clip, bool backward) {
    if (clip == nullptr)
        return false;
    if (m_skeleton != nullptr)
        clip->Bind(m_skeleton);
    if (!InsertBySpeed(backward ? m_backward : m_forward, clip, ClipSpeedOf(*clip))) {
        delete clip;
        return false;
    }
    return true;
}

// Worked example: with clips of speed 2 and 5 and a request of 3.5, d is 0.5, so each weighs 0.5;
// the faster plays at rate 0.7 and the slower at 1.75, and both cover ground at 3.5.
void BlendNode_Motion::SetSpeed(float speed) {
    m_speed = speed;
    m_primaryWeight = 0.0f;
    m_secondaryWeight = 0.0f;
    const Array<Clip>& clips = speed < 0.0f ? m_backward : m_forward;
    const float s = speed < 0.0f ? -speed : speed;
    BlendNode_Control* const oldPrimary = m_primary;
    m_primary = nullptr;
    m_secondary = nullptr;
    // With no clip for this direction nothing is selected, and the other methods accept the null
    // primary.
    if (clips.IsEmpty())
        return;
    uint32_t faster = 0;
    // Finds the first clip strictly faster than s. A request equal to a slower clip's speed
    // therefore still makes the next faster one primary, at the minimum weight of 0.002.
    while (faster < clips.Count() && !(clips[faster].clipSpeed > s))
        ++faster;
    const Clip* primary;
    const Clip* secondary = nullptr;
    // Outside the range of the clips the nearest one plays alone with its rate scaled: a slowest
    // clip of speed 2 plays at 0.5 for a request of 1.
    if (faster == clips.Count()) {
        primary = &clips[clips.Count() - 1];
        m_primaryWeight = 1.0f;
    } else if (faster == 0) {
        primary = &clips[0];
        m_primaryWeight = 1.0f;
    } else {
        primary = &clips[faster];
        secondary = &clips[faster - 1];
        // The divisor is above zero, because the secondary's speed is at most s and the primary's
        // is greater.
        const float d = (s - secondary->clipSpeed) / (primary->clipSpeed - secondary->clipSpeed);
        m_primaryWeight = FasterClipWeight(d);
        m_secondaryWeight = 1.0f - m_primaryWeight;
    }
    m_primary = primary->node;
    m_secondary = secondary != nullptr ? secondary->node : nullptr;
    // An in-place clip (clip speed 0) keeps its own pace.
    m_primary->SetSpeed(primary->clipSpeed > 0.0f ? s / primary->clipSpeed : 1.0f);
    if (secondary != nullptr)
        m_secondary->SetSpeed(secondary->clipSpeed > 0.0f ? s / secondary->clipSpeed : 1.0f);

    Entity* owner = m_skeleton != nullptr ? m_skeleton->GetOwner() : nullptr;
    if (owner != nullptr && IsSyncTraced(owner->GetWorld())) {
        const char* primaryName = m_primary->GetClip().GetName();
        const char* secondaryName = m_secondary != nullptr ? m_secondary->GetClip().GetName() : "no_dep_anim";
        uint32_t bits;
        // The bit pattern shows the exact speed, including differences a rounded decimal would
        // hide.
        std::memcpy(&bits, &s, sizeof bits);
        const String fields = String::Format(" %s %s %s 0x%08X", owner->CStr(), primaryName != nullptr ? primaryName : "",
                                             secondaryName != nullptr ? secondaryName : "", bits);
        WriteSyncTraceLine(owner->GetWorld(), "SetSpeed ", fields.CStr());
    }

    if (m_secondary != nullptr)
        m_secondary->SetRootMotionFlags(BlendNode_Control::kRootMotionAll);
    // A single clip standing at speed 0 gives no root motion, so it cannot move the character.
    m_primary->SetRootMotionFlags(m_secondary == nullptr && s == 0.0f ? 0 : BlendNode_Control::kRootMotionAll);
    // A new primary takes over the old one's phase so that the stride goes on without a jump. The
    // secondary needs no such step, since Update places it.
    if (m_primary != oldPrimary)
        m_primary->SetPhase(oldPrimary != nullptr ? oldPrimary->GetPhase() : 0.0f);
}

bool BlendNode_Motion::Update(float weight, float dt) {
    if (m_primary == nullptr)
        return true;
    // The primary goes first, because the secondary is placed from the phase it reaches here.
    m_primary->Update(m_primaryWeight * weight, dt);
    if (m_secondary != nullptr) {
        const float duration = m_secondary->Duration();
        // Starts the secondary one step early, so that its own Update brings it level with the
        // primary. With a duration of 2 s, phase 0.25, rate 1 and dt 0.1, it is set to 0.4 and
        // advances to 0.5.
        float time = duration * m_primary->GetPhase() - m_secondary->GetSpeed() * dt;
        // Near the start of the loop the step back crosses zero and wraps to the end: -0.08
        // becomes 1.92 in a 2 s clip.
        if (time < 0.0f)
            time += duration;
        m_secondary->SetPlayPosition(time);
        m_secondary->Update(m_secondaryWeight * weight, dt);
    }
    return true;
}

bool BlendNode_Motion::FireEvents(uint8_t* mask) {
    // Both results are taken before they are combined, so the secondary still fires its events
    // when the primary has answered true.
    const bool primary = m_primary != nullptr && m_primary->FireEvents(mask);
    const bool secondary = m_secondary != nullptr && m_secondary->FireEvents(mask);
    return primary || secondary;
}

void BlendNode_Motion::FlushEvents() {
    if (m_primary != nullptr)
        m_primary->FlushEvents();
    if (m_secondary != nullptr)
        m_secondary->FlushEvents();
}

void BlendNode_Motion::Bind(Skeleton* skeleton) {
    BlendNode::Bind(skeleton);
    ForEachClip([skeleton](BlendNode_Control* clip) { clip->Bind(skeleton); });
}

void BlendNode_Motion::Unbind() {
    ForEachClip([](BlendNode_Control* clip) { clip->Unbind(); });
    BlendNode::Unbind();
}

// Copies the clips through AddClip, which sorts them by speed again. The copy has no clip selected
// until CopyStateTo or SetSpeed runs.
BlendNode* BlendNode_Motion::Clone(const AnimMap* remap) {
    auto* clone = new BlendNode_Motion();
    if (clone == nullptr)
        return nullptr;
    clone->SetId(m_id);
    clone->MarkAsCopy();
    auto copyList = [&](const Array<Clip>& from, bool backward) {
        for (const Clip& clip : from) {
            BlendNode* copy = clip.node->Clone(remap);
            if (copy != nullptr)
                clone->AddClip(static_cast<BlendNode_Control*>(copy), backward);
        }
    };
    copyList(m_forward, false);
    copyList(m_backward, true);
    return clone;
}

bool BlendNode_Motion::CopyStateTo(const AnimMap* remap, BlendNode* clone) {
    auto* to = dynamic_cast<BlendNode_Motion*>(clone);
    if (to == nullptr)
        return false;
    // Pairs clips by id, so the result points into the clone's own lists and not at this node's
    // clips. A clip with no counterpart gives null.
    auto cloneOf = [to](const BlendNode_Control* node) -> BlendNode_Control* {
        if (node == nullptr)
            return nullptr;
        BlendNode_Control* found = FindById(to->m_forward, node->Id());
        return found != nullptr ? found : FindById(to->m_backward, node->Id());
    };
    to->m_primary = cloneOf(m_primary);
    to->m_secondary = cloneOf(m_secondary);
    to->m_primaryWeight = m_primaryWeight;
    to->m_secondaryWeight = m_secondaryWeight;
    to->m_speed = m_speed;
    // Covers the unselected clips too, not just the two playing.
    ForEachClip([&](BlendNode_Control* clip) {
        if (BlendNode_Control* target = cloneOf(clip))
            clip->CopyStateTo(remap, target);
    });
    return true;
}

float BlendNode_Motion::GetMaxClipSpeed(const Array<Clip>& clips) {
    float fastest = 0.0f;
    for (const Clip& clip : clips)
        fastest = Max(fastest, clip.clipSpeed);
    return fastest;
}

// Leaves the other root motion flags as they are. SetSpeed writes the flags of the clips it
// selects anew, so for those the clearing lasts only until its next call.
void BlendNode_Motion::ClearTranslationFlags(Array<Clip>& clips) {
    for (Clip& clip : clips)
        clip.node->SetRootMotionFlags(clip.node->GetRootMotionFlags() &
                                      uint8_t(~BlendNode_Control::kRootMotionTranslation));
}

}  // namespace Yx
