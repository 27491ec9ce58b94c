/*
 * Picks one player for a caller, by closeness to a point or by lowest health. Both searches walk
 * the player indices upwards and skip players that are missing, downed or without a transform.
 */
#include "game/rules/rules_combat_seams.h"
#include "game/rules/rules_player_seams.h"
#include "game/rules/vantor_rules.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"

namespace Yx {

Entity* VantorRules::FindNearestPlayer(GameRules& rules, const vec3& point) {
    RulesPlayerSeams& seams = GetRulesPlayerSeams();
    Entity* nearest = nullptr;
    float best = 0.0f;
    for (uint32_t i = 0; i < rules.PlayerCount(); ++i) {
        Entity* player = rules.GetPlayerEntity(int32_t(i));
        CoTransform* transform = player != nullptr ? player->GetCoTransform() : nullptr;
        if (transform == nullptr || seams.IsDowned(*player))
            continue;
        const vec3& at = transform->GetAbsPosition();
        const float dx = at.x - point.x;
        const float dz = at.z - point.z;
        // Height is left out, and the square orders like the true distance: offsets of 3 and 4
        // give 25.
        const float distance = dx * dx + dz * dz;
        // The null test admits the first candidate; on a tie the lower index stays.
        if (nearest == nullptr || distance < best) {
            nearest = player;
            best = distance;
        }
    }
    // Player 0 is returned unchecked, so it may be downed or null.
    return nearest != nullptr ? nearest : rules.GetPlayerEntity(0);
}

Entity* VantorRules::GetWeakestPlayer(GameRules& rules) {
    RulesPlayerSeams& seams = GetRulesPlayerSeams();
    const RulesDamageable& health = GetRulesDamageable();
    Entity* weakest = nullptr;
    float lowest = 0.0f;
    for (uint32_t i = 0; i < rules.PlayerCount(); ++i) {
        Entity* player = rules.GetPlayerEntity(int32_t(i));
        if (player == nullptr || player->GetCoTransform() == nullptr || seams.IsDowned(*player))
            continue;
        // Absolute health, not a ratio: 50 of 50 counts as weaker than 60 of 200.
        const float value = health.GetHealth(*player);
        if (weakest == nullptr || value < lowest) {
            weakest = player;
            lowest = value;
        }
    }
    return weakest != nullptr ? weakest : rules.GetPlayerEntity(0);
}

}  // namespace Yx
