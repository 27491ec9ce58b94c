// The locomotion animation components as combat and the player controllers
// use them, declared ahead of their own issues:
// - CoLocomotionAnimation: the stance a walking character stands in (its
//   current Stance), a lock flag, and the switch to another stance over a
//   blend.
// - CoLocomotionCharacter: a character's core stance set, the stance it was
//   asked for, a stance lock, setting and resetting the stance over a blend,
//   an override-animation flag and the refresh of its base animation.
// So far they keep the values they are given and play nothing: a switch
// makes the stance current at once.
//
// Threading: main thread, inside the Game world's tick.
#pragma once

#include "animation/locomotion_setup.h"
#include "animation/stance.h"
#include "object/entity/component.h"

namespace Yx {

class CoLocomotionAnimation : public Component {
    YX_RTTI_DECLARE(CoLocomotionAnimation)
public:
    CoLocomotionAnimation() = default;
    ~CoLocomotionAnimation() override = default;

    const StanceRef& GetCurrentStance() const { return m_stance; }
    bool IsLocked() const { return m_locked; }
    void SetLocked(bool locked) { m_locked = locked; }
    // blend: seconds. Nothing while locked.
    virtual void SwitchStance(const StanceRef& stance, float blend);

private:
    StanceRef m_stance;
    bool m_locked = false;
};

class CoLocomotionCharacter : public Component {
    YX_RTTI_DECLARE(CoLocomotionCharacter)
public:
    CoLocomotionCharacter() = default;
    ~CoLocomotionCharacter() override = default;

    // The entity's locomotion character component, or null.
    static CoLocomotionCharacter* Of(const Entity* entity);

    const CoreStanceSet& GetStanceSet() const { return m_stanceSet; }
    // blend: seconds.
    virtual void SetStanceSet(const CoreStanceSet& set, float blend);
    const StanceRef& GetCurrentStance() const { return m_stance; }
    const StanceRef& GetRequestedStance() const { return m_requested; }
    void SetRequestedStance(const StanceRef& stance) { m_requested = stance; }
    bool IsStanceLocked() const { return m_stanceLocked; }
    void SetStanceLocked(bool locked) { m_stanceLocked = locked; }
    // blend: seconds. The stance becomes current (the reset: the stance
    // set's ground stance).
    virtual void SetStance(const StanceRef& stance, float blend);
    virtual void ResetStance(float blend);
    bool IsAnimationOverridden() const { return m_overrideAnimation; }
    void SetAnimationOverridden(bool overridden) { m_overrideAnimation = overridden; }
    // Plays the base animation again over blend seconds (nothing to play
    // yet).
    virtual void RefreshBaseAnimation(float blend) {}

private:
    CoreStanceSet m_stanceSet;
    StanceRef m_stance;
    StanceRef m_requested;
    bool m_stanceLocked = false;
    bool m_overrideAnimation = false;
};

}  // namespace Yx
