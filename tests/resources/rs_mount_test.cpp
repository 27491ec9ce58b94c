/*
 * Checks how resource names become file paths and how many files can be mounted: the folder name
 * of each data root, the extension of a path, cutting the read root off a path, and finding a file
 * by its type's extensions. The path tests run on a scratch folder that serves as the read root,
 * and the mount test fills the table up to its limit.
 */
#include "resources/rs_mount.h"

#include <gtest/gtest.h>

#include <fstream>

#include "resources/files/file_system.h"
#include "resources/files/file_system_fixture.h"
#include "resources/rs_test_support.h"
#include "resources/rs_test_types.h"
#include "support/test_support.h"

namespace Yx {
namespace {

TEST(Rs_GetDataRootName, NamesEveryKindAndDataForOthers) {
    const struct {
        int kind;
        const char* name;
    } cases[] = {{0, "Win/Munged"}, {1, "Win/Cache"}, {2, "Unmunged"}, {3, "Win/Packs"}, {4, "Data"},
                 {5, "SourceData"}, {6, "XPCache"},   {7, ""},         {9, "Data"},      {-1, "Data"}};
    for (const auto& c : cases)
        EXPECT_STREQ(Rs_GetDataRootName(c.kind), c.name) << c.kind;
}

// The answer points at the last dot and includes it. In "a.b\c" the dot belongs to the folder, so
// there is no extension and the answer is null.
TEST(GetFileExtension, OnlyADotWithoutASeparatorAfterIt) {
    EXPECT_STREQ(GetFileExtension("a\\b.txt"), ".txt");
    EXPECT_STREQ(GetFileExtension("a.b/c.d.e"), ".e");
    EXPECT_EQ(GetFileExtension("a.b\\c"), nullptr);
    EXPECT_EQ(GetFileExtension("abc"), nullptr);
    EXPECT_EQ(GetFileExtension(nullptr), nullptr);
}

class RsMountTest : public test::FileSystemFixture {};

// The root is set as "Read" and the path says "read", so letter case is ignored; the separator
// after the root goes too. Without a match the path comes back whole.
TEST_F(RsMountTest, StripRootPrefixCutsAKnownRootOnly) {
    const String previous = FileSystem::SetReadRoot(Engine("Read").c_str());
    const std::string inside = Engine("read") + "\\Unmunged\\a.txt";
    EXPECT_STREQ(StripRootPrefix(inside.c_str()), "Unmunged\\a.txt");
    EXPECT_STREQ(StripRootPrefix("Unmunged\\a.txt"), "Unmunged\\a.txt");
    const std::string outside = Engine("Other") + "\\a.txt";
    EXPECT_STREQ(StripRootPrefix(outside.c_str()), outside.c_str());
    // A root that is only a prefix of a folder name is no root.
    const std::string longer = Engine("ReadMore") + "\\a.txt";
    EXPECT_STREQ(StripRootPrefix(longer.c_str()), longer.c_str());
    FileSystem::SetReadRoot(previous.CStr());
}

TEST_F(RsMountTest, FindResourceFileTriesTheExtensionsUnderTheSourceRoot) {
    ASSERT_TRUE(CreatePath((Engine("Unmunged") + "\\").c_str()));
    std::ofstream(folder / "Unmunged/level.Gs2") << "x";
    ASSERT_TRUE(CreatePath((Engine("Data") + "\\").c_str()));
    std::ofstream(folder / "Data/plain.txt") << "x";
    FileSystem::SetReadRoot(Engine().c_str());

    static Rs_Descriptor d{"FindType", "Gs1,Gs2", "", 4, 2, 0, 0, kRsKindTextRecord, nullptr};
    static Rs_Descriptor& type =
        Rs_Descriptor::Register(d, nullptr, nullptr, [](void**, TextInputDataStream&) { return false; });
    String path;
    // The extension given is replaced by those of the type in turn: level.Gs1 does not exist,
    // level.Gs2 does.
    EXPECT_TRUE(Rs_FindResourceFile("level.old", path, &type, kRsRootUnmunged));
    EXPECT_NE(std::string(path.CStr()).find("level.Gs2"), std::string::npos) << path.CStr();
    EXPECT_FALSE(Rs_FindResourceFile("missing", path, &type, kRsRootUnmunged));
    // A failed search empties the path, which still held the file found before.
    EXPECT_TRUE(path.IsEmpty());
    // Without a type the name is taken as it stands, and only under the root asked for.
    EXPECT_TRUE(Rs_FindResourceFile("plain.txt", path, nullptr, kRsRootData));
    EXPECT_FALSE(Rs_FindResourceFile("plain.txt", path, nullptr, kRsRootSourceData));
}

class RsMountedFilesTest : public test::RsFixture {};

// The limit itself must still fit. The refused file leaves the count alone, and an index equal to
// the limit gives null.
TEST_F(RsMountedFilesTest, TheNinetySeventhFileIsRefused) {
    test::TraceCapture trace;
    for (uint32_t i = 0; i < kRsMaxMountedFiles; ++i)
        ASSERT_NE(AddFile("pack", {{"a" + std::to_string(i), &test::PlainType(), "1"}}), nullptr) << i;
    EXPECT_EQ(Rs_MountedFileCount(), kRsMaxMountedFiles);
    EXPECT_EQ(AddFile("pack", {{"last", &test::PlainType(), "1"}}), nullptr);
    EXPECT_EQ(Rs_MountedFileCount(), kRsMaxMountedFiles);
    EXPECT_EQ(Rs_GetMountedFile(kRsMaxMountedFiles), nullptr);
}

}  // namespace
}  // namespace Yx
