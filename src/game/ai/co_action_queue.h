// CoActionQueue: a place to run Action objects on an entity that has no
// controller to host them (cutscene commands use it). Its state machine
// holds one do-nothing state, CoActionQueue::Default, whose root action is
// the queue: actions added as children of the machine's root action run
// one after another. The machine never leaves Default (automatic selection
// stays off), so queued actions are never aborted by a switch.
//
// Threading: main thread only. The machine owns the queued actions.
#pragma once
#include "object/entity/component.h"
#include "object/entity/state.h"

namespace Yx {

class Action;

class CoActionQueue : public Component {
    YX_RTTI_DECLARE(CoActionQueue)
public:
    class BaseState : public State {
        YX_RTTI_DECLARE(BaseState)
    };
    class Default : public BaseState {
        YX_RTTI_DECLARE(Default)
    };

    // Makes the machine when missing, adds Default unless a state of exactly
    // that type is there, turns automatic selection off and switches to it.
    void OnAdded() override;

    // Appends action (owned by the machine from then on) to the queue.
    void Enqueue(Action* action);
    // Every queued action is done (none left that is not Destroyed).
    bool IsFinished();
};

}  // namespace Yx
