// CoWeapon's shown firing: the fire animation on the weapon's own skeleton
// and the melee trail that the melee combo's animation action drives.
//
// The fire animation node is Game-world state (its stack runs in the tick);
// the trail is presentation and nothing reads it back.
#include "animation/anim_resource.h"
#include "animation/animation_priority.h"
#include "animation/blend_node_control.h"
#include "animation/blend_stack.h"
#include "animation/co_skeleton.h"
#include "effects/effect_manager.h"
#include "game/combat/co_weapon.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"

namespace Yx {

namespace {

// A node well before its clip's end is rewound rather than replaced.
constexpr float kFireAnimationRewindMargin = 0.03f;  // seconds

// False for a null node, so callers can pass a failed dynamic_cast straight in; a true answer
// therefore also proves the node is non-null.
bool ClipHasEvents(const BlendNode_Control* node) {
    return node != nullptr && node->GetResource() != nullptr && node->GetResource()->HasEvents();
}

}  // namespace

// Reuses the node already held where it can: a clip with events is kept looping, one without is
// rewound. Only a node that can't be reused is stopped and replaced by a new one.
void CoWeapon::BeginFireAnimation() {
    if (!firingAnimation.IsValid())
        return;
    CoSkeleton* skeleton = CoSkeleton::Of(GetEntity());
    BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendLayers() : nullptr;
    if (m_fireAnimNode != nullptr) {
        auto* control = dynamic_cast<BlendNode_Control*>(m_fireAnimNode);
        if (ClipHasEvents(control)) {
            // Only a node that has reached its end goes back to the start; one in mid-clip keeps
            // its position, so repeated calls don't restart the loop.
            if (control->IsLooping() && control->GetTime() >= control->Duration())
                control->SetPlayPosition(0.0f);
            // EndFireAnimation clears looping but keeps the node, so it has to be set again here.
            control->SetLooping(true);
            return;
        }
        // With a 0.5 s clip, a node at 0.30 s is rewound, while one at 0.48 s is past 0.47 s and
        // gets replaced.
        if (control != nullptr && control->GetTime() < control->Duration() - kFireAnimationRewindMargin) {
            control->SetPlayPosition(0.0f);
            return;
        }
        BlendNode* old = m_fireAnimNode;
        SetFireAnimationNode(nullptr);
        if (stack != nullptr)
            stack->StopNode(old);
    }
    if (stack == nullptr)
        return;
    WriteSyncTraceLine(World(), "CoWeapon::BeginFireAnimation skel");
    auto* node = new BlendNode_Control(firingAnimation, false);
    // The member is set only once the stack has accepted the node; a refused one still belongs to
    // this function and is deleted.
    if (!stack->AddNode(node, kAP_AIAnim, 0.0f, 0.0f)) {
        delete node;
        return;
    }
    SetFireAnimationNode(node);
    if (ClipHasEvents(node))
        node->SetLooping(true);
}

// The node is neither stopped nor forgotten: a looping clip with events loses its loop flag, and a
// clip without events is left as it is.
void CoWeapon::EndFireAnimation() {
    if (m_fireAnimNode == nullptr)
        return;
    WriteSyncTraceLine(World(), "CoWeapon::EndFireAnimation");
    auto* control = dynamic_cast<BlendNode_Control*>(m_fireAnimNode);
    if (ClipHasEvents(control))
        control->SetLooping(false);
}

// ---- The melee trail.

void CoWeapon::SetMeleeTrail(const RsRef<Effect>& effect, const Name& joint) {
    const RsRef<Effect> trail = meleeTrailEffectRemapTable.Lookup(effect);
    if (trail == m_meleeTrailEffect)
        return;
    m_meleeTrailEffect = trail;
    m_meleeTrailJoint = joint;
    // Must come before ShowMeleeTrail, which spawns nothing while the handle is non-null.
    EndWeaponEffect(m_meleeTrailHandle, EffectEnd::kImmediately);
    if (m_meleeTrailShown)
        ShowMeleeTrail();
}

void CoWeapon::ClearMeleeTrailEffect() {
    if (!m_meleeTrailEffect.IsValid())
        return;
    m_meleeTrailEffect = RsRef<Effect>();
    m_meleeTrailJoint = Name();
    EndWeaponEffect(m_meleeTrailHandle, EffectEnd::kImmediately);
}

// The shown flag is set before the early returns, so when no effect can be spawned yet, a later
// SetMeleeTrail with a different effect tries again.
void CoWeapon::ShowMeleeTrail() {
    m_meleeTrailShown = true;
    if (!m_meleeTrailHandle.IsNull())
        return;
    // An effect given through SetMeleeTrail takes precedence over the weapon's own trailEffect.
    const RsRef<Effect>& effect = m_meleeTrailEffect.IsValid() ? m_meleeTrailEffect : trailEffect;
    Transform at;
    if (!effect.IsValid() || !GetMeleeTrailTransform(at))
        return;
    const EntityWorld* world = World();
    m_meleeTrailHandle =
        SpawnEffect(GetEntity(), int32_t(world != nullptr ? world->Index() : 0), effect, at.position, at.rotation);
}

void CoWeapon::SetMeleeTrailPlaying(bool playing) {
    EffectManager* effects = EffectManager::Get();
    EffectInstance* trail = effects != nullptr ? effects->Resolve(m_meleeTrailHandle) : nullptr;
    if (trail == nullptr)
        return;
    if (playing)
        trail->Start();
    else
        trail->Stop();
}

void CoWeapon::SetMeleeTrailEffect(const RsRef<Effect>& effect) {
    m_meleeHitEffect = meleeTrailEffectRemapTable.Lookup(effect);
}

// The joint is looked up on the holder's skeleton, not the weapon's; without a joint, a skeleton
// or a match, the weapon's own transform is used.
bool CoWeapon::GetMeleeTrailTransform(Transform& out) const {
    const Name& joint = m_meleeTrailJoint.IsEmpty() ? GetAttachJoint() : m_meleeTrailJoint;
    CoSkeleton* skeleton = CoSkeleton::Of(GetHolder());
    if (!joint.IsEmpty() && skeleton != nullptr && skeleton->GetJointWorldTransform(joint, out))
        return true;
    return GetOwnTransform(out);
}

}  // namespace Yx
