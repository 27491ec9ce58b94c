/*
 * Sets up a one-state machine when the component is added, hangs queued actions under its root
 * action and answers whether any are still live.
 */
#include "game/ai/co_action_queue.h"

#include "object/entity/action.h"
#include "object/entity/state_machine.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(CoActionQueue, Component)
YX_RTTI_DEFINE_ABSTRACT(CoActionQueue::BaseState, State)
YX_RTTI_DEFINE(CoActionQueue::Default, CoActionQueue::BaseState)

void CoActionQueue::OnAdded() {
    Component::OnAdded();
    StateMachine& machine = GetOrCreateStateMachine();
    State* state = machine.FindState(Default::StaticType());
    // Reuses a Default left from an earlier add, so the machine does not collect duplicates.
    if (state == nullptr)
        state = machine.AddState(Default::StaticType());
    machine.SetTimer(0.0f);
    machine.SetAutoSelect(false);
    if (state != nullptr)
        machine.ForceSwitch(state);
}

void CoActionQueue::Enqueue(Action* action) {
    if (action != nullptr)
        GetOrCreateStateMachine().GetRootAction().AddChild(action);
}

bool CoActionQueue::IsFinished() {
    StateMachine* machine = GetStateMachine();
    // Without a machine nothing has been queued, which counts as finished.
    return machine == nullptr || machine->GetRootAction().FirstLiveChild() == nullptr;
}

}  // namespace Yx
