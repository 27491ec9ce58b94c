/*
 * Owns a component's states, keeps at most one current, and runs it together with its actions.
 * Tick may first let SelectBestState pick a state by score; then the current state ticks, and
 * after it the root action, whose OnThink calls back into the state. SwitchTo does the changes in
 * a fixed order: exit, abort of running actions, entry. m_ticking holds the state whose actions
 * are being run, so that a switch made meanwhile is noticed.
 */
#include "object/entity/state_machine.h"

#include "core/memory.h"
#include "core/trace.h"
#include "object/entity/component.h"
#include "object/entity/state.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/rtti_type.h"

namespace Yx {

StateMachine::StateMachine(Component* owner)
    : m_owner(owner), m_states(m_inlineStates, kInlineStates, kMEMTAG_TitleMisc), m_root(*this) {
    m_root.SetOwner(owner);
}

// The current state gets no OnExit here; Leave has to come first where that is needed.
StateMachine::~StateMachine() {
    // The actions may refer to the states: they go first.
    m_current = nullptr;
    m_root.DeleteChildren();
    for (State* state : m_states)
        delete state;
    m_states.Clear();
}

void* StateMachine::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_TitleMisc); }

void StateMachine::operator delete(void* block) noexcept { Memory::Free(block); }

bool StateMachine::AddState(State* state) {
    // On false the caller still owns the state; on true the machine will delete it. One state per
    // type name is accepted.
    if (state == nullptr || state->m_machine != nullptr || FindState(state->GetType()) != nullptr)
        return false;
    if (m_states.PushBack(state) < 0)
        return false;
    state->m_machine = this;
    state->m_owner = m_owner;
    return true;
}

State* StateMachine::AddState(const RTTIType& type) {
    if (State* present = FindState(type))
        return present;
    return AddState(type.GetName());
}

State* StateMachine::AddState(const Name& typeName) {
    for (State* state : m_states)
        if (state->GetType().GetName() == typeName)
            return state;
    State* state = State::CreateByTypeName(typeName);
    if (state == nullptr)
        return nullptr;
    if (!AddState(state)) {
        delete state;
        return nullptr;
    }
    return state;
}

bool StateMachine::RemoveState(State* state) {
    // Deleting the current state would leave m_current dangling, so it must be switched away from
    // first.
    if (state == nullptr || state == m_current || state->m_machine != this)
        return false;
    const int32_t index = m_states.Find(state);
    if (index < 0)
        return false;
    m_states.RemoveAt(uint32_t(index));
    delete state;
    return true;
}

State* StateMachine::FindState(const RTTIType& type) const {
    for (State* state : m_states)
        if (state->GetType().GetName() == type.GetName())
            return state;
    return nullptr;
}

// Unlike FindState, this also climbs each state's parent types, so a base type's name finds the
// first listed state derived from it.
State* StateMachine::FindStateByTypeName(const Name& name) const {
    for (State* state : m_states)
        for (const RTTIType* type = &state->GetType(); type != nullptr; type = type->Parent())
            if (type->GetName() == name)
                return state;
    return nullptr;
}

void StateMachine::SwitchTo(State* state) {
    if (state == m_current || m_locked)
        return;
    if (state != nullptr && state->m_machine != this) {
        Trace::Printf(TT_Object, TL_Error, "StateMachine::SwitchTo: %s is not a state of this machine",
                      state->GetType().CStr());
        return;
    }
    State* previous = m_current;
    if (previous != nullptr)
        previous->OnExit();
    // Aborting between exit and entry ends the old state's actions but spares those the new
    // state's OnEnter starts.
    m_root.AbortChildren();
    const TraceHooks* hooks = TraceHooksFor(m_owner);
    if (hooks && hooks->stateSwitch)
        hooks->stateSwitch(*this, previous, state);
    m_current = state;
    if (state != nullptr)
        state->OnEnter();
}

// Turns score selection off, so that Tick does not replace the forced state with a higher-scoring
// one. SwitchTo's own refusals still apply.
void StateMachine::ForceSwitch(State* state) {
    m_timer = 0.0f;
    m_pending = false;
    m_autoSelect = false;
    m_bestScore = 0.0f;
    SwitchTo(state);
}

void StateMachine::SelectBestState() {
    if (m_locked)
        return;
    State* best = nullptr;
    // Scores of -1 or less are never chosen, and ties go to the earlier state: 0, 2, 2 picks the
    // second.
    float bestScore = -1.0f;
    for (State* state : m_states) {
        const float score = state->GetScore();
        if (score > bestScore) {
            best = state;
            bestScore = score;
        }
    }
    if (best == nullptr || best == m_current) {
        m_pending = false;
        return;
    }
    if (m_current != nullptr && !m_current->CanExit()) {
        // Makes Tick select again on its next run instead of waiting for the timer; scores are
        // then taken afresh.
        m_pending = true;
        return;
    }
    m_pending = false;
    m_bestScore = bestScore;
    SwitchTo(best);
}

void StateMachine::Leave() {
    State* previous = m_current;
    if (previous == nullptr)
        return;
    // Cleared before OnExit, unlike in SwitchTo, so the leaving state already finds no current
    // state.
    m_current = nullptr;
    previous->OnExit();
    m_root.AbortChildren();
}

void StateMachine::Tick(float dt) {
    if (m_autoSelect) {
        // With a 0.5 interval and 0.2 ticks, the timer goes 0.3, 0.1, -0.1: the third tick selects
        // and restarts it at 0.5. A timer at zero does not count, leaving only a pending switch or
        // a missing state to trigger selection.
        bool due = m_pending || m_current == nullptr;
        if (m_timer > 0.0f) {
            m_timer -= dt;
            due = due || m_timer <= 0.0f;
        }
        if (due) {
            SelectBestState();
            if (m_timer <= 0.0f)
                m_timer = m_interval;
        }
    }
    State* state = m_current;
    if (state == nullptr)
        return;
    const TraceHooks* hooks = TraceHooksFor(m_owner);
    if (hooks && hooks->stateTickBegin)
        hooks->stateTickBegin(*state);
    state->Tick(dt);
    // Set to the state that just ticked, even if its Tick switched to another.
    m_ticking = state;
    m_root.Tick(dt);
    m_ticking = nullptr;
    if (hooks && hooks->stateTickEnd)
        hooks->stateTickEnd(*state);
}

Action::Status StateMachine::RootAction::OnThink(float dt) {
    State* state = m_machine.m_current;
    // After a switch within this tick the two differ, so the new state does not think until a
    // later tick.
    if (state == nullptr || state != m_machine.m_ticking)
        return Succeeded;
    const TraceHooks* hooks = TraceHooksFor(m_machine.m_owner);
    if (hooks && hooks->think)
        hooks->think(*m_machine.m_owner);
    if (hooks && hooks->stateThink)
        hooks->stateThink(*state);
    state->OnThink(dt);
    // In progress: the actions the think step started run in this tick too.
    return InProgress;
}

}  // namespace Yx
