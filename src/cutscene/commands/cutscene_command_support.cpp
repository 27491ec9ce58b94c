/*
 * Copies authored values between commands, resolves entity handles, raises simulation countdowns
 * and answers whether gore or profanity content may play in the running session.
 */
#include "cutscene/commands/cutscene_command_support.h"

#include "net/current_session.h"
#include "net/game_session.h"
#include "net/setup_data.h"
#include "object/entity/entity.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute.h"
#include "physics/simulation/co_simulation.h"

namespace Yx {

void CopyCommandAttributes(const AttributeList& list, const CutsceneCommand& source, CutsceneCommand& target) {
    for (const Attribute* attribute : list) {
        // Accessor attributes have no member behind them to copy, like the controlling-actor hint,
        // whose setter is null.
        if (attribute->HasFlags(kATTR_Accessor))
            continue;
        attribute->SetAny(&target, attribute->GetAny(&source));
    }
}

Entity* HeldEntity(EntityRef& handle) {
    Entity* entity = handle.Get();
    return entity != nullptr && !entity->IsDestroyed() ? entity : nullptr;
}

void RaiseSimulationCountdown(Entity& entity, int32_t ticks) {
    // A longer countdown stands: with ticks 2, 5 stays 5 and 0 becomes 2.
    if (auto* simulation = entity.GetComponent<CoSimulation>(); simulation != nullptr && simulation->ResetCountdown() < ticks)
        simulation->SetResetCountdown(ticks);
}

CutsceneContentGates CurrentContentGates() {
    CutsceneContentGates gates;
    if (const GameSession* session = GetCurrentGameSession()) {
        const GameSetupData& game = session->Setup().Game();
        gates.gore = game.goreAllowed;
        gates.profanity = game.profanityAllowed;
    }
    return gates;
}

bool PassesContentGates(bool goreOnly, bool noGoreOnly, bool noProfanityOnly) {
    const CutsceneContentGates gates = CurrentContentGates();
    // A command with both gore flags set fails under either setting; with no flags set it passes.
    return !(goreOnly && !gates.gore) && !(noGoreOnly && gates.gore) && !(noProfanityOnly && gates.profanity);
}

}  // namespace Yx
