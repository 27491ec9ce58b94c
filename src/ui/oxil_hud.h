// OxilHud: the local player's mission HUD. The mission rules, the spawn
// manager, the player controllers, weapons and damage code feed it through
// the operations below; every frame Update polls the game through the
// installed HudGameView and writes what changed into the variables of its
// seven movies (HUD, subtitles, text chat, annotations, 3D-space prompts,
// post-mission, pilot selection). A refresh flag forces every element to be
// written again (the first update, a change of enable state or of the
// number of headquarters).
//
// The HUD registers as the local HUD (Hud::SetLocal) while it exists;
// GetLocal answers it only while the current rules are the mission rules,
// which the rules tell through SetMissionRulesQuery. Operations keep their
// values (read back through State) whether or not a movie exists. Main
// thread only; each variable write takes the Flash lock for that write.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/spring.h"
#include "core/string.h"
#include "core/vec2.h"
#include "core/vec3.h"
#include "core/wstring.h"
#include "object/entity/entity_ref.h"
#include "object/entity/message.h"
#include "object/reflection/rtti_object.h"
#include "ui/hud.h"
#include "ui/hud_icon_list.h"
#include "ui/hud_writes.h"

namespace Yx {

class Entity;
class FlashMovieInstance;
class HudGameView;
class Name;

// The HUD components scripts show and hide; component 0 also governs the
// reticle.
enum HUDComponentType : int32_t {
    kHCT_Weapons = 0,
    kHCT_Emplacements = 1,
    kHCT_HQHealth = 2,
    kHCT_ThreatMeter = 3,
    kHCT_MechHealth = 4,
    kHCT_All = 5,
};

// A world-event direction marker (kind 0: a free entry).
struct HudStatusSlot {
    int32_t kind = 0;
    vec3 position{0.0f, 0.0f, 0.0f};
    float lastAngle = 0.0f;
    bool changed = false;
};

// What the mission HUD shows, as last set by the game.
struct OxilHudState {
    static constexpr int32_t kStatusSlotCount = 8;
    // The kind AddStatusSlot gives its markers (an air raid).
    static constexpr int32_t kEventMarker = 3;
    // The HUD's phase: 0 ended, 1 the opening, 2 play; -1 once the rules
    // are gone.
    int32_t state = 0;
    bool enabled = true;
    bool pilotSelection = false;
    vec3 reticle{0.5f, 0.5f, 0.0f};
    bool reticleShown = false;
    EntityRef assistTarget;
    vec3 assistOffset{0.0f, 0.0f, 0.0f};
    // The emplacement of the upgrade prompt (none: the prompt is hidden).
    EntityRef upgradeTarget;
    vec3 upgradeOffset{0.0f, 0.0f, 0.0f};
    // The revive prompt's game action (-1: none) and whether it shows pad
    // buttons.
    int32_t miniGameButton = -1;
    bool miniGamePromptShown = false;
    bool miniGameGamepad = false;
    // The downed overlay and, in a game of several players, its message.
    bool downedShown = false;
    bool multiplayerDownedShown = false;
    bool panelFlags[2] = {false, false};
    int32_t objectiveLineCode = -1;
    float objectiveDuration = 0.0f;
    float timerSeconds = 0.0f;
    bool timerPaused = false;
    uint32_t currentWave = 0;
    uint32_t waveCount = 0;
    bool showLastWave = false;
    bool waveComplete = false;
    bool postMissionShown = false;
    int32_t lootIcon = -1;
    // Hits of the local player shown on the reticle (counted).
    int32_t reticleDamageShown = 0;
    // The mech's weapons or emplacements changed: the HUD rebuilds them.
    bool weaponRefresh = true;
    bool emplacementRefresh = true;
    HudStatusSlot statusSlots[kStatusSlotCount];
    // While set the target needle spins instead of following its target.
    bool needleJammed = false;
};

// Delivered to the local player's entity when the pilot selection closes.
class CharSelectCutsceneCompleteMessage : public Message {
    YX_RTTI_DECLARE(CharSelectCutsceneCompleteMessage)
public:
    CharSelectCutsceneCompleteMessage() = default;
};

// The compass angle from the player's facing to target in degrees (180
// straight ahead, clockwise from behind); false for non-finite inputs.
bool HUDAngleTo(const vec3& position, const vec3& forward, const vec3& target, float& angle);

class OxilHud : public Hud {
public:
    static constexpr int32_t kComponentCount = 5;
    static constexpr int32_t kWeaponGroups = 4;
    static constexpr int32_t kSlotsPerGroup = 3;
    static constexpr int32_t kWeaponSlots = kWeaponGroups * kSlotsPerGroup;
    static constexpr int32_t kEmplacementSlots = 4;
    // Layers of the HUD's movies.
    static constexpr int32_t kMarkerLayer = 32768;
    static constexpr int32_t kHudLayer = 32769;
    static constexpr int32_t kSubtitleLayer = 32770;
    static constexpr int32_t kTextChatLayer = 32771;
    static constexpr int32_t kDialogLayer = 65517;
    // The needle's turn while a gas generator runs (degrees a second).
    static constexpr float kNeedleSpinRate = 793.0f;
    // Chat texts from peers are cut to these lengths (UTF-16 units).
    static constexpr uint32_t kMaxChatText = kHudMaxChatText;
    static constexpr uint32_t kMaxChatName = kHudMaxChatName;

    static constexpr const char* kHudMovie = "UI/Flash/HUD/HUD";
    static constexpr const char* kSubtitlesMovie = "UI/Flash/Subtitles/Subtitles";
    static constexpr const char* kTextChatMovie = "UI/Flash/TextChat/TextChat";
    static constexpr const char* kAnnotationsMovie = "UI/Flash/HUDAnnotations/HUDAnnotations";
    static constexpr const char* kSpaceMovie = "UI/Flash/HUD3DSpace/HUD3DSpace";
    static constexpr const char* kPostMissionMovie = "UI/Flash/PostMission/PostMission";
    static constexpr const char* kPilotSelectionMovie = "UI/Flash/PilotSelection/PilotSelection";

    // What the HUD asks of the game layer above it; a null member does
    // nothing.
    struct Hooks {
        // A pilot chosen by script (the player's mech takes its head).
        void (*pilotChosen)(Entity* owner, int32_t pilotIndex) = nullptr;
        // The pilot selection closed: the player's entity hears of it.
        void (*pilotSelectionClosed)(Entity* owner) = nullptr;
        // Takes the post-mission movie (the game session keeps it across
        // the return to the lobby); false leaves it with the HUD.
        bool (*takePostMission)(FlashMovieInstance* movie) = nullptr;
        // The post-mission background textures of a level's mission: fills
        // the image names' textures ("" for none). False: no such level.
        bool (*postMissionTextures)(int32_t levelId, int32_t missionId, bool victory, String& screen,
                                    String& blur) = nullptr;
    };
    // Answers the previous hooks.
    static Hooks SetHooks(const Hooks& hooks);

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
    // The HUD components' names for scripts.
    static void RegisterComponentEnum();

    // ---- Hud.
    void SetSubtitleLineCode(LineCode lineCode, int32_t style) override;
    void ShowSubtitleLineCode(bool on, float duration) override;
    bool IsSubtitleShowing() const override;
    // Update also counts the missing-line text's time down.
    void Update(float dt) override;
    // The battle chatter's line without voice ("*" and its line code's
    // name) for seconds; cleared when the time runs out.
    void ShowMissingLine(const char* text, float seconds);
    const String& MissingLineText() const { return m_missingLineText; }
    float MissingLineTime() const { return m_missingLineTime; }
    void Toggle() override { m_toggleRequested = true; }
    void SetEnabled(bool enabled) override;
    // A hider (a tutorial card up) takes the HUD's movie off the screen.
    void OnHideCountChanged() override;
    void ShowMainMenu(bool on) override;
    void SetSubtitlesEnabled(bool on) override;
    bool AddTextChatMessage(const WString& senderName, const WString& text) override;
    void SetLocalTextChatMessage(const WString& text) override;
    void SetTextChatMode(bool on) override;
    void SetSystemMessage(const char* text) override;

    // ---- What the game calls.
    // Loads the movies when missing, writes g_State; the marker movies show
    // exactly while enabled in state 2.
    virtual void SetState(int32_t state);
    // Normalised screen position (x, y).
    virtual void SetReticlePosition(const vec3& position);
    virtual void ShowReticle(bool shown);
    virtual void SetAssistTarget(Entity* target, const vec3& offset);
    // The upgrade prompt's emplacement; null hides the prompt.
    virtual void SetEmplacement(Entity* emplacement, const vec3& offset);
    virtual void SetMiniGamePrompt(int32_t button, bool shown, bool gamepad);
    virtual void SetDownedShown(bool downed, bool multiplayer);
    virtual void SetPanelFlag(int32_t panel, bool on);
    // The objective line for duration seconds; 0 empties it.
    virtual void SetMissionObjective(int32_t lineCode, float duration);
    virtual void SetMissionTimer(float seconds, bool paused);
    virtual void SetWave(uint32_t current, uint32_t count, bool showLastWave);
    virtual void SetWaveComplete();
    virtual void ShowBossMeter(bool on);
    // Written by the frame's update; kept for the controllers' calls.
    virtual void UpdateUpgradePrompt() {}
    virtual void UpdateTeammateMarker(Entity* teammate) {}
    // The results movie: created here, loaded when shown, and handed over
    // (to the session that keeps it across the change to the lobby).
    virtual bool LoadPostMissionMovie();
    virtual void ShowPostMission();
    virtual void HandOverPostMission();
    FlashMovieInstance* TakePostMissionMovie();
    FlashMovieInstance* PostMissionMovie() const { return m_postMissionMovie; }
    void SetPostmissionBackground(int32_t levelId, int32_t missionId, bool victory);
    virtual void ShowLootGet(int32_t icon);
    // The local player's hit mark on the reticle.
    virtual void ShowReticleDamage();
    // An event marker at position in the first free entry; -1 when all are
    // taken.
    virtual int32_t AddStatusSlot(const vec3& position);
    // Frees the entry (nothing for an index out of range).
    virtual void ClearStatusSlot(int32_t index);
    virtual void SetNeedleJammed(bool jammed) { m_state.needleJammed = jammed; }
    void SetWeaponRefresh(bool refresh) { m_state.weaponRefresh = refresh; }
    void SetEmplacementRefresh(bool refresh) { m_state.emplacementRefresh = refresh; }
    void SetPilotSelection(bool on) { m_state.pilotSelection = on; }
    // Experience earned since the last update (shown once, then 0).
    void AddEarnedXP(uint32_t xp) { m_earnedXP += xp; }

    // ---- Script operations.
    void SetObjectiveLineCode(int32_t lineCode) { m_state.objectiveLineCode = lineCode; }
    // component 0-4, or 5 for all; others change nothing.
    void ShowComponent(int32_t component, bool on);
    bool ComponentShown(int32_t component) const;
    void PreloadPilotSelection();
    void ShowPilotSelection(bool on);
    // Applied in the next update.
    void SetPilot(int32_t index) { m_pendingPilot = index; }

    HudIconList& Icons() { return m_icons; }
    const OxilHudState& State() const { return m_state; }
    // Lets go of every entity it references (the assist target, the
    // emplacement of the upgrade prompt, the icons): the HUD outlives the
    // Game world, whose handles must all be free when it goes.
    void ReleaseEntities();

    // ---- Test access.
    FlashMovieInstance* HudMovie() const { return m_hudMovie; }
    FlashMovieInstance* SubtitlesMovie() const { return m_subtitlesMovie; }
    FlashMovieInstance* TextChatMovie() const { return m_textChatMovie; }
    FlashMovieInstance* AnnotationsMovie() const { return m_annotationsMovie; }
    FlashMovieInstance* SpaceMovie() const { return m_spaceMovie; }
    FlashMovieInstance* PilotSelectionMovie() const { return m_pilotSelectionMovie; }
    // Variable writes made so far.
    uint64_t WriteCount() const { return m_writes; }
    float NeedleAngle() const { return m_needleAngle; }
    int32_t PeerCount() const { return int32_t(m_peers.Count()); }

protected:
    FlashMovieInstance* m_postMissionMovie = nullptr;

private:
    struct Peer {
        float health = -1.0f;
        float angle = 0.0f;
    };

    // ---- Movies.
    void EnsureMovies();
    FlashMovieInstance* LoadHudMovie(const char* name, int32_t layer, int32_t group, bool visible);
    void UpdatePilotSelection();
    void ApplyPilot(int32_t index);

    // ---- Element writers (oxil_hud_elements.cpp).
    void UpdateComponents();
    void UpdateElements(float dt);
    void UpdateWeapons(const HudGameView& view, const Entity& owner);
    void BuildWeaponTables(const HudGameView& view, const Entity& owner);
    void UpdateEmplacementItems(const HudGameView& view, const Entity& owner);
    void UpdateRules(const HudGameView& view);
    void UpdateDirections(const HudGameView& view, const Entity& owner, float dt);
    void UpdateNeedle(float target, float dt);
    void UpdateSubtitles();
    void UpdateRevivePrompt();
    void UpdatePrompts();
    void UpdateUpgrade(const HudGameView& view);
    void UpdateTeammate(const HudGameView& view);
    bool TargetStagePosition(const HudGameView& view, const EntityRef& target, const vec3& offset, vec2& out);
    void GrowPeers(const HudGameView& view);

    // ---- Writes: each takes the Flash lock; nothing without the movie.
    void WriteBool(FlashMovieInstance* movie, const Name& name, bool value, int32_t index = -1);
    void WriteNumber(FlashMovieInstance* movie, const Name& name, double value, int32_t index = -1);
    void WriteString(FlashMovieInstance* movie, const Name& name, const char* text, int32_t index = -1);
    void WriteWString(FlashMovieInstance* movie, const Name& name, const WString& text);

    OxilHudState m_state;
    HudIconList m_icons;
    Hud* m_previousLocal;

    FlashMovieInstance* m_hudMovie = nullptr;
    FlashMovieInstance* m_subtitlesMovie = nullptr;
    FlashMovieInstance* m_annotationsMovie = nullptr;
    FlashMovieInstance* m_spaceMovie = nullptr;
    FlashMovieInstance* m_pilotSelectionPreload = nullptr;
    FlashMovieInstance* m_pilotSelectionMovie = nullptr;
    FlashMovieInstance* m_textChatMovie = nullptr;
    bool m_movieLoadFailed = false;
    bool m_textChatMode = false;

    bool m_refreshAll = true;
    bool m_componentShown[kComponentCount] = {true, true, true, true, true};
    bool m_componentWritten[kComponentCount] = {true, true, true, true, true};
    int32_t m_ammoWritten[kWeaponSlots];
    float m_reloadWritten[kWeaponSlots];
    // The weapons' dry-fire counts last seen (a move means a dry fire).
    uint32_t m_dryFireSeen[kWeaponSlots] = {};
    bool m_dryFireKnown[kWeaponSlots] = {};
    int32_t m_activeEmplacementWritten = -1;
    float m_healthWritten = 0.0f;
    float m_maxHealthWritten = 0.0f;
    int32_t m_scrapWritten = 0;
    int32_t m_bossHealthWritten = 0;
    int32_t m_bossStageWritten = 0;
    Array<int32_t> m_hqHealthWritten;
    int32_t m_hqCountWritten = 0;
    bool m_bossShown = false;
    float m_needleTarget = 0.0f;
    float m_needleAngle = 0.0f;
    SpringFloat m_needleSpring{0.0f, 0.0f, 0.0f, 10.0f, 1.0f};
    uint32_t m_earnedXP = 0;
    Array<Peer> m_peers;

    int32_t m_subtitleLineCode = -1;
    int32_t m_subtitleStyle = -1;
    int32_t m_subtitleStyleWritten = -1;
    String m_subtitleWritten;
    bool m_subtitleEverWritten = false;
    int32_t m_rezActionWritten = -1;
    int32_t m_rezKey = 0;
    int32_t m_rezKeyWritten = 0;
    bool m_rezGamepadWritten = false;
    bool m_downedOverlayWritten = false;
    bool m_downedMessageWritten = false;
    int32_t m_upgradeWrittenId = -1;
    float m_upgradeWrittenMultiplier = 0.0f;

    String m_missingLineText;
    float m_missingLineTime = 0.0f;

    int32_t m_pilotSelectionCountdown = -1;
    bool m_toggleRequested = false;
    bool m_pilotSelectionShown = false;
    int32_t m_pendingPilot = -1;
    bool m_showPilotSelectionRequested = false;
    uint64_t m_writes = 0;
};

}  // namespace Yx
