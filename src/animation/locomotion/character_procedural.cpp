// CoLocomotionCharacter's procedural side: the foot IK node with its level
// of detail, the ground alignment of the root, the head tracking weight and
// the footsteps the foot IK reports (effects by surface, sounds, water
// sounds, dash explosions).
//
// In the Game world the level of detail reads no camera: cameras are each
// peer's own, and the foot IK pose, planted feet, footstep effects and
// explosions are simulation. There the probe counts the character as seen
// at full size; other worlds ask the cameras.
#include <cmath>

#include "animation/blend_node_adjust.h"
#include "animation/blend_node_foot_ik.h"
#include "animation/blend_node_look_at.h"
#include "animation/blend_stack.h"
#include "animation/locomotion/co_locomotion_character.h"
#include "animation/locomotion/locomotion_seams.h"
#include "audio/audio_manager.h"
#include "audio/sound_instance.h"
#include "effects/effect.h"
#include "effects/effect_manager.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "physics/character/co_physics_character.h"
#include "physics/terrain/physical_material_type.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/physics_world_seams.h"

namespace Yx {

namespace {

constexpr float kProceduralBlendOut = 0.1f;  // seconds
constexpr float kHeadFadeIn = 0.5f;
constexpr float kHeadFadeOut = 2.0f;
constexpr float kFootIKFade = 0.1f;
// Thresholds for the size the camera probe reports, each multiplied by footIKLODScale. At a scale
// of 1, a visible character of size 0.3 gets full IK, one of 0.15 keeps the node's weight with IK
// off, and one of 0.05 has the node faded out.
constexpr float kActiveSize = 0.2f;
constexpr float kWeightedSize = 0.1f;
// Compared with the squared horizontal speed, so the limit is a speed of 0.1. The two blends below
// are fractions applied per update, not per second.
constexpr float kStillSpeedSquared = 0.01f;
constexpr float kStillBlend = 0.5f;
constexpr float kMovingBlend = 0.1f;
// Both water values are depths measured downward from the water plane, and they are compared with
// the entity's own height rather than the foot's.
constexpr float kWaterStepDepth = 0.25f;
constexpr float kWaterBand = 0.1f;
constexpr int32_t kFallbackMaterial = 2;
constexpr int32_t kHiddenFootstepKinds = 0x400;
const vec3 kUp{0.0f, 1.0f, 0.0f};
const vec3 kPitchAxis{-1.0f, 0.0f, 0.0f};
const vec3 kRollAxis{0.0f, 0.0f, 1.0f};

// The water plane of the level under the physics world; false without one.
bool WaterPlane(const KitPhysicsWorld* world, float& height) {
    const PhysicsTileManager* tiles = world != nullptr ? world->GetTileManager() : nullptr;
    return tiles != nullptr && tiles->GetWaterPlaneHeight(&height);
}

}  // namespace

// Adds a foot IK node when the stance and the settings allow it, otherwise stops the current one.
// With footIKFootStepsOnly the node is still added, with IK off, because UpdateFootsteps reads its
// steps from it.
void CoLocomotionCharacter::UpdateFootIK(const Stance* stance, BlendStack& stack) {
    if (!m_attached && !disableFootIK && !legIKs.IsEmpty() && stance != nullptr && stance->enableLegIK) {
        auto* node = new BlendNode_FootIK(legIKs, alignAnkles, GetEntity());
        node->SetIKEnabled(!footIKFootStepsOnly);
        node->SetDebugFootsteps(debugFootSteps);
        node->SetDeleteListener(this);
        // AddNode deletes a node the stack refuses, so the pointer may be stored only on success.
        if (AddNode(stack, node, kAP_FootIK, 0.0f, kProceduralBlendOut))
            m_footIKNode = node;
        return;
    }
    // StopOwnNode accepts null and leaves the pointer as it is, so the pointer has to be cleared
    // here.
    StopOwnNode(stack, m_footIKNode);
    m_footIKNode = nullptr;
}

// Adds an adjust node for the root joint alone. It starts without an offset from here;
// UpdateProcedural computes the tilt and writes it on later updates.
void CoLocomotionCharacter::UpdateGroundAlignment(BlendStack& stack) {
    if (!m_attached && alignToGround) {
        const Name root = BlendNode_Control::RootJointName();
        auto* node = new BlendNode_Adjust(1, &root, 1);
        node->SetDeleteListener(this);
        if (AddNode(stack, node, kAP_RootAdjust, 0.0f, kProceduralBlendOut))
            m_alignmentNode = node;
        return;
    }
    StopOwnNode(stack, m_alignmentNode);
    m_alignmentNode = nullptr;
}

// Runs head tracking, the foot IK level of detail and the ground tilt in turn. The tilt comes
// last, and its early return skips nothing else.
void CoLocomotionCharacter::UpdateProcedural(BlendStack& stack) {
    if (m_headLookNode != nullptr) {
        // An idle clip can forbid head tracking while it plays; TickIdles records that choice when
        // it picks the clip.
        if ((m_idleNode == nullptr || m_idleAllowsHeadTracking) && FacingModeOf(kKind_LookAt) != kFacing_None) {
            stack.SetNodeWeight(m_headLookNode, kHeadFadeIn, 1.0f);
            m_headLookNode->SetTargetPosition(GetLookAtPosition());
        } else {
            // The target is left where it was, so the head eases away from its last look position
            // over the longer fade.
            stack.SetNodeWeight(m_headLookNode, kHeadFadeOut, -1.0f);
        }
    }

    CoPhysics* physics = Physics();
    // Counts down even without a node and may go below zero, so a node added after a long gap is
    // probed on the next update.
    --m_footIKCountdown;
    if (m_footIKNode != nullptr && m_footIKCountdown <= 0) {
        m_footIKCountdown = kFootIKProbeTicks;
        m_cameraVisible = false;
        // If neither branch below fills these in, the character counts as unseen with a size of
        // -1, which turns IK off and fades the node out for any non-negative scale.
        float size = -1.0f;
        const EntityWorld* world = GetEntity()->GetWorld();
        if (world != nullptr && world->Index() == WORLD_Game) {
            // Cameras are machine-local: the simulated pose never reads them.
            m_cameraVisible = true;
            size = 1.0f;
        } else if (physics != nullptr && world != nullptr && GetLocomotionSeams().probeCameras != nullptr) {
            Box3 local;
            physics->GetLocalAabb(local);
            GetLocomotionSeams().probeCameras(*world, Box3::TransformBounds(local, physics->GetAbsMatrix()), size,
                                              m_cameraVisible);
        }
        const bool active = m_cameraVisible && size > kActiveSize * footIKLODScale;
        // Replaces the value set in UpdateFootIK, so footIKFootStepsOnly has to be tested again
        // here or a visible character would get IK.
        m_footIKNode->SetIKEnabled(active && !footIKFootStepsOnly);
        stack.SetNodeWeight(m_footIKNode, kFootIKFade, active || size > kWeightedSize * footIKLODScale ? 1.0f : -1.0f);
    }

    if (!alignToGround || physics == nullptr)
        return;
    const vec3 velocity = physics->GetVelocity();
    // A character that stands still moves halfway to the new normal on each update, a moving one
    // only a tenth, so uneven ground shakes a runner less.
    const float f = velocity.x * velocity.x + velocity.z * velocity.z <= kStillSpeedSquared ? kStillBlend : kMovingBlend;
    // Without ground support the target is the smoothed normal itself, so the blend changes
    // nothing and the last tilt holds through a jump or fall.
    vec3 target = m_smoothedNormal;
    if (const CoPhysicsCharacter* character = PhysicsCharacter(); character != nullptr && character->IsSupported())
        target = character->GetSupportNormal();
    // Example at rest: from (0.6, 0.8, 0) towards (0, 1, 0) with f = 0.5 gives (0.3, 0.9, 0). The
    // result is not normalized.
    m_smoothedNormal = m_smoothedNormal * (1.0f - f) + target * f;
    // The conjugate turns the world normal into the character's own frame, so pitch and roll
    // follow the way it faces.
    const vec3 local = quat::Rotate(m_smoothedNormal, physics->GetAbsOrientation().Conjugate());
    const float pitch = SignedAngleAroundAxis(kUp, local, kPitchAxis);
    const float roll = SignedAngleAroundAxis(kUp, local, kRollAxis);
    // The angles are in degrees until here. With alignmentScale at 0.5, a slope pitch of 20
    // degrees tilts the root by 10.
    const quat q = quat::FromAxisAngle(kPitchAxis, DegToRad(alignmentScale * pitch)) *
                   quat::FromAxisAngle(kRollAxis, DegToRad(alignmentScale * roll));
    if (m_alignmentNode != nullptr)
        m_alignmentNode->SetJointOffset(BlendNode_Control::RootJointName(), vec3(), q);
    // The IK node gets the same rotation as the alignment node, so both work from one root tilt.
    if (m_footIKNode != nullptr)
        m_footIKNode->SetRootAdjust(q);
}

// Turns each step reported by the foot IK node into effects, sounds and explosions. Without that
// node there are no steps, even if the other settings are on.
void CoLocomotionCharacter::UpdateFootsteps() {
    Entity* entity = GetEntity();
    if (m_footIKNode == nullptr || !footIKFootSteps || legIKs.IsEmpty() || entity == nullptr)
        return;
    CoPhysics* physics = Physics();
    const CoPhysicsCharacter* character = PhysicsCharacter();
    const KitPhysicsWorld* world = physics != nullptr ? physics->GetKitWorld() : nullptr;
    const int32_t worldIndex = entity->GetWorld() != nullptr ? int32_t(entity->GetWorld()->Index()) : 0;
    const quat rotation = physics != nullptr ? physics->GetAbsOrientation() : quat::Identity();
    const EffectTable* table = footstepEffects.IsValid() ? footstepEffects.Get() : nullptr;
    AudioManager* audio = AudioManager::Get();
    const LocomotionSeams& seams = GetLocomotionSeams();
    // With IK on, the node has put the feet on the ground it traced.
    const bool feetOnGround = m_footIKNode->IKEnabled();

    for (uint32_t i = 0; i < m_footIKNode->LegCount(); ++i) {
        const BlendNode_FootIK::LegState& state = m_footIKNode->GetLegState(i);
        if (!state.footstep)
            continue;
        const LegSetup& leg = m_footIKNode->Leg(i);
        vec3 p = state.plantPosition;
        float ground = 0.0f;
        // With IK off the plant position may lie above or below the ground, so its height is taken
        // from the physics world. If no ground is found, the position stays as the node gave it.
        if (!feetOnGround && (leg.triggerFX || leg.triggerSound) && world != nullptr &&
            world->GetGroundHeight(p, &ground))
            p.y = ground;

        if (leg.triggerFX && table != nullptr) {
            int32_t material = physics != nullptr ? int32_t(physics->GetPhysicalMaterial()) : 0;
            // The surface is looked up in order: the body's own material, then the one the
            // character stands on, then the world's at the foot. Each later source is asked only
            // when the earlier one gave nothing usable.
            if (material == kPMT_None || material == int32_t(CoPhysics::kNoWater))
                material = character != nullptr ? character->GetSupportMaterial() : 0;
            if (material == 0 && world != nullptr)
                material = world->GetMaterialAt(p);
            const EffectRef* entry = table->EffectFor(material);
            if (entry == nullptr)
                entry = table->EffectFor(kFallbackMaterial);
            if (entry != nullptr) {
                const RsRef<Effect> effect(entry->Value());
                // m_cameraVisible comes from the last probe in UpdateProcedural, so it can be
                // several ticks old.
                if (m_cameraVisible)
                    m_footstepEffect = SpawnEffect(entity, worldIndex, effect, p, rotation);
                else if (EffectManager* effects = EffectManager::Get())
                    m_footstepEffect = effects->CreateEffect(effect, p, 1.0f, rotation, worldIndex, entity,
                                                             kHiddenFootstepKinds, 1.0f, true);
            }
        }

        if (leg.triggerSound && audio != nullptr) {
            if (useWaterSounds) {
                CoTransform* transform = entity->GetCoTransform();
                const float y = transform != nullptr ? transform->GetAbsPosition().y : 0.0f;
                float water = 0.0f;
                if (WaterPlane(world, water)) {
                    const float l1 = water - kWaterStepDepth;
                    const float l0 = l1 - kWaterBand;
                    const float prev = m_previousWaterHeight;
                    const SoundCue* cue = nullptr;
                    // Example with water at 10: l1 is 9.75 and l0 is 9.65. Dropping from 10 to 9.5
                    // plays the enter cue, staying at 9.5 the step cue, rising to 9.7 the step cue
                    // again, and going on to 9.8 the exit cue. The band between the limits keeps
                    // small height changes from alternating enter and exit.
                    if (y < l0)
                        cue = prev >= l0 ? &enterWaterSound : &waterStepSound;
                    else if (prev < l0)
                        cue = &waterStepSound;
                    else if (y >= l1 && prev < l1)
                        cue = &exitWaterSound;
                    if (cue != nullptr && cue->IsValid())
                        audio->PlaySound3D(p, *cue);
                }
                // Holds the entity's height at the last sounding step and is updated inside the
                // loop. A second foot landing in the same tick therefore sees no crossing, so
                // enter and exit cues are not doubled.
                m_previousWaterHeight = y;
            }
            // This plays in addition to any water cue above.
            const SoundCue& cue = dashing ? dashFootstepSound : footstepSound;
            if (cue.IsValid()) {
                const SoundHandle handle = audio->PlaySound3D(p, cue);
                // The handle may not resolve to an instance, in which case the parameters are
                // skipped.
                if (SoundInstance* sound = ResolveSound(handle)) {
                    Entity* local = seams.localPlayerEntity != nullptr ? seams.localPlayerEntity() : nullptr;
                    sound->SetParameter(m_playerParameter, local == entity ? 1.0f : 0.0f);
                    const float top = GetMaxSpeed(1.0f);
                    const float speed = physics != nullptr ? physics->GetVelocity().Length() : 0.0f;
                    // Speed as a share of the top speed, so 5 out of 10 gives 0.5. A top speed of
                    // zero gives 0 instead of a division by zero.
                    sound->SetParameter(m_mechSpeedParameter, top > 0.0f ? speed / top : 0.0f);
                }
            }
        }

        // Depends only on a reported step, not on the leg's effect or sound triggers.
        if (footStepExplosions && seams.makeExplosion != nullptr)
            seams.makeExplosion(*entity, p, footStepExplosion, 1.0f);
    }
}

}  // namespace Yx
