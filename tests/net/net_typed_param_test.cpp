/*
 * Checks how typed parameters turn into text and numbers, and how the session's parameter tables
 * keep, write and read their keys. Param builds a value from raw bytes, which lets a case pair a
 * type with bytes that do not suit it. The table tests fill a NetSessionParams, compare its bytes
 * with a literal, then read good and damaged bytes into tables that already hold an entry. A
 * refused read has to leave the enumerated keys and values empty together, since a table whose
 * keys and values disagree cannot be written.
 */
#include "net/net_typed_param.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "core/stream.h"
#include "net/wire_bytes.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::Bytes;
using test::WireOf;

// The type is given apart from T on purpose: Param(kNTP_Int32, int16_t(7)) makes a parameter with
// two bytes where its type needs four.
template <class T>
NetTypedParam Param(uint32_t type, T value) {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    NetTypedParam param;
    EXPECT_TRUE(param.Set(type, bytes, sizeof bytes));
    return param;
}

TEST(NetTypedParam, TextAndNumberForms) {
    // Values that cannot be read as their type give empty text and 0 instead of an error. The
    // 64-bit case of -9000000000 lies outside the 32-bit range, so a narrowing conversion would
    // fail it. The fractions are exact in binary, which allows the plain comparison of doubles.
    const struct {
        NetTypedParam param;
        const char* text;
        double number;
    } cases[] = {
        {Param(kNTP_Int8, int8_t(-5)), "-5", -5.0},
        {Param(kNTP_Int16, int16_t(-300)), "-300", -300.0},
        {NetTypedParam::Int32(-70000), "-70000", -70000.0},
        {Param(kNTP_Int64, int64_t(1)), "1", 1.0},
        {Param(kNTP_Int64, int64_t(-9000000000)), "-9000000000", -9e9},
        {Param(kNTP_Float64, 2.25), "2.250000", 2.25},
        {Param(kNTP_Float32, 0.5f), "0.500000", 0.5},
        {NetTypedParam::Text(u"Caf\u00e9"), "Caf\xC3\xA9", 0.0},
        {Param(kNTP_Int32, int16_t(7)), "", 0.0},  // shorter than its type
        {Param(9, int32_t(7)), "", 0.0},           // an unknown type
        {NetTypedParam(), "", 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_STREQ(c.param.ToText().CStr(), c.text);
        EXPECT_EQ(c.param.Number(), c.number);
    }

    // At most 256 bytes; without bytes the operator is 0.
    NetTypedParam param;
    uint8_t big[NetTypedParam::kMaxBytes + 1] = {};
    EXPECT_TRUE(param.Set(kNTP_WString, big, NetTypedParam::kMaxBytes, 3));
    EXPECT_EQ(param.op, 3u);
    // A refused Set must leave the earlier value alone: the 256 bytes stored just before are still
    // there afterwards.
    EXPECT_FALSE(param.Set(kNTP_Int8, big, NetTypedParam::kMaxBytes + 1, 3));
    EXPECT_EQ(param.data.Count(), NetTypedParam::kMaxBytes);
    // A null pointer counts as no bytes whatever size is given, so the call succeeds, empties the
    // value and drops the operator 3.
    EXPECT_TRUE(param.Set(kNTP_Int8, nullptr, 4, 3));
    EXPECT_EQ(param.op, 0u);
    EXPECT_TRUE(param.data.IsEmpty());
}

TEST(NetSessionParams, KeysKeepTheirFirstOrderAndTheByteFormFollowsIt) {
    NetSessionParams params;
    const uint8_t one = 1;
    EXPECT_TRUE(params.SetEnum(7, 70));
    EXPECT_TRUE(params.SetEnum(0, 1));
    // Setting key 7 a second time replaces 70 by 71 but keeps its place ahead of key 0, as the
    // bytes below show.
    EXPECT_TRUE(params.SetEnum(7, 71));
    EXPECT_TRUE(params.SetTyped(9, kNTP_Int8, &one, 1, 5));
    EXPECT_TRUE(params.SetTyped(9, kNTP_Int8, &one, 1, 4));
    EXPECT_EQ(params.enumKeys.Count(), 2u);
    EXPECT_EQ(params.typedKeys.Count(), 1u);
    EXPECT_EQ(*params.FindEnum(7), 71u);
    EXPECT_EQ(params.TypedOp(9), 4u);
    EXPECT_EQ(params.TypedOp(8), 0u);
    EXPECT_EQ(params.TypedData(8), nullptr);
    EXPECT_EQ(params.Typed(8).type, uint32_t(kNTP_None));
    // Insertion order, whatever the table's: the operator does not travel.
    EXPECT_EQ(WireOf(params), (Bytes{2, 0, 0, 0, 7, 0, 0, 0, 71, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0,
                                     0, 1, 0, 0, 0, 9, 0, 0, 0,  1, 0, 0, 0, 1, 0, 0, 0, 1}));
    NetSessionParams empty;
    // Two counts of four bytes each, one for either table.
    EXPECT_EQ(WireOf(empty), (Bytes{0, 0, 0, 0, 0, 0, 0, 0}));

    // Reading clears first and gives operator 0.
    const Bytes wire = WireOf(params);
    NetSessionParams read;
    read.SetEnum(99, 1);
    MemReader reader(wire.data(), wire.size());
    ASSERT_TRUE(read.Serialize(reader));
    EXPECT_EQ(read.FindEnum(99), nullptr);
    EXPECT_EQ(WireOf(read), wire);
    // The writer had operator 4 for key 9, but the bytes do not carry it.
    EXPECT_EQ(read.TypedOp(9), 0u);

    // At most 64 keys in each table.
    for (uint32_t key = 100; key < 162; ++key)
        ASSERT_TRUE(params.SetEnum(key, key));
    // Keys 7 and 0 and the 62 keys from 100 to 161 fill the table to 64. A new key is refused,
    // while a key already present can still be changed.
    EXPECT_FALSE(params.SetEnum(200, 1));
    EXPECT_TRUE(params.SetEnum(7, 1));
}

TEST(NetSessionParams, HostileByteFormsAreRefused) {
    // Each entry breaks one check. Two enumerated entries need 16 bytes where 8 follow; the size
    // bytes 1, 1, 0, 0 are 257, one above the maximum; and the last value claims 4 bytes where 1
    // is left.
    const struct {
        const char* what;
        Bytes bytes;
        const char* log;
    } cases[] = {
        {"65 enumerated entries", {65, 0, 0, 0}, "above the maximum of 64"},
        {"entries past the end", {2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}, "bytes are left"},
        {"a typed value of 257 bytes",
         {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 6, 0, 0, 0, 1, 1, 0, 0},
         "a count of 257 is above the maximum of 256"},
        {"a typed value past the end",
         {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 1},
         "bytes are left"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TraceCapture capture;
        NetSessionParams params;
        // An entry from before the read must be gone after the refusal as well.
        params.SetEnum(1, 1);
        MemReader reader(c.bytes.data(), c.bytes.size());
        EXPECT_FALSE(params.Serialize(reader));
        EXPECT_TRUE(capture.Contains(c.log));
        EXPECT_TRUE(params.enumKeys.IsEmpty());
        EXPECT_EQ(params.enumValues.Count(), 0u);
    }
    // Tables and keys that disagree are not written.
    NetSessionParams broken;
    // A key without a value in the table behind it is enough to make the two disagree.
    broken.enumKeys.PushBack(3);
    test::TraceCapture capture;
    ArrayWriter writer;
    EXPECT_FALSE(broken.IsConsistent());
    EXPECT_FALSE(broken.Serialize(writer));
}

}  // namespace
}  // namespace Yx
