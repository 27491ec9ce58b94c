/*
 * Drives the manager through its three jobs: stepping groups of movies by tick or by elapsed time,
 * passing game commands to an installed handler, and opening the script namespace. The first two
 * use managers built directly with a null argument, while the namespace tests go through Create
 * with the fixture's script state, which also sets what Get returns.
 */
#include "ui/flash_ui_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "object/script/script_test_support.h"
#include "support/test_support.h"

namespace Yx {
namespace {

TEST(FlashUiManager, GroupsStepWithTicksOrFrameTime) {
    FlashUiManager manager(nullptr);
    FlashMovie hud("Hud", 100, 30.0f);
    FlashMovie world("World", 100, 30.0f);
    manager.AddMovie(&hud, kFlashGroupFrame);
    manager.AddMovie(&world, kFlashGroupSimulation);

    // Without a tick only the frame group moves, once its clock runs out.
    manager.Update(false, 0.02f);
    EXPECT_EQ(manager.StepCount(kFlashGroupFrame), 0u);
    // At 30 frames a second a frame lasts about 0.033 s: the first 0.02 s falls short, and the sum
    // of 0.04 s passes it once.
    manager.Update(false, 0.02f);
    EXPECT_EQ(manager.StepCount(kFlashGroupFrame), 1u);
    EXPECT_EQ(manager.StepCount(kFlashGroupSimulation), 0u);
    // A tick forces one step of each group.
    manager.Update(true, 0.01f);
    EXPECT_EQ(manager.StepCount(kFlashGroupSimulation), 1u);
    EXPECT_EQ(manager.StepCount(kFlashGroupFrame), 2u);
    EXPECT_EQ(world.CurrentFrame(), 1u);
    // A stall steps a bounded number of times.
    manager.Update(false, 100.0f);
    // Two steps were counted before, so the stall may add at most four, not the 3000 frames that
    // 100 s would hold.
    EXPECT_LE(manager.StepCount(kFlashGroupFrame), 6u);

    // The result counts the movies held across both groups, so removing hud leaves one.
    EXPECT_EQ(manager.CaptureSnapshot(), 2u);
    manager.RemoveMovie(&hud);
    EXPECT_EQ(manager.CaptureSnapshot(), 1u);
}

using FlashUiManagerCreate = test::ScriptFixture;

// The kit is set up once; the manager owns the game's command handler and
// deletes a replaced one.
TEST(FlashUiManager, KitStartsOnceAndTheCommandHandlerIsOwned) {
    struct Handler : FlashGameCommandHandler {
        // The counter lives outside the handler so that it can still be read once the handler is
        // deleted.
        explicit Handler(int* deleted) : deleted(deleted) {}
        ~Handler() override { ++*deleted; }
        bool HandleCommand(uint32_t, const char* command, const char* nameEnd, const char* arguments,
                           FlashMovie&) override {
            seen = std::string(command, nameEnd) + "|" + arguments;
            return true;
        }
        int* deleted;
        std::string seen;
    };
    int deleted = 0;
    FlashMovie movie("M", 1, 30.0f);
    {
        FlashUiManager manager(nullptr);
        // With no handler installed the offer is declined.
        EXPECT_FALSE(manager.OfferGameCommand("x()", "", movie));
        EXPECT_TRUE(manager.InitKit());
        EXPECT_FALSE(manager.InitKit());
        EXPECT_TRUE(manager.KitReady());
        auto* first = new Handler(&deleted);
        manager.InstallGameCommandHandler(first);
        EXPECT_TRUE(manager.OfferGameCommand("hud.Go(1, 2)", "_root.v", movie));
        // The name ends before the parenthesis, so "(1, 2)" is not part of it; the second string
        // arrives as the arguments.
        EXPECT_EQ(first->seen, "hud.Go|_root.v");
        // This deletes the first handler, so first must not be used from here on.
        manager.InstallGameCommandHandler(new Handler(&deleted));
        EXPECT_EQ(deleted, 1);
    }
    // The inner scope ended the manager, which deleted the second handler with it.
    EXPECT_EQ(deleted, 2);
}

TEST_F(FlashUiManagerCreate, OpensTheFlashNamespace) {
    EXPECT_EQ(Run("return flash"), "nil");
    std::unique_ptr<FlashUiManager> manager(FlashUiManager::Create(L));
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(FlashUiManager::Get(), manager.get());
    EXPECT_EQ(Run("return type(flash)"), "table");
}

TEST_F(FlashUiManagerCreate, AGlobalNamedFlashEndsItWithALoggedError) {
    test::TraceCapture trace;
    // The global must be taken before Create runs, as that is when the conflict is found.
    EXPECT_EQ(Run("flash = 1"), "");
    EXPECT_EQ(FlashUiManager::Create(L), nullptr);
    EXPECT_TRUE(trace.Contains("name conflict for module 'flash'"));
    EXPECT_EQ(FlashUiManager::Get(), nullptr);
    // The failed Create left the script's own value in place.
    EXPECT_EQ(Run("return flash"), "1");
}

}  // namespace
}  // namespace Yx
