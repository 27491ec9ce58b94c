// What CoInteraction answers the libraries below it, installed once before
// main: the AI's test whether a target's interaction is in use, and the
// rules' ending of an entity's interaction (a player leaving the game).
#include "game/ai/ai_seams.h"
#include "game/components/co_interaction.h"
#include "game/rules/rules_player_seams.h"

namespace Yx {

namespace {

bool InteractionInUse(const Entity& entity) {
    const CoInteraction* interaction = CoInteraction::Of(&entity);
    return interaction != nullptr && interaction->IsInUseQuery();
}

// Installed before any other rules seams; those installed later (the
// camera registry's) hand the interactions on to this one.
class InteractionRulesSeams : public RulesPlayerSeams {
public:
    void EndInteraction(Entity& entity) override {
        if (CoInteraction* interaction = CoInteraction::Of(&entity))
            interaction->EndInteraction();
    }
};

void InstallInteractionSeams() {
    SetInteractionInUseQuery(&InteractionInUse);
    static InteractionRulesSeams rules;
    if (RulesPlayerSeams* previous = SetRulesPlayerSeams(&rules); previous != nullptr)
        SetRulesPlayerSeams(previous);
}

[[maybe_unused]] const bool s_interactionSeamsInstalled = (InstallInteractionSeams(), true);

}  // namespace

}  // namespace Yx
