#include "core/hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace Yx {
namespace {

// Reference FNV-1a written apart from the engine's, signedness chosen by the caller.
uint32_t RefFnv1a(const std::string& s, bool signedBytes, uint32_t h = 2166136261u) {
    for (unsigned char c : s) {
        const uint32_t b = signedBytes && c >= 0x80 ? 0xFFFFFF00u | c : c;
        h = (h ^ b) * 0x01000193u;
    }
    return h;
}

// The final mix written with shifts and adds: *0x2001 = +<<13, *9 = +<<3, *33 = +<<5.
uint32_t RefMix(uint32_t h) {
    h += h << 13;
    h ^= h >> 7;
    h += h << 3;
    h ^= h >> 17;
    h += h << 5;
    return h;
}

TEST(Hash, ReferenceFnvMatchesPublishedVectors) {
    EXPECT_EQ(RefFnv1a("", false), 0x811C9DC5u);
    EXPECT_EQ(RefFnv1a("a", false), 0xE40C292Cu);
    EXPECT_EQ(RefFnv1a("foobar", false), 0xBF9CF968u);
}

TEST(Hash, NameAndStringHashesMatchReference) {
    const std::string texts[] = {"", "a", "Root", "Data/Config/Game.cfg", "caf\xC3\xA9", "\xFF\x80\x7F"};
    for (const std::string& t : texts) {
        SCOPED_TRACE(t);
        EXPECT_EQ(HashName(t.data(), t.size()), RefMix(RefFnv1a(t, true)));
        EXPECT_EQ(HashString(t.c_str()), RefMix(RefFnv1a(t, false)));
        EXPECT_EQ(HashStringN(t.data(), t.size()), HashString(t.c_str()));
        EXPECT_EQ(HashName(t.data(), t.size(), 7), RefMix(RefFnv1a(t, true, 7)));
    }
    // Signedness only matters above 0x7F.
    EXPECT_EQ(HashName("Root", 4), HashString("Root"));
    EXPECT_NE(HashName("\xC3\xA9", 2), HashString("\xC3\xA9"));
    EXPECT_EQ(HashString(nullptr), HashString(""));
}

// The verification test of the published MurmurHash2 test suite: keys
// {}, {0}, {0,1}, ... {0..254} hashed with seed 256 - length, the 256 results
// hashed (little-endian) with seed 0.
TEST(Hash, MurmurHash2PassesPublishedVerification) {
    unsigned char key[256];
    unsigned char results[256 * 4];
    for (int i = 0; i < 256; ++i) {
        key[i] = static_cast<unsigned char>(i);
        const uint32_t h = MurmurHash2(key, i, 256 - i);
        for (int b = 0; b < 4; ++b)
            results[i * 4 + b] = static_cast<unsigned char>(h >> (8 * b));
    }
    EXPECT_EQ(MurmurHash2(results, sizeof(results), 0), 0x27864C1Eu);
}

TEST(Hash, WideKeysMixBothHalves) {
    EXPECT_EQ(HashInt64(0x0000000500000003ull), HashInt2(3, 5));
    // Pointers 4 GiB apart differ only in their high half.
    const auto* low = reinterpret_cast<const void*>(uintptr_t(0x7F0000001000ull));
    const auto* high = reinterpret_cast<const void*>(uintptr_t(0x7F0100001000ull));
    EXPECT_NE(HashPointer(low), HashPointer(high));
}

TEST(Hash, HashBlockIsTheRunningTimes31ByteHash) {
    // Bytes above 0x7F must count unsigned, and the product wraps modulo 2^32.
    unsigned char bytes[16];
    for (int i = 0; i < 16; ++i)
        bytes[i] = static_cast<unsigned char>(0xF0 + i);
    uint64_t expected = 0xDEADBEEFu;
    for (unsigned char b : bytes)
        expected = (expected * 31 + b) % (uint64_t(1) << 32);
    EXPECT_EQ(HashBlock16(0xDEADBEEFu, bytes), expected);
    EXPECT_EQ(HashBlock(0xDEADBEEFu, bytes, 16), expected);
    // The running form: two halves continue into the whole.
    EXPECT_EQ(HashBlock(HashBlock(7u, bytes, 5), bytes + 5, 11), HashBlock(7u, bytes, 16));
    EXPECT_EQ(HashBlock(42u, bytes, 0), 42u);
}

}  // namespace
}  // namespace Yx
