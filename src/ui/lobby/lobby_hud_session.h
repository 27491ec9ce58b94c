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

namespace Yx {

struct SetupLoadout;

class LobbyHudSession {
public:
    virtual ~LobbyHudSession() = default;

    // The current game session's local player index; -1 without one.
    virtual int32_t LocalPlayerIndex();
    // The local player is the session's host or its relay.
    virtual bool IsLocalHostOrRelay();
    // The session's default map and mission; false when it offers none.
    virtual bool PickDefaultMission(uint32_t& map, uint32_t& mission);
    // Stores the offered mission in the game data (as messages once the
    // session is live).
    virtual void SetMap(uint32_t map) {}
    virtual void SetMission(uint32_t mission) {}
    // Tells every peer the mission shown on the mission screen.
    virtual void SendSetMapDisplay(uint32_t map, uint32_t mission, bool refresh) {}
    // Asks the host to lock or release a station of the local player.
    virtual void SendRequestStationLock(int32_t station, bool lock) {}
    // The host's lock state of a station for player (-1: nobody).
    virtual void SendLockStation(int32_t station, bool lock, int32_t player) {}
    // Whether the lobby HUD may start changing modes, asked each frame
    // until it may (frames: its updates so far). The session manager's
    // lobby start count allows them through the HUD itself when it runs;
    // until then the HUD's own tenth update stands in for its tenth tick.
    virtual bool AllowModeChanges(int32_t frames) { return frames >= kLobbyStartFrames; }
    static constexpr int32_t kLobbyStartFrames = 10;
    // The game-layer session already sent this visit's intro.
    virtual bool IntroFlag() { return false; }
    // The game data's selected map and mission (0: none).
    virtual uint32_t SelectedMap() { return 0; }
    virtual uint32_t SelectedMission() { return 0; }
    // The local player's loadout (with its outfit) in the set-up; false
    // without a session or a slot.
    virtual bool LocalSetupLoadout(SetupLoadout& out);
    // Asks every peer to start the local avatar's intro (its lift up).
    virtual void SendPlayIntro(int32_t localPlayer);
    // The profile's loot records of the last mission are emptied, and its
    // extended data's played-content flag set (the profile's to fill).
    virtual void ClearProfileLoot() {}
    virtual void SetPlayedContentIntro() {}
};

// Never null (the defaults when none); Set answers the previous (null:
// none).
LobbyHudSession& GetLobbyHudSession();
LobbyHudSession* SetLobbyHudSession(LobbyHudSession* session);

}  // namespace Yx
