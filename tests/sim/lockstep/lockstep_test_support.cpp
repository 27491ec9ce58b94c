/*
 * Implements the gateway double's clean-up and hand-out, and the probes that log the held B button
 * when a log is attached.
 */
#include "lockstep_test_support.h"

#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(test::InputProbe, Component)
YX_RTTI_DEFINE(test::InputProbeState, State)

namespace test {

FakeGateway::~FakeGateway() {
    for (InputMessage* message : sent)
        delete message;
    for (InputMessage* message : tick)
        delete message;
    SetLockstepGateway(m_previous);
}

// The pointers also stay in the tick list, so the destructor still deletes them and receivers must
// not.
void FakeGateway::TakeTickInputs(Array<InputMessage*>& messages) {
    for (InputMessage* message : tick)
        messages.PushBack(message);
}

void InputProbe::ProcessInput(const ControllerState& input) {
    if (log)
        log->push_back(name + " component b=" + std::to_string(input.held[kButton_B]));
}

void InputProbeState::ProcessInput(const ControllerState& input) {
    if (log)
        log->push_back("state b=" + std::to_string(input.held[kButton_B]));
}

}  // namespace test
}  // namespace Yx
