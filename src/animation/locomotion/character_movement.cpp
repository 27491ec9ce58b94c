// CoLocomotionCharacter's tick: the movement update (speeds, cross-fade
// weights, stop clips), the turning (turn clips in place or while moving,
// the body's rotation handed to the physics) and the movement sounds.
#include <cmath>

#include "animation/blend_node_blend.h"
#include "animation/blend_node_foot_ik.h"
#include "animation/blend_node_motion.h"
#include "animation/blend_stack.h"
#include "animation/locomotion/co_locomotion_character.h"
#include "audio/audio_manager.h"
#include "audio/sound_instance.h"
#include "core/math_util.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "physics/character/co_physics_character.h"

namespace Yx {

namespace {

// Compared with a squared length, so it stands for a speed of 0.01.
constexpr float kStoppedVelocitySquared = 1e-4f;
constexpr float kWantsMoveSpeed = 0.01f;
// About 8 degrees: a body closer than this to its wanted facing needs no turn.
constexpr float kFacedCosine = 0.99f;
constexpr float kTurnEndPhase = 0.9f;
constexpr float kDegreesPerRadian = 57.29578f;
constexpr float kFullFade = 0.99999f;
// Phase offsets around a stop clip's mark, both ends excluded: a mark at 0.5 accepts phases
// between 0.45 and 0.6.
constexpr float kStopWindowBefore = -0.05f;
constexpr float kStopWindowAfter = 0.1f;
constexpr float kStopBlend = 0.1f;

float Magnitude(float v) { return v < 0.0f ? -v : v; }

// speed with the sign of dot, raised to at least minimum in size.
float Signed(float speed, float dot, float minimum) {
    // A dot of 0 counts as positive. With minimum 0.5, speed 2 and dot -0.3 give -2, while speed
    // 0.1 and the same dot give -0.5.
    float s = dot >= 0.0f ? speed : -speed;
    if (Magnitude(s) < minimum)
        s = dot >= 0.0f ? minimum : -minimum;
    return s;
}

vec3 WorldAxis(Entity* entity, const vec3& axis) {
    CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    return transform != nullptr ? quat::Rotate(axis, transform->GetAbsOrientation()) : axis;
}

void PlayAt(Entity* entity, const SoundCue& cue) {
    AudioManager* audio = AudioManager::Get();
    CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    if (audio != nullptr && transform != nullptr && cue.IsValid())
        audio->PlaySound3D(transform->GetAbsPosition(), cue);
}

}  // namespace

// A negative index means that no request applies; that and an index past the list both fall back
// to the default mode of this kind.
int32_t CoLocomotionCharacter::FacingModeOf(int32_t kind) const {
    const int32_t best = GetBestFacingRequest(kind);
    if (best >= 0 && uint32_t(best) < LookRequests().Count())
        return LookRequests()[uint32_t(best)].mode;
    return GetDefaultFacingMode(kind);
}

void CoLocomotionCharacter::LockPlantedFeet(bool lock) {
    if (m_footIKNode != nullptr && lockPlantedFoot)
        m_footIKNode->SetLockPlanted(lock);
}

// Works on a copy of the physics orientation and writes it back only when TurnTowardFacing returns
// true.
void CoLocomotionCharacter::TurnBody(float dt) {
    CoPhysics* physics = Physics();
    if (physics == nullptr)
        return;
    quat orientation = physics->GetAbsOrientation();
    float angle = 0.0f;
    if (TurnTowardFacing(orientation, dt, angle))
        physics->SetAbsOrientationV(orientation);
}

// Lets go of the turn node while the stack fades it. The listener is removed first, so this
// character gets no callback for a node it no longer tracks, and the root motion flags are cleared
// so the fading clip stops driving the body. m_turnDirection and m_turnClipActive are left to the
// callers.
void CoLocomotionCharacter::FadeOutTurnNode(BlendStack& stack) {
    if (m_turnNode == nullptr)
        return;
    if (m_turnNode->GetDeleteListener() == this)
        m_turnNode->SetDeleteListener(nullptr);
    m_turnNode->SetRootMotionFlags(0);
    stack.FadeOutNode(m_turnNode, turnBlendOutTime > 0.0f ? turnBlendOutTime : 0.0f);
    m_turnNode = nullptr;
}

void CoLocomotionCharacter::Tick(float dt) {
    if (ProcessDestructionRequest() || !m_active)
        return;
    CoLocomotionAnimation::Tick(dt);
    Entity* entity = GetEntity();
    CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    const bool attached = transform != nullptr && transform->GetParent() != nullptr;
    if (attached != m_attached)
        OnAttachmentChanged(attached);
    SelectFacingRequests();
    BlendStack* stack = Stack();
    // Starts as true, so a character without a blend stack makes no footsteps.
    bool notMoving = true;
    if (stack != nullptr) {
        UpdateProcedural(*stack);
        notMoving = UpdateLocomotion(dt, *stack);
    }
    if (!notMoving)
        UpdateFootsteps();
    TickThrottleSound();
}

void CoLocomotionCharacter::TickThrottleSound() {
    AudioManager* audio = AudioManager::Get();
    CoTransform* transform = GetEntity() != nullptr ? GetEntity()->GetCoTransform() : nullptr;
    if (!throttleSound.IsValid() || audio == nullptr || transform == nullptr)
        return;
    const vec3 position = transform->GetAbsPosition();
    // While the handle resolves, the running sound follows the throttle and the position. Once it
    // no longer resolves, the sound is started anew, and its parameter is first set on a later
    // tick.
    if (SoundInstance* sound = ResolveSound(m_throttleSoundHandle)) {
        sound->SetParameter(throttleSound.GetParameterIndex("throttle"), GetThrottle().Length());
        sound->Set3DPosition(position);
    } else {
        m_throttleSoundHandle = audio->PlaySound3D(position, throttleSound);
    }
}

// Returns true when the character is not moving, which is also the answer without an entity or
// physics. Each tick either runs the moving branch or goes through stopping and turning.
bool CoLocomotionCharacter::UpdateLocomotion(float dt, BlendStack& stack) {
    Entity* entity = GetEntity();
    CoPhysics* physics = Physics();
    if (entity == nullptr || physics == nullptr)
        return true;
    CoPhysicsCharacter* physChar = RTTICast<CoPhysicsCharacter>(physics);

    // An attached character takes its axes, facing, throttle and target speed from the locomotion
    // character at the top of its parent chain, if there is one. Its velocity still comes from its
    // own physics.
    CoLocomotionCharacter* driver = this;
    if (m_attached) {
        CoTransform* top = physics;
        while (top->GetParent() != nullptr)
            top = top->GetParent();
        if (CoLocomotionCharacter* carrier = Of(top->GetEntity()))
            driver = carrier;
    }
    Entity* driverEntity = driver->GetEntity();
    const vec3 fwd = WorldAxis(driverEntity, vec3(0.0f, 0.0f, 1.0f));
    // Local -X serves as the right side: UpdateTurning picks kDIRECTION_Right when the wanted
    // facing has no negative part along it.
    const vec3 side = WorldAxis(driverEntity, vec3(-1.0f, 0.0f, 0.0f));
    const vec3 desired = driver->GetFacingDirection(kKind_Body);
    const vec3 throttle = driver->GetThrottle();
    const float speed = throttle.Length();
    // A throttle shorter than kEpsilon is left undivided, which avoids dividing by zero; both dots
    // then come out at or near 0.
    const vec3 dir = speed - kEpsilon >= 0.0f ? throttle * (1.0f / speed) : throttle;
    const float facingDot = vec3::Dot(desired, fwd);
    const float fwdDot = vec3::Dot(fwd, dir);
    const float sideDot = vec3::Dot(side, dir);
    const float target = driver->GetMaxSpeed(speed);
    const float velSq = physics->GetVelocity().LengthSquared();
    const bool notMoving = m_motionNode == nullptr || velSq < kStoppedVelocitySquared;
    const bool wantsMove = m_motionNode != nullptr && Magnitude(target) > kWantsMoveSpeed;
    // A smaller cosine is a wider angle, hence the <=. If the limit were 0 (90 degrees), a facing
    // 120 degrees off, with dot -0.5, would need a turn.
    const bool turnNeeded =
        (m_turnNode != nullptr && mustCompleteTurns) || (m_movingTurnLimit && facingDot <= m_movingTurnCos);
    const int32_t mode = driver->FacingModeOf(kKind_Body);

    if (physChar != nullptr && !physChar->IsHovering()) {
        const uint32_t tick = entity->GetWorld() != nullptr ? entity->GetWorld()->ElapsedTicks() : 0;
        // Compares with the last moving tick before that is updated below; the other order would
        // make the difference 0 and silence the starting sound.
        if (!notMoving && tick - m_lastMovingTick >= kStartingSoundTicks)
            PlayAt(entity, startingMovementSoundCue);
        else if (turnNeeded)
            PlayAt(entity, hardTurnSoundCue);
        if (!notMoving)
            m_lastMovingTick = tick;
    }

    bool fadeOut = false;
    bool turn = true;
    if (wantsMove) {
        // Starting from rest also requires the body to face within m_movementCos; a character
        // already moving is held back only by turnNeeded.
        if (turnNeeded || (notMoving && facingDot < m_movementCos)) {
            fadeOut = true;
        } else {
            LockPlantedFeet(true);
            if (!m_attached)
                TurnBody(dt);
            const float fwdSpeed = Signed(target, fwdDot, minSpeed);
            const float sideSpeed = Signed(target, sideDot, minSpeed);
            stack.SetNodeWeight(m_locomotionNode, movementBlendInTime, 1.0f);
            // A negative speed reaches the motion node only when it has backward clips and the
            // facing is not tied to the owner; otherwise its size alone is used.
            if (!m_motionNode->BackwardClips().IsEmpty() && mode != kFacing_Owner)
                m_motionNode->SetSpeed(fwdSpeed);
            else
                m_motionNode->SetSpeed(Magnitude(fwdSpeed));
            float w = 1.0f;
            if (m_strafeNode != nullptr && mode != kFacing_Owner) {
                m_strafeNode->SetSpeed(sideSpeed);
                // Shares the weight by how far the throttle points along the body's axis: 60
                // degrees off gives 0.5 to each child, straight sideways gives child 1 everything.
                // Without a strafe node w stays 1.
                w = Magnitude(fwdDot) < 1.0f ? Magnitude(fwdDot) : 1.0f;
            }
            if (m_locomotionNode != nullptr) {
                m_locomotionNode->SetChildWeight(0, w);
                m_locomotionNode->SetChildWeight(1, 1.0f - w);
            }
            turn = false;
        }
    } else {
        fadeOut = UpdateStopping(turnNeeded, stack);
    }
    if (turn) {
        // A character whose stance built no locomotion blend has none to fade.
        if (fadeOut && m_locomotionNode != nullptr)
            stack.SetNodeWeight(m_locomotionNode, movementBlendOutTime, -1.0f);
        UpdateTurning(dt, stack, wantsMove, notMoving, facingDot, vec3::Dot(side, desired), velSq, mode);
        // Tested after UpdateTurning, which may have just started a clip. Such a clip carries root
        // rotation, so turning the body here as well would rotate it twice.
        if (!m_attached && !m_turnClipActive)
            TurnBody(dt);
    }

    // Copies the carrier's phases so that both characters step together; a node is skipped unless
    // both have it.
    if (m_attached && driver != this) {
        if (m_locomotionNode != nullptr && driver->m_locomotionNode != nullptr)
            m_locomotionNode->SetPhase(driver->m_locomotionNode->GetPhase());
        if (m_motionNode != nullptr && driver->m_motionNode != nullptr)
            m_motionNode->SetPhase(driver->m_motionNode->GetPhase());
        if (m_strafeNode != nullptr && driver->m_strafeNode != nullptr)
            m_strafeNode->SetPhase(driver->m_strafeNode->GetPhase());
    }
    return notMoving;
}

// True: the locomotion fades out before the turning.
bool CoLocomotionCharacter::UpdateStopping(bool turnNeeded, BlendStack& stack) {
    // A stop clip needs the locomotion fully faded in and no turn or stop node present. The null
    // test on m_motionNode has to precede its use below.
    if (turnNeeded || !m_hasStopClips || m_turnNode != nullptr || m_stopNode != nullptr || m_motionNode == nullptr ||
        stack.GetNodeFade(m_locomotionNode) < kFullFade)
        return true;
    const float last = m_motionNode->GetSpeed();
    // Too slow for a stop clip. The fade is started here, so false keeps the caller from asking
    // for it again. With minMovingStopSpeed 0.5 and a forward speed of 4, a last speed of 1.5 ends
    // here.
    if (!(last > minMovingStopSpeed * GetForwardSpeed())) {
        stack.SetNodeWeight(m_locomotionNode, movementBlendOutTime, -1.0f);
        return false;
    }
    const float phase = m_motionNode->GetPhase();
    const RsRef<AnimResource>* clip = nullptr;
    // The loop runs to the end, so where windows overlap the last match wins.
    for (const Stance::StopAnim& stop : m_current->stopAnims) {
        const float offset = phase - stop.Get<0>();
        if (kStopWindowBefore < offset && offset < kStopWindowAfter)
            clip = &stop.Get<1>();
    }
    // No mark is near this phase. Nothing is faded, so the locomotion plays on and a later tick
    // can try again when the phase reaches a window.
    if (clip == nullptr)
        return false;
    auto* node = new BlendNode_Control(*clip, false, BlendNode_Control::RootJointName(),
                                       BlendNode_Control::kRootMotionAll);
    node->SetDeleteListener(this);
    if (AddNode(stack, node, kAP_Turn, kStopBlend, kStopBlend))
        m_stopNode = node;
    stack.SetNodeWeight(m_locomotionNode, movementBlendOutTime, -1.0f);
    return false;
}

// Ends, keeps or starts a turn clip, in that order. When it starts none, m_turnClipActive decides
// whether the caller turns the body directly.
void CoLocomotionCharacter::UpdateTurning(float dt, BlendStack& stack, bool wantsMove, bool notMoving,
                                          float facingDot, float sideDesired, float velSq, int32_t mode) {
    if (!wantsMove)
        LockPlantedFeet(false);
    if (m_turningSuppressed || facingDot >= kFacedCosine) {
        if (m_turnNode != nullptr) {
            LockPlantedFeet(false);
            FadeOutTurnNode(stack);
            m_turnDirection = kDIRECTION_None;
        }
        return;
    }
    // Fades the clip before its end, since it is created as looping. A turn still unfinished gets
    // its next clip on a later tick.
    if (m_turnClipActive && m_turnNode != nullptr && m_turnNode->GetPhase() > kTurnEndPhase) {
        LockPlantedFeet(false);
        FadeOutTurnNode(stack);
        return;
    }
    // A wanted facing straight behind has a side part of 0 and turns right.
    const int32_t newDir = sideDesired >= 0.0f ? kDIRECTION_Right : kDIRECTION_Left;
    const bool dirChanged = newDir != m_turnDirection;
    const bool inPlace = notMoving || !m_hasMovingTurnClips || velSq < minMovingTurnSpeed * minMovingTurnSpeed;
    const float now = Now();
    // Placed after the two endings above, so a running turn can still finish in this mode, but no
    // new one starts.
    if (mode == kFacing_None)
        return;
    // A running turn is replaced only when the side has changed and turns may be cut short.
    if (m_turnNode != nullptr && (!dirChanged || mustCompleteTurns))
        return;
    // Despite its name, the value acts as a wait: with 2 and a last moving turn at time 10, the
    // next starts after 12.
    if (!inPlace && now <= m_lastMovingTurnTime + maxMovingTurnFrequency)
        return;
    FadeOutTurnNode(stack);
    m_turnDirection = newDir;
    // Cleared before the search, so that if no clip is found below, the caller falls back to
    // TurnBody.
    m_turnClipActive = false;

    // Rounding can push the dot of two unit vectors slightly outside [-1, 1], where the arc cosine
    // is undefined.
    const float clamped = facingDot < -1.0f ? -1.0f : (facingDot > 1.0f ? 1.0f : facingDot);
    const float angle = RadToDeg(Acos(clamped));
    const Stance::ClipList* list;
    if (inPlace) {
        if (angle < loopingTurnAngle || !m_hasTurnClips)
            return;
        list = newDir == kDIRECTION_Left ? &m_current->turnLeftAnims : &m_current->turnRightAnims;
    } else {
        if (!m_hasMovingTurnClips)
            return;
        list = newDir == kDIRECTION_Left ? &m_current->movingTurnLeftAnims : &m_current->movingTurnRightAnims;
    }
    for (const RsRef<AnimResource>& clip : *list) {
        const AnimResource* resource = clip.IsValid() ? clip.Get() : nullptr;
        if (resource == nullptr)
            continue;
        // The clip's turn in degrees per second; a pass turns duration times it.
        const float degreesPerSecond = Magnitude(resource->RotationSpeed()) * kDegreesPerRadian;
        // Takes the first clip whose single pass covers the angle, so list order matters. A clip
        // of 0.5 seconds at 180 degrees per second turns 90: enough for 60, not for 120.
        if (!(resource->Duration() * degreesPerSecond >= angle))
            continue;
        auto* node = new BlendNode_Control(clip, true, BlendNode_Control::RootJointName(),
                                           BlendNode_Control::kRootMotionRotation);
        node->SetDeleteListener(this);
        if (inPlace) {
            // Aims to close the angle within this tick, capped by the turn rate. For 90 degrees,
            // dt 0.1 and a turn rate of 360, 900 is cut to 360; a clip turning 180 per second then
            // gets scale 2.
            float rate = dt > 0.0f ? angle / dt : GetTurnRate();
            if (GetTurnRate() < rate)
                rate = GetTurnRate();
            if (dt > 0.0f && 180.0f / dt < rate)
                rate = 180.0f / dt;
            node->SetRootMotionScales(node->TranslationScale(),
                                      degreesPerSecond > 0.0f ? rate / degreesPerSecond : 1.0f);
        } else {
            m_lastMovingTurnTime = now;
        }
        // Only a node the stack accepted is tracked; otherwise m_turnClipActive stays false and
        // the body turns without a clip.
        if (AddNode(stack, node, kAP_Turn, turnBlendInTime, turnBlendOutTime)) {
            m_turnNode = node;
            m_turnClipActive = true;
            LockPlantedFeet(false);
        }
        return;
    }
}

}  // namespace Yx
