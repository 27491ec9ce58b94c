// The lobby avatars in a running lobby (the runner with the lobby rules,
// whose gateway only steps the ticks): the local avatar's arrival and pad,
// a remote avatar following its received states, and two runs with the
// same pad and the same received messages giving the same avatars.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "game/player/co_controller_lobby_player.h"
#include "game/player/lobby_player_messages.h"
#include "game/player/test_lobby_clip_node.h"
#include "game/rules/game_rules.h"
#include "game/rules/test_game_world_runner.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "ui/ui_services.h"

namespace Yx {
namespace {

// Every clip plays (the avatars have no skeletons here); the nodes live
// until the test ends, as a stack's would until it deletes them.
class LobbyRunServices : public LobbyPlayerServices {
public:
    BlendNode* CreateClipNode(const RsRef<AnimResource>&, bool, const Name&, float start, float) override {
        nodes.push_back(std::make_unique<test::LobbyClipNode>(start, 1.0f));
        return nodes.back().get();
    }
    bool AddNode(Entity&, BlendNode*, int32_t, float, float) override { return true; }
    void StopNode(Entity&, BlendNode*) override {}
    RsRef<AnimResource> StanceSaluteClip(Entity&, int32_t channel) override {
        return RsRef<AnimResource>(RsRefFromRow(uint32_t(channel) + 1));
    }

    std::vector<std::unique_ptr<test::LobbyClipNode>> nodes;
};

struct AvatarAt {
    int32_t mode = -1;
    float salutes[2] = {0.0f, 0.0f};
    vec3 position;
};

AvatarAt Capture(Entity* avatar) {
    AvatarAt at;
    if (const CoControllerLobbyPlayer* controller = CoControllerLobbyPlayer::Of(avatar)) {
        at.mode = controller->GetMode();
        at.salutes[0] = controller->Salute(0).current;
        at.salutes[1] = controller->Salute(1).current;
        at.position = avatar->GetCoTransform()->GetAbsPosition();
    }
    return at;
}

class CoControllerLobbyPlayerGame : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        prototypeFiles["Data/All.proto"] =
            "Prototype { Name = LobbyPlayer; Parent = BaseEntity;"
            " Components = [CoTransform { }, CoControllerLobbyPlayer { }]; }\n"
            "Prototype { Name = LobbyMech; Parent = BaseEntity; Components = [CoTransform { }]; }\n";
        m_previous = SetLobbyPlayerServices(&services);
    }
    void TearDown() override {
        GameWorldRunner::TearDown();
        SetLobbyPlayerServices(m_previous);
    }

    // Each avatar's position, mode and salute weights after a tick.
    static std::string Describe(uint32_t tick) {
        std::string line = std::to_string(tick);
        GameRules* rules = GameRules::Current();
        for (int32_t player = 0; player < 2; ++player) {
            Entity* avatar = rules != nullptr ? rules->GetPlayerEntity(player) : nullptr;
            const CoControllerLobbyPlayer* controller = CoControllerLobbyPlayer::Of(avatar);
            if (controller == nullptr) {
                line += " none";
                continue;
            }
            const vec3 at = avatar->GetCoTransform()->GetAbsPosition();
            char text[160];
            std::snprintf(text, sizeof text, " [%a %a %a m%d %a %a]", double(at.x), double(at.y), double(at.z),
                          controller->GetMode(), double(controller->Salute(0).current),
                          double(controller->Salute(1).current));
            line += text;
        }
        return line;
    }

    LobbyRunServices services;

private:
    LobbyPlayerServices* m_previous = nullptr;
};

// Player 0 is this machine's: its intro starts and ends by message, the
// lobby screens move it to a station, and its pad's right trigger salutes.
// Player 1 is another peer's: its states arrive as messages and the RPC
// stream's movement update follows them.
TEST_F(CoControllerLobbyPlayerGame, TwoRunsWithTheSameInputsGiveTheSameAvatars) {
    test::RunnerSetup setup;
    setup.players = 2;
    setup.rulesClass = "LobbyRules";
    std::vector<std::vector<std::string>> runs;
    AvatarAt final[2];
    uint32_t last = UINT32_MAX;
    onTick = [&](uint32_t tick) {
        if (tick <= last || runs.empty())
            runs.emplace_back();
        last = tick;
        switch (tick) {
            case 3:
                EXPECT_TRUE(ApplyLobbyPlayIntro(0, 0));
                break;
            case 5:
                EXPECT_TRUE(ApplyLobbySimTick(1, 0, vec3{2.0f, 0.0f, 0.0f}, vec3{}, FLT_MAX, 0.5f, 0.0f));
                break;
            case 8:
                EXPECT_TRUE(ApplyLobbyEndIntro(0, 0));
                break;
            case 10:
                EXPECT_TRUE(ApplyLobbySimTick(1, 0, vec3{2.5f, 0.0f, 1.0f}, vec3{1.0f, 0.0f, 0.0f}, 45.0f, 1.0f,
                                              0.25f));
                break;
            case 12:
                EXPECT_TRUE(ApplyLobbyForcePosition(0, 0, vec3{3.0f, 0.0f, 3.0f}, 90.0f));
                break;
            default:
                break;
        }
        // The lobby's RPC stream steps the remote avatars.
        UpdateRemoteLobbyAvatars(0);
        runs.back().push_back(Describe(tick));
        if (tick == 29 && runs.size() == 1)
            for (int32_t player = 0; player < 2; ++player)
                final[player] = Capture(GameRules::Current()->GetPlayerEntity(player));
    };
    test::InputScript pads;
    test::ScriptedInput trigger;
    trigger.tick = 14;
    trigger.held = test::ButtonBit(kButton_RightTrigger);
    pads.push_back(trigger);
    const test::TwoRuns games = RunTwice(setup, pads, 30);
    ASSERT_EQ(runs.size(), 2u);
    ASSERT_EQ(games.first.ticksRun, 30u);
    ASSERT_EQ(games.second.ticksRun, 30u);
    EXPECT_EQ(runs[0], runs[1]);
    // Not a still game: the local avatar roams at its station, saluting by
    // its pad; the remote one stands where its last state put it (no
    // locomotion: at once), its weights rising toward the received ones.
    EXPECT_EQ(final[0].mode, 9);
    EXPECT_EQ(final[1].mode, 9);
    EXPECT_EQ(final[0].position, (vec3{3.0f, 0.0f, 3.0f}));
    EXPECT_EQ(final[1].position, (vec3{2.5f, 0.0f, 1.0f}));
    EXPECT_GT(final[0].salutes[0], 0.0f);
    EXPECT_EQ(final[0].salutes[1], 0.0f);
    EXPECT_GT(final[1].salutes[0], 0.5f);
    EXPECT_EQ(final[1].salutes[1], 0.25f);
}

// A dialog or menu that closes makes the local avatar swallow its next
// press (the one that closed it); the other avatars are not told.
TEST_F(CoControllerLobbyPlayerGame, AClosedMenuMakesTheLocalAvatarSwallowItsNextPress) {
    test::RunnerSetup setup;
    setup.players = 2;
    setup.rulesClass = "LobbyRules";
    ASSERT_TRUE(StartGame(setup));
    GameRules* rules = GameRules::Current();
    ASSERT_NE(rules, nullptr);
    const CoControllerLobbyPlayer* local = CoControllerLobbyPlayer::Of(rules->GetPlayerEntity(0));
    const CoControllerLobbyPlayer* remote = CoControllerLobbyPlayer::Of(rules->GetPlayerEntity(1));
    ASSERT_NE(local, nullptr);
    ASSERT_NE(remote, nullptr);
    EXPECT_FALSE(local->IgnoresNextPress());
    UiMarkMenuClosed();
    EXPECT_TRUE(local->IgnoresNextPress());
    EXPECT_FALSE(remote->IgnoresNextPress());
    EndGame();
}

}  // namespace
}  // namespace Yx
