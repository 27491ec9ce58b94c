// The identifiers of every network message, in one table: per registration
// key the wire id, the class name for logs, the class's channel and
// loopback, and who may send it.
//
// Identifiers 1-20 are the session layer's, 21-48 the game session's, 49-68
// the game lobby's, 128-133 the lock-step simulation's and chat, 134-139
// gameplay calls, 141 the join's compatibility check; 69-127, 140 and
// 142-255 are not used. The four pump keys 17-20
// all carry the wire id 17.
//
// Authority is enforced once, by the receiving session: the network session
// for the System channel, the game session for the others; handlers do not
// decide it again, except the rows marked kNetAuth_Handler, whose rule
// needs more than the sender.
#pragma once
#include <cstdint>

namespace Yx {

enum NetMessageId : uint8_t {
    kNetMsg_PartyIDRequest = 1,
    kNetMsg_PartyIDResponse = 2,
    kNetMsg_Welcome = 3,
    kNetMsg_PeerInfo = 4,
    kNetMsg_RelayRequest = 5,
    kNetMsg_Relay = 6,
    kNetMsg_RemoveRelayedPlayer = 7,
    kNetMsg_Introduction = 8,
    kNetMsg_Register = 9,
    kNetMsg_PoliceReport = 10,
    kNetMsg_ArbitrationRequest = 11,
    kNetMsg_ArbitrationResponse = 12,
    kNetMsg_MigrateHost = 13,
    kNetMsg_GUIDUpdate = 14,
    kNetMsg_JoinType = 15,
    kNetMsg_Voice = 16,
    kNetMsg_PumpSynchronized = 17,
    kNetMsg_PumpImmediate = 18,
    kNetMsg_PumpSystem = 19,
    kNetMsg_PumpUnreliable = 20,
    kNetMsg_SetupData = 21,
    kNetMsg_SetMap = 22,
    kNetMsg_PlayerInfo = 23,
    kNetMsg_PlayerOptions = 24,
    kNetMsg_PlayerGUID = 25,
    kNetMsg_PlayerStats = 26,
    kNetMsg_PlayerExtended = 27,
    kNetMsg_TeamSettings = 28,
    kNetMsg_SetSlot = 29,
    kNetMsg_AIDifficulty = 30,
    kNetMsg_RequestTeam = 31,
    kNetMsg_AssignTeam = 32,
    kNetMsg_SwapTeams = 33,
    kNetMsg_SetMute = 34,
    kNetMsg_FindSessions = 35,
    kNetMsg_StopFind = 36,
    kNetMsg_NewSession = 37,
    kNetMsg_SetExpiration = 38,
    kNetMsg_MatchExpired = 39,
    kNetMsg_JoinFailed = 40,
    kNetMsg_ExitMatch = 41,
    kNetMsg_MutateType = 42,
    kNetMsg_Ready = 43,
    kNetMsg_PreLaunch = 44,
    kNetMsg_Launch = 45,
    kNetMsg_StartNDSim = 46,
    kNetMsg_InputDelay = 47,
    kNetMsg_Seed = 48,
    kNetMsg_PublicizeMatch = 49,
    kNetMsg_SetMapDisplay = 50,
    kNetMsg_SetGameMap = 51,
    kNetMsg_SetMission = 52,
    kNetMsg_MechLegs = 53,
    kNetMsg_MechChassis = 54,
    kNetMsg_MechPaintJob = 55,
    kNetMsg_MechWeapon = 56,
    kNetMsg_MechEmplacement = 57,
    kNetMsg_DriverHat = 58,
    kNetMsg_DriverHead = 59,
    kNetMsg_DriverJacket = 60,
    kNetMsg_PatchVersion = 61,
    kNetMsg_ReadyToDeploy = 62,
    kNetMsg_ActivateMission = 63,
    kNetMsg_CancelMission = 64,
    kNetMsg_TimedLaunch = 65,
    kNetMsg_StopTimedLaunch = 66,
    kNetMsg_Relaunch = 67,
    kNetMsg_SyncLoadout = 68,
    kNetMsg_Checksum = 128,
    kNetMsg_Desync = 129,
    kNetMsg_Input = 130,
    kNetMsg_SyncRequest = 131,
    kNetMsg_SyncResponse = 132,
    kNetMsg_TextChat = 133,
    kNetMsg_RPCSimTick = 134,
    kNetMsg_ForcePosition = 135,
    kNetMsg_RequestStationLock = 136,
    kNetMsg_LockStation = 137,
    kNetMsg_PlayIntro = 138,
    kNetMsg_EndIntro = 139,
    kNetMsg_CompatValues = 141,
};

// Who may send a message.
enum NetAuthority : uint8_t {
    // The receiving session's host or host candidate, or the local echo of
    // a message this peer sent as host.
    kNetAuth_Host,
    // A player sends it, the host re-sends it to everyone, and it is applied
    // only when the host's copy arrives.
    kNetAuth_HostRelay,
    // Any sender; the handler acts only for the sender's own player slot
    // (its sender index, never an index or id from the body).
    kNetAuth_OwnSlot,
    // Any sender, session-wide by design; the handler checks every index and
    // id of the body.
    kNetAuth_Any,
    // Checked by the handler by the row's rule: these arrive before the
    // sender has a player index, or need more than the sender.
    kNetAuth_Handler,
};

struct NetMessageRow {
    uint8_t key;
    uint8_t wireId;
    const char* className;
    uint8_t channel;  // NetChannel
    bool loopback;
    NetAuthority authority;
    // The handler's rule (kNetAuth_Handler) or a note; empty otherwise.
    const char* rule;
};

// The row of a registration key, or null for a key without a message.
const NetMessageRow* FindNetMessageRow(uint8_t key);
// Every row, in key order.
const NetMessageRow* NetMessageRows(uint32_t& count);
// The class name of a key for logs; "unknown" without a row.
const char* NetMessageName(uint8_t key);

}  // namespace Yx
