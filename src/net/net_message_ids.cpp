/*
 * Lists the session layer's messages in one constant table and finds a row by its key. Lookup
 * computes the index from the key instead of searching, which works only while the rows keep their
 * order: 68 low keys, then 12 from 128, then one last row. A compile-time check holds the table to
 * that layout. The rows only describe who may send a message; nothing here enforces it.
 */
#include "net/net_message_ids.h"

#include "net/net_message.h"  // NetChannel

namespace Yx {

namespace {

// The first number is the key and runs without repeats; the second is shared by the four pumps,
// which all carry 17 under keys 17 to 20. Every kNetAuth_Handler row states its condition in the
// last text. Elsewhere that text is empty, except in row 31, which narrows kNetAuth_OwnSlot. A new
// message must go in at its key's place, and a key outside the present ranges also needs changes
// in RowsInKeyOrder and FindNetMessageRow.
constexpr NetMessageRow kRows[] = {
    {1, 1, "NetMsgPartyIDRequest", kNetChannel_System, false, kNetAuth_Handler,
     "only on the connection to the host, while joining"},
    {2, 2, "NetMsgPartyIDResponse", kNetChannel_System, false, kNetAuth_Handler,
     "host side only, on a connection with an open party request and no peer"},
    {3, 3, "NetMsgWelcome", kNetChannel_System, false, kNetAuth_Handler,
     "only while joining, once, from the connection to the host"},
    {4, 4, "NetMsgPeerInfo", kNetChannel_System, false, kNetAuth_Host, ""},
    {5, 5, "NetMsgRelayRequest", kNetChannel_System, false, kNetAuth_Handler, "host side only"},
    {6, 6, "NetMsgRelay", kNetChannel_System, false, kNetAuth_Host, ""},
    {7, 7, "NetMsgRemoveRelayedPlayer", kNetChannel_System, false, kNetAuth_Host, ""},
    {8, 8, "NetMsgIntroduction", kNetChannel_System, false, kNetAuth_Handler,
     "index in range, slot free or the same connection, GUID equal to the connection's user"},
    {9, 9, "NetMsgRegister", kNetChannel_System, false, kNetAuth_OwnSlot, ""},
    {10, 10, "NetMsgPoliceReport", kNetChannel_System, false, kNetAuth_OwnSlot, ""},
    {11, 11, "NetMsgArbitrationRequest", kNetChannel_System, false, kNetAuth_Host, ""},
    {12, 12, "NetMsgArbitrationResponse", kNetChannel_System, false, kNetAuth_OwnSlot, ""},
    {13, 13, "NetMsgMigrateHost", kNetChannel_System, false, kNetAuth_Handler,
     "the candidate, or a present peer once the host has left"},
    {14, 14, "NetMsgGUIDUpdate", kNetChannel_System, false, kNetAuth_Host, ""},
    {15, 15, "NetMsgJoinType", kNetChannel_System, false, kNetAuth_Host, ""},
    {16, 16, "NetMsgVoice", kNetChannel_Unreliable, false, kNetAuth_Any, ""},
    {17, 17, "NetMsgPumpSynchronized", kNetChannel_Synchronized, false, kNetAuth_Any, ""},
    {18, 17, "NetMsgPumpImmediate", kNetChannel_Immediate, false, kNetAuth_Any, ""},
    {19, 17, "NetMsgPumpSystem", kNetChannel_System, false, kNetAuth_Any, ""},
    {20, 17, "NetMsgPumpUnreliable", kNetChannel_Unreliable, false, kNetAuth_Any, ""},
    {21, 21, "NetMsgSetupData", kNetChannel_Immediate, false, kNetAuth_Host, ""},
    {22, 22, "NetMsgSetMap", kNetChannel_Immediate, false, kNetAuth_Any, ""},
    {23, 23, "NetMsgPlayerInfo", kNetChannel_Immediate, true, kNetAuth_OwnSlot, ""},
    {24, 24, "NetMsgPlayerOptions", kNetChannel_Immediate, true, kNetAuth_OwnSlot, ""},
    {25, 25, "NetMsgPlayerGUID", kNetChannel_Immediate, true, kNetAuth_OwnSlot, ""},
    {26, 26, "NetMsgPlayerStats", kNetChannel_Immediate, true, kNetAuth_OwnSlot, ""},
    {27, 27, "NetMsgPlayerExtended", kNetChannel_Immediate, true, kNetAuth_OwnSlot, ""},
    {28, 28, "NetMsgTeamSettings", kNetChannel_Immediate, false, kNetAuth_Host, ""},
    {29, 29, "NetMsgSetSlot", kNetChannel_Immediate, false, kNetAuth_Host, ""},
    {30, 30, "NetMsgAIDifficulty", kNetChannel_Immediate, false, kNetAuth_Any, ""},
    {31, 31, "NetMsgRequestTeam", kNetChannel_Immediate, false, kNetAuth_OwnSlot, "a non-host only for its own player"},
    {32, 32, "NetMsgAssignTeam", kNetChannel_Immediate, true, kNetAuth_Host, ""},
    {33, 33, "NetMsgSwapTeams", kNetChannel_Immediate, true, kNetAuth_Host, ""},
    {34, 34, "NetMsgSetMute", kNetChannel_Immediate, false, kNetAuth_OwnSlot, ""},
    {35, 35, "NetMsgFindSessions", kNetChannel_Immediate, false, kNetAuth_Host, ""},
    {36, 36, "NetMsgStopFind", kNetChannel_Immediate, false, kNetAuth_Any, ""},
    {37, 37, "NetMsgNewSession", kNetChannel_Immediate, false, kNetAuth_Host, ""},
    {38, 38, "NetMsgSetExpiration", kNetChannel_Immediate, true, kNetAuth_Host, ""},
    {39, 39, "NetMsgMatchExpired", kNetChannel_Immediate, false, kNetAuth_Host, ""},
    {40, 40, "NetMsgJoinFailed", kNetChannel_Immediate, false, kNetAuth_Any, ""},
    {41, 41, "NetMsgExitMatch", kNetChannel_Immediate, false, kNetAuth_Host, ""},
    {42, 42, "NetMsgMutateType", kNetChannel_Immediate, false, kNetAuth_Host, ""},
    {43, 43, "NetMsgReady", kNetChannel_Immediate, false, kNetAuth_OwnSlot, ""},
    {44, 44, "NetMsgPreLaunch", kNetChannel_Immediate, false, kNetAuth_Host, ""},
    {45, 45, "NetMsgLaunch", kNetChannel_Immediate, false, kNetAuth_Host, ""},
    {46, 46, "NetMsgStartNDSim", kNetChannel_Immediate, false, kNetAuth_Host, ""},
    {47, 47, "NetMsgInputDelay", kNetChannel_Immediate, false, kNetAuth_OwnSlot, ""},
    {48, 48, "NetMsgSeed", kNetChannel_Immediate, false, kNetAuth_Host, ""},
    {49, 49, "NetMsgPublicizeMatch", kNetChannel_Immediate, false, kNetAuth_Host, ""},
    {50, 50, "NetMsgSetMapDisplay", kNetChannel_Immediate, true, kNetAuth_Any, ""},
    {51, 51, "NetMsgSetGameMap", kNetChannel_Immediate, true, kNetAuth_HostRelay, ""},
    {52, 52, "NetMsgSetMission", kNetChannel_Immediate, true, kNetAuth_HostRelay, ""},
    {53, 53, "NetMsgMechLegs", kNetChannel_Immediate, false, kNetAuth_HostRelay, ""},
    {54, 54, "NetMsgMechChassis", kNetChannel_Immediate, false, kNetAuth_HostRelay, ""},
    {55, 55, "NetMsgMechPaintJob", kNetChannel_Immediate, false, kNetAuth_HostRelay, ""},
    {56, 56, "NetMsgMechWeapon", kNetChannel_Immediate, false, kNetAuth_HostRelay, ""},
    {57, 57, "NetMsgMechEmplacement", kNetChannel_Immediate, false, kNetAuth_HostRelay, ""},
    {58, 58, "NetMsgDriverHat", kNetChannel_Immediate, false, kNetAuth_HostRelay, ""},
    {59, 59, "NetMsgDriverHead", kNetChannel_Immediate, false, kNetAuth_HostRelay, ""},
    {60, 60, "NetMsgDriverJacket", kNetChannel_Immediate, false, kNetAuth_HostRelay, ""},
    {61, 61, "NetMsgPatchVersion", kNetChannel_Immediate, false, kNetAuth_Host, ""},
    {62, 62, "NetMsgReadyToDeploy", kNetChannel_Immediate, false, kNetAuth_OwnSlot, ""},
    {63, 63, "NetMsgActivateMission", kNetChannel_Immediate, false, kNetAuth_Any, ""},
    {64, 64, "NetMsgCancelMission", kNetChannel_Immediate, false, kNetAuth_Any, ""},
    {65, 65, "NetMsgTimedLaunch", kNetChannel_Immediate, false, kNetAuth_HostRelay, ""},
    {66, 66, "NetMsgStopTimedLaunch", kNetChannel_Immediate, false, kNetAuth_HostRelay, ""},
    {67, 67, "NetMsgRelaunch", kNetChannel_Immediate, false, kNetAuth_HostRelay, ""},
    {68, 68, "NetMsgSyncLoadout", kNetChannel_Immediate, false, kNetAuth_Host, ""},
    {128, 128, "NetMsgChecksum", kNetChannel_Synchronized, false, kNetAuth_OwnSlot, ""},
    {129, 129, "NetMsgDesync", kNetChannel_Synchronized, false, kNetAuth_OwnSlot, ""},
    {130, 130, "NetMsgInput", kNetChannel_Synchronized, false, kNetAuth_OwnSlot, ""},
    {131, 131, "NetMsgSyncRequest", kNetChannel_Immediate, false, kNetAuth_Host, ""},
    {132, 132, "NetMsgSyncResponse", kNetChannel_Immediate, false, kNetAuth_Handler,
     "only while a request for that player is open"},
    {133, 133, "NetMsgTextChat", kNetChannel_Synchronized, false, kNetAuth_OwnSlot, ""},
    {134, 134, "NetMsgRPCSimTick", kNetChannel_Unreliable, false, kNetAuth_OwnSlot, ""},
    {135, 135, "NetMsgForcePosition", kNetChannel_Immediate, false, kNetAuth_OwnSlot, ""},
    {136, 136, "NetMsgRequestStationLock", kNetChannel_Immediate, false, kNetAuth_Handler, "host side only"},
    {137, 137, "NetMsgLockStation", kNetChannel_Immediate, false, kNetAuth_Handler,
     "a grant only from the host; a release from the host or the holder"},
    {138, 138, "NetMsgPlayIntro", kNetChannel_Immediate, false, kNetAuth_OwnSlot, ""},
    {139, 139, "NetMsgEndIntro", kNetChannel_Immediate, false, kNetAuth_OwnSlot, ""},
    {141, 141, "NetMsgCompatValues", kNetChannel_System, false, kNetAuth_Handler,
     "only on a join's link, before the welcome: the joiner's to the host, the host's to the joiner"},
};

// Low keys start at 1, so the last of them, 68, is also their count. The loop expects key i + 1 up
// to index 67, then 128 at index 68 and 139 at index 79. It stops before the last row, because the
// formula would ask for 140 there while the row has 141.
constexpr bool RowsInKeyOrder() {
    constexpr uint32_t kLowCount = kNetMsg_SyncLoadout;
    constexpr uint32_t kHighCount = kNetMsg_EndIntro - kNetMsg_Checksum + 1;
    constexpr uint32_t kCount = sizeof kRows / sizeof kRows[0];
    for (uint32_t i = 0; i + 1 < kCount; ++i)
        if (kRows[i].key != (i < kLowCount ? i + 1 : kNetMsg_Checksum + (i - kLowCount)))
            return false;
    // The total must be 68 + 12 + 1 = 81, so a missing or surplus row fails even if the others are
    // in order. The last row, which the loop left out, is tested here.
    return kCount == kLowCount + kHighCount + 1 && kRows[kCount - 1].key == kNetMsg_CompatValues;
}
// Stops the build when a row is misplaced; without it FindNetMessageRow would quietly return the
// row of another message.
static_assert(RowsInKeyOrder(), "one row per key, in key order");

}  // namespace

// Answers null for keys in the gaps: 0, 69 to 127, 140 and everything above 141. The pointer is
// into a constant table, so it stays valid for the whole run and nobody frees it.
const NetMessageRow* FindNetMessageRow(uint8_t key) {
    // Rows are in key order: 1-68 from index 0, 128-139 from index 68, then
    // the join's check.
    constexpr uint32_t kLowLast = kNetMsg_SyncLoadout;
    // The lower bound keeps key 0 from indexing before the table. Key 5 gives index 4 and key 68
    // gives index 67.
    if (key >= 1 && key <= kLowLast)
        return &kRows[key - 1];
    // The high block starts right after the low one, at index 68, so key 130 gives 68 + 2 = 70 and
    // key 139 gives 79.
    if (key >= kNetMsg_Checksum && key <= kNetMsg_EndIntro)
        return &kRows[kLowLast + (key - kNetMsg_Checksum)];
    // Stands apart because 140 has no row: continuing the formula above would give index 81, one
    // past the end. The row is found as the last one, so it must stay last.
    if (key == kNetMsg_CompatValues)
        return &kRows[sizeof kRows / sizeof kRows[0] - 1];
    return nullptr;
}

// For callers that walk the whole table. An index here is not a key: index 68 holds key 128, so
// read the key from the row.
const NetMessageRow* NetMessageRows(uint32_t& count) {
    count = uint32_t(sizeof kRows / sizeof kRows[0]);
    return kRows;
}

// Never null, so the result can go straight into a log line, as NetMessage::CreateFrom does when
// it drops a message. That call passes the identifier byte from the wire, so a pump is logged
// under the name of row 17 whichever channel it came on.
const char* NetMessageName(uint8_t key) {
    const NetMessageRow* row = FindNetMessageRow(key);
    return row != nullptr ? row->className : "unknown";
}

}  // namespace Yx
