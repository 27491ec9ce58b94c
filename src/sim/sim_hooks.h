// What the simulation's frame and passes call of the subsystems above it
// (physics, animation, navigation, particles, effects, cutscenes, the scene
// graph, sessions and the lock-step gateway). Each subsystem installs its
// table at start-up (where several share a table, each reads it, fills its
// own members and sets it back); a null member does the least: no physics
// world, nothing to tick, no session. Tests install doubles.
//
// Every setter answers the table it replaces, so that a caller can put it
// back. Threading: install on the main thread before the worlds are made;
// the members are called on the main thread, except PhysicsHooks'
// threadStart and threadEnd, which run on the worlds' workers.
#pragma once
#include <cstdint>

namespace Yx {

class Component;
class PhysicsWorld;
class SimWorld;
class TaskDispatcher;
class ThreadPool;
struct PhysicsSettings;

struct PhysicsHooks {
    // The physics world of a world with physics (0 and 3), made with new;
    // the simulation world deletes it. Null: no physics.
    PhysicsWorld* (*createWorld)(uint32_t worldIndex, const PhysicsSettings& settings);
    // The kit's shared objects (unit sphere and box shapes, ...): made by the
    // manager's Init, released by its Reset.
    void (*createSharedObjects)();
    void (*releaseSharedObjects)();
    // The level was unloaded: the shared state word becomes 13.
    void (*levelUnloaded)();
    // A world worker starts / ends: its kit thread memory and stack area.
    void (*threadStart)();
    void (*threadEnd)();
    // The end of the manager's Reset: the calling thread's kit memory and
    // the kit's tidy-up.
    void (*shutdownKit)();
    // Per step: one CoPhysics component's queued transform, velocity,
    // impulse and filter changes.
    void (*applyPendingChanges)(Component& physics);
    // Queue a character's / rover's step update on the dispatcher.
    void (*queueCharacterUpdate)(Component& character, TaskDispatcher& dispatcher);
    void (*queueRoverUpdate)(Component& rover, TaskDispatcher& dispatcher);
    // The end of a step: the contact records the world's CoPhysics
    // components took during it are released.
    void (*releaseStepContacts)(SimWorld& world);
};

struct AnimationHooks {
    // Queues a skeleton's update; false when it could not start yet (it is
    // asked again once the dispatcher has drained).
    bool (*queueSkeletonUpdate)(Component& skeleton, TaskDispatcher& dispatcher);
    // Root motion and the pose's finish, after the queued updates ran.
    void (*finishSkeleton)(Component& skeleton);
    // Delivers the skeleton's queued listener notifications.
    void (*notifySkeletonListeners)(Component& skeleton);
    // Level unload: the worlds' ragdoll pools start again.
    void (*levelUnloaded)();
};

struct NavigationHooks {
    // A navigation component's step (seconds), stored every step.
    void (*setStep)(Component& navigation, float step);
    bool (*isActive)(const Component& navigation);
    // The navigation update of an active component, run at once.
    void (*update)(Component& navigation);
    // Around the obstacle-avoidance list pass.
    void (*avoidanceBegin)();
    void (*avoidanceEnd)();
    // Game world: finished path results to their listeners; the path
    // requests; finished high-level path results.
    void (*dispatchNavResults)();
    void (*processPathRequests)();
    void (*dispatchHighLevelResults)();
};

// The scene graph's part in the frame, and the particles and effects the
// simulation advances.
struct PresentationHooks {
    void (*clearSimSubmitBuffer)();
    // Raised before each Game tick, lowered at the end of the manager's tick.
    void (*setSimTicked)(bool ticked);
    // seconds
    void (*advanceScreenFades)(float time);
    // The render thread has taken the last frame. Null: never idle.
    bool (*isRenderIdle)();
    // Game world, in the step: the particle manager's pending update, its
    // queued tasks going to the world's pool.
    void (*updateParticles)(ThreadPool& pool);
    // seconds of the frame's Game ticks
    void (*advanceParticles)(float time);
    // LocalGame world, per step: its effect bucket.
    void (*tickLocalEffects)(float step);
    // Game world, per step: the cutscenes.
    void (*tickCutscenes)(float step);
};

struct SessionHooks {
    // A session's game is set up. Null: no session (nothing ticks).
    bool (*isGameSessionActive)();
    bool (*isGamePaused)();
    // Game world, the end of each step (seconds).
    void (*tickStep)(float step);
    // Once per Game tick, under the socket's lock.
    void (*pumpSocket)();
    // Game world with a gateway: the start of each tick (the gateway's
    // input step) and its end (the tick's checksums). Without a gateway the
    // hook does nothing.
    void (*tickInput)();
    void (*sendTickChecksums)();
};

PhysicsHooks SetPhysicsHooks(const PhysicsHooks& hooks);
const PhysicsHooks& GetPhysicsHooks();
AnimationHooks SetAnimationHooks(const AnimationHooks& hooks);
const AnimationHooks& GetAnimationHooks();
NavigationHooks SetNavigationHooks(const NavigationHooks& hooks);
const NavigationHooks& GetNavigationHooks();
PresentationHooks SetPresentationHooks(const PresentationHooks& hooks);
const PresentationHooks& GetPresentationHooks();
SessionHooks SetSessionHooks(const SessionHooks& hooks);
const SessionHooks& GetSessionHooks();

// The session hook, false without one.
bool IsGameSessionActive();

}  // namespace Yx
