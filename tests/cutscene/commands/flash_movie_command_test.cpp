// The Flash movie a cutscene plays over its picture: loaded on the default
// layer in the frame group with its fields handed on, never while skipping,
// released with the command.
#include <gtest/gtest.h>

#include "cutscene/commands/flow_commands.h"
#include "ui/flash/flash_fixture.h"

namespace Yx {
namespace {

// The name Movies() lists and the one Make resolves are the same string and must stay so, or the
// command would ask for a movie the test does not have. The caller owns what Make returns and
// deletes it.
class FlashMovieCommandTest : public test::FlashFixture {
protected:
    std::vector<test::TestMovie> Movies() const override { return {{"Cutscene/Overlay", test::Description()}}; }

    CcPlayFlashMovie* Make(bool transparent, uint8_t unsetFlag) {
        auto* command = new CcPlayFlashMovie;
        command->flashMovie = RsRef<DUIMovie>::Resolve("Cutscene/Overlay");
        command->transparent = transparent;
        command->unsetFlag = unsetFlag;
        return command;
    }
};

TEST_F(FlashMovieCommandTest, TheMovieTakesTheCommandsFieldsAndGoesWithIt) {
    // A baseline rather than zero, so movies that are already active do not matter. Both cases
    // compare with it, so a movie left over from the first would fail the second.
    const uint32_t before = manager->ActiveMovies().Count();
    struct Case {
        bool transparent;
        uint8_t unsetFlag;
    };
    // Both fields flip together: {true, 0} expects a transparent background and no input, {false,
    // 1} the reverse. Swapped or fixed fields would fail.
    for (const Case c : {Case{true, 0}, Case{false, 1}}) {
        SCOPED_TRACE(testing::Message() << c.transparent << int(c.unsetFlag));
        CcPlayFlashMovie* command = Make(c.transparent, c.unsetFlag);
        command->Start();
        ASSERT_NE(command->movie, nullptr);
        EXPECT_TRUE(command->IsFinished());
        EXPECT_EQ(command->movie->layer, kFlashDefaultLayer);
        EXPECT_EQ(command->movie->updateGroup, kFlashGroupFrame);
        EXPECT_TRUE(command->movie->IsVisible());
        EXPECT_EQ(command->movie->takesInput, c.unsetFlag != 0);
        EXPECT_EQ(command->movie->transparentBackground, c.transparent);
        EXPECT_EQ(manager->ActiveMovies().Count(), before + 1);
        delete command;  // teardown
        // The count is read after a frame, not straight after the delete.
        Frame();
        EXPECT_EQ(manager->ActiveMovies().Count(), before);
    }
}

TEST_F(FlashMovieCommandTest, NothingPlaysWhileSkippingOrForAMissingMovie) {
    CcPlayFlashMovie* skipped = Make(true, 0);
    // Set before Start, which is where the command decides whether to load.
    skipped->skipFlag = true;
    skipped->Start();
    EXPECT_EQ(skipped->movie, nullptr);
    CcPlayFlashMovie* missing = Make(true, 0);
    missing->flashMovie = RsRef<DUIMovie>::Resolve("Cutscene/NoSuchMovie");
    missing->Start();
    EXPECT_EQ(missing->movie, nullptr);
    delete skipped;
    delete missing;
}

}  // namespace
}  // namespace Yx
