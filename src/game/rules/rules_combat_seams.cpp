// The slots of the seams between the rules and combat, and the current
// game's friendly-fire switch.
#include "game/rules/rules_combat_seams.h"

#include "core/seam_registry.h"

namespace Yx {

namespace {

// The defaults stand apart from the slots, so a null slot still means that nothing is installed
// while the getters can return a reference.
RulesDamageable g_defaultDamageable;
RulesDamageable* g_damageable = nullptr;
MissionRulesServices g_defaultMissionRules;
MissionRulesServices* g_missionRules = nullptr;
bool g_friendlyFire = false;
bool g_randomDamage = false;

// Takes the slot by reference so that the global itself changes; passing null brings the default
// back.
template <class T>
T* Replace(T*& slot, T* value) {
    T* previous = slot;
    slot = value;
    return previous;
}

}  // namespace

// Chosen anew on each call: a reference kept across a later Set still names the earlier object.
RulesDamageable& GetRulesDamageable() { return g_damageable != nullptr ? *g_damageable : g_defaultDamageable; }
RulesDamageable* SetRulesDamageable(RulesDamageable* damageable) { return Replace(g_damageable, damageable); }

MissionRulesServices& GetMissionRulesServices() {
    return g_missionRules != nullptr ? *g_missionRules : g_defaultMissionRules;
}
MissionRulesServices* SetMissionRulesServices(MissionRulesServices* services) {
    return Replace(g_missionRules, services);
}
YX_SEAM("SetRulesDamageable", "game/rules", g_damageable != nullptr);
YX_SEAM("SetMissionRulesServices", "game/rules", g_missionRules != nullptr);

namespace {
SessionAwardHooks g_sessionAwards;
}  // namespace

// Replaces both pointers together, so to change one, start from a copy of the current pair.
SessionAwardHooks SetSessionAwardHooks(const SessionAwardHooks& hooks) {
    const SessionAwardHooks previous = g_sessionAwards;
    g_sessionAwards = hooks;
    return previous;
}
// Refers to the live pair, so a later Set shows through it; either pointer may be null.
const SessionAwardHooks& GetSessionAwardHooks() { return g_sessionAwards; }
YX_SEAM("SetSessionAwardHooks.awardKillXP", "game/rules", g_sessionAwards.awardKillXP != nullptr);
YX_SEAM("SetSessionAwardHooks.shareReward", "game/rules", g_sessionAwards.shareReward != nullptr);

bool IsFriendlyFireAllowed() { return g_friendlyFire; }
void SetFriendlyFireAllowed(bool allowed) { g_friendlyFire = allowed; }
bool IsRandomDamageModeOn() { return g_randomDamage; }
void SetRandomDamageModeOn(bool on) { g_randomDamage = on; }

}  // namespace Yx
