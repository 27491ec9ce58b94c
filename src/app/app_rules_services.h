// The application's side of what the game rules use of it: the level list
// over the level registry, and the shell's operations (pause query, loading
// screen, dialogs, cursor, test switch, screen text) over the game
// application. The application installs both at start-up and removes them
// at shut-down (rules_level_list.h, rules_application.h).
//
// Main thread only.
#pragma once
#include <cstdint>

#include "game/rules/rules_application.h"
#include "net/rules_level_list.h"

namespace Yx {

class OxilApp;

// Answers from LevelRegistry::Get() (every level unknown without one).
class AppRulesLevelList : public RulesLevelList {
public:
    String LevelPath(int32_t mapId, int32_t missionId) const override;
    bool FindLevel(uint32_t levelId, RulesLevelInfo& level) const override;
    bool FindMission(uint32_t levelId, uint32_t missionId, RulesMissionInfo& mission) const override;
    uint32_t FindMissionByStart(uint32_t levelId, int32_t playerStart, int32_t storySet) const override;
    bool GetVignettes(uint32_t levelId, uint32_t missionId, Array<RulesVignetteSet>& sets) const override;
    uint32_t LevelCount() const override;
    uint32_t LevelIdAt(uint32_t index) const override;
    bool Contains(uint32_t levelId) const override;
    uint32_t FindByName(const char* name) const override;
};

class AppRulesApplication : public RulesApplication {
public:
    explicit AppRulesApplication(OxilApp& app) : m_app(app) {}

    bool ShouldPauseGame() override;
    void ShowLoadingScreen(bool show) override;
    bool DisplayModalDialog(const char* title, const char* text, int32_t mode, RulesDialogCallback callback,
                            int32_t userValue) override;
    bool IsCursorEnabled() const override;
    bool HiddenTestSwitch() const override;
    int32_t CreateTextLabel(const Font* font, const float* colour) override;
    void SetTextLabel(int32_t label, const char* text, float x, float y) override;
    void SetPanelVisible(int32_t panel, bool visible) override;
    void UpdatePanels(float seconds) override;
    void DrawPanels() override;
    void DeleteAllPanels() override;

private:
    OxilApp& m_app;
};

}  // namespace Yx
