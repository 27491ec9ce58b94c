#include "game/ai/ai_gameplay.h"

#include "game/ai/damage_response_table.h"

namespace Yx {

void AiCombatGameplay::CollectDamagePairs(const DamageResponseTableRef& table, DamageTypes type,
                                          Array<DamagePairView>& out) const {
    const auto* data = table.IsEmpty() ? nullptr : static_cast<const DamageResponseTable*>(table.Get());
    if (data == nullptr)
        return;
    for (const DamagePair* pair : data->GetPairsForDamageType(type)) {
        DamagePairView view;
        pair->CopyTo(view);
        out.PushBack(view);
    }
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
