#include "ui/flash/flash_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "object/script/script_test_support.h"
#include "support/test_support.h"
#include "ui/flash/flash_fixture.h"
#include "ui/flash/flash_game_command_handler.h"
#include "ui/flash/flash_kit_state.h"

namespace Yx {
namespace {

// Records the game's commands and runs a test's reaction to each.
struct RecordingGameCommands final : FlashGameCommandHandler {
    struct Call {
        std::string command;
        std::string arguments;
        FlashMovieInstance* movie;
    };
    bool HandleCommand(uint32_t, const char* command, const char*, const char* arguments,
                       FlashMovieInstance& movie) override {
        calls.push_back({command, arguments, &movie});
        if (onCommand)
            onCommand(command);
        return true;
    }
    std::vector<Call> calls;
    std::function<void(const std::string&)> onCommand;
};

class FlashManagerTest : public test::FlashFixture {
protected:
    std::vector<test::TestMovie> Movies() const override {
        return {
            {"Hud", test::Description("Variables = [ { Path = \"g_iScore\"; Kind = \"number\"; } ];")},
            {"Menu", test::Description()},
            // Sends "release" at its first advance.
            {"Quitter", test::Description("Bindings = [ { Event = \"load\"; Commands = [ <\"release\", \"\"> ]; } ];")},
            {"Broken", "not a movie description"},
        };
    }
    void SetUp() override {
        test::FlashFixture::SetUp();
        commands = new RecordingGameCommands;
        manager->InstallGameCommandHandler(commands);
    }

    RecordingGameCommands* commands = nullptr;
};

TEST_F(FlashManagerTest, AMovieCreatedButNeverLoadedIsDeletedAtOnce) {
    FlashMovieInstance* movie = manager->CreateMovie(DUIMovieRef::Resolve("Hud"), 1, true);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->updateGroup, kFlashGroupUnloaded);
    EXPECT_TRUE(movie->file.IsValid());  // its file asked for ahead of the load
    // The key-icon movie comes with the first movie and stays.
    ASSERT_NE(manager->KeyIconMovie(), nullptr);
    FlashMovieInstance* icons = manager->KeyIconMovie();
    manager->ReleaseMovie(movie, false);
    EXPECT_EQ(movie, nullptr);
    EXPECT_TRUE(manager->ActiveMovies().IsEmpty());
    EXPECT_EQ(manager->CreateMovie(DUIMovieRef(), 1, true), nullptr);
    FlashMovieInstance* second = manager->CreateMovie(DUIMovieRef::Resolve("Menu"), 1, true);
    EXPECT_EQ(manager->KeyIconMovie(), icons);
    manager->ReleaseMovie(second, true);
}

TEST_F(FlashManagerTest, LoadingMakesTheMovieActiveVisibleAndSortedByLayer) {
    FlashMovieInstance* dialog = Open("Menu", 65520);
    FlashMovieInstance* hud = Open("Hud");
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(hud, nullptr);
    EXPECT_TRUE(hud->IsVisible());
    EXPECT_EQ(hud->fileName, String("Hud.gfx"));
    EXPECT_FALSE(hud->file.IsValid());  // read by the kit, let go
    // A later load on a lower layer draws first: the dialog stays on top.
    ASSERT_EQ(manager->ActiveMovies().Count(), 2u);
    EXPECT_EQ(manager->ActiveMovies()[0], hud);
    EXPECT_EQ(manager->ActiveMovies()[1], dialog);
    // Only movies that have advanced are displayed.
    EXPECT_EQ(Capture(), 0u);
    Frame();
    EXPECT_EQ(Capture(), 2u);
    FlashMovieInstance* list[] = {dialog};
    EXPECT_EQ(Capture(1, list), 1u);
    hud->SetVisible(false);
    Frame();
    EXPECT_EQ(Capture(), 1u);
    manager->ReleaseMovie(hud, false);
    EXPECT_EQ(manager->ActiveMovies().Count(), 1u);
}

TEST_F(FlashManagerTest, AMovieThatDoesNotLoadIsDeleted) {
    test::TraceCapture quiet;
    // A DUIMovie whose file holds no movie description.
    const DUIMovieRef ref = DUIMovieRef::Resolve("Broken");
    FlashMovieInstance* movie = manager->CreateMovie(ref, 1, true);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(manager->LoadMovie(false, kFlashDefaultLayer, movie, DUIMovieRef()), nullptr);
    EXPECT_EQ(manager->LoadMovie(false, kFlashDefaultLayer, nullptr, ref), nullptr);
    // The failed load deletes the movie (the leak check would see it).
    EXPECT_EQ(manager->LoadMovie(false, kFlashDefaultLayer, movie, ref), nullptr);
    EXPECT_TRUE(manager->ActiveMovies().IsEmpty());
}

// The update advances a group's visible movies by one step a call, however
// long the frame; group 0 only when the Game world ticked.
TEST_F(FlashManagerTest, AGroupAdvancesAtMostOncePerCall) {
    FlashMovieInstance* frame = Open("Hud", kFlashDefaultLayer, kFlashGroupFrame);
    FlashMovieInstance* tick = Open("Menu", kFlashDefaultLayer, kFlashGroupTick);
    manager->Update(1.0f, kFlashGroupFrame, false);
    EXPECT_EQ(frame->advanceCount, 1);
    EXPECT_EQ(frame->View()->CurrentFrame(), 1u);
    manager->Update(1.0f, kFlashGroupFrame, false);
    EXPECT_EQ(frame->advanceCount, 2);
    EXPECT_EQ(tick->advanceCount, 0);
    // A fixed step restarts the timer; short frames then wait for it.
    manager->Update(FlashManager::kStep, kFlashGroupFrame, true);
    EXPECT_EQ(frame->advanceCount, 3);
    manager->Update(0.01f, kFlashGroupFrame, false);
    manager->Update(0.01f, kFlashGroupFrame, false);
    EXPECT_EQ(frame->advanceCount, 3);
    manager->Update(0.02f, kFlashGroupFrame, false);
    EXPECT_EQ(frame->advanceCount, 4);
    for (float bad : {-1.0f, NAN, INFINITY})
        manager->Update(bad, kFlashGroupFrame, false);
    EXPECT_EQ(frame->advanceCount, 4);
    Frame(true);
    EXPECT_EQ(tick->advanceCount, 1);
    Frame(false);
    EXPECT_EQ(tick->advanceCount, 1);
    EXPECT_GT(tick->advanceCycles, 0u);
}

// A command raised inside the update releases its movie after the loop; the
// holder's pointer is null at once and a second holder's release does not
// free it twice.
TEST_F(FlashManagerTest, AReleaseFromInsideTheUpdateWaitsForItsEnd) {
    for (bool freeNow : {false, true}) {
        SCOPED_TRACE(freeNow);
        FlashMovieInstance* first = Open("Quitter");
        FlashMovieInstance* second = first;
        ASSERT_NE(first, nullptr);
        flashkit::Ref<flashkit::MovieView> view(first->View());
        uint32_t activeDuring = 0;
        commands->calls.clear();
        commands->onCommand = [&](const std::string&) {
            manager->ReleaseMovie(first, freeNow);
            EXPECT_EQ(first, nullptr);
            manager->ReleaseMovie(second, freeNow);
            activeDuring = manager->ActiveMovies().Count();
        };
        Frame(false);
        ASSERT_EQ(commands->calls.size(), 1u);
        EXPECT_EQ(activeDuring, 1u);
        EXPECT_TRUE(manager->ActiveMovies().IsEmpty());
        // Free-now deletes it after the update, the other at the next one.
        EXPECT_EQ(view->RefCount(), freeNow ? 1 : 2);
        Frame(false);
        EXPECT_EQ(view->RefCount(), 1);
    }
    commands->onCommand = nullptr;
}

TEST_F(FlashManagerTest, TheFocusIsAStackWhoseTopIsTheLastPushed) {
    FlashMovieInstance* a = Open("Hud");
    FlashMovieInstance* b = Open("Menu");
    EXPECT_EQ(manager->GetInputFocus(), nullptr);
    EXPECT_TRUE(manager->FocusIfTop(a));
    EXPECT_TRUE(manager->FocusIfTop(a));  // already on top
    EXPECT_FALSE(manager->FocusIfTop(b));
    EXPECT_EQ(manager->GetInputFocus(), a);
    EXPECT_TRUE(manager->PushInputFocus(b));
    EXPECT_TRUE(manager->PushInputFocus(a));  // moved up, not duplicated
    EXPECT_EQ(manager->GetInputFocus(), a);
    EXPECT_TRUE(manager->PopInputFocus(a));
    EXPECT_EQ(manager->GetInputFocus(), b);
    EXPECT_FALSE(manager->PopInputFocus(a));
    // A freed movie leaves the stack.
    manager->ReleaseMovie(b, true);
    EXPECT_EQ(manager->GetInputFocus(), nullptr);
}

// Writes go through a handle cache keyed by the interned name; a number
// passes through a 32-bit float.
TEST_F(FlashManagerTest, VariablesAreWrittenThroughCachedHandles) {
    FlashMovieInstance* hud = Open("Hud");
    const Name score = Name::Intern("g_iScore");
    const Name undeclared = Name::Intern("g_sTitle");
    {
        OsLock lock(FlashLock());
        FlashVarHandle* handle = hud->GetVar(score);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(hud->GetVar(score), handle);
        EXPECT_EQ(hud->GetVar(Name::Intern("bad path!")), nullptr);
        EXPECT_EQ(hud->GetVar(Name()), nullptr);
    }
    hud->SetNumber(score, 16777217.0f);
    EXPECT_EQ(Number(hud, "g_iScore"), 16777216.0);
    hud->SetString(undeclared, "Mission");
    EXPECT_EQ(Text(hud, "g_sTitle"), "Mission");
    hud->SetWString(undeclared, u"Wave 3");
    EXPECT_EQ(Text(hud, "g_sTitle"), "Wave 3");
    hud->SetBool(score, true);
    EXPECT_EQ(Text(hud, "g_iScore"), "true");
    hud->SetPathBool("answer", true);
    EXPECT_EQ(Number(hud, "answer"), 1.0);
    hud->SetPathNumber("_root.answer", 2.5f);
    EXPECT_EQ(Number(hud, "answer"), 2.5);
    EXPECT_FALSE(hud->GotoLabel("nowhere"));
    hud->SetTransparentBackground(false);
    EXPECT_EQ(hud->View()->BackgroundAlpha(), 1.0f);
    hud->SetTransparentBackground(true);
    EXPECT_EQ(hud->View()->BackgroundAlpha(), 0.0f);
}

// Outside the update a movie advances by what its screen gives, at most
// 1/15 s, and not at all for a bad step.
TEST_F(FlashManagerTest, AnAdvanceOutsideTheUpdateIsCapped) {
    FlashMovieInstance* hud = Open("Hud");
    hud->Advance(1000.0f);
    EXPECT_EQ(hud->View()->CurrentFrame(), 2u);
    for (float bad : {-1.0f, NAN, INFINITY})
        hud->Advance(bad);
    EXPECT_EQ(hud->advanceCount, 1);
    hud->SetVisible(false);
    hud->Advance(FlashManager::kStep);
    EXPECT_FALSE(hud->IsVisible());
    EXPECT_EQ(hud->advanceCount, 1);
}

TEST_F(FlashManagerTest, TheGamesCommandHandlerIsOwnedAndOfferedTheName) {
    FlashMovieInstance* hud = Open("Hud");
    EXPECT_TRUE(manager->OfferGameCommand("hud.Go(1, 2)", "_root.v", *hud));
    ASSERT_EQ(commands->calls.size(), 1u);
    EXPECT_EQ(commands->calls[0].arguments, "_root.v");
    struct Counted : FlashGameCommandHandler {
        explicit Counted(int* deleted) : deleted(deleted) {}
        ~Counted() override { ++*deleted; }
        bool HandleCommand(uint32_t, const char*, const char*, const char*, FlashMovieInstance&) override {
            return false;
        }
        int* deleted;
    };
    int deleted = 0;
    manager->InstallGameCommandHandler(new Counted(&deleted));  // the recording one goes
    commands = nullptr;
    EXPECT_FALSE(manager->OfferGameCommand("x", nullptr, *hud));
    manager->InstallGameCommandHandler(nullptr);
    EXPECT_EQ(deleted, 1);
    EXPECT_FALSE(manager->OfferGameCommand("x", nullptr, *hud));
}

using FlashManagerCreate = test::ScriptFixture;

TEST_F(FlashManagerCreate, OpensTheFlashNamespaceOnce) {
    EXPECT_EQ(Run("return flash"), "nil");
    FlashManager* manager = FlashManager::Create(L);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(FlashManager::Get(), manager);
    EXPECT_EQ(FlashManager::Create(L), manager);
    EXPECT_EQ(Run("return type(flash)"), "table");
    // Without resources nothing loads; the kit still sets up, once.
    EXPECT_TRUE(manager->InitKit());
    EXPECT_FALSE(manager->InitKit());
    EXPECT_EQ(manager->CreateMovie(DUIMovieRef::Resolve("Hud"), 1, true), nullptr);
    FlashManager::Shutdown();
    EXPECT_EQ(FlashManager::Get(), nullptr);
    FlashManager::Shutdown();
}

TEST_F(FlashManagerCreate, AGlobalNamedFlashEndsItWithALoggedError) {
    test::TraceCapture trace;
    EXPECT_EQ(Run("flash = 1"), "");
    EXPECT_EQ(FlashManager::Create(L), nullptr);
    EXPECT_TRUE(trace.Contains("name conflict for module 'flash'"));
    EXPECT_EQ(FlashManager::Get(), nullptr);
    EXPECT_EQ(Run("return flash"), "1");
}

}  // namespace
}  // namespace Yx
