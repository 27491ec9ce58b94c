#include "ui/oxil_hud.h"

#include "core/seam_registry.h"
#include "object/entity/entity.h"

namespace Yx {

namespace {
OxilHud::MissionRulesQuery g_missionRules = nullptr;
}  // namespace

OxilHud::OxilHud(Entity* owner) : Hud(owner), m_previousLocal(Hud::SetLocal(this)) {}

OxilHud::~OxilHud() {
    if (Hud::Registered() == this)
        Hud::SetLocal(m_previousLocal);
}

OxilHud* OxilHud::GetLocal() {
    if (g_missionRules == nullptr || !g_missionRules())
        return nullptr;
    return dynamic_cast<OxilHud*>(Hud::Registered());
}

OxilHud::MissionRulesQuery OxilHud::SetMissionRulesQuery(MissionRulesQuery query) {
    const MissionRulesQuery previous = g_missionRules;
    g_missionRules = query;
    return previous;
}
YX_SEAM("OxilHud::SetMissionRulesQuery", "ui", g_missionRules != nullptr);

void OxilHud::SetAssistTarget(Entity* target, const vec3& offset) {
    m_state.assistTarget.Set(target);
    m_state.assistOffset = offset;
}

void OxilHud::SetEmplacement(Entity* emplacement, const vec3& offset) {
    m_state.upgradeTarget.Set(emplacement);
    m_state.upgradeOffset = emplacement != nullptr ? offset : vec3(0.0f, 0.0f, 0.0f);
}

void OxilHud::SetMiniGamePrompt(int32_t button, bool shown, bool gamepad) {
    m_state.miniGameButton = button;
    m_state.miniGamePromptShown = shown;
    m_state.miniGameGamepad = gamepad;
}

void OxilHud::SetDownedShown(bool downed, bool multiplayer) {
    m_state.downedShown = downed;
    m_state.multiplayerDownedShown = multiplayer;
}

void OxilHud::SetPanelFlag(int32_t panel, bool on) {
    if (panel >= 0 && panel < 2)
        m_state.panelFlags[panel] = on;
}

void OxilHud::SetMissionObjective(int32_t lineCode, float duration) {
    m_state.objectiveLineCode = duration > 0.0f ? lineCode : -1;
    m_state.objectiveDuration = duration > 0.0f ? duration : 0.0f;
}

void OxilHud::SetMissionTimer(float seconds, bool paused) {
    m_state.timerSeconds = seconds;
    m_state.timerPaused = paused;
}

void OxilHud::SetWave(int32_t current, int32_t count, bool showLastWave) {
    m_state.currentWave = current;
    m_state.waveCount = count;
    m_state.showLastWave = showLastWave;
    m_state.waveComplete = false;
}

void OxilHud::ReleaseEntities() {
    SetAssistTarget(nullptr, vec3(0.0f, 0.0f, 0.0f));
    SetEmplacement(nullptr, vec3(0.0f, 0.0f, 0.0f));
    m_icons.Clear();
}

FlashMovie* OxilHud::TakePostMissionMovie() {
    FlashMovie* movie = m_postMissionMovie;
    m_postMissionMovie = nullptr;
    return movie;
}

int32_t OxilHud::AddStatusSlot(const vec3& position) {
    for (int32_t i = 0; i < OxilHudState::kStatusSlotCount; ++i) {
        HudStatusSlot& slot = m_state.statusSlots[i];
        if (slot.kind != 0)
            continue;
        slot.kind = OxilHudState::kEventMarker;
        slot.position = position;
        slot.changed = true;
        return i;
    }
    return -1;
}

void OxilHud::ClearStatusSlot(int32_t index) {
    if (index < 0 || index >= OxilHudState::kStatusSlotCount)
        return;
    m_state.statusSlots[index] = HudStatusSlot();
    m_state.statusSlots[index].changed = true;
}

}  // namespace Yx
