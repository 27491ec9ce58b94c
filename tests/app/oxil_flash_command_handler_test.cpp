#include "app/oxil_flash_command_handler.h"

#include <gtest/gtest.h>

#include <string>

#include "app/stub_game_session.h"
#include "net/current_session.h"
#include "platform/flash/flash_movie.h"
#include "ui/flash_ui_manager.h"
#include "ui/lobby_hud.h"

namespace Yx {
namespace {

struct FakeLobbyHud : LobbyHud {
    int32_t GetItemSlotSize(int32_t slot) const override { return slot * 10; }
    bool IsSlotValid(int32_t slot) const override { return slot == 2; }
    int32_t GetKeySlot(int32_t slot) const override { return slot + 100; }
    void SetCurrentSlot(int32_t slot, bool flag) override {
        currentSlot = slot;
        currentFlag = flag;
    }
    int32_t currentSlot = -1;
    bool currentFlag = false;
};

// The manager offers the movie's commands to the game's handler, which
// answers into the variable the argument names.
class OxilFlashGameCommandHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousHud = LobbyHud::SetLocal(&hud);
        manager.InstallGameCommandHandler(new OxilFlashGameCommandHandler);
    }
    void TearDown() override {
        LobbyHud::SetLocal(previousHud);
        SetCurrentGameSession(nullptr);
    }
    bool Offer(const char* command, const char* target = "_root.answer") {
        return manager.OfferGameCommand(command, target, movie);
    }
    std::string Answer() {
        const char* value = movie.GetVariable("_root.answer");
        return value != nullptr ? value : "(unset)";
    }

    FakeLobbyHud hud;
    LobbyHud* previousHud = nullptr;
    FlashUiManager manager{nullptr};
    FlashMovie movie{"UI/Flash/MechBay", 1, 30.0f};
};

TEST_F(OxilFlashGameCommandHandlerTest, QueriesAnswerIntoTheNamedVariable) {
    const struct {
        const char* command;
        const char* answer;
    } cases[] = {
        {"hud.GetItemSlotSize(3)", "30"}, {"hud.IsSlotValid(2)", "true"}, {"hud.IsSlotValid(5)", "false"},
        {"hud.GetKeySlot( 7 )", "107"},   {"hud.GetKeySlot", "100"},  // no parameter reads 0
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Offer(c.command)) << c.command;
        EXPECT_EQ(Answer(), c.answer) << c.command;
    }
}

TEST_F(OxilFlashGameCommandHandlerTest, UnknownCommandsAndAMissingHudAreDeclined) {
    EXPECT_FALSE(Offer("hud.Unknown(1)"));
    EXPECT_FALSE(Offer("hud.GetItemSlotSizeX(1)"));
    LobbyHud::SetLocal(nullptr);
    EXPECT_FALSE(Offer("hud.GetItemSlotSize(1)"));
    EXPECT_EQ(Answer(), "(unset)");
    manager.InstallGameCommandHandler(nullptr);
    LobbyHud::SetLocal(&hud);
    EXPECT_FALSE(Offer("hud.GetItemSlotSize(1)"));
}

// The slot changes only while a session runs its lobby (rules, no
// lock-step gateway yet); the answer is false either way.
TEST_F(OxilFlashGameCommandHandlerTest, SetCurrentSlotOnlyWhileTheLobbyRuns) {
    EXPECT_TRUE(Offer("hud.SetCurrentSlot(4, TRUE)"));
    EXPECT_EQ(hud.currentSlot, -1);
    EXPECT_EQ(Answer(), "false");

    test::StubGameSession session;
    SetCurrentGameSession(&session);
    EXPECT_TRUE(Offer("hud.SetCurrentSlot(4, TRUE)"));
    EXPECT_EQ(hud.currentSlot, -1);  // no rules
    session.SetRunsGame(true);
    EXPECT_TRUE(Offer("hud.SetCurrentSlot(4, TRUE)"));
    EXPECT_EQ(hud.currentSlot, 4);
    EXPECT_TRUE(hud.currentFlag);
    EXPECT_EQ(Answer(), "false");
}

}  // namespace
}  // namespace Yx
