/*
 * Pins down the byte forms of statistics rows and row lists, and the bookkeeping of leaderboard
 * entries and queries. RowOf builds rows, WireOf turns them into bytes, and a MemReader feeds
 * those bytes to another object that must write the same bytes again. Objects read into start with
 * other contents, so a read that merely added to them would show. The damaged lists are cut from
 * the bytes of a good one.
 */
#include "net/net_stat_row.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/stream.h"
#include "net/net_leaderboard.h"
#include "net/wire_bytes.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::Bytes;
using test::WireOf;

// User 0 stands for a row without a user. The row outlives the parameter whose address SetUser
// gets, so it has to hold the id itself and not the pointer.
NetStatRow RowOf(uint64_t user, uint8_t kind, std::initializer_list<std::pair<uint32_t, int32_t>> values) {
    NetStatRow row;
    row.SetUser(user != 0 ? &user : nullptr);
    row.kind = kind;
    for (const auto& value : values)
        row.SetValue(value.first, NetTypedParam::Int32(value.second));
    return row;
}

TEST(NetStatRow, ByteFormAndItsLimits) {
    NetStatRow empty;
    // Without a user the eight id bytes are left out, which is why 11 bytes remain of the 19 fixed
    // ones in the full row below.
    EXPECT_EQ(WireOf(empty), Bytes(11, 0));

    NetStatRow row = RowOf(0x0110000100000005ull, 1, {{9, 300}, {2, -1}});
    row.name = "Ace";
    row.value = 4;
    const Bytes wire = WireOf(row);
    // Key 9 comes before key 2 because it was set first. Its value 300 is 0x12C and travels as 2C
    // 01 00 00, behind the key, a type byte and the size 4.
    EXPECT_EQ(wire, (Bytes{1, 5, 0, 0, 0, 1, 0,    0x10, 0x01, 4, 0, 0, 0, 'A', 'c',  'e',  0,    4,    0, 0,
                           0, 1, 2, 9, 3, 4, 0x2C, 1,    0,    0, 0, 2, 3, 4,   0xFF, 0xFF, 0xFF, 0xFF, 0}));
    NetStatRow read = RowOf(7, 3, {{1, 1}});
    MemReader reader(wire.data(), wire.size());
    ASSERT_TRUE(read.Serialize(reader));
    EXPECT_EQ(WireOf(read), wire);
    ASSERT_EQ(read.keys.Count(), 2u);
    EXPECT_EQ(read.keys[0], 9u);
    EXPECT_EQ(read.FindValue(1), nullptr);

    // Writers refuse what would wrap or fold: a key above 255, more than
    // 255 values, a value of more than 255 bytes.
    test::TraceCapture capture;
    ArrayWriter writer;
    NetStatRow bigKey = RowOf(0, 0, {{256, 1}});
    EXPECT_FALSE(bigKey.Serialize(writer));
    NetStatRow many;
    // Keys 0 to 255 each fit in a byte; it is their count of 256 that does not.
    for (uint32_t key = 0; key < 256; ++key)
        many.SetValue(key, NetTypedParam::Int32(1));
    EXPECT_FALSE(many.Serialize(writer));
    NetStatRow longValue;
    uint8_t bytes[256] = {};
    NetTypedParam param;
    // The parameter itself accepts 256 bytes, so the refusal that follows comes from the row's
    // one-byte size.
    ASSERT_TRUE(param.Set(kNTP_WString, bytes, sizeof bytes));
    longValue.SetValue(1, param);
    EXPECT_FALSE(longValue.Serialize(writer));
    NetStatRowList rows;
    rows.rows.Resize(256);
    EXPECT_FALSE(rows.Serialize(writer));
    EXPECT_TRUE(capture.Contains("above the byte form's limit of 255"));
}

TEST(NetStatRowList, MergesByUserAndKindAndRefusesShortForms) {
    NetStatRowList list;
    list.Merge(RowOf(5, 0, {{1, 10}}));
    list.Merge(RowOf(5, 2, {{1, 20}}));
    list.Merge(RowOf(5, 0, {{3, 30}, {1, 11}}));
    list.Merge(RowOf(0, 0, {{1, 1}}));
    list.Merge(RowOf(0, 0, {{1, 2}}));
    // User 5 has one row for kind 0 and one for kind 2. The two rows without a user stay apart
    // although their kinds are equal, which makes four.
    ASSERT_EQ(list.rows.Count(), 4u);
    const NetStatRow& merged = list.rows[0];
    ASSERT_EQ(merged.keys.Count(), 2u);
    EXPECT_EQ(merged.keys[1], 3u);
    EXPECT_EQ(merged.FindValue(1)->Number(), 11.0);
    EXPECT_EQ(list.FindMatchRow(), &list.rows[0]);
    EXPECT_EQ(list.RowAt(4), nullptr);

    list.header[0] = 5;
    const Bytes wire = WireOf(list);
    NetStatRowList read;
    read.Merge(RowOf(9, 9, {}));
    MemReader reader(wire.data(), wire.size());
    ASSERT_TRUE(read.Serialize(reader));
    EXPECT_EQ(read.rows.Count(), 4u);
    EXPECT_EQ(read.header[0], 5);
    EXPECT_EQ(WireOf(read), wire);

    // Cut anywhere, a list is refused and left empty.
    test::TraceCapture capture;
    // Two bytes hold just the header, and three add the row count without any row. The first pass
    // still finds the four rows from the good read, so it also proves the clearing.
    for (size_t size : {size_t(2), size_t(3), wire.size() / 2, wire.size() - 1}) {
        MemReader cut(wire.data(), size);
        EXPECT_FALSE(read.Serialize(cut)) << size;
        EXPECT_TRUE(read.rows.IsEmpty());
    }
    // 200 rows claimed in 20 bytes: refused before any is made.
    const Bytes claims = {0, 0, 200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    MemReader lying(claims.data(), claims.size());
    // Two header bytes and the count use 3 of the 20, which leaves the 17 named in the log.
    EXPECT_FALSE(read.Serialize(lying));
    EXPECT_TRUE(capture.Contains("NetStatRowList rows: a count of 200, but 17 bytes are left"));
}

TEST(NetLeaderboardEntry, ValuesScoreKeyAndRemoval) {
    NetLeaderboardEntry entry(3);
    EXPECT_EQ(entry.id, 3);
    entry.SetInt32(2, 500, true);
    entry.SetInt32(7, 1);
    entry.SetInt32(2, 600);
    // Setting key 2 again without the score flag changes its value but keeps it as the score key;
    // removing it below resets the score key to -1.
    EXPECT_EQ(entry.scoreKey, 2);
    EXPECT_EQ(entry.keys.Count(), 2u);
    EXPECT_EQ(entry.values.Find(2)->Number(), 600.0);
    NetLeaderboardEntry copy = entry;
    entry.RemoveValue(2);
    EXPECT_EQ(entry.scoreKey, -1);
    EXPECT_EQ(entry.keys.Count(), 1u);
    EXPECT_EQ(copy.keys.Count(), 2u);
    entry.ClearValues();
    EXPECT_TRUE(entry.keys.IsEmpty());

    Array<uint64_t> users = {4, 5};
    NetLeaderboardQuery query(users, 2);
    // The query must keep its own copy of the ids, so this later change may not reach it.
    users[0] = 9;
    EXPECT_EQ(query.kind, NetLeaderboardQuery::kUsers);
    EXPECT_EQ(query.users[0], 4u);
    EXPECT_EQ(query.rowCount, 100);
    EXPECT_EQ(query.firstRow, 1);
    EXPECT_EQ(query.scoreKey, -1);
    const uint64_t user = 8;
    query.SetUser(&user);
    EXPECT_TRUE(query.hasUser);
    query.SetUser(nullptr);
    EXPECT_FALSE(query.hasUser);
}

}  // namespace
}  // namespace Yx
