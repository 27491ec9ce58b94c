/*
 * Checks the file system's path handling and its folder operations against a temporary folder.
 * Names are composed with the root chosen by a kind, and the results are compared in engine form,
 * with backslashes, while the operating system helpers check the disk using the folder's own
 * paths. The roots are global state shared by the calls: a test sets the roots it needs before
 * using them, and the fixture restores the defaults around it. The PathUtil tests need neither
 * folder nor roots and cover hashing, comparing, normalizing and the atomic helpers.
 */
#include "resources/files/file_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/os_env.h"
#include "platform/os/os_file.h"
#include "resources/files/file_system_fixture.h"
#include "resources/files/path_util.h"

namespace Yx {
namespace {

class FileSystemTest : public test::FileSystemFixture {};

// Copies the entries into standard strings, so that a whole list, order included, can be compared
// in one expectation.
std::vector<std::string> Texts(const Array<String>& list) {
    std::vector<std::string> texts;
    for (const String& s : list)
        texts.emplace_back(s.CStr());
    return texts;
}

TEST_F(FileSystemTest, MakeFullPathComposesUnderTheRootOfAKind) {
    FileSystem::SetWriteRoot(folder.Path().c_str());
    FileSystem::SetReadRoot((folder / "data").c_str());
    // The only file under the read root; the read cases below succeed or fail by whether they
    // reach it.
    folder.Write("data/Maps/One.txt", "x");
    const std::string w = Engine();
    const std::string r = Engine("data");
    const std::string tooLong(300, 'n');
    struct Case {
        const char* name;
        int kind;
        const char* expected;  // null: fails
    };
    const std::string withW = w + "\\a\\b\\c.txt";
    const std::string underW = w + "\\a";
    const std::string readFile = r + "\\MAPS\\one.TXT";
    // Separators are unified and runs of them collapsed, so "a//b\c.txt" becomes "\a\b\c.txt"
    // behind the write root. An empty name gives the root itself, without a trailing separator.
    const Case cases[] = {
        {"a//b\\c.txt", kRootWrite, withW.c_str()},
        {"a", kRootDefault, underW.c_str()},
        {"", kRootWrite, w.c_str()},
        {"//abs//x/", kRootWrite, "\\abs\\x\\"},  // absolute: no root, whatever the kind
        {"/abs", kRootRead, nullptr},             // ... and a read path must exist
        {"rel/x", kRootNone, "rel\\x"},
        {"MAPS/one.TXT", kRootRead, readFile.c_str()},  // exists in another letter case
        {"Maps/Two.txt", kRootRead, nullptr},
        {"x", kRootSave, "x"},  // an empty root never means the system's root
        {"x", 7, nullptr},
        {"x", -1, nullptr},
        {nullptr, kRootWrite, nullptr},
        {tooLong.c_str(), kRootNone, nullptr},  // never cut to another name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "null");
        char buffer[kMaxPathBytes];
        const char* result = MakeFullPath(c.name, buffer, sizeof buffer, c.kind);
        if (c.expected == nullptr) {
            EXPECT_EQ(result, nullptr);
        } else {
            ASSERT_NE(result, nullptr);
            EXPECT_STREQ(result, c.expected);
        }
    }
    char small[8];
    // Root and "\a" together do not fit in 8 bytes, and the answer is null instead of a shortened
    // path.
    EXPECT_EQ(MakeFullPath("a", small, sizeof small, kRootWrite), nullptr);
    // The file is found whatever the letter case, but the path keeps the spelling of the request.
    EXPECT_STREQ(MakeReadPath("maps\\ONE.txt").CStr(), (r + "\\maps\\ONE.txt").c_str());
    EXPECT_TRUE(MakeReadPath("none").IsEmpty());
}

TEST_F(FileSystemTest, RootsAreMadeAbsolute) {
    // A relative root is completed with the current folder, so the expected text has to be built
    // at run time.
    const std::string cwd = OsCurrentFolder();
    std::string expected = cwd + "/rel/data";
    for (char& c : expected)
        c = c == '/' ? '\\' : c;
    EXPECT_STREQ(FileSystem::SetReadRoot("rel\\data\\").CStr(), "");  // answers the root it replaces
    EXPECT_STREQ(FileSystem::Root(kRootRead).CStr(), expected.c_str());
    // The answer is the previous root in its stored, absolute form, not the text that was passed
    // in.
    EXPECT_STREQ(FileSystem::SetReadRoot("/abs//root/").CStr(), expected.c_str());
    EXPECT_STREQ(FileSystem::Root(kRootRead).CStr(), "\\abs\\root");
    // A trailing separator is normally dropped, but here it is the whole path and has to stay.
    FileSystem::SetUserRoot("/");
    EXPECT_STREQ(FileSystem::Root(kRootUser).CStr(), "\\");
    EXPECT_STREQ(FileSystem::Root(kRootWrite).CStr(), "360fs\\write");  // the default until set
}

TEST(PathUtil, HashCompareAndNames) {
    // Letter case and the kind of separator do not count, so two spellings of one path share a
    // hash.
    EXPECT_EQ(PathHash("DATA/Maps/One.TXT"), PathHash("data\\maps\\one.txt"));
    EXPECT_NE(PathHash("data\\maps"), PathHash("data\\map"));
    // Each step multiplies by 31 and adds the next character: 97 * 31 + 98 = 3105.
    EXPECT_EQ(PathHash("ab"), uint32_t('a') * 31 + 'b');
    EXPECT_EQ(PathHash(nullptr), 0u);

    EXPECT_EQ(PathCompare("DATA/Maps/One.TXT", "data\\maps\\one.txt", 100), 0);
    EXPECT_EQ(PathCompare("data\\a", "data\\b", 5), 0);  // over five characters only
    // The sixth character is the first that differs, so a limit of 6 is just enough to see it.
    EXPECT_LT(PathCompare("data\\a", "data\\b", 6), 0);
    EXPECT_GT(PathCompare("data\\ab", "data\\a", 100), 0);
    // A null path compares like an empty one.
    EXPECT_EQ(PathCompare(nullptr, "", 4), 0);

    EXPECT_STREQ(FileNamePart("a\\b/c.txt"), "c.txt");
    EXPECT_STREQ(FileNamePart("c.txt"), "c.txt");
    EXPECT_STREQ(FileNamePart("a/"), "");

    char out[8];
    EXPECT_STREQ(NormalizePath("//a\\/b", out, sizeof out), "\\a\\b");
    // Seven characters and the terminator fill the 8 bytes exactly; one more character fails and
    // leaves the buffer empty.
    EXPECT_STREQ(NormalizePath("1234567", out, sizeof out), "1234567");
    EXPECT_EQ(NormalizePath("12345678", out, sizeof out), nullptr);
    EXPECT_STREQ(out, "");
    EXPECT_TRUE(IsAbsolutePath("\\x") && IsAbsolutePath("/x"));
    EXPECT_FALSE(IsAbsolutePath("x") || IsAbsolutePath("") || IsAbsolutePath(nullptr));
}

TEST(PathUtil, AtomicsAnswerTheOldValue) {
    volatile int64_t value = 5;
    EXPECT_EQ(AtomicAdd64(&value, 10), 5);
    EXPECT_EQ(value, 15);
    EXPECT_EQ(AtomicAdd64(&value, -20), 15);
    // The value went from 15 to -5 with the addition before, and that is what the exchange gives
    // back.
    EXPECT_EQ(AtomicExchange64(&value, 7), -5);
    EXPECT_EQ(value, 7);
}

TEST_F(FileSystemTest, QuestionsAboutFiles) {
    FileSystem::SetReadRoot(folder.Path().c_str());
    FileSystem::SetWriteRoot((folder / "out").c_str());
    folder.Write("Data/a.txt", "a");
    folder.Write("out/b.txt", "b");
    EXPECT_TRUE(FileExists(kRootRead, "data/A.TXT"));
    EXPECT_FALSE(FileExists(kRootRead, "data/b.txt"));
    EXPECT_TRUE(FileExists(kRootWrite, "B.txt"));
    // Without a root the caller passes the complete path itself.
    EXPECT_TRUE(FileExists(kRootNone, Engine("out\\b.txt").c_str()));

    uint64_t time = 0;
    EXPECT_TRUE(GetFileTime("Data\\a.txt", kRootRead, &time));
    EXPECT_GT(time, 0u);
    EXPECT_FALSE(GetFileTime("Data\\none.txt", kRootRead, &time));

    EXPECT_TRUE(DeleteFileByName(kRootWrite, "b.txt"));
    // The first call removed the file, so a second one has nothing to delete and reports that.
    EXPECT_FALSE(DeleteFileByName(kRootWrite, "b.txt"));
    EXPECT_FALSE(FileExists(kRootWrite, "b.txt"));
}

TEST_F(FileSystemTest, ListFilesInFolder) {
    FileSystem::SetReadRoot(folder.Path().c_str());
    // Sub/x is there only to bring the folder Sub into being.
    for (const char* name : {"Protos/b.proto", "Protos/A.proto", "Protos/.hidden", "Protos/notes.txt", "Protos/Sub/x"})
        folder.Write(name, "x");
    Array<String> list(kMEMTAG_RsrcPaths);
    ASSERT_TRUE(ListFilesInFolder(kRootRead, list, "protos", nullptr, false));
    // With the last argument false the folder Sub is left out. The hidden file is missing from
    // each of the listings.
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"A.proto", "b.proto", "notes.txt"}));
    // The strings added to the list carry the memory tag the list was made with.
    EXPECT_EQ(list[0].Tag(), uint32_t(kMEMTAG_RsrcPaths));
    list.Clear();
    // An absolute folder is taken as it is, without the read root, and the pattern ignores letter
    // case.
    ASSERT_TRUE(ListFilesInFolder(kRootRead, list, Engine("Protos").c_str(), "*.PROTO", true));
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"A.proto", "b.proto"}));
    list.Clear();
    ASSERT_TRUE(ListFilesInFolder(kRootRead, list, "Protos", "*", true));
    // Sub follows notes.txt, although plain byte order would put the capital S before the
    // lowercase names.
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"A.proto", "b.proto", "notes.txt", "Sub"}));
    EXPECT_FALSE(ListFilesInFolder(kRootRead, list, "none", nullptr, true));
}

TEST_F(FileSystemTest, CreatePathMakesTheFoldersButNotTheFile) {
    EXPECT_TRUE(CreatePath(Engine("one/two/file.txt").c_str()));
    bool isFolder = false;
    EXPECT_TRUE(OsPathExists((folder / "one/two").c_str(), &isFolder));
    EXPECT_TRUE(isFolder);
    EXPECT_FALSE(OsPathExists((folder / "one/two/file.txt").c_str(), nullptr));
    EXPECT_TRUE(CreatePath(Engine("one/two/file.txt").c_str()));  // already there
    // A relative path is refused; the caller must give an absolute one.
    EXPECT_FALSE(CreatePath("relative\\folder\\file.txt"));
    // A plain file occupies the name, so no folder can be made beneath it.
    folder.Write("blocker", "x");
    EXPECT_FALSE(CreatePath(Engine("blocker/sub/file.txt").c_str()));
}

TEST_F(FileSystemTest, DeleteFolderContentsEmptiesEveryLevel) {
    for (const char* name : {"top/a.txt", "top/sub/b.txt", "top/sub/deeper/c.txt", "top/empty/.keep"})
        folder.Write(name, "x");
    // A hidden entry stays, so its folder stays too.
    EXPECT_FALSE(DeleteFolderContents(Engine("top").c_str()));
    std::vector<OsFolderEntry> left;
    // The listing includes folders; top/sub and its deeper level are gone, and only the folder
    // with the hidden entry remains.
    ASSERT_TRUE(OsListFolder((folder / "top").c_str(), nullptr, true, left));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].name, "empty");

    folder.Write("second/x/y.txt", "x");
    EXPECT_TRUE(DeleteFolderContents(Engine("second").c_str()));
    left.clear();
    // That the listing succeeds shows that the folder itself survives and only its contents went.
    ASSERT_TRUE(OsListFolder((folder / "second").c_str(), nullptr, true, left));
    EXPECT_TRUE(left.empty());
    EXPECT_FALSE(DeleteFolderContents(Engine("none").c_str()));
}

}  // namespace
}  // namespace Yx
