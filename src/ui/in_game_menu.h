// InGameMenu: the pause menu's state as the mission rules' pause handling
// reads it: the screen shown (5: the options), whether the menu shows and
// whether a modal dialog is open over it. The application's menu installs
// itself; without one the answers are those of a closed menu on screen 0.
//
// Main thread only.
#pragma once
#include <cstdint>

namespace Yx {

class InGameMenu {
public:
    static constexpr int32_t kOptionsScreen = 5;

    virtual ~InGameMenu() = default;

    // The installed menu, else a closed one on screen 0 (never null). Set
    // answers the previously installed one (null: none).
    static InGameMenu& Get();
    static InGameMenu* Set(InGameMenu* menu);

    virtual int32_t Screen() const { return 0; }
    virtual bool IsShown() const { return false; }
    virtual bool IsModalDialogOpen() const { return false; }
};

}  // namespace Yx
