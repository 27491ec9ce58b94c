// Shared by the lock-step input tests: doubles of the gateway and the pad
// source, a controller component and state that record what they receive,
// and a trace sink.
#pragma once
#include <string>
#include <vector>

#include "input/input_state.h"
#include "input/pad_source.h"
#include "object/entity/component.h"
#include "object/entity/state.h"
#include "object/entity/sync_trace_hooks.h"
#include "sim/lockstep/input_message.h"
#include "sim/lockstep/lockstep_gateway.h"

namespace Yx::test {

// Keeps what it is sent (owning it) and hands out its tick messages.
class FakeGateway : public LockstepGateway {
public:
    FakeGateway() { m_previous = SetLockstepGateway(this); }
    ~FakeGateway() override;
    bool IsTickReady() override { return ready; }
    void SendInputMessage(InputMessage* message) override { sent.push_back(message); }
    void TakeTickInputs(Array<InputMessage*>& messages) override;
    void AdjustInputDelay() override { ++adjustments; }
    int32_t LocalPlayerIndex() const override { return localPlayer; }

    bool ready = true;
    int32_t localPlayer = 1;
    int adjustments = 0;
    std::vector<InputMessage*> sent;
    std::vector<InputMessage*> tick;

private:
    LockstepGateway* m_previous;
};

// Pads by slot.
class FakePads : public PadSource {
public:
    FakePads() { m_previous = SetPadSource(this); }
    ~FakePads() override { SetPadSource(m_previous); }
    void GetPadState(InputState& pad, int32_t player) override {
        if (player >= 0 && player < 4)
            pad = pads[player];
    }
    int32_t ActivePad() const override { return active; }

    InputState pads[4];
    int32_t active = -1;

private:
    PadSource* m_previous;
};

class TraceLines : public SyncTraceSink {
public:
    TraceLines() { SetSyncTraceSink(this); }
    ~TraceLines() override { SetSyncTraceSink(nullptr); }
    void Append(const char* text, uint32_t length) override { lines.emplace_back(text, length); }
    void AppendRingLine(const char* text, uint32_t length) override { ring.emplace_back(text, length); }
    std::vector<std::string> lines;
    std::vector<std::string> ring;
};

// Logs "<name> component b=<held b>" for each input it receives.
class InputProbe : public Component {
    YX_RTTI_DECLARE(InputProbe)
public:
    void ProcessInput(const ControllerState& input) override;
    std::vector<std::string>* log = nullptr;
    std::string name;
};

class InputProbeState : public State {
    YX_RTTI_DECLARE(InputProbeState)
public:
    void ProcessInput(const ControllerState& input) override;
    std::vector<std::string>* log = nullptr;
};

}  // namespace Yx::test
