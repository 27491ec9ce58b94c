// Stance ("Stance" resources, tag "Stnce"): every animation a character
// needs in one locomotion state (starting and ending it, standing, moving
// and turning, stopping, idling, attacking, dying, getting up, staggering
// and flinching by direction, flailing, special states, lobby gestures),
// the overlay, effect and simulation override that apply while it is
// active, and per-direction ground-speed overrides. Which clip plays when
// is its users' choice; the stance only answers the questions below.
//
// Arrays indexed by Directions are written as a plain list or keyed by the
// value names. Threading: data, read on the loading thread, then
// read-only (the resource system owns loaded stances).
#pragma once
#include <cstdint>

#include "animation/anim_resource.h"
#include "animation/animation_priority.h"
#include "core/array.h"
#include "core/name.h"
#include "core/tuple.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "physics/terrain/effect_ref.h"
#include "resources/rs_named_ref.h"
#include "resources/rs_ref.h"
#include "sim/game_enums.h"

namespace Yx {

// The custom simulation's data, a type of the physics simulation above.
struct SimulationDataTypeName {
    static constexpr const char* kTypeName = "SimulationData";
};
using SimulationDataRef = RsNamedRef<SimulationDataTypeName>;

struct Stance : Object {
    YX_RECORD_DECLARE(Stance)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    static constexpr uint32_t kDirectionCount = 5;  // Directions, kDIRECTION_None last
    // A ground-speed override that leaves the regular speed in force.
    static constexpr float kNoGroundSpeedOverride = -1.0f;

    using Clip = RsRef<AnimResource>;
    using ClipList = Array<Clip>;
    // <fraction of the walk or run cycle, clip>
    using StopAnim = Tuple<float, Clip>;
    // <probability, clip, head tracking allowed>
    using IdleAnim = Tuple<float, Clip, bool>;
    // <distance, clip>
    using RangedAttackAnim = Tuple<float, Clip>;

    Stance();

    // Whether any of the five death lists is non-empty.
    bool HasDirectionalAnims() const;
    // A death clip for a hit: entry (variant mod n) of the preferred
    // direction's list when it has n > 0 entries, else of the fallback's;
    // else of a non-empty list picked by one draw of SimRandom() (the only
    // draw, and only then); the empty reference when the stance has no death
    // clip. kDIRECTION_None, or a value outside the enumeration, gives no
    // direction. variant: a fresh value of the caller's GetRNG().
    Clip PickDirectionalAnim(Directions preferred, Directions fallback, uint32_t variant) const;
    // One ranged attack clip drawn with one SimRandom() value; the empty
    // reference, and no draw, without ranged attack clips.
    Clip PickRangedAttackAnim() const;
    // Whether the forward, backward, right or left override differs from
    // kNoGroundSpeedOverride (NaN counts); the kDIRECTION_None entry does
    // not count.
    bool HasGroundSpeedOverrides() const;

    // The accessor attributes: the first ranged attack clip, the first
    // forward death clip; setting replaces the first entry or appends one.
    Clip GetAttackAnim() const;
    void SetAttackAnim(const Clip& clip);
    Clip GetDeathAnim() const;
    void SetDeathAnim(const Clip& clip);

    Clip startAnim;
    Clip endAnim;
    Clip breatheAnim;
    ClipList forwardAnims;
    ClipList backwardAnims;
    ClipList strafeLeftAnims;
    ClipList strafeRightAnims;
    ClipList turnRightAnims;
    ClipList turnLeftAnims;
    ClipList movingTurnRightAnims;
    ClipList movingTurnLeftAnims;
    Clip loopingTurnAnim;
    Array<StopAnim> stopAnims;
    Array<IdleAnim> idleAnims;
    Clip parryAnim;
    Array<RangedAttackAnim> rangedAttackAnims;
    ClipList deathAnims[kDirectionCount];
    Clip getUpFromBackAnim;
    Clip getUpFromBellyAnim;
    ClipList staggerAnims[kDirectionCount];
    Clip flinchAnims[kDirectionCount];
    Clip flailForwardAnim;
    Clip flailForwardTransitionAnim;
    Clip flailBackwardAnim;
    Clip flailBackwardTransitionAnim;
    Clip landAnim;
    Clip takeoffAnim;
    ClipList birthAnims;
    Clip stunnedAnim;
    Clip electrocutedAnim;
    Clip impaledAnim;
    Clip overlayAnim;
    Name overlayJoint;
    AnimationPriority overlayAnimPriority = kAP_Overlay;
    Clip customizationAnim;
    Clip saluteAnim;
    Clip altSaluteAnim;
    Clip downedAnim;
    Clip reviveAnim;
    Clip assistingDownedTeammateAnim;
    Clip emplacementTossAnim;
    Clip buttStompAnimation;
    Clip dashAnimation;
    Clip lockdownEntryAnimation;
    Clip lockdownIdleAnimation;
    Clip lockdownExitAnimation;
    Clip loseArmorAnim;
    EffectRef effect;
    SimulationDataRef simOverride;
    bool enableHeadTracking = true;
    bool enableLegIK = true;
    float groundSpeedOverrides[kDirectionCount] = {kNoGroundSpeedOverride, kNoGroundSpeedOverride,
                                                   kNoGroundSpeedOverride, kNoGroundSpeedOverride,
                                                   kNoGroundSpeedOverride};
    float breatheOffset = 1.0f;
    float breatheScale = 0.15f;
};

using StanceRef = RsRef<Stance>;

}  // namespace Yx
