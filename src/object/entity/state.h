// Yx::State: a state of a component's state machine, registered as "State".
//
// Virtual operations after RTTIObject's, in slot order: OnEnter, OnExit,
// Tick, OnThink (after the state's actions are done), GetScore (0),
// CanExit (true). The machine owns its states.
//
// Threading: main thread only.
#pragma once
#include <cstdint>

#include "object/reflection/rtti_object.h"

namespace Yx {

class Action;
class Component;
class ControllerState;
class Name;
class StateMachine;

class State : public RTTIObject {
    YX_RTTI_DECLARE(State)
public:
    YX_RTTI_HEAP_TAG(kMEMTAG_Entity);

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    virtual void OnEnter();
    virtual void OnExit();
    // dt: the tick length in seconds.
    virtual void Tick(float dt);
    virtual void OnThink(float dt);
    // The state's claim in score-based selection; the highest wins.
    virtual float GetScore();
    // False keeps the machine in this state when another scores higher.
    virtual bool CanExit();
    // The current state of an input-receiving controller: the virtual
    // gamepad's state of this tick, before its component has it.
    virtual void ProcessInput(const ControllerState& input);
    // Follows a player that another peer drives (a remote player's
    // controller moving toward its target).
    virtual void RemoteUpdate(const ControllerState& input);

    // The component and machine the state belongs to (null before it is
    // added to a machine).
    Component* GetOwner() const { return m_owner; }
    StateMachine* GetStateMachine() const { return m_machine; }
    // The machine's root action, whose children are this state's running
    // actions while it is current; null outside a machine.
    Action* GetRootAction() const;

    // A new state of the registered type named typeName, which must derive
    // from State and have a factory; null otherwise.
    static State* CreateByTypeName(const Name& typeName);

private:
    friend class StateMachine;
    Component* m_owner = nullptr;
    StateMachine* m_machine = nullptr;
};

}  // namespace Yx
