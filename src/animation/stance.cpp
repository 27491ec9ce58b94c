/*
 * Picks death and ranged attack clips for a stance, tells whether it overrides ground speed, and
 * describes the type to reflection and the resource system. The picks read the same arrays that
 * the attribute list exposes. A pick that needs chance takes one value from SimRandom(), and one
 * with nothing to choose from returns an empty Clip without drawing. AttackAnim and DeathAnim hold
 * no data of their own but view the first entry of a list. The static reference at the end calls
 * StaticRsDescriptor() during static initialization, which registers the type.
 */
#include "animation/stance.h"

#include "core/random_generator.h"
#include "object/reflection/rtti_define.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Declared, never sizeof: it seeds the type hash (the 32-bit layout it was
// first made from).
constexpr uint32_t kDeclaredStanceSize = 456;
constexpr uint32_t kStanceVersion = 7;
// The distance of an attack clip set through AttackAnim.
constexpr float kAttackAnimDistance = 1.0f;

// Guards every use of a caller's direction as an array index. The sign is tested before the cast
// to unsigned; with five entries and kDIRECTION_None last, 0 to 3 pass while -1, 4 and 5 fail.
bool IsDirection(Directions direction) {
    return direction >= 0 && uint32_t(direction) < Stance::kDirectionCount && direction != kDIRECTION_None;
}

// These four free functions forward to the members, because the accessor attributes below are
// given plain function pointers that take the stance as their first argument.
Stance::Clip AttackAnimOf(const Stance& stance) { return stance.GetAttackAnim(); }
void SetAttackAnimOf(Stance& stance, const Stance::Clip& clip) { stance.SetAttackAnim(clip); }
Stance::Clip DeathAnimOf(const Stance& stance) { return stance.GetDeathAnim(); }
void SetDeathAnimOf(Stance& stance, const Stance::Clip& clip) { stance.SetDeathAnim(clip); }

}  // namespace

YX_RECORD_DEFINE(Stance)

Stance::Stance() = default;

// Scans all five lists, the kDIRECTION_None one included. A stance with clips only in that list
// therefore returns true, although PickDirectionalAnim can reach them only through its random
// choice.
bool Stance::HasDirectionalAnims() const {
    for (const ClipList& list : deathAnims)
        if (!list.IsEmpty())
            return true;
    return false;
}

// Tries the two named directions in order, then falls back to a random list. The variant selects
// within whichever list wins: variant 7 with three clips gives 7 % 3 = 1, the second clip.
Stance::Clip Stance::PickDirectionalAnim(Directions preferred, Directions fallback, uint32_t variant) const {
    for (const Directions direction : {preferred, fallback}) {
        // An invalid direction is skipped, not treated as an error, so a bad preferred value still
        // lets the fallback be tried.
        if (IsDirection(direction)) {
            const ClipList& list = deathAnims[direction];
            if (!list.IsEmpty())
                return list[variant % list.Count()];
        }
    }
    // Gathers the indices of the non-empty lists so that the draw chooses among those alone. The
    // array has room for all five, so count cannot run past it.
    uint32_t filled[kDirectionCount];
    uint32_t count = 0;
    for (uint32_t i = 0; i < kDirectionCount; ++i)
        if (!deathAnims[i].IsEmpty())
            filled[count++] = i;
    // Must come before the draw: it keeps the modulo below from dividing by zero and leaves the
    // random sequence untouched when there is no clip.
    if (count == 0)
        return Clip();
    // With lists 1 and 4 filled, filled starts {1, 4} and count is 2; a drawn 5 gives 5 % 2 = 1
    // and so list 4. Adding or removing a draw here would shift the values that later users of the
    // generator receive.
    const ClipList& list = deathAnims[filled[SimRandom().Next() % count]];
    return list[variant % list.Count()];
}

// The draw covers all entries alike; the distance stored in element 0 of each tuple plays no part,
// and only the clip in element 1 is returned.
Stance::Clip Stance::PickRangedAttackAnim() const {
    if (rangedAttackAnims.IsEmpty())
        return Clip();
    return rangedAttackAnims[SimRandom().Next() % rangedAttackAnims.Count()].Get<1>();
}

// The exact comparison works because the marker -1.0 is assigned, not computed. An override of 0
// differs from it and so counts as one.
bool Stance::HasGroundSpeedOverrides() const {
    for (const Directions direction : {kDIRECTION_Forward, kDIRECTION_Backward, kDIRECTION_Right, kDIRECTION_Left}) {
        // != is true for NaN.
        if (groundSpeedOverrides[direction] != kNoGroundSpeedOverride)
            return true;
    }
    return false;
}

// Shows only the first entry's clip; its distance and the later entries are not visible through
// this view.
Stance::Clip Stance::GetAttackAnim() const {
    return rangedAttackAnims.IsEmpty() ? Clip() : rangedAttackAnims[0].Get<1>();
}

// Replaces the whole first tuple, distance included: a first entry of <3.5, a> becomes <1.0,
// clip>, and the entries after it stay as they are. Setting an empty clip on an empty list still
// adds an entry, so the list then counts as non-empty.
void Stance::SetAttackAnim(const Clip& clip) {
    const RangedAttackAnim entry(kAttackAnimDistance, clip);
    if (rangedAttackAnims.IsEmpty())
        rangedAttackAnims.PushBack(entry);
    else
        rangedAttackAnims[0] = entry;
}

// Looks at the forward list alone, so a stance whose death clips are all in other directions
// returns an empty clip here while HasDirectionalAnims() is true.
Stance::Clip Stance::GetDeathAnim() const {
    const ClipList& list = deathAnims[kDIRECTION_Forward];
    return list.IsEmpty() ? Clip() : list[0];
}

// Only the first forward clip changes: {a, b} becomes {clip, b}. The other directions' lists are
// left alone.
void Stance::SetDeathAnim(const Clip& clip) {
    ClipList& list = deathAnims[kDIRECTION_Forward];
    if (list.IsEmpty())
        list.PushBack(clip);
    else
        list[0] = clip;
}

// The holder is a function-local static, so the returned reference stays valid after the call.
// Each attribute ties a text name to a member pointer; the two are separate, so renaming a member
// does not rename its attribute.
const AttributeList& Stance::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<Stance, Object>([](AttributeDeclarer<Stance>& d) {
        using S = Stance;
        // Passed with each fixed array so that its entries can be keyed by the Directions value
        // names. The type_info object has static storage, so the pointer does not dangle.
        const std::type_info* directions = &typeid(Directions);
        d.Member("StartAnim", &S::startAnim)
            .SetDescription("An anim to play when starting the stance. Not supported in all stances.");
        d.Member("EndAnim", &S::endAnim)
            .SetDescription("An anim to play when ending the stance. Not supported in all stances.");
        d.Member("BreatheAnim", &S::breatheAnim)
            .SetDescription("The animation to play while the charcter is standing still, but not playing an idle.");
        d.Member("ForwardAnims", &S::forwardAnims)
            .SetDescription("Forward movement animations. Must be listed in order from slowest to fastest.");
        d.Member("BackwardAnims", &S::backwardAnims)
            .SetDescription("Backward movement animations. Must be listed in order from slowest to fastest.");
        d.Member("StrafeLeftAnims", &S::strafeLeftAnims)
            .SetDescription("Strafe left animations. Must be listed in order from slowest to fastest.");
        d.Member("StrafeRightAnims", &S::strafeRightAnims);
        // The order here need not follow the struct, which declares turnRightAnims first, since
        // each attribute is bound by member pointer.
        d.Member("TurnLeftAnims", &S::turnLeftAnims)
            .SetDescription("Turn left animations. Must be listed in order from slowest to fastest.");
        d.Member("TurnRightAnims", &S::turnRightAnims);
        d.Member("MovingTurnRightAnims", &S::movingTurnRightAnims)
            .SetDescription("Turn right anims to play while moving at different speeds.");
        d.Member("MovingTurnLeftAnims", &S::movingTurnLeftAnims);
        d.Member("LoopingTurnAnim", &S::loopingTurnAnim).SetDescription("A looping turn anim for short turns.");
        // The tuple holds the cycle fraction first and the clip second, the reverse of the order
        // in the description.
        d.Member("StopAnims", &S::stopAnims)
            .SetDescription("Stopping anims, and the fraction in the walk/run anim to play them");
        // The elements are probability, clip and head tracking flag, in that order, which again
        // differs from the description.
        d.Member("IdleAnims", &S::idleAnims)
            .SetDescription("Idle animations with probability to play and a bool for headtracking");
        d.Member("ParryAnim", &S::parryAnim).SetDescription("The anim to play when parrying.");
        // Views of the lists below: read, never written.
        d.Accessor<Clip>("AttackAnim", &AttackAnimOf, &SetAttackAnimOf)
            .ClearFlags(kATTR_Write)
            .SetDescription("A slot to hold attack anims that don't fit into the melee structure.");
        // Element 0 is the distance and element 1 the clip. The first entry is the one that
        // AttackAnim shows.
        d.Member("RangedAttackAnims", &S::rangedAttackAnims)
            .SetDescription("Ranged Attack anims, and the distance at which to play them");
        d.Accessor<Clip>("DeathAnim", &DeathAnimOf, &SetDeathAnimOf)
            .ClearFlags(kATTR_Write)
            .SetDescription("Anims to play when killed.");
        // Five lists, one per Directions value. The first clip of the forward list is what
        // DeathAnim shows.
        d.FixedArray("DeathAnims", &S::deathAnims, directions).SetDescription("Anims to randomly play when killed.");
        d.Member("GetUpFromBackAnim", &S::getUpFromBackAnim)
            .SetDescription("The anim to play when getting up from ragdoll and you're on your back.");
        d.Member("GetUpFromBellyAnim", &S::getUpFromBellyAnim)
            .SetDescription("The anim to play when getting up from ragdoll and you're on your belly.");
        d.FixedArray("StaggerAnims", &S::staggerAnims, directions)
            .SetDescription("The anims to play hit by a staggering attack from different directions.");
        // Holds a single clip per direction, unlike the stagger attribute above, which holds a
        // list per direction.
        d.FixedArray("FlinchAnims", &S::flinchAnims, directions)
            .SetDescription("The anims to play hit by a flinching attack from different directions.");
        d.Member("FlailBackwardAnim", &S::flailBackwardAnim)
            .SetDescription("The anim to play while flying through the air when hit from the back.");
        d.Member("FlailBackwardTransitionAnim", &S::flailBackwardTransitionAnim)
            .SetDescription("The anim to play when you hit the ground while flailing backward.");
        d.Member("FlailForwardAnim", &S::flailForwardAnim);
        d.Member("FlailForwardTransitionAnim", &S::flailForwardTransitionAnim)
            .SetDescription("The anim to play when you hit the ground while flailing forwards.");
        d.Member("LandAnim", &S::landAnim)
            .SetDescription("The anim to play when you land on the ground without a ragdoll");
        d.Member("TakeoffAnim", &S::takeoffAnim).SetDescription("The anim to play when you takeoff into flight");
        d.Member("BirthAnims", &S::birthAnims).SetDescription("Anims to play when birthed");
        d.Member("StunnedAnim", &S::stunnedAnim).SetDescription("The anim to play when a character is stunned.");
        d.Member("ElectrocutedAnim", &S::electrocutedAnim)
            .SetDescription("The anim to play when a character is electrocuted.");
        d.Member("ImpaledAnim", &S::impaledAnim)
            .SetDescription(
                "The anim to play when a character impaled from below by a sharp object (eg Vodividozor blade).");
        d.Member("OverlayAnim", &S::overlayAnim)
            .SetDescription("An optional animation to play over top of the other locomotion animations.");
        d.Member("CustomizationAnim", &S::customizationAnim);
        d.Member("SaluteAnim", &S::saluteAnim).SetDescription("The salute anim for the lobby driver.");
        d.Member("AltSaluteAnim", &S::altSaluteAnim).SetDescription("The alt salute anim for the lobby driver.");
        d.Member("DownedAnim", &S::downedAnim)
            .SetDescription("The downed anim for when the player is out of commission.");
        d.Member("ReviveAnim", &S::reviveAnim).SetDescription("The anim for when the player is picked up by a buddy.");
        d.Member("AssistingDownedTeammateAnim", &S::assistingDownedTeammateAnim)
            .SetDescription("The anim for when the player is picking up a buddy.");
        d.Member("EmplacementTossAnim", &S::emplacementTossAnim)
            .SetDescription("The anim for when the driver is tossing out an emplacement.");
        d.Member("ButtStompAnimation", &S::buttStompAnimation)
            .SetDescription("The anim for a mech doing the butt stomp attack.");
        d.Member("DashAnimation", &S::dashAnimation).SetDescription("The anim for a mech doing the dash.");
        d.Member("LockdownEntryAnimation", &S::lockdownEntryAnimation)
            .SetDescription("Entry anim for a mech doing the lockdown.");
        d.Member("LockdownIdleAnimation", &S::lockdownIdleAnimation)
            .SetDescription("Idle anim for a mech doing the lockdown.");
        d.Member("LockdownExitAnimation", &S::lockdownExitAnimation)
            .SetDescription("Exit anim for a mech doing the lockdown.");
        d.Member("LoseArmorAnim", &S::loseArmorAnim)
            .SetDescription("Anim for a entity in the lose armor damage state.");
        d.Member("OverlayJoint", &S::overlayJoint).SetDescription("The joint on which to play the overlay animation.");
        d.Member("OverlayAnimPriority", &S::overlayAnimPriority)
            .SetDescription("The priority at which to play the overlay animation.");
        d.Member("Effect", &S::effect).SetDescription("Effect played while in this stance.");
        d.Member("SimOverride", &S::simOverride).SetDescription("Overrides or adds a CoSimulation in this stance");
        d.Member("EnableHeadTracking", &S::enableHeadTracking)
            .SetDescription("Enables or disables head tracking while in this stance.");
        d.Member("EnableLegIK", &S::enableLegIK).SetDescription("Enables or disables leg IK while in this stance.");
        // Entries start at -1, which leaves the regular speed in force. The kDIRECTION_None entry
        // is exposed too, but HasGroundSpeedOverrides() ignores it.
        d.FixedArray("GroundSpeedOverrides", &S::groundSpeedOverrides, directions)
            .SetDescription("Set the movement speed in each direction to override the regular movement speed.");
        d.Member("BreatheOffset", &S::breatheOffset);
        d.Member("BreatheScale", &S::breatheScale);
    });
}

// Function-local statics are built on the first call, so other static initializers may call this
// in whatever order they run. Later calls return the same reference without registering again.
Rs_Descriptor& Stance::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"Stance",
                                    "Stnce",
                                    "Animations for a character's locomotion state",
                                    kDeclaredStanceSize,
                                    kRsCategoryAnimation,
                                    0,
                                    kStanceVersion,
                                    kRsKindTextRecord,
                                    &RsRecordManager<Stance>(kMEMTAG_GameRsrc)};
    // Declared after the descriptor because registration takes it. Callers receive the reference
    // that Register returns, not the local descriptor directly.
    static Rs_Descriptor& registered = RsTextRecord<Stance, RsTextForm::Record>::Register(descriptor);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_stanceDescriptor = Stance::StaticRsDescriptor();

}  // namespace Yx
