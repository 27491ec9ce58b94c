// Melee combo data. A ComboPose ("ComboPose" resources, tag "CbPos") is a
// node of a combo graph: the stance a fighter holds between attacks, with
// the moves (ComboMove) that lead on from it. A move plays a ComboAnim
// ("ComboAnim" resources, tag "CbAnm"): one attack clip with its windows,
// playback speeds, root-motion handling, blend times and the weapons it
// swings (HotWeapon). Windows and fractions are fractions of the clip's
// length [0, 1] unless said otherwise.
//
// Threading: read on the loading thread, then read-only but for a combo
// animation's cached damage window (main thread). The resource system owns
// loaded records.
#pragma once
#include <cstdint>

#include "animation/anim_resource.h"
#include "audio/data/sound_cue.h"
#include "core/array.h"
#include "core/name.h"
#include "core/range.h"
#include "core/tuple.h"
#include "core/vec2.h"
#include "core/vec3.h"
#include "effects/effect.h"
#include "game/ai/target_modes.h"
#include "object/entity/entity_ref.h"
#include "object/entity/message.h"
#include "object/reflection/object.h"
#include "resources/rs_ref.h"
#include "sim/game_enums.h"

namespace Yx {

struct ComboAnim;
struct ComboPose;

// <combo animation, end pose>: an alternative of a move; empty elements
// fall back to the move's own.
using ComboTransition = Tuple<RsRef<ComboAnim>, RsRef<ComboPose>>;
// <upgrade names, transitions>
using ComboTransitionUpgrade = Tuple<Array<Name>, Array<ComboTransition>>;

struct ComboMove : Object {
    YX_RECORD_DECLARE(ComboMove)
public:
    static const AttributeList& GetAttributeList();

    Array<ComboTransition> transitions;
    Array<ComboTransitionUpgrade> transitionUpgrades;
    RsRef<ComboAnim> comboAnimation;
    RsRef<ComboPose> endPose;
    Array<Directions> directions;
    float maxRange = 3.4028235e38f;  // world units
    float minRange = 0.0f;           // world units
    TargetModes targetMode = kTARGETMODE_All;
    bool charged = false;
    float requiredSpeed = 0.0f;  // world units per second
    bool specialAttack = false;
    bool forbidOffscreenAvatarAttack = false;
    bool finalMove = false;
    bool playMeleeComboSuccessVO = false;
};

struct ComboPose : Object {
    YX_RECORD_DECLARE(ComboPose)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    Array<ComboMove> transitions;
    Array<ComboMove> evasionTransitions;
};

struct HotWeapon : Object {
    YX_RECORD_DECLARE(HotWeapon)
public:
    static const AttributeList& GetAttributeList();

    // Stores direction normalised; a vector shorter than 1e-5, or already
    // of unit length, is stored unchanged (UnitDirection).
    void SetImpulseDir(const vec3& direction);
    const vec3& GetImpulseDir() const { return impulseDir; }

    Range<float> damageWindow;
    Range<float> effectWindow{-1.0f, -1.0f};
    RsRef<Effect> trailEffect;
    RsRef<Effect> chargedImpactEffect;
    Name effectJoint;
    SoundCue swingSound;
    float swingSoundStartFraction = 0.0f;
    float damageMultiplier = 1.0f;
    DamageTypes damageType = kDAMAGE_Normal;
    vec3 impulseDir{0.0f, 0.0f, 1.0f};  // relative to the character
    float impulseMag = 2.0f;
    float impulseToMassRatio = -1.0f;
    float flinchDistance = -1.0f;  // world units
    float flinchTime = -1.0f;      // seconds
    Range<float> parryWindow;
    float minParryRatio = 0.0f;
    float cameraBumpStrength = 0.2f;
    InventorySlots slot = kSLOT_Melee;
};

// The span in which a combo animation deals damage.
struct ComboDamageWindow {
    // Seconds from the clip's start; fractions when the clip is missing.
    float start = -1.0f;
    float end = -1.0f;
    // end - start > 0 (false for non-finite bounds).
    bool valid = false;
};

struct ComboAnim : Object {
    YX_RECORD_DECLARE(ComboAnim)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // The hot weapons' joint damage window, computed on the first call
    // (resolving the clip, blocking, so the answer never depends on when
    // the clip was loaded) and cached. With PlaybackSpeeds each entry's
    // span lasts span * speed * length seconds: the speed multiplies the
    // duration (the window's users read its validity, which this gives as
    // the dash's division would for positive speeds), so the seconds are
    // not clip time. Main thread.
    const ComboDamageWindow& GetDamageWindow() const;

    Name attackVoiceOverride;
    RsRef<AnimResource> animation;
    Array<HotWeapon> hotWeapons;
    Range<float> comboWindow;
    Range<float> orientWindow{0.0f, 1.0f};
    Range<float> noInterruptWindow;
    Array<vec2> playbackSpeeds;  // <start fraction, speed>, in order
    Array<Range<float>> noDodgeWindows;
    float transitionPoint = 0.0f;
    float breakoutPoint = 1.0f;
    bool stopOnContact = true;
    bool deadReckon = false;
    float stopOnContactTolerance = -1.0f;
    float maxAngularVelocity = -1.0f;
    vec3 translation;
    float maxOvershoot = -1.0f;
    float blendInTime = -1.0f;   // seconds
    float blendOutTime = -1.0f;  // seconds
    float equipFraction = 0.0f;
    float unequipFraction = 1.0f;
    bool disableHeadTracking = false;

private:
    mutable ComboDamageWindow m_damageWindow;
    mutable bool m_damageWindowComputed = false;
};

// Sent by no one yet; registered so that data and scripts may name it.
class DoingMeleeAttackMessage : public Message {
    YX_RTTI_DECLARE(DoingMeleeAttackMessage)
public:
    EntityRef attacker;
    EntityRef target;
    RsRef<ComboAnim> comboAnim;
};

}  // namespace Yx
