/*
 * Keeps one process-wide table of function pointers for each group of hooks the simulation calls.
 * A setter replaces a whole table by value and returns the old one, while a getter gives a
 * reference to the live table, so a later install shows through references already held. The seam
 * entries pair each hook's name with a test of whether it is installed. Nothing here locks, and
 * SimWorld's workers read the physics table as they start and end, so installs must not overlap
 * with them.
 */
#include "sim/sim_hooks.h"

#include "core/seam_registry.h"

namespace Yx {

namespace {

// Empty braces make every member null, which callers test before calling. This is constant
// initialisation, so a table installed by another file's static initialiser is not wiped
// afterwards.
PhysicsHooks g_physics{};
AnimationHooks g_animation{};
NavigationHooks g_navigation{};
PresentationHooks g_presentation{};
SessionHooks g_session{};

template <class Hooks>
Hooks Exchange(Hooks& slot, const Hooks& hooks) {
    // Copied before the slot is overwritten, or the caller would get its own table back and could
    // not restore the old one.
    const Hooks previous = slot;
    slot = hooks;
    return previous;
}

}  // namespace

// Replaces all members, not just the filled ones: a table with only threadStart set would turn
// createWorld back to null. To change one hook, copy the current table, edit the copy and set
// that.
PhysicsHooks SetPhysicsHooks(const PhysicsHooks& hooks) { return Exchange(g_physics, hooks); }
const PhysicsHooks& GetPhysicsHooks() { return g_physics; }
AnimationHooks SetAnimationHooks(const AnimationHooks& hooks) { return Exchange(g_animation, hooks); }
const AnimationHooks& GetAnimationHooks() { return g_animation; }
NavigationHooks SetNavigationHooks(const NavigationHooks& hooks) { return Exchange(g_navigation, hooks); }
const NavigationHooks& GetNavigationHooks() { return g_navigation; }
PresentationHooks SetPresentationHooks(const PresentationHooks& hooks) { return Exchange(g_presentation, hooks); }
const PresentationHooks& GetPresentationHooks() { return g_presentation; }
SessionHooks SetSessionHooks(const SessionHooks& hooks) { return Exchange(g_session, hooks); }
// The seam entries stand here because the tables are visible in this file only. Setter and member
// names are typed by hand, so a hook that is added or renamed needs its entry changed as well.
YX_SEAM("SetPhysicsHooks.createWorld", "sim", g_physics.createWorld != nullptr);
YX_SEAM("SetPhysicsHooks.createSharedObjects", "sim", g_physics.createSharedObjects != nullptr);
YX_SEAM("SetPhysicsHooks.releaseSharedObjects", "sim", g_physics.releaseSharedObjects != nullptr);
YX_SEAM("SetPhysicsHooks.levelUnloaded", "sim", g_physics.levelUnloaded != nullptr);
YX_SEAM("SetPhysicsHooks.threadStart", "sim", g_physics.threadStart != nullptr);
YX_SEAM("SetPhysicsHooks.threadEnd", "sim", g_physics.threadEnd != nullptr);
YX_SEAM("SetPhysicsHooks.shutdownKit", "sim", g_physics.shutdownKit != nullptr);
YX_SEAM("SetPhysicsHooks.applyPendingChanges", "sim", g_physics.applyPendingChanges != nullptr);
YX_SEAM("SetPhysicsHooks.queueCharacterUpdate", "sim", g_physics.queueCharacterUpdate != nullptr);
YX_SEAM("SetPhysicsHooks.queueRoverUpdate", "sim", g_physics.queueRoverUpdate != nullptr);
YX_SEAM("SetPhysicsHooks.releaseStepContacts", "sim", g_physics.releaseStepContacts != nullptr);
YX_SEAM("SetAnimationHooks.queueSkeletonUpdate", "sim", g_animation.queueSkeletonUpdate != nullptr);
YX_SEAM("SetAnimationHooks.finishSkeleton", "sim", g_animation.finishSkeleton != nullptr);
YX_SEAM("SetAnimationHooks.notifySkeletonListeners", "sim", g_animation.notifySkeletonListeners != nullptr);
YX_SEAM("SetAnimationHooks.levelUnloaded", "sim", g_animation.levelUnloaded != nullptr);
YX_SEAM("SetNavigationHooks.setStep", "sim", g_navigation.setStep != nullptr);
YX_SEAM("SetNavigationHooks.isActive", "sim", g_navigation.isActive != nullptr);
YX_SEAM("SetNavigationHooks.update", "sim", g_navigation.update != nullptr);
YX_SEAM("SetNavigationHooks.avoidanceBegin", "sim", g_navigation.avoidanceBegin != nullptr);
YX_SEAM("SetNavigationHooks.avoidanceEnd", "sim", g_navigation.avoidanceEnd != nullptr);
YX_SEAM("SetNavigationHooks.dispatchNavResults", "sim", g_navigation.dispatchNavResults != nullptr);
YX_SEAM("SetNavigationHooks.processPathRequests", "sim", g_navigation.processPathRequests != nullptr);
YX_SEAM("SetNavigationHooks.dispatchHighLevelResults", "sim", g_navigation.dispatchHighLevelResults != nullptr);
YX_SEAM("SetPresentationHooks.clearSimSubmitBuffer", "sim", g_presentation.clearSimSubmitBuffer != nullptr);
YX_SEAM("SetPresentationHooks.setSimTicked", "sim", g_presentation.setSimTicked != nullptr);
YX_SEAM("SetPresentationHooks.advanceScreenFades", "sim", g_presentation.advanceScreenFades != nullptr);
YX_SEAM("SetPresentationHooks.isRenderIdle", "sim", g_presentation.isRenderIdle != nullptr);
YX_SEAM("SetPresentationHooks.updateParticles", "sim", g_presentation.updateParticles != nullptr);
YX_SEAM("SetPresentationHooks.advanceParticles", "sim", g_presentation.advanceParticles != nullptr);
YX_SEAM("SetPresentationHooks.tickLocalEffects", "sim", g_presentation.tickLocalEffects != nullptr);
YX_SEAM("SetPresentationHooks.tickCutscenes", "sim", g_presentation.tickCutscenes != nullptr);
YX_SEAM("SetSessionHooks.isGameSessionActive", "sim", g_session.isGameSessionActive != nullptr);
YX_SEAM("SetSessionHooks.isGamePaused", "sim", g_session.isGamePaused != nullptr);
YX_SEAM("SetSessionHooks.tickStep", "sim", g_session.tickStep != nullptr);
YX_SEAM("SetSessionHooks.pumpSocket", "sim", g_session.pumpSocket != nullptr);
YX_SEAM("SetSessionHooks.tickInput", "sim", g_session.tickInput != nullptr);
YX_SEAM("SetSessionHooks.sendTickChecksums", "sim", g_session.sendTickChecksums != nullptr);
// SimWorld::Tick holds this reference from tickInput to sendTickChecksums, so a table swapped in
// between already serves the closing call.
const SessionHooks& GetSessionHooks() { return g_session; }

// The null test comes first and short-circuits the call. On false, SimWorld::Tick returns after
// its first destroy-list pass, before time advances.
bool IsGameSessionActive() { return g_session.isGameSessionActive != nullptr && g_session.isGameSessionActive(); }

}  // namespace Yx
