/*
 * Pins the byte layout of the session messages and the limits applied when they are read. Bodies
 * are spelled out with small little-endian helpers and compared with what each message writes; the
 * bytes then go through NetMessage::CreateFrom, and the message it builds must write them again
 * unchanged. The later tests feed CreateFrom a host description with too many players, which is
 * clamped, and payloads with overlong lists or a missing tail, which yield no message.
 */
#include "net/net_session_messages.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/stream.h"
#include "net/wire_bytes.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::Bytes;
using test::WireOf;

// Joins the parts in the order given, with no padding between them. An empty part adds nothing.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Puts the low byte first whatever the machine's own order: 0x0100007F becomes 7F 00 00 01.
Bytes U32(uint32_t value) { return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)}; }

// The low half goes first, so together with U32 the eight bytes run from lowest to highest.
Bytes U64(uint64_t value) { return Cat({U32(uint32_t(value)), U32(uint32_t(value >> 32))}); }

// The wire form of each message with a body of known values, and the same
// message read back from it writes the same bytes.
TEST(NetSessionMessages, BodiesOnTheWire) {
    NetMsgPartyIDResponse party;
    party.partyId = 0x0102030405060708ull;
    party.guid = 9;
    // Minus one appears on the wire as 0xFFFFFFFF, which shows that the sign survives as plain
    // 32-bit two's complement.
    party.slotHint = -1;
    NetMsgWelcome welcome;
    welcome.index = 2;
    welcome.hostIndex = 0;
    welcome.present.PushBack(0);
    welcome.present.PushBack(2);
    welcome.nat = 3;
    NetMsgPeerInfo info;
    info.index = 1;
    info.address.ipv4 = 0x0100007F;
    info.address.user = 77;
    info.guid = 77;
    NetMsgRelayRequest relayRequest;
    relayRequest.index = 4;
    NetMsgRelay relay;
    relay.first = 1;
    relay.second = 2;
    NetMsgRemoveRelayedPlayer removal;
    removal.index = 3;
    removal.reason = 23;
    removal.flag = true;
    NetMsgIntroduction introduction;
    introduction.index = 5;
    introduction.address.user = 6;
    introduction.guid = 6;
    NetMsgPoliceReport emptyReport;
    NetMsgPoliceReport report;
    report.linkKinds.PushBack(2);
    report.pings.PushBack(1.0f);
    // The report has five parallel lists, and the expected body gives each a count of its own. One
    // entry in each therefore takes five pairs of count and value.
    for (Array<float>* list : {&report.jitters, &report.losses, &report.allowedLosses})
        list->PushBack(0.0f);
    NetMsgArbitrationRequest request;
    NetMsgArbitrationResponse response;
    response.answer = 1;
    NetMsgGUIDUpdate update;
    update.key = 0x1122334455667788ull;
    NetMsgJoinType joinType;
    joinType.joinType = 3;
    NetMsgPartyIDRequest partyRequest;
    NetMsgRegister registered;
    NetMsgVoice voice;
    NetMsgCompatValues compat;
    // Each string's count includes its terminator, so "ab" is written as 3 and "c" as 2, with one
    // byte per character.
    compat.values.PushBack(CompatValue{String("ab"), String("c"), 5});

    // An address takes 20 bytes: the IPv4 word, the 64-bit user and two more words, zero here. The
    // introduction below spells out the same layout with just the user set.
    const Bytes address = Cat({U32(0x0100007F), U64(77), U32(0), U32(0)});
    // Holds pointers to the locals above, which must outlive the loop. The empty report is 20 zero
    // bytes, five counts of 4 bytes each, and 0x3F800000 is 1.0f.
    const struct {
        NetMessage* message;
        Bytes body;
    } cases[] = {
        {&partyRequest, {}},
        {&party, Cat({U64(0x0102030405060708ull), U64(9), U32(0xFFFFFFFF)})},
        {&welcome, Cat({U32(2), U32(0), U32(2), U32(0), U32(2), U32(3)})},
        {&info, Cat({U32(1), address, U64(77)})},
        {&relayRequest, U32(4)},
        {&relay, Cat({U32(1), U32(2)})},
        {&removal, Cat({U32(3), U32(23), Bytes{1}})},
        {&introduction, Cat({U32(5), U32(0), U64(6), U32(0), U32(0), U64(6)})},
        {&registered, {}},
        {&emptyReport, Bytes(20, 0)},
        {&report, Cat({U32(1), U32(2), U32(1), U32(0x3F800000), U32(1), U32(0), U32(1), U32(0), U32(1), U32(0)})},
        {&request, Bytes(8, 0)},
        {&response, {1}},
        {&update, U64(0x1122334455667788ull)},
        {&joinType, U32(3)},
        {&voice, {}},
        {&compat, Cat({U32(1), U32(3), Bytes{'a', 'b', 0}, U32(2), Bytes{'c', 0}, U32(5)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.message->Id()));
        const Bytes wire = WireOf(*c.message);
        // The body follows a two-byte head: the message's id, then 0xFF.
        EXPECT_EQ(wire, Cat({Bytes{c.message->Id(), 0xFF}, c.body}));
        EXPECT_FALSE(c.message->Loopback());
        // Voice is the one message here on the unreliable channel. The same channel is handed to
        // CreateFrom below, as if the bytes had arrived on it.
        const uint8_t channel = c.message->Id() == kNetMsg_Voice ? kNetChannel_Unreliable : kNetChannel_System;
        EXPECT_EQ(c.message->Channel(), channel);
        const std::unique_ptr<NetMessage> read(NetMessage::CreateFrom(wire.data(), wire.size(), 0, channel));
        ASSERT_NE(read, nullptr);
        // Comparing bytes covers every field that travels without naming the fields of each
        // message type.
        EXPECT_EQ(WireOf(*read), wire);
    }
}

TEST(NetSessionMessages, TheHostsDescriptionTravelsWhole) {
    NetMsgMigrateHost migration;
    migration.info.hostType = kHT_Private;
    migration.info.maxPlayers = 40;
    migration.info.hostGUID.id = 12;
    migration.info.regInfo.id = 34;
    // Written as given, clamped when read: the player table is sized by it.
    const Bytes wire = WireOf(migration);
    const std::unique_ptr<NetMessage> read(NetMessage::CreateFrom(wire.data(), wire.size(), 0, kNetChannel_System));
    ASSERT_NE(read, nullptr);
    // The cast relies on CreateFrom choosing the class by the id in the first byte. The reference
    // points into the message, so it is valid only while read owns it.
    const NetSessionInfo& info = static_cast<NetMsgMigrateHost&>(*read).info;
    EXPECT_EQ(info.maxPlayers, kNetMaxPlayers);
    EXPECT_EQ(info.hostGUID.id, 12u);
    EXPECT_EQ(info.regInfo.id, 34u);
}

TEST(NetSessionMessages, ListsLongerThanAnyTableAreRefused) {
    // The 17 entries are really there, so the refusal comes from the count passing the limit of 16
    // and not from the data running out.
    const Bytes longList = Cat({U32(kNetMaxPlayers + 1), Bytes((kNetMaxPlayers + 1) * 4, 0)});
    // Apart from the overlong list the payloads are complete: the police report's 16 zero bytes
    // are its four other empty lists, and 12 zero bytes make one compatibility value of two empty
    // strings and a number. The introduction instead lacks bytes, having 10 after its index where
    // 28 belong.
    const struct {
        const char* what;
        Bytes payload;
    } cases[] = {
        {"a welcome", Cat({Bytes{kNetMsg_Welcome, 0xFF}, U32(0), U32(1), longList, U32(0)})},
        {"a police report", Cat({Bytes{kNetMsg_PoliceReport, 0xFF}, longList, Bytes(16, 0)})},
        {"a short introduction", Cat({Bytes{kNetMsg_Introduction, 0xFF}, U32(1), Bytes(10, 0)})},
        {"compatibility values past the cap",
         Cat({Bytes{kNetMsg_CompatValues, 0xFF}, U32(NetMsgCompatValues::kMaxValues + 1),
              Bytes((NetMsgCompatValues::kMaxValues + 1) * 12, 0)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TraceCapture capture;
        // The result is null, so nothing has to be freed, and the log must say that the message
        // was dropped.
        EXPECT_EQ(NetMessage::CreateFrom(c.payload.data(), c.payload.size(), 0, kNetChannel_System), nullptr);
        EXPECT_TRUE(capture.Contains("is dropped"));
    }
}

}  // namespace
}  // namespace Yx
