/*
 * Sorts key events into those for the keyboards, those to drop and the one that closes the window.
 * ClassifyKeyEvent first asks IsSystemKeyEvent, and ordinary keys leave there.
 */
#include "platform/window/window_event.h"

namespace Yx {

bool IsSystemKeyEvent(const WindowEvent& event) {
    if (event.kind != WindowEventKind::kKeyDown && event.kind != WindowEventKind::kKeyUp)
        return false;
    // F10 and the Alt keys themselves arrive as system keys even alone.
    return (event.modifiers & kWindowModAlt) != 0 || event.key == kKeyCodeF10 || event.key == kKeyCodeLeftAlt ||
           event.key == kKeyCodeRightAlt;
}

WindowKeyAction ClassifyKeyEvent(const WindowEvent& event) {
    if (!IsSystemKeyEvent(event))
        return WindowKeyAction::kRoute;
    if (event.key == kKeyCodeEnter || event.key == kKeyCodeNumpadEnter)
        return WindowKeyAction::kRoute;
    // Only the press closes; releasing F4 with Alt still held falls through and is swallowed.
    if (event.kind == WindowEventKind::kKeyDown && event.key == kKeyCodeF4 && (event.modifiers & kWindowModAlt) != 0)
        return WindowKeyAction::kClose;
    return WindowKeyAction::kSwallow;
}

}  // namespace Yx
