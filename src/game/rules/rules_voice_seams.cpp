// What the voices read of the rules, filled at static initialisation:
// cutscene mode, the local player, and the players' listening points (in a
// multiplayer game each player's Game-world chase camera, which moves alike
// on every peer).
#include "cutscene/cutscene_helpers.h"
#include "dialogue/co_voice.h"
#include "game/rules/game_rules.h"
#include "game/rules/rules_player_seams.h"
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
};

[[maybe_unused]] const bool g_rulesVoiceServicesInstalled = [] {
    static RulesVoiceServices services;
    SetVoiceGameServices(&services);
    return true;
}();

}  // namespace

}  // namespace Yx
