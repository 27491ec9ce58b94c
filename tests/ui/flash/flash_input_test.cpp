#include "ui/flash/flash_input.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/window/window_event.h"
#include "profile/data/game_options.h"
#include "ui/flash/flash_fixture.h"
#include "ui/flash/flash_game_command_handler.h"
#include "ui/flash/local_game_options.h"

namespace Yx {
namespace {

using flashkit::EventRecord;

WindowEvent Event(WindowEventKind kind, int32_t x = 0, int32_t y = 0, uint32_t buttons = 0) {
    WindowEvent event;
    event.kind = kind;
    event.x = x;
    event.y = y;
    event.buttons = buttons;
    return event;
}

WindowEvent Key(WindowEventKind kind, uint32_t key) {
    WindowEvent event = Event(kind);
    event.key = key;
    event.modifiers = kWindowModShift;
    return event;
}

TEST(FlashKeyCode, MapsKeyboardCodesToInterfaceCodes) {
    const struct {
        uint32_t key;
        int32_t code;
    } cases[] = {{1, 27},   {2, '1'},  {11, '0'}, {16, 'Q'}, {30, 'A'}, {50, 'M'}, {28, 13},  {156, 13},
                 {57, ' '}, {59, 112}, {88, 123}, {82, 96},  {200, 38}, {203, 37}, {205, 39}, {208, 40},
                 {211, 46}, {43, 220}, {42, 16},  {54, 16},  {0, 0},    {84, 0},   {255, 0},  {1000, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(FlashKeyCode(c.key), c.code) << c.key;
}

GameOptions& TestOptions() {
    static GameOptions options;
    return options;
}
const GameOptions* ReadTestOptions() { return &TestOptions(); }

// Sends its key bindings' commands to the game handler.
const std::string kMenu =
    test::Description("Bindings = [ { Event = \"key\"; Key = 65; Commands = [ <\"menu.Accept\", \"now\"> ]; } ];");

struct CommandLog final : FlashGameCommandHandler {
    bool HandleCommand(uint32_t, const char* command, const char*, const char* arguments,
                       FlashMovieInstance& movie) override {
        calls.push_back(std::string(command) + "|" + arguments);
        senders.push_back(&movie);
        current.push_back(FlashManager::Get()->CurrentMovie());
        return true;
    }
    std::vector<std::string> calls;
    std::vector<FlashMovieInstance*> senders;
    std::vector<FlashMovieInstance*> current;
};

class FlashInputTest : public test::FlashFixture {
protected:
    std::vector<test::TestMovie> Movies() const override { return {{"Menu", kMenu}, {"Other", kMenu}}; }
    void TearDown() override {
        SetLocalGameOptionsSource(nullptr);
        test::FlashFixture::TearDown();
    }
    // A menu that takes input, on top of the focus stack, past its first
    // update (input waits for that).
    FlashMovieInstance* OpenMenu(const char* name = "Menu") {
        FlashMovieInstance* movie = Open(name);
        movie->takesInput = true;
        manager->PushInputFocus(movie);
        Frame();
        Clear(movie);
        return movie;
    }
    static void Clear(FlashMovieInstance* movie) { seen[movie] = movie->View()->Events().Count(); }
    // The events movie handled since the last Clear, as text.
    static std::vector<std::string> Handled(FlashMovieInstance* movie) {
        std::vector<std::string> out;
        const auto& events = movie->View()->Events();
        for (uint32_t i = seen[movie]; i < events.Count(); ++i) {
            if (events[i].kind != EventRecord::Kind::kEvent)
                continue;
            const flashkit::Event& e = events[i].event;
            if (e.kind == flashkit::kEventKeyDown || e.kind == flashkit::kEventKeyUp)
                out.push_back((e.kind == flashkit::kEventKeyDown ? "down " : "up ") + std::to_string(e.keyCode));
            else if (e.kind == flashkit::kEventMouseWheel)
                out.push_back("wheel " + std::to_string(int(e.wheelLines)));
            else
                out.push_back("mouse" + std::to_string(e.kind) + " " + std::to_string(e.x) + "," + std::to_string(e.y) +
                              " b" + std::to_string(e.button));
        }
        seen[movie] = events.Count();
        return out;
    }
    static inline std::map<FlashMovieInstance*, uint32_t> seen;
};

using Strings = std::vector<std::string>;

TEST_F(FlashInputTest, TranslateNavigationKeyMapsMoveBindingsAndMenuKeys) {
    // Without a profile only the fixed keys translate.
    EXPECT_EQ(manager->TranslateNavigationKey('W'), 0);
    GameOptions& options = TestOptions();
    options.remap[kREMAP_StickLeft_Up] = 17;      // W
    options.remap[kREMAP_StickLeft_Down] = 31;    // S
    options.remap[kREMAP_StickLeft_Left] = 30;    // A
    options.remap[kREMAP_StickLeft_Right] = 240;  // a mouse button: ignored
    SetLocalGameOptionsSource(&ReadTestOptions);
    const struct {
        uint32_t key;
        int32_t code;
    } cases[] = {{'W', 38}, {'S', 40}, {'A', 37}, {'D', 0}, {9, 39},  {39, 39}, {13, 65}, {27, 75},
                 {33, 76},  {34, 82},  {37, 37},  {38, 38}, {40, 40}, {'Q', 0}, {0, 0},   {112, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(manager->TranslateNavigationKey(c.key), c.code) << c.key;
}

// A headless movie end to end: Enter from the window reaches the focused
// menu as key 65 in the frame's update, and its binding's command reaches
// the game with the menu current.
TEST_F(FlashInputTest, EnterFromTheWindowRunsTheMenusBinding) {
    auto* commands = new CommandLog;
    manager->InstallGameCommandHandler(commands);
    FlashMovieInstance* menu = OpenMenu();
    manager->RelayWindowEvent(Key(WindowEventKind::kKeyDown, 28));
    manager->RelayWindowEvent(Key(WindowEventKind::kKeyUp, 28));
    EXPECT_EQ(manager->QueuedKeyEvents(), 2u);
    EXPECT_TRUE(commands->calls.empty());
    Frame();
    EXPECT_EQ(Handled(menu), (Strings{"down 65", "up 65"}));
    ASSERT_EQ(commands->calls, Strings{"menu.Accept|now"});
    EXPECT_EQ(commands->senders[0], menu);
    EXPECT_EQ(commands->current[0], menu);
    EXPECT_EQ(manager->QueuedKeyEvents(), 0u);
    EXPECT_EQ(manager->CurrentMovie(), nullptr);
    EXPECT_TRUE(manager->HoldsCursor());
}

TEST_F(FlashInputTest, OnlyTheTopOfTheFocusStackTakesEvents) {
    FlashMovieInstance* under = OpenMenu("Other");
    FlashMovieInstance* top = Open("Menu");
    top->takesInput = true;
    manager->PushInputFocus(top);
    manager->PostKey(true, 27, 0);
    Frame();  // the top's first update: it takes input from the next one
    EXPECT_EQ(Handled(under), Strings{"mouse1 -32,-32 b0"});
    Clear(top);
    Frame();
    EXPECT_EQ(Handled(top), Strings{"down 75"});
    manager->PostKey(true, 27, 0);
    Frame();
    EXPECT_TRUE(Handled(under).empty());  // parked once
    manager->PopInputFocus(top);
    manager->PostKey(true, 13, 0);
    Frame();
    EXPECT_EQ(Handled(under), Strings{"down 65"});
}

TEST_F(FlashInputTest, TheMouseQueuesButtonsWithTheirKeysAndWheelLines) {
    FlashMovieInstance* menu = OpenMenu();
    manager->RelayWindowEvent(Event(WindowEventKind::kMouseButtonDown, 10, 20, kWindowButtonRight));
    manager->RelayWindowEvent(Event(WindowEventKind::kMouseButtonUp, 10, 20, kWindowButtonRight));
    manager->RelayWindowEvent(Event(WindowEventKind::kMouseButtonDown, 11, 21, kWindowButtonLeft));
    for (uint32_t delta : {240u, uint32_t(-120) & 0xFFFF, 60u})
        manager->PostMouseWheel(delta << 16, 5, 6);
    Frame();
    // Keys first, then the mouse: a right click is key 75 like Escape.
    EXPECT_EQ(Handled(menu), (Strings{"down 75", "up 75", "down 1", "mouse2 0,0 b1", "mouse1 10,20 b0",
                                      "mouse1 10,20 b0", "mouse3 0,0 b1", "mouse1 10,20 b0", "mouse2 11,21 b0",
                                      "mouse1 11,21 b0", "wheel 6", "wheel -3", "wheel 0"}));
    // The wheel's notches as the window gives them.
    WindowEvent wheel = Event(WindowEventKind::kMouseWheel, 1, 2);
    wheel.wheel = -2;
    manager->RelayWindowEvent(wheel);
    Frame();
    EXPECT_EQ(Handled(menu), Strings{"wheel -6"});
}

TEST_F(FlashInputTest, QueuesHoldSixtyFourEventsEach) {
    for (int i = 0; i < 70; ++i) {
        manager->PostKey(true, 13, 0);
        manager->PostMouseState(i, i, false, false, false);
    }
    EXPECT_EQ(manager->QueuedKeyEvents(), FlashManager::kQueueCapacity);
    EXPECT_EQ(manager->QueuedMouseEvents(), FlashManager::kQueueCapacity);
    // With no visible movie taking input, the update drops them.
    Frame();
    EXPECT_EQ(manager->QueuedKeyEvents(), 0u);
    EXPECT_FALSE(manager->HoldsCursor());
}

// The A button sends its key once, in the input frame of the press, and its
// analog value every new input frame.
TEST_F(FlashInputTest, PadButtonsBecomeKeysAndTheButtonsArray) {
    FlashMovieInstance* menu = OpenMenu();
    test::TestInput::Pad().buttons[kButton_A] = 255;
    Frame();
    EXPECT_EQ(Handled(menu), (Strings{"down 65", "up 65"}));
    const flashkit::Value* buttons = menu->View()->Get("g_Navigator.buttons");
    ASSERT_NE(buttons, nullptr);
    ASSERT_EQ(buttons->ArrayCount(), 14u);
    EXPECT_EQ(buttons->Element(0)->NumberValue(), 1.0);
    const flashkit::Value zero = flashkit::Value::Number(0.0);
    menu->View()->SetVariableArray("g_Navigator.buttons", 0, &zero, 1);
    Frame();
    EXPECT_TRUE(Handled(menu).empty());
    EXPECT_EQ(menu->View()->Get("g_Navigator.buttons")->Element(0)->NumberValue(), 1.0);
}

// The left stick held left sends the left arrow once and 49 every input
// frame; without arrow keys the stick has codes of its own.
TEST_F(FlashInputTest, TheLeftStickSendsArrowsOnceAndItsHeldCodeEveryFrame) {
    FlashMovieInstance* menu = OpenMenu();
    test::TestInput::Pad().stick[kStick_Left][0] = -127;
    Frame();
    EXPECT_EQ(Handled(menu), (Strings{"down 37", "up 37", "down 49"}));
    EXPECT_EQ(Number(menu, "g_Navigator.stick_x"), -1.0);
    Frame();
    EXPECT_EQ(Handled(menu), Strings{"down 49"});
    test::TestInput::Pad().stick[kStick_Left][0] = 0;
    test::TestInput::Pad().stick[kStick_Right][1] = 127;
    Frame();
    EXPECT_EQ(Handled(menu), (Strings{"down 42", "up 42"}));
    EXPECT_EQ(Number(menu, "g_Navigator.stick_rt_y"), 1.0);

    menu->arrowKeysFromLeftStick = false;
    test::TestInput::Pad().stick[kStick_Right][1] = 0;
    test::TestInput::Pad().stick[kStick_Left][1] = 127;
    test::TestInput::Pad().buttons[kButton_DPadLeft] = 255;
    Frame();
    // The d-pad moves no stick value without arrow keys; its row still sends.
    EXPECT_EQ(Handled(menu), (Strings{"down 37", "up 37", "down 46", "up 46", "down 51"}));
    EXPECT_EQ(Number(menu, "g_Navigator.stick_x"), 0.0);
}

// With arrow keys from the left stick a d-pad press above 0.3 overrides the
// stick's values, up positive as for the stick; a lighter one leaves them.
TEST_F(FlashInputTest, TheDPadOverridesTheLeftStickWithItsSigns) {
    FlashMovieInstance* menu = OpenMenu();
    const struct {
        int32_t button;
        uint8_t press;
        int8_t stickX;
        double x;
        double y;
    } cases[] = {
        {kButton_DPadUp, 255, 0, 0.0, 1.0},       {kButton_DPadDown, 255, 0, 0.0, -1.0},
        {kButton_DPadLeft, 255, 127, -1.0, 0.0},  {kButton_DPadRight, 255, -127, 1.0, 0.0},
        {kButton_DPadLeft, 90, 127, -1.0, 0.0},   // 0.35
        {kButton_DPadLeft, 64, 127, 1.0, 0.0},    // 0.25: the stick's own value
    };
    for (const auto& c : cases) {
        test::TestInput::Pad().Reset();
        test::TestInput::Pad().stick[kStick_Left][0] = c.stickX;
        test::TestInput::Pad().buttons[c.button] = c.press;
        Frame();
        EXPECT_EQ(Number(menu, "g_Navigator.stick_x"), c.x) << c.button << " " << int(c.press);
        EXPECT_EQ(Number(menu, "g_Navigator.stick_y"), c.y) << c.button << " " << int(c.press);
    }
}

// With the pad in use the queued events go after the update and the
// focused movie's hover moves off it, once.
TEST_F(FlashInputTest, TheGamepadDropsTheQueuesAndParksTheCursor) {
    FlashMovieInstance* menu = OpenMenu();
    test::TestInput::Gamepad() = true;
    manager->PostKey(true, 27, 0);
    Frame(false);  // only the menu's group: it takes the key, then the hover moves off
    EXPECT_EQ(Handled(menu), (Strings{"down 75", "mouse1 -64,-64 b0"}));
    EXPECT_FALSE(manager->HoldsCursor());
    // The tick's group delivers nothing: the key goes there.
    manager->PostKey(true, 27, 0);
    Frame(true);
    EXPECT_TRUE(Handled(menu).empty());
    EXPECT_EQ(manager->QueuedKeyEvents(), 0u);
    // Without the pad, events wait for the update of a movie that takes them.
    test::TestInput::Gamepad() = false;
    menu->updateGroup = kFlashGroupTick;
    manager->PostKey(true, 27, 0);
    Frame(false);
    EXPECT_EQ(manager->QueuedKeyEvents(), 1u);
    EXPECT_TRUE(manager->HoldsCursor());
}

}  // namespace
}  // namespace Yx
