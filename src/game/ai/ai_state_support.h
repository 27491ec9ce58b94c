// Small steps the AI controller's behaviour states share: the machine's
// actions, the reselection, the idle handling of the locomotion animation,
// the weapons the inventory answers, the navigable search around a point,
// the speed modifier and the prototype floats that must stay finite.
//
// Main thread, inside the Game world's controller pass.
#pragma once
#include <cmath>

#include "core/random_generator.h"
#include "core/trace.h"
#include "core/vec3.h"
#include "game/ai/ai_unit_queries.h"
#include "game/ai/co_controller_ai.h"
#include "game/combat/co_weapon.h"
#include "game/combat/combat_inventory_link.h"
#include "navigation/co_locomotion.h"
#include "navigation/co_navigation.h"
#include "navigation/navigation_queries.h"
#include "object/entity/action.h"
#include "object/entity/entity.h"
#include "object/entity/state_machine.h"
#include "physics/components/co_physics.h"

namespace Yx::ai_states {

// Adds action after the running ones of the state's machine (deleted when
// the state is outside a machine).
inline void AddAction(const State& state, Action* action) {
    Action* root = state.GetRootAction();
    if (root != nullptr)
        root->AddChild(action);
    else
        delete action;
}

inline void AbortActions(const State& state) {
    if (Action* root = state.GetRootAction())
        root->AbortChildren();
}

// The machine's first running action when it is a T (or derived), else null.
template <class T>
T* FirstRunning(const State& state) {
    Action* root = state.GetRootAction();
    Action* first = root != nullptr ? root->FirstChild() : nullptr;
    if (first == nullptr || first->GetStatus() != Action::InProgress)
        return nullptr;
    return RTTICast<T>(first);
}

// Automatic reselection every half second, and a selection now.
inline void ResumeSelection(const State& state) {
    StateMachine* machine = state.GetStateMachine();
    if (machine == nullptr)
        return;
    machine->SetInterval(CoControllerAI::kReselectInterval);
    machine->SetAutoSelect(true);
    machine->SelectBestState();
}

// The idle clips of the locomotion animation: off stops the running one.
void SetIdleHandling(Entity* entity, bool on);

// The weapons the inventory answers for holder (null without them).
inline CoWeapon* WeaponEntityWeapon(Entity* weapon) { return weapon != nullptr ? CoWeapon::Of(weapon) : nullptr; }
inline CoWeapon* RangedWeaponOf(const Entity* holder) {
    return holder != nullptr ? WeaponEntityWeapon(GetCombatInventoryLink().GetWeaponInSlot(*holder, 1)) : nullptr;
}
inline CoWeapon* BestWeaponFor(const Entity* holder, const Entity* target) {
    if (holder == nullptr || target == nullptr)
        return nullptr;
    return WeaponEntityWeapon(GetCombatInventoryLink().GetBestWeaponFor(*holder, *target));
}
// Drops the ranged weapon's aim: aiming flag, looping sound, aim target.
inline void StopRangedAim(const Entity* holder) {
    if (CoWeapon* ranged = RangedWeaponOf(holder)) {
        ranged->aimingEnabled = false;
        ranged->StopLoopSound();
        ranged->SetAimTargetEntity(nullptr);
    }
}

// The navigation's radius (its physics radius when it has none of its
// own); the physics radius without a navigation.
inline float NavigationRadius(const Entity* entity) {
    if (const CoNavigation* navigation = CoNavigation::Of(entity))
        return navigation->GetRadius();
    const CoPhysics* physics = ai_unit::PhysicsOf(entity);
    return physics != nullptr ? physics->GetCollisionRadius() : 0.0f;
}

// A navigable position around centre, as the wandering and supporting
// units search it; false when none.
inline bool FindStandingSpotAround(const Entity* entity, const vec3& centre, vec3& out) {
    return GetNavigationQueries().FindNavigablePositionAround(centre, vec3(0.0f, 1.0f, 0.0f), 1.0f, out,
                                                              NavigationRadius(entity), 10.0f, 0.5f, 180.0f);
}

// Moves the speed modifier's sum by delta (the effective value follows,
// clamped to the limits).
inline void ShiftSpeed(const Entity* entity, float delta) {
    if (CoLocomotion* locomotion = CoLocomotion::Of(entity))
        locomotion->SpeedModifiers().Add(delta);
}
// Moves the modifier's sum so that its value becomes factor (clamped).
inline void SetSpeedFactor(const Entity* entity, float factor) {
    if (CoLocomotion* locomotion = CoLocomotion::Of(entity)) {
        ModifierAccumulator& speed = locomotion->SpeedModifiers();
        speed.Add(factor - speed.effective);
    }
}

// value, or fallback when value is not finite (reported once through
// reported).
inline float FiniteKey(float value, float fallback, const char* key, const Entity* entity, bool& reported) {
    if (std::isfinite(value))
        return value;
    if (!reported) {
        reported = true;
        Trace::Printf(TT_Gameplay, TL_Warning, "%s: a non-finite %s counts as its default",
                      entity != nullptr ? entity->GetPrototypeName().CStr() : "?", key);
    }
    return fallback;
}

// A uniform value in [0, 1) from the controller's generator.
inline float UnitDraw(const CoControllerAI& controller) { return controller.GetRNG().UnitFloat(); }

}  // namespace Yx::ai_states
