/*
 * Runs the pause menu and the screens opened from it as Flash movies, one screen at a time.
 * Callers only record a wanted screen or action; Update later compares the wanted screen with the
 * current one, closes and loads movies to match, and then runs the pending action. A screen's
 * movie lies over a pause menu that stays loaded but hidden, and input is blocked on one pad until
 * the pause menu closes. The state is global rather than held in MainMenu, so an installed
 * replacement menu that uses these methods shares it.
 */
#include "ui/main_menu.h"

#include "core/name.h"
#include "core/seam_registry.h"
#include "core/trace.h"
#include "input/input_manager.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "profile/game_profile.h"
#include "render/device/texture.h"
#include "sim/lockstep/deterministic_gateway.h"
#include "ui/flash/flash_manager.h"
#include "ui/flash/flash_movie_instance.h"
#include "ui/flash/flash_resources.h"
#include "ui/hud.h"
#include "ui/ui_services.h"
#include "ui/vantor_modal_dialog.h"

namespace Yx {

namespace {

constexpr int32_t kMenuTextureClass = 3;
// ShowRewardImage accepts rows 0 to 11; row 12 already clears the image.
constexpr int32_t kRewardRows = 12;

// The movies of screens 2-7 (kinds 0-5 of OpenScreen).
constexpr const char* kScreenMovies[] = {
    "UI/Flash/Leaderboards/Leaderboards", "UI/Flash/Challenges/Challenges", "UI/Flash/CreditsStart/CreditsStart",
    "UI/Flash/Options/Options",           "UI/Flash/HowToPlay/HowToPlay",   "UI/Flash/Controls/Controls",
};
// Taken from the table, so OpenScreen's range check follows when a movie is added; the order must
// still match the screen numbers.
constexpr int32_t kScreenKinds = int32_t(sizeof(kScreenMovies) / sizeof(kScreenMovies[0]));

// requestedScreen is what callers want and currentScreen what Update last applied; they differ
// only between a request and the next Update. blockedPad means something only while
// inputBlockTaken is set.
struct MenuState {
    int32_t currentScreen = MainMenu::kNoScreen;
    int32_t requestedScreen = MainMenu::kNoScreen;
    int32_t pendingAction = MainMenu::kNoAction;
    FlashMovieInstance* pauseMenuMovie = nullptr;
    FlashMovieInstance* screenMovie = nullptr;
    bool inputBlockTaken = false;
    int32_t blockedPad = 0;
    bool menusBlocked = false;
    int32_t leaderboardSelection = 0;
    bool regimentCheck = true;
    bool pauseMenuHidden = false;
    bool screenMovieHidden = false;
};

MenuState g_menuState;
MainMenu::Hooks g_menuHooks;
MainMenu g_gameMenu;
MainMenu* g_installedMenu = nullptr;

struct MenuVars {
    Name refresh = Name::Intern("g_bRefresh");
    Name ignoreB = Name::Intern("g_IgnoreB");
    Name mainMenu = Name::Intern("g_bMainMenu");
    Name lootImage = Name::Intern("loot_img");
};

// Built at the first call instead of as a global, so the names are not interned before something
// asks for them.
const MenuVars& Vars() {
    static const MenuVars vars;
    return vars;
}

void SaveOptions() {
    if (GameProfile* profile = GameProfile::GetLocal())
        profile->SaveOptions();
}

// Loads a menu movie at the menu layer, taking input; null on failure.
FlashMovieInstance* LoadMenuMovie(const char* name) {
    FlashManager* flash = FlashManager::Get();
    if (flash == nullptr)
        return nullptr;
    const DUIMovieRef ref = DUIMovieRef::Resolve(name);
    FlashMovieInstance* movie =
        flash->LoadMovie(true, kFlashMenuLayer, flash->CreateMovie(ref, kMenuTextureClass, false), ref);
    if (movie == nullptr)
        return nullptr;
    // Held to the end of the function, so the movie's update group, input flag and background are
    // set as one step under the Flash lock.
    OsLock lock(FlashLock());
    movie->updateGroup = kFlashGroupFrame;
    movie->takesInput = true;
    movie->SetTransparentBackground(true);
    return movie;
}

// Accepts null, which lets OpenScreen and the Set...Shown methods pass a movie that was never
// loaded.
void SetMovieVisible(FlashMovieInstance* movie, bool visible) {
    if (movie == nullptr)
        return;
    OsLock lock(FlashLock());
    movie->SetVisible(visible);
}

// The session's way out of its game: the gateway ends it, or without one
// (the lobby) the session's end is pending, reported at its next tick as a
// gateway's end is: the application then leaves the level behind its
// loading screen and resets or quits the session.
void QuitCurrentSession() {
    GameSession* session = GetCurrentGameSession();
    if (session == nullptr)
        return;
    // The cast also gives null for a session without a gateway, so that case takes the EndGame
    // branch.
    if (auto* gateway = dynamic_cast<DeterministicGateway*>(session->Gateway())) {
        session->Quit();
        gateway->Unpause(true);
        gateway->RequestQuit(false);
    } else {
        session->EndGame(false, false);
    }
}

}  // namespace

// Replaces the whole set: a hook left null in the new set is gone, not inherited from the old one.
// The callers here test each hook for null before using it.
MainMenu::Hooks MainMenu::SetHooks(const Hooks& hooks) {
    const Hooks previous = g_menuHooks;
    g_menuHooks = hooks;
    return previous;
}
YX_SEAM("MainMenu::SetHooks", "ui", g_menuHooks.requestAppQuit != nullptr);

const MainMenu::Hooks& MainMenu::GetHooks() { return g_menuHooks; }

MainMenu& MainMenu::Get() { return g_installedMenu != nullptr ? *g_installedMenu : g_gameMenu; }

// Only the pointer is kept, so menu must outlive its installation; null brings back the built-in
// menu. Screen, movies and flags carry over, since they live in g_menuState.
MainMenu* MainMenu::Set(MainMenu* menu) {
    MainMenu* previous = g_installedMenu;
    g_installedMenu = menu;
    return previous;
}

int32_t MainMenu::Screen() const { return g_menuState.currentScreen; }

const char* MainMenu::ScreenName(int32_t screen) {
    static constexpr const char* kNames[] = {"none",    "pause menu",  "leaderboards", "challenges",
                                             "credits", "options",     "how to play",  "controls"};
    // The range test guards the array index, so kNames needs an entry for each screen up to
    // kLastScreen.
    return screen >= kNoScreen && screen <= kLastScreen ? kNames[screen] : "unknown";
}

bool MainMenu::IsModalDialogOpen() const {
    const ModalDialog* dialog = ModalDialog::GameDialog();
    return dialog != nullptr && dialog->IsActive();
}

// Ignored while a screen is up or menus are blocked, leaving any earlier request as it was. The
// block is tested only here; RequestScreen does not look at it.
void MainMenu::RequestPauseMenu() {
    if (g_menuState.currentScreen == kNoScreen && !g_menuState.menusBlocked)
        g_menuState.requestedScreen = kPauseMenuScreen;
}

// Options are saved at the request, while the options screen is still current; the movies stay
// until Update applies the change.
void MainMenu::RequestClose() {
    if (g_menuState.currentScreen == kOptionsScreen)
        SaveOptions();
    g_menuState.requestedScreen = kNoScreen;
}

// Requests do not queue: asking for 5 and then 3 before the next Update opens only 3. An
// out-of-range screen leaves the earlier request standing.
bool MainMenu::RequestScreen(int32_t screen) {
    if (screen < kNoScreen || screen > kLastScreen)
        return false;
    g_menuState.requestedScreen = screen;
    return true;
}

int32_t MainMenu::RequestedScreen() const { return g_menuState.requestedScreen; }

void MainMenu::Refresh() {
    if (g_menuState.pauseMenuMovie != nullptr)
        g_menuState.pauseMenuMovie->SetBool(Vars().refresh, true);
}

void MainMenu::SetMenuIgnoreB() {
    if (g_menuState.pauseMenuMovie != nullptr)
        g_menuState.pauseMenuMovie->SetBool(Vars().ignoreB, true);
}

// Also the way back from a screen: a movie that is already loaded is only shown again, without a
// second load or input block.
void MainMenu::OpenPauseMenu() {
    if (g_menuState.pauseMenuMovie != nullptr) {
        SetMovieVisible(g_menuState.pauseMenuMovie, true);
        g_menuState.pauseMenuHidden = false;
        return;
    }
    // The flag can be set with no movie loaded, after a failed load; testing it keeps a retry from
    // blocking twice.
    if (!g_menuState.inputBlockTaken) {
        InputManager& input = InputManager::Get();
        // The pad is remembered because ClosePauseMenu must unblock this same one, even if another
        // pad has become active by then. With no active pad (a negative index), pad 0 is blocked.
        g_menuState.blockedPad = input.ActivePad() >= 0 ? input.ActivePad() : 0;
        g_menuState.inputBlockTaken = input.Block(g_menuState.blockedPad);
    }
    g_menuState.pauseMenuMovie = LoadMenuMovie(kPauseMenuMovie);
    if (g_menuState.pauseMenuMovie == nullptr)
        return;
    if (FlashManager* flash = FlashManager::Get())
        flash->FocusIfTop(g_menuState.pauseMenuMovie);
    g_menuState.pauseMenuMovie->Advance(FlashManager::kStep);
    g_menuState.pauseMenuHidden = false;
}

// Releases the movie and the input block independently, so it also cleans up after a failed load.
// If Unblock answers false the flag stays set, and the next close tries again.
void MainMenu::ClosePauseMenu() {
    if (g_menuState.pauseMenuMovie != nullptr) {
        if (FlashManager* flash = FlashManager::Get()) {
            flash->PopInputFocus(g_menuState.pauseMenuMovie);
            flash->ReleaseMovie(g_menuState.pauseMenuMovie, false);
        }
        // Cleared so that the next OpenPauseMenu loads a fresh movie instead of showing a released
        // one.
        g_menuState.pauseMenuMovie = nullptr;
        if (IsNetSessionActive())
            UiMarkMenuClosed();
    }
    // Given back once, even when the movie never loaded.
    if (g_menuState.inputBlockTaken && InputManager::Get().Unblock(g_menuState.blockedPad))
        g_menuState.inputBlockTaken = false;
}

// Keeps the pause menu loaded underneath, opening it first if needed, so that its input block
// covers the screen too.
void MainMenu::OpenScreen(int32_t kind) {
    if (kind < 0 || kind >= kScreenKinds)
        return;
    CloseScreen();
    OpenPauseMenu();
    // Hidden directly, not through SetPauseMenuShown, so PauseMenuHidden does not report a pause
    // menu that merely lies behind a screen.
    SetMovieVisible(g_menuState.pauseMenuMovie, false);
    g_menuState.screenMovie = LoadMenuMovie(kScreenMovies[kind]);
    if (g_menuState.screenMovie == nullptr)
        return;
    if (FlashManager* flash = FlashManager::Get())
        flash->PushInputFocus(g_menuState.screenMovie);
    g_menuState.screenMovie->Advance(FlashManager::kStep);
    g_menuState.screenMovieHidden = false;
}

// Does nothing when no screen is open, so Update and OpenScreen can both call it for the same
// change. The pause menu's visibility is left to the caller.
void MainMenu::CloseScreen() {
    if (g_menuState.screenMovie == nullptr)
        return;
    if (FlashManager* flash = FlashManager::Get()) {
        // Focus is popped while the movie still exists; the release has to come second.
        flash->PopInputFocus(g_menuState.screenMovie);
        flash->ReleaseMovie(g_menuState.screenMovie, false);
    }
    g_menuState.screenMovie = nullptr;
}

// Applies at most one screen change and one action per call. The screen goes first, so a close
// requested together with a quit has taken the menus down before the session is told to end.
void MainMenu::Update() {
    if (g_menuState.requestedScreen != g_menuState.currentScreen) {
        const int32_t screen = g_menuState.requestedScreen;
        switch (screen) {
            case kNoScreen:
                CloseScreen();
                ClosePauseMenu();
                break;
            case kPauseMenuScreen:
                CloseScreen();
                OpenPauseMenu();
                break;
            case kLeaderboardsScreen:
                // A missing isLoggedOn hook counts as not logged on.
                if (g_menuHooks.isLoggedOn == nullptr || !g_menuHooks.isLoggedOn()) {
                    // Refused: the dialog says why and nothing changes.
                    if (Hud* hud = Hud::GetLocal(); hud != nullptr && hud->Dialog() != nullptr)
                        hud->Dialog()->DisplayLineCodes(LineCode("KTPC083TEXT"), LineCode("BOAT056TEXT"), 1);
                    // Taking the request back makes it equal to the current screen again;
                    // otherwise the dialog would be raised on every Update.
                    g_menuState.requestedScreen = g_menuState.currentScreen;
                    break;
                }
                CloseScreen();
                OpenScreen(0);
                break;
            case kChallengesScreen:
                CloseScreen();
                OpenScreen(1);
                break;
            default:
                // 4-7: credits, options, how to play, controls.
                CloseScreen();
                // Turns the screen number into an index of kScreenMovies: credits, screen 4, gives
                // 4 - 3 + 1 = 2, and controls, screen 7, gives 5.
                OpenScreen(screen - kChallengesScreen + 1);
                if (g_menuState.screenMovie != nullptr)
                    g_menuState.screenMovie->SetBool(Vars().mainMenu, true);
                break;
        }
        if (g_menuState.requestedScreen != g_menuState.currentScreen)
            Trace::Printf(TT_Gui, TL_Info, "Menu screen: %s -> %s", ScreenName(g_menuState.currentScreen),
                          ScreenName(g_menuState.requestedScreen));
        // Set even when a movie failed to load, so a failed load is not repeated on each Update.
        g_menuState.currentScreen = g_menuState.requestedScreen;
    }
    if (g_menuState.pendingAction != kNoAction) {
        RunPendingAction();
        g_menuState.pendingAction = kNoAction;
    }
}

// Update clears the action after this returns. Each run turns the regiment check back on first,
// whatever the action.
void MainMenu::RunPendingAction() {
    g_menuState.regimentCheck = true;
    switch (g_menuState.pendingAction) {
        // The restart mark is set before the session is told to quit, so it is already in place
        // when the end is handled.
        case kQuitMission:
            if (g_menuHooks.setRestartRequested != nullptr)
                g_menuHooks.setRestartRequested();
            QuitCurrentSession();
            break;
        case kQuitSession:
            // Without an active net session the resetSessions hook does the work instead of ending
            // the current session.
            if (!IsNetSessionActive()) {
                if (g_menuHooks.resetSessions != nullptr)
                    g_menuHooks.resetSessions();
            } else {
                QuitCurrentSession();
            }
            break;
        case kQuitProgram:
            if (g_menuHooks.requestAppQuit != nullptr)
                g_menuHooks.requestAppQuit();
            break;
        default:
            break;
    }
}

// Column -1 shows the empty-reward texture whatever the row. Other columns are looked up through
// the hook, and anything that yields no texture releases the image, so an earlier reward does not
// stay on display.
void MainMenu::ShowRewardImage(int32_t column, int32_t row, bool secondSet) {
    FlashMovieInstance* movie = g_menuState.screenMovie;
    if (movie == nullptr)
        return;
    const char* texture = nullptr;
    if (column == -1) {
        texture = kEmptyRewardTexture;
    } else if (row >= 0 && row < kRewardRows && column >= 0 && g_menuHooks.rewardTexture != nullptr) {
        const char* entry = nullptr;
        // The column has no upper limit here; the hook refuses by answering false. A null or empty
        // entry counts as no texture too.
        if (g_menuHooks.rewardTexture(secondSet ? 1 : 0, row, column, entry) && entry != nullptr && entry[0] != '\0')
            texture = entry;
    }
    if (texture != nullptr)
        movie->ReplaceImage(Vars().lootImage, TextureRef::Resolve(texture));
    else
        movie->ReleaseImage(Vars().lootImage);
}

int32_t MainMenu::PendingAction() const { return g_menuState.pendingAction; }
// Only stored: the action runs at the next Update, and setting another before then replaces it.
void MainMenu::SetPendingAction(int32_t action) { g_menuState.pendingAction = action; }
int32_t MainMenu::LeaderboardSelection() const { return g_menuState.leaderboardSelection; }
void MainMenu::SetLeaderboardSelection(int32_t selection) { g_menuState.leaderboardSelection = selection; }
bool MainMenu::RegimentCheck() const { return g_menuState.regimentCheck; }
void MainMenu::SetRegimentCheck(bool check) { g_menuState.regimentCheck = check; }
FlashMovieInstance* MainMenu::PauseMenuMovie() const { return g_menuState.pauseMenuMovie; }
FlashMovieInstance* MainMenu::ScreenMovie() const { return g_menuState.screenMovie; }
bool MainMenu::InputBlockTaken() const { return g_menuState.inputBlockTaken; }
bool MainMenu::MenusBlocked() const { return g_menuState.menusBlocked; }
// Stops later pause menu requests; a menu already open stays open.
void MainMenu::SetMenusBlocked(bool blocked) { g_menuState.menusBlocked = blocked; }
bool MainMenu::PauseMenuHidden() const { return g_menuState.pauseMenuHidden; }
bool MainMenu::ScreenMovieHidden() const { return g_menuState.screenMovieHidden; }

// The flag is kept even without a movie, but OpenPauseMenu clears it once it shows or loads one.
void MainMenu::SetPauseMenuShown(bool shown) {
    g_menuState.pauseMenuHidden = !shown;
    SetMovieVisible(g_menuState.pauseMenuMovie, shown);
}

void MainMenu::SetScreenMovieShown(bool shown) {
    g_menuState.screenMovieHidden = !shown;
    SetMovieVisible(g_menuState.screenMovie, shown);
}

// Closing comes first because the fresh state forgets the movie pointers and the blocked pad,
// after which they could not be released. Hooks and the installed menu are kept.
void MainMenu::ResetState() {
    MainMenu& menu = g_gameMenu;
    menu.CloseScreen();
    menu.ClosePauseMenu();
    g_menuState = MenuState();
}

}  // namespace Yx
