/*
 * Gives the session's messages their byte form and passes received ones on to the session. One
 * Serialize serves both directions: the stream either writes the fields or fills them, so the
 * order of the calls is the wire format and both ends must agree on it. The calls are chained, so
 * the first field that fails ends the message with false. Lengths are capped here, while the
 * meaning of indices and ids is judged in NetSession::Receive, which the Handle methods reach
 * through ToSession.
 */
#include "net/net_session_messages.h"

#include "core/stream.h"
#include "net/net_session.h"

namespace Yx {

YX_NET_MESSAGE(NetMsgPartyIDRequest);
YX_NET_MESSAGE(NetMsgPartyIDResponse);
YX_NET_MESSAGE(NetMsgWelcome);
YX_NET_MESSAGE(NetMsgPeerInfo);
YX_NET_MESSAGE(NetMsgRelayRequest);
YX_NET_MESSAGE(NetMsgRelay);
YX_NET_MESSAGE(NetMsgRemoveRelayedPlayer);
YX_NET_MESSAGE(NetMsgIntroduction);
YX_NET_MESSAGE(NetMsgRegister);
YX_NET_MESSAGE(NetMsgPoliceReport);
YX_NET_MESSAGE(NetMsgArbitrationRequest);
YX_NET_MESSAGE(NetMsgArbitrationResponse);
YX_NET_MESSAGE(NetMsgMigrateHost);
YX_NET_MESSAGE(NetMsgGUIDUpdate);
YX_NET_MESSAGE(NetMsgJoinType);
YX_NET_MESSAGE(NetMsgVoice);
YX_NET_MESSAGE(NetMsgCompatValues);

namespace {

// A player index as its u32 wire form (-1 as 0xFFFFFFFF).
bool SerializeIndex(Stream& stream, int32_t& index) {
    // Goes through a copy, so a failed read leaves index as it was. No range is checked: a word of
    // 0x80000000 or more comes out negative, and handlers must test both ends before using the
    // index on the table.
    uint32_t word = uint32_t(index);
    if (!stream.SerializeU32(word))
        return false;
    index = int32_t(word);
    return true;
}

// Hands a received message to the receiving session's handler for it.
template <class Message>
void ToSession(Message& message) {
    // The overload of Receive is chosen by the message's own type, so a new message needs one to
    // compile. Without a receiving session the message is ignored.
    if (NetSession* session = message.NetworkSession())
        session->Receive(message);
}

}  // namespace

void NetMsgPartyIDRequest::Handle() { ToSession(*this); }

void NetMsgPartyIDResponse::Handle() { ToSession(*this); }

bool NetMsgPartyIDResponse::Serialize(Stream& stream) {
    return stream.SerializeU64(partyId) && stream.SerializeU64(guid) && SerializeIndex(stream, slotHint);
}

void NetMsgCompatValues::Handle() { ToSession(*this); }

bool NetMsgCompatValues::Serialize(Stream& stream) {
    // A name, a text and a hash take at least 12 bytes.
    constexpr uint32_t kLeastBytes = 12;
    uint32_t count = values.Count();
    // Tested before the count is written, so a list that is too long puts nothing into the stream.
    if (stream.IsWriting() && !NetCountFits(stream, count, kLeastBytes, kMaxValues, "NetMsgCompatValues values"))
        return false;
    if (!stream.SerializeU32(count))
        return false;
    if (!stream.IsWriting()) {
        // When reading, count now holds the sender's claim. It is tested before Resize, so a claim
        // of 4000000000 values is refused without reserving memory for them.
        values.Clear();
        if (!NetCountFits(stream, count, kLeastBytes, kMaxValues, "NetMsgCompatValues values"))
            return false;
        values.Resize(count);
    }
    // Resize has made the entries by now, so one loop serves writing and reading. A failure midway
    // leaves the later values empty, and the false result tells the caller not to use them.
    for (CompatValue& value : values)
        if (!SerializeCappedString(stream, value.name, kMaxNameChars, "NetMsgCompatValues name") ||
            !SerializeCappedString(stream, value.text, kMaxTextChars, "NetMsgCompatValues text") ||
            !stream.SerializeU32(value.hash))
            return false;
    return true;
}

void NetMsgWelcome::Handle() { ToSession(*this); }

bool NetMsgWelcome::Serialize(Stream& stream) {
    return SerializeIndex(stream, index) && SerializeIndex(stream, hostIndex) &&
           SerializeCountedWords(stream, present, kNetMaxPlayers, "NetMsgWelcome present players") &&
           stream.SerializeU32(nat);
}

void NetMsgPeerInfo::Handle() { ToSession(*this); }

bool NetMsgPeerInfo::Serialize(Stream& stream) {
    return SerializeIndex(stream, index) && address.Serialize(stream) && stream.SerializeU64(guid);
}

void NetMsgRelayRequest::Handle() { ToSession(*this); }

bool NetMsgRelayRequest::Serialize(Stream& stream) { return SerializeIndex(stream, index); }

void NetMsgRelay::Handle() { ToSession(*this); }

bool NetMsgRelay::Serialize(Stream& stream) { return SerializeIndex(stream, first) && SerializeIndex(stream, second); }

void NetMsgRemoveRelayedPlayer::Handle() { ToSession(*this); }

bool NetMsgRemoveRelayedPlayer::Serialize(Stream& stream) {
    // The flag travels as a byte of 0 or 1; on reading, any other value than 0 counts as true. It
    // is assigned only after all three fields succeeded.
    uint8_t byte = flag ? 1 : 0;
    if (!SerializeIndex(stream, index) || !stream.SerializeU32(reason) || !stream.SerializeU8(byte))
        return false;
    flag = byte != 0;
    return true;
}

void NetMsgIntroduction::Handle() { ToSession(*this); }

bool NetMsgIntroduction::Serialize(Stream& stream) {
    return SerializeIndex(stream, index) && address.Serialize(stream) && stream.SerializeU64(guid);
}

void NetMsgRegister::Handle() { ToSession(*this); }

void NetMsgPoliceReport::Handle() { ToSession(*this); }

bool NetMsgPoliceReport::Serialize(Stream& stream) {
    // Each list carries its own count and equal lengths are not checked here, so code that indexes
    // the lists together has to compare their lengths first.
    return SerializeCountedWords(stream, linkKinds, kNetMaxPlayers, "NetMsgPoliceReport link kinds") &&
           SerializeCountedFloats(stream, pings, kNetMaxPlayers, "NetMsgPoliceReport pings") &&
           SerializeCountedFloats(stream, jitters, kNetMaxPlayers, "NetMsgPoliceReport jitters") &&
           SerializeCountedFloats(stream, losses, kNetMaxPlayers, "NetMsgPoliceReport losses") &&
           SerializeCountedFloats(stream, allowedLosses, kNetMaxPlayers, "NetMsgPoliceReport allowed losses");
}

void NetMsgArbitrationRequest::Handle() { ToSession(*this); }

bool NetMsgArbitrationRequest::Serialize(Stream& stream) {
    // Two little-endian words are the 8-byte block the wire carries.
    return stream.SerializeU32(fields[0]) && stream.SerializeU32(fields[1]);
}

void NetMsgArbitrationResponse::Handle() { ToSession(*this); }

bool NetMsgArbitrationResponse::Serialize(Stream& stream) { return stream.SerializeU8(answer); }

void NetMsgMigrateHost::Handle() { ToSession(*this); }

// The description's own reader does the validation, and its refusal fails the whole message.
bool NetMsgMigrateHost::Serialize(Stream& stream) { return info.Serialize(stream); }

void NetMsgGUIDUpdate::Handle() { ToSession(*this); }

bool NetMsgGUIDUpdate::Serialize(Stream& stream) { return stream.SerializeU64(key); }

void NetMsgJoinType::Handle() { ToSession(*this); }

bool NetMsgJoinType::Serialize(Stream& stream) { return stream.SerializeU32(joinType); }

}  // namespace Yx
