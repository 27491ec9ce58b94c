#include "animation/animation_actions.h"

#include <limits>

#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(PlayAnimAction, Action)
YX_RTTI_DEFINE(PowerToPoseAction, Action)
YX_RTTI_DEFINE(GetUpAction, Action)
YX_RTTI_DEFINE(LandedAction, Action)

PlayAnimAction::PlayAnimAction(const RsRef<AnimResource>& clip, int32_t loopCount, float playTime, bool holdLastFrame)
    : m_clip(clip), m_loopCount(loopCount), m_playTime(playTime), m_holdLastFrame(holdLastFrame) {}

PlayAnimAction::PlayAnimAction(const RsRef<AnimResource>& clip, int32_t mode) : m_clip(clip), m_mode(mode) {}

void PlayAnimAction::OnActivate() {
    if (m_playTime >= 0.0f) {
        m_remaining = m_playTime;
        return;
    }
    const AnimResource* clip = m_clip.Get();
    if (clip == nullptr) {
        m_remaining = 0.0f;
        return;
    }
    if (m_loopCount < 0) {
        m_remaining = std::numeric_limits<float>::infinity();
        return;
    }
    m_remaining = clip->Duration() * float(m_loopCount > 0 ? m_loopCount : 1) / m_speed;
}

void PlayAnimAction::SetPlayTime(float seconds) {
    m_playTime = seconds;
    if (GetStatus() == InProgress)
        m_remaining = seconds;
}

Action::Status PlayAnimAction::OnTick(float dt) {
    m_remaining -= dt;
    return m_remaining > 0.0f ? InProgress : Succeeded;
}

}  // namespace Yx
