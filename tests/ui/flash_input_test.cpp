/*
 * Feeds hand-made window events to the input state and checks what the interface would read from
 * it. Mouse and wheel events overwrite the current state, while key events are translated to
 * interface codes and queued in order until the manager's update empties the queue. The key table
 * is tested by itself first, since a key that maps to 0 never reaches the queue.
 */
#include "ui/flash_input.h"

#include <gtest/gtest.h>

#include "platform/window/window_event.h"
#include "ui/flash_ui_manager.h"

namespace Yx {
namespace {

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
    // Shift is set on every key event so the test can see the modifiers arrive in the queue.
    event.modifiers = kWindowModShift;
    return event;
}

TEST(FlashKeyCode, MapsKeyboardCodesToInterfaceCodes) {
    // Several keys may share a code: 28 and 156 both give 13, and 42 and 54 both give 16. Keys
    // without a code give 0, including 1000, which lies beyond a byte.
    const struct {
        uint32_t key;
        int32_t code;
    } cases[] = {{1, 27},   {2, '1'},  {11, '0'}, {16, 'Q'}, {30, 'A'}, {50, 'M'}, {28, 13},  {156, 13},
                 {57, ' '}, {59, 112}, {88, 123}, {82, 96},  {200, 38}, {203, 37}, {205, 39}, {208, 40},
                 {211, 46}, {43, 220}, {42, 16},  {54, 16},  {0, 0},    {84, 0},   {255, 0},  {1000, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(FlashKeyCode(c.key), c.code) << c.key;
}

TEST(FlashInput, FollowsTheMouseAndQueuesKeysUpToItsCapacity) {
    FlashInput input;
    input.OnWindowEvent(Event(WindowEventKind::kMouseButtonDown, 10, 20, kWindowButtonRight));
    input.OnWindowEvent(Event(WindowEventKind::kMouseButtonDown, 11, 21, kWindowButtonLeft));
    EXPECT_TRUE(input.mouse.left);
    EXPECT_TRUE(input.mouse.right);  // a button event names only its own button
    input.OnWindowEvent(Event(WindowEventKind::kMouseButtonUp, 12, 22, kWindowButtonRight));
    EXPECT_FALSE(input.mouse.right);
    // A move carries the whole set of held buttons, so left is cleared here although no button-up
    // event came for it.
    input.OnWindowEvent(Event(WindowEventKind::kMouseMove, 30, 40, kWindowButtonMiddle));
    EXPECT_EQ(input.mouse.x, 30);
    EXPECT_EQ(input.mouse.y, 40);
    EXPECT_FALSE(input.mouse.left);
    EXPECT_TRUE(input.mouse.middle);
    WindowEvent wheel = Event(WindowEventKind::kMouseWheel, 5, 6);
    wheel.wheel = -2;
    input.OnWindowEvent(wheel);
    EXPECT_EQ(input.wheel.notches, -2);
    EXPECT_EQ(input.wheel.x, 5);

    input.OnWindowEvent(Key(WindowEventKind::kKeyDown, 30));
    input.OnWindowEvent(Key(WindowEventKind::kKeyUp, 30));
    input.OnWindowEvent(Key(WindowEventKind::kKeyDown, 0));  // no code: nothing queued
    ASSERT_EQ(input.keys.Count(), 2u);
    EXPECT_EQ(input.keys[0].kind, kFlashKeyDown);
    EXPECT_EQ(input.keys[0].flashCode, 'A');
    EXPECT_EQ(input.keys[0].key, 30);
    EXPECT_EQ(input.keys[0].modifiers, kWindowModShift);
    EXPECT_EQ(input.keys[1].kind, kFlashKeyUp);
    // Two keys are queued already, so 72 are offered in all, enough to pass the capacity.
    for (int i = 0; i < 70; ++i)
        input.OnWindowEvent(Key(WindowEventKind::kKeyDown, 2));
    EXPECT_EQ(input.keys.Count(), FlashKeyQueue::kCapacity);
    EXPECT_EQ(input.keys[0].flashCode, 'A');  // the oldest stay, later ones drop
}

TEST(FlashInput, TheManagersUpdateEmptiesTheKeyQueue) {
    FlashUiManager manager(nullptr);
    manager.Input().OnWindowEvent(Key(WindowEventKind::kKeyDown, 1));
    EXPECT_EQ(manager.Input().keys.Count(), 1u);
    // Neither a tick nor elapsed time is needed for the queue to be emptied.
    manager.Update(false, 0.0f);
    EXPECT_EQ(manager.Input().keys.Count(), 0u);
}

}  // namespace
}  // namespace Yx
