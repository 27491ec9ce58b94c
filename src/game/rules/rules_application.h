// What the game rules use of the application shell, which sits above them:
// the start-up configuration values the rules read, and the application's
// operations behind one interface that the application installs at start-up
// (OxilApp). Until then the defaults answer: no pause wanted, no loading
// screen, no dialog, no cursor, the test switch off, no screen text.
//
// The application's operations are presentation and local settings: the
// Game world never decides anything on what they answer (a pause request
// goes through the lock-step gateway). Threading: main thread only; the
// slots do not own what they hold.
#pragma once
#include <cstdint>

namespace Yx {

class Font;

// The configuration values the rules read ("enableCancelTriggers",
// "bDisablePathFinding", "gameStartDelay", "WorldBuilderMode"); the
// application's configure step copies them from its configuration.
struct RulesStartupConfig {
    bool enableCancelTriggers = true;
    bool disablePathFinding = false;
    // Seconds.
    float gameStartDelay = 0.0f;
    bool worldBuilderMode = false;
};

// Answers the previous values.
RulesStartupConfig SetRulesStartupConfig(const RulesStartupConfig& config);
const RulesStartupConfig& GetRulesStartupConfig();

// A modal dialog's answer: answer is the button chosen, userValue what the
// caller gave.
using RulesDialogCallback = void (*)(int32_t answer, int32_t userValue);

class RulesApplication {
public:
    virtual ~RulesApplication() = default;

    // The front end asks for a pause (its pause query, its window state or
    // an open menu); never in a multiplayer game.
    virtual bool ShouldPauseGame() { return false; }
    // Shows the loading screen chosen for the current map and outcome
    // (missions pass true) or takes it down.
    virtual void ShowLoadingScreen(bool show) {}
    // Shows a modal dialog (title and text as line-code names or texts,
    // mode: its buttons); the callback, when given, gets the answer. False
    // when no dialog could be shown (the callback is then never called).
    virtual bool DisplayModalDialog(const char* title, const char* text, int32_t mode, RulesDialogCallback callback,
                                    int32_t userValue) {
        return false;
    }
    // The window shows the system cursor on mouse moves.
    virtual bool IsCursorEnabled() const { return false; }
    // The hidden test switch: the configuration's plain boolean key
    // "HiddenTestSwitch" (no access code), off by default.
    virtual bool HiddenTestSwitch() const { return false; }

    // ---- Screen text: text labels on the rules' panel list, drawn after
    // the frame. A label is named by the index it is made with.
    // A label with font (not owned) and colour (red, green, blue, alpha;
    // null: opaque white) appended to the list; -1 when none was made.
    virtual int32_t CreateTextLabel(const Font* font, const float* colour) { return -1; }
    // Its text and its screen position in pixels.
    virtual void SetTextLabel(int32_t label, const char* text, float x, float y) {}
    virtual void SetPanelVisible(int32_t panel, bool visible) {}
    // Update (seconds) / draw every visible panel, in list order.
    virtual void UpdatePanels(float seconds) {}
    virtual void DrawPanels() {}
    // Deletes every panel, the last first.
    virtual void DeleteAllPanels() {}
};

// The installed application (never null: the defaults when none); Set
// answers the previously installed one (null: none).
RulesApplication& GetRulesApplication();
RulesApplication* SetRulesApplication(RulesApplication* application);

}  // namespace Yx
