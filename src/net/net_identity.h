// The small records by which the network layer names players, sessions and
// hosts: a platform user (NetPlayerGUID), a session's registration on the
// platform (NetRegistrationInfo: the lobby id, 0 on a local network), a
// player's address (NetAddress), and the kinds of session (HostType).
//
// Each holds its 64-bit id by value (0 at creation) and exposes it to
// reflection as the attribute "GUID"; the platform's validity rule of ids
// is IsValidPlatformId (platform/online/online_types.h).
//
// Plain data. Threading: main thread.
#pragma once
#include <cstdint>

#include "object/reflection/attribute_list.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "platform/online/online_types.h"

namespace Yx {

class Stream;

// The kind of session. 2 has no name: a platform lobby of private type that
// no code creates.
enum HostType : int32_t {
    kHT_None = 0,        // local play; no platform lobby
    kHT_LAN = 1,         // local network; found by broadcast
    kHT_Private = 3,     // platform lobby of private type
    kHT_Public = 4,      // platform lobby of public type
    kHT_Party = 5,       // returns to its lobby after a game
    kHT_PartyMatch = 6,  // joiners pass their party id and preferred slot
    kHT_NUM = 7,
};

// Enters the value names of HostType (done at static initialisation; safe
// to call again).
void RegisterHostTypeNames();

// Whether a host type has a platform lobby.
inline bool HasPlatformLobby(HostType type) { return int32_t(type) > kHT_LAN; }

struct NetPlayerGUID : Object {
    YX_RECORD_DECLARE(NetPlayerGUID)
public:
    static constexpr uint32_t kRTTIMemoryTag = kMEMTAG_TitleMisc;
    static const AttributeList& GetAttributeList();

    uint64_t id = 0;
};

struct NetRegistrationInfo : Object {
    YX_RECORD_DECLARE(NetRegistrationInfo)
public:
    static constexpr uint32_t kRTTIMemoryTag = kMEMTAG_TitleMisc;
    static const AttributeList& GetAttributeList();

    uint64_t id = 0;
};

struct NetAddress : Object {
    YX_RECORD_DECLARE(NetAddress)
public:
    static constexpr uint32_t kRTTIMemoryTag = kMEMTAG_TitleMisc;
    static const AttributeList& GetAttributeList();

    // The IPv4 address, in the byte order the resolver gives it.
    uint32_t ipv4 = 0;
    // The platform user's id ("GUID").
    uint64_t user = 0;
    // Carried and copied; 0 in this program.
    uint32_t words[2] = {};

    // The IPv4 word, the user id and the two words: 20 bytes.
    bool Serialize(Stream& stream);
};

}  // namespace Yx
