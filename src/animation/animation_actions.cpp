#include "animation/animation_actions.h"

#include "animation/blend_stack.h"
#include "animation/co_skeleton.h"
#include "object/entity/component.h"
#include "object/entity/entity.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(PlayAnimAction, Action)
YX_RTTI_DEFINE(PowerToPoseAction, Action)
YX_RTTI_DEFINE(GetUpAction, Action)
YX_RTTI_DEFINE(LandedAction, Action)

PlayAnimAction::PlayAnimAction() : m_done(true) {}

PlayAnimAction::PlayAnimAction(const RsRef<AnimResource>& clip) : PlayAnimAction(clip, 1, -1.0f) {}

PlayAnimAction::PlayAnimAction(const RsRef<AnimResource>& clip, int32_t loopCount)
    : PlayAnimAction(clip, loopCount, -1.0f) {}

PlayAnimAction::PlayAnimAction(const RsRef<AnimResource>& clip, float seconds) : PlayAnimAction(clip, -1, seconds) {}

PlayAnimAction::PlayAnimAction(const RsRef<AnimResource>& clip, int32_t loopCount, float seconds)
    : m_clip(clip), m_rootJoint(BlendNode_Control::RootJointName()), m_loopCount(loopCount), m_playTime(seconds), m_timeLeft(seconds) {
    if (m_clip.IsValid())
        m_clip.Preload(kPreloadPriority);
}

PlayAnimAction::PlayAnimAction(const RsRef<AnimResource>& clip, int32_t loopCount, float seconds, bool holdLastFrame)
    : PlayAnimAction(clip, loopCount, seconds) {
    m_keepAlive = holdLastFrame;
}

PlayAnimAction::~PlayAnimAction() { DetachFromNode(); }

void PlayAnimAction::OnActivate() {
    if (!m_clip.IsValid())
        return;
    Entity* entity = GetOwner() != nullptr ? GetOwner()->GetEntity() : nullptr;
    CoSkeleton* skeleton = CoSkeleton::Of(entity);
    BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendLayers() : nullptr;
    if (stack == nullptr)
        return;
    const bool looping = m_loopCount > 1 || m_loopCount == -1;
    const AnimResource* resource = m_clip.Get();
    // A clip of no length has no frame to show: it is done without a node
    // (its node would end at the next skeleton pass, a tick late).
    if (resource != nullptr && !looping && !(resource->Duration() > 0.0f)) {
        m_done = true;
        return;
    }
    const bool windows = resource != nullptr && !resource->LoopWindows().IsEmpty();
    auto* node = new BlendNode_Control(m_clip, looping && !windows, m_rootJoint, m_nodeFlags);
    node->SetRootMotionScales(m_rootTranslationScale, node->RotationScale());
    node->SetSpeed(m_speed);
    node->SetPlayPosition(m_startTime);
    node->SetDeleteListener(this);
    node->SetCompleteListener(this);
    node->SetLoopListener(this);
    if (windows && looping)
        node->SetLoopWindowActive(true);
    node->SetKeepAliveAfterEnd(m_keepAlive);
    if (!stack->AddNode(node, m_priority, m_blendIn, m_blendOut)) {
        delete node;
        return;
    }
    m_node = node;
    if (m_forcePoseUpdate)
        skeleton->ForcePoseUpdate(false);
}

Action::Status PlayAnimAction::TimeAndDoneStatus(float dt) {
    if (m_timeLeft >= 0.0f) {
        m_timeLeft -= dt;
        if (m_timeLeft <= 0.0f)
            return Succeeded;
    }
    return m_done ? Succeeded : InProgress;
}

Action::Status PlayAnimAction::OnTick(float dt) { return TimeAndDoneStatus(dt); }

void PlayAnimAction::DetachFromNode() {
    if (m_node == nullptr)
        return;
    m_node->SetDeleteListener(nullptr);
    m_node->SetCompleteListener(nullptr);
    m_node->SetLoopListener(nullptr);
    m_node = nullptr;
}

bool PlayAnimAction::OnNodeDelete(BlendNode*) {
    Succeed();
    DetachFromNode();
    m_loopCount = 0;
    m_done = true;
    return true;
}

void PlayAnimAction::OnNodeComplete(BlendNode* node) { OnNodeDelete(node); }

bool PlayAnimAction::OnLoop(BlendNode_Control*, float, bool) {
    if (m_loopCount == -1)
        return true;
    if (m_loopCount-- > 1)
        return true;
    Succeed();
    DetachFromNode();
    m_done = true;
    return false;
}

void PlayAnimAction::OnDeactivate() {
    if (m_node != nullptr) {
        Entity* entity = GetOwner() != nullptr ? GetOwner()->GetEntity() : nullptr;
        CoSkeleton* skeleton = CoSkeleton::Of(entity);
        BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendLayers() : nullptr;
        if (stack != nullptr)
            stack->FadeOutNode(m_node, m_blendOut);
    }
    DetachFromNode();
    m_loopCount = 0;
    m_done = true;
}

}  // namespace Yx
