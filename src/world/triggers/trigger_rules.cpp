#include "world/triggers/trigger_rules.h"

namespace Yx {

namespace {
TriggerRules* g_triggerRules = nullptr;
}  // namespace

TriggerRules* SetTriggerRules(TriggerRules* rules) {
    TriggerRules* const previous = g_triggerRules;
    g_triggerRules = rules;
    return previous;
}

TriggerRules* GetTriggerRules() { return g_triggerRules; }

}  // namespace Yx
