/*
 * Keeps one input pointer for all worlds; replacing it deletes nothing.
 */
#include "sim/sim_world_input.h"

#include "core/seam_registry.h"

namespace Yx {

namespace {
SimWorldInput* g_input = nullptr;
}  // namespace

SimWorldInput* SetSimWorldInput(SimWorldInput* input) {
    // Read before the overwrite, so a caller can reinstall it.
    SimWorldInput* previous = g_input;
    g_input = input;
    return previous;
}
YX_SEAM("SetSimWorldInput", "sim", g_input != nullptr);

SimWorldInput* GetSimWorldInput() { return g_input; }

}  // namespace Yx
