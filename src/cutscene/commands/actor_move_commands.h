// The cutscene commands that place actors, show and hide them, walk them
// with the game's path finding and switch the simulation of their joint
// chains: a move at once or over a duration, a warp to another actor's
// joint, the place an actor stands when the run ends (by any road),
// visibility, a walk, and the chains' enabling, weights and data.
//
// Lock-step: transforms, actions, navigation and simulation chains are
// Game-world state changed from cutscene data on every peer alike, in
// timeline order; hiding and showing travel as messages in that order and
// are presentation. Main thread, inside the Game tick.
#pragma once
#include <cstdint>

#include "core/name.h"
#include "core/quat.h"
#include "core/vec3.h"
#include "cutscene/commands/cutscene_command_support.h"
#include "cutscene/cutscene_command.h"
#include "object/entity/entity_ref.h"
#include "physics/simulation/simulation_data.h"
#include "resources/rs_ref.h"

namespace Yx {

class Entity;

// Moves the actor to Position and Orientation (cutscene space; with
// Relative, turned in its own frame and moved along the world axes; with a
// Locator, from that entity of the actor's world) along a smoothstep over
// Duration seconds. A duration that is not a number is a cut.
class CcActorSetTransform : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_BASE(CcActorSetTransform)
    ~CcActorSetTransform() override { m_actor.Reset(); }
    bool IsFinished() override { return m_elapsed > Duration(); }
    void Update(float dt) override;

    // Two ticks: a move this short is a jump the chains must not follow.
    static constexpr float kJumpSeconds = 0.06666667f;

    Name actorName;
    vec3 orientation{0.0f, 0.0f, 0.0f};  // Euler degrees
    vec3 position{0.0f, 0.0f, 0.0f};
    float duration = 0.0f;
    bool relative = false;
    Name locator;

    // Duration, or 0 for one that is not a finite number.
    float Duration() const;
    bool Moves() const { return m_actor.IsValid(); }

private:
    // The target from the data and the start; false when nothing may move.
    bool ComputeTarget(Entity& actor);
    EntityRef m_actor;
    float m_elapsed = 0.0f;
    vec3 m_startPosition;
    quat m_startRotation = quat::Identity();
    vec3 m_targetPosition;
    quat m_targetRotation = quat::Identity();
};

// Puts the actor at ActorToAttachTo's joint (plus the offset along the world
// axes), facing the joint's heading; once, not attached.
class CcActorSetTransformToJoint : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcActorSetTransformToJoint, true)
    Name actorName;
    Name actorToAttachTo;
    Name jointToAttachTo;
    vec3 attachmentOffset{0.0f, 0.0f, 0.0f};
};

// Where the actor stands when the run ends, finished, stopped or skipped:
// computed at Start, applied at teardown. Never finishes.
class CcActorSetEndLocation : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcActorSetEndLocation, false)
    ~CcActorSetEndLocation() override;

    static constexpr int32_t kSettleTicks = 2;

    Name actorName;
    bool relativeToStart = false;
    vec3 orientation{0.0f, 0.0f, 0.0f};  // Euler degrees
    vec3 position{0.0f, 0.0f, 0.0f};
    Name locator;

    const vec3& EndPosition() const { return m_endPosition; }

private:
    EntityRef m_actor;
    vec3 m_endPosition;
    quat m_endRotation = quat::Identity();
};

// Hides or shows the actor; one it hid is shown again when the run ends.
class CcActorSetVisible : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcActorSetVisible, true)
    ~CcActorSetVisible() override;
    Name actorName;
    bool visible = true;
};

// Walks the actor to Position (cutscene space) on a path of the game's
// navigation, with its controller held and a navigation component and
// action queue added for the run where missing; done once its queue has no
// action left.
class CcActorTraverse : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_BASE(CcActorTraverse)
    ~CcActorTraverse() override { m_actor.Reset(); }
    bool IsFinished() override { return m_done; }
    void Update(float dt) override;

    // The walk's arrival distances.
    static constexpr float kArrivalDistance = 0.02f;
    static constexpr float kCompletionDistance = 0.0f;

    Name actorName;
    vec3 position{0.0f, 0.0f, 0.0f};

private:
    EntityRef m_actor;
    bool m_done = false;
};

// Enables or disables every simulated chain of the actor; switched back
// when the run ends. Asking for the state it has changes nothing.
class CcActorToggleSimulation : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcActorToggleSimulation, true)
    ~CcActorToggleSimulation() override;
    Name actorName;
    bool simulationEnabled = false;

private:
    EntityRef m_actor;
};

// Sets the weight of the chains based at BaseJoint; the first one's weight
// is put back on them all at the shot's end (CurrentShotOnly) or the run's.
class CcActorSetSimulationWeight : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcActorSetSimulationWeight, true)
    ~CcActorSetSimulationWeight() override;
    void OnShotEnd() override;

    Name actorName;
    Name baseJoint;
    float weight = 1.0f;
    bool currentShotOnly = false;

    bool Changed() const { return m_actor.IsValid(); }

private:
    void Restore();
    EntityRef m_actor;
    uint8_t m_joint = 255;
    float m_saved = 1.0f;
};

// Swaps the actor's simulation data for SimData; the data it used is put
// back at the shot's end (CurrentShotOnly) or the run's.
class CcActorSetSimulationData : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcActorSetSimulationData, true)
    ~CcActorSetSimulationData() override;
    void OnShotEnd() override;

    Name actorName;
    RsRef<SimulationData> simData;
    bool currentShotOnly = false;

private:
    void Restore();
    EntityRef m_actor;
    RsRef<SimulationData> m_saved;
};

}  // namespace Yx
