/*
 * Pins down the byte format spoken between the daemon and its clients, and the parsing of daemon
 * addresses. A frame is a 32-bit little-endian length followed by a body whose first byte is the
 * kind. Most tests build a frame with AppendDaemonFrame, strip the length with BodyOf and read the
 * rest back through Serialize; the refusal test damages the body in between. The stream reader's
 * test instead feeds raw bytes, lengths included.
 */
#include "platform/online/daemon_protocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/stream.h"
#include "platform/online/daemon_socket.h"
#include "platform/os/os_udp.h"
#include "support/test_support.h"

namespace Yx::test {
namespace {

// The body of a frame appended to bytes (what follows its length).
std::vector<uint8_t> BodyOf(const Array<uint8_t>& bytes) {
    EXPECT_GE(bytes.Count(), 4u);
    // Lowest byte first: a 26-byte body starts with 1A 00 00 00. The top byte is made unsigned
    // before the shift, since 128 or more shifted by 24 would reach the sign bit of an int.
    const uint32_t length = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24;
    // The length does not count its own four bytes.
    EXPECT_EQ(length, bytes.Count() - 4);
    return std::vector<uint8_t>(bytes.begin() + 4, bytes.end());
}

// True means the body fitted exactly: Serialize refuses bytes left over as well as bytes missing.
bool ReadFrame(const std::vector<uint8_t>& body, DaemonFrame& frame) {
    MemReader reader(body.data(), body.size());
    return frame.Serialize(reader);
}

// Overwrites four bytes in place, lowest first, so the body keeps its size and only the count in
// it becomes a lie. The four bytes from at must lie inside the body.
void PutU32(std::vector<uint8_t>& body, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        body[at + size_t(i)] = uint8_t(value >> (8 * i));
}

TEST(DaemonFrame, EveryKindRoundTripsItsFieldsAndOnlyThose) {
    DaemonFrame sent(kDF_UploadScore);
    sent.a = 0x0110000100000007ull;
    sent.small = uint8_t(LeaderboardUpload::kForceUpdate);
    sent.number = -12;
    sent.number2 = 99;  // not a field of the kind: not sent
    sent.numbers.PushBack(5);
    sent.numbers.PushBack(-6);
    Array<uint8_t> bytes(kMEMTAG_Network);
    ASSERT_TRUE(AppendDaemonFrame(bytes, sent));
    // Length, kind, small, number, a, a count and two numbers.
    EXPECT_EQ(bytes.Count(), 4u + 1 + 1 + 4 + 8 + 4 + 8);
    DaemonFrame read;
    ASSERT_TRUE(ReadFrame(BodyOf(bytes), read));
    EXPECT_EQ(read.kind, kDF_UploadScore);
    EXPECT_EQ(read.a, sent.a);
    EXPECT_EQ(read.number, -12);
    // Zero instead of 99 shows that the field never went over the wire.
    EXPECT_EQ(read.number2, 0);
    ASSERT_EQ(read.numbers.Count(), 2u);
    EXPECT_EQ(read.numbers[1], -6);

    DaemonFrame text(kDF_SetLobbyData);
    text.a = 7;
    text.key = String("mode");
    // Four characters in five bytes, which must come back byte for byte. The second escape ends at
    // the p because that is no hexadecimal digit.
    text.value = String("co\xC3\xB6p");
    Array<uint8_t> more(kMEMTAG_Network);
    ASSERT_TRUE(AppendDaemonFrame(more, text));
    ASSERT_TRUE(ReadFrame(BodyOf(more), read));
    EXPECT_STREQ(read.key.CStr(), "mode");
    EXPECT_STREQ(read.value.CStr(), "co\xC3\xB6p");

    // Every kind a side sends has a layout; the others are unknown.
    EXPECT_TRUE(DaemonLayoutOf(kDF_Hello).fromClient);
    EXPECT_TRUE(DaemonLayoutOf(kDF_CtlRemoveUser).controller);
    EXPECT_FALSE(DaemonLayoutOf(kDF_SendPacket).replied);
    EXPECT_FALSE(DaemonLayoutOf(kDF_Packet).fromClient);
    EXPECT_FALSE(DaemonLayoutOf(77).known);
}

TEST(DaemonFrame, ReadersRefuseCountsPastTheirBytesUnknownKindsAndLeftovers) {
    DaemonFrame hello(kDF_Hello);
    hello.number = int32_t(kDaemonProtocolVersion);
    hello.a = 3;
    hello.key = String("Ann");
    Array<uint8_t> bytes(kMEMTAG_Network);
    ASSERT_TRUE(AppendDaemonFrame(bytes, hello));
    const std::vector<uint8_t> good = BodyOf(bytes);
    // The body ends with the name, a four-byte count and then the three bytes of "Ann", so the
    // count starts seven bytes before the end.
    const size_t nameCount = good.size() - 3 - 4;

    struct Case {
        const char* what;
        std::vector<uint8_t> body;
    };
    std::vector<Case> cases;
    cases.push_back({"a name count past the bytes", good});
    PutU32(cases.back().body, nameCount, 1000);
    cases.push_back({"a name count beyond the text cap", good});
    PutU32(cases.back().body, nameCount, kDaemonMaxTextBytes + 1);
    cases.push_back({"a byte left over", good});
    cases.back().body.push_back(0);
    // Loses the last letter while the count still says three.
    cases.push_back({"cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)});
    cases.push_back({"an unknown kind", {77, 0, 0}});
    // Events have a type of their own, DaemonEvent; DaemonFrame must refuse their kind rather than
    // read them without their payload.
    cases.push_back({"an event read as a plain frame", {kDF_Event}});
    for (const Case& c : cases) {
        DaemonFrame read;
        EXPECT_FALSE(ReadFrame(c.body, read)) << c.what;
    }

    // A packet count past its bytes, and a download count beyond its cap.
    std::vector<uint8_t> packet = {kDF_Packet, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
    DaemonFrame read;
    // The last four bytes announce 0x7FFFFFFF bytes of packet and none follow, so the count has to
    // be checked against what is left.
    EXPECT_FALSE(ReadFrame(packet, read));
    DaemonEvent download;
    download.event.kind = OnlineEventKind::kEntriesDownloaded;
    download.entries.TryResize(2);
    Array<uint8_t> eventBytes(kMEMTAG_Network);
    ASSERT_TRUE(AppendDaemonFrame(eventBytes, download));
    std::vector<uint8_t> eventBody = BodyOf(eventBytes);
    // The entry count sits behind 40 bytes of event fields. If that layout changes, this sum must
    // change with it, or the patch lands in another field and the test no longer checks the cap.
    PutU32(eventBody, 1 + 1 + 1 + 1 + 4 + 32, kDaemonMaxEventEntries + 1);
    MemReader reader(eventBody.data(), eventBody.size());
    DaemonEvent tooMany;
    EXPECT_FALSE(tooMany.Serialize(reader));
}

TEST(DaemonFrame, EventsAndListingsCarryTheirPayloads) {
    DaemonEvent sent;
    sent.event.kind = OnlineEventKind::kLobbyList;
    sent.event.call = 41;
    sent.event.value = 2;
    sent.lobbies.PushBack(11);
    sent.lobbies.PushBack(12);
    Array<uint8_t> bytes(kMEMTAG_Network);
    ASSERT_TRUE(AppendDaemonFrame(bytes, sent));
    const std::vector<uint8_t> body = BodyOf(bytes);
    MemReader reader(body.data(), body.size());
    DaemonEvent read;
    ASSERT_TRUE(read.Serialize(reader));
    EXPECT_EQ(read.event.call, 41u);
    EXPECT_EQ(read.event.value, 2);
    ASSERT_EQ(read.lobbies.Count(), 2u);
    EXPECT_EQ(read.lobbies[1], 12u);

    DaemonLobbyListing listing;
    DaemonLobbyInfo lobby;
    lobby.id = 5;
    lobby.owner = 6;
    lobby.type = LobbyType::kPublic;
    lobby.limit = 4;
    lobby.joinable = true;
    lobby.members.PushBack(6);
    // Keys and values are filled in step: index 0 of both makes the pair "name" and "hexmarch".
    lobby.keys.PushBack(String("name"));
    lobby.values.PushBack(String("hexmarch"));
    listing.lobbies.PushBack(lobby);
    Array<uint8_t> listed(kMEMTAG_Network);
    ASSERT_TRUE(AppendDaemonFrame(listed, listing));
    const std::vector<uint8_t> listedBody = BodyOf(listed);
    MemReader listReader(listedBody.data(), listedBody.size());
    DaemonLobbyListing back;
    ASSERT_TRUE(back.Serialize(listReader));
    ASSERT_EQ(back.lobbies.Count(), 1u);
    EXPECT_EQ(back.lobbies[0].type, LobbyType::kPublic);
    EXPECT_STREQ(back.lobbies[0].values[0].CStr(), "hexmarch");

    // A packet beyond the largest one does not become a frame.
    DaemonFrame huge(kDF_Packet);
    huge.bytes.Resize(kP2PMaxPacketBytes + 1);
    Array<uint8_t> none(kMEMTAG_Network);
    // One byte over the limit is refused, and the output stays empty, so a refused frame leaves no
    // partial bytes among those to be sent.
    EXPECT_FALSE(AppendDaemonFrame(none, huge));
    EXPECT_TRUE(none.IsEmpty());
}

TEST(DaemonFrameReader, CutsFramesArrivingInPiecesAndRefusesALengthAboveTheCap) {
    // Three frames back to back in one buffer, told apart by their small field.
    Array<uint8_t> stream(kMEMTAG_Network);
    for (uint8_t i = 0; i < 3; ++i) {
        DaemonFrame state(kDF_UserState);
        state.small = i;
        ASSERT_TRUE(AppendDaemonFrame(stream, state));
    }
    DaemonFrameReader reader;
    std::vector<uint8_t> smalls;
    const uint8_t* body = nullptr;
    uint32_t size = 0;
    uint32_t length = 0;
    // One byte at a time: frames appear only once whole.
    for (uint32_t i = 0; i < stream.Count(); ++i) {
        ASSERT_TRUE(reader.Append(&stream[i], 1));
        // Next is called until it has no whole frame left, since appended bytes may complete one.
        // In the body, byte 0 is the kind and byte 1 the small field.
        while (reader.Next(body, size, length) == DaemonFrameReader::kFrame)
            smalls.push_back(body[1]);
    }
    EXPECT_EQ(smalls, (std::vector<uint8_t>{0, 1, 2}));
    EXPECT_TRUE(reader.IsEmpty());

    const uint8_t tooLong[] = {0x41, 0x00, 0x10, 0x00};  // 1 MiB + 65
    ASSERT_TRUE(reader.Append(tooLong, sizeof tooLong));
    // Only the four length bytes have arrived, yet the answer comes at once instead of after
    // waiting for 1048641 bytes. The refused length is still handed back.
    EXPECT_EQ(reader.Next(body, size, length), DaemonFrameReader::kTooLong);
    EXPECT_EQ(length, kDaemonMaxFrameBytes + 1);
    // A fresh reader, as the first one still holds the refused length. Zero is refused too: a body
    // has at least its kind byte.
    DaemonFrameReader empty;
    const uint8_t zero[] = {0, 0, 0, 0};
    ASSERT_TRUE(empty.Append(zero, sizeof zero));
    EXPECT_EQ(empty.Next(body, size, length), DaemonFrameReader::kTooLong);
}

TEST(DaemonAddress, OnlyFourDecimalBytesParseAndLoopbackIsTold) {
    DaemonAddress address;
    // Port 0 is accepted, because a daemon listens on it to be given a free port.
    ASSERT_TRUE(ParseDaemonEndpoint("127.0.0.1:0", address));
    EXPECT_EQ(address.ipv4, OsIpv4(127, 0, 0, 1));
    EXPECT_EQ(address.port, 0);
    ASSERT_TRUE(ParseDaemonEndpoint("127.8.9.10:65535", address));
    EXPECT_TRUE(IsLoopbackAddress(address.ipv4));
    EXPECT_STREQ(DaemonAddressText(address).CStr(), "127.8.9.10:65535");
    // Each text breaks one rule: no port, an empty port, a port past 16 bits, a sign, a name,
    // three bytes, five bytes, a byte above 255, a trailing letter, no host.
    for (const char* bad : {"127.0.0.1", "127.0.0.1:", "127.0.0.1:65536", "127.0.0.1:-1", "localhost:80", "127.0.0:80",
                            "127.0.0.1.5:80", "127.0.0.256:80", "127.0.0.1:8x", ":80"})
        EXPECT_FALSE(ParseDaemonEndpoint(bad, address)) << bad;
    uint32_t ipv4 = 0;
    ASSERT_TRUE(ParseDaemonHost("10.0.0.1", ipv4));
    EXPECT_FALSE(IsLoopbackAddress(ipv4));
    EXPECT_FALSE(ParseDaemonHost(nullptr, ipv4));
}

}  // namespace
}  // namespace Yx::test
