/*
 * Makes combo data readable from text and works out when a combo animation can deal damage. The
 * attribute lists tie quoted names to the fields of the record types, and two descriptors register
 * ComboAnim and ComboPose as resources during static initialisation. Only ComboAnim's registration
 * carries a check; it reports bad playback speeds and weapon slots but leaves the values in place,
 * so code that uses them still has to cope with them. GetDamageWindow merges the hot weapons'
 * fractional windows, converts the result through TimeOfFraction when a clip and speeds exist, and
 * caches it in the record.
 */
#include "game/ai/combo_data.h"

#include <cmath>

#include "core/trace.h"
#include "game/combat/data/unit_direction.h"
#include "object/reflection/rtti_define.h"
#include "object/text/text_input_data_stream.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Declared, never sizeof: they seed the type hashes (the 32-bit layouts
// they were first made from).
constexpr uint32_t kDeclaredComboAnimSize = 132;
constexpr uint32_t kDeclaredComboPoseSize = 24;
constexpr uint32_t kComboAnimVersion = 0;
constexpr uint32_t kComboPoseVersion = 1;

// These two free functions give the ImpulseDir attribute its getter and setter. Writing through
// SetImpulseDir means a direction set through the attribute passes through UnitDirection like one
// set from code.
vec3 ImpulseDirOf(const HotWeapon& weapon) { return weapon.GetImpulseDir(); }
void SetImpulseDirOf(HotWeapon& weapon, const vec3& direction) { weapon.SetImpulseDir(direction); }

// A playback speed that is not a finite number above 0 gives no sound
// timing: reported once, when the animation is read. So is a weapon slot
// given as a number outside InventorySlots (its users check it again).
void CheckComboAnim(ComboAnim& anim, TextInputDataStream& stream) {
    // An entry is (start fraction, speed), so (0.5, 0) is reported while (0.5, 0.8) passes. The
    // entry stays in the array either way, which is why GetDamageWindow tests its own result for
    // finite values.
    for (uint32_t i = 0; i < anim.playbackSpeeds.Count(); ++i) {
        const vec2& entry = anim.playbackSpeeds[i];
        if (!std::isfinite(entry.x) || !std::isfinite(entry.y) || !(entry.y > 0.0f))
            Trace::Printf(TT_Resource, TL_Warning,
                          "%s: playback speed %u (<%g, %g>) is not a finite start with a speed above 0",
                          stream.SourceName(), i, double(entry.x), double(entry.y));
    }
    for (uint32_t i = 0; i < anim.hotWeapons.Count(); ++i) {
        const InventorySlots slot = anim.hotWeapons[i].slot;
        // Both end values pass, so a slot that draws no error here can still be kSLOT_Invalid. The
        // loop carries on after an error, so one read reports every bad weapon.
        if (slot < kSLOT_Invalid || slot > kSLOT_Num)
            stream.ReportError("HotWeapons: weapon %u names slot %d, which is no InventorySlots value", i, int(slot));
    }
}

// Seconds from the clip's start to fraction f of a clip of length seconds
// played with speeds (see ComboAnim::GetDamageWindow).
float TimeOfFraction(const Array<vec2>& speeds, float f, float length) {
    float time = 0.0f;
    for (uint32_t i = 0; i < speeds.Count(); ++i) {
        const float start = speeds[i].x;
        // An entry lasts until the next one starts, and the last runs to the clip's end at 1.
        // Starts therefore have to ascend, or a stretch would come out negative. Of two entries
        // with the same start, the first covers no length and the second takes over.
        const float end = i + 1 < speeds.Count() ? speeds[i + 1].x : 1.0f;
        const float speed = speeds[i].y;
        // An entry that ends by f counts in full, the one containing f counts only up to f, and
        // later ones add nothing. With starts 0 and 0.5 and f = 0.75, the first covers 0 to 0.5
        // and the second 0.5 to 0.75.
        if (end <= f)
            time += (end - start) * speed * length;
        else if (start < f)
            time += (f - start) * speed * length;
    }
    return time;
}

}  // namespace

YX_RECORD_DEFINE(ComboMove)
YX_RECORD_DEFINE(ComboPose)
YX_RECORD_DEFINE(HotWeapon)
YX_RECORD_DEFINE(ComboAnim)
YX_RTTI_DEFINE(DoingMeleeAttackMessage, Message)

const AttributeList& ComboMove::GetAttributeList() {
    // The holder is static because the method returns a reference obtained from it. The quoted
    // names below are independent of the C++ member names, so a member can be renamed while its
    // string, and with it the attribute's name, stays the same.
    static AttributeListHolder holder;
    return holder.Get<ComboMove, Object>([](AttributeDeclarer<ComboMove>& d) {
        using M = ComboMove;
        d.Member("Transitions", &M::transitions);
        d.Member("TransitionUpgrades", &M::transitionUpgrades)
            .SetDescription(
                "Array of tuples, each containing an array of upgrade names and an array of "
                "WeightedComboTransition");
        d.Member("ComboAnimation", &M::comboAnimation);
        d.Member("EndPose", &M::endPose);
        d.Member("Directions", &M::directions);
        d.Member("MaxRange", &M::maxRange);
        d.Member("MinRange", &M::minRange).SetDescription("Don't use this attack if you're closer than this distance.");
        d.Member("Charged", &M::charged);
        d.Member("RequiredSpeed", &M::requiredSpeed).SetDescription("You must be going this fast to ride the ride.");
        d.Member("SpecialAttack", &M::specialAttack)
            .SetDescription("If true maps to the special attack button instead of the regular attack button.");
        d.Member("ForbidOffscreenAvatarAttack", &M::forbidOffscreenAvatarAttack)
            .SetDescription("If true, never use this attack against an avatar if you're not in his frustum.");
        d.Member("TargetMode", &M::targetMode).SetDescription("The targeting modes during this move may be performed.");
        d.Member("FinalMove", &M::finalMove)
            .SetDescription("If true this move is a final move that may trigger specific final move gameplay");
        d.Member("PlayMeleeComboSuccessVO", &M::playMeleeComboSuccessVO)
            .SetDescription("If true when we do this move we play VO saying this was a melee combo success");
    });
}

const AttributeList& ComboPose::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<ComboPose, Object>([](AttributeDeclarer<ComboPose>& d) {
        d.Member("Transitions", &ComboPose::transitions)
            .SetDescription("The list of transitions from this pose to other poses through attacks");
        d.Member("EvasionTransitions", &ComboPose::evasionTransitions)
            .SetDescription("The list of transitions from this pose to other poses through evasions");
    });
}

Rs_Descriptor& ComboPose::StaticRsDescriptor() {
    // Static storage keeps the descriptor alive after the call, since registration takes it by
    // reference. It has to be built before the next static, whose initialiser uses it.
    static Rs_Descriptor descriptor{"ComboPose",
                                    "CbPos",
                                    "A node in a combo graph",
                                    kDeclaredComboPoseSize,
                                    kRsCategoryAnimation,
                                    0,
                                    kComboPoseVersion,
                                    kRsKindTextRecord,
                                    &RsRecordManager<ComboPose>(kMEMTAG_GameRsrc)};
    // As the initialiser of a local static, Register runs on the first call only; later calls
    // return the same reference without registering again.
    static Rs_Descriptor& registered = RsTextRecord<ComboPose, RsTextForm::Record>::Register(descriptor);
    return registered;
}

// Set the direction through here rather than assigning impulseDir, so that the stored vector is
// UnitDirection's result and not the raw, possibly unnormalised input.
void HotWeapon::SetImpulseDir(const vec3& direction) { impulseDir = UnitDirection(direction); }

const AttributeList& HotWeapon::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<HotWeapon, Object>([](AttributeDeclarer<HotWeapon>& d) {
        using W = HotWeapon;
        // Although the description speaks of a percentage, the values are fractions of the clip:
        // GetDamageWindow multiplies them by the clip's length, so a quarter of the way in is
        // 0.25, not 25.
        d.Member("DamageWindow", &W::damageWindow)
            .SetDescription("The percentage range during which the move will deal damage.");
        d.Member("ParryWindow", &W::parryWindow)
            .SetDescription("Percentage range during which the player is parrying. Doesn't imply invulnerability");
        d.Member("MinParryRatio", &W::minParryRatio)
            .SetDescription("The minimum facing ratio at wich the user parries during ParryWindow.");
        d.Member("EffectWindow", &W::effectWindow).SetDescription("Effect goes active during the effect window");
        d.Member("TrailEffect", &W::trailEffect);
        d.Member("ChargedImpactEffect", &W::chargedImpactEffect);
        d.Member("EffectJoint", &W::effectJoint);
        d.Member("DamageMultiplier", &W::damageMultiplier)
            .SetDescription("Scales the base damage of the weapon during this move.");
        d.Member("DamageType", &W::damageType)
            .SetDescription(
                "The category of this attack. Determines how other characters will respond to it when hit.");
        // An accessor instead of a plain member, because binding the field directly would bypass
        // SetImpulseDir and store the vector exactly as written.
        d.Accessor<vec3>("ImpulseDir", &ImpulseDirOf, &SetImpulseDirOf)
            .SetDescription(
                "The direction (relative to the character) to throw the damaged character. Does not need to be "
                "normalized.");
        d.Member("ImpulseMag", &W::impulseMag)
            .SetDescription("The amount of force with which to throw the affected character.");
        d.Member("ImpulseToMassRatio", &W::impulseToMassRatio)
            .SetDescription(
                "If defined, uses an impulse this fraction of the targets mass, but never exceeds ImpulseMag");
        d.Member("FlinchDistance", &W::flinchDistance)
            .SetDescription("The distance to translate the character backwards during a flinch or stagger.");
        d.Member("FlinchTime", &W::flinchTime)
            .SetDescription("The amount of time the character stays flinched or staggered when hit.");
        d.Member("Slot", &W::slot).SetDescription("The slot of the weapon to activate during this combo anim.");
        d.Member("SwingSound", &W::swingSound).SetDescription("A sound to play during this combo anim.");
        d.Member("SwingSoundStartFraction", &W::swingSoundStartFraction)
            .SetDescription("When to start playing the swing sound.");
        d.Member("CameraBumpStrength", &W::cameraBumpStrength)
            .SetDescription("Strength of the camera bump caused on impact (if the holder has an associated camera).");
    });
}

// Computes on the first call and returns the cached member afterwards, so later changes to
// hotWeapons, playbackSpeeds or animation do not reach the window. The reference points into this
// record and is good only while the record lives.
const ComboDamageWindow& ComboAnim::GetDamageWindow() const {
    if (m_damageWindowComputed)
        return m_damageWindow;
    ComboDamageWindow window;
    for (uint32_t i = 0; i < hotWeapons.Count(); ++i) {
        const Range<float>& damage = hotWeapons[i].damageWindow;
        // The first weapon sets both ends outright, so the defaults of ComboDamageWindow never
        // enter the comparison. The result is one span around all the weapons, gaps included: 0.1
        // to 0.2 and 0.5 to 0.6 give 0.1 to 0.6. With no weapons the defaults remain.
        window.start = i == 0 || damage.min < window.start ? damage.min : window.start;
        window.end = i == 0 || damage.max > window.end ? damage.max : window.end;
    }
    // Blocking, so that every peer sees the clip whenever it was loaded:
    // only a missing clip keeps the window in fractions.
    const AnimResource* clip = animation.IsValid() ? animation.Get() : nullptr;
    if (clip != nullptr) {
        const float length = clip->Duration();
        // Empty speeds need their own branch, because TimeOfFraction sums over entries and would
        // return 0 for both ends. Here a window of 0.2 to 0.4 on a clip of 1.5 seconds becomes 0.3
        // to 0.6 seconds.
        if (playbackSpeeds.IsEmpty()) {
            window.start *= length;
            window.end *= length;
        } else {
            window.start = TimeOfFraction(playbackSpeeds, window.start, length);
            window.end = TimeOfFraction(playbackSpeeds, window.end, length);
        }
    }
    // Rejects an empty or reversed span, and one made infinite or NaN by a speed that
    // CheckComboAnim only reported. The flag says nothing about units: a window left in fractions
    // for want of a clip can be valid too.
    window.valid = std::isfinite(window.start) && std::isfinite(window.end) && window.end - window.start > 0.0f;
    m_damageWindow = window;
    // Set for every outcome, so an invalid window, or one left in fractions, is kept as well and
    // is not worked out again if the clip turns up later.
    m_damageWindowComputed = true;
    return m_damageWindow;
}

const AttributeList& ComboAnim::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<ComboAnim, Object>([](AttributeDeclarer<ComboAnim>& d) {
        using A = ComboAnim;
        d.Member("AttackVoiceOverride", &A::attackVoiceOverride);
        d.Member("Animation", &A::animation)
            .SetDescription("Specifies which animation to play at this point in the combo tree");
        d.Member("HotWeapons", &A::hotWeapons)
            .SetDescription("Array of HotWeapon structures describing all weapons involved in the attack");
        d.Member("ComboWindow", &A::comboWindow)
            .SetDescription("The percentage range during which the player can start the next move in the combo.");
        d.Member("OrientWindow", &A::orientWindow)
            .SetDescription("The percentage range during which the player will auto orient.");
        d.Member("NoInterruptWindow", &A::noInterruptWindow)
            .SetDescription(
                "The percentage range during which the character shouldn't be interrupted by regular attacks.");
        d.Member("NoDodgeWindows", &A::noDodgeWindows)
            .SetDescription("Array of ranges during which the attack may not be aborted in favor of a dodge.");
        // In each pair x is a fraction of the clip, not seconds, and y is the speed from there to
        // the next pair's x. Keep the pairs in ascending x, since TimeOfFraction takes each
        // stretch's end from its successor.
        d.Member("PlaybackSpeeds", &A::playbackSpeeds)
            .SetDescription(
                "An array of modifiers to the playback speed. The first parameter is the start time, the second is "
                "the playback speed.");
        d.Member("TransitionPoint", &A::transitionPoint)
            .SetDescription("The percentage at which we can make an optimal transiton.");
        d.Member("BreakoutPoint", &A::breakoutPoint)
            .SetDescription("The percentage at which we can allow input again.");
        d.Member("StopOnContact", &A::stopOnContact)
            .SetDescription("If true, stop the root motion when we collide with something.");
        d.Member("DeadReckon", &A::deadReckon)
            .SetDescription(
                "If true the attack does some dumb dead reckoning to try to hit the target (only applies if the "
                "attack targets an entity)");
        d.Member("StopOnContactTolerance", &A::stopOnContactTolerance)
            .SetDescription("Stop if the dotproduct of the collision is greater than this.");
        d.Member("MaxAngularVelocity", &A::maxAngularVelocity)
            .SetDescription("The maximum rate at which the player can turn within the orient window.");
        d.Member("Translation", &A::translation)
            .SetDescription("Forces the ComboAnim to move this distance during playback.");
        d.Member("MaxOvershoot", &A::maxOvershoot)
            .SetDescription("Maximum distance we pass our target with. Ignored if < 0.");
        d.Member("DisableHeadTracking", &A::disableHeadTracking)
            .SetDescription(" Turn off head tracking for target (typically for head attacks.)");
        d.Member("BlendInTime", &A::blendInTime).SetDescription("Blend in time if the anim is interrupted.");
        d.Member("BlendOutTime", &A::blendOutTime).SetDescription("Blend out time if the anim is interrupted.");
        d.Member("EquipFraction", &A::equipFraction)
            .SetDescription("Fraction at which to equip the weapon. Really only makes sense for alt attacks.");
        d.Member("UnequipFraction", &A::unequipFraction);
    });
}

Rs_Descriptor& ComboAnim::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"ComboAnim",
                                    "CbAnm",
                                    "An animation plus combat related data",
                                    kDeclaredComboAnimSize,
                                    kRsCategoryAnimation,
                                    0,
                                    kComboAnimVersion,
                                    kRsKindTextRecord,
                                    &RsRecordManager<ComboAnim>(kMEMTAG_GameRsrc)};
    // CheckComboAnim is passed as a template argument here, which ties the speed and slot checks
    // to reading a ComboAnim; ComboPose registers without one.
    static Rs_Descriptor& registered =
        RsTextRecord<ComboAnim, RsTextForm::Record, &CheckComboAnim>::Register(descriptor);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_comboAnimDescriptor = ComboAnim::StaticRsDescriptor();
// Only the initialiser's call matters; the reference itself is not read here. If another static
// initialiser asks for the descriptor earlier, the function's local statics are already built and
// this call just returns the registered one.
[[maybe_unused]] static const Rs_Descriptor& s_comboPoseDescriptor = ComboPose::StaticRsDescriptor();

}  // namespace Yx
