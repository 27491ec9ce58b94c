// The values the online platform's services speak: 64-bit identifiers and
// their layout, send kinds and channels of peer-to-peer packets, lobby types
// and list comparisons, leaderboard methods, download kinds and entries.
#pragma once
#include <cstdint>

namespace Yx {

// ---- Identifiers ----------------------------------------------------------
//
// A platform identifier (user, lobby, game server) packs four fields:
// bits 0-31 the account number, 32-51 the instance, 52-55 the account type,
// 56-63 the universe. Users are of the individual type, lobbies of the group
// type.

enum PlatformAccountType : uint32_t {
    kPlatformAccount_Individual = 1,
    kPlatformAccount_GameServer = 3,
    kPlatformAccount_Group = 7,
};

// The universe of every identifier the platform hands out.
inline constexpr uint32_t kPlatformUniverse_Public = 1;
// The instance of a desktop user.
inline constexpr uint32_t kPlatformInstance_Desktop = 1;

constexpr uint64_t MakePlatformId(uint32_t universe, uint32_t type, uint32_t instance, uint32_t account) {
    return uint64_t(universe & 0xFFu) << 56 | uint64_t(type & 0xFu) << 52 | uint64_t(instance & 0xFFFFFu) << 32 |
           account;
}
constexpr uint32_t PlatformIdAccount(uint64_t id) { return static_cast<uint32_t>(id); }
constexpr uint32_t PlatformIdInstance(uint64_t id) { return static_cast<uint32_t>(id >> 32) & 0xFFFFFu; }
constexpr uint32_t PlatformIdType(uint64_t id) { return static_cast<uint32_t>(id >> 52) & 0xFu; }
constexpr uint32_t PlatformIdUniverse(uint64_t id) { return static_cast<uint32_t>(id >> 56); }

// The platform's own validity rule: universe 1-4 and type 1-10; an
// individual needs a non-zero account number and an instance of at most 4;
// a group a non-zero account number and instance 0; a game server a
// non-zero account number.
bool IsValidPlatformId(uint64_t id);

// ---- Peer-to-peer packets --------------------------------------------------

enum class P2PSend : uint8_t {
    kUnreliable = 0,         // may be lost, delayed and reordered
    kUnreliableNoDelay = 1,  // as unreliable (voice)
    kReliable = 2,           // delivered in send order per (pair, channel)
};

// Channels 0 to 12.
inline constexpr int32_t kP2PChannelCount = 13;
// The largest packet; a larger send is refused.
inline constexpr uint32_t kP2PMaxPacketBytes = 1u << 20;

// ---- Lobbies ---------------------------------------------------------------

enum class LobbyType : uint8_t {
    kPrivate = 0,      // not listed; joined by id
    kFriendsOnly = 1,  // not listed; joined by id
    kPublic = 2,       // listed while joinable and not full
    kInvisible = 3,    // not listed; joined by id
};

// A list filter compares the lobby's value with the filter's value: "less"
// means the lobby's value is less than the filter's.
enum class LobbyComparison : int8_t {
    kEqualOrLess = -2,
    kLess = -1,
    kEqual = 0,
    kGreater = 1,
    kEqualOrGreater = 2,
    kNotEqual = 3,
};

enum class LobbyEnterResponse : uint8_t {
    kSuccess = 1,
    kDoesNotExist = 2,
    kNotAllowed = 3,  // not joinable, or the user cannot use the service
    kFull = 4,
};

enum class LobbyMemberChange : uint8_t {
    kEntered = 1,
    kLeft = 2,
    kDisconnected = 3,  // the user left the platform
};

// Members of one lobby, at most.
inline constexpr int32_t kLobbyMaxMembers = 250;
// Lobby data: keys of 1-255 bytes, values of at most 8 KiB, 128 keys.
inline constexpr uint32_t kLobbyMaxKeyBytes = 255;
inline constexpr uint32_t kLobbyMaxValueBytes = 8192;
inline constexpr uint32_t kLobbyMaxKeys = 128;
// String filters of one list request, at most.
inline constexpr uint32_t kLobbyMaxFilters = 64;

// ---- Statistics and leaderboards -------------------------------------------

enum class LeaderboardUpload : uint8_t {
    kKeepBest = 1,     // a score below the stored one leaves it in place
    kForceUpdate = 2,  // the new score replaces the stored one
};

enum class LeaderboardRequest : uint8_t {
    kGlobal = 0,            // ranks start to end (1-based, inclusive)
    kGlobalAroundUser = 1,  // ranks user + start to user + end
    kFriends = 2,           // the user and its friends (range ignored)
};

// Detail integers of one entry (a 256-byte block).
inline constexpr int32_t kLeaderboardDetailCount = 64;
// Users of one download of listed users, at most.
inline constexpr int32_t kLeaderboardMaxUsers = 100;
// Achievement names: 1-128 bytes.
inline constexpr uint32_t kAchievementMaxNameBytes = 128;

// Board, achievement and overlay page names: 1-128 bytes; a longer one is
// refused.
inline constexpr uint32_t kOnlineMaxNameBytes = kAchievementMaxNameBytes;
// Persona names: at most 64 UTF-16 units; the platform makes no user with a
// longer one.
inline constexpr uint32_t kPersonaNameMaxUnits = 64;
// Overlay pages a hub remembers per user, the oldest dropped beyond.
inline constexpr uint32_t kOverlayPageLimit = 64;

// The platform's services besides the client itself. A client without one
// answers for its calls as without a platform.
struct OnlineInterfaces {
    bool user = true;     // the user's identity; with friends, the overlay
    bool friends = true;  // persona names; with the user, the overlay
    bool stats = true;    // statistics, achievements and leaderboards
};

// Calls whose next report a hub can make fail (OnlineHub::FailNext), and how.
enum class OnlineOp : uint8_t {
    kRequestStats = 0,     // kFailure
    kStoreStats = 1,       // kFailure or kNoSpace
    kFindLeaderboard = 2,  // kNotFound or kIoFailure
    kDownloadEntries = 3,  // kIoFailure (either download)
};
enum class OnlineFailure : uint8_t {
    kFailure = 0,    // the report says failure
    kNoSpace = 1,    // a failed store, for want of space
    kNotFound = 2,   // a find succeeds without a board (handle 0)
    kIoFailure = 3,  // the report says failure
};

struct LeaderboardEntry {
    uint64_t user = 0;
    int32_t globalRank = 0;  // 1 is the best
    int32_t score = 0;
    int32_t details[kLeaderboardDetailCount] = {};
};

// A call's handle: a number the listener's result carries; 0 when the call
// could not start.
using OnlineCall = uint64_t;
inline constexpr OnlineCall kOnlineCallFailed = 0;

}  // namespace Yx
