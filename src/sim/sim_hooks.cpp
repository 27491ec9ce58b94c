#include "sim/sim_hooks.h"

namespace Yx {

namespace {

PhysicsHooks g_physics{};
AnimationHooks g_animation{};
NavigationHooks g_navigation{};
PresentationHooks g_presentation{};
SessionHooks g_session{};

template <class Hooks>
Hooks Exchange(Hooks& slot, const Hooks& hooks) {
    const Hooks previous = slot;
    slot = hooks;
    return previous;
}

}  // namespace

PhysicsHooks SetPhysicsHooks(const PhysicsHooks& hooks) { return Exchange(g_physics, hooks); }
const PhysicsHooks& GetPhysicsHooks() { return g_physics; }
AnimationHooks SetAnimationHooks(const AnimationHooks& hooks) { return Exchange(g_animation, hooks); }
const AnimationHooks& GetAnimationHooks() { return g_animation; }
NavigationHooks SetNavigationHooks(const NavigationHooks& hooks) { return Exchange(g_navigation, hooks); }
const NavigationHooks& GetNavigationHooks() { return g_navigation; }
PresentationHooks SetPresentationHooks(const PresentationHooks& hooks) { return Exchange(g_presentation, hooks); }
const PresentationHooks& GetPresentationHooks() { return g_presentation; }
SessionHooks SetSessionHooks(const SessionHooks& hooks) { return Exchange(g_session, hooks); }
const SessionHooks& GetSessionHooks() { return g_session; }

bool IsGameSessionActive() { return g_session.isGameSessionActive != nullptr && g_session.isGameSessionActive(); }

}  // namespace Yx
