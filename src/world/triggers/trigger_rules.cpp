/*
 * Keeps one global pointer to the installed rules and answers player lookups through it.
 */
#include "world/triggers/trigger_rules.h"

#include "core/seam_registry.h"

namespace Yx {

namespace {
TriggerRules* g_triggerRules = nullptr;
}  // namespace

TriggerRules* SetTriggerRules(TriggerRules* rules) {
    TriggerRules* const previous = g_triggerRules;
    g_triggerRules = rules;
    return previous;
}
YX_SEAM("SetTriggerRules", "world/triggers", g_triggerRules != nullptr);

TriggerRules* GetTriggerRules() { return g_triggerRules; }

Entity* FirstPlayerEntity() {
    // PlayerCount is tested first, so PlayerEntity is never asked for index 0 of none.
    return g_triggerRules != nullptr && g_triggerRules->PlayerCount() > 0 ? g_triggerRules->PlayerEntity(0) : nullptr;
}

}  // namespace Yx
