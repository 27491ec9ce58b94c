/*
 * Keeps one installed menu pointer and falls back to a static closed menu, so callers of Get need
 * no null test.
 */
#include "ui/in_game_menu.h"

#include "core/seam_registry.h"

namespace Yx {

namespace {
InGameMenu g_closedMenu;
InGameMenu* g_menu = nullptr;
}  // namespace

InGameMenu& InGameMenu::Get() { return g_menu != nullptr ? *g_menu : g_closedMenu; }

InGameMenu* InGameMenu::Set(InGameMenu* menu) {
    InGameMenu* previous = g_menu;
    g_menu = menu;
    return previous;
}
YX_SEAM("InGameMenu::Set", "ui", g_menu != nullptr);

}  // namespace Yx
