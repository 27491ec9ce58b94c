// The lock-step traffic between the peers of a game session (identifiers
// 128 to 133): input messages, checksum lists and desync reports, the drop
// synchronisation of a player who left, and text chat. Each handler acts on
// the receiving session's gateway and uses the transport's sender index,
// never an index from the payload.
//
// Every count read is capped by the bytes left and a protocol maximum
// (net/net_message.h); a chat text not terminated within the maximum is refused by the reader.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/wstring.h"
#include "net/net_message.h"

namespace Yx {

class DeterministicGateway;
class InputMessage;

// The receiving session's lock-step gateway, when the session is active,
// has one and the sender is known; else null.
DeterministicGateway* ReceivingGateway(const NetMessage& message);

// 128, synchronised: a detailed checksum list.
class NetMsgChecksum : public NetMessage {
public:
    static constexpr uint8_t kId = 128;
    NetMsgChecksum() : NetMessage(kId, kNetChannel_Synchronized), entries(kMEMTAG_Network) {}
    explicit NetMsgChecksum(const Array<uint32_t>& list) : NetMsgChecksum() { entries = list; }
    void Handle() override;
    Array<uint32_t> entries;

protected:
    bool Serialize(Stream& stream) override;
};

// 129, synchronised: a desync report.
class NetMsgDesync : public NetMessage {
public:
    static constexpr uint8_t kId = 129;
    NetMsgDesync() : NetMessage(kId, kNetChannel_Synchronized), words(kMEMTAG_Network) {}
    explicit NetMsgDesync(const Array<uint32_t>& report) : NetMsgDesync() { words = report; }
    void Handle() override;
    Array<uint32_t> words;

protected:
    bool Serialize(Stream& stream) override;
};

// 130, synchronised: one serialised input message (type byte and payload).
class NetMsgInput : public NetMessage {
public:
    static constexpr uint8_t kId = 130;
    NetMsgInput() : NetMessage(kId, kNetChannel_Synchronized), bytes(kMEMTAG_Network) {}
    // An empty array for a null message.
    explicit NetMsgInput(InputMessage* message);
    // Refuses debug commands unless the session allows them, then hands the
    // message, as the sender's, to the gateway.
    void Handle() override;
    Array<uint8_t> bytes;

protected:
    bool Serialize(Stream& stream) override;
};

// 131, immediate: the host asks every peer for the inputs of a dropped
// player.
class NetMsgSyncRequest : public NetMessage {
public:
    static constexpr uint8_t kId = 131;
    explicit NetMsgSyncRequest(uint32_t player = 0) : NetMessage(kId, kNetChannel_Immediate), player(player) {}
    // Only from a host.
    void Handle() override;
    uint32_t player;

protected:
    bool Serialize(Stream& stream) override;
};

// 132, immediate: a peer's inputs of a dropped player, one entry per slot
// from firstSlot (an empty entry for a slot without one).
class NetMsgSyncResponse : public NetMessage {
public:
    static constexpr uint8_t kId = 132;
    NetMsgSyncResponse() : NetMessage(kId, kNetChannel_Immediate), entries(kMEMTAG_Network) {}
    NetMsgSyncResponse(uint32_t player, int32_t firstSlot, const Array<const InputMessage*>& inputs);
    void Handle() override;
    uint32_t player = 0;
    uint32_t firstSlot = 0;
    Array<Array<uint8_t>> entries;

protected:
    bool Serialize(Stream& stream) override;
};

// 133, synchronised: a chat line. The payload's sender index is carried but
// not believed.
class NetMsgTextChat : public NetMessage {
public:
    static constexpr uint8_t kId = 133;
    NetMsgTextChat() : NetMessage(kId, kNetChannel_Synchronized) {}
    // A text longer than the maximum is not copied: the message carries
    // an empty text.
    NetMsgTextChat(const WString& text, int32_t localPlayer);
    void Handle() override;
    uint32_t senderIndex = 0;
    WString text;
    // The text read was longer than the maximum and was skipped.

protected:
    bool Serialize(Stream& stream) override;
};

}  // namespace Yx
