/*
 * Checks two steps of keyboard input: turning SDL scancodes into the key codes the program uses,
 * and deciding whether a key event closes the window, is swallowed or is routed on. Both are
 * tables of cases run through one function, with a label printed for the row that fails. The
 * events are built by hand, so no window is needed.
 */
#include "platform/window/window_event.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/window/scancode_table.h"

namespace Yx {
namespace {

// Keys that share a low code are told apart by the bit 0x80: left Ctrl is 0x1D and right Ctrl 0x1D
// + 0x80 = 0x9D, Return is 0x1C and keypad Enter 0x9C, keypad 7 is 0x47 and Home 0xC7.
TEST(KeyCodeFromScancode, MapsPhysicalKeysToSetOneCodes) {
    struct Case {
        SDL_Scancode scancode;
        uint32_t key;
    };
    // The fifteen keys with fixed extended codes, then keys of each block.
    const Case cases[] = {
        {SDL_SCANCODE_UP, 0xC8},       {SDL_SCANCODE_DOWN, 0xD0},      {SDL_SCANCODE_LEFT, 0xCB},
        {SDL_SCANCODE_RIGHT, 0xCD},    {SDL_SCANCODE_INSERT, 0xD2},    {SDL_SCANCODE_HOME, 0xC7},
        {SDL_SCANCODE_PAGEUP, 0xC9},   {SDL_SCANCODE_DELETE, 0xD3},    {SDL_SCANCODE_END, 0xCF},
        {SDL_SCANCODE_PAGEDOWN, 0xD1}, {SDL_SCANCODE_LALT, 0x38},      {SDL_SCANCODE_RALT, 0xB8},
        {SDL_SCANCODE_LCTRL, 0x1D},    {SDL_SCANCODE_RCTRL, 0x9D},     {SDL_SCANCODE_KP_DIVIDE, 0xB5},
        {SDL_SCANCODE_ESCAPE, 0x01},   {SDL_SCANCODE_1, 0x02},         {SDL_SCANCODE_0, 0x0B},
        {SDL_SCANCODE_Q, 0x10},        {SDL_SCANCODE_A, 0x1E},         {SDL_SCANCODE_Z, 0x2C},
        {SDL_SCANCODE_M, 0x32},        {SDL_SCANCODE_RETURN, 0x1C},    {SDL_SCANCODE_KP_ENTER, 0x9C},
        {SDL_SCANCODE_SPACE, 0x39},    {SDL_SCANCODE_F1, 0x3B},        {SDL_SCANCODE_F10, 0x44},
        {SDL_SCANCODE_F11, 0x57},      {SDL_SCANCODE_F12, 0x58},       {SDL_SCANCODE_KP_7, 0x47},
        {SDL_SCANCODE_KP_0, 0x52},     {SDL_SCANCODE_KP_PERIOD, 0x53}, {SDL_SCANCODE_LSHIFT, 0x2A},
        {SDL_SCANCODE_RSHIFT, 0x36},   {SDL_SCANCODE_GRAVE, 0x29},     {SDL_SCANCODE_LGUI, 0xDB},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyCodeFromScancode(c.scancode), c.key) << SDL_GetScancodeName(c.scancode);
}

TEST(KeyCodeFromScancode, UnknownAndOutOfRangeCodesGiveZero) {
    EXPECT_EQ(KeyCodeFromScancode(SDL_SCANCODE_UNKNOWN), 0);
    EXPECT_EQ(KeyCodeFromScancode(-1), 0);
    // SDL_NUM_SCANCODES is one past the last index a table by scancode can have, so this checks
    // the upper bound exactly.
    EXPECT_EQ(KeyCodeFromScancode(SDL_NUM_SCANCODES), 0);
    // SDL sets bit 30 in key codes it derives from scancodes, so this is how such a key code looks
    // if passed where a scancode belongs.
    EXPECT_EQ(KeyCodeFromScancode(1 << 30), 0);
}

// Sets only the fields named here; the others keep the values a new WindowEvent has.
WindowEvent Key(WindowEventKind kind, uint32_t key, uint32_t modifiers = 0) {
    WindowEvent event;
    event.kind = kind;
    event.key = key;
    event.modifiers = modifiers;
    return event;
}

// Closing needs both the press and Alt: the release of Alt+F4 is swallowed, and F4 alone or with
// Ctrl is routed. F10 and the Alt keys are swallowed even with no modifier set, while a text event
// is routed although Alt is down.
TEST(ClassifyKeyEvent, SystemKeysAreSwallowedExceptEnterAndAltF4Closes) {
    constexpr auto kDown = WindowEventKind::kKeyDown;
    constexpr auto kUp = WindowEventKind::kKeyUp;
    struct Case {
        // Printed when the row fails, since the event itself would not be readable.
        const char* what;
        WindowEvent event;
        WindowKeyAction action;
    };
    const Case cases[] = {
        {"Alt+F4 down", Key(kDown, kKeyCodeF4, kWindowModAlt), WindowKeyAction::kClose},
        {"Alt+F4 up", Key(kUp, kKeyCodeF4, kWindowModAlt), WindowKeyAction::kSwallow},
        {"Alt+Enter", Key(kDown, kKeyCodeEnter, kWindowModAlt), WindowKeyAction::kRoute},
        {"Alt+keypad Enter", Key(kDown, kKeyCodeNumpadEnter, kWindowModAlt), WindowKeyAction::kRoute},
        {"Alt+Space", Key(kDown, 0x39, kWindowModAlt), WindowKeyAction::kSwallow},
        {"F10 alone", Key(kDown, kKeyCodeF10), WindowKeyAction::kSwallow},
        {"left Alt alone", Key(kDown, kKeyCodeLeftAlt), WindowKeyAction::kSwallow},
        {"right Alt released", Key(kUp, kKeyCodeRightAlt), WindowKeyAction::kSwallow},
        {"F4 alone", Key(kDown, kKeyCodeF4), WindowKeyAction::kRoute},
        {"Ctrl+F4", Key(kDown, kKeyCodeF4, kWindowModControl), WindowKeyAction::kRoute},
        {"Shift+A", Key(kDown, 0x1E, kWindowModShift), WindowKeyAction::kRoute},
        {"text with Alt", Key(WindowEventKind::kText, 0, kWindowModAlt), WindowKeyAction::kRoute},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyKeyEvent(c.event), c.action) << c.what;
}

}  // namespace
}  // namespace Yx
