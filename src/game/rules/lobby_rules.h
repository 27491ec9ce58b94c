// LobbyRules: the rules of the lobby ship, the class the session's rules
// factory makes for levels of non-deterministic mode. It makes one lobby
// avatar per player (the "LobbyPlayer" prototype) with that player's mech in
// its bay, reads the mission just played from the profile's statistics,
// dresses the ship for the campaign's point (climate, space), keeps the
// shop's war chest, runs the lobby script and drives the battle-station
// alarm and the commander's mission descriptions.
//
// The lobby is not lock-step: its Game world takes only the local player's
// input from the RPC stream and each peer broadcasts its own avatar's state
// (ShouldSendRPCSimTick). What peers must agree on is the climate, which the
// host chooses and stores in the set-up, and the player index behind each
// avatar and lift. Nothing here reads lock-step input, sends an input
// message or needs the gateway. Threading: main thread only.
#pragma once
#include <cstdint>

#include "audio/sound_handle.h"
#include "core/name.h"
#include "core/string.h"
#include "core/wstring.h"
#include "game/mechs/data/war_chest.h"
#include "game/rules/game_rules.h"
#include "game/rules/lobby_rules_attributes.h"

namespace Yx {

class Font;
class RsClumpInstance;
class StatTable;
class Loadout;

// What the lobby rules call of a lobby avatar's controller component, which
// sits in a library above the rules; the player library installs the
// lookup. Tests install a double.
class LobbyPlayerController {
public:
    virtual ~LobbyPlayerController() = default;
    // Spawns the avatar's mech in its bay with loadout; result receives the
    // loadout the mech was made with.
    virtual void SpawnLobbyMech(const Loadout& loadout, Loadout& result) = 0;
    virtual Entity* LobbyMech() const = 0;
    virtual void PlayReturnToShipFront() = 0;
    virtual void LowerLift() = 0;
    // Automatic state selection off, then the Moving state.
    virtual void ForceMoving() = 0;
    virtual bool IsInFreeRoam() const = 0;
    virtual void SetArrival(uint32_t mission, uint32_t map, bool firstWin) = 0;
    virtual void SetMode(int32_t mode) = 0;
    virtual void SetLift(Entity* lift) = 0;
    virtual void SetPostLoadCountdown(int32_t ticks) = 0;
    virtual void SetPilotIntro(bool intro) = 0;
    virtual void SetIgnoreNextPress() = 0;
    virtual void SetPlayerName(const WString& name) = 0;
    virtual void SetPrototypeName(const Name& prototype) = 0;
    virtual void DropLiftNodes() = 0;
};

// The lobby controller of entity, null when it has none.
using LobbyControllerLookup = LobbyPlayerController* (*)(Entity& entity);
// Answers the previous lookup (null: none, every entity answers null).
LobbyControllerLookup SetLobbyControllerLookup(LobbyControllerLookup lookup);
LobbyPlayerController* FindLobbyController(Entity* entity);

// What the lobby needs of services built later (the profile's stored
// statistics, the session's mission list and advertisement, the platform's
// log-on). The defaults are the least: no statistics, no default mission,
// every mission unlocked, logged off, mode 0.
class LobbyRulesServices {
public:
    virtual ~LobbyRulesServices() = default;
    // The local profile's latest stat list; null without one.
    virtual const StatTable* LatestProfileStats() { return nullptr; }
    // The session's default map and mission; false when it offers none.
    virtual bool PickDefaultMission(uint32_t& map, uint32_t& mission) { return false; }
    virtual bool IsMissionUnlocked(uint32_t map, uint32_t mission) { return true; }
    virtual bool IsPlatformLoggedOn() { return false; }
    // The advertised session's mode; a new value re-advertises it.
    virtual int32_t AdvertisedMode() { return 0; }
    virtual void SetAdvertisedMode(int32_t mode) {}
};
// Never null (the defaults when none); Set answers the previous (null: none).
LobbyRulesServices& GetLobbyRulesServices();
LobbyRulesServices* SetLobbyRulesServices(LobbyRulesServices* services);

class LobbyRules : public GameRules {
    YX_RTTI_DECLARE(LobbyRules)
public:
    enum Phase : int32_t { kPhase_None = -1, kPhase_Starting = 0, kPhase_Running = 1 };
    static constexpr int32_t kAlarmRiseTicks = 90;
    static constexpr int32_t kAlarmHoldTicks = 600;
    // The dialog-set names of the commander are at most this long.
    static constexpr int32_t kDialogSetNameMax = 31;

    LobbyRules();
    ~LobbyRules() override;

    // ---- Overrides.
    bool IsCheckpointSavingEnabled() const override { return false; }
    // Only the local HUD hears it: the lobby's simulation never pauses.
    void Pause() override;
    bool ShouldSendRPCSimTick() const override;
    void SpareHook19() override { IgnoreNextPress(); }
    // The base's notice, then the player's lift goes down; a player who
    // joins that slot later gets an avatar of its own.
    void RemovePlayer(int32_t player) override;
    // A human of the set-up who has no avatar in this world yet (it joined
    // after the world started, or its slot reached this peer's set-up only
    // later) gets its avatar, pilot and bay mech as the start makes them,
    // so that every peer's lobby has every player's bay. Each tick asks it
    // of every slot.
    void AddPlayer(int32_t player) override;
    void OnTick(float dt) override;
    void OnLevelLoaded(const String& levelPath) override;
    void OnGameStarted() override;
    void OnGameEnding() override;
    Name GetDefaultCameraName() const override;
    void PublishSessionStats(const SetupData&) override {}
    bool StartGame(GameSession& session) override;
    void EndGame() override;
    void CreateInputStreams() override;
    void EnsureRootMission(Mission* rootMission, const SetupData& setup) override;
    void _CreatePlayer(int32_t team, const vec3& position, const quat& orientation, const PlayerSetupData& playerSetup,
                       int32_t teamSlot, RTTIPrototype* prototype, int32_t playerCount, int32_t playerIndex,
                       uint32_t difficulty, bool isLocal, Entity*& outEntity) override;

    // ---- Phases: exit of the current, the value, enter of the new one.
    void SetPhase(int32_t phase);
    int32_t GetPhase() const { return m_phase; }

    // ---- The lobby HUD's calls.
    void SetBattleStationMode(bool on);
    void SpeakMissionDescription(uint32_t map, uint32_t mission);
    void StopCommanderSpeech();
    // The local player's controller, marked to ignore its next press.
    LobbyPlayerController* IgnoreNextPress();
    uint32_t GetArrivalMap() const { return m_arrivalMap; }
    uint32_t GetArrivalMission() const { return m_arrivalMission; }
    bool IsFirstWin() const { return m_firstWin; }
    bool IsInSpace() const { return m_inSpace; }
    int32_t GetArrivalOutcome() const { return m_arrivalOutcome; }
    Entity* GetPlayerLobbyMech(int32_t player);
    WarChest& ShopWarChest() { return m_shopWarChest; }
    const LobbyRulesAttributes* Attributes() const;
    const DLCLobbyAttributes* ContentAttributes() const;

    // ---- The alarm.
    int32_t AlarmState() const { return m_alarmState; }
    int32_t AlarmCountdown() const { return m_alarmCountdown; }
    // Steps the alarm's state and answers the "launchstate" value.
    float UpdateAlarm();
    // The value of the "launchstate" parameter in an alarm state.
    static float LaunchStateValue(int32_t alarmState);

    // ---- Pure choices.
    // The climate for an arrival (map 0: none played).
    static LobbyClimate ChooseClimate(uint32_t map, uint32_t mission, bool won);
    // A stored climate from the set-up: outside 0 to 5 gives 0.
    static LobbyClimate StoredClimate(int32_t stored);
    // The commander's dialog set for a map's mission (the empty name when
    // the table has no entry); cut at kDialogSetNameMax characters.
    static Name MissionDialogSetName(const Array<Array<Name>>& table, uint32_t map, uint32_t mission);
    // The climate this lobby chose at its start; -1 before.
    int32_t Climate() const { return m_climate; }

private:
    void EnterStarting();
    void ExitStarting();
    void EnterRunning();
    void TickRunning();
    void ReadArrival();
    void GrantLoot();
    void RunLobbyScript();
    void UpdateAdvertisedMode();
    // The climate for the session's state (host, client, none).
    LobbyClimate ChooseSessionClimate(GameSession* session);
    void ApplyClimate(LobbyClimate climate, GameSession* session);
    void DressForSpace();
    void StartSoundGroups();
    void ReleaseSoundGroups();
    void StopAlarmSound();
    bool IsAlarmPlaying() const;
    LobbyPlayerController* LocalController();

    int32_t m_phase = kPhase_None;
    Font* m_largeFont = nullptr;
    Font* m_smallFont = nullptr;
    RsClumpInstance* m_playerClump = nullptr;
    RsClumpInstance* m_attributesClump = nullptr;
    RsClumpInstance* m_masterClump = nullptr;
    WarChest m_shopWarChest;
    LobbyRulesAttributesRef m_attributes;
    DLCLobbyAttributesRef m_contentAttributes;
    int32_t m_alarmState = 0;
    int32_t m_alarmCountdown = 0;
    int32_t m_alarmRiseTicks = kAlarmRiseTicks;
    int32_t m_alarmHoldTicks = kAlarmHoldTicks;
    SoundHandle m_alarmSound;
    int32_t m_launchParameter = -1;
    uint32_t m_arrivalMap = 0;
    uint32_t m_arrivalMission = 0;
    int32_t m_arrivalOutcome = 0;
    bool m_firstWin = false;
    bool m_inSpace = false;
    int32_t m_climate = -1;
    // The shop's stock is copied once per lobby level.
    bool m_shopCopied = false;
    // Slots whose avatar was made (or tried) for their present player.
    uint32_t m_madePlayers = 0;
};

// The current session's rules when they are lobby rules (or derive from
// them), else null.
LobbyRules* GetLobbyRules();

}  // namespace Yx
