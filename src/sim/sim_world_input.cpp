#include "sim/sim_world_input.h"

namespace Yx {

namespace {
SimWorldInput* g_input = nullptr;
}  // namespace

SimWorldInput* SetSimWorldInput(SimWorldInput* input) {
    SimWorldInput* previous = g_input;
    g_input = input;
    return previous;
}

SimWorldInput* GetSimWorldInput() { return g_input; }

}  // namespace Yx
