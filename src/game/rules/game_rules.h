// GameRules: the rules object of a running level. The game session makes it
// through its rules factory when the session's level starts, calls
// StartGame, ticks it at the end of every Game tick and calls EndGame before
// it deletes the rules. The mission and lobby rules derive from it and
// override its virtual operations by name; the base is creatable and plays
// a level without players of its own (_CreatePlayer makes none).
//
// The rules own the root of the mission tree, the players' entities by
// player index, the player-start choice, the respawn bookkeeping, the saved
// game waiting to be restored, the thirteen team lists, the level's
// navigation system, the gameplay hints, the tutorial card on screen and
// the pair cache of the AI's line tests; the game-wide climate manager goes
// with them. They fill the seams through which lower libraries reach the
// current rules (rules_seams.cpp): the level's start choice, the physics
// world's player queries, the climate's local player and the gateway's
// heartbeat, removal and surrender.
//
// Lock-step: everything here runs inside the Game tick or the game's start,
// alike on every peer. The one random draw is ChoosePlayerStartSet's, from
// SimRandom(); the presentation notices (HUD lines) and the session
// statistics of the local player differ between peers and feed nothing
// back. Threading: main thread only.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/name.h"
#include "core/quat.h"
#include "core/string.h"
#include "core/vec3.h"
#include "game/rules/mission_data.h"
#include "game/rules/respawn_entries.h"
#include "game/rules/team_entity_list.h"
#include "navigation/pair_result_cache.h"
#include "net/game_session.h"
#include "object/entity/entity_ref.h"
#include "object/reflection/rtti_object.h"
#include "profile/data/save_game_data.h"

namespace Yx {

class Domain;
class Entity;
class HintManager;
class Hud;
class Message;
class Mission;
class NavigationSystem;
class RTTIPrototype;
class TextInputDataStream;
class TextOutputDataStream;
class SyncStateHash;
struct ObjectData;
struct PlayerSetupData;
struct TutorialCard;
class TutorialCardSet;
class TutorialCardManager;

class GameRules : public RTTIObject, public SessionRules {
    YX_RTTI_DECLARE(GameRules)
public:
    // Seconds between automatic checkpoints.
    static constexpr float kAutoSavePeriod = 300.0f;
    // The input-message type of a heartbeat.
    static constexpr int32_t kHeartbeatInputType = 2;

    GameRules();
    ~GameRules() override;
    GameRules(const GameRules&) = delete;
    GameRules& operator=(const GameRules&) = delete;

    // The current session's rules, null without a session or rules.
    static GameRules* Current();

    // ---- Virtual operations, in the order the rules classes share.
    // A KilledMessage starts the dead entity's respawn timer (the respawn
    // package); other messages are ignored.
    void HandleMessage(Message& message) override;
    void PostWrite(TextOutputDataStream& stream) override {}
    void PostRead(TextInputDataStream& stream) override {}
    virtual bool IsCheckpointSavingEnabled() const { return true; }
    virtual void SpareHook6(int32_t value) {}
    // Pauses the game through the session's gateway (deferred while it is
    // not in play); nothing in a multiplayer game or without a gateway.
    void Pause() override;
    // The gateway's unpause (not forced); nothing in a multiplayer game.
    virtual void Unpause();
    virtual void SpareHook9(int32_t value) {}
    // type: an input-message type (or -1); the base counts type 2.
    virtual bool IsHeartbeatInputType(int32_t type) const { return type == kHeartbeatInputType; }
    virtual bool ShouldSendRPCSimTick() const { return true; }
    // The saved state: the root mission (saved-game attributes only), then
    // the checkpoint record. ReadState makes a new root in a new
    // "GameMission" domain, reads it (a record of another type is refused
    // and leaves the root's defaults) and the checkpoint record (empty when
    // absent). The extra state is the subclasses' own.
    virtual void WriteState(TextOutputDataStream& stream);
    virtual void WriteExtraState(TextOutputDataStream& stream) {}
    virtual void ReadState(TextInputDataStream& stream);
    virtual void ReadExtraState(TextInputDataStream& stream) {}
    // The root mission rebuilds and resumes after a restore.
    virtual void OnSavedGameRestored();
    virtual void OnRestoreBegin() {}
    virtual void SpareHook18() {}
    virtual void SpareHook19() {}
    // A sub-mission of parent (null: a root built like one) named name, in
    // domain (not owned), with its mission data; its PostCreate has run.
    virtual Mission* CreateMission(Mission* parent, const Name& name, Domain* domain, const MissionDataRef& data);
    // An empty, unstarted root for a saved state to be read into.
    virtual Mission* CreateRootMission();
    virtual bool SpareQuery22(int32_t value) { return false; }
    // One running respawn entry's timer (dt seconds), entry at index: at 0
    // or below a checkpoint-loading entry asks for the automatic checkpoint
    // and the text restore and goes, any other respawns. True when the
    // timer ran out.
    virtual bool TickRespawnEntry(RespawnEntry& entry, float dt, int32_t index);
    // Chooses the player-start set among the Game world's player starts of
    // GetPlayerStartType: the preferred set, else one drawn from SimRandom.
    virtual void ChoosePlayerStartSet();
    virtual int32_t GetPlayerStartType() const { return -1; }
    // Shows the player-left notice of player. A player counted at the
    // game's start is no longer counted by ActivePlayerCount.
    virtual void RemovePlayer(int32_t player);
    bool HoldsLivePlayer(int32_t player) const override { return PeekPlayerEntity(player) != nullptr; }
    // team: the surrendering team (its setup index + 1).
    virtual void Surrender(int32_t team) {}
    virtual void OnEntityJoinedTeam(Entity& entity, int32_t team) {}
    virtual void OnEntityLeftTeam(Entity& entity, int32_t team) {}
    virtual float GetSaveSlotValue() const { return 0.0f; }
    // The position of the first player start among data's placed objects
    // (made from a prototype whose parent or itself is "PlayerStart", or
    // named so); (0, 0, 0) for null data or none.
    virtual vec3 FindPlayerStartObject(const ObjectData* data) const;
    // Metres; -1: no floor of the rules' own.
    virtual float GetHoverFloorHeight() const { return -1.0f; }
    virtual bool GetTileGridOption() const { return false; }
    // Ticks the tutorial card display.
    virtual void OnTick(float dt);
    // Forwards to the player controller of oldEntity (null: gone), else of
    // newEntity.
    virtual void OnEntityRespawned(Entity* oldEntity, Entity& newEntity, int32_t team, bool flag);
    virtual void OnLevelLoaded(const String& levelPath) {}
    virtual void OnLevelUnloading() {}
    virtual void OnGameStarted() {}
    virtual void OnGameEnding() {}
    // This game's debug switches (bits are their owners'): only lock-step
    // code may set them, so every peer holds the same; a game starts with
    // all clear.
    bool IsDebugSwitchOn(uint32_t bit) const { return (m_debugSwitches & bit) != 0; }
    void SetDebugSwitch(uint32_t bit, bool on) {
        m_debugSwitches = on ? m_debugSwitches | bit : m_debugSwitches & ~bit;
    }
    virtual Name GetDefaultCameraName() const;
    // The session statistics of the set-up: the local player's id and team,
    // each human's name, team and platform id, the map and the difficulty.
    virtual void PublishSessionStats(const SetupData& setup);
    virtual void CreateCutsceneManager();
    virtual void DestroyCutsceneManager();
    // Publishes the session statistics, loads the set-up's saved game (when
    // it names one) and the level of its map and mission, creates the
    // players, plays the ambient vignettes, then restores the saved game or
    // starts the root mission (RootScriptName). A saved game that does not
    // load shows a warning whose dismissal leaves the session. False when
    // there is no level (logged), and the game goes on without one.
    bool StartGame(GameSession& session) override;
    // Ends and deletes the mission tree, unloads the level and empties the
    // statistics.
    void EndGame() override;
    // The root mission's script of the set-up: the mission's
    // LuaScriptOverride, else the level's LuaScript, else "Oxil".
    static Name RootScriptName(const SetupData& setup);
    // The failed-save warning's answer: the current session (when it has
    // rules) quits; its gateway is unpaused by force and asked to quit with
    // a final save, or without a gateway the session's quit is requested.
    static void LeaveAfterFailedSaveLoad(int32_t answer, int32_t userValue);
    virtual int32_t GetPreferredPlayerStartSet() const { return -1; }
    // Replaces the worlds' input streams with the ones these rules drive
    // them by: the base rules run the Game world on lock-step input.
    virtual void CreateInputStreams();
    virtual void EnsureRootMission(Mission* rootMission, const SetupData& setup) {}
    virtual void OnSessionSetup(const SetupData& setup) {}
    // Makes player playerIndex's entity (null in outEntity when none is
    // made). team: the setup team + 1; teamSlot: the player's place among
    // its team; playerCount: the players array's length; difficulty: the
    // game's. The base makes no player.
    virtual void _CreatePlayer(int32_t team, const vec3& position, const quat& orientation,
                               const PlayerSetupData& playerSetup, int32_t teamSlot, RTTIPrototype* prototype,
                               int32_t playerCount, int32_t playerIndex, uint32_t difficulty, bool isLocal,
                               Entity*& outEntity);

    // ---- The tick.
    // The rules' share of a Game tick (dt seconds), after every component:
    // scripts, pair cache, climate, effects, particles, the root mission,
    // pending restores, the navigation system's players, hints, respawns,
    // OnTick and the auto-save countdown.
    void Tick(float dt) override;

    // ---- The level.
    // Sets the streams up, then loads the level data of levelPath; the
    // default camera is set, the climate manager (made when there is none)
    // starts at 10:00 in the level's climate, the render settings and the
    // ocean go to the scene graph, and a level naming a navigation graph
    // gets its navigation system. With fromSavedGame, the checkpoint text's
    // header gives the level its game state and start. The gateway's
    // loading flag is set meanwhile.
    bool LoadLevel(const String& levelPath, bool fromSavedGame);
    // Stops the cutscenes, deletes the navigation system, waits for the
    // render thread's frame and the loads in flight, clears effects and
    // particles, lets the players' entities go with the level (the players
    // array empties), empties the pair cache, resets the climate, unloads
    // the level, clears the cameras and resets the screen's fades.
    void UnloadLevel();
    // Milliseconds every unload waits before it takes the scene graph's
    // frame lock (1; tests set 0); answers the previous value.
    static uint32_t SetUnloadSleep(uint32_t milliseconds) {
        const uint32_t previous = s_unloadSleepMs;
        s_unloadSleepMs = milliseconds;
        return previous;
    }
    bool HasLevel() const { return m_levelLoaded; }
    NavigationSystem* GetNavigationSystem() const { return m_navigation; }

    // ---- Players.
    // Creates every player of setup (CreatePlayerFromSetup) with the
    // gateway's loading flag set; the players array gets room for the
    // session's highest occupied slot.
    void CreatePlayers(const SetupData& setup);
    void CreatePlayerFromSetup(const SetupData& setup, int32_t player);
    // Where a player of that start type and team slot starts: the matching
    // start of the chosen set, else (0, ground height + 2, 0) unrotated.
    void GetPlayerStartTransform(vec3& position, quat& orientation, int32_t type, int32_t teamSlot) const;
    int32_t PlayerStartSet() const { return m_playerStartSet; }
    // A script's fresh start at another set (game.FreshStartAtLocation).
    void ChangePlayerStartSet(int32_t set) { m_playerStartSet = set; }
    // The players' entities by player index (an empty entry: no player).
    uint32_t PlayerCount() const { return m_players.Count(); }
    // The players of the game as lock-step state: the set-up's occupied
    // slots at the game's start, less those removed since (RemovePlayer
    // runs on a lock-step input); -1 before a game starts. The session's
    // slot table changes when a session message arrives, which peers see
    // in different ticks, so the Game world reads this count instead.
    int32_t ActivePlayerCount() const { return m_activePlayers; }
    // The rules' lock-step state for the tick checksum: the players, the
    // mission tree (each mission's name, status and end, order-free over
    // children), the respawn entries and the game's, teams' and players'
    // statistics but the local player's own. Not virtual: the slot order is
    // fixed; the game's own rules add theirs (HashGameRulesSyncState).
    void HashSyncState(SyncStateHash& hash) const;
    // The entity of player, null outside the array or when it has gone
    // (the entry is then emptied).
    Entity* GetPlayerEntity(int32_t player);
    // The same without resolving: a stale handle stays as it is (for
    // presentation, which must not change the rules' handles).
    Entity* PeekPlayerEntity(int32_t player) const {
        return player >= 0 && uint32_t(player) < m_players.Count() ? m_players[uint32_t(player)].Peek() : nullptr;
    }
    // The entry of player becomes entity (a controller moved to a
    // respawned entity); nothing outside the array.
    void SetPlayerEntity(int32_t player, Entity* entity);
    // The index of the first entry that is entity (dead entries met on the
    // way are emptied); -1 and false when none is.
    bool GetPlayerIndex(int32_t& index, const Entity* entity);
    Entity* GetLocalPlayerEntity();
    // Shows "wait for player" with the player's name on the local HUD.
    void ShowWaitNotice(int32_t player);
    // The HUDs the rules asked the player controllers for (owned).
    uint32_t PlayerHudCount() const { return m_playerHuds.Count(); }

    // ---- Teams.
    // The list of team 0 to 12, null for any other value.
    TeamEntityList* GetTeamList(int32_t team) const;
    // entity joins / leaves team's list, and OnEntityJoinedTeam /
    // OnEntityLeftTeam hear it; a team outside 0 to 12 has no list.
    void AddToTeam(Entity& entity, int32_t team);
    void RemoveFromTeam(Entity& entity, int32_t team);
    // The faction (FactionType) of the record of team 0 to 12; 0 (neutral)
    // for any other team and until set. Setting one outside 0-12 does
    // nothing.
    int32_t GetTeamFaction(int32_t team) const;
    void SetTeamFaction(int32_t team, int32_t faction);

    // ---- Missions.
    Mission* GetRootMission() const { return m_rootMission; }
    // Replaces the root by a new mission of that name in a new domain of the
    // same name, which becomes the current mission domain.
    Mission* StartMissionByName(const Name& name);
    // Replaces the root by mission (null: none); a mission without a domain
    // gets a new one named after it, which becomes the current mission
    // domain (none for null). The rules keep (KeepReleasedDomain) a current
    // mission domain that another replaces, and the one current when the
    // game ends.
    Mission* SetRootMission(Mission* mission);
    bool IsMissionCompleted(const Name& name) const;
    // Records name once; the statistic "PrimaryMissionsCompleted" (or
    // "SecondaryMissionsCompleted") gets the list's count before it.
    void SetMissionCompleted(const Name& name, bool secondary);
    // Empties both completed lists (the statistics are kept).
    void ClearCompletedMissions() {
        m_completedPrimary.Clear();
        m_completedSecondary.Clear();
    }
    const Array<Name>& CompletedPrimaryMissions() const { return m_completedPrimary; }
    const Array<Name>& CompletedSecondaryMissions() const { return m_completedSecondary; }
    // A domain an ended mission let go of (out of the name table): it and
    // its entities live on until the game ends or the rules go, when it is
    // deleted.
    void KeepReleasedDomain(Domain* domain);
    uint32_t ReleasedDomainCount() const { return m_releasedDomains.Count(); }

    // ---- Saved games and checkpoints (game_rules_saved_games.cpp).
    // A saved-game text: the SaveGameData record, WriteState, then
    // WriteExtraState, every object under the saved-game mask.
    String ComposeSavedGameText(const SaveGameData& data);
    // The level's game state, the completed lists and, fromPlayer, the
    // local player's place (no local player: the origin, unrotated);
    // without fromPlayer the place the last restore read.
    void FillSaveGameData(SaveGameData& data, bool fromPlayer);
    // Composes the text and, when saving is enabled, hands it to the
    // profile's save storage as name (a signed-in user and a storage
    // needed, under the profile's lock); true when it was handed over.
    bool WriteSavedGameText(const SaveGameData& data, const char* name);
    // Rebuilds the game from text: the mission tree, the state, the level's
    // game state and the local player at the saved place on the ground. An
    // empty text does nothing; a text whose header does not read, or holds
    // a position or rotation that is not finite, is refused (logged).
    // Without a local player entity no player is made (logged). Not in a
    // game of several players: each peer would restore a place of its own.
    void RestoreSavedGame(const String& text);
    bool IsRestoring() const { return m_restoring; }
    bool HasCheckpointRecord() const { return !m_checkpointRecord.serializedCheckpoint.IsEmpty(); }
    // The checkpoint text (restored by the text flag) and the record's.
    const String& CheckpointText() const { return m_checkpointText; }
    void SetCheckpointText(const String& text) { m_checkpointText = text; }
    const String& CheckpointRecordText() const { return m_checkpointRecord.serializedCheckpoint; }
    // The header the last restore read.
    const SaveGameData& RestoredSaveGameData() const { return m_savedGameData; }
    // The gateway's quit state, or without a gateway the session's quit
    // request; false without a session.
    static bool IsGameQuitting();
    // Kinds of checkpoint: the automatic one, and the missions' abort (with
    // useRecord: the checkpoint record), start and completion checkpoints.
    enum CheckpointKind : int32_t {
        kCheckpoint_Automatic = 0,
        kCheckpoint_Manual = 1,
        kCheckpoint_MissionStart = 2,
        kCheckpoint_MissionComplete = 3,
    };
    // Writes a checkpoint of kind when the rules allow one, at a place (a
    // position and a rotation, both or neither given: the local player's
    // otherwise): the checkpoint record for a manual checkpoint with
    // useRecord, else the checkpoint text. Nothing while a restore is
    // pending or running, while the game quits, in a game of several
    // players, or (automatic checkpoints) while an exclusive sub-mission
    // runs. The auto-save countdown starts again.
    virtual void SaveCheckpoint(int32_t kind, bool useRecord, const vec3* position, const quat* orientation);
    // Writes the named saved game of slot through the profile, at a place
    // (both or neither given); a stored text is recorded in the slot.
    virtual void SaveGame(int32_t slot, const char* name, const char* description, const vec3* position,
                          const quat* orientation);
    void RequestTextRestore() { m_restoreTextPending = true; }
    void RequestRecordRestore() { m_restoreRecordPending = true; }
    bool IsTextRestorePending() const { return m_restoreTextPending; }
    bool IsRecordRestorePending() const { return m_restoreRecordPending; }
    // Seconds left before the next automatic checkpoint.
    float AutoSaveCountdown() const { return m_autoSaveCountdown; }
    void SetAutoSaveCountdown(float seconds) { m_autoSaveCountdown = seconds; }

    // ---- Respawns (game_rules_respawn.cpp). An entity registered for
    // respawn has an entry; the rules listen to its messages while its
    // timer does not run, so that its KilledMessage starts the timer.
    Array<RespawnEntry>& RespawnEntries() { return m_respawnEntries; }
    Array<RespawnPoint>& RespawnPoints() { return m_respawnPoints; }
    // Registers entity (an entry already there only takes the new delay and
    // flag). delay: seconds from death to respawn; a negative delay counts
    // as 0, one that is not finite is refused (logged).
    void RegisterForRespawn(Entity& entity, int32_t playerIndex, float delay, bool loadCheckpoint);
    // Only the flag of an existing entry, else a registration with delay 0.
    void SetLoadCheckpointOnDeath(Entity& entity, int32_t playerIndex, bool loadCheckpoint);
    void UnregisterForRespawn(const Entity& entity);
    // Only the last entry of that prototype name.
    void UnregisterPrototypeForRespawn(const Name& prototypeName);
    void RemoveAllRespawnEntries();
    bool IsRegisteredForRespawn(const Entity& entity) const;
    // Registered, not loading the checkpoint, and its timer runs.
    bool IsAwaitingRespawn(const Entity& entity) const;
    // Respawns entity's entry at once: the new entity (null when none was
    // made); entity itself without an entry.
    Entity* RespawnNow(Entity& entity);
    // Makes the entity of the entry at index at its first serving point, in
    // its domain, registers it again and removes the entry; null (entry
    // removed) without prototype, point or domain.
    Entity* RespawnEntryAt(uint32_t index);
    // The first point serving entry, or null.
    const RespawnPoint* FindRespawnPoint(const RespawnEntry& entry) const;
    // Moves the first point of that team and name whose player index is
    // playerIndex (any of them for -1), else appends one. A position or
    // rotation that is not finite is refused (logged).
    void SetRespawnPoint(const vec3& position, const quat& orientation, const Name& name, int32_t team,
                         int32_t playerIndex);
    // The "Player" point of the player's team and index takes position
    // (appended when missing); nothing for an index without an entity.
    void SetPlayerRespawnPosition(int32_t playerIndex, const vec3& position);
    void SetPlayerRespawnPositionToEntity(const Entity& entity, int32_t playerIndex);
    // Every player's point at its current position.
    void InitPlayerRespawnPoints();
    void ClearRespawnPoints() { m_respawnPoints.Clear(); }
    // Ticks every running entry through TickRespawnEntry, the last first.
    void TickRespawnEntries(float dt);

    // ---- The world and the screen.
    // True while no active volume is set or its entity has gone, else the
    // volume's point test.
    bool IsPositionWithinActiveVolume(const vec3& position);
    void SetActiveVolume(Entity* entity) { m_activeVolume.Set(entity); }
    // The card of that name in the tutorial card set; null without a set.
    const TutorialCard* GetTutorialCard(const Name& name) const;
    // The card set in use (not owned; null: none).
    void SetTutorialCardSet(const TutorialCardSet* set) { m_tutorialCardSet = set; }
    // Loads (blocking) and holds the set ref names until another replaces
    // it or the rules go; a null reference holds none.
    void UseTutorialCardSet(const RsRef<TutorialCardSet>& ref);
    HintManager& Hints() const { return *m_hints; }
    TutorialCardManager& Cards() const { return *m_cards; }

    // ---- The pair cache of the AI's line tests: empty when the rules are
    // made, pruned every tick, emptied when the level unloads.
    PairResultCache& PairCache() { return m_pairCache; }
    // Stores key while the cache is below its bound; false otherwise.
    bool StorePairResult(uint64_t key);
    // The current game's cache, null without rules.
    static PairResultCache* CurrentPairCache();

    // Plays the ambient vignettes of the set-up's level and mission.
    void PlayAmbientVignettes(const SetupData& setup);

protected:
    // Takes ownership of a replacement (tests record through it).
    void SetHintManager(HintManager* hints);
    void SetNavigationSystem(NavigationSystem* navigation);
    // A derived rules' own choice of the player-start set.
    void SetPlayerStartSet(int32_t set) { m_playerStartSet = set; }

private:
    // The outcome of the start's saved-game load.
    enum class SaveLoad { kNone, kLoaded, kFailed };
    bool LoadLevelData(const String& levelPath, bool fromSavedGame);
    // The SaveGameData that starts text; false (logged) when it does not
    // read or holds a place that is not finite.
    static bool ReadSavedGameHeader(const String& text, SaveGameData& data);

    // The session statistics of the set-up's humans.
    void PublishPlayerStats(const SetupData& setup, const GameSession* session);

    // The current mission domain to the released ones; no current one.
    void ReleaseMissionDomain();
    // Deletes the released domains.
    void DeleteReleasedDomains();

    Mission* m_rootMission = nullptr;
    Array<Domain*> m_releasedDomains{kMEMTAG_Gameplay};
    // The current mission domain as these rules set it.
    Domain* m_missionDomain = nullptr;
    Array<Name> m_completedPrimary{kMEMTAG_Gameplay};
    Array<Name> m_completedSecondary{kMEMTAG_Gameplay};
    NavigationSystem* m_navigation = nullptr;
    HintManager* m_hints = nullptr;
    PairResultCache m_pairCache;
    String m_checkpointText;
    Checkpoint m_checkpointRecord;
    SaveGameData m_savedGameData;
    float m_autoSaveCountdown = 0.0f;
    bool m_restoreTextPending = false;
    bool m_restoreRecordPending = false;
    bool m_restoring = false;
    EntityRef m_activeVolume;
    Array<EntityRef> m_players{kMEMTAG_Gameplay};
    int32_t m_playerStartSet = 0;
    Array<RespawnEntry> m_respawnEntries{kMEMTAG_Gameplay};
    Array<RespawnPoint> m_respawnPoints{kMEMTAG_Gameplay};
    const TutorialCardSet* m_tutorialCardSet = nullptr;
    RsRef<TutorialCardSet> m_heldCardSet;
    TutorialCardManager* m_cards = nullptr;
    TeamEntityList* m_teams[TeamEntityList::kTeamCount] = {};
    int32_t m_teamFactions[TeamEntityList::kTeamCount] = {};
    Array<Hud*> m_playerHuds{kMEMTAG_Gameplay};
    bool m_levelLoaded = false;
    static inline uint32_t s_unloadSleepMs = 1;
    // The base's _CreatePlayer said once that it makes no players.
    bool m_noPlayerLogged = false;
    // ActivePlayerCount, and the players it still counts (bit per index).
    int32_t m_activePlayers = -1;
    uint64_t m_countedPlayers = 0;
    uint32_t m_debugSwitches = 0;
};

// ---- The rules of the current session.

// The local player's index in the current session; -1 without one.
int32_t GetLocalPlayerIndex();
// The current rules' local player entity; null without rules or player.
Entity* GetLocalPlayerEntity();
// The players of the current game: the current rules' ActivePlayerCount
// once their game started, else the occupied player slots of the current
// session; 0 without one.
int32_t GetNumSessionPlayers();
// The current root mission's active mission lies two levels below the root
// and a checkpoint record is held.
bool IsMissionAbortable();
// A skirmish mission is active (the walk up from the active mission stops
// after a primary one); without an active mission the root's own flag.
bool IsSkirmishMissionActive();
// The walks of the two queries above, from active (null: none) and root.
bool IsAbortableMission(const Mission* active);
bool IsSkirmishInChain(const Mission* active, const Mission* root);

// The session layer's step at the end of every Game tick (SessionHooks'
// tickStep, installed at static initialisation): while a game runs
// (IsNetSessionActive), the current session's rules' Tick, then their Pause
// when the application asks for one.
void TickGameRules(float step);
// The tick state checksum's rules words (SetRulesSyncHash, installed at
// static initialisation): while a game runs, the current session's rules'
// HashSyncState; nothing otherwise.
void HashGameRulesSyncState(SyncStateHash& hash);

// A level named as its authoring scene ("Worlds\A\Scenes\B.dae") becomes the
// level data name "Worlds/A/Scenes/B.LevelData"; when exists says no file of
// that name is there, "Scenes/" is taken out. Other names are kept as they
// are. Names longer than a path may be are kept as well.
String LevelDataNameOf(const String& path, bool (*exists)(const char* name));

}  // namespace Yx
