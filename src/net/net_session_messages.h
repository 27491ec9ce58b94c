// The network session's own messages (identifiers 1-16, and 141): the join
// handshake with its compatibility check, relaying, registration, police
// reports, arbitration, host migration, the session key change, the join
// type and the empty voice marker. All travel
// on the System channel without loopback and are handled inside the network
// session, except NetMsgVoice (Unreliable), which goes to the game session
// and does nothing.
//
// Indices travel as u32 (-1 as 0xFFFFFFFF), 64-bit ids as their low word then
// their high word, lists as a u32 count and the values, each list at most
// kNetMaxPlayers long. Each handler hands the message to the receiving
// session (NetSession::Receive), which decides who may send it.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "net/compat_values.h"
#include "net/net_identity.h"
#include "net/net_message.h"
#include "net/net_message_ids.h"
#include "net/net_session_info.h"

namespace Yx {

// Answered with the newcomer's party id and preferred slot (host type
// kHT_PartyMatch).
class NetMsgPartyIDRequest : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_PartyIDRequest;
    NetMsgPartyIDRequest() : NetMessage(kId, kNetChannel_System) {}
    void Handle() override;

protected:
    bool Serialize(Stream&) override { return true; }
};

class NetMsgPartyIDResponse : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_PartyIDResponse;
    NetMsgPartyIDResponse() : NetMessage(kId, kNetChannel_System) {}
    void Handle() override;

    uint64_t partyId = 0;
    // The newcomer's platform user.
    uint64_t guid = 0;
    int32_t slotHint = -1;

protected:
    bool Serialize(Stream& stream) override;
};

// The host's answer to an admitted newcomer.
class NetMsgWelcome : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_Welcome;
    NetMsgWelcome() : NetMessage(kId, kNetChannel_System) {}
    void Handle() override;

    // The newcomer's index and the host's.
    int32_t index = -1;
    int32_t hostIndex = -1;
    // Every present index, ascending, the newcomer's included.
    Array<uint32_t> present = Array<uint32_t>(kMEMTAG_Network);
    // The best NAT value of the host's links; not read.
    uint32_t nat = 0;

protected:
    bool Serialize(Stream& stream) override;
};

// The host tells a newcomer of another player, one message per player.
class NetMsgPeerInfo : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_PeerInfo;
    NetMsgPeerInfo() : NetMessage(kId, kNetChannel_System) {}
    void Handle() override;

    int32_t index = -1;
    NetAddress address;
    uint64_t guid = 0;

protected:
    bool Serialize(Stream& stream) override;
};

// A newcomer asks to reach a player through the host; never granted.
class NetMsgRelayRequest : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_RelayRequest;
    NetMsgRelayRequest() : NetMessage(kId, kNetChannel_System) {}
    void Handle() override;

    int32_t index = -1;

protected:
    bool Serialize(Stream& stream) override;
};

// Two players reach each other through the host (this program sends none).
class NetMsgRelay : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_Relay;
    NetMsgRelay() : NetMessage(kId, kNetChannel_System) {}
    void Handle() override;

    int32_t first = -1;
    int32_t second = -1;

protected:
    bool Serialize(Stream& stream) override;
};

// The host tells the players relayed to a departing player of its
// departure.
class NetMsgRemoveRelayedPlayer : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_RemoveRelayedPlayer;
    NetMsgRemoveRelayedPlayer() : NetMessage(kId, kNetChannel_System) {}
    void Handle() override;

    int32_t index = -1;
    uint32_t reason = 0;
    // The departure was the departing side's own (one byte).
    bool flag = false;

protected:
    bool Serialize(Stream& stream) override;
};

// A player names itself to another: its index, address and platform user.
class NetMsgIntroduction : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_Introduction;
    NetMsgIntroduction() : NetMessage(kId, kNetChannel_System) {}
    void Handle() override;

    int32_t index = -1;
    NetAddress address;
    uint64_t guid = 0;

protected:
    bool Serialize(Stream& stream) override;
};

// The sender's compatibility values, exchanged on a join's link before the
// welcome: each side compares them with its own and a difference ends the
// join on both. Each value is its name and text (counted strings) and its
// hash (u32), at most kMaxValues of them.
class NetMsgCompatValues : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_CompatValues;
    static constexpr uint32_t kMaxValues = 32;
    static constexpr uint32_t kMaxNameChars = 64;
    static constexpr uint32_t kMaxTextChars = 4096;
    NetMsgCompatValues() : NetMessage(kId, kNetChannel_System) {}
    void Handle() override;

    CompatValues values;

protected:
    bool Serialize(Stream& stream) override;
};

// The sender knows every player it was told of.
class NetMsgRegister : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_Register;
    NetMsgRegister() : NetMessage(kId, kNetChannel_System) {}
    void Handle() override;

protected:
    bool Serialize(Stream&) override { return true; }
};

// The sender's links to every player index: kinds, round trips and their
// deviations [ms], losses and allowed losses.
class NetMsgPoliceReport : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_PoliceReport;
    NetMsgPoliceReport() : NetMessage(kId, kNetChannel_System) {}
    void Handle() override;

    Array<uint32_t> linkKinds = Array<uint32_t>(kMEMTAG_Network);
    Array<float> pings = Array<float>(kMEMTAG_Network);
    Array<float> jitters = Array<float>(kMEMTAG_Network);
    Array<float> losses = Array<float>(kMEMTAG_Network);
    Array<float> allowedLosses = Array<float>(kMEMTAG_Network);

protected:
    bool Serialize(Stream& stream) override;
};

// The host asks every player to answer before a launch.
class NetMsgArbitrationRequest : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_ArbitrationRequest;
    NetMsgArbitrationRequest() : NetMessage(kId, kNetChannel_System) {}
    void Handle() override;

    // Two zero words: an 8-byte block on the wire.
    uint32_t fields[2] = {};

protected:
    bool Serialize(Stream& stream) override;
};

class NetMsgArbitrationResponse : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_ArbitrationResponse;
    NetMsgArbitrationResponse() : NetMessage(kId, kNetChannel_System) {}
    void Handle() override;

    uint8_t answer = 0;

protected:
    bool Serialize(Stream& stream) override;
};

// The new host hands over the session's description with its own address.
class NetMsgMigrateHost : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_MigrateHost;
    NetMsgMigrateHost() : NetMessage(kId, kNetChannel_System) {}
    void Handle() override;

    NetSessionInfo info;

protected:
    bool Serialize(Stream& stream) override;
};

// The host's session key became its new platform lobby.
class NetMsgGUIDUpdate : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_GUIDUpdate;
    NetMsgGUIDUpdate() : NetMessage(kId, kNetChannel_System) {}
    void Handle() override;

    uint64_t key = 0;

protected:
    bool Serialize(Stream& stream) override;
};

class NetMsgJoinType : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_JoinType;
    NetMsgJoinType() : NetMessage(kId, kNetChannel_System) {}
    void Handle() override;

    uint32_t joinType = 0;

protected:
    bool Serialize(Stream& stream) override;
};

// Ahead of voice data when nothing else went to the player in the frame.
class NetMsgVoice : public NetMessage {
public:
    static constexpr uint8_t kId = kNetMsg_Voice;
    NetMsgVoice() : NetMessage(kId, kNetChannel_Unreliable) {}

protected:
    bool Serialize(Stream&) override { return true; }
};

}  // namespace Yx
