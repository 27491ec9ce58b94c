/*
 * Holds one breakable rule for the whole program and forwards condition checks and kills to it. A
 * missing callback makes the condition false or the kill do nothing, so callers need not test for
 * one.
 */
#include "physics/character/character_proxy_owner.h"

#include "core/seam_registry.h"

namespace Yx {

namespace {

CharacterBreakableRule g_breakableRule;

}  // namespace

CharacterBreakableRule SetCharacterBreakableRule(const CharacterBreakableRule* rule) {
    // Copied before the overwrite, so the caller can pass it back later to restore the earlier
    // rule.
    const CharacterBreakableRule previous = g_breakableRule;
    g_breakableRule = rule != nullptr ? *rule : CharacterBreakableRule();
    return previous;
}
YX_SEAM("SetCharacterBreakableRule.meetsCondition", "physics/character", g_breakableRule.meetsCondition != nullptr);
YX_SEAM("SetCharacterBreakableRule.kill", "physics/character", g_breakableRule.kill != nullptr);

bool MeetsCharacterBreakableCondition(const Entity* character, const Entity* body) {
    return character != nullptr && body != nullptr && g_breakableRule.meetsCondition != nullptr &&
           g_breakableRule.meetsCondition(*character, *body);
}

void KillBrokenByCharacter(Entity& body) {
    if (g_breakableRule.kill != nullptr)
        g_breakableRule.kill(body);
}

}  // namespace Yx
