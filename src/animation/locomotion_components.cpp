/*
 * Records stance changes and clip nodes without playing them: blend times are accepted, but a
 * stance is replaced at once. In the first class stance changes all pass through SwitchStance, so
 * its lock holds for deferred, requested and base stances alike. The second keeps a node list and
 * a layer bit mask; adding a node writes both, while stopping or fading changes only the list.
 */
#include "animation/locomotion_components.h"

#include "object/entity/entity.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(CoLocomotionAnimation, Component)
YX_RTTI_DEFINE(CoLocomotionCharacter, Component)

void CoLocomotionAnimation::SwitchStance(const StanceRef& stance, float) {
    if (!m_locked)
        m_stance = stance;
}

void CoLocomotionAnimation::OnEntityCreated() {
    Component::OnEntityCreated();
    // The flag drops before the switch, so one deferral enters its stance once; a switch ignored
    // by the lock is not retried here.
    if (m_deferring) {
        m_deferring = false;
        if (m_requested.IsValid())
            SwitchStance(m_requested, 0.0f);
    }
}

void CoLocomotionAnimation::ApplyRequestedStance(float blend) {
    if (m_requested.IsValid())
        SwitchStance(m_requested, blend);
    else
        ReturnToBaseStance(blend);
}

void CoLocomotionAnimation::ReturnToBaseStance(float blend) {
    if (m_baseStance.IsValid())
        SwitchStance(m_baseStance, blend);
}

CoLocomotionCharacter* CoLocomotionCharacter::Of(const Entity* entity) {
    return static_cast<CoLocomotionCharacter*>(Entity::GetComponent(entity, StaticType()));
}

void CoLocomotionCharacter::SetStanceSet(const CoreStanceSet& set, float) { m_stanceSet = set; }

void CoLocomotionCharacter::SetStance(const StanceRef& stance, float) { m_stance = stance; }

void CoLocomotionCharacter::ResetStance(float blend) { SetStance(m_stanceSet.groundStance, blend); }

}  // namespace Yx

namespace Yx {

bool CoLocomotionCharacter::HasMechAnimation(int32_t animation) const {
    return animation >= 0 && animation < kMechAnimCount && mechAnimations[animation].IsValid();
}

float CoLocomotionCharacter::MechAnimationLength(int32_t animation) const {
    if (!HasMechAnimation(animation))
        return 0.0f;
    const AnimResource* clip = mechAnimations[animation].Get();
    return clip != nullptr ? clip->Duration() : 0.0f;
}

int32_t CoLocomotionCharacter::AddClipNode(int32_t animation, int32_t layer, float blendIn, float blendOut,
                                           bool looping) {
    ClipNode node;
    // Ids count up and removal does not give them back, so the id of a removed node matches no
    // later one.
    node.id = m_nextNode++;
    node.animation = animation;
    node.layer = layer;
    node.blendIn = blendIn;
    node.blendOut = blendOut;
    node.looping = looping;
    m_nodes.PushBack(node);
    // A layer outside 0 to 31 has no bit: its node is still listed, but HasBlendLayer answers
    // false. Layer 2 sets the value 4.
    if (layer >= 0 && layer < 32)
        m_layers |= 1u << uint32_t(layer);
    return node.id;
}

void CoLocomotionCharacter::SetNodeLooping(int32_t id, bool looping) {
    for (ClipNode& node : m_nodes)
        if (node.id == id)
            node.looping = looping;
}

bool CoLocomotionCharacter::StopNode(int32_t id) {
    for (uint32_t i = 0; i < m_nodes.Count(); ++i) {
        if (m_nodes[i].id == id) {
            m_nodes.RemoveAt(i);
            return true;
        }
    }
    return false;
}

bool CoLocomotionCharacter::HasBlendLayer(int32_t layer) const {
    return layer >= 0 && layer < 32 && (m_layers & (1u << uint32_t(layer))) != 0;
}

void CoLocomotionCharacter::FadeOutLayer(int32_t layer, float) {
    ++m_fades;
    // Walking down from the end keeps the indices still to visit valid after a removal.
    for (uint32_t i = m_nodes.Count(); i-- > 0;)
        if (m_nodes[i].layer == layer)
            m_nodes.RemoveAt(i);
}

}  // namespace Yx
