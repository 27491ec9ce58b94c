/*
 * Answers the game rules' questions about levels and missions by copying registry records into
 * plain rules-side structs, and carries out their shell requests on the application object. The
 * level queries keep no state: each one asks for the current registry again, so it may be absent
 * at one call and present at the next. Enumerations cross as integers, and resource references
 * cross as entry names. The screen text functions share one panel list, where a label is known by
 * its position, so creating a label comes before setting its text or visibility.
 */
#include "app/app_rules_services.h"

#include "app/level_registry.h"
#include "app/oxil_app.h"
#include "app/screen_text.h"
#include "game/rules/mission_outcome.h"
#include "net/current_session.h"
#include "ui/modal_dialog.h"

namespace Yx {

// ---- The level list

namespace {

// Null covers both a missing registry and an unknown level, so the callers need a single check.
const LevelInfo* FindLevelInfo(uint32_t levelId) {
    const LevelRegistry* levels = LevelRegistry::Get();
    return levels != nullptr ? levels->FindLevel(levelId) : nullptr;
}

// The entry name a reference names, empty without one.
String RefName(const RsRefBase& reference) {
    // GetName can answer null, which is turned into an empty text before the String is built.
    const char* name = reference.GetName();
    return String(name != nullptr ? name : "");
}

// Appends to sets without clearing it; GetVignettes does that first. An invalid or unresolved
// reference adds nothing, while a set that has no vignettes is still added with its locators.
void CopyVignettes(const RsRef<AmbientVignettes>& reference, Array<RulesVignetteSet>& sets) {
    const AmbientVignettes* vignettes = reference.IsValid() ? reference.Get() : nullptr;
    if (vignettes == nullptr)
        return;
    for (const VignetteSet& set : vignettes->vignetteSets) {
        RulesVignetteSet copy;
        for (const AmbientVignette& vignette : set.vignettes) {
            RulesVignette entry;
            entry.cutscenes = vignette.vignetteInstances;
            entry.minToPlay = vignette.minToPlay;
            entry.maxToPlay = vignette.maxToPlay;
            copy.vignettes.PushBack(entry);
        }
        copy.locators = set.locators;
        sets.PushBack(copy);
    }
}

}  // namespace

uint32_t AppRulesLevelList::LevelCount() const {
    const LevelRegistry* levels = LevelRegistry::Get();
    return levels != nullptr ? levels->Levels().Count() : 0;
}

uint32_t AppRulesLevelList::LevelIdAt(uint32_t index) const {
    const LevelRegistry* levels = LevelRegistry::Get();
    // The range check precedes the indexing: with three levels, index 2 gives the last id and
    // index 3 gives 0, the same answer as without a registry.
    return levels != nullptr && index < levels->Levels().Count() ? levels->Levels()[index].levelID : 0;
}

bool AppRulesLevelList::Contains(uint32_t levelId) const {
    const LevelRegistry* levels = LevelRegistry::Get();
    // Level 0 counts as contained even without a registry, so a true answer does not promise that
    // FindLevel will fill a record.
    return levelId == 0 || (levels != nullptr && levels->Contains(levelId));
}

uint32_t AppRulesLevelList::FindByName(const char* name) const {
    LevelRegistry* levels = LevelRegistry::Get();
    return levels != nullptr && name != nullptr ? levels->FindByName(name) : 0;
}

String AppRulesLevelList::LevelPath(int32_t mapId, int32_t missionId) const {
    const LevelRegistry* levels = LevelRegistry::Get();
    return levels != nullptr ? levels->LevelPath(mapId, missionId) : String();
}

// On false the caller's record is left untouched, because the lookup is finished before the first
// field is written.
bool AppRulesLevelList::FindLevel(uint32_t levelId, RulesLevelInfo& level) const {
    const LevelInfo* info = FindLevelInfo(levelId);
    if (info == nullptr)
        return false;
    level.levelId = info->levelID;
    level.resourcePath = info->resourcePath;
    level.luaScript = info->luaScript;
    level.useHighMips = info->useHighMips;
    level.name = info->flashName;
    level.descriptionCode = info->description.id;
    level.determinism = int32_t(info->determinism);
    level.devOnly = info->devOnly;
    level.victoryScreen = RefName(info->victoryScreen);
    level.defeatScreen = RefName(info->defeatScreen);
    level.victoryScreenBlur = RefName(info->victoryScreenBlur);
    level.defeatScreenBlur = RefName(info->defeatScreenBlur);
    level.putAtFront = info->putAtFrontOfFlashLevelList;
    // The caller may pass a record it has used before; without the clear, the ids would be added
    // to those of the previous level.
    level.missionIds.Clear();
    for (const MissionInfo& mission : info->missions)
        level.missionIds.PushBack(mission.missionID);
    return true;
}

bool AppRulesLevelList::FindMission(uint32_t levelId, uint32_t missionId, RulesMissionInfo& mission) const {
    const LevelInfo* level = FindLevelInfo(levelId);
    // An unknown level and an unknown mission of a known level both end in the same false, with
    // the output unchanged.
    const MissionInfo* info = level != nullptr ? level->FindMission(missionId) : nullptr;
    if (info == nullptr)
        return false;
    mission.missionId = info->missionID;
    mission.resourcePathOverride = info->resourcePathOverride;
    mission.luaScriptOverride = info->luaScriptOverride;
    mission.playerStart = int32_t(info->playerStart);
    mission.storySet = info->storySet;
    mission.xpValue = info->xpValue;
    mission.gold = info->gold;
    mission.silver = info->silver;
    mission.survival = info->survival;
    mission.minRank = info->minRank;
    // Gate pairs are flattened into one list: gate i fills entries 2i and 2i + 1, so three gates
    // give six entries and a reader must step by two.
    mission.gates.Clear();
    for (const MissionGate& gate : info->gates) {
        mission.gates.PushBack(gate.Get<0>());
        mission.gates.PushBack(gate.Get<1>());
    }
    mission.movie = String(info->movie.CStr());
    mission.credits = info->credits;
    mission.projection = RefName(info->projection);
    mission.nameCode = info->name.id;
    mission.bulletCodes.Clear();
    for (const LineCode& bullet : info->bulletPoints)
        mission.bulletCodes.PushBack(bullet.id);
    return true;
}

uint32_t AppRulesLevelList::FindMissionByStart(uint32_t levelId, int32_t playerStart, int32_t storySet) const {
    const LevelRegistry* levels = LevelRegistry::Get();
    // playerStart is the integer form that FindMission writes, cast back to the registry's
    // enumeration.
    return levels != nullptr ? levels->FindMissionByStart(levelId, PlayerStartType(playerStart), storySet) : 0;
}

bool AppRulesLevelList::GetVignettes(uint32_t levelId, uint32_t missionId, Array<RulesVignetteSet>& sets) const {
    sets.Clear();
    const LevelInfo* level = FindLevelInfo(levelId);
    if (level == nullptr)
        return false;
    // Mission 0 selects the level's own vignettes. A mission that has none does not fall back to
    // those of its level: the list stays empty and the answer is false.
    if (missionId == 0) {
        CopyVignettes(level->vignettes, sets);
    } else if (const MissionInfo* mission = level->FindMission(missionId)) {
        CopyVignettes(mission->vignettes, sets);
    }
    return !sets.IsEmpty();
}

// ---- The shell

bool AppRulesApplication::ShouldPauseGame() {
    // Decided before any menu state is read, so an open pause menu or an inactive application does
    // not pause a multiplayer game.
    if (IsMultiplayerGame())
        return false;
    return m_app.PauseMenu() != kPauseMenu_Idle || !m_app.IsActive() || m_app.MenuState() != 0;
}

void AppRulesApplication::ShowLoadingScreen(bool show) { m_app.BeginLoadingScreen(show); }

bool AppRulesApplication::DisplayModalDialog(const char* title, const char* text, int32_t mode,
                                             RulesDialogCallback callback, int32_t userValue) {
    ModalDialog* dialog = ModalDialog::GameDialog();
    // Without a game dialog nothing is shown and the callback is not passed on, so a caller
    // waiting for it must check for false.
    if (dialog == nullptr)
        return false;
    dialog->Display(title, text, mode, callback, userValue);
    return true;
}

bool AppRulesApplication::IsCursorEnabled() const { return m_app.IsCursorEnabled(); }

bool AppRulesApplication::HiddenTestSwitch() const { return m_app.Config().hiddenTestSwitch; }

int32_t AppRulesApplication::CreateTextLabel(const Font* font, const float* colour) {
    Array<GUIPanel*>& panels = Panels();
    auto* label = new TextLabel(font, colour);
    // A negative result means the list did not take the pointer, so the label is still owned here
    // and is deleted. After a successful add, the list holds it.
    if (panels.PushBack(label) < 0) {
        delete label;
        return -1;
    }
    // The new label is the last entry: with four panels in the list, its number is 3.
    return int32_t(panels.Count()) - 1;
}

void AppRulesApplication::SetTextLabel(int32_t label, const char* text, float x, float y) {
    Array<GUIPanel*>& panels = Panels();
    // The sign is tested before the cast, so the -1 of a failed CreateTextLabel is ignored.
    if (label < 0 || uint32_t(label) >= panels.Count())
        return;
    // The list holds panels of the base type, so a number may name one that is not a text label;
    // that one is left alone.
    auto* textLabel = RTTICast<TextLabel>(panels[uint32_t(label)]);
    if (textLabel == nullptr)
        return;
    textLabel->text = String(text != nullptr ? text : "");
    textLabel->SetPosition(x, y, 0.0f);
}

void AppRulesApplication::SetPanelVisible(int32_t panel, bool visible) {
    Array<GUIPanel*>& panels = Panels();
    // Works on a panel of any type, unlike SetTextLabel, and ignores numbers outside the list.
    if (panel >= 0 && uint32_t(panel) < panels.Count())
        panels[uint32_t(panel)]->SetVisible(visible);
}

// A hidden panel gets no Update, so the seconds that pass while it is hidden are not made up when
// it is shown again.
void AppRulesApplication::UpdatePanels(float seconds) {
    for (GUIPanel* panel : Panels())
        if (panel->IsVisible())
            panel->Update(seconds);
}

// Draws in list order, which is the order of creation for labels added by CreateTextLabel.
void AppRulesApplication::DrawPanels() {
    for (GUIPanel* panel : Panels())
        if (panel->IsVisible())
            panel->Draw();
}

void AppRulesApplication::DeleteAllPanels() { ClearPanels(); }

}  // namespace Yx
