// InGameMenu: the in-game menu's state (the pause menu and the menu screen
// over it) as the mission rules' pause handling, the modal dialogs and the
// game's frame update reach it: the screen shown (1 the pause menu, 2 the
// leaderboards, 5 the options), whether the menu shows and whether a modal
// dialog is open over it, the block of pause-menu requests while a dialog
// of mode 4 is up, and the pause menu and screen movie hidden under such a
// dialog. The application's menu installs itself; without one the answers
// are those of a closed menu on screen 0, which still keeps the block and
// the hidden flags.
//
// Main thread only.
#pragma once
#include <cstdint>

namespace Yx {

class InGameMenu {
public:
    static constexpr int32_t kPauseMenuScreen = 1;
    static constexpr int32_t kLeaderboardsScreen = 2;
    static constexpr int32_t kOptionsScreen = 5;

    virtual ~InGameMenu() = default;

    // The installed menu, else a closed one on screen 0 (never null). Set
    // answers the previously installed one (null: none).
    static InGameMenu& Get();
    static InGameMenu* Set(InGameMenu* menu);

    virtual int32_t Screen() const { return 0; }
    virtual bool IsShown() const { return false; }
    virtual bool IsModalDialogOpen() const { return false; }
    // Shows / hides the menu (the mission's pause menu); nothing until the
    // menu screens exist.
    virtual void Show() {}
    virtual void Hide() {}
    // The menus' per-frame update, after the modal dialogs; nothing until
    // the menu screens exist.
    virtual void Update() {}

    // While set, requests for the pause menu are ignored.
    bool MenusBlocked() const { return m_menusBlocked; }
    void SetMenusBlocked(bool blocked) { m_menusBlocked = blocked; }
    // The pause menu or the screen movie hidden (false) or shown again
    // (true) under a dialog; kept until the movies exist.
    virtual void SetPauseMenuShown(bool shown) { m_pauseMenuHidden = !shown; }
    virtual void SetScreenMovieShown(bool shown) { m_screenMovieHidden = !shown; }
    bool PauseMenuHidden() const { return m_pauseMenuHidden; }
    bool ScreenMovieHidden() const { return m_screenMovieHidden; }

private:
    bool m_menusBlocked = false;
    bool m_pauseMenuHidden = false;
    bool m_screenMovieHidden = false;
};

}  // namespace Yx
