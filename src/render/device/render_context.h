// RenderContext: what the render thread draws a frame through. So far it
// keeps only whether the engine's cached device state is still trusted:
// drawing done outside the engine (the user interface's kit) leaves the
// device in an unknown state, and the engine must send its render states
// and samplers again before its next draw.
//
// Ownership: the frame's drawer owns one per drawing thread. Used by that
// thread only.
#pragma once
#include <cstdint>

namespace Yx {

class RenderContext {
public:
    // Forgets every cached render state and sampler, so the next draw sends
    // them all.
    void InvalidateStates() {
        m_statesKnown = false;
        ++m_invalidations;
    }
    // The next draw has sent the states.
    void MarkStatesSent() { m_statesKnown = true; }
    bool StatesKnown() const { return m_statesKnown; }
    uint64_t Invalidations() const { return m_invalidations; }

private:
    bool m_statesKnown = false;
    uint64_t m_invalidations = 0;
};

}  // namespace Yx
