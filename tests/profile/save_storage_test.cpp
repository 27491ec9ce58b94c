/*
 * Drives SaveStorage against a temporary folder and checks its queue, its file replacement, its
 * name rules and what it tells the player. The fixture points both file roots at that folder and
 * injects services whose answers and calls live in globals, with a disk that can fail at a chosen
 * step. Most tests queue entries, call Tick to write them, then look at files, status, dialogs and
 * the saving indicator. A burst runs from the first queued write to the tick that finds the queue
 * empty, and that last tick turns the indicator off and shows a pending dialog.
 */
#include "profile/save_storage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "profile/data/game_options.h"
#include "profile/data/save_game_data.h"
#include "profile/save_disk.h"
#include "resources/files/file_system.h"
#include "support/temp_folder.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::TempFolder;

// The hooks below are free functions without a context argument, so what they answer and record
// has to live in globals. SetUp resets these before each test.
bool g_level = false;
bool g_network = false;
std::vector<uint32_t> g_sleeps;
std::vector<SaveDialog> g_dialogs;
std::vector<bool> g_indicator;

bool LevelLoaded() { return g_level; }
bool NetworkGame() { return g_network; }
// Records the requested time and returns at once, so flushing takes no real time in the tests.
void Sleep(uint32_t ms) { g_sleeps.push_back(ms); }
void RecordDialog(const SaveDialog& dialog) { g_dialogs.push_back(dialog); }
void RecordIndicator(bool saving) { g_indicator.push_back(saving); }

// Fails one step of the next writes; the others run on the real disk.
class FailingDisk : public SaveDisk {
public:
    enum Step { kNone, kCreate, kWrite, kSync, kClose, kRename, kSyncFolder };
    // Stays in force until a test changes it, so several writes in a row can fail at the same
    // step.
    Step fail = kNone;

    OsFileHandle Create(const char* path) override { return fail == kCreate ? kOsNoFile : SaveDisk::Create(path); }
    bool Write(OsFileHandle file, const void* data, size_t size, int64_t offset) override {
        // A short write: half the bytes reach the file.
        if (fail == kWrite) {
            SaveDisk::Write(file, data, size / 2, offset);
            return false;
        }
        return SaveDisk::Write(file, data, size, offset);
    }
    // When this step is chosen the real sync is skipped, as the left side already decides the
    // result.
    bool Sync(OsFileHandle file) override { return fail != kSync && SaveDisk::Sync(file); }
    // The real close runs first and the failure is reported afterwards. With the operands swapped,
    // the handle would stay open in the failing case.
    bool Close(OsFileHandle file) override { return SaveDisk::Close(file) && fail != kClose; }
    // A refused rename leaves the finished temporary file behind, so the storage has to remove it;
    // AFailedStepLeavesThePreviousFileWhole checks that.
    bool Rename(const char* from, const char* to) override { return fail != kRename && SaveDisk::Rename(from, to); }
    bool SyncFolder(const char* folder) override { return fail != kSyncFolder && SaveDisk::SyncFolder(folder); }
};

class TextRecord : public SaveText {
public:
    explicit TextRecord(const char* value = "") : value(value) {}
    bool WriteSaveText(TextOutputDataStream& stream) const override {
        stream.WriteString(value.c_str(), int(value.size()));
        return true;
    }
    bool ReadSaveText(TextInputDataStream& stream) override {
        String text;
        if (!stream.ReadString(text))
            return false;
        // Assigned only once the string was read, so a failed read does not half-change the
        // record.
        value.assign(text.CStr(), text.Length());
        return true;
    }
    void ResetSaveText() override { value = "reset"; }
    std::string value;
};

class SaveStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_level = false;
        g_network = false;
        g_sleeps.clear();
        g_dialogs.clear();
        g_indicator.clear();
        // The setters return what was installed before, and TearDown puts it back. These roots and
        // slots belong to the class, not to one storage, so without that later tests would write
        // into this test's folder and report to its recorders.
        m_saveRoot = FileSystem::SetSaveRoot(m_folder.Path().c_str());
        m_userRoot = FileSystem::SetUserRoot(m_folder.Path().c_str());
        m_dialog = SaveStorage::SetDialogSlot(&RecordDialog);
        m_indicatorSlot = SaveStorage::SetSavingIndicator(&RecordIndicator);
        m_services.levelLoaded = &LevelLoaded;
        m_services.networkGame = &NetworkGame;
        m_services.sleep = &Sleep;
        // The services point at a disk owned by the fixture. The storages are locals of the test
        // bodies, so they are destroyed, and write their remaining queue, while the disk still
        // exists.
        m_services.disk = &m_disk;
    }
    void TearDown() override {
        FileSystem::SetSaveRoot(m_saveRoot.CStr());
        FileSystem::SetUserRoot(m_userRoot.CStr());
        SaveStorage::SetDialogSlot(m_dialog);
        SaveStorage::SetSavingIndicator(m_indicatorSlot);
    }

    // Uses the extended record's magic and version whatever the name is. ReadBack expects the same
    // pair, so entries made here can be read back under their own names.
    static PendingSave Entry(const char* name, const char* payload) {
        PendingSave entry;
        entry.name = String(name);
        entry.magic = SaveStorage::kExtendedMagic;
        entry.version = SaveStorage::kExtendedVersion;
        entry.payload = String(payload);
        return entry;
    }
    // The marker keeps a refused read apart from a file that holds an empty payload. The read goes
    // through the storage and can change Status(), so tests check the status of a write before
    // calling this.
    std::string ReadBack(SaveStorage& storage, const char* name) {
        String payload;
        if (!storage.ReadFile(SaveStorage::kExtendedMagic, SaveStorage::kExtendedVersion, name, payload))
            return "<unreadable>";
        return std::string(payload.CStr(), payload.Length());
    }
    bool Exists(const std::string& file) const { return std::filesystem::exists(m_folder / file); }

    TempFolder m_folder;
    FailingDisk m_disk;
    SaveServices m_services;
    String m_saveRoot;
    String m_userRoot;
    SaveStorage::DialogSlot m_dialog = nullptr;
    SaveStorage::SavingIndicator m_indicatorSlot = nullptr;
};

TEST_F(SaveStorageTest, LaterRequestReplacesEarlierAndOneFileIsWrittenPerTick) {
    g_level = true;
    SaveStorage storage(m_services);
    storage.Enqueue(Entry("extend", "first"));
    storage.Enqueue(Entry("achieve", "progress"));
    storage.Enqueue(Entry("extend", "second"));
    storage.Enqueue(Entry("Extend", "other case"));  // names compare with case
    // The second "extend" took the place of the first, while "Extend" counts as a name of its own.
    EXPECT_EQ(storage.QueuedCount(), 3);

    storage.Tick();
    // The replaced entry does not keep its old place: "achieve" was queued after the first
    // "extend" but before the second, and is written first.
    EXPECT_TRUE(Exists("achieve.sav"));
    EXPECT_FALSE(Exists("extend.sav"));
    storage.Tick();
    EXPECT_EQ(ReadBack(storage, "extend"), "second");
    storage.Tick();
    EXPECT_EQ(ReadBack(storage, "Extend"), "other case");
    EXPECT_EQ(g_indicator, std::vector<bool>{true});
    // This fourth tick finds nothing to write and so ends the burst. The indicator changed twice
    // for three files, not once per file.
    storage.Tick();
    EXPECT_EQ(g_indicator, (std::vector<bool>{true, false}));
    EXPECT_TRUE(g_dialogs.empty());
}

TEST_F(SaveStorageTest, PrefsAreWrittenBeforeAnyLevelOtherFilesAreNot) {
    SaveStorage storage(m_services);
    // Automatic and named saves are refused at the call while no level is loaded, and nothing
    // enters the queue.
    EXPECT_FALSE(storage.WriteAutoSave(String("state")));
    EXPECT_FALSE(storage.WriteSaveGame("slot1", String("state")));
    EXPECT_EQ(storage.QueuedCount(), 0);
    GameOptions options;
    options.gore = false;
    EXPECT_TRUE(storage.WritePrefs(options));
    storage.Enqueue(Entry("achieve", "progress"));  // queued without the level check
    storage.Tick();
    storage.Tick();
    EXPECT_TRUE(Exists("prefs.sav"));
    EXPECT_FALSE(Exists("achieve.sav"));  // dropped: no level
    // The first two ticks handled the two entries; this one finds the queue empty and shows the
    // dialog for the dropped entry.
    storage.Tick();
    ASSERT_EQ(g_dialogs.size(), 1u);
    EXPECT_EQ(g_dialogs[0].bodyLineCode, SaveStorage::StatusLineCode(kSAVE_WriteFailed));

    GameOptions read;
    ASSERT_TRUE(storage.ReadPrefs(read));
    EXPECT_FALSE(read.gore);
    EXPECT_TRUE(storage.WriteAutoSave(String("state")) == false);
    g_level = true;
    EXPECT_TRUE(storage.WriteAutoSave(String("state")));
    storage.Tick();
    EXPECT_TRUE(storage.HasAutoSave());
    // The automatic save's name already ends in .sav and the storage appends its extension
    // regardless.
    EXPECT_TRUE(Exists("auto.sav.sav"));
}

TEST_F(SaveStorageTest, EndOfBurstReportsAFailureEvenAfterLaterSuccess) {
    g_level = true;
    SaveStorage storage(m_services);
    m_disk.fail = FailingDisk::kRename;
    storage.Enqueue(Entry("extend", "a"));
    storage.Tick();
    EXPECT_EQ(storage.Status(), kSAVE_WriteFailed);
    m_disk.fail = FailingDisk::kNone;
    storage.Enqueue(Entry("achieve", "b"));
    storage.Tick();
    String ignored;
    // Reading a missing file overwrites the current status. The dialog below still reports the
    // failed write, so the failure is remembered apart from Status().
    storage.ReadFile(SaveStorage::kExtendedMagic, SaveStorage::kExtendedVersion, "missing", ignored);
    EXPECT_EQ(storage.Status(), kSAVE_NotFound);
    EXPECT_TRUE(g_dialogs.empty());
    storage.Tick();
    ASSERT_EQ(g_dialogs.size(), 1u);
    EXPECT_EQ(g_dialogs[0].mode, 1);
    EXPECT_EQ(g_dialogs[0].titleLineCode, 14);
    EXPECT_EQ(g_dialogs[0].bodyLineCode, 78);

    // The next burst starts clean.
    storage.Enqueue(Entry("achieve", "c"));
    // One tick writes the entry and the next ends the burst. The dialog count stays at 1, because
    // the earlier failure was cleared when it was reported.
    storage.Tick();
    storage.Tick();
    EXPECT_EQ(g_dialogs.size(), 1u);
}

TEST_F(SaveStorageTest, CorruptStatusAtTheEndOfABurstAsksOnlyInANetworkGame) {
    g_level = true;
    m_folder.Write("bad.sav", "not a save file");
    for (bool network : {false, true}) {
        g_network = network;
        g_dialogs.clear();
        SaveStorage storage(m_services);
        storage.Enqueue(Entry("extend", "a"));
        // Writes the only entry but leaves the burst open, so the corrupt status set by the
        // following read is still there when the next tick closes it.
        storage.Tick();
        String ignored;
        EXPECT_FALSE(storage.ReadFile(SaveStorage::kExtendedMagic, SaveStorage::kExtendedVersion, "bad", ignored));
        EXPECT_EQ(storage.Status(), kSAVE_Corrupt);
        storage.Tick();
        // Ending the burst resets the status in both kinds of game; only the network game also
        // gets a question.
        EXPECT_EQ(storage.Status(), kSAVE_Ok);
        if (!network) {
            EXPECT_TRUE(g_dialogs.empty());
            continue;
        }
        ASSERT_EQ(g_dialogs.size(), 1u);
        EXPECT_EQ(g_dialogs[0].mode, 3);
        EXPECT_EQ(g_dialogs[0].bodyLineCode, 76);
        ASSERT_NE(g_dialogs[0].callback, nullptr);
        // Answering 1 does nothing further, while answering 0 opens a second dialog with a single
        // message. The dialog's own user value has to be handed back to its callback.
        g_dialogs[0].callback(1, g_dialogs[0].userValue);
        EXPECT_EQ(g_dialogs.size(), 1u);
        g_dialogs[0].callback(0, g_dialogs[0].userValue);
        ASSERT_EQ(g_dialogs.size(), 2u);
        EXPECT_EQ(g_dialogs[1].mode, 1);
        EXPECT_EQ(g_dialogs[1].bodyLineCode, 69);
    }
}

TEST_F(SaveStorageTest, FlushTicksAndSleepsThroughTheInjectedSleeper) {
    g_level = true;
    SaveStorage storage(m_services);
    // With an empty queue Flush returns without sleeping.
    storage.Flush();
    EXPECT_TRUE(g_sleeps.empty());
    for (const char* name : {"a", "b", "c"})
        storage.Enqueue(Entry(name, name));
    storage.Flush();
    EXPECT_EQ(storage.QueuedCount(), 0);
    // One sleep of 33 ms per queued file, three in total.
    EXPECT_EQ(g_sleeps, (std::vector<uint32_t>{33, 33, 33}));
    EXPECT_TRUE(Exists("a.sav") && Exists("b.sav") && Exists("c.sav"));
}

TEST_F(SaveStorageTest, DestroyingTheStorageWritesWhatWasQueued) {
    g_level = true;
    {
        // The inner scope ends the storage's life with two entries still queued. Its destructor
        // writes both without sleeping and turns the indicator off, so "extend" ends up holding
        // "c" and not the "a" from the earlier tick.
        SaveStorage storage(m_services);
        storage.Enqueue(Entry("extend", "a"));
        storage.Tick();
        storage.Enqueue(Entry("achieve", "b"));
        storage.Enqueue(Entry("extend", "c"));
    }
    EXPECT_TRUE(g_sleeps.empty());
    EXPECT_EQ(g_indicator, (std::vector<bool>{true, false}));
    SaveStorage reader(m_services);
    EXPECT_EQ(ReadBack(reader, "achieve"), "b");
    EXPECT_EQ(ReadBack(reader, "extend"), "c");
}

TEST_F(SaveStorageTest, AFailedStepLeavesThePreviousFileWhole) {
    g_level = true;
    SaveStorage storage(m_services);
    storage.Enqueue(Entry("extend", "previous"));
    storage.Tick();
    // Goes through the steps in the order a write takes them. The new content goes to
    // extend.sav.tmp and replaces the real file only by the rename, so a failure up to and
    // including that step leaves "previous" readable and no temporary file.
    for (FailingDisk::Step step :
         {FailingDisk::kCreate, FailingDisk::kWrite, FailingDisk::kSync, FailingDisk::kClose, FailingDisk::kRename}) {
        m_disk.fail = step;
        // WriteFile writes at once, without the queue or a tick.
        EXPECT_FALSE(storage.WriteFile(Entry("extend", "a much longer replacement that never lands")));
        EXPECT_EQ(storage.Status(), kSAVE_WriteFailed) << step;
        EXPECT_EQ(ReadBack(storage, "extend"), "previous") << step;
        EXPECT_FALSE(Exists("extend.sav.tmp")) << step;
    }
    // The folder's entry may not be on the device: reported, the file new.
    m_disk.fail = FailingDisk::kSyncFolder;
    EXPECT_FALSE(storage.WriteFile(Entry("extend", "new")));
    EXPECT_EQ(ReadBack(storage, "extend"), "new");
}

TEST_F(SaveStorageTest, DeleteAllSavesTakesOnlyVisibleSaveFiles) {
    // The extension matches in either case, so UPPER.SAV goes too. Names starting with a dot,
    // other extensions and files in subfolders stay.
    for (const char* name : {"prefs.sav", "auto.sav.sav", "UPPER.SAV", "notes.txt", ".hidden.sav", "sub/inner.sav"})
        m_folder.Write(name, "x");
    SaveStorage storage(m_services);
    EXPECT_TRUE(storage.DeleteAllSaves());
    for (const char* gone : {"prefs.sav", "auto.sav.sav", "UPPER.SAV"})
        EXPECT_FALSE(Exists(gone)) << gone;
    for (const char* kept : {"notes.txt", ".hidden.sav", "sub/inner.sav"})
        EXPECT_TRUE(Exists(kept)) << kept;
}

TEST_F(SaveStorageTest, ReadFailuresAndTheirDialogs) {
    SaveStorage storage(m_services);
    GameOptions options;
    // A value set by the test, to show that neither a missing nor a corrupt file changes the
    // record passed in.
    options.brightness = 0.25f;
    EXPECT_FALSE(storage.ReadPrefs(options));  // missing: quietly the defaults
    EXPECT_EQ(storage.Status(), kSAVE_NotFound);
    EXPECT_EQ(options.brightness, 0.25f);
    Array<CheckpointData> chapters;
    EXPECT_FALSE(storage.ReadCheckpoints(chapters));
    EXPECT_TRUE(g_dialogs.empty());

    String payload;
    EXPECT_FALSE(storage.ReadAutoSave(payload));  // a missing saved game is reported
    ASSERT_EQ(g_dialogs.size(), 1u);
    EXPECT_EQ(g_dialogs[0].bodyLineCode, 72);

    // Four bytes end before the header does, so the file counts as corrupt. Unlike a missing
    // options file, that is shown to the player.
    m_folder.Write("prefs.sav", "FPxY");
    EXPECT_FALSE(storage.ReadPrefs(options));
    EXPECT_EQ(storage.Status(), kSAVE_Corrupt);
    EXPECT_EQ(g_dialogs.size(), 2u);
    EXPECT_EQ(options.brightness, 0.25f);

    TextRecord progress("kept");
    EXPECT_FALSE(storage.ReadAchievements(progress));  // missing: no dialog
    EXPECT_EQ(g_dialogs.size(), 2u);
    EXPECT_EQ(progress.value, "kept");
    // A null extended record means there is nothing to save: reading reports false, while writing
    // reports success without queueing a file.
    EXPECT_FALSE(storage.ReadExtended(nullptr));
    EXPECT_TRUE(storage.WriteExtended(nullptr));
    EXPECT_EQ(storage.QueuedCount(), 0);
}

TEST_F(SaveStorageTest, PrefsHoldingAnotherRecordTypeAreRefused) {
    g_level = true;
    SaveStorage storage(m_services);
    // The container itself is well formed and carries the magic and version of the options; only
    // the record type named in its text is wrong. That gore stays true shows that the text's value
    // was not applied before the refusal.
    PendingSave entry = Entry("prefs", "SaveGameData { Gore = false; }");
    entry.magic = SaveStorage::kPrefsMagic;
    entry.version = SaveStorage::kPrefsVersion;
    storage.Enqueue(entry);
    storage.Tick();
    GameOptions options;
    EXPECT_FALSE(storage.ReadPrefs(options));
    EXPECT_EQ(storage.Status(), kSAVE_Corrupt);
    EXPECT_TRUE(options.gore);
}

TEST_F(SaveStorageTest, TypedRecordsRoundTrip) {
    g_level = true;
    SaveStorage storage(m_services);
    // Each record goes through the queue to disk and back into a fresh object, so the values
    // compared at the end can only come from the files.
    EXPECT_TRUE(storage.WriteAchievements(TextRecord("medals")));
    TextRecord extended("xp");
    EXPECT_TRUE(storage.WriteExtended(&extended));
    EXPECT_TRUE(storage.WriteSaveGame("My Save-1", String("game state")));
    storage.Flush();
    TextRecord progress;
    ASSERT_TRUE(storage.ReadAchievements(progress));
    EXPECT_EQ(progress.value, "medals");
    TextRecord readExtended;
    ASSERT_TRUE(storage.ReadExtended(&readExtended));
    EXPECT_EQ(readExtended.value, "xp");
    EXPECT_TRUE(storage.HasExtended());
    String state;
    ASSERT_TRUE(storage.ReadSaveGame("My Save-1", state));
    EXPECT_STREQ(state.CStr(), "game state");
}

TEST_F(SaveStorageTest, ScriptGivenNamesMustBePlain) {
    // With a level loaded the refusals below come from the names and not from the level check.
    g_level = true;
    SaveStorage storage(m_services);
    // One character over the limit; the 64-character name further down is the longest accepted.
    const std::string tooLong(65, 'a');
    for (const char* name : {"", ".", "..", "../escape", "a/b", "a\\b", "tab\tname", "semi;colon", tooLong.c_str()}) {
        EXPECT_FALSE(storage.WriteSaveGame(name, String("x"))) << name;
        EXPECT_EQ(storage.Status(), kSAVE_WriteFailed) << name;
        String payload;
        EXPECT_FALSE(storage.ReadSaveGame(name, payload)) << name;
        EXPECT_EQ(storage.Status(), kSAVE_NotFound) << name;
    }
    EXPECT_FALSE(storage.WriteSaveGame(nullptr, String("x")));
    EXPECT_EQ(storage.QueuedCount(), 0);
    const std::string longest(64, 'z');
    for (const char* name : {"slot 1", "A.b_c-d", longest.c_str()})
        EXPECT_TRUE(SaveStorage::IsPlainSaveName(name)) << name;
}

// Names reach the storage from data too (a mission's code names its save):
// every queue, write, read and look-up takes a plain name inside its root or
// refuses it, and nothing is written anywhere.
TEST_F(SaveStorageTest, NamesFromDataStayPlainNamesInsideTheRoot) {
    g_level = true;
    SaveStorage storage(m_services);
    const std::filesystem::path folder(m_folder.Path());
    // The subfolder exists, so a name such as "sub/x" would find a place to land if it were let
    // through.
    std::filesystem::create_directories(folder / "sub");
    const std::string absolute = (folder / "sub" / "abs").string();
    // Built from the temporary folder's own name, so a file that escaped into the parent would be
    // recognisable and not be mistaken for an unrelated one.
    const std::string parentFile = folder.filename().string() + "_escape";
    const std::string climbing = "../" + parentFile;
    for (const std::string& name : {climbing, std::string("sub/x"), std::string("sub\\x"), absolute,
                                    std::string("/tmp/x"), std::string(".."), std::string("."), std::string(""),
                                    std::string("a\nb"), std::string("\x1b[2J")}) {
        SCOPED_TRACE(name);
        // A new capture for each name, so the messages expected below cannot come from an earlier
        // round.
        test::TraceCapture capture;
        EXPECT_FALSE(storage.Enqueue(Entry(name.c_str(), "x")));
        EXPECT_EQ(storage.Status(), kSAVE_WriteFailed);
        EXPECT_FALSE(storage.WriteFile(Entry(name.c_str(), "x")));
        EXPECT_EQ(ReadBack(storage, name.c_str()), "<unreadable>");
        EXPECT_EQ(storage.Status(), kSAVE_NotFound);
        EXPECT_FALSE(storage.FileExists(name.c_str()));
        EXPECT_TRUE(capture.Contains("SaveStorage: refused to write the save named"));
        EXPECT_TRUE(capture.Contains("SaveStorage: refused to read the save named"));
        // The log shows the name, never its control bytes.
        for (const test::TraceLine& line : capture.Lines())
            EXPECT_EQ(line.text.find_first_of("\n\x1b"), std::string::npos) << line.text;
        if (name == "\x1b[2J") {
            // The escape byte appears as the four characters \x1B, and the printable rest of the
            // name is unchanged.
            EXPECT_TRUE(capture.Contains("the save named '\\x1B[2J'"));
        }
    }
    EXPECT_EQ(storage.QueuedCount(), 0);
    storage.Flush();
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (!entry.is_directory())
            written.push_back(entry.path().string());
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(written.empty()) << written.front();
    EXPECT_FALSE(std::filesystem::exists(folder.parent_path() / (parentFile + ".sav")));
    // A plain code still saves.
    EXPECT_TRUE(storage.Enqueue(Entry("M01_Defend", "x")));
    storage.Flush();
    EXPECT_EQ(ReadBack(storage, "M01_Defend"), "x");
}

// Knows one line code and returns null for the others.
const char* TextOfLineCode(int32_t code) { return code == 78 ? "The save failed." : nullptr; }

TEST_F(SaveStorageTest, StatusTextComesFromTheTextLookup) {
    SaveStorage storage(m_services);
    m_disk.fail = FailingDisk::kCreate;
    storage.WriteFile(Entry("prefs", "x"));
    // Without a lookup installed the status text is empty, although the write has failed.
    EXPECT_STREQ(storage.StatusText().CStr(), "");
    // The lookup is shared by all storages, so the previous one is kept and put back below.
    const SaveStorage::TextLookup previous = SaveStorage::SetTextLookup(&TextOfLineCode);
    EXPECT_STREQ(storage.StatusText().CStr(), "The save failed.");
    SaveStorage::SetTextLookup(previous);
    EXPECT_EQ(SaveStorage::StatusLineCode(kSAVE_Ok), 0);
    // A number that is no known status maps to 0, the same as success.
    EXPECT_EQ(SaveStorage::StatusLineCode(42), 0);
}

}  // namespace
}  // namespace Yx
