// The actions that circle a target: CircleTargetAction joins the owner's
// circling object (its AI controller's) to a layout of the target, walks it
// to its goal offset with one path action at a time and moves on whenever
// the layout reassigns its arcs; CircleMeleeTargetAction circles on the
// melee layout of the target's combat reservation, faces the target and
// strafes to a new goal now and then.
//
// Lock-step: the strafe timer reads the Game world's time and draws from
// the owner's controller generator. Main thread, inside the owner's tick.
//
// Ownership: the action does not own the circling object or the layout; it
// takes itself off the layout when deactivated and forgets it when the
// layout goes away.
#pragma once
#include <cstdint>

#include "game/ai/target_circling.h"
#include "object/entity/action.h"
#include "object/entity/entity_ref.h"

namespace Yx {

class Entity;

class CircleTargetAction : public Action, public TargetCirclingListener {
    YX_RTTI_DECLARE(CircleTargetAction)
public:
    explicit CircleTargetAction(const Entity* target = nullptr);

    // Runs when the target is valid, the owner's controller has a circling
    // object, GetLayout answers one and the layout takes the circler; fails
    // otherwise.
    void OnActivate() override;
    // Takes the circler off its layout and stops the owner's throttle.
    void OnDeactivate() override;
    // In progress while HasTarget, else failed.
    Status OnTick(float dt) override;
    // In progress while HasTarget, else succeeded.
    Status OnThink(float dt) override;
    // A failed child (a path not found) never ends the action.
    bool OnChildFailed(Action& child) override;

    // Replaces the children with one path action to the next goal offset;
    // false without a circling object or a goal.
    virtual bool MoveToNextPosition();
    // The layout to circle on; null when there is none.
    virtual TargetCirclingLayout* GetLayout() = 0;

    void OnLayoutChanged(TargetCirclingLayout& layout) override;
    void OnLayoutDestroyed(TargetCirclingLayout& layout) override;

    // The target resolves and the owner's controller accepts it (a trace
    // line says when not).
    bool HasTarget();

    Entity* GetTarget() const { return m_target.Peek(); }
    TargetCircling* GetCircling() const { return m_circling; }

protected:
    Entity* OwnerEntity() const;

    EntityRef m_target;
    TargetCircling* m_circling = nullptr;
};

class CircleMeleeTargetAction : public CircleTargetAction {
    YX_RTTI_DECLARE(CircleMeleeTargetAction)
public:
    static constexpr float kWaitSeconds = 0.25f;

    explicit CircleMeleeTargetAction(const Entity* target = nullptr) : CircleTargetAction(target) {}

    // The base's; then the facing request towards the target and the first
    // move (a short sleep when there is none).
    void OnActivate() override;
    // The base's; then the facing request goes.
    void OnDeactivate() override;
    Status OnThink(float dt) override;
    // The target's reservation's melee layout.
    TargetCirclingLayout* GetLayout() override;

    bool IsWaiting() const { return m_waiting; }
    float NextStrafeTime() const { return m_nextStrafeTime; }

private:
    void Wait();

    int32_t m_facingSlot = -1;
    float m_nextStrafeTime = -1.0f;  // seconds of world time
    bool m_waiting = false;
};

}  // namespace Yx
