// The death and knock-down states: DeathAnim, Ragdoll (physical or an
// animated flail, getting a survivor back up), DeathExplosion and DeathIdle.
//
// Lock-step: the directional picks, the playback speed and the dismembered
// parts draw from the owner's GetRNG in the documented order; choosing a
// Ragdoll frees no ragdoll, only its enter may free one.
#include <algorithm>
#include <cmath>

#include "animation/animation_actions.h"
#include "animation/blend_node_control.h"
#include "animation/blend_node_pose.h"
#include "animation/blend_stack.h"
#include "animation/co_ragdoll.h"
#include "animation/co_skeleton.h"
#include "animation/locomotion/co_locomotion_character.h"
#include "animation/stance.h"
#include "core/math_util.h"
#include "core/quat.h"
#include "core/random_generator.h"
#include "game/combat/co_damageable_states.h"
#include "game/combat/combat_physics.h"
#include "game/combat/explosion.h"
#include "navigation/co_locomotion.h"
#include "object/entity/action.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/reflection/any.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"
#include "physics/character/co_physics_character.h"
#include "physics/components/co_physics.h"
#include "physics/components/co_physics_rigid_body.h"
#include "physics/world/collision_layers.h"
#include "render/scene/co_render_mesh.h"

namespace Yx {

// Carries out what a body does once it dies or is knocked down. A state's OnEnter works from the
// stored hit: it cuts parts off, halts locomotion, sets up physics and, where clips or waits are
// needed, queues them on the root action. OnThink keeps no timer and so counts on that queue
// having run out: DeathAnim then hides and destroys the entity, while Ragdoll first gets a
// survivor up and then sends it back to idle. Ragdoll also takes further hits while the body is
// down, and its OnExit undoes the physics and the flail. The number of random draws depends on the
// path taken, so moving a draw or a condition around it changes the sequence.
YX_RTTI_DEFINE(CoDamageable::DeathAnim, CoDamageable::BaseState)
YX_RTTI_DEFINE(CoDamageable::Ragdoll, CoDamageable::BaseState)
YX_RTTI_DEFINE(CoDamageable::DeathExplosion, CoDamageable::BaseState)
YX_RTTI_DEFINE(CoDamageable::DeathIdle, CoDamageable::BaseState)

namespace {

constexpr float kHiddenWait = 3.0f;       // seconds a hidden body waits before it goes
// Also the shortest push that gets normalized, and the radius a death explosion must exceed to be
// made.
constexpr float kMinDeathImpulse = 1.0e-5f;    // per component
// A unit push with d.y at 0.9 has a horizontal part of about 0.44, the root of 1 - 0.81. Steeper
// pushes say too little about a heading to turn the body by.
constexpr float kSteepPush = 0.9f;        // |d.y| from which the body keeps its facing
constexpr float kUpwardPush = 0.1f;       // d.y from which a fake ragdoll waits before landing
constexpr float kRagdollWait = 0.5f;      // seconds
constexpr float kMinFlightTime = 1.0f;    // seconds
constexpr float kDeathBlend = 0.1f;            // seconds
constexpr int32_t kDeathPoseLayer = 2;
// Separate from kDeathPoseLayer, so Ragdoll's OnExit can fade the flail out without touching the
// death pose.
constexpr int32_t kFlailLayer = 7;
constexpr const char* kDeathAnimRecord = "CoDamageable::DeathAnim";

// Null when the entity has no physics component, so callers test the result before use.
CoPhysics* DeathPhysicsOf(const Entity& entity) {
    return static_cast<CoPhysics*>(entity.GetCachedComponent(kEntityCache_Physics));
}

void StopDeathThrottle(Entity& entity) {
    if (CoLocomotion* locomotion = CoLocomotion::Of(&entity))
        locomotion->SetThrottle(vec3());
}

// Compares single components, not the length: (0, -3, 2) gives 3. A downward push counts as much
// as an upward one.
float LargestComponent(const vec3& v) { return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}); }

// A mass that can divide an impulse: above 0 and finite.
bool IsUsableMass(float mass) { return mass > 0.0f && std::isfinite(mass); }

// A character body to the fast-debris layer with its phantoms; any other
// physics body keeps its other filter bits.
void MoveToDebrisLayer(CoPhysics& physics, int32_t layer) {
    if (physics.IsA(CoPhysicsCharacter::StaticType()))
        static_cast<CoPhysicsCharacter&>(physics).SetCollisionLayerWithPhantoms(layer);
    else
        physics.SetCollisionLayer(layer);
}

BlendStack* RootBlendStack(Entity& entity) {
    CoSkeleton* skeleton = CoSkeleton::Of(&entity);
    return skeleton != nullptr ? skeleton->GetRootBlendLayers() : nullptr;
}

// Takes ownership of node: it is deleted when there is no stack or the stack refuses it, so a
// caller must not touch the node afterwards.
void AddBlendNode(BlendStack* stack, BlendNode* node, int32_t layer, float blendIn, float blendOut) {
    if (stack == nullptr || !stack->AddNode(node, layer, blendIn, blendOut))
        delete node;
}

// Consumes one random number per call, whatever clip comes back. The sequence therefore depends on
// whether a caller gets here, not on what the stance holds.
Stance::Clip PickDeathClip(const Stance& stance, const ImpactResult& hit, RandomGenerator& rng) {
    return stance.PickDirectionalAnim(hit.primaryDirection, hit.secondaryDirection, rng.Next());
}

}  // namespace

// ---- DeathAnim.

const AttributeList& CoDamageable::DeathAnim::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<DeathAnim, BaseState>([](AttributeDeclarer<DeathAnim>& d) {
        d.Member("Loop", &DeathAnim::loop).SetDefault(Any::Make(false));
        d.Member("DestroyWhenAnimCompletes", &DeathAnim::destroyWhenAnimCompletes).SetDefault(Any::Make(false));
        d.Member("MustBeSupported", &DeathAnim::mustBeSupported).SetDefault(Any::Make(false));
        d.Add(new FiniteAttribute<Range<float>>(MemberOffset<DeathAnim>(&DeathAnim::animPlaybackRange),
                                                "AnimPlaybackRange", kDeathAnimRecord))
            .SetDefault(Any::Make(Range<float>{0.9f, 1.0f}));
    });
}

void CoDamageable::DeathAnim::CopyKeys(const DeathAnim& from) {
    BaseState::CopyKeys(from);
    loop = from.loop;
    destroyWhenAnimCompletes = from.destroyWhenAnimCompletes;
    mustBeSupported = from.mustBeSupported;
    animPlaybackRange = from.animPlaybackRange;
    // Not a declared attribute, but copied too: a state copied after the mesh was hidden goes
    // straight to the destruction in OnThink.
    hidden = from.hidden;
}

bool CoDamageable::DeathAnim::CanEnter(CoDamageable& damageable, const ImpactResult&) const {
    const Entity& entity = *damageable.GetEntity();
    // With this key set, standing on something is the whole test. Skeleton and stance are not
    // looked at, and OnEnter copes with ending up without a clip.
    if (mustBeSupported) {
        const CoPhysicsCharacter* character = CoPhysicsCharacter::Of(&entity);
        return character != nullptr && character->IsSupported();
    }
    const Stance* stance = CurrentStance(entity);
    return CoSkeleton::Of(&entity) != nullptr && stance != nullptr &&
           (stance->HasDirectionalAnims() || stance->breatheAnim.IsValid());
}

void CoDamageable::DeathAnim::OnEnter() {
    BaseState::OnEnter();
    CoDamageable& damageable = Damageable();
    Entity& self = Self();
    // First of up to three users of the generator: the parts, then the directional clip, then the
    // playback speed. The clip draw happens only with a locomotion animation and a stance; the
    // speed draw always happens.
    damageable.DismemberRandomParts(maxJointsToDismember, hit.impulse, hit.damageType);
    RandomGenerator& rng = damageable.GetRNG();

    // Without a locomotion animation the action has no clip and is done at
    // once; the destruction then follows as for a finished clip.
    Stance::Clip clip;
    if (self.GetComponent<CoLocomotionAnimation>() != nullptr) {
        StopDeathThrottle(self);
        if (const Stance* stance = CurrentStance(self)) {
            clip = PickDeathClip(*stance, hit, rng);
            if (!clip.IsValid())
                clip = stance->breatheAnim;
        }
    }
    PlayAnimAction* play = nullptr;
    // loop is ignored here: the clip plays once, since the destruction in OnThink has to follow
    // it. An empty clip gives a duration of 0.
    if (destroyWhenAnimCompletes) {
        const AnimResource* resource = clip.Get();
        play = new PlayAnimAction(clip, 1, resource != nullptr ? resource->Duration() : 0.0f);
    } else {
        play = new PlayAnimAction(clip, loop ? -1 : 1, -1.0f, !loop);
    }
    // Maps the draw onto the playback range: with 0.9 to 1.0, a draw of 2147483648 gives u = 0.5
    // and a speed of 0.95. The highest draws round to u = 1 as a float, so the maximum itself can
    // occur.
    const float u = float(double(rng.Next()) / 4294967296.0);
    play->SetSpeed(animPlaybackRange.min + (animPlaybackRange.max - animPlaybackRange.min) * u);
    GetRootAction()->AddChild(play);

    CoPhysics* physics = DeathPhysicsOf(self);
    if (physics == nullptr)
        return;
    // Drops the motion the body had. A character in the air is then switched to falling, so that
    // it comes down instead of hanging where it died.
    physics->SetVelocity(vec3());
    if (physics->IsA(CoPhysicsCharacter::StaticType())) {
        auto* character = static_cast<CoPhysicsCharacter*>(physics);
        if (!character->IsOnGround())
            character->SwitchToFalling();
    } else if (physics->IsA(CoPhysicsRigidBody::StaticType())) {
        auto* body = static_cast<CoPhysicsRigidBody*>(physics);
        // Read before the move to the debris layer below, which would overwrite the very layer
        // tested here. Bodies that were keyframed or on a fixed or building layer are held in
        // place as keyframed ones.
        const int32_t layer = body->GetCollisionLayer();
        if (body->IsKeyframed() || layer == kLAYER_Fixed || layer == kLAYER_FixedPhysicalOnly ||
            layer == kLAYER_Building)
            body->SetKeyframed(true);
    }
    if (damageable.debrisLayerOnDeath)
        MoveToDebrisLayer(*physics, kLAYER_FastDebris);
}

void CoDamageable::DeathAnim::OnThink(float) {
    if (!destroyWhenAnimCompletes)
        return;
    Entity& self = Self();
    CoRenderMesh* mesh = CoRenderMesh::Of(&self);
    // The first call hides the mesh and queues the wait; the next one finds hidden set and
    // destroys the entity. Without a mesh there is nothing to hide, and the entity goes on the
    // first call.
    if (mesh != nullptr && !hidden) {
        mesh->SetActive(false);
        GetRootAction()->AddChild(new SleepAction(kHiddenWait));
        hidden = true;
        return;
    }
    self.Destroy();
}

// ---- Ragdoll.

const AttributeList& CoDamageable::Ragdoll::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<Ragdoll, BaseState>([](AttributeDeclarer<Ragdoll>& d) {
        d.Member("FakeRagdollOnly", &Ragdoll::fakeRagdollOnly).SetDefault(Any::Make(false));
    });
}

void CoDamageable::Ragdoll::CopyKeys(const Ragdoll& from) {
    BaseState::CopyKeys(from);
    fakeRagdollOnly = from.fakeRagdollOnly;
    // Runtime state, not a declared attribute. pendingGetUp, its companion, is not copied here.
    getUpQueued = from.getUpQueued;
}

bool CoDamageable::Ragdoll::CanEnter(CoDamageable& damageable, const ImpactResult&) const {
    const Entity& entity = *damageable.GetEntity();
    if (!damageable.enableRagdoll)
        return false;
    // A body that already is a ragdoll needs no place and no clip, so the tests below are skipped.
    if (entity.GetComponent<CoRagdoll>() != nullptr)
        return true;
    const CoPhysicsCharacter* character = CoPhysicsCharacter::Of(&entity);
    CoSkeleton* skeleton = CoSkeleton::Of(&entity);
    // The character must be the very physics component that drives the entity, and must be free to
    // move: an attached or immovable one cannot be thrown.
    if (character == nullptr || character != DeathPhysicsOf(entity) || character->GetParent() != nullptr ||
        character->immovable || skeleton == nullptr)
        return false;
    // Only asks: evaluating a candidate never frees a ragdoll.
    if (!fakeRagdollOnly && skeleton->HasRagdollRig() && RagdollPlaceAvailable())
        return true;
    // The backward flail is enough for the animated fall, because OnEnter treats a fall as
    // backward when the stance has no forward flail.
    const Stance* stance = CurrentStance(entity);
    return stance != nullptr && stance->flailBackwardAnim.IsValid();
}

// Works from the member hit, which HandleRepeat swaps for the newer one before calling. It runs
// again for each repeat on a dead body and may cut further parts each time.
void CoDamageable::Ragdoll::ApplyDeathPose() {
    CoDamageable& damageable = Damageable();
    Entity& self = Self();
    damageable.DismemberRandomParts(maxJointsToDismember, hit.impulse, hit.damageType);
    if (CoPhysics* physics = DeathPhysicsOf(self); physics != nullptr && damageable.debrisLayerOnDeath)
        MoveToDebrisLayer(*physics, kLAYER_FastDebris);
    BlendStack* stack = RootBlendStack(self);
    const Stance* stance = CurrentStance(self);
    // The clip is picked before AddBlendNode looks at the stack, so the draw is made even when
    // there is no stack. The plain pose used without directional clips draws nothing.
    if (stance != nullptr && stance->HasDirectionalAnims())
        AddBlendNode(stack, new BlendNode_Control(PickDeathClip(*stance, hit, damageable.GetRNG()), false),
                kDeathPoseLayer, 0.0f, kDeathBlend);
    else if (stack != nullptr)
        AddBlendNode(stack, new BlendNode_Pose(), kDeathPoseLayer, 0.0f, kDeathBlend);
}

void CoDamageable::Ragdoll::OnEnter() {
    BaseState::OnEnter();
    CoDamageable& damageable = Damageable();
    Entity& self = Self();
    // Fixed for the whole of this call; OnThink and HandleRepeat read the live flag instead,
    // because a knocked-down survivor can die while it lies there.
    const bool dead = damageable.dead;
    CoPhysicsCharacter* character = CoPhysicsCharacter::Of(&self);
    const Stance* stance = CurrentStance(self);
    Action* root = GetRootAction();

    // 1: stop; a dead body takes its death pose.
    StopDeathThrottle(self);
    if (dead)
        ApplyDeathPose();

    // 2-3: which way it falls; a backward fall faces the push.
    vec3 d = hit.impulse;
    // A push shorter than the limit stays as it is, which avoids dividing by a length near zero.
    if (d.Length() >= kMinDeathImpulse)
        d.Normalize();
    CoTransform* transform = character != nullptr ? static_cast<CoTransform*>(character) : self.GetCoTransform();
    const vec3 forward =
        transform != nullptr ? quat::Rotate(vec3(0.0f, 0.0f, 1.0f), transform->GetAbsOrientation()) : vec3();
    // A push against the facing makes a backward fall. With forward (0, 0, 1) and d (0, 0, -1) the
    // dot product is -1, so the body goes over backward.
    const bool backward = vec3::Dot(d, forward) < 0.0f || stance == nullptr || !stance->flailForwardAnim.IsValid();
    if (character != nullptr && std::fabs(d.y) < kSteepPush) {
        // Turns the body so that the chosen clip matches the push. If d is (0, 0, 1) and there is
        // no forward flail, v is (0, 0, -1): the body turns its back to the direction it travels
        // and the backward flail fits.
        const vec3 v = backward ? -d : d;
        const vec3 up(0.0f, 1.0f, 0.0f);
        character->SetAbsOrientation(quat::FromAxisAngle(up, DegToRad(SignedAngleAroundAxis(vec3(0.0f, 0.0f, 1.0f), v, up))));
    }

    // 4-6: a physical ragdoll when one can be had, else the animated flail.
    // Entering frees at most one stopped ragdoll.
    CoSkeleton* skeleton = CoSkeleton::Of(&self);
    const bool hasRagdoll = self.GetComponent<CoRagdollCharacter>() != nullptr;
    // The order of the tests matters: FreeOldestStoppedRagdoll comes last, so no ragdoll is given
    // up for a body that cannot become one or already is one.
    const bool real = character != nullptr && !character->refusesRagdoll && skeleton != nullptr &&
                      (hasRagdoll || (!fakeRagdollOnly && FreeOldestStoppedRagdoll()));
    const float mass = character != nullptr ? character->GetMass() : 0.0f;
    // An impulse of (0, 300, 600) on a mass of 100 gives a velocity of (0, 3, 6). It replaces the
    // old velocity and does not add to it.
    if (character != nullptr && LargestComponent(hit.impulse) >= kMinDeathImpulse && IsUsableMass(mass))
        character->SetVelocity(hit.impulse / mass);
    if (real) {
        if (!hasRagdoll)
            if (CoRagdoll* ragdoll = AddCoRagdoll(self))
                ragdoll->SetImpactEffects(damageable.bodyFallEffects);
    } else if (character != nullptr) {
        character->SwitchToFalling();
    }

    // 7: the flail.
    Stance::Clip flail;
    if (stance != nullptr)
        flail = backward && stance->flailBackwardAnim.IsValid() ? stance->flailBackwardAnim : stance->flailForwardAnim;
    if (flail.IsValid() && character != nullptr) {
        if (real) {
            // Time for a throw to return to its starting height, twice the upward speed over
            // gravity. With impulse.y 2000, mass 100 and gravity 10 that is 4 seconds; a flat or
            // downward push would give zero or less and is raised to kMinFlightTime.
            const float gravity = GetCombatPhysics().Gravity().Length();
            float flight = kMinFlightTime;
            if (IsUsableMass(mass) && gravity > 0.0f && std::isfinite(gravity))
                flight = std::max(2.0f * hit.impulse.y / (mass * gravity), kMinFlightTime);
            root->AddChild(new PowerToPoseAction(flail, flight));
        } else {
            // Nothing in the action queue ends this node; OnExit fades its layer out.
            AddBlendNode(RootBlendStack(self), new BlendNode_Control(flail, true), kFlailLayer, kDeathBlend, kDeathBlend);
        }
    }

    // 8-10: the fall, the landing and the way up.
    if (real || d.y > kUpwardPush)
        root->AddChild(new SleepAction(kRagdollWait));
    // Queued after the optional wait above, which gives a body thrown upward half a second to
    // leave the ground before its landing is looked for.
    root->AddChild(new LandedAction(!real));
    if (real) {
        root->AddChild(new SleepAction(kRagdollWait));
    } else if (stance != nullptr) {
        // A forward fall without a forward transition uses the backward one. Only a dead body with
        // neither falls back to a directional clip, and that costs one more random draw.
        Stance::Clip transition;
        if (!backward && stance->flailForwardTransitionAnim.IsValid())
            transition = stance->flailForwardTransitionAnim;
        else if (stance->flailBackwardTransitionAnim.IsValid())
            transition = stance->flailBackwardTransitionAnim;
        else if (dead)
            transition = PickDeathClip(*stance, hit, damageable.GetRNG());
        if (transition.IsValid()) {
            auto* play = new PlayAnimAction(transition, 1, -1.0f, dead);
            // Matches the zero blend-in that OnThink gives the get-up clip, so the two follow each
            // other without a blend.
            if (!dead)
                play->SetBlendOut(0.0f);
            root->AddChild(play);
        }
    }

    // 11: what a survivor gets up with.
    if (dead || stance == nullptr)
        return;
    // Stored rather than queued, so a hit that kills the survivor on the ground can still cancel
    // it in HandleRepeat. If even breatheAnim is empty, OnThink goes straight to idle.
    if (!backward && stance->getUpFromBellyAnim.IsValid())
        pendingGetUp = stance->getUpFromBellyAnim;
    else if (stance->getUpFromBackAnim.IsValid())
        pendingGetUp = stance->getUpFromBackAnim;
    else
        pendingGetUp = stance->breatheAnim;
    getUpQueued = false;
}

void CoDamageable::Ragdoll::OnThink(float) {
    // For a survivor this takes two rounds: the first queues the way up, the second finds
    // pendingGetUp empty and returns to idle. A dead body has nothing pending and stays as it
    // lies.
    if (pendingGetUp.IsValid()) {
        // The stored clip is not handed to GetUpAction; in this branch it only signals that a
        // get-up is due.
        if (Self().GetComponent<CoRagdoll>() != nullptr) {
            GetRootAction()->AddChild(new GetUpAction());
        } else {
            auto* play = new PlayAnimAction(pendingGetUp);
            play->SetBlendIn(0.0f);
            GetRootAction()->AddChild(play);
        }
        pendingGetUp = RsRef<AnimResource>();
        getUpQueued = true;
        return;
    }
    if (!Damageable().dead)
        Damageable().ReturnToIdle(false);
}

bool CoDamageable::Ragdoll::HandleRepeat(const ImpactResult& repeat) {
    // Once the way up has started, the hit is no longer absorbed here.
    if (getUpQueued)
        return false;
    if (Damageable().dead) {
        // ApplyDeathPose reads the member hit, so the repeat is put there for the call and the hit
        // that started the state is restored afterwards.
        ImpactResult first = hit;
        hit = repeat;
        ApplyDeathPose();
        hit = first;
        // A survivor that died on the ground must not get up.
        pendingGetUp = RsRef<AnimResource>();
    }
    if (LargestComponent(repeat.impulse) < kMinDeathImpulse)
        return true;
    // The new push replaces the current velocity, so repeated hits do not build up speed.
    if (CoPhysics* physics = DeathPhysicsOf(Self()); physics != nullptr && IsUsableMass(physics->GetMass()))
        physics->SetVelocity(repeat.impulse / physics->GetMass());
    return true;
}

void CoDamageable::Ragdoll::OnExit() {
    getUpQueued = false;
    Entity& self = Self();
    CoPhysicsCharacter* character = CoPhysicsCharacter::Of(&self);
    // A static character is left as it is. Otherwise the ragdoll character is removed before the
    // switch to the ground state.
    if (character != nullptr && !character->IsPhysStatic()) {
        if (self.GetComponent<CoRagdoll>() != nullptr)
            Component::Destroy(self.GetComponent<CoRagdollCharacter>());
        character->SwitchToState(CoPhysicsCharacter::kPhysOnGround);
    }
    if (CoSkeleton* skeleton = CoSkeleton::Of(&self)) {
        BlendStack* stack = skeleton->GetRootBlendLayers();
        // Layer 7 exists only from a count of 8, and a body that never flailed may have fewer.
        if (stack != nullptr && stack->LayerCount() > uint32_t(kFlailLayer))
            if (BlendLayer* layer = stack->GetLayer(kFlailLayer))
                layer->FadeOutAll(kDeathBlend);
        skeleton->_TracePose();
    }
}

// ---- DeathExplosion.

const AttributeList& CoDamageable::DeathExplosion::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<DeathExplosion, BaseState>([](AttributeDeclarer<DeathExplosion>& d) {
        d.Member("DestroyOnTotalDismember", &DeathExplosion::destroyOnTotalDismember).SetDefault(Any::Make(false));
        d.Member("PlayDeathEffect", &DeathExplosion::playDeathEffect).SetDefault(Any::Make(true));
        d.Member("DeathExplosionData", &DeathExplosion::deathExplosionData);
    });
}

void CoDamageable::DeathExplosion::CopyKeys(const DeathExplosion& from) {
    BaseState::CopyKeys(from);
    destroyOnTotalDismember = from.destroyOnTotalDismember;
    playDeathEffect = from.playDeathEffect;
    deathExplosionData = from.deathExplosionData;
}

// The hit plays no part: the damageable's own flag alone decides.
bool CoDamageable::DeathExplosion::CanEnter(CoDamageable& damageable, const ImpactResult&) const {
    return damageable.explodeOnDeath;
}

void CoDamageable::DeathExplosion::OnEnter() {
    BaseState::OnEnter();
    CoDamageable& damageable = Damageable();
    Entity& self = Self();
    damageable.DismemberRandomParts(maxJointsToDismember, hit.impulse, hit.damageType);
    if (playDeathEffect)
        damageable.PlayDeathEffect();
    CoTransform* transform = self.GetCoTransform();
    // Made before the entity can be destroyed below, as it needs its transform. Without a known
    // attacker the entity itself is named as the cause.
    if (deathExplosionData.radius > kMinDeathImpulse && transform != nullptr) {
        Entity* attacker = damageable.lastAttacker.Get();
        MakeExplosion(self, attacker != nullptr ? attacker : &self, transform->GetAbsPosition(), deathExplosionData,
                      nullptr, damageable.deathExplosionScale, nullptr);
    }
    // -1 stands for cutting every part, so nothing worth keeping may be left. With enableDerez off
    // the entity goes at once too.
    if ((maxJointsToDismember == -1 && destroyOnTotalDismember) || !damageable.enableDerez) {
        self.Destroy();
        return;
    }
    CoPhysics* physics = DeathPhysicsOf(self);
    // Pushed only when the physics component is also the entity's transform, so that the impulse
    // moves the entity itself.
    if (physics != nullptr && physics == self.GetCoTransform() && damageable.debrisLayerOnDeath) {
        physics->SetCollisionLayer(kLAYER_Debris);
        physics->AddLinearImpulse(hit.impulse);
    }
}

// ---- DeathIdle.

void CoDamageable::DeathIdle::OnEnter() {
    BaseState::OnEnter();
    CoDamageable& damageable = Damageable();
    Entity& self = Self();
    damageable.DismemberRandomParts(maxJointsToDismember, hit.impulse, hit.damageType);
    // No clip is chosen here, so beyond the parts and the effect the body stays as it was; only
    // the throttle of an animated walker is cleared.
    if (self.GetComponent<CoLocomotionAnimation>() != nullptr)
        StopDeathThrottle(self);
    damageable.PlayDeathEffect();
}

}  // namespace Yx
