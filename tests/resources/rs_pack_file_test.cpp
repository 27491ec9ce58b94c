/*
 * Opens, mounts and loads from pack files, both ready-built ones and ones written into a temporary
 * root, and checks how they are read, refused and exchanged. A pack is a pair: the .~p file holds
 * entry data and the .~h file the index. Corruption tests read an index as a string, patch its
 * big-endian numbers with GetBe and PutBe, write it back and open the result. Loading needs a
 * mounted pack, so tests with their own packs write the files first, then call UseTempRoot,
 * Rs_MountPack and Load, which gives the entry's number or -1 on failure.
 */
#include "resources/rs_pack_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "resources/files/file.h"
#include "resources/files/mem_file.h"
#include "resources/rs_decompressor.h"
#include "resources/rs_mount.h"
#include "resources/rs_pack_mount.h"
#include "resources/rs_pack_test_support.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::PackEntryDesc;

// Reads n bytes from at, most significant first; n may be up to 8. The cast to uint8_t matters
// where char is signed: byte 0xFF would otherwise widen to all ones and spoil the bytes before it.
uint64_t GetBe(const std::string& bytes, size_t at, int n) {
    uint64_t value = 0;
    for (int i = 0; i < n; ++i)
        value = (value << 8) | uint8_t(bytes[at + i]);
    return value;
}

// Fills from the last byte backwards, dropping eight bits of value each time. Bits above n bytes
// are lost: writing 0x1234 with n = 1 stores 0x34.
void PutBe(std::string& bytes, size_t at, int n, uint64_t value) {
    for (int i = n - 1; i >= 0; --i, value >>= 8)
        bytes[at + i] = char(value & 0xFF);
}

class RsPackFileTest : public test::PackFixture {
protected:
    // Writes the built base pack's data file and index (changed by edit)
    // into the temporary root as Win/Packs/Bad.~p and opens it.
    std::unique_ptr<RsPackFile> OpenEdited(const std::function<void(std::string&)>& edit) {
        std::string index = test::ReadBytes(test::BuiltPackRoot() + "/Win/Packs/Base.~h");
        edit(index);
        temp.Write("Win/Packs/Bad.~h", index);
        temp.Write("Win/Packs/Bad.~p", test::ReadBytes(test::BuiltPackRoot() + "/Win/Packs/Base.~p"));
        UseTempRoot();
        // Built directly rather than mounted, so that a refused pack is still an object whose
        // IsValid and Error can be asked.
        return std::make_unique<RsPackFile>("Win/Packs/Bad.~p");
    }
};

TEST_F(RsPackFileTest, ABuiltPackListsItsEntriesAndReadsThemThroughTheReader) {
    RsPackFile* pack = Rs_MountPack("Win/Packs/Base.~p", false);
    ASSERT_NE(pack, nullptr);
    EXPECT_STREQ(pack->ShortName(), "Base.~p");
    EXPECT_EQ(pack->GetEntryCount(), 4u);
    EXPECT_EQ(pack->GetDescriptor(1), &test::PlainType());
    EXPECT_EQ(pack->GetDevice(), RsPackFile::kDeviceDisk);
    RsReadInfo info;
    ASSERT_TRUE(pack->GetReadInfo(nullptr, test::PlainType(), 1, info, -1, 0, 0, nullptr));
    EXPECT_EQ(info.compression, 2u);
    EXPECT_EQ(info.unpackedSize, 1);
    EXPECT_EQ(info.extraSize, 0);
    EXPECT_EQ(Load("a"), 1);
    EXPECT_EQ(Load("b"), 2);  // zlib
    EXPECT_EQ(Load("missing"), -1);
    // Names were discarded after registration (the default).
    EXPECT_STREQ(pack->GetName(0), "Base.~p");
}

TEST_F(RsPackFileTest, KeepsEntryNamesWhenNamesAreNotDiscarded) {
    GetResourceSwitches().discardAssetNames = false;
    RsPackFile* pack = Rs_MountPack("Win/Packs/Base.~p", false);
    ASSERT_NE(pack, nullptr);
    EXPECT_STREQ(pack->GetName(0), "a");
    EXPECT_STREQ(pack->GetName(3), "worlds/vantor_dlc/x");
    EXPECT_EQ(pack->GetName(4), nullptr);
}

TEST_F(RsPackFileTest, RefusesEveryCorruptIndexWhole) {
    const std::string base = test::ReadBytes(test::BuiltPackRoot() + "/Win/Packs/Base.~h");
    ASSERT_GT(base.size(), 88u);
    // The header keeps 64-bit section offsets: the table of contents at 56, the hash index at 64.
    // Reading them here keeps the edits in the right place when the built pack's type names or
    // entries change.
    const size_t toc = size_t(GetBe(base, 56, 8));
    const size_t hashIndex = size_t(GetBe(base, 64, 8));
    const uint64_t dataSize = test::ReadBytes(test::BuiltPackRoot() + "/Win/Packs/Base.~p").size();
    // An entry is 16 bytes, two 64-bit words; the name offset starts at bit 19 of the first, the
    // type index at bit 5 and the data offset at bit 35 of the second. ORing in the size of the
    // name block or data file makes the field at least that size, so it points past the end. The
    // count 0x10000001 times 16 is 0x100000010, which is 16 in 32 bits and would look like a tiny
    // table. The section offset lies just below 2^64, where adding a length can wrap.
    const struct {
        const char* what;
        std::function<void(std::string&)> edit;
    } cases[] = {
        {"bad magic", [](std::string& b) { b[0] = 'X'; }},
        {"version 4", [](std::string& b) { b[4] = 4; }},
        {"version 6", [](std::string& b) { b[4] = 6; }},
        {"non-zero field at offset 6", [](std::string& b) { b[7] = 1; }},
        {"unregistered type", [](std::string& b) { b[88 + 4 + 4] = 'Q'; }},
        {"short header", [](std::string& b) { b.resize(87); }},
        {"truncated table of contents", [&](std::string& b) { b.resize(toc + 20); }},
        {"type index out of range", [&](std::string& b) { PutBe(b, toc + 8, 8, GetBe(b, toc + 8, 8) | (3u << 5)); }},
        {"name offset out of range",
         [&](std::string& b) { PutBe(b, toc, 8, GetBe(b, toc, 8) | (uint64_t(GetBe(b, 28, 4)) << 19)); }},
        {"hash index out of range", [&](std::string& b) { PutBe(b, hashIndex + 2, 2, 1); }},
        {"entry past the data file",
         [&](std::string& b) { PutBe(b, toc + 16 + 8, 8, GetBe(b, toc + 16 + 8, 8) | (dataSize << 35)); }},
        {"huge entry count", [](std::string& b) { PutBe(b, 32, 4, 0xFFFFFFFFu); }},
        {"entry count of a 32-bit overflow", [](std::string& b) { PutBe(b, 32, 4, 0x10000001u); }},
        {"huge type count", [](std::string& b) { PutBe(b, 24, 4, 0xFFFFFFFFu); }},
        {"huge name block", [](std::string& b) { PutBe(b, 28, 4, 0xFFFFFFF0u); }},
        {"huge hash count", [](std::string& b) { PutBe(b, 80, 4, 0xFFFFFFFFu); }},
        {"section offset past the file", [](std::string& b) { PutBe(b, 72, 8, ~uint64_t(0) - 4); }},
        {"type name longer than the file", [](std::string& b) { PutBe(b, 88, 4, 0x7FFFFFFFu); }},
        {"last name without its terminator",
         [](std::string& b) { b[size_t(GetBe(b, 16, 8) + GetBe(b, 28, 4) - 1)] = 'x'; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TraceCapture trace;
        std::unique_ptr<RsPackFile> pack = OpenEdited(c.edit);
        EXPECT_FALSE(pack->IsValid());
        EXPECT_EQ(pack->GetEntryCount(), 0u);
        EXPECT_NE(pack->Error()[0], 0);
        EXPECT_TRUE(trace.Contains("Bad.~p' refused"));
    }
    // The unedited copy opens.
    EXPECT_TRUE(OpenEdited([](std::string&) {})->IsValid());
    EXPECT_EQ(base, test::ReadBytes(test::BuiltPackRoot() + "/Win/Packs/Base.~h"));
}

TEST_F(RsPackFileTest, AMissingIndexOrDataFileMakesAnInvalidPack) {
    test::TraceCapture trace;
    temp.Write("Win/Packs/NoIndex.~p", "1");
    temp.Write("Win/Packs/NoData.~h", test::ReadBytes(test::BuiltPackRoot() + "/Win/Packs/Base.~h"));
    UseTempRoot();
    EXPECT_FALSE(RsPackFile("Win/Packs/NoIndex.~p").IsValid());
    EXPECT_FALSE(RsPackFile("Win/Packs/NoData.~p").IsValid());
    EXPECT_FALSE(RsPackFile("Win/Packs/Nothing.~p").IsValid());
    EXPECT_EQ(trace.ErrorCount(), 3);
}

TEST_F(RsPackFileTest, ATypeNameOfSeventyBytesIsReadAsItsFirstSixtyThree) {
    static const std::string longName(63, 'L');
    static Rs_Descriptor& longType = []() -> Rs_Descriptor& {
        auto* d = new Rs_Descriptor{longName.c_str(),    "", "test type", 4, kRsCategoryGameData, 0, 0, kRsKindBinary,
                                    &test::TestManager()};
        d->ready = true;
        return Rs_Descriptor::Register(*d, nullptr, nullptr, nullptr);
    }();
    test::WritePack(temp / "Win/Packs/Long.~p", {{"first", longName, "41"}, {"second", longName, "42", 2}});
    // The writer keeps the name whole (63 characters and a terminator);
    // lengthen it to 70 bytes and move the sections behind it.
    std::string index = test::ReadBytes(temp / "Win/Packs/Long.~h");
    ASSERT_EQ(GetBe(index, 88, 4), 64u);
    PutBe(index, 88, 4, 70);
    // Seventy letters fill the field with no terminator, so the reader has to cut the name itself.
    // Its first 63 letters then match the registered name.
    index.replace(88 + 4, 64, std::string(70, 'L'));
    // The record grew by 70 - 64 = 6 bytes, so the four sections after the type table start 6
    // bytes later; with the old offsets the index would be wrong for another reason than the long
    // name.
    for (const size_t field : {16, 56, 64, 72})
        PutBe(index, field, 8, GetBe(index, field, 8) + 6);
    temp.Write("Win/Packs/Long.~h", index);
    UseTempRoot();
    RsPackFile* pack = Rs_MountPack("Win/Packs/Long.~p", false);
    ASSERT_NE(pack, nullptr);
    EXPECT_STREQ(pack->Index().types[0].name, longName.c_str());
    EXPECT_EQ(pack->GetDescriptor(1), &longType);
    EXPECT_EQ(Load("second", longType), 42);
}

// Names are discarded once bound, yet the failure names the resource, its
// entry and its pack.
TEST_F(RsPackFileTest, AFailedBuildNamesTheResourceAfterTheNamesWereDiscarded) {
    // "x" is not a number, so building this entry fails although the pack itself mounts.
    test::WritePack(temp / "Win/Packs/Broken.~p", {{"fine", "TestPlain", "7"}, {"maps/broken", "TestPlain", "x"}});
    UseTempRoot();
    RsPackFile* pack = Rs_MountPack("Win/Packs/Broken.~p", false);
    ASSERT_NE(pack, nullptr);
    // Confirms that the names are gone: the pack's own name comes back in place of the entry's.
    ASSERT_STREQ(pack->GetName(1), "Broken.~p");
    test::TraceCapture capture;
    EXPECT_EQ(Load("maps/broken"), -1);
    EXPECT_TRUE(capture.Contains("Construct TestPlain (maps/broken) failed: entry 1 of ")) << capture.Lines().size();
    EXPECT_TRUE(capture.Contains("Broken.~p"));
}

TEST_F(RsPackFileTest, TakingOverContentsBringsTheTypesAndHashRecordsOfTheNewPack) {
    // The two languages differ in their hash records and in the order of
    // their type tables.
    test::WritePack(temp / "Win/Packs/Loc_enUS.~p",
                    {{"greeting", "TestPlain", "100", 1, 0xA}, {"farewell", "TestReloadLocked", "101", 2, 0xB}});
    test::WritePack(temp / "Win/Packs/Loc_frFR.~p",
                    {{"greeting", "TestPlain", "200", 1, 0xC}, {"farewell", "TestReloadLocked", "201", 2, 0xC}});
    std::string index = test::ReadBytes(temp / "Win/Packs/Loc_frFR.~h");
    // Rebuilds a type record as the index holds it: a 4-byte length that counts the terminator,
    // the name, its terminator and 12 zero bytes. "TestPlain" gives length 10 and 4 + 9 + 1 + 12 =
    // 26 bytes.
    const auto record = [](const char* name) {
        std::string r(4, 0);
        PutBe(r, 0, 4, std::strlen(name) + 1);
        return r + name + std::string(1 + 12, 0);
    };
    const std::string plain = record("TestPlain");
    const std::string locked = record("TestReloadLocked");
    ASSERT_EQ(index.substr(88, plain.size() + locked.size()), plain + locked);
    // The two records together keep their 26 + 33 = 59 bytes, so no section offset has to move.
    index.replace(88, plain.size() + locked.size(), locked + plain);
    const size_t toc = size_t(GetBe(index, 56, 8));
    // With the type table swapped, each entry's type index must flip too. Exclusive or with bit 5
    // turns 0 into 1 and 1 into 0.
    for (size_t entry = 0; entry < 2; ++entry)
        PutBe(index, toc + entry * 16 + 8, 8, GetBe(index, toc + entry * 16 + 8, 8) ^ (1u << 5));
    temp.Write("Win/Packs/Loc_frFR.~h", index);
    UseTempRoot();
    RsPackFile* english = Rs_MountPack("Win/Packs/Loc_enUS.~p", true);
    ASSERT_NE(english, nullptr);
    const uint32_t firstRow = english->FirstRow();
    // Opened but not mounted: its contents go into the English pack's object, which stays the
    // mounted one.
    auto* french = new RsPackFile("Win/Packs/Loc_frFR.~p");
    ASSERT_TRUE(english->TakeOverContents(french));
    EXPECT_EQ(english->FirstRow(), firstRow);
    EXPECT_STREQ(english->ShortName(), "Loc_frFR.~p");
    RsReadInfo info;
    for (uint32_t entry = 0; entry < 2; ++entry) {
        ASSERT_TRUE(english->GetReadInfo(nullptr, test::PlainType(), entry, info, -1, 0, 0, nullptr));
        // The old records began with 0xA and 0xB, so 0xC in both shows that no old hash was kept.
        EXPECT_EQ(info.hash.bytes[0], 0xC) << entry;
    }
    // The type table must come over with the entries: the new indices read through the old table
    // would name the wrong type for both.
    EXPECT_STREQ(english->Index().types[0].name, "TestReloadLocked");
    EXPECT_EQ(english->GetDescriptor(0), &test::PlainType());
    EXPECT_EQ(english->GetDescriptor(1), &test::ReloadLockedType());
    EXPECT_EQ(Load("greeting"), 200);
    EXPECT_EQ(Load("farewell", test::ReloadLockedType()), 201);
}

TEST_F(RsPackFileTest, TakingOverAPackOfOtherEntriesIsRefused) {
    test::WritePack(temp / "Win/Packs/Loc_enUS.~p", {{"greeting", "TestPlain", "100"}});
    test::WritePack(temp / "Win/Packs/Loc_frFR.~p", {{"greeting", "TestReloadLocked", "200"}});
    test::WritePack(temp / "Win/Packs/Loc_itIT.~p", {{"greeting", "TestPlain", "300"}, {"x", "TestPlain", "1"}});
    UseTempRoot();
    RsPackFile* english = Rs_MountPack("Win/Packs/Loc_enUS.~p", true);
    ASSERT_NE(english, nullptr);
    test::TraceCapture trace;
    EXPECT_FALSE(english->TakeOverContents(new RsPackFile("Win/Packs/Loc_frFR.~p")));
    EXPECT_FALSE(english->TakeOverContents(new RsPackFile("Win/Packs/Loc_itIT.~p")));
    EXPECT_EQ(trace.ErrorCount(), 2);
    // After two refusals the English contents are still in use, so a failed exchange changes
    // nothing.
    EXPECT_STREQ(english->ShortName(), "Loc_enUS.~p");
    EXPECT_EQ(Load("greeting"), 100);
}

TEST_F(RsPackFileTest, AMungedFileGoesIntoAPackAsItIsStored) {
    // A munged file: a 64-byte big-endian header, then the stored bytes.
    MemFile body;
    // The extra part "ex" goes first and the data "77" second, in one compressed stream; the
    // header below gives the two lengths by which they are told apart.
    RsMungeCompressor compressor;
    ASSERT_TRUE(compressor.Begin(kRsCompressionZlib, body));
    ASSERT_TRUE(compressor.Write("ex", 2, true) && compressor.Write("77", 2, false));
    compressor.End();
    // The type version and type hash at bytes 8 to 15 stay zero, and the file is still read:
    // Rs_ReadMungedFile is given no type to compare them with.
    std::string munged(64, 0);
    munged.replace(0, 4, "yxcf");
    PutBe(munged, 4, 2, 5);
    munged[23] = char(kRsCompressionZlib);
    PutBe(munged, 24, 4, 2);
    PutBe(munged, 28, 4, uint64_t(body.GetSize()));
    PutBe(munged, 32, 4, 2);
    munged[36] = 0x5A;
    munged.append(reinterpret_cast<const char*>(body.Data()), size_t(body.GetSize()));
    MemFile file(munged.data(), munged.size(), false, false);
    RsMungedFileBody read;
    String error;
    ASSERT_TRUE(Rs_ReadMungedFile(file, read, error)) << error.CStr();
    EXPECT_EQ(read.kind, uint32_t(kRsCompressionZlib));
    EXPECT_EQ(read.extraSize, 2u);
    EXPECT_EQ(read.dataSize, 2u);
    EXPECT_EQ(read.hash.bytes[0], 0x5A);

    RsPackWriter writer;
    ASSERT_TRUE(writer.Begin((temp / "Win/Packs/Munged.~p").c_str(), error));
    // AddStored is handed the bytes already compressed, so the unpacked sizes of both parts are
    // passed along with them.
    ASSERT_TRUE(writer.AddStored("m", "TestPlain", read.kind, read.stored.Data(), read.stored.Count(), read.extraSize,
                                 read.dataSize, read.hash, error));
    ASSERT_TRUE(writer.Finish(error));
    UseTempRoot();
    ASSERT_NE(Rs_MountPack("Win/Packs/Munged.~p", false), nullptr);
    EXPECT_EQ(Load("m"), 77);  // the extra part went ahead of the data part

    // A header that is not a munged file's, or a body of another size, is refused.
    munged[0] = 'X';
    MemFile bad(munged.data(), munged.size(), false, false);
    EXPECT_FALSE(Rs_ReadMungedFile(bad, read, error));
    // The first letter is put back so that the missing last byte is the single thing wrong.
    munged[0] = 'y';
    munged.pop_back();
    MemFile cut(munged.data(), munged.size(), false, false);
    EXPECT_FALSE(Rs_ReadMungedFile(cut, read, error));
}

TEST(RsPackWriter, RefusesWhatAPackCannotHold) {
    test::TempFolder temp;
    RsPackWriter writer;
    String error;
    // A name ending in .pak is refused, and the writer can still begin again with a proper one.
    EXPECT_FALSE(writer.Begin((temp / "x.pak").c_str(), error));
    ASSERT_TRUE(writer.Begin((temp / "x.~p").c_str(), error));
    const RsHashRecord hash = {};
    const std::string big(size_t(kRsPackMaxData) + 1, 'z');
    EXPECT_FALSE(writer.Add("big", "TestPlain", nullptr, 0, big.data(), big.size(), 2, hash, error));
    EXPECT_NE(std::strstr(error.CStr(), "past a pack's limits"), nullptr) << error.CStr();
    const std::string extra(size_t(kRsPackMaxExtra) + 1, 'e');
    EXPECT_FALSE(writer.Add("extra", "TestPlain", extra.data(), extra.size(), "1", 1, 2, hash, error));
    EXPECT_FALSE(writer.Add("long", std::string(64, 'T').c_str(), nullptr, 0, "1", 1, 1, hash, error));
    EXPECT_FALSE(writer.Add("lzf", "TestPlain", nullptr, 0, "1", 1, 4, hash, error));
    // Data exactly at the limit is accepted, and the earlier refusals do not spoil the pack:
    // Finish succeeds.
    EXPECT_TRUE(writer.Add("fits", "TestPlain", nullptr, 0, big.data(), big.size() - 1, 2, hash, error))
        << error.CStr();
    EXPECT_TRUE(writer.Finish(error));
}

TEST(RsPackEntry, HoldsEachFieldUpToItsLimit) {
    RsPackEntry entry;
    // The fields are filled to their limits at once, so an overlap between two of them would show
    // as a value read back wrong. The type index stops at the limit minus one because that limit
    // is a count.
    ASSERT_TRUE(RsPackEntry::Make(kRsPackMaxExtra, kRsPackMaxNameOffset, kRsPackMaxData, 7, kRsPackMaxTypes - 1,
                                  kRsPackMaxStored, kRsPackMaxOffset, entry));
    EXPECT_EQ(entry.ExtraSize(), kRsPackMaxExtra);
    EXPECT_EQ(entry.NameOffset(), kRsPackMaxNameOffset);
    EXPECT_EQ(entry.DataSize(), kRsPackMaxData);
    EXPECT_EQ(entry.Kind(), 7u);
    EXPECT_EQ(entry.TypeIndex(), kRsPackMaxTypes - 1);
    EXPECT_EQ(entry.StoredSize(), kRsPackMaxStored);
    EXPECT_EQ(entry.Offset(), kRsPackMaxOffset);
    // One past a limit is refused rather than cut to fit, which would make the entry point
    // elsewhere.
    EXPECT_FALSE(RsPackEntry::Make(0, 0, 0, 1, 0, 0, kRsPackMaxOffset + 1, entry));
    EXPECT_FALSE(RsPackEntry::Make(0, 0, 0, 1, 0, kRsPackMaxStored + 1, 0, entry));
}

}  // namespace
}  // namespace Yx
