/*
 * Runs the system layer's file, folder, path and environment calls against the real file system,
 * with a TempFolder for each test that needs files. File tests open a handle, transfer at explicit
 * offsets and close it themselves. Path tests compare OsNativePath with the names on disk, then
 * check that opening, finding and deleting by path use the same lookup, including its cache of
 * folder listings. Environment tests change variables of the whole process through a scope object
 * that puts them back. Several tests need a file system that tells upper from lower case.
 */
#include "platform/os/os_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/os_env.h"
#include "support/temp_folder.h"

namespace Yx {
namespace {

using test::TempFolder;

// A folder gets a slash at its end, so one comparison covers name, kind and order.
std::vector<std::string> Names(const std::vector<OsFolderEntry>& entries) {
    std::vector<std::string> names;
    for (const OsFolderEntry& entry : entries)
        names.push_back(entry.name + (entry.isFolder ? "/" : ""));
    return names;
}

// The rows share one folder and run in order, each finding the files as the rows before left them.
TEST(OsFile, CreationModes) {
    TempFolder folder;
    folder.Write("old.txt", "old text");
    struct Case {
        const char* name;
        uint32_t access;
        OsFileCreation creation;
        bool opens;
        OsFileError error;
        const char* after;  // the file's text afterwards (null: missing)
    };
    // new.txt is missing in the second row, made empty in the fifth and replaced in the ninth;
    // old.txt keeps its text until the eighth row truncates it, so the last row finds it empty. A
    // missing file is kNotFound, a missing folder on the way kPathNotFound. Truncating with read
    // access alone is refused and must leave the text as it was.
    const Case cases[] = {
        {"old.txt", kOsFileRead, OsFileCreation::kOpenExisting, true, OsFileError::kNone, "old text"},
        {"new.txt", kOsFileRead, OsFileCreation::kOpenExisting, false, OsFileError::kNotFound, nullptr},
        {"none/new.txt", kOsFileWrite, OsFileCreation::kOpenOrCreate, false, OsFileError::kPathNotFound, nullptr},
        {"old.txt", kOsFileWrite, OsFileCreation::kOpenOrCreate, true, OsFileError::kNone, "old text"},
        {"new.txt", kOsFileWrite, OsFileCreation::kOpenOrCreate, true, OsFileError::kNone, ""},
        {"gone.txt", kOsFileWrite, OsFileCreation::kTruncateExisting, false, OsFileError::kNotFound, nullptr},
        {"old.txt", kOsFileRead, OsFileCreation::kTruncateExisting, false, OsFileError::kOther, "old text"},
        {"old.txt", kOsFileWrite, OsFileCreation::kTruncateExisting, true, OsFileError::kNone, ""},
        {"new.txt", kOsFileRead | kOsFileWrite, OsFileCreation::kCreateOrReplace, true, OsFileError::kNone, ""},
        {"old.txt", 0, OsFileCreation::kOpenExisting, false, OsFileError::kOther, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as a failure, so that a success has to write kNone.
        OsFileError error = OsFileError::kOther;
        const OsFileHandle file = OsFileOpen((folder / c.name).c_str(), c.access, c.creation, &error);
        EXPECT_EQ(file != kOsNoFile, c.opens);
        EXPECT_EQ(error, c.error);
        // Runs for the rows that did not open as well, so closing kOsNoFile has to be harmless.
        OsFileClose(file);
        // Starts as true, so the check for false below proves that the call wrote it.
        bool isFolder = true;
        EXPECT_EQ(OsPathExists((folder / c.name).c_str(), &isFolder), c.after != nullptr);
        if (c.after != nullptr) {
            EXPECT_FALSE(isFolder);
            EXPECT_EQ(folder.Read(c.name), c.after);
        }
    }
    // A folder is not a file.
    EXPECT_EQ(OsFileOpen(folder.Path().c_str(), kOsFileRead, OsFileCreation::kOpenExisting, nullptr), kOsNoFile);
}

// One handle serves all the steps; each transfer names its offset, so none depends on where the
// last one ended.
TEST(OsFile, TransfersAtOffsetsSizeAndTime) {
    TempFolder folder;
    const std::string path = folder / "data.bin";
    OsFileError error;
    const OsFileHandle file =
        OsFileOpen(path.c_str(), kOsFileRead | kOsFileWrite, OsFileCreation::kCreateOrReplace, &error);
    ASSERT_NE(file, kOsNoFile);
    EXPECT_EQ(OsFileWrite(file, "abcdef", 6, 0, &error), 6);
    EXPECT_EQ(OsFileWrite(file, "XY", 2, 10, &error), 2);  // leaves a zero-filled gap
    // The second write ends at 10 + 2 = 12; bytes 6 to 9 were never written and read as zeros.
    EXPECT_EQ(OsFileSize(file), 12);

    char buffer[16] = {};
    // 16 bytes are asked for at offset 4, and 12 - 4 = 8 are there.
    EXPECT_EQ(OsFileRead(file, buffer, sizeof buffer, 4, &error), 8);  // short only at the end
    EXPECT_EQ(std::memcmp(buffer, "ef\0\0\0\0XY", 8), 0);
    // At the end and far past it a read answers 0 without an error; -1 is kept for failures.
    EXPECT_EQ(OsFileRead(file, buffer, 4, 12, &error), 0);
    EXPECT_EQ(OsFileRead(file, buffer, 4, 100, &error), 0);
    EXPECT_EQ(error, OsFileError::kNone);

    EXPECT_TRUE(OsFileSetSize(file, 3));
    EXPECT_EQ(OsFileSize(file), 3);
    // A negative size is refused rather than taken for a huge unsigned one.
    EXPECT_FALSE(OsFileSetSize(file, -1));
    EXPECT_TRUE(OsFileFlush(file));

    // Taken after the last change, so the time by handle and the time by path must agree to the
    // tick.
    const uint64_t time = OsFileModifiedTime(file);
    uint64_t byPath = 0;
    EXPECT_TRUE(OsPathModifiedTime(path.c_str(), &byPath));
    EXPECT_EQ(time, byPath);
    // After 2020 in ticks of 100 ns since 1601.
    EXPECT_GT(time, OsFileTimeFromUnix(1577836800, 0));
    OsFileClose(file);
    EXPECT_FALSE(OsPathModifiedTime((folder / "none").c_str(), &byPath));
}

TEST(OsFile, TimesCountFrom1601) {
    // 1601 to 1970 is 11644473600 seconds, each of 10000000 ticks.
    EXPECT_EQ(OsFileTimeFromUnix(0, 0), 116444736000000000ull);
    // One second adds 10000000 ticks, and 250 ns add 2, as the half tick is dropped.
    EXPECT_EQ(OsFileTimeFromUnix(1, 250), 116444736000000000ull + 10000000 + 2);
    // Exactly the start of 1601, thus 0. A second earlier would be negative and, in an unsigned
    // result, a date far ahead; it stops at 0 instead.
    EXPECT_EQ(OsFileTimeFromUnix(-11644473600, 0), 0u);
    EXPECT_EQ(OsFileTimeFromUnix(-11644473601, 0), 0u);
}

TEST(OsFile, FailedTransfersAnswerMinusOne) {
    TempFolder folder;
    folder.Write("a.txt", "abc");
    OsFileError error = OsFileError::kNone;
    // The file has bytes to read, but the handle lacks the access, so -1 cannot be confused with
    // the 0 of a file's end.
    const OsFileHandle writeOnly =
        OsFileOpen((folder / "a.txt").c_str(), kOsFileWrite, OsFileCreation::kOpenExisting, &error);
    ASSERT_NE(writeOnly, kOsNoFile);
    char buffer[4];
    EXPECT_EQ(OsFileRead(writeOnly, buffer, sizeof buffer, 0, &error), -1);
    EXPECT_EQ(error, OsFileError::kOther);
    OsFileClose(writeOnly);

    struct stat info;
    // On Linux this device fails each write as if the disk were full, which gives a write error
    // without filling one. Where it is missing, the rest is skipped.
    if (stat("/dev/full", &info) != 0)
        GTEST_SKIP() << "no /dev/full";
    const OsFileHandle full = OsFileOpen("/dev/full", kOsFileWrite, OsFileCreation::kOpenExisting, &error);
    ASSERT_NE(full, kOsNoFile);
    EXPECT_EQ(OsFileWrite(full, "x", 1, 0, &error), -1);
    EXPECT_EQ(error, OsFileError::kOther);
    OsFileClose(full);
}

TEST(OsFile, FoldersAndDeletion) {
    TempFolder folder;
    const std::string sub = folder / "sub";
    EXPECT_TRUE(OsCreateFolder(sub.c_str()));
    EXPECT_TRUE(OsCreateFolder(sub.c_str()));  // already there
    bool isFolder = false;
    EXPECT_TRUE(OsPathExists(sub.c_str(), &isFolder));
    EXPECT_TRUE(isFolder);
    // One level is made at a time: the parent has to exist.
    EXPECT_FALSE(OsCreateFolder((folder / "none/deeper").c_str()));
    folder.Write("file", "x");
    EXPECT_FALSE(OsCreateFolder((folder / "file").c_str()));  // a file is in the way

    folder.Write("sub/inner.txt", "x");
    EXPECT_FALSE(OsRemoveFolder(sub.c_str()));  // not empty
    EXPECT_TRUE(OsDeleteFile((folder / "sub/inner.txt").c_str()));
    // The file went with the first call, and deleting what is missing is a failure.
    EXPECT_FALSE(OsDeleteFile((folder / "sub/inner.txt").c_str()));
    EXPECT_TRUE(OsRemoveFolder(sub.c_str()));
    // The second argument may be null when the kind does not matter.
    EXPECT_FALSE(OsPathExists(sub.c_str(), nullptr));
}

TEST(OsFile, RenameReplacesTheTargetAndFoldersSync) {
    TempFolder folder;
    folder.Write("new.tmp", "new");
    folder.Write("old", "the old contents");
    // The way to replace a file in one step: write the new text beside it, then rename over the
    // old name. Readers see the old contents or the new, not a half.
    EXPECT_TRUE(OsRenameFile((folder / "new.tmp").c_str(), (folder / "old").c_str()));
    EXPECT_EQ(folder.Read("old"), "new");
    EXPECT_FALSE(OsPathExists((folder / "new.tmp").c_str(), nullptr));
    // The source went with the first rename, so there is nothing left to move.
    EXPECT_FALSE(OsRenameFile((folder / "new.tmp").c_str(), (folder / "other").c_str()));
    EXPECT_FALSE(OsRenameFile("", (folder / "other").c_str()));
    // On POSIX systems a rename lasts through a power loss once the folder itself is synced.
    EXPECT_TRUE(OsSyncFolder(folder.Path().c_str()));
    EXPECT_FALSE(OsSyncFolder((folder / "missing").c_str()));
    EXPECT_FALSE(OsSyncFolder((folder / "old").c_str()));  // not a folder
}

TEST(OsFile, ListingSkipsHiddenEntriesMatchesWithoutCaseAndHasAFixedOrder) {
    TempFolder folder;
    // Two names that differ just in case, a hidden one that matches the pattern, and two folders
    // whose order depends on how case is treated.
    for (const char* name : {"b.proto", "A.PROTO", "c.txt", ".hidden.proto", "a.proto", "Zed/x", "sub/y"})
        folder.Write(name, "x");
    std::vector<OsFolderEntry> entries;
    // A null pattern matches every name, and false leaves the folders out.
    ASSERT_TRUE(OsListFolder(folder.Path().c_str(), nullptr, false, entries));
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"A.PROTO", "a.proto", "b.proto", "c.txt"}));
    entries.clear();
    // As on Windows, "*.*" also takes names without a dot, here the two folders. Sorting ignores
    // case, so sub comes before Zed, where byte order would turn them round; A.PROTO and a.proto
    // are then equal, and byte order decides.
    ASSERT_TRUE(OsListFolder(folder.Path().c_str(), "*.*", true, entries));
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"A.PROTO", "a.proto", "b.proto", "c.txt", "sub/", "Zed/"}));
    entries.clear();
    // With folders asked for, the pattern still applies to them, so sub and Zed drop out.
    ASSERT_TRUE(OsListFolder(folder.Path().c_str(), "*.Proto", true, entries));
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"A.PROTO", "a.proto", "b.proto"}));
    entries.clear();
    // A missing folder and a file in a folder's place both fail and add no entries.
    EXPECT_FALSE(OsListFolder((folder / "none").c_str(), nullptr, true, entries));
    EXPECT_FALSE(OsListFolder((folder / "c.txt").c_str(), nullptr, true, entries));
    EXPECT_TRUE(entries.empty());
}

TEST(OsFile, PathsTakeBackslashesAndAnyLetterCase) {
    TempFolder folder;
    folder.Write("Data/Prototypes/Unit.proto", "unit");
    // Two folders side by side whose names differ in case, for the ambiguous lookup below.
    folder.Write("Data/ab/x", "lower");
    folder.Write("Data/aB/x", "upper");
    const std::string base = folder.Path();
    // An exact spelling is used as it is.
    EXPECT_EQ(OsNativePath((base + "\\Data\\Prototypes\\Unit.proto").c_str()), base + "/Data/Prototypes/Unit.proto");
    // Other spellings find the entries there are; twice, the second time from the cache.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(OsNativePath((base + "\\DATA\\prototypes\\UNIT.proto").c_str()),
                  base + "/Data/Prototypes/Unit.proto");
        // AB is neither of the two names. B is 0x42 and b is 0x62, so aB comes first; a fixed
        // choice keeps the answer from depending on the order in which the system lists them.
        EXPECT_EQ(OsNativePath((base + "/data/AB/x").c_str()), base + "/Data/aB/x");  // first in byte order
    }
    // What does not exist keeps its spelling from there on.
    EXPECT_EQ(OsNativePath((base + "\\data\\New\\File.txt").c_str()), base + "/Data/New/File.txt");
    // A relative path stays relative, and a double slash becomes one.
    EXPECT_EQ(OsNativePath("rel\\a//b"), "rel/a/b");

    // Calls by path go through the same lookup.
    const OsFileHandle file = OsFileOpen((base + "\\data\\PROTOTYPES\\new.proto").c_str(), kOsFileWrite,
                                         OsFileCreation::kOpenOrCreate, nullptr);
    // The new file must land in the existing Data/Prototypes, not in a second folder with the
    // asked spelling; the exact path below proves it.
    ASSERT_NE(file, kOsNoFile);
    OsFileClose(file);
    EXPECT_TRUE(OsPathExists((folder / "Data/Prototypes/new.proto").c_str(), nullptr));
    EXPECT_TRUE(OsDeleteFile((base + "/DATA/prototypes/UNIT.PROTO").c_str()));
    EXPECT_FALSE(OsPathExists((folder / "Data/Prototypes/Unit.proto").c_str(), nullptr));
}

TEST(OsFile, LookupsSeeEntriesAddedToAFolderAlreadyListed) {
    TempFolder folder;
    folder.Write("Data/Old.txt", "x");
    // An old folder's listing is kept; adding an entry changes its time.
    const auto past = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    // Set after the file was written, since adding the file would have renewed the folder's time.
    std::filesystem::last_write_time(folder / "Data", past);
    const std::string base = folder.Path();
    // Lists Data for the first time and so fills the cache.
    EXPECT_EQ(OsNativePath((base + "/data/old.TXT").c_str()), base + "/Data/Old.txt");
    // Asked before such a file exists, so the last part keeps its spelling; this answer must not
    // outlive the listing.
    EXPECT_EQ(OsNativePath((base + "/data/NEW.txt").c_str()), base + "/Data/NEW.txt");
    folder.Write("Data/New.txt", "x");
    // The same question as before now finds New.txt: the folder's changed time has to make the
    // lookup read it again.
    EXPECT_EQ(OsNativePath((base + "/data/NEW.txt").c_str()), base + "/Data/New.txt");
    EXPECT_TRUE(OsPathExists((base + "\\DATA\\new.TXT").c_str(), nullptr));
}

// The threads ask for different folders below the same Data, so they use the same cached listings
// at once, 200 times each.
TEST(OsFileConcurrency, ThreadsResolveSpellingsTogether) {
    TempFolder folder;
    for (int i = 0; i < 4; ++i)
        folder.Write("Data/Sub" + std::to_string(i) + "/File.txt", "x");
    const std::string base = folder.Path();
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        // The number is copied, as the loop changes it while the thread starts. The rest is taken
        // by reference, which holds because the threads are joined before those locals go.
        threads.emplace_back([&, t] {
            const std::string asked = base + "\\DATA\\sub" + std::to_string(t) + "\\FILE.TXT";
            const std::string expected = base + "/Data/Sub" + std::to_string(t) + "/File.txt";
            // The comparison adds 0 or 1, so the count is of wrong answers; it is checked once,
            // after the threads have ended.
            for (int i = 0; i < 200; ++i)
                wrong += OsNativePath(asked.c_str()) != expected;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Sets a variable for the scope, then puts back what was there.
class ScopedEnvironment {
public:
    // The old value is read before the change. A null value removes the variable for the scope.
    ScopedEnvironment(const char* name, const char* value) : m_name(name) {
        m_had = OsGetEnvironment(name, m_old);
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // A variable that was not set is removed again, not left empty, since the two can mean
    // different things to a reader.
    ~ScopedEnvironment() {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    // Just the pointer is kept, so the name must outlive the object; the tests pass literals.
    const char* m_name;
    std::string m_old;
    bool m_had;
};

TEST(OsEnvironment, VariablesFoldersAndTheProgram) {
    {
        // This name is expected to be unset before the test, so the end of the scope has to remove
        // it, which the next check relies on.
        ScopedEnvironment set("YX_OS_TEST_VARIABLE", "value");
        std::string value;
        EXPECT_TRUE(OsGetEnvironment("YX_OS_TEST_VARIABLE", value));
        EXPECT_EQ(value, "value");
    }
    // The old text shows that a failed lookup clears the string and does not leave what was there.
    std::string value = "stale";
    EXPECT_FALSE(OsGetEnvironment("YX_OS_TEST_VARIABLE", value));
    EXPECT_TRUE(value.empty());

    const std::string cwd = OsCurrentFolder();
    // Stops here on an empty answer, as the next line looks at the first character.
    ASSERT_FALSE(cwd.empty());
    EXPECT_EQ(cwd[0], '/');
    const std::string program = OsProgramPath();
    EXPECT_EQ(program[0], '/');
    // The file is built into the library's main or concurrency test program.
    EXPECT_NE(program.find("/yx_platform_os_"), std::string::npos);
    // Ties the test to the names of its programs: renaming them means changing these two checks.
    EXPECT_EQ(program.substr(program.size() - 6), "_tests");
}

TEST(OsEnvironment, UserDataHomeNeverFallsBackToTheRoot) {
    {
        // An absolute XDG_DATA_HOME is taken as it is.
        ScopedEnvironment xdg("XDG_DATA_HOME", "/xdg/data");
        EXPECT_EQ(OsUserDataHome(), "/xdg/data");
    }
    // Stays set to the end of the test, so both answers below also show that a relative value is
    // passed over.
    ScopedEnvironment relative("XDG_DATA_HOME", "relative/data");  // ignored, as the convention says
    {
        // The slash at the end of HOME must not be doubled in the result.
        ScopedEnvironment home("HOME", "/home/pilot/");
        EXPECT_EQ(OsUserDataHome(), "/home/pilot/.local/share");
    }
    // Without HOME the path must not shrink to a bare /.local/share; the user database is asked
    // instead.
    ScopedEnvironment noHome("HOME", nullptr);
    // From the user database now: absolute, whatever it is.
    const std::string fromDatabase = OsUserDataHome();
    // Empty is allowed, for a user without a usable entry; a relative path is not.
    EXPECT_TRUE(fromDatabase.empty() || fromDatabase[0] == '/');
}

}  // namespace
}  // namespace Yx
