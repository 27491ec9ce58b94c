/*
 * Checks how messages are read from and written to bytes, and the tables behind that. A payload is
 * an identifier byte, a relay byte and the body; CreateFrom picks the class by the identifier,
 * checks the channel and returns null for what it refuses. The later tests cover the counted
 * fields that bodies are built from, the registry of factories and the table with one row for each
 * message key. The refusal cases also name the log text, so a payload refused for the wrong reason
 * is noticed.
 */
#include "net/net_message.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/stream.h"
#include "core/string.h"
#include "core/wstring.h"
#include "net/net_message_ids.h"
#include "net/net_msg_input_delay.h"
#include "net/net_msg_pump.h"
#include "net/refusal_check.h"
#include "net/registered_messages.h"
#include "net/wire_bytes.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::Bytes;
using test::WireOf;

// Takes ownership of the new message; the pointer is empty when the payload is refused.
std::unique_ptr<NetMessage> Create(const Bytes& payload, uint8_t channel, int32_t connection = 0) {
    return std::unique_ptr<NetMessage>(NetMessage::CreateFrom(payload.data(), payload.size(), connection, channel));
}

TEST(NetMessage, PumpsAreEmptyOnTheWireAndCreatedByTheirKey) {
    NetMsgPumpSynchronized synchronized;
    NetMsgPumpImmediate immediate;
    NetMsgPumpSystem system;
    NetMsgPumpUnreliable unreliable;
    // The four classes write the same two bytes, wire id 17 and relay 0xFF, so the bytes alone do
    // not tell them apart.
    for (NetMessage* pump : std::initializer_list<NetMessage*>{&synchronized, &immediate, &system, &unreliable})
        EXPECT_EQ(WireOf(*pump), (Bytes{17, 0xFF}));
    EXPECT_EQ(immediate.Channel(), kNetChannel_Immediate);

    // Wire id 17 makes the synchronised pump whatever the channel; keys
    // 18-20 make theirs.
    for (uint8_t channel = 0; channel < kNetChannelCount; ++channel) {
        const std::unique_ptr<NetMessage> pump = Create({17, 0xFF}, channel, 5);
        ASSERT_NE(pump, nullptr) << int(channel);
        EXPECT_EQ(pump->Channel(), kNetChannel_Synchronized);
        EXPECT_EQ(pump->ConnectionIndex(), 5);
        EXPECT_EQ(pump->RelayIndex(), NetMessage::kNoRelay);
    }
    // Indexed by key - 18: key 18 is Immediate, 19 System and 20 Unreliable. Each is sent on its
    // own channel, as key 19 is refused on another.
    const uint8_t channels[] = {kNetChannel_Immediate, kNetChannel_System, kNetChannel_Unreliable};
    for (uint8_t key = 18; key <= 20; ++key) {
        const std::unique_ptr<NetMessage> pump = Create({key, 0xFF}, channels[key - 18]);
        ASSERT_NE(pump, nullptr) << int(key);
        // The key selects the class, but the message still reports the wire id the four share.
        EXPECT_EQ(pump->Id(), 17);
        EXPECT_EQ(pump->Channel(), channels[key - 18]);
    }
}

TEST(NetMessage, TheRelayByteTravelsAsSet) {
    NetMsgInputDelay delay(3);
    EXPECT_FALSE(delay.Loopback());
    delay.SetRelayIndex(2);
    // Identifier 47, relay 2, then the delay 3 as four bytes, lowest first.
    EXPECT_EQ(WireOf(delay), (Bytes{47, 2, 3, 0, 0, 0}));
    // The values lie on both sides of the sign bit: the byte is read back as signed, so 0x7F is
    // 127, 0x80 is -128 and 0xFF is -1.
    for (uint8_t relay : {uint8_t(0), uint8_t(2), uint8_t(0x7F), uint8_t(0x80), uint8_t(0xFE), uint8_t(0xFF)}) {
        const std::unique_ptr<NetMessage> read = Create({47, relay, 3, 0, 0, 0}, kNetChannel_Immediate);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->RelayIndex(), int8_t(relay));
    }
}

TEST(NetMessage, HostilePayloadsAreRefused) {
    const struct {
        const char* what;
        Bytes payload;
        uint8_t channel;
        const char* log;
    } cases[] = {
        {"an empty payload", {}, kNetChannel_Immediate, "an empty payload"},
        {"identifier 0", {0, 0xFF}, kNetChannel_Immediate, "no message has the identifier 0"},
        {"identifier 69", {69, 0xFF}, kNetChannel_Immediate, "no message has the identifier 69"},
        {"identifier 200", {200, 0xFF}, kNetChannel_Immediate, "no message has the identifier 200"},
        {"no relay byte", {17}, kNetChannel_Synchronized, "the relay byte is missing"},
        {"a cut body", {47, 0xFF, 3, 0}, kNetChannel_Immediate, "the body is refused"},
        {"a System class on channel 0", {19, 0xFF}, kNetChannel_Synchronized, "must arrive on the System channel"},
        {"a game class on the System channel",
         {47, 0xFF, 3, 0, 0, 0},
         kNetChannel_System,
         "carries only System messages"},
        {"a channel that does not exist", {17, 0xFF}, 4, "the channel does not exist"},
    };
    for (const auto& c : cases)
        test::ExpectRefused(c.what, c.log, [&] { return Create(c.payload, c.channel) != nullptr; });
    // A game class may be sent on another game channel.
    EXPECT_NE(Create({47, 0xFF, 3, 0, 0, 0}, kNetChannel_Unreliable), nullptr);
}

TEST(NetMessage, CountedFieldsRefuseCountsPastTheirCapOrTheBytesLeft) {
    // The reader ends exactly where the given bytes end, so a count is checked against what is
    // really left.
    const auto read = [](const Bytes& bytes, auto&& field) {
        MemReader reader(bytes.data(), bytes.size());
        return field(reader);
    };
    const auto words = [](Stream& stream) {
        Array<uint32_t> values(kMEMTAG_Network);
        return SerializeCountedWords(stream, values, 8, "words field");
    };
    const auto floats = [](Stream& stream) {
        Array<float> values(kMEMTAG_Network);
        return SerializeCountedFloats(stream, values, 8, "floats field");
    };
    const auto text = [](Stream& stream) {
        String value;
        return SerializeCappedString(stream, value, 4, "text field");
    };
    const auto wide = [](Stream& stream) {
        WString value;
        return SerializeCappedWString(stream, value, 4, "wide field");
    };
    // One above the cap, with no data behind it.
    test::ExpectRefused("9 words, cap 8", "words field: a count of 9 is above the maximum of 8", [&] {
        return read({9, 0, 0, 0}, words);
    });
    // Lowest byte first this is 0xEE6B2800, or 4000000000. At 4 bytes each the size would not fit
    // in 32 bits, so the count itself has to be compared.
    test::ExpectRefused("4e9 words", "words field: a count of 4000000000", [&] {
        return read({0x00, 0x28, 0x6B, 0xEE}, words);
    });
    // The count is within the cap, so only the second check can refuse it: two words need 8 bytes
    // and 4 are left.
    test::ExpectRefused("2 words, 4 bytes", "words field: a count of 2, but 4 bytes are left", [&] {
        return read({2, 0, 0, 0, 1, 2, 3, 4}, words);
    });
    // One byte short of the 8 that two floats need.
    test::ExpectRefused("2 floats, 7 bytes", "floats field: a count of 2, but 7 bytes", [&] {
        return read({2, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7}, floats);
    });
    // The count includes the closing zero, so a cap of 4 letters allows 5, and "abcde" comes to 6.
    test::ExpectRefused("a 5-letter text, cap 4", "text field: a count of 6 is above the maximum of 5", [&] {
        return read({6, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 0}, text);
    });
    // Units are two bytes wide: three need 6 bytes and 4 are left.
    test::ExpectRefused("a wide text past the end", "wide field: a count of 3, but 4 bytes are left", [&] {
        return read({3, 0, 0, 0, 'a', 0, 'b', 0}, wide);
    });
    // Twice 2^31 is 2^32, which wraps to 0 in 32 bits; a size worked out that way would seem to
    // fit.
    test::ExpectRefused("a wide text of 2^31 units", "wide field: a count of 2147483648", [&] {
        return read({0, 0, 0, 0x80, 'a', 0}, wide);
    });

    // Within the cap: read whole; the writer refuses what the reader would.
    String fits;
    // Exactly at the limit: four letters and the closing zero make 5.
    EXPECT_TRUE(read({5, 0, 0, 0, 'a', 'b', 'c', 'd', 0},
                     [&](Stream& stream) { return SerializeCappedString(stream, fits, 4, "text field"); }));
    EXPECT_STREQ(fits.CStr(), "abcd");
    ArrayWriter writer;
    String longer("abcde");
    test::TraceCapture capture;
    EXPECT_FALSE(SerializeCappedString(writer, longer, 4, "text field"));
    Array<uint32_t> nine(kMEMTAG_Network);
    nine.Resize(9);
    EXPECT_FALSE(SerializeCountedWords(writer, nine, 8, "words field"));
    // Both writes were refused before anything went out, so not even a count is left in the
    // stream.
    EXPECT_EQ(writer.Bytes().Count(), 0u);
}

TEST(NetMessageRegistry, ASecondRegistrationReplacesAndIsCounted) {
    // The counter belongs to the whole program, so the test compares with its value before and not
    // with 0.
    const uint32_t before = NetMessageRegistry::DuplicateRegistrations();
    // False reports that the key was already taken, not that the factory was turned away: the new
    // one replaces the old.
    EXPECT_FALSE(NetMessageRegistry::Register(kNetMsg_PumpSynchronized,
                                              []() -> NetMessage* { return new NetMsgPumpSynchronized(); }));
    EXPECT_EQ(NetMessageRegistry::DuplicateRegistrations(), before + 1);
    // A null factory is refused and leaves the key unregistered.
    EXPECT_FALSE(NetMessageRegistry::Register(77, nullptr));
    EXPECT_FALSE(NetMessageRegistry::IsRegistered(77));
    const std::unique_ptr<NetMessage> pump(NetMessageRegistry::Create(kNetMsg_PumpSynchronized));
    ASSERT_NE(pump, nullptr);
}

TEST(NetMessageRow, EveryIdentifierHasOneRowAndRegisteredMessagesMatchIt) {
    uint32_t count = 0;
    const NetMessageRow* rows = NetMessageRows(count);
    ASSERT_EQ(count, 81u);
    for (uint32_t i = 0; i < count; ++i) {
        const NetMessageRow& row = rows[i];
        SCOPED_TRACE(row.key);
        // Compares addresses, not contents: a lookup gives one row for a key, so if two rows had
        // the same key, one of them would fail here.
        EXPECT_EQ(FindNetMessageRow(row.key), &row);
        // The four pumps, keys 17 to 20, share wire id 17; elsewhere the two numbers are equal.
        EXPECT_EQ(row.wireId, row.key >= 17 && row.key <= 20 ? 17 : row.key);
        // Only the session layer's messages use the System channel.
        EXPECT_EQ(row.channel == kNetChannel_System,
                  (row.key >= 1 && row.key <= 15) || row.key == 19 || row.key == kNetMsg_CompatValues);
        // A rule text goes with handler authority and is empty otherwise. kNetMsg_RequestTeam is
        // the exception: its authority must not be the handler's, whatever its text.
        EXPECT_EQ(row.authority == kNetAuth_Handler, row.rule[0] != '\0' && row.key != kNetMsg_RequestTeam);
        EXPECT_STREQ(NetMessageName(row.key), row.className);
    }
    // Keys without a row lie at the ends of the range and in gaps between rows, and the lookup
    // gives null for them.
    for (uint8_t key : {uint8_t(0), uint8_t(69), uint8_t(127), uint8_t(140), uint8_t(255)})
        EXPECT_EQ(FindNetMessageRow(key), nullptr);
    EXPECT_STREQ(NetMessageName(200), "unknown");
    EXPECT_EQ(FindNetMessageRow(kNetMsg_EndIntro)->key, 139);
    EXPECT_EQ(FindNetMessageRow(kNetMsg_SetGameMap)->authority, kNetAuth_HostRelay);

    // The session layer's own: 47 and the four pumps.
    EXPECT_GE(test::ExpectRegisteredMessagesMatchTheirRows(), 5u);
}

}  // namespace
}  // namespace Yx
