// SaveStorage: the one way the player's persistent state reaches the disk.
// Writes are queued (a newer request for a file replaces the older one and
// moves to the end) and carried out one file per Tick; reads are
// immediate. Every file is a SaveContainer named "<save name>.sav": "prefs"
// under the user root, every other name under the save root (both the
// per-user folder in the game, a temporary folder in tests).
//
// A write goes to a temporary file that replaces the old one only once it
// is whole on the device (save_disk.h). Writes taken from the queue while no
// level is loaded are dropped, with a warning, except the options: a save
// made from defaults before the first level must not replace a real one.
//
// When a burst of writes ends, a failure anywhere in it is reported through
// the dialog slot. The saving indicator hears when writing starts and ends.
//
// Owned by the profile, which holds its lock around every call. Main thread.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/string.h"
#include "profile/save_container.h"

namespace Yx {

class SaveDisk;
class TextInputDataStream;
class TextOutputDataStream;
struct CheckpointData;
struct GameOptions;

// One queued write.
struct PendingSave {
    String name;  // the save name, without ".sav"
    uint32_t magic = 0;
    uint32_t version = 0;
    String payload;
};

// A record that saves itself as text (achievement progress, the extended
// profile, unlock progress): its owner implements it.
class SaveText {
public:
    virtual ~SaveText() = default;
    virtual bool WriteSaveText(TextOutputDataStream& stream) const = 0;
    virtual bool ReadSaveText(TextInputDataStream& stream) = 0;
    // Back to the state of a fresh record, before a read.
    virtual void ResetSaveText() {}
};

// A modal dialog the storage asks the application to show: texts as line
// codes, the answer (with userValue) to callback.
struct SaveDialog {
    int32_t titleLineCode = 0;
    int32_t bodyLineCode = 0;
    int32_t mode = 1;
    void (*callback)(int32_t answer, int32_t userValue) = nullptr;
    int32_t userValue = 0;
};

// What the storage asks of the rest of the program; each may be replaced
// (tests do). Null members mean the defaults.
struct SaveServices {
    // Whether a level is loaded: the simulation manager's current level.
    bool (*levelLoaded)() = nullptr;
    // Whether a network game is current.
    bool (*networkGame)() = nullptr;
    // Flush's pause between ticks: OsSleep.
    void (*sleep)(uint32_t milliseconds) = nullptr;
    // The file steps of a write: SaveDisk::System().
    SaveDisk* disk = nullptr;
};

class SaveStorage {
public:
    // Magic words and versions of the files.
    static constexpr uint32_t kGameMagic = SaveContainer::Magic("GSxY");
    static constexpr uint32_t kGameVersion = 12;
    static constexpr uint32_t kPrefsMagic = SaveContainer::Magic("FPxY");
    static constexpr uint32_t kPrefsVersion = 1;
    static constexpr uint32_t kCheckpointsMagic = SaveContainer::Magic("PCxY");
    static constexpr uint32_t kCheckpointsVersion = 2;
    static constexpr uint32_t kUnlocksMagic = SaveContainer::Magic("LUxY");
    static constexpr uint32_t kUnlocksVersion = 4;
    static constexpr uint32_t kAchievementsMagic = SaveContainer::Magic("CAxY");
    static constexpr uint32_t kAchievementsVersion = 10;
    static constexpr uint32_t kExtendedMagic = SaveContainer::Magic("PExY");
    static constexpr uint32_t kExtendedVersion = 16;

    static constexpr const char* kAutoSaveName = "auto.sav";
    static constexpr const char* kPrefsName = "prefs";
    static constexpr const char* kCheckpointsName = "chkpnts";
    static constexpr const char* kUnlocksName = "unlocks";
    static constexpr const char* kAchievementsName = "achieve";
    static constexpr const char* kExtendedName = "extend";

    // Flush: at most this many ticks, this far apart.
    static constexpr int32_t kFlushTicks = 299;
    static constexpr uint32_t kFlushSleepMs = 33;
    // Save names (from scripts and data too): at most this long, of
    // letters, digits, '_', '-', '.' and space; every file of the storage
    // is named so, inside its root.
    static constexpr uint32_t kMaxSaveNameLength = 64;

    explicit SaveStorage(const SaveServices& services = SaveServices());
    // Writes what is still queued first (without pauses), then tells the
    // saving indicator that writing ended.
    ~SaveStorage();
    SaveStorage(const SaveStorage&) = delete;
    SaveStorage& operator=(const SaveStorage&) = delete;

    // ---- Core operations.
    // Removes queued entries of the same name (case-sensitive), then
    // appends a copy of entry. False (logged) when the name is not a plain
    // one (IsPlainSaveName: names reach here from data, such as a mission's
    // code) or memory runs out.
    bool Enqueue(const PendingSave& entry);
    // Writes the oldest queued entry; reports the burst when writing ends.
    void Tick();
    // Ticks until the queue is empty (at most kFlushTicks times), pausing
    // kFlushSleepMs after each tick.
    void Flush();
    // Writes one file now. False, status kSAVE_WriteFailed, when no level
    // is loaded (except "prefs") or any step fails.
    bool WriteFile(const PendingSave& entry);
    // Reads one file now: kSAVE_NotFound when it cannot be opened,
    // kSAVE_Corrupt when its container is damaged.
    bool ReadFile(uint32_t magic, uint32_t version, const char* name, String& payload);
    bool FileExists(const char* name) const;
    // Deletes every "*.sav" file of the save folder (any letter case; not
    // hidden files, not sub-folders). False when any deletion failed.
    bool DeleteAllSaves();
    SaveStatus Status() const { return m_status; }
    // The line code of the status's message, 0 for none.
    static int32_t StatusLineCode(int32_t status);
    // The message of the status (empty for none).
    String StatusText() const;
    int32_t QueuedCount() const { return int32_t(m_queue.Count()); }
    bool IsWriting() const { return m_writing; }

    // ---- Typed operations.
    bool WriteAutoSave(const String& payload);
    bool ReadAutoSave(String& payload);
    bool WriteSaveGame(const char* name, const String& payload);
    bool ReadSaveGame(const char* name, String& payload);
    bool WritePrefs(const GameOptions& options);
    bool ReadPrefs(GameOptions& options);
    bool ReadCheckpoints(Array<CheckpointData>& chapters);
    bool ReadUnlocks(SaveText& unlocks);
    bool WriteAchievements(const SaveText& progress);
    bool ReadAchievements(SaveText& progress);
    // Null data: true, nothing queued.
    bool WriteExtended(const SaveText* data);
    // Null data: false.
    bool ReadExtended(SaveText* data);
    bool HasAutoSave() const { return FileExists(kAutoSaveName); }
    bool HasExtended() const { return FileExists(kExtendedName); }

    // A name a save may have: see kMaxSaveNameLength. Every read, write and
    // look-up refuses any other.
    static bool IsPlainSaveName(const char* name);

    // ---- Process-wide slots, filled by the application. Setters answer
    // the previous value.
    using DialogSlot = void (*)(const SaveDialog& dialog);
    // Empty: the dialog is logged as a warning.
    static DialogSlot SetDialogSlot(DialogSlot slot);
    using SavingIndicator = void (*)(bool saving);
    // Empty: nothing is shown.
    static SavingIndicator SetSavingIndicator(SavingIndicator indicator);
    // The text of a line code of the message table; empty: every text is
    // empty (until the string tables exist).
    using TextLookup = const char* (*)(int32_t lineCode);
    static TextLookup SetTextLookup(TextLookup lookup);
    // The text through the installed lookup; "" without one or a text.
    static const char* LookupText(int32_t lineCode);
    // Shows a dialog through the installed slot (logged without one).
    static void DisplayDialog(const SaveDialog& dialog);

private:
    bool LevelLoaded() const;
    // ReadFile, then parse(stream) over the text; a text that does not
    // parse is damaged. Shows the error dialog by the rule dialogs.
    template <class Parse>
    bool ReadParsed(uint32_t magic, uint32_t version, const char* name, int32_t dialogs, Parse&& parse);
    bool QueueText(const char* name, uint32_t magic, uint32_t version, const String& payload);
    void ShowErrorDialog(int32_t mode) const;
    void ReportBurst();

    SaveServices m_services;
    Array<PendingSave> m_queue;
    SaveStatus m_status = kSAVE_Ok;
    // A write of the current burst failed; kept for the burst's report even
    // when later reads and writes set the status again.
    bool m_burstFailed = false;
    bool m_writing = false;
};

}  // namespace Yx
