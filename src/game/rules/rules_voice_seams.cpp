// What the voices read of the rules, filled at static initialisation:
// cutscene mode, the local player, and the players' listening points (in a
// multiplayer game each player's Game-world chase camera, which moves alike
// on every peer).
#include "cutscene/cutscene_helpers.h"
#include "dialogue/co_voice.h"
#include "game/rules/game_rules.h"
#include "game/rules/rules_combat_seams.h"
#include "game/rules/rules_player_seams.h"
#include "game/rules/team_entity_list.h"
#include "game/rules/vantor_rules.h"
#include "object/entity/entity.h"

namespace Yx {

namespace {

class RulesVoiceServices final : public VoiceGameServices {
public:
    bool InCutsceneMode() const override { return CutsceneHelpers::Instance().singlePlayerCutscene; }
    Entity* LocalPlayerEntity() const override { return GetLocalPlayerEntity(); }
    bool ListeningPoints(Array<vec3>& cameras, uint32_t& players) const override {
        GameRules* rules = GameRules::Current();
        if (rules == nullptr)
            return false;
        const bool multiplayer = IsMultiplayerGame();
        for (uint32_t slot = 0; slot < rules->PlayerCount(); ++slot) {
            Entity* player = rules->GetPlayerEntity(int32_t(slot));
            if (player == nullptr || player->IsDestroyed())
                continue;
            ++players;
            vec3 camera;
            if (multiplayer && GetRulesPlayerSeams().GetSlaveCameraPosition(*player, camera))
                cameras.PushBack(camera);
        }
        return true;
    }
    Entity* ScriptedCharacter(const Name& name) const override {
        VantorRules* rules = GetVantorRules();
        return rules != nullptr && name == Name::Intern("Commander") ? rules->Commander() : nullptr;
    }
    bool IsDead(const Entity& entity) const override { return GetRulesDamageable().IsDead(entity); }
    bool TeamMembers(int32_t team, Array<Entity*>& members) const override {
        GameRules* rules = GameRules::Current();
        TeamEntityList* list = rules != nullptr && team >= 0 ? rules->GetTeamList(team) : nullptr;
        if (list == nullptr)
            return false;
        // Copied: a cheer may change the team's list.
        for (Entity* member : list->Entities())
            members.PushBack(member);
        return true;
    }
};

[[maybe_unused]] const bool g_rulesVoiceServicesInstalled = [] {
    static RulesVoiceServices services;
    SetVoiceGameServices(&services);
    return true;
}();

}  // namespace

}  // namespace Yx
