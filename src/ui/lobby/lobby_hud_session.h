// LobbyHudSession: what the lobby HUD asks of the session and the lobby's
// network messages. The defaults use what exists (the current game session,
// the lobby rules' default mission, the avatar's intro message); the
// mission offer's storage and display messages, the station locks, the
// game-layer session's intro flag and the game data's selected mission
// are the game session's to fill, as the profile's loot records and its
// played-content flag are the profile's: they do nothing (answer 0 or
// false) until filled. Tests install recorders. Main thread only.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/vec3.h"
#include "core/wstring.h"
#include "game/mechs/data/mech_item.h"

namespace Yx {

class DriverOutfit;
class Loadout;

// What the lobby HUD shows of the game-layer session's record: the
// selected mission, the one on the mission screen and the deploy
// countdown (seconds; negative: none).
struct LobbyGameView {
    uint32_t selectedMap = 0;
    uint32_t missionId = 0;
    int32_t launchingPlayer = -1;
    uint32_t displayMap = 0;
    uint32_t displayMission = 0;
    float launchCountdown = -1.0f;
};

// One reward of a regiment reward row: an item's LootID (-1 none) and the
// two amounts.
struct LobbyReward {
    int32_t item = -1;
    int32_t cash = 0;
    int32_t xp = 0;
};

class LobbyHudSession {
public:
    virtual ~LobbyHudSession() = default;

    // The current game session's local player index; -1 without one.
    virtual int32_t LocalPlayerIndex();
    // The local player is the session's host or its relay.
    virtual bool IsLocalHostOrRelay();
    // The session's default map and mission; false when it offers none.
    virtual bool PickDefaultMission(uint32_t& map, uint32_t& mission);
    // Stores the offered mission in the game data (the game-layer
    // session's choice, sent as its messages once the session is live).
    virtual void SetMap(uint32_t map);
    virtual void SetMission(uint32_t mission);
    // Tells every peer the mission shown on the mission screen (message
    // 50, delivered here too). Without a network session the stand-in
    // stores it in this peer's record and tells the lobby HUD.
    virtual void SendSetMapDisplay(uint32_t map, uint32_t mission, bool refresh);
    // Asks the host to lock or release a station of the local player
    // (message 136). Without a network session this peer is the host: the
    // stand-in grants or releases it at once.
    virtual void SendRequestStationLock(int32_t station, bool lock);
    // The host's lock state of a station for player (-1: nobody; message
    // 137); the stand-in applies it to this peer's record and HUD.
    virtual void SendLockStation(int32_t station, bool lock, int32_t player);
    // Whether the lobby HUD may start changing modes, asked each frame
    // until it may (frames: its updates so far). The session manager's
    // lobby start count allows them through the HUD itself when it runs;
    // until then the HUD's own tenth update stands in for its tenth tick.
    virtual bool AllowModeChanges(int32_t frames) { return frames >= kLobbyStartFrames; }
    static constexpr int32_t kLobbyStartFrames = 10;
    // The game-layer session already sent this visit's intro (its flag of
    // the visit is the game-layer session's to keep).
    virtual bool IntroFlag() { return false; }
    // The game data's selected map and mission (0: none).
    virtual uint32_t SelectedMap();
    virtual uint32_t SelectedMission();
    // The local player's loadout and outfit in the set-up; each false
    // without a session, a slot or one in the slot's record.
    virtual bool LocalSetupLoadout(Loadout& out);
    virtual bool LocalSetupOutfit(DriverOutfit& out);
    // Asks every peer to start the local avatar's intro (its lift up).
    virtual void SendPlayIntro(int32_t localPlayer);
    // Sends a lobby fitting message (bay::FittingMessage 53-60) for player:
    // field is the inventory slot (56) or emplacement class (57), item the
    // LootID (-1 empties). The game-layer session sends it to the host,
    // which orders it for every peer; until then the stand-in fits the
    // local player's bay mech or pilot directly.
    virtual void SendFitting(int32_t message, int32_t player, int32_t field, int32_t item);
    // The profile's loot records of the last mission are emptied, and its
    // extended data's played-content flag set (the profile's to fill).
    virtual void ClearProfileLoot() {}
    virtual void SetPlayedContentIntro() {}

    // ---- Stations, readiness and launch.
    // The current session holds its rules and runs without a lock-step
    // gateway.
    virtual bool IsInLobby();
    // Players of the session's network session (1 without one) and whether
    // the game has more than one.
    virtual int32_t NetworkPlayerCount();
    virtual bool IsMultiplayerGame();
    // The player holding station (-1 free); -2 without the game record.
    virtual int32_t StationHolder(int32_t station);
    // Every lock of player goes (-1: all).
    virtual void ReleaseStations(int32_t player);
    // The players of the set-up's table: count, and one slot's name, human
    // kind and ready flag; false outside the table.
    virtual int32_t PlayerSlotCount();
    virtual bool PlayerSlot(int32_t slot, WString& name, bool& human, bool& ready);
    // The experience in a slot's progress record; false without one.
    virtual bool PlayerExperience(int32_t slot, uint32_t& xp);
    // The game-layer record; false without one.
    virtual bool ReadGameView(LobbyGameView& out);
    // The set-up's mission (map, mission); false without a session.
    virtual bool SetupMission(uint32_t& map, uint32_t& mission);
    // Offered in the local lobby (the session's judge); false without one.
    virtual bool IsMissionUnlocked(uint32_t map, uint32_t mission);
    // Moves the local player's avatar on every peer (NetMsgForcePosition).
    virtual void SendForcePosition(int32_t player, const vec3& position, float facingDegrees);
    // The ready, mission and map-display messages (62, 63, 64, 50): the
    // game-layer session's lobby messages; without a network session the
    // stand-ins apply them to this peer's record at once.
    virtual void SendReadyToDeploy(int32_t player);
    virtual void SendActivateMission(uint32_t map, uint32_t mission) {}
    virtual void SendCancelMission() {}
    virtual void SetSelection(uint32_t map, uint32_t mission);
    virtual void RequestRelaunch();
    virtual bool IsPlayerReadyToDeploy(int32_t player);
    // The session is searching for players (or waits as a public game) and
    // the local player transmits voice.
    virtual bool IsSearching();
    virtual bool IsTransmittingVoice();
    // The application runs offline (games without a network host type).
    virtual bool IsOfflineMode() { return false; }
    // The platform user is logged on.
    virtual bool IsLoggedOn();
    // Quits the current session (Exit): the gateway's unpause and quit,
    // or the deferred quit without one.
    virtual void QuitSession();

    // ---- The profile's records (the profile's to fill; until then a
    // tutorial is remembered for the process and the rest is empty).
    virtual bool IsTutorialCompleted(const char* name);
    virtual void MarkTutorialCompleted(const char* name);
    virtual bool PlayedBeach() { return false; }
    virtual uint32_t GateValue(uint32_t key) { return 0; }
    // The items listed under "Loot" in the last loot record.
    virtual void LastLootItems(Array<MechItemRef>& out) {}
    // The regiment: refreshed, its leaderboard request pending, and the
    // reward rows of table which (0 or 1).
    virtual void RefreshRegiment() {}
    virtual bool RegimentRequestPending() { return false; }
    virtual void RewardRows(int32_t which, Array<Array<LobbyReward>>& out) {}
    // The regiment and personal challenge records differ from their
    // last-shown copies.
    virtual bool RegimentChallengeChanged() { return false; }
    virtual bool PersonalChallengeChanged() { return false; }
    // The leaderboard row entry's mech and outfit, once the board's rows
    // are read; false otherwise. Its player's name likewise.
    virtual bool LeaderboardEntry(int32_t entry, Loadout& loadout, DriverOutfit& outfit);
    virtual bool LeaderboardEntryName(int32_t entry, WString& name) { return false; }
    // Stores the extended data into the profile's pending save record
    // under the profile's lock.
    virtual void StoreExtendedProfile();
};

// Never null (the defaults when none); Set answers the previous (null:
// none).
LobbyHudSession& GetLobbyHudSession();
LobbyHudSession* SetLobbyHudSession(LobbyHudSession* session);

}  // namespace Yx
