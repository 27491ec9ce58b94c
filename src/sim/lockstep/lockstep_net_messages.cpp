/*
 * Carries the lock-step traffic between peers: checksum lists, desync reports, inputs, the host's
 * request to drop a player, stored inputs and chat. Each message has one Serialize for both
 * writing and reading and a Handle that acts on a received message. Except for chat, Handle first
 * looks up the receiving gateway and does nothing without one. Inputs travel as byte arrays in the
 * format of InputMessage, so Serialize treats them as opaque bytes, and decoding waits until
 * Handle or the gateway.
 */
#include "sim/lockstep/lockstep_net_messages.h"

#include "core/memory_tag.h"
#include "core/stream.h"
#include "core/trace.h"
#include "net/game_session.h"
#include "sim/lockstep/deterministic_gateway.h"
#include "sim/lockstep/gateway_hooks.h"
#include "sim/lockstep/input_message.h"
#include "sim/lockstep/sync_manager.h"

namespace Yx {

YX_NET_MESSAGE(NetMsgChecksum);
YX_NET_MESSAGE(NetMsgDesync);
YX_NET_MESSAGE(NetMsgInput);
YX_NET_MESSAGE(NetMsgSyncRequest);
YX_NET_MESSAGE(NetMsgSyncResponse);
YX_NET_MESSAGE(NetMsgTextChat);

namespace {

// A null message writes no bytes and still succeeds, so an empty array can stand for a slot
// without input. Clearing first means a failed write leaves no old bytes behind.
bool WriteInput(const InputMessage* message, Array<uint8_t>& bytes) {
    bytes.Clear();
    if (message == nullptr)
        return true;
    ArrayWriter writer(kMEMTAG_Network);
    if (!InputMessage::Write(writer, const_cast<InputMessage&>(*message)))
        return false;
    bytes = std::move(writer.Bytes());
    return true;
}

}  // namespace

// Null when the message has no active session or no valid sender, or when the session's gateway is
// of another kind, so each handler tests the answer before using it.
DeterministicGateway* ReceivingGateway(const NetMessage& message) {
    GameSession* session = message.Session();
    if (session == nullptr || !session->IsActive() || message.Sender() < 0)
        return nullptr;
    return dynamic_cast<DeterministicGateway*>(session->Gateway());
}

// ---- 128 and 129.

bool NetMsgChecksum::Serialize(Stream& stream) {
    return SerializeCountedWords(stream, entries, kNetMaxChecksumEntries, "NetMsgChecksum");
}

void NetMsgChecksum::Handle() {
    if (DeterministicGateway* gateway = ReceivingGateway(*this))
        gateway->Sync().ReceiveChecksumList(Sender(), entries);
}

bool NetMsgDesync::Serialize(Stream& stream) {
    return SerializeCountedWords(stream, words, kNetMaxChecksumEntries * 2, "NetMsgDesync");
}

void NetMsgDesync::Handle() {
    if (DeterministicGateway* gateway = ReceivingGateway(*this))
        gateway->Sync().ReceiveDesyncReport(Sender(), words);
}

// ---- 130.

NetMsgInput::NetMsgInput(InputMessage* message) : NetMsgInput() {
    // A constructor cannot answer false, so a failed write shows as empty bytes, which Handle
    // ignores.
    if (!WriteInput(message, bytes))
        bytes.Clear();
}

bool NetMsgInput::Serialize(Stream& stream) {
    return SerializeCountedBytes(stream, bytes, kNetMaxInputMessageBytes, "NetMsgInput");
}

void NetMsgInput::Handle() {
    DeterministicGateway* gateway = ReceivingGateway(*this);
    if (gateway == nullptr || bytes.IsEmpty())
        return;
    // Debug commands run script on every peer: only a session set up to
    // allow them takes any, the sender's own included, so that peers agree.
    if (bytes[0] == kInputMsg_DebugCommand && !Session()->AllowsRemoteDebugCommands()) {
        Trace::Printf(TT_Net, TL_Error, "NetMsgInput: a debug command from player %d is refused", Sender());
        return;
    }
    MemReader reader(bytes.Data(), bytes.Count());
    // The player given to Read is the net message's sender, not a number taken from the bytes.
    InputMessage* message = InputMessage::Read(reader, Sender());
    if (message == nullptr)
        return;
    gateway->ReceiveInputMessage(Sender(), message);
}

// ---- 131 and 132.

bool NetMsgSyncRequest::Serialize(Stream& stream) { return stream.SerializeU32(player); }

void NetMsgSyncRequest::Handle() {
    DeterministicGateway* gateway = ReceivingGateway(*this);
    if (gateway == nullptr)
        return;
    // Checked against the sender, since player names the one to be dropped and says nothing about
    // who asks.
    if (!Session()->IsHostPlayer(Sender())) {
        Trace::Printf(TT_Net, TL_Error,
                      "NetMsgSyncRequest: player %d is not the host; the drop of player %u is refused", Sender(),
                      player);
        return;
    }
    gateway->OnSyncRequest(int32_t(player));
}

NetMsgSyncResponse::NetMsgSyncResponse(uint32_t player, int32_t firstSlot, const Array<const InputMessage*>& inputs)
    : NetMsgSyncResponse() {
    // this-> is needed because the parameters have the members' names; without it the parameter
    // would be assigned to itself.
    this->player = player;
    this->firstSlot = uint32_t(firstSlot);
    entries.Resize(inputs.Count());
    // Entry i stands for inputs[i], so a null input must keep its place: {A, null, B} gives three
    // entries, the second empty. Leaving it out would move B one slot forward.
    for (uint32_t i = 0; i < inputs.Count(); ++i) {
        entries[i].SetTag(kMEMTAG_Network);
        WriteInput(inputs[i], entries[i]);
        // A heartbeat's supplement follows it in the same entry.
        const InputMessage* supplement = inputs[i] != nullptr ? inputs[i]->Supplement() : nullptr;
        Array<uint8_t> more(kMEMTAG_Network);
        // The supplement is added only behind a written heartbeat; alone, it would be taken for
        // the entry's first message.
        if (supplement != nullptr && !entries[i].IsEmpty() && WriteInput(supplement, more))
            entries[i].Append(more.Data(), more.Count());
    }
}

bool NetMsgSyncResponse::Serialize(Stream& stream) {
    if (!stream.SerializeU32(player) || !stream.SerializeU32(firstSlot))
        return false;
    uint32_t count = entries.Count();
    if (!stream.SerializeU32(count))
        return false;
    // When writing, count comes from entries and needs no check. When reading, it comes from the
    // stream and is checked before it sizes the array.
    if (!stream.IsWriting()) {
        entries.Clear();
        // Every entry takes at least its 4-byte length.
        if (count > kNetMaxSyncEntries || uint64_t(count) * 4 > stream.BytesLeft()) {
            Trace::Printf(TT_Net, TL_Error, "NetMsgSyncResponse: %u entries with %llu bytes left (at most %u)", count,
                          static_cast<unsigned long long>(stream.BytesLeft()), kNetMaxSyncEntries);
            return false;
        }
        // TryResize can fail, and the message is then refused instead of filling entries that are
        // not there.
        if (!entries.TryResize(count))
            return false;
    }
    for (Array<uint8_t>& entry : entries)
        if (!SerializeCountedBytes(stream, entry, kNetMaxInputMessageBytes, "NetMsgSyncResponse"))
            return false;
    return true;
}

void NetMsgSyncResponse::Handle() {
    if (DeterministicGateway* gateway = ReceivingGateway(*this))
        gateway->OnSyncResponse(int32_t(player), Sender(), int32_t(firstSlot), entries);
}

// ---- 133.

NetMsgTextChat::NetMsgTextChat(const WString& chat, int32_t localPlayer) : NetMsgTextChat() {
    senderIndex = uint32_t(localPlayer);
    // The limit includes the terminator. A longer text is not cut: text stays empty.
    if (chat.Length() + 1 <= kNetMaxChatChars)
        text = chat;
}

bool NetMsgTextChat::Serialize(Stream& stream) {
    if (!stream.SerializeU32(senderIndex))
        return false;
    if (stream.IsWriting())
        return text.Serialize(stream);
    uint32_t count = 0;
    if (!stream.SerializeU32(count))
        return false;
    // Widened to 64 bits because the product could wrap: a count of 0x80000000 times 2 is 0 in 32
    // bits and would pass.
    if (uint64_t(count) * 2 > stream.BytesLeft()) {
        Trace::Printf(TT_Net, TL_Error, "NetMsgTextChat: %u characters, but %llu bytes are left", count,
                      static_cast<unsigned long long>(stream.BytesLeft()));
        return false;
    }
    text.Clear();
    if (count > kNetMaxChatChars) {
        // Not terminated within the maximum: refused whole.
        Trace::Printf(TT_Net, TL_Warning, "NetMsgTextChat: a text of more than %u characters is refused",
                      kNetMaxChatChars);
        return false;
    }
    if (count == 0)
        return true;
    // The check against kNetMaxChatChars above is what keeps the read of count * 2 bytes inside
    // this buffer.
    char16_t room[kNetMaxChatChars];
    if (!stream.Serialize(room, count * 2))
        return false;
    // The last character is overwritten with the terminator, whatever was received, so WString
    // stops inside room. A count of 3 therefore keeps at most two characters. A count of 0 has
    // already returned, so count - 1 cannot wrap.
    room[count - 1] = 0;
    text = WString(room);
    return true;
}

// Chat needs neither an active game nor a gateway, only a session and a valid sender. The line is
// credited to Sender(); the senderIndex in the message is not used here.
void NetMsgTextChat::Handle() {
    if (Session() == nullptr || Sender() < 0)
        return;
    if (GetGatewayHooks().addChatLine != nullptr)
        GetGatewayHooks().addChatLine(Sender(), text.CStr());
}

}  // namespace Yx
