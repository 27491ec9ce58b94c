// The living reaction states: registration and keys, the shared enter and
// think, Idle, the reaction animation and the animated kinds, LoseArmor.
#include <cmath>
#include <cstring>

#include "animation/animation_actions.h"
#include "animation/blend_node_control.h"
#include "animation/blend_stack.h"
#include "animation/co_ragdoll.h"
#include "animation/co_skeleton.h"
#include "animation/locomotion/co_locomotion_character.h"
#include "animation/stance.h"
#include "audio/audio_manager.h"
#include "core/math_util.h"
#include "core/quat.h"
#include "core/random_generator.h"
#include "core/string.h"
#include "core/trace.h"
#include "game/combat/co_damageable_states.h"
#include "game/combat/combat_inventory_link.h"
#include "game/rules/rules_combat_seams.h"
#include "navigation/co_locomotion.h"
#include "object/entity/action.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/state_machine.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/any.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"
#include "physics/components/co_physics.h"

namespace Yx {

// Puts an entity into an animated reaction to a hit and back to Idle. A state's CanEnter first
// checks that the body and its Stance can show the reaction. OnEnter then stops locomotion, picks
// a clip by hit direction or kind, and PlayAnim turns the body, sets the clip's speed and adds it
// to the state's root action. OnThink returns a living entity to Idle. The states read the stored
// hit and share the owning CoDamageable: its generator, flinch countdown, facing options and armor
// fields. LoseArmor needs no clip to be entered and swaps stance, response table and material
// instead.
YX_RTTI_DEFINE_ABSTRACT(CoDamageable::BaseState, State)
YX_RTTI_DEFINE(CoDamageable::Temp, CoDamageable::BaseState)
YX_RTTI_DEFINE(CoDamageable::Idle, CoDamageable::BaseState)
YX_RTTI_DEFINE_ABSTRACT(CoDamageable::AnimResponse, CoDamageable::BaseState)
YX_RTTI_DEFINE(CoDamageable::Flinch, CoDamageable::AnimResponse)
YX_RTTI_DEFINE(CoDamageable::Stagger, CoDamageable::AnimResponse)
YX_RTTI_DEFINE(CoDamageable::Stun, CoDamageable::AnimResponse)
YX_RTTI_DEFINE(CoDamageable::Shock, CoDamageable::AnimResponse)
YX_RTTI_DEFINE(CoDamageable::LoseArmor, CoDamageable::BaseState)

const AttributeList& CoDamageable::LoseArmor::GetAttributeList() {
    // LoseArmor declares no keys of its own; the empty function leaves it with those of BaseState.
    static AttributeListHolder holder;
    return holder.Get<CoDamageable::LoseArmor, CoDamageable::BaseState>(
        [](AttributeDeclarer<CoDamageable::LoseArmor>&) {});
}

namespace {

constexpr float kRefreshBlend = 0.1f;  // seconds
constexpr float kArmorStanceBlend = 0.1f;
// Shorter response times play the clip at normal speed, because dividing the clip's length by them
// would give a huge speed.
constexpr float kMinResponseTime = 1.0e-5f;
constexpr float kMinRootDistance = 1.0e-5f;
// Above every movement request, so the reaction's facing wins while it runs.
constexpr int32_t kReactionFacingPriority = 9;
constexpr int32_t kLoseArmorLayer = 7;
constexpr const char* kAnimResponseRecord = "CoDamageable::AnimResponse";

// Gives a fraction from 0 to 1. The narrowing to float can round the highest draws up to exactly
// 1, so users must cope with that value.
float Draw(RandomGenerator& rng) { return float(double(rng.Next()) / 4294967296.0); }

// A reaction time key: non-finite or negative values keep what the state
// holds, with one log line.
void SetSeconds(float& member, float value, const char* key) {
    if (std::isfinite(value) && value >= 0.0f) {
        member = value;
        return;
    }
    Trace::Printf(TT_Gameplay, TL_Warning, "%s: \"%s\" of %g refused", kAnimResponseRecord, key, double(value));
}

// The entry of a directional list a hit from k uses: the opposite one.
Directions Opposite(Directions k) {
    // A hit whose primary direction is Backward, one that travels against the body's facing, uses
    // the Forward entry.
    switch (k) {
        case kDIRECTION_Forward:
            return kDIRECTION_Backward;
        case kDIRECTION_Backward:
            return kDIRECTION_Forward;
        case kDIRECTION_Left:
            return kDIRECTION_Right;
        case kDIRECTION_Right:
            return kDIRECTION_Left;
        default:
            return kDIRECTION_None;
    }
}

// The cast turns a negative value into a large one, so a single comparison catches both ends.
// Whatever fails it reads slot 4.
uint32_t DirectionIndex(Directions k) { return uint32_t(k) < Stance::kDirectionCount ? uint32_t(k) : 4u; }

// The clip's file name after the last backslash.
const char* ClipFileName(const RsRef<AnimResource>& clip) {
    const char* name = clip.GetName();
    if (name == nullptr)
        return "";
    const char* slash = std::strrchr(name, '\\');
    return slash != nullptr ? slash + 1 : name;
}

}  // namespace

// ---- BaseState.

const AttributeList& CoDamageable::BaseState::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<BaseState, State>([](AttributeDeclarer<BaseState>& d) {
        d.Member("MaxJointsToDismember", &BaseState::maxJointsToDismember).SetDefault(Any::Make(int32_t(0)));
        d.Member("Priority", &BaseState::priority).SetDefault(Any::Make(uint32_t(0)));
    });
}

// The cast is unchecked: these states may be owned by nothing but a CoDamageable.
CoDamageable& CoDamageable::BaseState::Damageable() const { return *static_cast<CoDamageable*>(GetOwner()); }

Entity& CoDamageable::BaseState::Self() const { return *GetOwner()->GetEntity(); }

// Null when the entity has no CoLocomotionAnimation. Callers must test for it.
const Stance* CoDamageable::BaseState::CurrentStance(const Entity& entity) {
    const auto* animation = entity.GetComponent<CoLocomotionAnimation>();
    return animation != nullptr ? animation->GetCurrentStance() : nullptr;
}

void CoDamageable::BaseState::OnEnter() {
    // States that suppress reflexes leave an overridden base animation in place; the others give
    // it up so that the reaction starts from the normal one.
    if (SuppressesReflex())
        return;
    CoLocomotionCharacter* character = CoLocomotionCharacter::Of(&Self());
    if (character != nullptr && character->IsAnimationOverridden()) {
        character->SetAnimationOverridden(false);
        character->RefreshBaseAnimation(kRefreshBlend);
    }
}

void CoDamageable::BaseState::OnThink(float) {
    // A dead entity stays in its state: going back to Idle would stand the body up again.
    if (!Damageable().dead)
        Damageable().ReturnToIdle(false);
}

// ---- Idle.

void CoDamageable::Idle::OnEnter() {
    // Entry and exit times are world times, or 0 when the entity is in no world.
    const EntityWorld* world = Self().GetWorld();
    Damageable().idleEntered = world != nullptr ? world->ElapsedTime() : 0.0;
}

void CoDamageable::Idle::OnExit() {
    const EntityWorld* world = Self().GetWorld();
    Damageable().idleLeft = world != nullptr ? world->ElapsedTime() : 0.0;
}

void CoDamageable::Idle::Tick(float dt) {
    CoDamageable& damageable = Damageable();
    if (damageable.idleTimerActive && damageable.idleTimer > 0.0f) {
        damageable.idleTimer -= dt;
        if (damageable.idleTimer < 0.0f)
            damageable.idleTimerActive = false;
    }
}

// ---- AnimResponse.

const AttributeList& CoDamageable::AnimResponse::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<AnimResponse, BaseState>([](AttributeDeclarer<AnimResponse>& d) {
        using A = AnimResponse;
        // The times go through accessors rather than plain members so that SetSeconds can refuse a
        // bad value and keep the held one.
        d.Accessor<float>(
             "BlendInTime", [](const A& a) { return a.blendInTime; },
             [](A& a, const float& v) { SetSeconds(a.blendInTime, v, "BlendInTime"); })
            .SetDefault(Any::MakeFloat(0.0f));
        d.Accessor<float>(
             "BlendOutTime", [](const A& a) { return a.blendOutTime; },
             [](A& a, const float& v) { SetSeconds(a.blendOutTime, v, "BlendOutTime"); })
            .SetDefault(Any::MakeFloat(0.1f));
        // A spread of 1 or more would draw speeds of 0 or below: the animation
        // would never end and the entity would stay in its reaction.
        d.Accessor<float>(
             "AnimSpeedRandomAmount", [](const A& a) { return a.animSpeedRandomAmount; },
             [](A& a, const float& v) {
                 if (std::isfinite(v) && v >= 0.0f && v < 1.0f)
                     a.animSpeedRandomAmount = v;
                 else
                     Trace::Printf(TT_Gameplay, TL_Warning, "%s: \"AnimSpeedRandomAmount\" of %g refused (0 to 1)",
                                   kAnimResponseRecord, double(v));
             })
            .SetDefault(Any::MakeFloat(0.0f));
        d.Member("IgnoreResponseTime", &A::ignoreResponseTime).SetDefault(Any::Make(false));
        d.Member("InteractionEnder", &A::interactionEnder).SetDefault(Any::Make(false));
    });
}

// Copies the configured keys and not the stored hit. Each level calls its base first, so a new key
// needs a line in the CopyKeys of its own class or the copy will lack it.
void CoDamageable::AnimResponse::CopyKeys(const AnimResponse& from) {
    BaseState::CopyKeys(from);
    blendInTime = from.blendInTime;
    blendOutTime = from.blendOutTime;
    animSpeedRandomAmount = from.animSpeedRandomAmount;
    ignoreResponseTime = from.ignoreResponseTime;
    interactionEnder = from.interactionEnder;
}

bool CoDamageable::AnimResponse::CanEnter(CoDamageable& damageable, const ImpactResult&) const {
    const Entity& entity = *damageable.GetEntity();
    // A ragdoll already drives the body, so a clip cannot.
    if (entity.GetComponent<CoRagdoll>() != nullptr)
        return false;
    const Stance* stance = CurrentStance(entity);
    // HasAnim is answered by the concrete state, which knows the clips it would play.
    return stance != nullptr && HasAnim(*stance);
}

const Stance* CoDamageable::AnimResponse::EnterStopped() {
    BaseState::OnEnter();
    // Clears the throttle so that the entity does not keep walking under the reaction clip.
    if (CoLocomotion* locomotion = CoLocomotion::Of(&Self()))
        locomotion->SetThrottle(vec3());
    return CurrentStance(Self());
}

PlayAnimAction* CoDamageable::AnimResponse::PlayAnim(const RsRef<AnimResource>& clip, Directions direction,
                                                     float playTime) {
    // An empty clip adds nothing to the root action and consumes no random draws.
    if (!clip.IsValid())
        return nullptr;
    CoDamageable& damageable = Damageable();
    Entity& self = Self();
    // A positive playTime fixes how long the clip runs, as Stun and Shock need. Flinch and Stagger
    // pass -1 and are timed by the hit's response time further down.
    auto* play = playTime > 0.0f ? new PlayAnimAction(clip, -1, playTime) : new PlayAnimAction(clip);

    // Facing.
    if (direction != kDIRECTION_None && hit.damageType != kDAMAGE_Explosion) {
        CoTransform* transform = self.GetCoTransform();
        const Entity* attacker = hit.attacker.Peek();
        vec3 d;
        bool facing = false;
        // Facing the attacker wins when both options are set. If the attacker is gone or has no
        // transform, the hit direction is used when snapToAttackDirection allows it.
        if (damageable.snapToAttacker && attacker != nullptr && attacker->GetCoTransform() != nullptr &&
            transform != nullptr) {
            d = (attacker->GetCoTransform()->GetAbsPosition() - transform->GetAbsPosition()).SafeNormalize();
            facing = true;
        } else if (damageable.snapToAttackDirection) {
            d = hit.hitDirection;
            facing = true;
        }
        if (facing && transform != nullptr) {
            // Finds the facing for which d lies on the given side of the body. For Right and d (0,
            // 0, 1), f is (1, 0, 0); the body's negative X axis is then (0, 0, 1), the side that
            // Impact calls Right. Forward keeps d itself.
            vec3 f = d;
            switch (direction) {
                case kDIRECTION_Backward:
                    f = -d;
                    break;
                case kDIRECTION_Left:
                    f = vec3(-d.z, 0.0f, d.x).SafeNormalize();
                    break;
                case kDIRECTION_Right:
                    f = vec3(d.z, 0.0f, -d.x).SafeNormalize();
                    break;
                default:
                    break;
            }
            const vec3 up(0.0f, 1.0f, 0.0f);
            // The new orientation is a turn about the vertical axis alone, measured from the
            // positive Z axis, so an earlier tilt of the body is not kept.
            transform->SetAbsOrientation(
                quat::FromAxisAngle(up, DegToRad(SignedAngleAroundAxis(vec3(0.0f, 0.0f, 1.0f), f, up))));
            // The locomotion is given the same facing, since a facing request it already holds
            // could otherwise turn the body away during the clip.
            if (CoLocomotion* locomotion = CoLocomotion::Of(&self))
                locomotion->SetLookAtPosition(damageable.reactionFacingSlot, f, CoLocomotion::kFacing_Direction,
                                              kReactionFacingPriority, 0.0f);
        }
    }

    // Speed and timing.
    RandomGenerator& rng = damageable.GetRNG();
    const float a = animSpeedRandomAmount;
    play->SetBlendIn(blendInTime);
    play->SetBlendOut(blendOutTime);
    // Spreads the speed evenly around 1: with a at 0.2 the range is 0.8 to 1.2, and a draw of 0.75
    // gives 1.1. The draw is made even when the speed is replaced below, which keeps the number of
    // draws the same for both cases.
    float speed = 1.0f + Draw(rng) * 2.0f * a - a;
    if (!(playTime > 0.0f)) {
        const AnimResource* resource = clip.Get();
        const float length = resource != nullptr ? resource->Duration() : 0.0f;
        // Fits the clip to the response time: 1.2 seconds of clip for a response of 0.4 plays at
        // speed 3. This replaces the random speed, which survives here only with
        // ignoreResponseTime set.
        if (!ignoreResponseTime)
            speed = hit.responseTime < kMinResponseTime ? 1.0f : length / hit.responseTime;
        // A clip of no length would play for ever at speed 0.
        if (!(length > 0.0f))
            speed = 1.0f;
        // Stretches the clip's own movement to the wanted distance, along Z alone. With a scale of
        // 1, a distance of 3 and a clip that moves 1.5, s is 2. A distance of 0 keeps the body in
        // place, a negative one leaves the clip as authored, and a clip that hardly moves is not
        // scaled.
        if (hit.responseDistance >= 0.0f && resource != nullptr) {
            const float m = resource->RootTranslation().Length();
            const float s = m < kMinRootDistance ? 1.0f : damageable.flinchDistanceScale * hit.responseDistance / m;
            play->SetRootTranslationScale(vec3(1.0f, 1.0f, s));
        }
    }
    play->SetSpeed(speed);
    Action* root = GetRootAction();
    // The wait lasts up to a seconds, so entities hit together do not move in step; a spread of 0
    // means no wait. This is the second draw and must stay after the one for the speed.
    root->AddChild(new SleepAction(Draw(rng) * a));
    root->AddChild(play);
    return play;
}

bool CoDamageable::AnimResponse::ReplayFor(float seconds) {
    Action* root = GetRootAction();
    // Changes the first clip that is running now. The repeat counts as handled even when no such
    // clip is found, because the result is true either way.
    for (Action* action = root != nullptr ? root->FirstChild() : nullptr; action != nullptr;
         action = action->NextSibling())
        if (action->GetStatus() == Action::InProgress && action->IsA(PlayAnimAction::StaticType())) {
            static_cast<PlayAnimAction*>(action)->SetPlayTime(seconds);
            break;
        }
    return true;
}

// ---- Flinch.

bool CoDamageable::Flinch::CanEnter(CoDamageable& damageable, const ImpactResult& h) const {
    // The countdown is tested first and is set again on each entry, which stops rapid hits from
    // holding an entity in one long flinch.
    return damageable.noFlinchCountdown <= 0 && AnimResponse::CanEnter(damageable, h);
}

bool CoDamageable::Flinch::HasAnim(const Stance& stance) const {
    // A clip for one direction is enough to let the state in, so OnEnter must still cope with
    // finding none for the two directions it tries.
    for (const Stance::Clip& clip : stance.flinchAnims)
        if (clip.IsValid())
            return true;
    return false;
}

void CoDamageable::Flinch::OnEnter() {
    const Stance* stance = EnterStopped();
    CoDamageable& damageable = Damageable();
    const EntityWorld* world = Self().GetWorld();
    if (stance != nullptr) {
        // used and the clip's slot are opposites. For a primary direction of Backward the Forward
        // clip is taken, while PlayAnim is given Backward, because it works out the facing from
        // the hit's direction and not from the slot.
        Directions used = hit.primaryDirection;
        Stance::Clip clip = stance->flinchAnims[DirectionIndex(Opposite(used))];
        // The secondary direction is tried once. If it has no clip either, the state is entered
        // without an animation.
        if (!clip.IsValid()) {
            WriteSyncTraceLine(world, "CoDamageable::AnimResponse::PlayAnim2 changing to secondary direction");
            used = hit.secondaryDirection;
            clip = stance->flinchAnims[DirectionIndex(Opposite(used))];
        }
        if (clip.IsValid()) {
            if (IsSyncTraced(world)) {
                const String fields = String::Format("%u %u", DirectionIndex(used), DirectionIndex(Opposite(used)));
                WriteSyncTraceLine(world, "CoDamageable::AnimResponse::PlayAnim2 ", ClipFileName(clip),
                                   fields.CStr());
            }
            PlayAnim(clip, used, -1.0f);
        }
    }
    // Runs outside the stance test, so the pause before the next flinch starts even when no clip
    // was played.
    damageable.noFlinchCountdown = SecondsToTicks(damageable.GetNoFlinchDuration());
}

// ---- Stagger.

bool CoDamageable::Stagger::HasAnim(const Stance& stance) const {
    // As with Flinch, one filled list is enough here, and OnEnter returns early if both directions
    // it tries are empty.
    for (const Stance::ClipList& list : stance.staggerAnims)
        if (!list.IsEmpty())
            return true;
    return false;
}

void CoDamageable::Stagger::OnEnter() {
    const Stance* stance = EnterStopped();
    if (stance == nullptr)
        return;
    const EntityWorld* world = Self().GetWorld();
    Directions used = hit.primaryDirection;
    // A pointer and not a copy, so that it can be moved to the secondary list below.
    const Stance::ClipList* list = &stance->staggerAnims[DirectionIndex(Opposite(used))];
    if (list->IsEmpty()) {
        WriteSyncTraceLine(world, "CoDamageable::AnimResponse::PlayAnim changing to secondary direction");
        used = hit.secondaryDirection;
        list = &stance->staggerAnims[DirectionIndex(Opposite(used))];
    }
    if (list->IsEmpty())
        return;
    // The list is known to hold a clip here, which the remainder needs. With 3 clips, a draw of 7
    // picks index 1. No number is drawn when both lists are empty.
    const uint32_t index = Damageable().GetRNG().Next() % list->Count();
    const Stance::Clip& clip = (*list)[index];
    if (IsSyncTraced(world)) {
        const String fields = String::Format("%u %u %u", DirectionIndex(used), DirectionIndex(Opposite(used)), index);
        WriteSyncTraceLine(world, "CoDamageable::AnimResponse::PlayAnim ", ClipFileName(clip), fields.CStr());
    }
    PlayAnim(clip, used, -1.0f);
}

// ---- Stun.

const AttributeList& CoDamageable::Stun::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<Stun, AnimResponse>([](AttributeDeclarer<Stun>& d) {
        d.Add(new FiniteAttribute<float>(MemberOffset<Stun>(&Stun::defaultStunTime), "DefaultStunTime", kAnimResponseRecord))
            .SetDefault(Any::MakeFloat(3.0f));
        d.Add(new FiniteAttribute<float>(MemberOffset<Stun>(&Stun::stunTimeScale), "StunTimeScale", kAnimResponseRecord))
            .SetDefault(Any::MakeFloat(1.0f));
    });
}

void CoDamageable::Stun::CopyKeys(const Stun& from) {
    // The blend times, speed spread and flags are copied one level down; the lines below add the
    // two keys that Stun declares.
    AnimResponse::CopyKeys(from);
    defaultStunTime = from.defaultStunTime;
    stunTimeScale = from.stunTimeScale;
}

float CoDamageable::Stun::StunTime(const ImpactResult& h) const {
    // A hit without a positive response time falls back to the default. A base of 2, a scale of
    // 1.5 and a mission multiplier of 0.5 give 1.5 seconds. Outside mission rules the multiplier
    // is 1.
    const float base = h.responseTime > 0.0f ? h.responseTime : defaultStunTime;
    MissionRulesServices& mission = GetMissionRulesServices();
    const float rules = mission.IsMissionRules() ? mission.StunDurationMultiplier() : 1.0f;
    return base * stunTimeScale * rules;
}

bool CoDamageable::Stun::CanEnter(CoDamageable& damageable, const ImpactResult& h) const {
    // A scale or mission multiplier of 0 therefore prevents the stun altogether. It also means
    // that OnEnter hands PlayAnim a positive play time, without which the clip would be timed by
    // the response time.
    return AnimResponse::CanEnter(damageable, h) && StunTime(h) > 0.0f;
}

// A second stun during the first changes the running clip's play time, worked out from the new
// hit, and does not start the clip again.
bool CoDamageable::Stun::HandleRepeat(const ImpactResult& h) { return ReplayFor(StunTime(h)); }

bool CoDamageable::Stun::HasAnim(const Stance& stance) const { return stance.stunnedAnim.IsValid(); }

void CoDamageable::Stun::OnEnter() {
    if (const Stance* stance = EnterStopped())
        PlayAnim(stance->stunnedAnim, hit.primaryDirection, StunTime(hit));
}

// ---- Shock.

const AttributeList& CoDamageable::Shock::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<Shock, AnimResponse>([](AttributeDeclarer<Shock>& d) {
        d.Add(new FiniteAttribute<float>(MemberOffset<Shock>(&Shock::defaultShockTime), "DefaultShockTime", kAnimResponseRecord))
            .SetDefault(Any::MakeFloat(3.0f));
        d.Add(new FiniteAttribute<float>(MemberOffset<Shock>(&Shock::shockTimeScale), "ShockTimeScale", kAnimResponseRecord))
            .SetDefault(Any::MakeFloat(1.0f));
    });
}

void CoDamageable::Shock::CopyKeys(const Shock& from) {
    AnimResponse::CopyKeys(from);
    defaultShockTime = from.defaultShockTime;
    shockTimeScale = from.shockTimeScale;
}

float CoDamageable::Shock::ShockTime(const ImpactResult& h) const {
    // The hit's own response time wins when it is above zero: 1.5 gives 1.5 seconds, while 0 or a
    // negative value gives defaultShockTime.
    return h.responseTime > 0.0f ? h.responseTime : defaultShockTime;
}

bool CoDamageable::Shock::CanEnter(CoDamageable& damageable, const ImpactResult& h) const {
    // One of the two possible times must be positive, so that PlayAnim gets a fixed play time.
    return AnimResponse::CanEnter(damageable, h) && (h.responseTime > 0.0f || defaultShockTime > 0.0f);
}

// The running clip takes the new hit's time, so the shock goes on without jumping back to its
// first frame.
bool CoDamageable::Shock::HandleRepeat(const ImpactResult& h) { return ReplayFor(ShockTime(h)); }

bool CoDamageable::Shock::HasAnim(const Stance& stance) const { return stance.electrocutedAnim.IsValid(); }

void CoDamageable::Shock::OnEnter() {
    if (const Stance* stance = EnterStopped())
        PlayAnim(stance->electrocutedAnim, hit.primaryDirection, ShockTime(hit));
}

// ---- LoseArmor.

bool CoDamageable::LoseArmor::CanEnter(CoDamageable& damageable, const ImpactResult&) const {
    // The armor must still be worn and its health below zero. No stance or clip is asked for, so
    // an entity without animation can lose its armor as well.
    return damageable.usingArmorAccessory && !damageable.armorDropped && damageable.armorAccessoryHealth < 0.0f;
}

void CoDamageable::LoseArmor::OnEnter() {
    // Calls the base directly and not EnterStopped, so the entity's throttle is left alone while
    // the armor comes off.
    BaseState::OnEnter();
    CoDamageable& damageable = Damageable();
    Entity& self = Self();
    if (auto* animation = self.GetComponent<CoLocomotionAnimation>()) {
        // The base stance is changed along with the current one, so that a later return to the
        // base does not bring back the armored stance.
        animation->SetBaseStance(damageable.armorDroppedStance);
        // The stance layer has no lock of its own: the switch always runs.
        animation->SetStance(damageable.armorDroppedStance.Get(), kArmorStanceBlend);
        const Stance* stance = damageable.armorDroppedStance.Get();
        CoSkeleton* skeleton = CoSkeleton::Of(&self);
        BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendLayers() : nullptr;
        // The clip is looked up in the new stance, not the armored one. Without a clip or a blend
        // stack the armor still drops, just with no animation.
        if (stance != nullptr && stance->loseArmorAnim.IsValid() && stack != nullptr) {
            auto* node = new BlendNode_Control(stance->loseArmorAnim, false);
            // The stack takes over the node when it accepts it. On refusal the node still belongs
            // to this function and must be deleted.
            if (!stack->AddNode(node, kLoseArmorLayer, kArmorStanceBlend, kArmorStanceBlend))
                delete node;
        }
    }
    damageable.responseTableOverride = damageable.armorDroppedDamageResponse;
    if (damageable.usingArmorAccessory)
        damageable.DropArmor();
    GetCombatInventoryLink().RearmAfterArmorLoss(self);
    // Later contacts meet flesh instead of armor. The sound is placed at the physics position, so
    // an entity without CoPhysics drops its armor in silence.
    if (auto* physics = static_cast<CoPhysics*>(self.GetCachedComponent(kEntityCache_Physics))) {
        physics->SetPhysicalMaterial(kPMT_Flesh);
        if (AudioManager* audio = AudioManager::Get(); audio != nullptr && !damageable.armorDroppedSound.IsEmpty())
            audio->PlaySound3D(physics->GetAbsPosition(), damageable.armorDroppedSound);
    }
}

}  // namespace Yx
