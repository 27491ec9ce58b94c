/*
 * Answers combat's questions about AI units by forwarding them to the unit's CoControllerAI,
 * looked up anew on each call. A unit without one reads as having no target, and writes to it are
 * dropped. The class adds no data of its own, so what it reads and changes lives in the
 * controllers and tables.
 */
#include "game/ai/ai_gameplay.h"

#include "game/ai/co_controller_ai.h"
#include "game/ai/damage_response_table.h"

namespace Yx {

void AiCombatGameplay::CollectDamagePairs(const DamageResponseTableRef& table, DamageTypes type,
                                          Array<DamagePairView>& out) const {
    const auto* data = table.IsEmpty() ? nullptr : static_cast<const DamageResponseTable*>(table.Get());
    if (data == nullptr)
        return;
    // Appends copies and leaves what out already holds, so a caller may gather several tables into
    // one array.
    for (const DamagePair* pair : data->GetPairsForDamageType(type)) {
        DamagePairView view;
        pair->CopyTo(view);
        out.PushBack(view);
    }
}

Entity* AiCombatGameplay::GetAITarget(const Entity& agent) const {
    CoControllerAI* controller = CoControllerAI::Of(&agent);
    return controller != nullptr ? controller->GetAttackTarget() : nullptr;
}

void AiCombatGameplay::SetAITarget(Entity& agent, Entity* target) {
    if (CoControllerAI* controller = CoControllerAI::Of(&agent))
        controller->SetAttackTarget(target, false, true);
}

void AiCombatGameplay::SetAISleepTime(Entity& agent, float seconds) {
    // Only stores the time: the Sleep state scores 0.75 while it is above 0 and reads it on entry.
    if (CoControllerAI* controller = CoControllerAI::Of(&agent))
        controller->startupSleepTime = seconds;
}

void InstallAiGameplay() {
    static AiCombatGameplay gameplay;
    // Static initialisation runs the libraries' installers in no fixed
    // order: a seam derived from this one stays.
    CombatGameplay* previous = SetCombatGameplay(&gameplay);
    if (previous != nullptr && previous != &gameplay && dynamic_cast<AiCombatGameplay*>(previous) != nullptr)
        SetCombatGameplay(previous);
}

namespace {
[[maybe_unused]] const bool s_aiGameplayInstalled = (InstallAiGameplay(), true);
}  // namespace

}  // namespace Yx
