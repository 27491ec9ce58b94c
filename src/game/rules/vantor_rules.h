// VantorRules: the rules of a defense mission, the class the session's
// rules factory makes for the levels of deterministic mode. On top of the
// base rules' tick it runs a five-phase match machine (pre-mission with the
// start-up screens and a countdown, combat, outcome, results, exit), steers
// the scene's load scale by the amount of action, pauses (through the
// gateway with one player, only the menu and ducked audio with several)
// and owns the mission's run-time parts that are not entities: the spawn
// manager, the battle chatter, the placed-emplacement registry and the two
// radio speakers.
//
// Lock-step: the phases, the speakers, the player removals and the respawns
// are Game-world state and run alike on every peer; no random number is
// drawn. What differs between peers stays local and feeds nothing back:
// the HUD, the menu, the music, the ducking, the overlay, the countdown
// label, the start-up screens, the talk timers and localPlayerFired. A quit
// request of one peer in a game of several players leaves through the
// gateway (the others then remove the player) instead of ending the match
// on that peer alone. Threading: main thread only.
#pragma once
#include <cstdint>

#include "audio/sound_handle.h"
#include "core/array.h"
#include "core/box3.h"
#include "core/hash_table.h"
#include "core/name.h"
#include "core/quat.h"
#include "dialogue/chatter_manager.h"
#include "effects/effect_instance.h"
#include "game/rules/data/loot_table.h"
#include "game/rules/game_rules.h"
#include "game/rules/game_settings.h"
#include "game/rules/spawn_manager.h"
#include "object/entity/entity_ref.h"

namespace Yx {

class Effect;
class ExtendedOxilProfileData;
class Font;
class GameSession;
class PlacedEmplacements;
class RsClumpInstance;
class ShiftStory;
struct RulesMissionInfo;
struct SetupData;

class VantorRules : public GameRules {
    YX_RTTI_DECLARE(VantorRules)
public:
    // The match phases.
    enum Phase : int32_t {
        kPhase_None = -1,
        kPhase_PreMission = 0,
        kPhase_Combat = 1,
        kPhase_Outcome = 2,
        kPhase_Results = 3,
        kPhase_Exit = 4,
    };
    // The values of outcome.
    enum Outcome : int32_t { kOutcome_None = 0, kOutcome_Won = 1, kOutcome_Lost = 2 };
    // The input-message type counted as a heartbeat besides the base's.
    static constexpr int32_t kExtendedHeartbeatType = 10;
    // The rest of the pad, sent beside the extended heartbeat.
    static constexpr int32_t kPadSupplementType = 12;
    // Seconds of the outcome phase, with and without a mission HUD.
    static constexpr float kOutcomeSeconds = 3.0f;
    // The second radio speaker's name (entity and dialog lines).
    static constexpr const char* kCompanionName = "Quartermaster";
    static constexpr const char* kCommanderName = "Commander";

    VantorRules();
    ~VantorRules() override;

    // ---- Overrides of the base's operations.
    bool IsCheckpointSavingEnabled() const override { return false; }
    // One connected player: the gateway's pause (nothing while the menu is
    // on a screen) and the videos pause. Several: the menu only, with the
    // seven categories ducked; the simulation never pauses.
    void Pause() override;
    void Unpause() override;
    bool IsHeartbeatInputType(int32_t type) const override {
        return type == kHeartbeatInputType || type == kExtendedHeartbeatType || type == kPadSupplementType;
    }
    bool ShouldSendRPCSimTick() const override { return true; }
    // The base's notice, then the mech's driver and the player entity are
    // destroyed (the player marked removed). An index outside the players
    // array does nothing.
    void RemovePlayer(int32_t playerIndex) override;
    float GetSaveSlotValue() const override { return 0.0f; }
    float GetHoverFloorHeight() const override { return minimumHoverHeight; }
    bool GetTileGridOption() const override;
    void OnTick(float dt) override;
    // The loot table of the session's map and mission (none without one).
    void OnLevelLoaded(const String& levelPath) override;
    // Phase 0, the chatter's line bank, the radio speakers.
    void OnGameStarted() override;
    // Lets go of the Game world's entities before the level goes.
    void OnGameEnding() override;
    void OnLevelUnloading() override;
    // The scene's load scale to 1.0, then the base's start.
    bool StartGame(GameSession& session) override;
    // The base's end, then the load scale to 1.0.
    void EndGame() override;
    // The Game world runs on a SlaveInputStream.
    void CreateInputStreams() override;
    // Without a root: the root mission "VantorMission".
    void EnsureRootMission(Mission* rootMission, const SetupData& setup) override;
    // Makes player playerIndex's entity from "SlavePlayer" at position with
    // its height on the ground: its loadout and pilot's outfit (stored in
    // the local profile for the local player when defaulted), its team, its
    // name, its "SlaveCamera" in the camera registry, its respawn
    // registration under playerIndex; on the local machine also the
    // "LocalPlayer" entity (LocalGame world) with its cameras. Writes ten
    // sync-trace lines. The player's talk timer exists afterwards.
    void _CreatePlayer(int32_t team, const vec3& position, const quat& orientation, const PlayerSetupData& playerSetup,
                       int32_t teamSlot, RTTIPrototype* prototype, int32_t playerCount, int32_t playerIndex,
                       uint32_t difficulty, bool isLocal, Entity*& outEntity) override;

    // ---- Player starts, from the mission's entry in the level list.
    // Its PlayerStart (-1: no session, level or mission).
    int32_t GetPlayerStartType() const override;
    // Its StorySet (-1 when not found).
    int32_t GetPreferredPlayerStartSet() const override;
    // The set is the entry's StorySet (0 when not found); nothing is drawn.
    void ChoosePlayerStartSet() override;
    // The first placed player start whose prototype gives the mission's
    // start type (type 0 on level 5 without one) and the chosen set; the
    // origin when none does.
    vec3 FindPlayerStartObject(const ObjectData* data) const override;

    // The scene load scale's target for the players array's length and the
    // number of AI controllers: (5 p + n - 20) / 40 of action, p the length
    // less one as an unsigned 32-bit number, within [0.5, 1.2].
    static float ComputeLoadScaleTarget(uint32_t players, uint32_t aiControllers);

    // The player entity of rules nearest to point in X and Z among those not
    // downed (the first nearest on a tie); without one, the entity of the
    // first player slot (null when that is empty).
    static Entity* FindNearestPlayer(GameRules& rules, const vec3& point);
    // The player entity of rules with the lowest health among those with a
    // position and not downed (the first on a tie); without one, the entity
    // of the first player slot (null when that is empty).
    static Entity* GetWeakestPlayer(GameRules& rules);

    // ---- The phase machine.
    // Exit of the current phase, the new value, enter of the new phase;
    // nothing for the current phase.
    void SetPhase(int32_t phase);
    // GameRules' words, then the phase machine, the outcome, the timers and
    // the spawn manager's waves (the menu pause and local flags stay out).
    void HashSyncState(SyncStateHash& hash) const;
    int32_t GetPhase() const { return m_phase; }
    virtual void EnterPreMission();
    virtual void TickPreMission(float dt);
    virtual void ExitPreMission();
    virtual void EnterCombat();
    virtual void TickCombat(float dt);
    virtual void ExitCombat() {}
    virtual void EnterOutcome();
    virtual void TickOutcome(float dt);
    virtual void ExitOutcome();
    // The results: the awards and achievements handed out, the session and
    // the profile told how the match went; after the results delay (2.9 s)
    // and phaseTimer, the match ends here or through the application's
    // loading screen. The exit hands the post-mission movie to the session.
    virtual void EnterResults();
    virtual void TickResults(float dt);
    virtual void ExitResults();
    virtual void EnterExit();
    virtual void TickExit(float dt);
    virtual void ExitExit();
    // The steps of the pre-mission phase (introStep -1 to 2).
    virtual void PrepareIntroPlayers(float dt);
    virtual void TickIntroCountdown(float dt);
    virtual void TickIntroWait(float dt);
    virtual void TickIntroHandOff(float dt);

    // ---- The application's and the controllers' calls.
    // The quit-to-menu command: acted on in the next combat tick.
    void RequestQuitToMenu() { m_quitRequested = true; }
    bool IsQuitRequested() const { return m_quitRequested; }
    // The application's pause key (and the pause menu closed from its own
    // movie). Answers what it did.
    enum PauseToggle : int32_t { kPauseToggle_Nothing = 0, kPauseToggle_Paused = 1, kPauseToggle_Released = 2 };
    PauseToggle TogglePause();
    void SetLocalPlayerFired() { m_localPlayerFired = true; }
    bool LocalPlayerFired() const { return m_localPlayerFired; }

    // ---- Accessors.
    // The resolved settings, loaded on demand; null when unset.
    const GameSettings* GetGameSettings();
    SpawnManager& GetSpawnManager() { return *m_spawnManager; }
    ChatterManager& GetChatterManager() { return *m_chatterManager; }
    PlacedEmplacements& GetPlacedEmplacements() { return *m_placedEmplacements; }
    const LootTableRef& LootTable() const { return m_lootTable; }
    // outcome: kOutcome_*; the combat tick acts on it.
    void SetOutcome(int32_t outcome) { m_outcome = outcome; }
    int32_t GetOutcome() const { return m_outcome; }
    bool Won() const { return m_won; }
    int32_t IntroStep() const { return m_introStep; }
    float PhaseTimer() const { return m_phaseTimer; }
    bool IsMenuPaused() const { return m_menuPaused; }
    int32_t DuckingId() const { return m_duckingId; }
    float LoadScaleTarget() const { return m_loadScaleTarget; }
    Entity* Commander() { return m_commander.Get(); }
    Entity* Companion() { return m_companion.Get(); }
    // The mission is in its last act (the HUD's and the chatter's last
    // wave): the shift story's last act, or any time without a story.
    bool IsInLastAct() const { return IsLastShiftStoryAct(); }
    // Seconds of the talking icon, by player index.
    const Array<float>& TalkTimers() const { return m_talkTimers; }

    // ---- Outcome and awards. The outcome, experience, ranks, medals, best
    // waves and the statistics UpdateExperience writes follow from
    // Game-world state and the set-up (alike on every peer); the loot, the
    // war chest, the "Loot" statistic, the profile copy and achievements are
    // this machine's and feed nothing back.
    // Before the outcome is set: the local profile's copy of the local
    // player's progress becomes the record's; a win also stores its current
    // loadout. Nothing without the record or the profile's extended data.
    void ReportOutcomeToProfile(int32_t outcome);
    // The base's statistics, then per human player with a progress record
    // "InitialXP", "InitialCash" and "PlayerPilot", then "Mission".
    void PublishSessionStats(const SetupData& setup) override;
    // Experience, rank, medal and best wave of every player with a progress
    // record, for the mission of levelId and missionId (nothing when the
    // level list lacks it).
    void UpdateExperience(int32_t levelId, int32_t missionId);
    // Queued until the results; the local HUD shows the loot notice.
    void AwardLootFromTable(const LootTableRef& table, int32_t iconIndex);
    void AwardSpecificLoot(const MechItemRef& item, int32_t iconIndex);
    // The victory loot of the session's level and mission: its count added,
    // its cash awarded.
    void AwardVictoryLoot();
    // Credits into the local war chest and "CashAward" (nothing without the
    // profile's extended data); a negative amount is the mission table's
    // victory cash. CashAwarded sums what was awarded.
    void AwardCash(int32_t amount);
    int64_t CashAwarded() const { return m_cashAwarded; }
    // Rolls the victory items, one item per queued table and the queued
    // items into the local war chest and "Loot".
    void GrantLoot();
    // The theater's boss achievement (and its multiplayer twin with more
    // than one connected player); values outside 0-7 do nothing.
    void UnlockBossAchievement(int32_t theater);
    void UnlockSurvivalAchievement(int32_t missionType);
    // The commander says the mission kind's victory line (from dialogSets
    // when his voice lacks it); with playCutscene a random player's victory
    // cutscene plays (SimRandom draws; skipped when no player resolves).
    void TriggerCommanderVictoryDialog(const RsRefBase& dialogSets, bool playCutscene);
    // The local HUD's results movie ended: phaseTimer = 0 in the results.
    void OnResultsHUDComplete();
    bool ResultsTimerExpired() const { return m_resultsTimerExpired; }
    bool ExitRequested() const { return m_exitRequested; }
    const Array<LootTableRef>& AwardedLootTables() const { return m_awardedLootTables; }
    const Array<MechItemRef>& AwardedItems() const { return m_awardedItems; }

    // ---- The shift story: a running copy of the resource.
    // Nothing when the resource does not load.
    void SetShiftStory(const RsRef<ShiftStory>& story);
    // The next act's mission name (empty past the last act or without a
    // story); every player's mech position becomes its fresh-start
    // position.
    Name AdvanceShiftStory();
    // True without a story.
    bool IsLastShiftStoryAct() const;
    const ShiftStory* RunningShiftStory() const { return m_shiftStory; }

    // ---- De-rez spots (Game-world state).
    // Remembers the x/z spot of a de-rez effect for seconds (nothing for 0
    // or less). The first kDerezInline spots live inside the rules.
    static constexpr uint32_t kDerezInline = 32;
    void AddDerezEntry(const vec3& position, float seconds);
    // Fewer than three remembered spots lie within 75 units in x/z.
    bool CanSpawnDerezEffect(const vec3& position) const;
    bool CanDerezAt(const vec3& position) const { return CanSpawnDerezEffect(position); }
    // Ages the spots by dt seconds; a spot at 0 or below goes (the last one
    // moving into its place). Every tick.
    void UpdateDerezEntries(float dt);
    uint32_t DerezEntryCount() const { return m_derezEntries.Count(); }
    bool DerezEntriesInline() const { return m_derezEntries.Data() == m_derezInline; }

    // ---- The mission aids (Game-world state unless said otherwise).
    // Bosses: the entity's maximum health joins the sum when it has a
    // damageable; the handle is kept either way.
    void AddBoss(Entity* entity);
    void ClearBosses();
    // Alive restarts the fight timer, which the combat tick runs.
    void SetBossAlive(bool alive);
    void SetBossStageInfo(int32_t stage, int32_t count);
    // The bosses' current health over the maximum sum, times 100; 0 with
    // no boss or a zero sum.
    float GetBossHealthPercent() const;
    // An effect (LocalGame world, presentation) that follows entity's joint
    // (its position without the joint); replaces the previous one.
    void CreateBossEffect(const RsRef<Effect>& effect, Entity* entity, const Name& joint, int32_t flags);
    void DestroyBossEffect();
    // The first boss, else the first active unreached marker, else origin.
    vec3 GetNavigationTarget();
    // A "NavigationFlare" around each defense target's reservation slots,
    // more than 7.5 units apart in x/z.
    void CreateDefenseMarkers();
    // The first active unreached marker with a player within 30 units in
    // x/z is reached with every active one before it (combat tick, every
    // 16 ticks).
    void CheckMarkers();
    void ClearDefenseMarkers();
    struct DefenseMarker {
        EntityRef entity;
        bool reached = false;
        bool active = false;
    };
    const Array<DefenseMarker>& DefenseMarkers() const { return m_markers; }
    // Tutorial arrows: one icon each while the entity lives.
    void AddTutorialArrow(Entity* entity, const vec3& offset);
    void ClearTutorialArrows();
    uint32_t TutorialArrowCount() const { return m_tutorialArrows.Count(); }
    // Sniper perches: a group of the entities' positions with its centroid
    // (no group without a positioned entity).
    void AddSniperPerch(const Array<Entity*>& entities);
    // Claims the first free point of the group nearest to sniper: false
    // without groups, without the sniper's position, or when that group is
    // full (another group is not tried).
    bool ClaimPerchPoint(Entity* sniper, vec3& position);
    uint32_t PerchGroupCount() const { return m_perchGroups.Count(); }
    // Looping sounds keyed by cue name. The key is stored whether or not a
    // sound plays on this machine, so that the table is alike on every
    // peer; a key already present is neither restarted nor changed.
    void PlayLoopingSound(const Name& key, const Name& parameter, float value, bool is3D, const vec3& position);
    void UpdateLoopingSound(const Name& key, const Name& parameter, float value);
    void StopLoopingSound(const Name& key);
    void StopAllLoopingSounds();
    bool HasLoopingSound(const Name& key) const { return m_loopingSounds.Find(key) != nullptr; }
    uint32_t LoopingSoundCount() const { return m_loopingSounds.Count(); }
    // The simulation bubble's box; false without tile data.
    bool GetLoadedAreaBounds(Box3& out) const;
    // Every simulated player restored, every AI controller's entity killed
    // (destroyed without a damageable), the markers cleared.
    void FreshStart();
    Entity* FindNearestPlayer(const vec3& point) { return FindNearestPlayer(*this, point); }
    Entity* FindWeakestPlayer() { return GetWeakestPlayer(*this); }

    // Public members other subsystems read and scripts set.
    int32_t debugIndexes[3] = {-1, -1, -1};
    int32_t shiftStoryAct = -1;
    bool missionFailed = false;
    bool firstTimeWin = true;
    bool annotationsEnabled = true;
    int32_t theater = -1;
    int32_t missionType = -1;
    bool shiftStoryDebugText = false;
    Name shiftStoryName;
    float bossMaxHealthSum = 0.0f;
    float bossTimer = -1.0f;
    int32_t bossStage = 0;
    int32_t bossStageCount = 1;
    bool bossAlive = false;
    quat masterEmplacementOrientation{0.0f, 0.0f, 0.0f, 1.0f};
    // Metres; -1: none (game.SetWorldMinimumHoverHeight).
    float minimumHoverHeight = -1.0f;
    float markerCheckInterval = 0.5f;
    int32_t victoryLootCount = 0;
    float enemyHealthScale = 0.0f;
    float stunDurationMultiplier = 1.0f;
    bool survival = false;

    // The rules' second entity list: an aggressive AI counts every one of
    // them as seen, as it does the players.
    Array<EntityRef>& Bosses() { return m_bosses; }

private:
    // Moves the scene's load scale towards its target (dt seconds).
    void SteerLoadScale(float dt);
    // The number of AI controllers in the Game world (0 without the type).
    static uint32_t CountAIControllers();
    // Forces every player's slave controller into its Moving state.
    void ForcePlayersMoving();
    // The talk timer of every player index up to count.
    void EnsureTalkTimers(uint32_t count);
    void AddTeammateIcons(float dt);
    // Makes the radio speakers that are missing.
    void CreateRadioSpeakers();
    // The start-up screen index goes on the overlay.
    void ShowStartupScreen(uint32_t index);
    // Ends the multiplayer menu pause: the options saved from screen 5, the
    // menu hidden, the ducking ended.
    void EndMenuPause();
    // Releases one pause hold of the gateway and resumes the videos.
    static void ReleaseGatewayPause();
    static bool IsGamePaused();
    // The gateway is paused, or a pause of this machine waits for its
    // queued ticks: either is released, never held twice.
    static bool IsPauseHeld();
    // The results' one line: "Map 1 mission 2 won: gold, 3 waves, 1200
    // cash, 350 experience, rank 2" (the local player's medal, experience
    // earned in the mission and rank reached, from record).
    void LogOutcome(const GameSession* session, const ExtendedOxilProfileData* record) const;

    SpawnManager* m_spawnManager;
    ChatterManager* m_chatterManager;
    PlacedEmplacements* m_placedEmplacements;
    LootTableRef m_lootTable;
    int32_t m_phase = kPhase_None;
    int32_t m_introStep = -1;
    GameSettingsRef m_gameSettings;
    Font* m_countdownFont = nullptr;
    // The countdown label's panel index (-1: none).
    int32_t m_countdownLabel = -1;
    float m_screenTime = 0.0f;
    int32_t m_screenIndex = 0;
    float m_phaseTimer = 0.0f;
    bool m_quitRequested = false;
    bool m_localPlayerFired = false;
    bool m_resultsTimerExpired = false;
    bool m_exitRequested = false;
    bool m_won = false;
    int32_t m_markerCountdown = 0;
    Array<EntityRef> m_bosses{kMEMTAG_Gameplay};
    EntityRef m_commander;
    EntityRef m_companion;
    bool m_menuPaused = false;
    int32_t m_duckingId = -1;
    Array<float> m_talkTimers = Array<float>(kMEMTAG_Gameplay);
    float m_loadScaleCountdown = 0.0f;
    float m_loadScaleTarget = 1.0f;
    int32_t m_outcome = kOutcome_None;
    RsClumpInstance* m_settingsClump = nullptr;
    struct DerezEntry {
        float x;
        float z;
        float seconds;
    };
    DerezEntry m_derezInline[kDerezInline];
    Array<DerezEntry> m_derezEntries{m_derezInline, kDerezInline, kMEMTAG_Gameplay};
    int64_t m_cashAwarded = 0;
    Array<LootTableRef> m_awardedLootTables{kMEMTAG_Gameplay};
    Array<MechItemRef> m_awardedItems{kMEMTAG_Gameplay};
    ShiftStory* m_shiftStory = nullptr;
    // Seconds before the results may end (and the tutorial unlocks).
    float m_resultsDelay = 0.0f;
    // The session's match time when the outcome came: the mission's time
    // its history record keeps.
    float m_missionSeconds = 0.0f;
    // The aids.
    EffectHandle m_bossEffect;
    EntityRef m_bossEffectEntity;
    Name m_bossEffectJoint;
    Array<DefenseMarker> m_markers{kMEMTAG_Gameplay};
    struct TutorialArrow {
        EntityRef entity;
        vec3 offset;
    };
    Array<TutorialArrow> m_tutorialArrows{kMEMTAG_Gameplay};
    struct PerchPoint {
        vec3 position;
        EntityRef occupant;
    };
    struct PerchGroup {
        Array<PerchPoint> points{kMEMTAG_Gameplay};
        vec3 centroid{0.0f, 0.0f, 0.0f};
    };
    Array<PerchGroup> m_perchGroups{kMEMTAG_Gameplay};
    // Presentation handles: never traced or hashed.
    HashTable<Name, SoundHandle> m_loopingSounds;
    // Moves the boss effect to its entity (combat tick).
    void TickBossEffect();
    void ShowTutorialArrows();
};

// The current session's rules when they are mission rules (or derive from
// them), else null.
VantorRules* GetVantorRules(GameSession* session);
VantorRules* GetVantorRules();

}  // namespace Yx
