// What the cutscenes ask of the rules: respawns of actors, whether the game
// is multiplayer, the local player and the players' entities. The rules
// install one at start-up; the cutscene commands' library derives from it
// to add the player controllers and cameras above the rules.
#pragma once
#include "cutscene/cutscene_helpers.h"

namespace Yx {

class RulesCutsceneServices : public CutsceneGameServices {
public:
    bool IsRegisteredForRespawn(const Entity& entity) const override;
    bool IsAwaitingRespawn(const Entity& entity) const override;
    Entity* RespawnNow(Entity& entity) override;
    bool IsMultiplayer() const override;
    Entity* LocalPlayer() override;
    // Every player slot's entity that exists, in slot order.
    void PlayerEntities(Array<Entity*>& out) override;
    // The current rules' answer (yes without rules).
    bool CutscenesWaitForFade() const override;
};

}  // namespace Yx
