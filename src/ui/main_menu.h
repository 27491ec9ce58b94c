// MainMenu: the in-game menu layer. One process-wide state shows the pause
// menu and, over it, one menu screen at a time (leaderboards, challenges,
// credits, options, how to play, controls), holds the confirmed action
// (quit the mission, the session or the program) until the next Update so
// that the dialog and the menu settle first, and blocks the active pad's
// game input while the pause menu is up. The HUDs request it open and
// closed; the movies drive it through the hud script functions; the game's
// frame update runs Update after the modal dialogs.
//
// Get answers the installed menu (tests install recorders) or the game's
// own; the state is the process's either way. Main thread only.
#pragma once
#include <cstdint>

namespace Yx {

class FlashMovieInstance;

class MainMenu {
public:
    // Screens.
    static constexpr int32_t kNoScreen = 0;
    static constexpr int32_t kPauseMenuScreen = 1;
    static constexpr int32_t kLeaderboardsScreen = 2;
    static constexpr int32_t kChallengesScreen = 3;
    static constexpr int32_t kCreditsScreen = 4;
    static constexpr int32_t kOptionsScreen = 5;
    static constexpr int32_t kHowToPlayScreen = 6;
    static constexpr int32_t kControlsScreen = 7;
    static constexpr int32_t kLastScreen = kControlsScreen;
    // Pending actions.
    static constexpr int32_t kNoAction = 0;
    static constexpr int32_t kQuitMission = 1;
    static constexpr int32_t kQuitSession = 2;
    static constexpr int32_t kQuitProgram = 3;

    static constexpr const char* kPauseMenuMovie = "UI/Flash/PauseMenu/PauseMenu";
    static constexpr const char* kEmptyRewardTexture = "UI/Textures/Loot/256x256/item_null";
    static constexpr const char* kCashRewardTexture = "UI/Textures/Loot/256x256/cash";

    // What the menu asks of the libraries above it; a null member does
    // nothing (answers false).
    struct Hooks {
        // The session manager's restart flag (a quit mission restarts).
        void (*setRestartRequested)() = nullptr;
        // The session manager's reset (leave every session).
        void (*resetSessions)() = nullptr;
        // The application's quit request.
        void (*requestAppQuit)() = nullptr;
        // The platform user is logged on (the leaderboards need it).
        bool (*isLoggedOn)() = nullptr;
        // The texture of a regiment challenge reward (set 0 or 1, row,
        // column); false: no entry. Empty text: an entry without picture.
        bool (*rewardTexture)(int32_t set, int32_t row, int32_t column, const char*& texture) = nullptr;
    };
    // Answers the previous hooks.
    static Hooks SetHooks(const Hooks& hooks);
    static const Hooks& GetHooks();

    virtual ~MainMenu() = default;

    // The installed menu, else the game's (never null). Set answers the
    // previously installed one (null: none).
    static MainMenu& Get();
    static MainMenu* Set(MainMenu* menu);

    virtual int32_t Screen() const;
    // "none", "pause menu", "leaderboards", ... (the logs' names); "unknown"
    // outside 0-7.
    static const char* ScreenName(int32_t screen);
    virtual bool IsShown() const { return Screen() != kNoScreen; }
    // The global modal dialog is up.
    virtual bool IsModalDialogOpen() const;
    // RequestPauseMenu and RequestClose.
    virtual void Show() { RequestPauseMenu(); }
    virtual void Hide() { RequestClose(); }
    // Per frame, after the modal dialogs: applies the requested screen
    // (each change logged, "Menu screen: none -> pause menu"), then runs a
    // pending action.
    virtual void Update();

    // Screen 1 when no menu is open and menus are not blocked.
    void RequestPauseMenu();
    // Saves the options when the options screen is open; requests screen 0.
    void RequestClose();
    // A requested screen outside 0-7 is refused (false).
    bool RequestScreen(int32_t screen);
    int32_t RequestedScreen() const;
    // g_bRefresh / g_IgnoreB on the pause menu.
    void Refresh();
    void SetMenuIgnoreB();
    void OpenPauseMenu();
    void ClosePauseMenu();
    // kind: 0 leaderboards, 1 challenges, 2 credits, 3 options, 4 how to
    // play, 5 controls.
    void OpenScreen(int32_t kind);
    void CloseScreen();
    void RunPendingAction();
    // Column -1: the empty item; otherwise the reward at (secondSet, row,
    // column) of the regiment challenge lists, on the screen movie's
    // "loot_img".
    void ShowRewardImage(int32_t column, int32_t row, bool secondSet);

    int32_t PendingAction() const;
    void SetPendingAction(int32_t action);
    int32_t LeaderboardSelection() const;
    void SetLeaderboardSelection(int32_t selection);
    bool RegimentCheck() const;
    void SetRegimentCheck(bool check);
    FlashMovieInstance* PauseMenuMovie() const;
    FlashMovieInstance* ScreenMovie() const;
    bool InputBlockTaken() const;

    // While set, requests for the pause menu are ignored.
    bool MenusBlocked() const;
    void SetMenusBlocked(bool blocked);
    // The pause menu or the screen movie hidden (false) or shown again
    // (true) under a dialog.
    virtual void SetPauseMenuShown(bool shown);
    virtual void SetScreenMovieShown(bool shown);
    bool PauseMenuHidden() const;
    bool ScreenMovieHidden() const;

    // Back to the start: every movie released, the input block given back,
    // the state as at start-up (shut-down and tests).
    static void ResetState();
};

}  // namespace Yx
