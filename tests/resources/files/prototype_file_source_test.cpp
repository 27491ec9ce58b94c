/*
 * Runs the disk-backed prototype source over a real temporary tree. The fixture points the read
 * root at that tree's Game folder and installs the source as the current one, so
 * LoadPrototypeLibrary and the direct ReadFile and ListFolder calls see the same files. The tests
 * cover letter case, what a folder listing leaves out, and files that are missing or too big.
 */
#include "resources/files/prototype_file_source.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "object/prototype/prototype_library.h"
#include "resources/files/file_system_fixture.h"
#include "support/test_support.h"

namespace Yx {
namespace {

class DiskPrototypeFileSourceTest : public test::FileSystemFixture {
protected:
    void SetUp() override {
        // Has to come first, since the read root below is built from the base fixture's folder.
        FileSystemFixture::SetUp();
        ClearPrototypeTable();
        // The cleared table needs BaseEntity again because the Unit prototype names it as its
        // parent.
        RegisterBaseEntityPrototype();
        FileSystem::SetReadRoot((folder / "Game").c_str());
        m_previous = SetPrototypeFileSource(&source);
    }
    void TearDown() override {
        // Put back while the member source still exists, so the global is not left pointing at a
        // destroyed object.
        SetPrototypeFileSource(m_previous);
        ClearPrototypeTable();
        FileSystemFixture::TearDown();
    }

    DiskPrototypeFileSource source;
    PrototypeFileSource* m_previous = nullptr;
};

// The library names "Data/All.proto" and "Data/Prototypes"; the tree spells
// them otherwise.
TEST_F(DiskPrototypeFileSourceTest, LoadsTheLibraryFromATreeInAnotherLetterCase) {
    folder.Write("Game/dAtA/ALL.PROTO", "Prototype { Name = Unit; Parent = BaseEntity; }\n");
    folder.Write("Game/dAtA/PROTOTYPES/b.proto", "Prototype { Name = Tank; Parent = Unit; }\n");
    // Scout sorts before the file that holds its parent Tank, so the library has to cope with a
    // child met before its parent.
    folder.Write("Game/dAtA/PROTOTYPES/A.proto", "Prototype { Name = Scout; Parent = Tank; }\n");
    folder.Write("Game/dAtA/PROTOTYPES/.hidden.proto", "not read");
    folder.Write("Game/dAtA/PROTOTYPES/Folder/c.proto", "not read");
    test::TraceCapture trace;
    ASSERT_TRUE(LoadPrototypeLibrary());
    EXPECT_NE(FindPrototypeByName("Unit"), nullptr);
    EXPECT_NE(FindPrototypeByName("Tank"), nullptr);
    EXPECT_NE(FindPrototypeByName("Scout"), nullptr);
    EXPECT_EQ(trace.ErrorCount(), 0);

    Array<String> names;
    source.ListFolder(kPrototypeFolder, names);
    ASSERT_EQ(names.Count(), 2u);
    EXPECT_STREQ(names[0].CStr(), "A.proto");
    EXPECT_STREQ(names[1].CStr(), "b.proto");
}

TEST_F(DiskPrototypeFileSourceTest, RefusesMissingAndOversizedFiles) {
    folder.Write("Game/Data/Prototypes/big.proto", "");
    // One byte over the limit, set by length alone without writing the content.
    std::filesystem::resize_file(folder / "Game/Data/Prototypes/big.proto", uint64_t(kMaxPrototypeFileBytes) + 1);
    test::TraceCapture trace;
    // Starts non-empty to show that a refused read clears the output.
    String text("stale");
    EXPECT_FALSE(source.ReadFile("Data/Prototypes/big.proto", text));
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_TRUE(trace.Contains("big.proto"));
    EXPECT_FALSE(source.ReadFile("Data/All.proto", text));
    Array<String> names;
    source.ListFolder("Data/None", names);
    EXPECT_TRUE(names.IsEmpty());
}

}  // namespace
}  // namespace Yx
