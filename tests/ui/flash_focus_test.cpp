/*
 * Checks that focus goes to the highest layer among the movies that asked, with the later request
 * winning a tie.
 */
#include "ui/flash_focus.h"

#include <gtest/gtest.h>

#include "platform/flash/flash_movie.h"

namespace Yx {
namespace {

TEST(FlashFocus, TheHighestLayerThatAskedHoldsItUntilItGoes) {
    FlashFocus& focus = FlashFocus::Get();
    // Get() hands out a shared object, so requests left by other tests must go first.
    focus.Clear();
    FlashMovie hud("Hud", 1, 30.0f);
    FlashMovie title("Title", 1, 30.0f);
    FlashMovie dialog("Dialog", 1, 30.0f);
    hud.SetLayer(10);
    title.SetLayer(65517);
    dialog.SetLayer(65517);
    EXPECT_TRUE(focus.Give(&title));
    EXPECT_FALSE(focus.Give(&hud));    // below the title
    EXPECT_TRUE(focus.Give(&dialog));  // the later of equal layers
    EXPECT_TRUE(focus.Give(&dialog));  // asked twice, kept once
    focus.Remove(&dialog);
    EXPECT_EQ(focus.Holder(), &title);
    focus.Remove(&title);
    focus.Remove(&title);
    // The refused request was remembered, so hud inherits the focus.
    EXPECT_EQ(focus.Holder(), &hud);
    EXPECT_FALSE(focus.Give(nullptr));
    focus.Remove(&hud);
    EXPECT_EQ(focus.Holder(), nullptr);
}

}  // namespace
}  // namespace Yx
