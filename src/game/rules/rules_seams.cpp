// The seams through which lower libraries reach the current session's
// rules, filled at static initialisation: the level's start choice and
// player start, the world-builder mode, the physics world's player
// queries, the triggers' players and missions, the climate's local player,
// and the gateway's heartbeat test, player removal and surrender. Without
// current rules each answers what the seam's own default does.
#include <cstdint>

#include "game/rules/game_rules.h"
#include "game/rules/mission.h"
#include "net/current_session.h"
#include "physics/world/physics_world_seams.h"
#include "sim/lockstep/gateway_hooks.h"
#include "world/climate/climate_manager.h"
#include "world/level_rules.h"
#include "world/triggers/trigger_rules.h"

namespace Yx {

namespace {

// Hands the session's rules to lower libraries through three stateless adapter classes and three
// plain functions. The calls that need the rules fetch GameRules::Current() anew and test it for
// null, so an adapter stays usable before a session starts and after it ends. The initialiser at
// the bottom runs once, giving the setters the addresses of the adapter objects and functions
// above it. Its order in the file matters, since objects of one source file are constructed from
// top to bottom.
class RulesLevelRules final : public LevelRules {
public:
    void ChooseStartGroup(const ObjectData*) override {
        if (GameRules* rules = GameRules::Current())
            rules->ChoosePlayerStartSet();
    }
    vec3 GetPlayerStartPosition(const ObjectData* data) const override {
        const GameRules* rules = GameRules::Current();
        // The base class is named explicitly so that the fallback runs its own answer instead of
        // calling this override again.
        return rules != nullptr ? rules->FindPlayerStartObject(data) : LevelRules::GetPlayerStartPosition(data);
    }
    bool IsWorldBuilderMode() const override {
        const GameRules* rules = GameRules::Current();
        return rules != nullptr && rules->GetTileGridOption();
    }
    void OnGameStateChanged() override {
        const GameRules* rules = GameRules::Current();
        // Both the rules and their root mission may be absent; the state change is then ignored.
        if (Mission* root = rules != nullptr ? rules->GetRootMission() : nullptr)
            root->RefreshNavigationBlockers();
    }
    NavigationSystem* GetNavigationSystem() const override {
        const GameRules* rules = GameRules::Current();
        return rules != nullptr ? rules->GetNavigationSystem() : nullptr;
    }
    HintManager* GetHintManager() const override {
        const GameRules* rules = GameRules::Current();
        // Hints() answers by reference, so null here means only that there are no current rules.
        return rules != nullptr ? &rules->Hints() : nullptr;
    }
    TutorialCardManager* GetTutorialCardManager() const override {
        const GameRules* rules = GameRules::Current();
        return rules != nullptr ? &rules->Cards() : nullptr;
    }
};

class RulesPhysicsRules final : public PhysicsRules {
public:
    // The full qualification is needed: inside the class the bare name finds this member first,
    // and the call would recurse without end.
    bool IsMultiplayerGame() const override { return ::Yx::IsMultiplayerGame(); }
    Entity* FirstPlayerEntity() const override {
        GameRules* rules = GameRules::Current();
        // Player slot 0, which need not be the player on this machine; LocalPlayerEntity answers
        // that one.
        return rules != nullptr ? rules->GetPlayerEntity(0) : nullptr;
    }
    Entity* LocalPlayerEntity() const override { return GetLocalPlayerEntity(); }
    float GetHoverFloorHeight() const override {
        const GameRules* rules = GameRules::Current();
        return rules != nullptr ? rules->GetHoverFloorHeight() : -1.0f;
    }
};

class RulesTriggerRules final : public TriggerRules {
public:
    int32_t PlayerCount() const override {
        const GameRules* rules = GameRules::Current();
        return rules != nullptr ? int32_t(rules->PlayerCount()) : 0;
    }
    Entity* PlayerEntity(int32_t index) const override {
        GameRules* rules = GameRules::Current();
        return rules != nullptr ? rules->GetPlayerEntity(index) : nullptr;
    }
    int32_t LocalPlayerIndex() const override { return GetLocalPlayerIndex(); }
    bool IsMissionCompleted(const Name& name) const override {
        const GameRules* rules = GameRules::Current();
        return rules != nullptr && rules->IsMissionCompleted(name);
    }
};

bool IsHeartbeat(uint8_t type) {
    const GameRules* rules = GameRules::Current();
    // With no rules to ask, only the one constant type counts as a heartbeat.
    return rules != nullptr ? rules->IsHeartbeatInputType(type) : type == GameRules::kHeartbeatInputType;
}

bool RemovePlayer(int32_t player) {
    GameRules* rules = GameRules::Current();
    // The slot is tested before the removal, so the answer tells whether there was a player entity
    // to remove. An empty slot gives false and leaves the rules untouched.
    if (rules == nullptr || rules->GetPlayerEntity(player) == nullptr)
        return false;
    rules->RemovePlayer(player);
    return true;
}

void Surrender(int32_t team) {
    if (GameRules* rules = GameRules::Current())
        rules->Surrender(team);
}

RulesLevelRules g_levelRules;
RulesPhysicsRules g_physicsRules;
RulesTriggerRules g_triggerRules;

const bool g_seamsFilled = [] {
    SetLevelRules(&g_levelRules);
    SetPhysicsRules(&g_physicsRules);
    SetTriggerRules(&g_triggerRules);
    ClimateManager::SetLocalPlayerSource(&GetLocalPlayerEntity);
    // The present hooks are read first and written back whole, so hooks other than the three set
    // here keep their values.
    GatewayHooks hooks = GetGatewayHooks();
    hooks.isHeartbeat = &IsHeartbeat;
    hooks.removePlayer = &RemovePlayer;
    hooks.surrender = &Surrender;
    SetGatewayHooks(hooks);
    return true;
}();

}  // namespace

}  // namespace Yx
