/*
 * Keeps one global pointer that the setter swaps and the getter reads; while it is null, callers
 * share one static object whose calls do nothing. Passing null returns to it.
 */
#include "game/rules/mech_controller_seams.h"

#include "core/seam_registry.h"

namespace Yx {

namespace {
MechControllerSeams* g_mechControllerSeams = nullptr;
}  // namespace

MechControllerSeams& GetMechControllerSeams() {
    static MechControllerSeams defaults;
    return g_mechControllerSeams != nullptr ? *g_mechControllerSeams : defaults;
}

MechControllerSeams* SetMechControllerSeams(MechControllerSeams* seams) {
    MechControllerSeams* previous = g_mechControllerSeams;
    g_mechControllerSeams = seams;
    return previous;
}
YX_SEAM("SetMechControllerSeams", "game/rules", g_mechControllerSeams != nullptr);

}  // namespace Yx
