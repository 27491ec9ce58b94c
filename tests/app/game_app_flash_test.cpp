// The engine application drives the Flash manager: the window's events reach
// its queues and each frame's update advances the frame's group (the tick's
// group only when the Game world ticked).
#include <gtest/gtest.h>

#include "app/game_app.h"
#include "platform/window/window_event.h"
#include "ui/flash/flash_fixture.h"

namespace Yx {
namespace {

class FlashApp : public GameApp {
public:
    using GameApp::OnWindowMessage;
    explicit FlashApp(FlashManager* flash) { m_flash = flash; }
    ~FlashApp() override { m_flash = nullptr; }
};

class GameAppFlashTest : public test::FlashFixture {
protected:
    std::vector<test::TestMovie> Movies() const override { return {{"Hud", test::Description()}}; }
};

TEST_F(GameAppFlashTest, WindowEventsReachTheQueuesAndTheFrameAdvancesItsGroup) {
    FlashApp app(manager);
    FlashMovieInstance* frame = Open("Hud", kFlashDefaultLayer, kFlashGroupFrame);
    FlashMovieInstance* tick = Open("Hud", kFlashDefaultLayer, kFlashGroupTick);
    WindowEvent key;
    key.kind = WindowEventKind::kKeyDown;
    key.key = 1;  // Escape
    app.OnWindowMessage(key);
    WindowEvent move;
    move.kind = WindowEventKind::kMouseMove;
    move.x = 12;
    app.OnWindowMessage(move);
    EXPECT_EQ(manager->QueuedKeyEvents(), 1u);
    EXPECT_EQ(manager->QueuedMouseEvents(), 1u);

    // No Game world ticks here: the frame's group alone advances.
    app.Update(FlashManager::kStep);
    EXPECT_EQ(frame->advanceCount, 1);
    EXPECT_EQ(tick->advanceCount, 0);
    EXPECT_EQ(manager->QueuedKeyEvents(), 0u);  // no movie takes input
}

}  // namespace
}  // namespace Yx
