// The game session's messages (21-48, immediate channel): the set-up of a
// match, each player's own data, teams and slots, readiness and the launch,
// and a party's matchmaking. Bodies in wire order as each class lists its
// fields; numbers little-endian, bytes and texts counted (capped on both
// sides), 64-bit ids low word first.
//
// Who may send each is checked once, by the receiving game session before a
// handler runs (the id table's authority column); handlers check the ranges
// of what the body names and read byte fields into fresh records applied
// only when the whole record read. Message 41 and 47 have their own headers.
// Threading: main thread.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/string.h"
#include "core/wstring.h"
#include "net/game_session.h"
#include "net/net_message.h"
#include "net/net_message_ids.h"

namespace Yx {

class SetupData;
class SessionManagerView;
class SessionParamsRecord;

// Caps of the byte fields.
inline constexpr uint32_t kNetMaxSetupBytes = 64 * 1024;
inline constexpr uint32_t kNetMaxRecordBytes = 16 * 1024;
inline constexpr uint32_t kNetMaxLevelIds = 4096;
// Seconds a match may be set to expire in.
inline constexpr float kNetMaxExpirySeconds = 3600.0f;

// The local player's data as its profile holds it.
struct LocalPlayerData {
    WString name;
    uint64_t guid = 0;
    Array<uint8_t> stats;    // the statistics list's byte form
    String options;          // the options record as text
    Array<uint8_t> extended; // the extended record's byte form
};
// Fills the local player's data; the base: the system's user name, nothing
// else. Answers the previous source.
using LocalPlayerSource = void (*)(LocalPlayerData& data);
LocalPlayerSource SetLocalPlayerSource(LocalPlayerSource source);

// Reads a received options text into the options record with its defaults
// and range checks, and answers the record's text as this side stores it;
// false refuses the text. The base keeps a text within the options cap.
using PlayerOptionsReader = bool (*)(const String& text, String& stored);
PlayerOptionsReader SetPlayerOptionsReader(PlayerOptionsReader reader);

// Makes the message of a session request (the game session's factory slot).
NetMessage* MakeSessionMessage(const SessionRequest& request);

class NetMsgSetupData : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_SetupData;
    NetMsgSetupData() : NetMessage(kId, kNetChannel_Immediate) {}
    NetMsgSetupData(const SetupData& data, uint32_t hostType, uint32_t joinType, uint32_t managerState);
    void Handle() override;
    Array<uint8_t> setup;
    uint32_t hostType = 0;
    uint32_t joinType = 0;
    uint32_t managerState = 0;

protected:
    bool Serialize(Stream& stream) override;
};

class NetMsgSetMap : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_SetMap;
    explicit NetMsgSetMap(uint32_t map = 0, uint8_t flag = 0)
        : NetMessage(kId, kNetChannel_Immediate), mapID(map), mapFlag(flag) {}
    void Handle() override;
    uint32_t mapID;
    uint8_t mapFlag;

protected:
    bool Serialize(Stream& stream) override;
};

// The player-data messages: fill set takes the local player's data (and the
// manager's game data and the installed level ids for the whole record).
class NetMsgPlayerInfo : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_PlayerInfo;
    NetMsgPlayerInfo() : NetMessage(kId, kNetChannel_Immediate, true) {}
    NetMsgPlayerInfo(bool fill, uint8_t firstContact, SessionManagerView* manager);
    void Handle() override;
    WString name;
    uint64_t guid = 0;
    Array<uint8_t> stats;
    String options;
    Array<uint8_t> gameData;
    Array<uint8_t> extended;
    Array<uint32_t> levelIDs;
    uint8_t firstContact = 0;

protected:
    bool Serialize(Stream& stream) override;
};

class NetMsgPlayerOptions : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_PlayerOptions;
    explicit NetMsgPlayerOptions(bool fill = false);
    void Handle() override;
    String options;

protected:
    bool Serialize(Stream& stream) override;
};

class NetMsgPlayerGUID : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_PlayerGUID;
    explicit NetMsgPlayerGUID(bool fill = false);
    void Handle() override;
    uint64_t guid = UINT64_MAX;

protected:
    bool Serialize(Stream& stream) override;
};

class NetMsgPlayerStats : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_PlayerStats;
    explicit NetMsgPlayerStats(bool fill = false);
    void Handle() override;
    Array<uint8_t> stats;

protected:
    bool Serialize(Stream& stream) override;
};

class NetMsgPlayerExtended : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_PlayerExtended;
    explicit NetMsgPlayerExtended(bool fill = false);
    void Handle() override;
    Array<uint8_t> extended;

protected:
    bool Serialize(Stream& stream) override;
};

class NetMsgTeamSettings : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_TeamSettings;
    NetMsgTeamSettings() : NetMessage(kId, kNetChannel_Immediate) {}
    NetMsgTeamSettings(const SessionParamsRecord& params, int32_t team);
    void Handle() override;
    uint32_t team = UINT32_MAX;
    Array<uint8_t> settings;

protected:
    bool Serialize(Stream& stream) override;
};

// Two words of a body (slot and kind, player and team, ...).
class NetMsgPairBase : public NetMessage {
public:
    NetMsgPairBase(uint8_t id, bool loopback, uint32_t first, uint32_t second)
        : NetMessage(id, kNetChannel_Immediate, loopback), first(first), second(second) {}
    uint32_t first;
    uint32_t second;

protected:
    bool Serialize(Stream& stream) override;
};

class NetMsgSetSlot : public NetMsgPairBase {
public:
    static constexpr uint8_t kId = kNetMsg_SetSlot;
    explicit NetMsgSetSlot(uint32_t player = 0, uint32_t kind = 0) : NetMsgPairBase(kId, false, player, kind) {}
    void Handle() override;
};

// One word of a body.
class NetMsgWordBase : public NetMessage {
public:
    NetMsgWordBase(uint8_t id, uint32_t value) : NetMessage(id, kNetChannel_Immediate), value(value) {}
    uint32_t value;

protected:
    bool Serialize(Stream& stream) override;
};

class NetMsgAIDifficulty : public NetMsgWordBase {
public:
    static constexpr uint8_t kId = kNetMsg_AIDifficulty;
    explicit NetMsgAIDifficulty(uint32_t difficulty = 0) : NetMsgWordBase(kId, difficulty) {}
    void Handle() override;
};

class NetMsgRequestTeam : public NetMsgPairBase {
public:
    static constexpr uint8_t kId = kNetMsg_RequestTeam;
    explicit NetMsgRequestTeam(uint32_t player = 0, uint32_t team = 0) : NetMsgPairBase(kId, false, player, team) {}
    void Handle() override;
};

class NetMsgAssignTeam : public NetMsgPairBase {
public:
    static constexpr uint8_t kId = kNetMsg_AssignTeam;
    explicit NetMsgAssignTeam(uint32_t player = 0, uint32_t team = 0) : NetMsgPairBase(kId, true, player, team) {}
    void Handle() override;
};

class NetMsgSwapTeams : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_SwapTeams;
    NetMsgSwapTeams(uint32_t a = 0, uint32_t teamB = 0, uint32_t b = 0, uint32_t teamA = 0)
        : NetMessage(kId, kNetChannel_Immediate, true), playerA(a), teamForB(teamB), playerB(b), teamForA(teamA) {}
    void Handle() override;
    uint32_t playerA;
    uint32_t teamForB;
    uint32_t playerB;
    uint32_t teamForA;

protected:
    bool Serialize(Stream& stream) override;
};

class NetMsgSetMute : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_SetMute;
    explicit NetMsgSetMute(uint32_t player = 0, uint8_t muted = 0)
        : NetMessage(kId, kNetChannel_Immediate), player(player), muted(muted) {}
    void Handle() override;
    uint32_t player;
    uint8_t muted;

protected:
    bool Serialize(Stream& stream) override;
};

class NetMsgFindSessions : public NetMsgPairBase {
public:
    static constexpr uint8_t kId = kNetMsg_FindSessions;
    explicit NetMsgFindSessions(uint32_t hostType = 0, uint32_t attempt = 0)
        : NetMsgPairBase(kId, false, hostType, attempt) {}
    void Handle() override;
};

// A message without a body.
class NetMsgEmptyBase : public NetMessage {
public:
    explicit NetMsgEmptyBase(uint8_t id) : NetMessage(id, kNetChannel_Immediate) {}

protected:
    bool Serialize(Stream&) override { return true; }
};

class NetMsgStopFind : public NetMsgEmptyBase {
public:
    static constexpr uint8_t kId = kNetMsg_StopFind;
    NetMsgStopFind() : NetMsgEmptyBase(kId) {}
    void Handle() override;
};

// A 64-bit session id.
class NetMsgSessionIdBase : public NetMessage {
public:
    NetMsgSessionIdBase(uint8_t id, uint64_t sessionId) : NetMessage(id, kNetChannel_Immediate), sessionID(sessionId) {}
    uint64_t sessionID;

protected:
    bool Serialize(Stream& stream) override;
};

class NetMsgNewSession : public NetMsgSessionIdBase {
public:
    static constexpr uint8_t kId = kNetMsg_NewSession;
    explicit NetMsgNewSession(uint64_t sessionId = 0) : NetMsgSessionIdBase(kId, sessionId) {}
    void Handle() override;
};

class NetMsgSetExpiration : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_SetExpiration;
    explicit NetMsgSetExpiration(float seconds = 0.0f) : NetMessage(kId, kNetChannel_Immediate, true), seconds(seconds) {}
    void Handle() override;
    float seconds;

protected:
    bool Serialize(Stream& stream) override;
};

class NetMsgMatchExpired : public NetMsgEmptyBase {
public:
    static constexpr uint8_t kId = kNetMsg_MatchExpired;
    NetMsgMatchExpired() : NetMsgEmptyBase(kId) {}
    void Handle() override;
};

class NetMsgJoinFailed : public NetMsgSessionIdBase {
public:
    static constexpr uint8_t kId = kNetMsg_JoinFailed;
    explicit NetMsgJoinFailed(uint64_t sessionId = 0) : NetMsgSessionIdBase(kId, sessionId) {}
    void Handle() override;
};

class NetMsgMutateType : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_MutateType;
    NetMsgMutateType() : NetMessage(kId, kNetChannel_Immediate) {}
    NetMsgMutateType(uint32_t hostType, uint8_t singleTeam, const SetupData& data);
    void Handle() override;
    uint32_t hostType = 0;
    uint8_t singleTeam = 0;
    Array<uint8_t> setup;

protected:
    bool Serialize(Stream& stream) override;
};

class NetMsgReady : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_Ready;
    explicit NetMsgReady(uint8_t ready = 0) : NetMessage(kId, kNetChannel_Immediate), ready(ready) {}
    void Handle() override;
    uint8_t ready;

protected:
    bool Serialize(Stream& stream) override;
};

class NetMsgPreLaunch : public NetMsgWordBase {
public:
    static constexpr uint8_t kId = kNetMsg_PreLaunch;
    explicit NetMsgPreLaunch(uint32_t flags = 0) : NetMsgWordBase(kId, flags) {}
    void Handle() override;
};

class NetMsgLaunch : public NetMsgPairBase {
public:
    static constexpr uint8_t kId = kNetMsg_Launch;
    // The launch flags a launch keeps.
    static constexpr uint32_t kKnownFlags =
        kLaunch_Police | kLaunch_ForceRelay | kLaunch_SyncTracing | kLaunch_Voice | kLaunch_Telemetry |
        kLaunch_HostInputDelay;
    explicit NetMsgLaunch(uint32_t inputDelay = 0, uint32_t flags = 0)
        : NetMsgPairBase(kId, false, inputDelay, flags) {}
    void Handle() override;
};

class NetMsgStartNDSim : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_StartNDSim;
    explicit NetMsgStartNDSim(uint8_t compact = 0) : NetMessage(kId, kNetChannel_Immediate), compactPlayers(compact) {}
    void Handle() override;
    uint8_t compactPlayers;

protected:
    bool Serialize(Stream& stream) override;
};

class NetMsgSeed : public NetMsgWordBase {
public:
    static constexpr uint8_t kId = kNetMsg_Seed;
    explicit NetMsgSeed(uint32_t seed = 0) : NetMsgWordBase(kId, seed) {}
    void Handle() override;
};

// The receiving game session's authority check (the id table's column) of
// a message from another peer: false, with one warning naming the id and
// the sender, when the sender may not send it.
bool PermitsSessionMessage(const GameSession& session, const NetMessage& message);

}  // namespace Yx
