// StateMachine: a component's machine of Yx::State objects, with an
// embedded root Action whose children are the current state's running
// actions, and score-based reselection.
//
// Reselection: while autoSelect is set, a tick reselects (SelectBestState)
// when there is no current state, when a reselection is pending, or when
// the countdown timer runs out (it runs only while above 0 and is reloaded
// with the interval after each reselection). With autoSelect clear the
// machine never reselects by score; the lock stops switching altogether.
// ForceSwitch is the one way to force a state.
//
// The machine owns its states and the root's children. It is created by its
// component on first use (kMEMTAG_TitleMisc) and deleted with it.
//
// Threading: main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/array.h"
#include "object/entity/action.h"

namespace Yx {

class Component;
class Name;
class RTTIType;
class State;

class StateMachine {
public:
    static constexpr uint32_t kInlineStates = 18;

    explicit StateMachine(Component* owner);
    // Deletes the root's children, then the states (without exiting).
    ~StateMachine();
    StateMachine(const StateMachine&) = delete;
    StateMachine& operator=(const StateMachine&) = delete;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    Component* GetOwner() const { return m_owner; }
    State* GetCurrentState() const { return m_current; }
    uint32_t StateCount() const { return m_states.Count(); }
    State* StateAt(uint32_t index) const { return m_states[index]; }
    Action& GetRootAction() { return m_root; }

    // ---- States.
    // Appends state (taking ownership) unless one of its type is present:
    // false then, and the caller keeps it. Null is refused.
    bool AddState(State* state);
    // The state of type, made (CreateByTypeName) and appended unless present;
    // null when type is not a concrete state type.
    State* AddState(const RTTIType& type);
    State* AddState(const Name& typeName);
    // Takes state out of the machine and deletes it; false (nothing done)
    // for the current state or a state of another machine.
    bool RemoveState(State* state);
    // The first state of exactly type, or null.
    State* FindState(const RTTIType& type) const;
    // The first state whose type, or any base of it, is named name, or null.
    State* FindStateByTypeName(const Name& name) const;

    // ---- Switching.
    // Nothing when state is current or the machine is locked. Else: the
    // current state's OnExit, the root's children aborted, the switch
    // reported to the trace hook, state made current and its OnEnter.
    // A state of another machine is refused (logged).
    void SwitchTo(State* state);
    // Forces state: timer 0, no pending reselection, autoSelect off, best
    // score 0, then SwitchTo.
    void ForceSwitch(State* state);
    // Scores the states in order and takes the first with the highest score
    // (the running best starts at -1, so 0 can win). Nothing when that is
    // the current state or the machine is locked; when the current state's
    // CanExit refuses, a reselection is marked pending and the machine
    // stays; else the winning score is stored and the machine switches.
    void SelectBestState();
    // Leaves the current state (OnExit, actions aborted) without entering
    // another: the component is going.
    void Leave();

    // One update: reselects when due; the current state's Tick; then the
    // root action's tick, whose think step runs the state's OnThink (when
    // the state did not change and no action is running) and then the
    // actions once more.
    void Tick(float dt);

    // ---- Reselection fields.
    bool IsAutoSelect() const { return m_autoSelect; }
    void SetAutoSelect(bool autoSelect) { m_autoSelect = autoSelect; }
    // Seconds between reselections; 0: none by time.
    float Interval() const { return m_interval; }
    void SetInterval(float seconds) { m_interval = seconds; }
    float Timer() const { return m_timer; }
    void SetTimer(float seconds) { m_timer = seconds; }
    bool IsPending() const { return m_pending; }
    void SetPending(bool pending) { m_pending = pending; }
    bool IsLocked() const { return m_locked; }
    void SetLocked(bool locked) { m_locked = locked; }
    float BestScore() const { return m_bestScore; }

private:
    // The root action: a plain Action to the trace (unregistered subclass)
    // whose think step is the current state's.
    class RootAction final : public Action {
    public:
        explicit RootAction(StateMachine& machine) : m_machine(machine) {}
        Status OnThink(float dt) override;
        using Action::DeleteChildren;

    private:
        StateMachine& m_machine;
    };

    Component* m_owner;
    State* m_inlineStates[kInlineStates];
    Array<State*> m_states;
    State* m_current = nullptr;
    // The state this tick was for: the think step runs only while it is
    // still current.
    State* m_ticking = nullptr;
    RootAction m_root;
    float m_bestScore = -1.0f;
    float m_interval = 0.0f;
    float m_timer = 0.0f;
    bool m_autoSelect = true;
    bool m_pending = false;
    bool m_locked = false;
};

}  // namespace Yx
