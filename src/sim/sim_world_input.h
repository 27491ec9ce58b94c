// What a simulation world asks of its input: the per-world input records
// (each owning its world's input stream) implement this and install it at
// start-up. Without it no world has input, and a world without input is not
// ready to tick.
//
// Threading: install and call on the main thread.
#pragma once
#include <cstdint>

namespace Yx {

class SimWorldInput {
public:
    virtual ~SimWorldInput() = default;
    // The input of world's next tick is there. False for a world whose
    // stream is not set.
    virtual bool IsInputReady(uint32_t world) = 0;
    // Once per tick: the local input for a later tick.
    virtual void UpdateInput(uint32_t world) = 0;
    // This tick's input messages, taken from the stream.
    virtual void FetchInput(uint32_t world) = 0;
    // Hands the fetched messages to the world's controller states (step in
    // seconds); called by the tick once its counters have advanced.
    virtual void DispatchInputs(uint32_t world, float step) = 0;
    // Every record lets go of its bindings, messages and stream.
    virtual void ClearInputRecords() = 0;
};

// Installs input (null: none) and answers the previous one.
SimWorldInput* SetSimWorldInput(SimWorldInput* input);
SimWorldInput* GetSimWorldInput();

}  // namespace Yx
