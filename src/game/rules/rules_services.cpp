// The slots of the rules' services: the application, the level list, the
// player seams and the mission's gameplay seams.
#include "core/seam_registry.h"
#include "game/rules/mission_gameplay_seams.h"
#include "game/rules/rules_application.h"
#include "game/rules/rules_player_seams.h"
#include "net/rules_level_list.h"

namespace Yx {

namespace {

// Holds one replaceable slot per service, as file-level state shared by the whole program. A
// service slot is a pointer that starts null, and its getter falls back to a default object while
// it is null. The setters swap in a new value and answer the previous one, so a caller can put it
// back later. Nothing here locks or deletes, so an installed object must outlive its time in the
// slot.
RulesStartupConfig g_startupConfig;
RulesApplication g_defaultApplication;
RulesApplication* g_application = nullptr;
RulesPlayerSeams g_defaultPlayerSeams;
RulesPlayerSeams* g_playerSeams = nullptr;
MissionGameplaySeams g_defaultGameplaySeams;
MissionGameplaySeams* g_gameplaySeams = nullptr;

}  // namespace

RulesStartupConfig SetRulesStartupConfig(const RulesStartupConfig& config) {
    // Copied before the overwrite; a reference would show the new configuration to the caller.
    const RulesStartupConfig previous = g_startupConfig;
    g_startupConfig = config;
    return previous;
}

// The reference is to the live slot, so a later SetRulesStartupConfig shows through it.
const RulesStartupConfig& GetRulesStartupConfig() { return g_startupConfig; }

RulesApplication& GetRulesApplication() { return g_application != nullptr ? *g_application : g_defaultApplication; }

// Passing null brings the default application back. A null answer likewise means the default was
// in use, so handing the answer to a second call restores the earlier state in either case.
RulesApplication* SetRulesApplication(RulesApplication* application) {
    RulesApplication* previous = g_application;
    g_application = application;
    return previous;
}

RulesPlayerSeams& GetRulesPlayerSeams() { return g_playerSeams != nullptr ? *g_playerSeams : g_defaultPlayerSeams; }

RulesPlayerSeams* SetRulesPlayerSeams(RulesPlayerSeams* seams) {
    RulesPlayerSeams* previous = g_playerSeams;
    g_playerSeams = seams;
    return previous;
}

MissionGameplaySeams& GetMissionGameplaySeams() {
    return g_gameplaySeams != nullptr ? *g_gameplaySeams : g_defaultGameplaySeams;
}

MissionGameplaySeams* SetMissionGameplaySeams(MissionGameplaySeams* seams) {
    MissionGameplaySeams* previous = g_gameplaySeams;
    g_gameplaySeams = seams;
    return previous;
}

namespace {
MechDriverQuery g_mechDriverQuery = nullptr;
PlacedEmplacementsFactory g_placedEmplacementsFactory = nullptr;
}  // namespace

PlacedEmplacements* MissionGameplaySeams::CreatePlacedEmplacements() const {
    // Without a factory each call allocates a new plain PlacedEmplacements.
    return g_placedEmplacementsFactory != nullptr ? g_placedEmplacementsFactory() : new PlacedEmplacements;
}

PlacedEmplacementsFactory SetPlacedEmplacementsFactory(PlacedEmplacementsFactory factory) {
    const PlacedEmplacementsFactory previous = g_placedEmplacementsFactory;
    g_placedEmplacementsFactory = factory;
    return previous;
}
YX_SEAM("SetPlacedEmplacementsFactory", "game/rules", g_placedEmplacementsFactory != nullptr);

Entity* MissionGameplaySeams::MechDriver(Entity& player) const {
    // Without a query installed no player has a driver, so callers must accept null.
    return g_mechDriverQuery != nullptr ? g_mechDriverQuery(player) : nullptr;
}

MechDriverQuery SetMechDriverQuery(MechDriverQuery query) {
    const MechDriverQuery previous = g_mechDriverQuery;
    g_mechDriverQuery = query;
    return previous;
}
YX_SEAM("SetRulesApplication", "game/rules", g_application != nullptr);
YX_SEAM("SetRulesPlayerSeams", "game/rules", g_playerSeams != nullptr);
YX_SEAM("SetMissionGameplaySeams", "game/rules", g_gameplaySeams != nullptr);
YX_SEAM("SetMechDriverQuery", "game/rules", g_mechDriverQuery != nullptr);

}  // namespace Yx
