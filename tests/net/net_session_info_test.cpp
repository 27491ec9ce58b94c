/*
 * Takes one filled session description through its byte form and its text form and checks what
 * each keeps, loses, clamps or refuses. The round trips read the written form into a fresh object
 * and then write that object out again, so two descriptions count as equal when their bytes are
 * equal. Damaged input is made by patching a good byte form at known offsets, or is written by
 * hand as text. Player counts above the socket's limit are lowered to it, while the other bad
 * values tried here make the read return false.
 */
#include "net/net_session_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/stream.h"
#include "net/refusal_check.h"
#include "net/wire_bytes.h"
#include "object/reflection/enum_registry.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::Bytes;
using test::WireOf;

// Every field set, nothing at its default.
NetSessionInfo FullDescription() {
    NetSessionInfo info;
    info.hostType = kHT_PartyMatch;
    info.gameName = WString(u"H\u00f6st");
    info.maxPlayers = 6;
    info.maxTeams = 2;
    info.numReq = 3;
    info.hostNAT = 2;
    info.joinType = NetSessionInfo::kDefaultJoinType;
    info.multiplex = true;
    // 12.5 and the 0.25 below are exact in binary, so a trip through decimal text can give back
    // the same bits and the byte comparison holds.
    info.ping = 12.5f;
    info.minQual = 0.25;
    info.regInfo.id = MakePlatformId(1, kPlatformAccount_Group, 0, 77);
    info.address.ipv4 = 0x0100007F;
    info.address.user = MakePlatformId(1, kPlatformAccount_Individual, 1, 5);
    info.hostGUID.id = info.address.user;
    info.syncId = 0x1122334455667788ull;
    info.params.SetEnum(0, 1);
    info.params.SetEnum(12, 4);
    // The 4 is a size in bytes: two 16-bit characters without their terminator here, one int32_t
    // in the call for key 5.
    info.params.SetTyped(3, kNTP_WString, u"ab", 4, 0);
    const int32_t level = -2;
    info.params.SetTyped(5, kNTP_Int32, &level, 4, 0);
    return info;
}

void ExpectSameDescription(const NetSessionInfo& a, NetSessionInfo& b, bool withAddressWord) {
    // Works on a copy, so that levelling the IPv4 word does not alter the caller's description.
    // Fields that the byte form leaves out, such as playerCount, are not compared.
    NetSessionInfo left = a;
    if (!withAddressWord)
        left.address.ipv4 = b.address.ipv4;
    EXPECT_EQ(WireOf(left), WireOf(b));
}

TEST(NetSessionInfo, ByteFormLayoutAndRoundTrip) {
    NetSessionInfo empty;
    const Bytes emptyWire = WireOf(empty);
    // The fixed fields, an empty name as the count 0, no parameters as two
    // zero counts: all zero.
    EXPECT_EQ(emptyWire.size(), 4u + 4 + 4 + 4 + 4 + 4 + 8 + 8 + 20 + 8 + 8 + 4 + 4 + 1 + 8);
    // The sizes above add up to 93 bytes. A field added to the byte form changes that sum and
    // shifts the offsets patched further down.
    EXPECT_EQ(emptyWire, Bytes(emptyWire.size(), 0));

    NetSessionInfo one;
    one.gameName = WString(u"A");
    const Bytes oneWire = WireOf(one);
    // The name starts at byte 4, after the host type. Its count includes the terminator, so "A"
    // has the count 2, followed by two 16-bit units, low byte first.
    EXPECT_EQ(Bytes(oneWire.begin() + 4, oneWire.begin() + 12), (Bytes{2, 0, 0, 0, 'A', 0, 0, 0}));

    NetSessionInfo full = FullDescription();
    full.playerCount = 9;
    const Bytes wire = WireOf(full);
    NetSessionInfo read;
    // The reader gets a player count of its own, different from the writer's 9. If the field were
    // ever written, the 4 would be overwritten and the check below would fail.
    read.playerCount = 4;
    MemReader reader(wire.data(), wire.size());
    ASSERT_TRUE(read.Serialize(reader));
    EXPECT_EQ(reader.BytesLeft(), 0u);
    EXPECT_EQ(read.playerCount, 4u);  // never travels
    EXPECT_EQ(WireOf(read), wire);
    EXPECT_EQ(read.address.ipv4, 0x0100007Fu);
    EXPECT_TRUE(read.gameName == full.gameName);
    // The value of key 3 is UTF-16 with the low byte first, so its first byte is the letter
    // itself.
    EXPECT_EQ(read.params.TypedData(3)[0], 'a');
}

TEST(NetSessionInfo, TextFormRoundTrip) {
    const NetSessionInfo full = FullDescription();
    String text;
    ASSERT_TRUE(full.WriteText(text));
    EXPECT_EQ(std::strncmp(text.CStr(), "NetSessionInfo", 14), 0);
    // The attributes in their order.
    const char* order[] = {"HostType = kHT_PartyMatch",
                           "GameName",
                           "MaxPlayers",
                           "MaxTeams",
                           "NumReq",
                           "Ping",
                           "MinQual",
                           "RegInfo = NetRegistrationInfo",
                           "Address = NetAddress",
                           "SyncID",
                           "Params = NetSessionParams",
                           "HostNAT",
                           "JoinType",
                           "Multiplex",
                           "HostGUID"};
    // Each search starts where the previous name was found, so a name that appears only earlier in
    // the text counts as missing. This checks the order as well as the presence.
    const char* at = text.CStr();
    for (const char* name : order) {
        const char* found = std::strstr(at, name);
        ASSERT_NE(found, nullptr) << name << " in " << text.CStr();
        at = found;
    }
    NetSessionInfo read;
    ASSERT_TRUE(read.ReadText(text.CStr(), text.Length())) << text.CStr();
    // The text carries of the address only its user.
    ExpectSameDescription(full, read, false);
    EXPECT_EQ(read.address.ipv4, 0u);
    EXPECT_EQ(EnumRegistry::FindValuesByName(typeid(HostType), "kHT_Public"), int32_t(kHT_Public));
    // The value 2 has no registered name, although it lies inside the 0-6 that the byte form's
    // refusal message gives as the range.
    EXPECT_EQ(EnumRegistry::FindName(typeid(HostType), 2), nullptr);
}

TEST(NetSessionInfo, CopiesAreDeep) {
    const NetSessionInfo original = FullDescription();
    NetSessionInfo copy = original;
    // The copy is changed in its plain fields, its parameter table and its string. A table or
    // string buffer shared between the two objects would show up in the original.
    copy.address.user = 1;
    copy.address.ipv4 = 2;
    copy.params.SetEnum(0, 9);
    copy.gameName.Append(u"!");
    EXPECT_EQ(original.address.user, MakePlatformId(1, kPlatformAccount_Individual, 1, 5));
    EXPECT_EQ(original.address.ipv4, 0x0100007Fu);
    EXPECT_EQ(*original.params.FindEnum(0), 1u);
    EXPECT_TRUE(original.gameName == WString(u"H\u00f6st"));
}

TEST(NetSessionInfo, HostileFormsAreRefusedOrClamped) {
    const NetSessionInfo full = FullDescription();
    NetSessionInfo base = full;
    const Bytes wire = WireOf(base);
    // Patches a fresh copy of the good bytes without changing their length, so each case differs
    // from a valid description just in the bytes named. The offset plus the replacement must stay
    // inside the buffer, since memcpy checks nothing.
    const auto edited = [&](size_t offset, Bytes replacement) {
        Bytes bytes = wire;
        std::memcpy(bytes.data() + offset, replacement.data(), replacement.size());
        return bytes;
    };
    // Offsets in the full description: the name "Höst" takes 4 + 10 bytes.
    constexpr size_t kMaxPlayersAt = 4 + 14;
    // Offset 0 holds the host type and offset 4 the name's count. A count of 66 stands for 65
    // characters and a terminator, one character more than the limit allows.
    const struct {
        const char* what;
        Bytes bytes;
        const char* log;
    } refused[] = {
        {"a cut description", Bytes(wire.begin(), wire.end() - 1), "runs short"},
        {"host type 7", edited(0, {7, 0, 0, 0}), "the host type is outside 0-6"},
        {"host type 2^31", edited(0, {0, 0, 0, 0x80}), "the host type is outside 0-6"},
        {"a name of 65 characters", edited(4, {66, 0, 0, 0}), "NetSessionInfo game name: a count of 66"},
    };
    for (const auto& c : refused) {
        NetSessionInfo read;
        // A marker that differs from the 2 in the bytes, so a read that fails after filling some
        // fields would be noticed.
        read.maxTeams = 77;
        test::ExpectRefused(c.what, c.log, [&] {
            MemReader reader(c.bytes.data(), c.bytes.size());
            return read.Serialize(reader);
        });
        EXPECT_EQ(read.maxTeams, 77u);  // left as it was
    }

    // A huge MaxPlayers is clamped to the socket's 16, NumReq to MaxPlayers.
    const Bytes huge = edited(kMaxPlayersAt, {0x00, 0x28, 0x6B, 0xEE, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
    // The patch covers three neighbouring fields: MaxPlayers as 0xEE6B2800, which is 4000000000,
    // then MaxTeams as 0, then NumReq as 0xFFFFFFFF.
    NetSessionInfo read;
    test::ExpectRefused(
        "MaxPlayers 4e9", "MaxPlayers 4000000000 and NumReq 4294967295 from a byte form are clamped to 16",
        [&] {
            MemReader reader(huge.data(), huge.size());
            return read.Serialize(reader);
        },
        true);
    EXPECT_EQ(read.maxPlayers, kNetMaxPlayers);
    EXPECT_EQ(read.numReq, kNetMaxPlayers);

    // The text form: another record, an unknown host type, a broken table,
    // text that does not parse.
    const char* texts[] = {
        "GameOptions { }",
        "NetSessionInfo { HostType = 9; }",
        "NetSessionInfo { Params = NetSessionParams { EnumKeys = [1, 2]; }; }",
        "NetSessionInfo { MaxPlayers = -1; }",
        "NetSessionInfo { GameName = \"0123456789012345678901234567890123456789012345678901234567890123X\"; }",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        test::TraceCapture capture;
        NetSessionInfo info;
        EXPECT_FALSE(info.ReadText(text, std::strlen(text)));
    }
    // 4000000000 still fits an unsigned 32-bit field, so it parses and is clamped, unlike the -1
    // above, which is refused. NumReq 20 then exceeds the clamped 16 and comes down with it.
    const char* clamped = "NetSessionInfo { MaxPlayers = 4000000000; NumReq = 20; }";
    NetSessionInfo info;
    ASSERT_TRUE(info.ReadText(clamped, std::strlen(clamped)));
    EXPECT_EQ(info.maxPlayers, kNetMaxPlayers);
    EXPECT_EQ(info.numReq, kNetMaxPlayers);
}

TEST(NetSessionInfo, SyncIdsAreDrawnFromTheCycleCounter) {
    const uint64_t first = NewSessionSyncId();
    const uint64_t second = NewSessionSyncId();
    // Only a difference is required, not an increase, so the test does not depend on how the
    // counter's bits are used.
    EXPECT_NE(first, second);
}

}  // namespace
}  // namespace Yx
