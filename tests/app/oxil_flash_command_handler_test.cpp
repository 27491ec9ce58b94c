/*
 * Drives the game's flash command handler through the flash manager, with a fake HUD behind it
 * that returns predictable numbers. Each test offers a command string together with the path of a
 * movie variable, then checks two results: the returned bool, which tells whether the command was
 * taken, and the text left in that variable. The HUD and the current session are process-wide
 * settings, so the fixture installs its own HUD before each test and puts both back afterwards.
 */
#include "app/oxil_flash_command_handler.h"

#include <gtest/gtest.h>

#include <string>

#include "app/stub_game_session.h"
#include "net/current_session.h"
#include "ui/flash/flash_fixture.h"
#include "ui/lobby_hud.h"
#include "ui/ui_test_support.h"

namespace Yx {
namespace {

// Each query has its own formula, so an answer shows which method ran and with which slot: slot 3
// gives 30 from the size query but would give 103 from the key query.
struct FakeLobbyHud : LobbyHud {
    int32_t GetItemSlotSize(int32_t slot) const override { return slot * 10; }
    bool IsSlotValid(int32_t slot) const override { return slot == 2; }
    int32_t GetKeySlot(int32_t slot) const override { return slot + 100; }
    void SetCurrentSlot(int32_t slot, bool flag) override {
        currentSlot = slot;
        currentFlag = flag;
    }
    // No test sends slot -1, so finding it here later means SetCurrentSlot was not called.
    int32_t currentSlot = -1;
    bool currentFlag = false;
};

// The manager offers the movie's commands to the game's handler, which
// answers into the variable the argument names (a Boolean as 1 or 0).
class OxilFlashGameCommandHandlerTest : public test::FlashFixture {
protected:
    std::vector<test::TestMovie> Movies() const override { return {{"UI/Flash/MechBay", test::Description()}}; }
    void SetUp() override {
        test::FlashFixture::SetUp();
        previousHud = LobbyHud::SetLocal(&hud);
        manager->InstallGameCommandHandler(new OxilFlashGameCommandHandler);
        movie = Open("UI/Flash/MechBay");
        ASSERT_NE(movie, nullptr);
    }
    void TearDown() override {
        LobbyHud::SetLocal(previousHud);
        // The session a test installs is a local of its body, so the global pointer must not keep
        // it for later tests.
        SetCurrentGameSession(nullptr);
        test::FlashFixture::TearDown();
    }
    bool Offer(const char* command, const char* target = "_root.answer") {
        return manager->OfferGameCommand(command, target, *movie);
    }
    std::string Answer() { return Text(movie, "answer"); }

    FakeLobbyHud hud;
    LobbyHud* previousHud = nullptr;
    FlashMovieInstance* movie = nullptr;
};

TEST_F(OxilFlashGameCommandHandlerTest, QueriesAnswerIntoTheNamedVariable) {
    const struct {
        const char* command;
        const char* answer;
    } cases[] = {
        {"hud.GetItemSlotSize(3)", "30"}, {"hud.IsSlotValid(2)", "1"}, {"hud.IsSlotValid(5)", "0"},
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
    EXPECT_EQ(Answer(), "(none)");
    // The HUD returns on the next line, so the last refusal can only come from the missing
    // handler.
    manager->InstallGameCommandHandler(nullptr);
    LobbyHud::SetLocal(&hud);
    EXPECT_FALSE(Offer("hud.GetItemSlotSize(1)"));
}

// Another name with the hash of a command is not that command.
TEST_F(OxilFlashGameCommandHandlerTest, ANameThatCollidesWithACommandIsDeclined) {
    const std::string collision = test::CollidingText("hud.GetKeySlot");
    ASSERT_FALSE(collision.empty());
    // Without equal hashes the refusal below would prove nothing about collisions; a match by hash
    // alone would answer 107.
    ASSERT_EQ(HashString(collision.c_str()), HashString("hud.GetKeySlot"));
    EXPECT_FALSE(Offer((collision + "(7)").c_str()));
    EXPECT_EQ(Answer(), "(none)");
}

// The slot changes only while a session runs its lobby (rules, no
// lock-step gateway yet); the answer is false either way.
TEST_F(OxilFlashGameCommandHandlerTest, SetCurrentSlotOnlyWhileTheLobbyRuns) {
    // True here means only that the command was recognised; the HUD stays untouched.
    EXPECT_TRUE(Offer("hud.SetCurrentSlot(4, TRUE)"));
    EXPECT_EQ(hud.currentSlot, -1);
    EXPECT_EQ(Answer(), "0");

    test::StubGameSession session;
    SetCurrentGameSession(&session);
    EXPECT_TRUE(Offer("hud.SetCurrentSlot(4, TRUE)"));
    EXPECT_EQ(hud.currentSlot, -1);  // no rules
    session.SetRunsGame(true);
    EXPECT_TRUE(Offer("hud.SetCurrentSlot(4, TRUE)"));
    EXPECT_EQ(hud.currentSlot, 4);
    EXPECT_TRUE(hud.currentFlag);
    EXPECT_EQ(Answer(), "0");
}

}  // namespace
}  // namespace Yx
