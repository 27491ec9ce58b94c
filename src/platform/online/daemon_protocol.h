// The online daemon's wire protocol, shared by the daemon and its clients.
//
// A connection carries frames both ways: a u32 length (of what follows,
// 1 to kDaemonMaxFrameBytes), then a u8 kind and the kind's fields, every
// integer little-endian, moved through a core Stream. Texts and arrays are a
// u32 count and their elements; a reader checks every count against the
// bytes left in the frame and a cap before it sizes anything, and refuses a
// frame with bytes left over. The first frame of a connection is its hello,
// which carries the protocol version.
//
// Most frames are one DaemonFrame: a kind and the subset of the generic
// fields the kind's layout names, so that one Serialize writes and reads
// them all. Events and the lobby listing have records of their own.
//
// The daemon and its clients speak it over loopback addresses only; of the
// roles, only a controller's hello carries a credential.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/string.h"
#include "platform/online/online_event.h"
#include "platform/online/online_types.h"

namespace Yx {

class Stream;

inline constexpr uint32_t kDaemonProtocolVersion = 1;
// A frame's fields beyond a whole packet: the kind, the sender and channel,
// counts.
inline constexpr uint32_t kDaemonFrameOverheadBytes = 64;
// The most a frame's length may say [bytes].
inline constexpr uint32_t kDaemonMaxFrameBytes = kP2PMaxPacketBytes + kDaemonFrameOverheadBytes;
// The longest text field (names, lobby keys and values) [bytes].
inline constexpr uint32_t kDaemonMaxTextBytes = 64 * 1024;

enum DaemonFrameKind : uint8_t {
    // ---- From a client
    kDF_Hello = 1,  // number = version, small = DaemonRole, a = account number, key = persona name (UTF-8) or,
                    // for a controller, the daemon's controller credential
    // Calls of a user; each answered by one kDF_Reply unless marked "no reply".
    kDF_SendPacket = 10,        // a = to, small = P2PSend, number = channel, bytes (no reply)
    kDF_AcceptSession = 11,     // a = peer
    kDF_CloseSession = 12,      // a = peer
    kDF_CancelCall = 13,        // a = call; value 1 when the hub still held its result
    kDF_FriendName = 14,        // a = user; text
    kDF_CreateLobby = 20,       // small = LobbyType, number = member limit; value = call
    kDF_JoinLobby = 21,         // a = lobby; value = call
    kDF_LeaveLobby = 22,        // a = lobby (no reply)
    kDF_InviteToLobby = 23,     // a = lobby, b = invitee
    kDF_LobbyOwner = 24,        // a = lobby
    kDF_SetLobbyOwner = 25,     // a = lobby, b = user
    kDF_SetLobbyLimit = 26,     // a = lobby, number = limit
    kDF_SetLobbyType = 27,      // a = lobby, small = LobbyType
    kDF_SetLobbyJoinable = 28,  // a = lobby, small = joinable
    kDF_LobbyLimit = 29,        // a = lobby
    kDF_LobbyMemberCount = 30,  // a = lobby
    kDF_LobbyMember = 31,       // a = lobby, number = index
    kDF_LobbyData = 32,         // a = lobby, key; text
    kDF_SetLobbyData = 33,      // a = lobby, key, value
    kDF_RequestLobbyData = 34,  // a = lobby
    kDF_AddListFilter = 35,     // key, value, small = LobbyComparison
    kDF_RequestLobbyList = 36,  // value = call
    kDF_OpenInviteDialog = 37,  // a = lobby (no reply)
    kDF_RequestStats = 40,
    kDF_SetAchievement = 41,    // key = name
    kDF_StoreStats = 42,        //
    kDF_FindLeaderboard = 43,   // key = name; value = call
    kDF_UploadScore = 44,       // a = leaderboard, small = method, number = score, numbers = details
    kDF_DownloadEntries = 45,   // a = leaderboard, small = request, number = start, number2 = end
    kDF_DownloadForUsers = 46,  // a = leaderboard, ids = users
    kDF_CancelAllCalls = 47,    // value = calls the hub still held
    kDF_HasInterface = 48,      // small = 0 user, 1 friends, 2 statistics
    kDF_OpenOverlayPage = 49,   // key = page name
    kDF_LeaderboardCount = 50,  // a = leaderboard; value = entries
    // Controls of a controller; each answered by one kDF_Reply (value 1: done).
    kDF_CtlSetLoggedOn = 60,     // a = user, small = logged on
    kDF_CtlSetFaults = 61,       // real = loss, number = latency [ms], number2 = jitter [ms],
                                 // a = reliable latency [ms] (as int64; -1: latency)
    kDF_CtlPartition = 62,       // a, b
    kDF_CtlHeal = 63,            // a, b
    kDF_CtlRemoveUser = 64,      // a = user: its connection is closed
    kDF_CtlListLobbies = 65,     // answered by kDF_LobbyListing
    kDF_CtlAddLeaderboard = 66,  // key = name
    kDF_CtlSetFriends = 67,      // a = user, ids = friends
    kDF_CtlSetInterfaces = 68,   // a = user, small = bits (1 user, 2 friends, 4 statistics)
    kDF_CtlFailNext = 69,        // a = user, small = OnlineOp, number = OnlineFailure
    kDF_CtlResetLeaderboard = 70,  // key = name
    kDF_CtlSetAchievements = 71,   // value = the names, one a line
    kDF_CtlSetCallLatency = 72,    // number = latency [ms]

    // ---- From the daemon
    kDF_HelloReply = 100,    // small = DaemonHelloStatus, a = user, number = application id, number2 = logged on,
                             // key = persona name
    kDF_Reply = 101,         // small = the request's kind, a = value, key = text
    kDF_Event = 102,         // a DaemonEvent
    kDF_Packet = 103,        // a = sender, number = channel, bytes
    kDF_UserState = 104,     // small = logged on
    kDF_LobbyListing = 105,  // a DaemonLobbyListing
};

enum class DaemonRole : uint8_t { kUser = 0, kController = 1 };

enum class DaemonHelloStatus : uint8_t {
    kAccepted = 0,
    kWrongVersion = 1,
    kUserTaken = 2,    // another live connection is that user
    kInvalidUser = 3,  // account number 0 or beyond 32 bits
    kNotAuthorized = 4,  // a controller without the daemon's credential
    kInvalidName = 5,    // a persona name beyond kPersonaNameMaxUnits
};

// Which generic fields a kind carries, and how it is answered.
struct DaemonFrameLayout {
    uint16_t fields = 0;  // kField_* bits
    bool known = false;
    bool fromClient = false;
    bool replied = false;     // a client waits for one kDF_Reply
    bool controller = false;  // only a controller may send it
};

// The layout of a kind; known is false for a kind nobody sends.
DaemonFrameLayout DaemonLayoutOf(uint8_t kind);

// One frame of the generic fields. Serialize moves the kind byte and the
// fields of its layout: writing appends them, reading fills them and fails
// on an unknown kind, a count past the bytes left or a cap, and on bytes
// left over.
struct DaemonFrame {
    uint8_t kind = 0;
    uint8_t small = 0;
    int32_t number = 0;
    int32_t number2 = 0;
    uint64_t a = 0;
    uint64_t b = 0;
    double real = 0.0;
    String key;
    String value;
    Array<uint64_t> ids = Array<uint64_t>(kMEMTAG_Network);
    Array<int32_t> numbers = Array<int32_t>(kMEMTAG_Network);
    Array<uint8_t> bytes = Array<uint8_t>(kMEMTAG_Network);

    DaemonFrame() = default;
    explicit DaemonFrame(uint8_t frameKind) : kind(frameKind) {}
    bool Serialize(Stream& stream);
};

// An event or call result with the payload of a lobby list or download.
struct DaemonEvent {
    OnlineEvent event;
    Array<uint64_t> lobbies = Array<uint64_t>(kMEMTAG_Network);
    Array<LeaderboardEntry> entries = Array<LeaderboardEntry>(kMEMTAG_Network);

    bool Serialize(Stream& stream);  // the kind byte included
};

// One lobby as a controller lists it.
struct DaemonLobbyInfo {
    uint64_t id = 0;
    uint64_t owner = 0;
    LobbyType type = LobbyType::kPrivate;
    int32_t limit = 0;
    bool joinable = false;
    Array<uint64_t> members = Array<uint64_t>(kMEMTAG_Network);
    Array<String> keys = Array<String>(kMEMTAG_Network);    // in the order first set
    Array<String> values = Array<String>(kMEMTAG_Network);  // one per key
};

struct DaemonLobbyListing {
    // Lobbies left out because the frame was full.
    bool truncated = false;
    Array<DaemonLobbyInfo> lobbies = Array<DaemonLobbyInfo>(kMEMTAG_Network);

    bool Serialize(Stream& stream);  // the kind byte included
};

// Downloads and lobby lists in one event frame, at most: what fits a frame.
inline constexpr uint32_t kDaemonMaxEventEntries = 2048;
inline constexpr uint32_t kDaemonMaxEventLobbies = 16384;

// Appends one frame (its length, then what the record's Serialize writes)
// to out. False when the frame would pass kDaemonMaxFrameBytes or memory
// runs out; out is then left as it was.
bool AppendDaemonFrame(Array<uint8_t>& out, DaemonFrame& frame);
bool AppendDaemonFrame(Array<uint8_t>& out, DaemonEvent& event);
bool AppendDaemonFrame(Array<uint8_t>& out, DaemonLobbyListing& listing);

// Received bytes cut into frames. Append what the socket gave, then take
// frames with Next until it answers kNeedMore.
class DaemonFrameReader {
public:
    enum Result { kNeedMore, kFrame, kTooLong };

    DaemonFrameReader() : m_bytes(kMEMTAG_Network) {}

    bool Append(const void* data, uint32_t size);
    // kFrame: body and size give the frame after its length (valid until the
    // next Append or Next). kTooLong: length says what the frame claimed,
    // outside 1 to maxBytes; the reader is then unusable (the connection
    // must close).
    Result Next(const uint8_t*& body, uint32_t& size, uint32_t& length, uint32_t maxBytes = kDaemonMaxFrameBytes);
    bool IsEmpty() const { return m_head == m_bytes.Count(); }
    // Bytes received and not yet handed out, and the bytes the reader holds.
    uint32_t Waiting() const { return m_bytes.Count() - m_head - m_taken; }
    uint64_t HeldBytes() const { return m_bytes.Capacity(); }

private:
    Array<uint8_t> m_bytes;
    uint32_t m_head = 0;   // start of the next frame
    uint32_t m_taken = 0;  // bytes of the frame Next handed out, dropped at the next call
};

}  // namespace Yx
