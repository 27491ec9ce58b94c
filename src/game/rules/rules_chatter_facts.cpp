// What the chatter manager reads of the mission rules, filled at static
// initialisation: the spawn manager's wave intensity and end states, the
// mission type, the player list with each pilot's head, the team
// components' unit types, the commander, the local mission HUD's
// missing-line text and the Game world's trace.
#include "core/trace.h"
#include "dialogue/chatter_manager.h"
#include "game/rules/mission_gameplay_seams.h"
#include "game/rules/player_mech_seams.h"
#include "game/rules/spawn_manager.h"
#include "game/rules/vantor_rules.h"
#include "object/entity/entity.h"
#include "object/entity/sync_trace_hooks.h"
#include "sim/sim_world.h"
#include "sim/simulation_manager.h"
#include "ui/oxil_hud.h"

namespace Yx {

namespace {

class RulesChatterFacts final : public ChatterFacts {
public:
    float WaveIntensity() const override {
        VantorRules* rules = GetVantorRules();
        return rules != nullptr ? rules->GetSpawnManager().GetIntensityRatio() : 0.0f;
    }
    bool MissionOver() const override {
        VantorRules* rules = GetVantorRules();
        if (rules == nullptr)
            return false;
        const int32_t state = rules->GetSpawnManager().state;
        return state == SpawnManager::kState_Victory || state == SpawnManager::kState_Defeat;
    }
    int32_t MissionType() const override {
        const VantorRules* rules = GetVantorRules();
        return rules != nullptr ? rules->missionType : -1;
    }
    bool UnitType(const Entity& entity, int32_t& type) const override {
        const MissionGameplaySeams& seams = GetMissionGameplaySeams();
        if (!seams.HasTeam(entity))
            return false;
        type = seams.UnitType(entity);
        return true;
    }
    bool PilotHeadType(const Entity& entity, int32_t& head) const override {
        return GetPlayerMechSeams().DriverHeadType(entity, head);
    }
    uint32_t Players(Entity* (&players)[kMaxPlayers]) const override {
        VantorRules* rules = GetVantorRules();
        if (rules == nullptr)
            return 0;
        uint32_t count = 0;
        for (uint32_t slot = 0; slot < rules->PlayerCount() && count < kMaxPlayers; ++slot)
            if (Entity* player = rules->GetPlayerEntity(int32_t(slot)))
                players[count++] = player;
        return count;
    }
    Entity* Commander() const override {
        VantorRules* rules = GetVantorRules();
        return rules != nullptr ? rules->Commander() : nullptr;
    }
    ChatterManager* MissionChatter() const override {
        VantorRules* rules = GetVantorRules();
        return rules != nullptr ? &rules->GetChatterManager() : nullptr;
    }
    // The local mission HUD keeps it (nothing draws it yet); the log names
    // it too, for a headless game.
    void ShowMissingLine(const char* text, float seconds) const override {
        if (OxilHud* hud = OxilHud::GetLocal())
            hud->ShowMissingLine(text, seconds);
        Trace::Printf(TT_Gameplay, TL_Info, "chatter line without voice: %s (%.1f s)", text, double(seconds));
    }
    bool Traced() const override { return IsSyncTraced(SimulationManager::GameWorld()); }
    void Trace(const char* text) const override { WriteGameSyncTraceLine(text); }
};

[[maybe_unused]] const bool g_rulesChatterFactsInstalled = [] {
    static RulesChatterFacts facts;
    SetChatterFacts(&facts);
    return true;
}();

}  // namespace

}  // namespace Yx
