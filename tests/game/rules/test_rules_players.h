// The players of the rules' tests: rules whose _CreatePlayer makes test
// entities ("PlayerTestRules"), a player component that moves by its pad and
// draws from SimRandom every tick (RulesTestMover), and the player seams the
// rules read (TestPlayerSeams: the player starts the rules made, a player
// controller per made player).
//
// The rules are made by the session's factory by class name, so what a
// test wants of them lives in PlayerTestRules::config, and what they did in
// PlayerTestRules::created; a test sets the one and clears the other.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/vec3.h"
#include "core/wstring.h"
#include "game/rules/game_rules.h"
#include "game/rules/rules_player_seams.h"
#include "object/entity/component.h"
#include "support/fixtures/inert_player_controller.h"

namespace Yx::test {

// The prototypes the tests' entities are made from, as runner text.
inline constexpr const char* kRulesTestPrototypes =
    "Prototype { Name = TestPlayer; Parent = BaseEntity; Components = [CoTransform { }, RulesTestMover { }]; }\n"
    "Prototype { Name = TestStart; Parent = BaseEntity; Components = [CoTransform { }]; }\n"
    "Prototype { Name = TestMarker; Parent = BaseEntity; Components = [CoTransform { }]; }\n";

// Moves by stick 0 of its pad (one unit per tick at full deflection), draws
// one SimRandom word and traces both every tick.
class RulesTestMover : public Component {
    YX_RTTI_DECLARE(RulesTestMover)
public:
    void Tick(float dt) override;
    void ProcessInput(const ControllerState& input) override;

private:
    float m_stick[2] = {0.0f, 0.0f};
};

class TestPlayerController : public InertPlayerController {
public:
    explicit TestPlayerController(const char* name) { m_name.AppendUtf8(name); }
    Hud* CreateHud() override;
    Hud* HeldHud() const override { return m_hud; }
    void SetHeldHud(Hud* hud) override { m_hud = hud; }

    // The simulated player's listeners (the mission notifications), told by
    // Relay: each tick's pad, and the ability notice 4 on a press of A.
    void AddListener(PlayerInputListener* listener) override { m_inputs.push_back(listener); }
    void RemoveListener(PlayerInputListener* listener) override;
    void AddAbilityListener(AbilityListener* listener, const char*) override { m_abilities.push_back(listener); }
    void RemoveAbilityListener(AbilityListener* listener) override;
    void Relay(const ControllerState& input);

private:
    Hud* m_hud = nullptr;
    std::vector<PlayerInputListener*> m_inputs;
    std::vector<AbilityListener*> m_abilities;
};

// A player start the rules make in the Game world when they choose the
// start set.
struct PlayerStartDesc {
    int32_t type = -1;
    int32_t set = 0;
    vec3 position{0.0f, 0.0f, 0.0f};
};

class PlayerTestRules : public GameRules {
    YX_RTTI_DECLARE(PlayerTestRules)
public:
    struct Config {
        std::vector<PlayerStartDesc> starts;
        int32_t startType = -1;
        int32_t preferredSet = -1;
        bool checkpointSaving = true;
        // Input-message types counted as heartbeats besides type 2.
        std::vector<int32_t> extraHeartbeats;
        // _CreatePlayer makes no entity for these players.
        std::vector<int32_t> playersWithoutEntity;
    };
    // What one _CreatePlayer call was given.
    struct CreateCall {
        int32_t team;
        vec3 position;
        int32_t teamSlot;
        int32_t playerCount;
        int32_t playerIndex;
        bool isLocal;
        Entity* entity;
    };

    static Config config;
    static std::vector<CreateCall> created;
    // Surrendered teams, in order.
    static std::vector<int32_t> surrendered;

    void ChoosePlayerStartSet() override;
    int32_t GetPlayerStartType() const override { return config.startType; }
    int32_t GetPreferredPlayerStartSet() const override { return config.preferredSet; }
    bool IsCheckpointSavingEnabled() const override { return config.checkpointSaving; }
    bool IsHeartbeatInputType(int32_t type) const override;
    void Surrender(int32_t team) override { surrendered.push_back(team); }
    void _CreatePlayer(int32_t team, const vec3& position, const quat& orientation, const PlayerSetupData& playerSetup,
                       int32_t teamSlot, RTTIPrototype* prototype, int32_t playerCount, int32_t playerIndex,
                       uint32_t difficulty, bool isLocal, Entity*& outEntity) override;

    // The starts made in this game, in the Game world's component order.
    const Array<RulesPlayerStart>& Starts() const { return m_starts; }
    // The controller of a player entity made by these rules, or null.
    TestPlayerController* ControllerOf(const Entity& entity) const;

    using GameRules::SetHintManager;
    using GameRules::SetNavigationSystem;

private:
    Array<RulesPlayerStart> m_starts;
    std::map<const Entity*, std::unique_ptr<TestPlayerController>> m_controllers;
};

// Installed while it lives: the player starts and controllers of the
// current PlayerTestRules.
class TestPlayerSeams : public RulesPlayerSeams {
public:
    TestPlayerSeams() : m_previous(SetRulesPlayerSeams(this)) {}
    ~TestPlayerSeams() override { SetRulesPlayerSeams(m_previous); }
    TestPlayerSeams(const TestPlayerSeams&) = delete;
    TestPlayerSeams& operator=(const TestPlayerSeams&) = delete;

    void CollectPlayerStarts(uint32_t world, Array<RulesPlayerStart>& starts) const override;
    RulesPlayerController* GetPlayerController(const Entity& entity) const override;

private:
    RulesPlayerSeams* m_previous;
};

// The current rules as PlayerTestRules, or null.
PlayerTestRules* CurrentTestRules();

}  // namespace Yx::test
