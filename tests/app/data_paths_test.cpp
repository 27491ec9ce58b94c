/*
 * Checks how the game's folders are worked out from the place it was started: finding the path
 * file, reading its two keys, and setting the read, write, user and save roots from them. The
 * surroundings are passed in as plain values, so most tests describe an invented start inside a
 * temporary folder instead of changing the process. Files are written with forward slashes, while
 * the paths passed in and compared are mostly in the engine's backslash form. The last test takes
 * the surroundings from the real process.
 */
#include "app/data_paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "resources/files/file_system.h"
#include "resources/files/file_system_fixture.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// Gives each test a start where no path file exists, so a test adds just the files and changes the
// one or two fields it is about.
class DataPathsTest : public test::FileSystemFixture {
protected:
    // Started from folder/elsewhere, a program file in folder/bin, no
    // project variable, a user data folder.
    DataPathSurroundings Surroundings() const {
        DataPathSurroundings s;
        s.workingFolder = Engine("elsewhere").c_str();
        s.programPath = Engine("bin\\game").c_str();
        s.userDataHome = "\\home\\pilot\\.local\\share";
        return s;
    }
};

// The file lies three levels above the working folder. The folders a, b and c are not created, so
// the search climbs the path's text and does not need them on disk.
TEST_F(DataPathsTest, FindsThePathFileAboveTheWorkingFolder) {
    folder.Write("tree/YxCONFIG", "");
    DataPathSurroundings s = Surroundings();
    s.workingFolder = Engine("tree\\a\\b\\c").c_str();
    EXPECT_STREQ(FindPathFile(s).CStr(), Engine("tree\\YxCONFIG").c_str());
}

// The files pile up through the test, so each expectation shows a new place winning over those
// already there: first Tarvin beside Common, then the project folder, then Common itself, which is
// above the program.
TEST_F(DataPathsTest, AProgramInCommonLooksInTheProjectOrTheSiblingTarvin) {
    folder.Write("tree/Tarvin/YxCONFIG", "");
    folder.Write("project/YxCONFIG", "");
    DataPathSurroundings s = Surroundings();
    s.programPath = Engine("tree\\Common\\bin\\game").c_str();
    EXPECT_STREQ(FindPathFile(s).CStr(), Engine("tree\\Tarvin\\YxCONFIG").c_str());
    s.hasProject = true;
    s.projectFolder = Engine("project").c_str();
    EXPECT_STREQ(FindPathFile(s).CStr(), Engine("project\\YxCONFIG").c_str());
    // The program's own folders come first.
    folder.Write("tree/Common/YxCONFIG", "");
    EXPECT_STREQ(FindPathFile(s).CStr(), Engine("tree\\Common\\YxCONFIG").c_str());
}

// The result is a path even when no such file exists, so a non-empty answer does not mean that the
// file can be opened.
TEST_F(DataPathsTest, WithoutAPathFileTheWorkingFolderNamesOne) {
    EXPECT_STREQ(FindPathFile(Surroundings()).CStr(), Engine("elsewhere\\YxCONFIG").c_str());
}

TEST(ParsePathFile, KeysValuesAndLines) {
    struct Case {
        const char* text;
        const char* read;
        const char* write;
    };
    const Case cases[] = {
        {"read_path_pc Data\r\nwrite_path_pc \t C:out\r\n", "Data", "C:out"},
        {"read_path_pc\tfirst\nread_path_pc second", "second", "old"},  // the last one wins
        {"read_path_pcX other\nwrite_path_pc_old x\n", "old", "old"},   // another key
        {"  read_path_pc indented\n# read_path_pc comment\n", "old", "old"},
        {"read_path_pc two words\n", "two", "old"},
        {"read_path_pc\r\n", "", "old"},
        {"", "old", "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Both strings start as "old" because the parser leaves a string alone when its key is
        // absent. A key without a value does change it: "read_path_pc\r\n" turns read into "". A
        // value ends at white space, so "two words" gives "two".
        String read("old"), write("old");
        ParsePathFile(c.text, std::strlen(c.text), read, write);
        EXPECT_STREQ(read.CStr(), c.read);
        EXPECT_STREQ(write.CStr(), c.write);
    }
}

// A relative path is joined to the path file's folder, not to the working folder: with the file in
// tree and the start in tree\deep, Data becomes tree\Data. Absolute paths stand alone, with
// slashes turned and a doubled leading one made single. Without a write path the write root is the
// path file's folder.
TEST_F(DataPathsTest, RootsComeFromThePathFileAndItsFolder) {
    struct Case {
        const char* pathFile;
        std::string read;
        std::string write;
    };
    const Case cases[] = {
        {"read_path_pc Data\n", Engine("tree\\Data"), Engine("tree")},
        {"read_path_pc \\\\server\\data\nwrite_path_pc out/gen\n", "\\server\\data", Engine("tree\\out\\gen")},
        {"read_path_pc /abs/data\n", "\\abs\\data", Engine("tree")},
    };
    DataPathSurroundings s = Surroundings();
    s.workingFolder = Engine("tree\\deep").c_str();
    test::TraceCapture trace;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pathFile);
        folder.Write("tree/YxCONFIG", c.pathFile);
        // Runs again for each case over the roots of the last one. The third case expects tree
        // after the second set tree\out\gen, so nothing may carry over.
        InitDataPaths(s);
        EXPECT_STREQ(FileSystem::Root(kRootRead).CStr(), c.read.c_str());
        EXPECT_STREQ(FileSystem::Root(kRootWrite).CStr(), c.write.c_str());
        EXPECT_STREQ(FileSystem::Root(kRootUser).CStr(), "\\home\\pilot\\.local\\share\\Orvane\\Hexmarch");
        EXPECT_STREQ(FileSystem::Root(kRootSave).CStr(), "\\home\\pilot\\.local\\share\\Orvane\\Hexmarch");
    }
}

TEST_F(DataPathsTest, WithoutAPathFileOrUserFolderEverythingStaysUnderTheWorkingFolder) {
    DataPathSurroundings s = Surroundings();
    // With no user data folder, the user and save roots fall back to UserData under the working
    // folder.
    s.userDataHome.Clear();
    test::TraceCapture trace;
    InitDataPaths(s);
    EXPECT_STREQ(FileSystem::Root(kRootRead).CStr(), Engine("elsewhere").c_str());
    EXPECT_STREQ(FileSystem::Root(kRootWrite).CStr(), Engine("elsewhere").c_str());
    EXPECT_STREQ(FileSystem::Root(kRootUser).CStr(), Engine("elsewhere\\UserData").c_str());
    EXPECT_STREQ(FileSystem::Root(kRootSave).CStr(), Engine("elsewhere\\UserData").c_str());
    EXPECT_TRUE(trace.Contains("no data folder"));
}

TEST_F(DataPathsTest, AMissingDataRootIsNamedWithHowToMakeIt) {
    DataPathSurroundings s = Surroundings();
    s.workingFolder = Engine("tree").c_str();
    folder.Write("tree/YxCONFIG", "read_path_pc data\n");
    const std::string line = MissingDataRoot(s).CStr();
    EXPECT_NE(line.find("no game data at "), std::string::npos) << line;
    EXPECT_NE(line.find("/tree/data (no Data/Config/boot.lua there): scripts/run builds it"), std::string::npos)
        << line;
    // The marker is looked for inside the data root, tree/data, hence the second Data in this
    // path. Once it exists the message is empty, which means the root was found.
    folder.Write("tree/data/Data/Config/boot.lua", "");
    EXPECT_STREQ(MissingDataRoot(s).CStr(), "");
    // Another marker: the built data root's prototypes.
    EXPECT_NE(std::string(MissingDataRoot(s, "Data/All.proto").CStr()).find("(no Data/All.proto there)"),
              std::string::npos);
}

TEST(DataPathSurroundings, FromProcessGivesAbsoluteEnginePaths) {
    const DataPathSurroundings s = DataPathSurroundings::FromProcess();
    EXPECT_EQ(s.workingFolder[0], '\\');
    EXPECT_EQ(s.programPath[0], '\\');
    // The path must contain the test program's name, so renaming that program means changing this
    // text.
    EXPECT_NE(std::strstr(s.programPath.CStr(), "yx_app_tests"), nullptr);
}

}  // namespace
}  // namespace Yx
