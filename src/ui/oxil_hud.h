// OxilHud: the local player's mission HUD as the mission rules and the
// player controllers drive it: reticle, assist target, the emplacement
// upgrade panel, the mini-game prompt, the downed displays, the objective,
// timer and wave lines, the post-mission screens and the frame's icons.
//
// Until the mission HUD's movie exists every operation keeps its values
// (read back through State) and draws nothing. The HUD registers as the
// local HUD (Hud::SetLocal) while it exists; GetLocal answers it only while
// the current rules are the mission rules, which the rules tell through
// SetMissionRulesQuery. Main thread only.
#pragma once
#include <cstdint>

#include "core/vec3.h"
#include "object/entity/entity_ref.h"
#include "ui/hud.h"
#include "ui/hud_icon_list.h"

namespace Yx {

class Entity;
class FlashMovie;

// A world marker of the mission HUD (kind 0: a free entry).
struct HudStatusSlot {
    int32_t kind = 0;
    vec3 position{0.0f, 0.0f, 0.0f};
    bool changed = false;
};

// What the mission HUD shows, as last set.
struct OxilHudState {
    static constexpr int32_t kStatusSlotCount = 8;
    // The kind AddStatusSlot gives its markers.
    static constexpr int32_t kEventMarker = 3;
    // The HUD's phase: 0 play, 1 the outcome, 2 the results.
    int32_t state = 0;
    bool enabled = true;
    bool pilotSelection = false;
    vec3 reticle{0.0f, 0.0f, 0.0f};
    bool reticleShown = false;
    EntityRef assistTarget;
    vec3 assistOffset{0.0f, 0.0f, 0.0f};
    // The emplacement of the upgrade panel (none: the panel is cleared).
    EntityRef upgradeTarget;
    vec3 upgradeOffset{0.0f, 0.0f, 0.0f};
    int32_t miniGameButton = -1;
    bool miniGamePromptShown = false;
    bool miniGameGamepad = false;
    bool downedShown = false;
    bool multiplayerDownedShown = false;
    bool panelFlags[2] = {false, false};
    int32_t objectiveLineCode = -1;
    float objectiveDuration = 0.0f;
    float timerSeconds = 0.0f;
    bool timerPaused = false;
    int32_t currentWave = 0;
    int32_t waveCount = 0;
    bool showLastWave = false;
    bool waveComplete = false;
    bool postMissionShown = false;
    int32_t lootIcon = -1;
    // The reticle's damage mark was shown (a hit of the local player).
    int32_t reticleDamageShown = 0;
    // The mech's weapons or emplacements changed: the HUD refreshes them.
    bool weaponRefresh = false;
    bool emplacementRefresh = false;
    HudStatusSlot statusSlots[kStatusSlotCount];
    // While set the target needle spins instead of following its target.
    bool needleJammed = false;
};

class OxilHud : public Hud {
public:
    // The HUD of the local player's entity (null: none yet).
    explicit OxilHud(Entity* owner);
    ~OxilHud() override;
    OxilHud(const OxilHud&) = delete;
    OxilHud& operator=(const OxilHud&) = delete;

    // The local mission HUD while the current rules are the mission rules;
    // null otherwise and without one.
    static OxilHud* GetLocal();
    // Whether the current rules are the mission rules (null: never).
    // Answers the previous query.
    using MissionRulesQuery = bool (*)();
    static MissionRulesQuery SetMissionRulesQuery(MissionRulesQuery query);

    virtual void SetState(int32_t state) { m_state.state = state; }
    virtual void SetReticlePosition(const vec3& position) { m_state.reticle = position; }
    virtual void ShowReticle(bool shown) { m_state.reticleShown = shown; }
    virtual void SetAssistTarget(Entity* target, const vec3& offset);
    // The upgrade panel for an emplacement; null clears it.
    virtual void SetEmplacement(Entity* emplacement, const vec3& offset);
    virtual void SetMiniGamePrompt(int32_t button, bool shown, bool gamepad);
    virtual void SetDownedShown(bool downed, bool multiplayer);
    virtual void SetPanelFlag(int32_t panel, bool on);
    // The objective line for duration seconds; 0 clears it.
    virtual void SetMissionObjective(int32_t lineCode, float duration);
    virtual void SetMissionTimer(float seconds, bool paused);
    virtual void SetWave(int32_t current, int32_t count, bool showLastWave);
    virtual void SetWaveComplete() { m_state.waveComplete = true; }
    virtual void UpdateUpgradePrompt() {}
    virtual void UpdateTeammateMarker(Entity* teammate) {}
    // The results movie: loaded here, shown, and handed over (to the
    // session that keeps it across the change to the lobby). None loads yet.
    virtual bool LoadPostMissionMovie() { return false; }
    virtual void ShowPostMission() { m_state.postMissionShown = true; }
    FlashMovie* TakePostMissionMovie();
    virtual void ShowLootGet(int32_t icon) { m_state.lootIcon = icon; }
    // The local player's hit mark on the reticle (counted).
    virtual void ShowReticleDamage() { ++m_state.reticleDamageShown; }
    // An event marker at position in the first free entry; -1 when all are
    // taken.
    virtual int32_t AddStatusSlot(const vec3& position);
    // Frees the entry (nothing for an index out of range).
    virtual void ClearStatusSlot(int32_t index);
    virtual void SetNeedleJammed(bool jammed) { m_state.needleJammed = jammed; }
    void SetWeaponRefresh(bool refresh) { m_state.weaponRefresh = refresh; }
    void SetEmplacementRefresh(bool refresh) { m_state.emplacementRefresh = refresh; }
    void SetEnabled(bool enabled) override { m_state.enabled = enabled; }
    void SetPilotSelection(bool on) { m_state.pilotSelection = on; }

    HudIconList& Icons() { return m_icons; }
    const OxilHudState& State() const { return m_state; }
    // Lets go of every entity it references (the assist target, the
    // emplacement of the upgrade panel, the icons): the HUD outlives the
    // Game world, whose handles must all be free when it goes.
    void ReleaseEntities();

protected:
    FlashMovie* m_postMissionMovie = nullptr;

private:
    OxilHudState m_state;
    HudIconList m_icons;
    Hud* m_previousLocal;
};

}  // namespace Yx
