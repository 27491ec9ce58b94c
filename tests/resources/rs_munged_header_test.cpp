/*
 * Checks the munged header's byte layout, its acceptance rules and the naming, staleness and
 * compression helpers around it, without touching a file. TextType supplies a descriptor with
 * recognisable numbers; a header made by For(type) takes its identity from it, and the tests then
 * alter fields. Matching a type and fitting a file's size are separate questions with separate
 * calls, so a header can pass one and fail the other.
 */
#include "resources/rs_munged_header.h"

#include <gtest/gtest.h>

#include <string>

#include "resources/rs_descriptor.h"

namespace Yx {
namespace {

Rs_Descriptor TextType() {
    Rs_Descriptor d{"TestMungedText", ".tmt", "test", 4, 0, 0, 7, kRsKindTextRecord, nullptr};
    // The four bytes differ, so a write in the wrong byte order would put 0x44, not 0x11, at
    // offset 12.
    d.typeHash = 0x11223344;
    d.layoutSignature = 0x55667788;
    return d;
}

TEST(RsMungedHeader, NamesDropTheSourceExtensionAndTheDependencyListEndsInD) {
    const Rs_Descriptor type = TextType();
    struct Case {
        const char* entry;
        const char* munged;
    };
    // A dot in a folder name is not an extension, so "v1.2" stays whole. An absolute path has no
    // munged name and gives an empty string.
    for (const Case& c : {Case{"Data/Town.png", "Data/Town.tmt~c"}, Case{"Data/Town", "Data/Town.tmt~c"},
                          Case{"Data/v1.2/Town", "Data/v1.2/Town.tmt~c"}, Case{"/abs/Town.png", ""}}) {
        EXPECT_STREQ(Rs_MungedName(c.entry, type).CStr(), c.munged) << c.entry;
    }
    EXPECT_STREQ(Rs_DependencyListPath("Cache/Data/Town.tmt~c").CStr(), "Cache/Data/Town.tmt~d");
    EXPECT_STREQ(Rs_DependencyListPath("Cache/Data/Town.bin").CStr(), "Cache/Data/Town.bin.dep");
    EXPECT_STREQ(Rs_AssetParamsPath("Source/Data/Town.png", type).CStr(), "Source/Data/Town.tmt~m");
}

TEST(RsMungedHeader, WritesAndParsesEveryFieldBigEndian) {
    const Rs_Descriptor type = TextType();
    RsMungedHeader header = RsMungedHeader::For(type);
    header.kind = 2;
    header.dataSize = 5000;
    header.storedSize = 321;
    header.extraSize = 12;
    for (uint8_t i = 0; i < 16; ++i)
        header.hash.bytes[i] = uint8_t(i + 1);
    uint8_t bytes[kMungedHeaderBytes];
    header.Write(bytes);
    // The length 8 is passed because the text holds zero bytes, which would end a plain string
    // early. After the four letters come the 16-bit version 5 and platform 0.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 8), std::string("yxcf\0\x05\0\0", 8));
    EXPECT_EQ(bytes[8 + 3], 7);
    EXPECT_EQ(bytes[12], 0x11);
    EXPECT_EQ(bytes[23], 2);
    EXPECT_EQ(bytes[28 + 2], 0x01);  // 321 = 0x141
    EXPECT_EQ(bytes[36], 1);
    // The hash fills bytes 36 to 51; the rest up to 64 must be written as zeros, whatever the
    // buffer held before.
    for (int i = 52; i < 64; ++i)
        EXPECT_EQ(bytes[i], 0) << i;

    RsMungedHeader back;
    ASSERT_TRUE(back.Parse(bytes));
    EXPECT_TRUE(back.Matches(type, kMungedPlatformWin));
    RsReadInfo info;
    back.FillReadInfo(info);
    EXPECT_EQ(info.compression, 2u);
    EXPECT_EQ(info.storedSize, 321);
    EXPECT_EQ(info.unpackedSize, 5000);
    EXPECT_EQ(info.extraSize, 12);
    EXPECT_EQ(info.hash.bytes[15], 16);
    bytes[0] = 'X';
    EXPECT_FALSE(back.Parse(bytes));
}

TEST(RsMungedHeader, EveryMismatchRejectsTheHeader) {
    const Rs_Descriptor type = TextType();
    using Change = void (*)(RsMungedHeader&);
    // Kinds 0 and 3 lie just outside the accepted kinds, 1 and 2.
    const Change changes[] = {
        [](RsMungedHeader& h) { h.version = 4; },     [](RsMungedHeader& h) { h.platform = 1; },
        [](RsMungedHeader& h) { h.typeVersion = 8; }, [](RsMungedHeader& h) { h.layoutSignature = 0; },
        [](RsMungedHeader& h) { h.typeHash ^= 1; },   [](RsMungedHeader& h) { h.kind = 0; },
        [](RsMungedHeader& h) { h.kind = 3; },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        RsMungedHeader header = RsMungedHeader::For(type);
        changes[i](header);
        EXPECT_FALSE(header.Matches(type, kMungedPlatformWin)) << i;
    }
    // A header of platform 1 is what a 360 build expects.
    RsMungedHeader other = RsMungedHeader::For(type);
    other.platform = 1;
    EXPECT_TRUE(other.Matches(type, 1));
}

TEST(RsMungedHeader, SizesMustFitTheFileWithoutWrapping) {
    struct Case {
        uint8_t kind;
        uint32_t data, stored, extra;
        int64_t file;
        bool fits;
    };
    // For kind 1 the stored bytes are the parts themselves, so 90 + 10 must equal 100; kind 2 has
    // no such sum. Both need header and stored bytes within the file: 64 + 100 = 164 fits, 165
    // does not. In the wrapping case 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits, which would look small.
    const Case cases[] = {
        {1, 90, 100, 10, 164, true},
        {2, 5000, 100, 0, 164, true},
        {2, 5000, 101, 0, 164, false},          // past the end
        {2, 5000, 100, 0, 40, false},           // shorter than a header
        {1, 90, 100, 0, 164, false},            // stored parts of the wrong size
        {2, 0xFFFFFFF0u, 16, 0x20, 80, false},  // would wrap in 32 bits
        {2, uint32_t(kMungedMaxBytes) + 1, 16, 0, 80, false},
    };
    for (const Case& c : cases) {
        RsMungedHeader header;
        header.kind = c.kind;
        header.dataSize = c.data;
        header.storedSize = c.stored;
        header.extraSize = c.extra;
        EXPECT_EQ(header.FitsFile(c.file), c.fits) << c.data << " " << c.stored << " " << c.file;
    }
}

TEST(RsMungedHeader, OutOfDateReasonsAndCompressionKinds) {
    struct Stale {
        uint64_t source, params;
        bool accept;
        const char* reason;
    };
    const uint64_t munged = 1000;
    for (const Stale& c :
         {Stale{999, 999, true, nullptr}, Stale{1000, 0, true, nullptr}, Stale{1001, 0, true, kMungedOodSource},
          Stale{0, 1001, true, kMungedOodParams}, Stale{0, 0, false, kMungedParamsOverride}}) {
        const char* reason = Rs_MungedStaleReason(c.source, c.params, c.accept, munged);
        EXPECT_STREQ(reason != nullptr ? reason : "", c.reason != nullptr ? c.reason : "");
    }
    // Equal times count as newer here, unlike the source check above, where 1000 against 1000 is
    // still current.
    EXPECT_TRUE(Rs_DependencyIsNewer(munged, munged));
    EXPECT_FALSE(Rs_DependencyIsNewer(munged - 1, munged));

    Rs_Descriptor text = TextType();
    Rs_Descriptor binary = TextType();
    binary.kind = kRsKindBinary;
    // Text is stored at 4000 bytes and compressed at 5000, while binary data is compressed even at
    // 10 bytes.
    EXPECT_EQ(Rs_MungedKind(text, 4000, true), 1);
    EXPECT_EQ(Rs_MungedKind(text, 5000, true), 2);
    EXPECT_EQ(Rs_MungedKind(text, 5000, false), 1);
    EXPECT_EQ(Rs_MungedKind(binary, 10, true), 2);
}

}  // namespace
}  // namespace Yx
