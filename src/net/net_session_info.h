// NetSessionInfo: the description of a session that hosts advertise,
// searchers find, joiners join and hosts hand over when the host migrates.
// It has a byte form (messages and local-network answers) and a text form
// (one "NetSessionInfo" record of the engine's text data, the internet
// lobby's "session_info").
//
// Both forms come from other machines, so a reader validates what it read
// and takes it only whole: a host type outside 0-6, a name above
// kNetMaxNameChars characters, parameters that disagree with their keys or
// pass their caps, or a form that runs short are refused (logged, the
// description left as it was); MaxPlayers is clamped to kNetMaxPlayers and
// NumReq to MaxPlayers. The player count never travels. The text form
// carries of the address only its user id ("GUID").
//
// Plain data, copied deeply. Threading: main thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/string.h"
#include "core/wstring.h"
#include "net/net_identity.h"
#include "net/net_typed_param.h"

namespace Yx {

class Stream;

struct NetSessionInfo : Object {
    YX_RECORD_DECLARE(NetSessionInfo)
public:
    static constexpr uint32_t kRTTIMemoryTag = kMEMTAG_TitleMisc;
    static const AttributeList& GetAttributeList();
    // The join type the game session sets.
    static constexpr uint32_t kDefaultJoinType = 3;

    HostType hostType = kHT_None;
    WString gameName;
    uint32_t maxPlayers = 0;
    uint32_t maxTeams = 0;
    // Human players the session expects.
    uint32_t numReq = 0;
    // NAT value of the host's socket.
    uint32_t hostNAT = 0;
    uint32_t joinType = 0;
    bool multiplex = false;
    // Carried only.
    float ping = 0.0f;
    // Players as the search saw them; never written in any form.
    uint32_t playerCount = 0;
    // Carried only.
    double minQual = 0.0;
    NetRegistrationInfo regInfo;
    NetAddress address;
    NetPlayerGUID hostGUID;
    NetSessionParams params;
    // A label of a hosted session for logs; never reaches the simulation.
    uint64_t syncId = 0;

    // The byte form: host type, game name, MaxPlayers, MaxTeams, NumReq
    // (u32), ping (f32), MinQual (f64), the registration id (u64), the
    // address (20 bytes), the sync id (u64), the parameters, HostNAT,
    // JoinType (u32), Multiplex (one byte), the host's id (u64).
    bool Serialize(Stream& stream);
    // The text form. Both writers refuse (logged, nothing written) what
    // the readers would refuse.
    bool WriteText(String& text) const;
    bool ReadText(const char* text, size_t length);

    // Why a reader refuses the description, or null.
    const char* Refusal() const;
    // Checks (logged with from) and clamps what a reader read; false when
    // refused.
    bool Validate(const char* from);
};

// A fresh sync id: a generator seeded with the low word of the time-stamp
// counter, high word from the first draw, low word from the second.
uint64_t NewSessionSyncId();

}  // namespace Yx
