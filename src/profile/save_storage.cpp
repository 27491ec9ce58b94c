/*
 * Queues saves by name and writes at most one per tick, while reads happen at once. Writers turn
 * their records into text and pass through Enqueue; Tick and the destructor drain the queue
 * through WriteFile, which composes the container and replaces the file durably. Typed reads go
 * through ReadParsed, which adds parsing and the choice of an error dialog to ReadFile. Reads and
 * writes share m_status, so it describes the latest operation only, and m_burstFailed carries a
 * write failure to the end of a run of writes. Dialogs, the saving indicator and texts come from
 * global callbacks that may be null.
 */
#include "profile/save_storage.h"

#include <cstring>
#include <memory>

#include "core/seam_registry.h"
#include "core/stream.h"
#include "core/trace.h"
#include "dialogue/line_codes/line_code_ids.h"
#include "net/current_session.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "platform/os/os_thread.h"
#include "profile/data/game_options.h"
#include "profile/data/save_game_data.h"
#include "profile/save_disk.h"
#include "resources/files/file.h"
#include "resources/files/file_stream.h"
#include "resources/files/file_system.h"
#include "sim/simulation_manager.h"

namespace Yx {

namespace {

// Dialog modes: 1 a message with OK; 3 a question.
constexpr int32_t kDialogMessage = 1;
constexpr int32_t kDialogQuestion = 3;
constexpr int32_t kAnswerFirst = 1;

constexpr size_t kPathBytes = 1024;

// These three are shared by all SaveStorage objects and are installed through the static setters
// below.
SaveStorage::DialogSlot g_dialogSlot = nullptr;
SaveStorage::SavingIndicator g_savingIndicator = nullptr;
SaveStorage::TextLookup g_textLookup = nullptr;

// With no slot installed the dialog is logged and dropped; it is not kept for a slot that arrives
// later.
void ShowDialog(const SaveDialog& dialog) {
    if (g_dialogSlot != nullptr) {
        g_dialogSlot(dialog);
        return;
    }
    Trace::Printf(TT_Default, TL_Warning, "SaveStorage: dialog (title %d, message %d, mode %d) with no one to show it",
                  dialog.titleLineCode, dialog.bodyLineCode, dialog.mode);
}

void IndicateSaving(bool saving) {
    if (g_savingIndicator != nullptr)
        g_savingIndicator(saving);
}

// Answer to the corrupt-save question of a network game.
void OnCorruptAnswered(int32_t answer, int32_t) {
    // The first answer ends the matter quietly; any other brings up the plain error message.
    // Neither touches a file.
    if (answer == kAnswerFirst)
        return;
    SaveDialog dialog;
    dialog.titleLineCode = kLC_TitleError;
    dialog.bodyLineCode = kLC_ErrorSaveDataCorrupt;
    dialog.mode = kDialogMessage;
    ShowDialog(dialog);
}

// A missing manager counts as no level, so this may be asked before the simulation exists.
bool DefaultLevelLoaded() {
    SimulationManager* manager = SimulationManager::Get();
    return manager != nullptr && manager->Level() != nullptr;
}

// The options are the special case: they live under kRootUser instead of kRootSave, and WriteFile
// lets them through with no level loaded.
bool IsPrefs(const char* name) { return std::strcmp(name, SaveStorage::kPrefsName) == 0; }

// The full path of a save name's file; false when it does not fit or the
// name is not a plain one (SaveStorage::IsPlainSaveName).
bool SavePath(const char* name, char (&path)[kPathBytes]) {
    // Tested before the name becomes part of a path, since a separator in it could lead out of the
    // save folder.
    if (!SaveStorage::IsPlainSaveName(name))
        return false;
    const String file = String::Format("%s.sav", name);
    return MakeFullPath(file.CStr(), path, sizeof path, IsPrefs(name) ? kRootUser : kRootSave) != nullptr;
}

// A refused name is outside text: this much of it reaches the log.
constexpr uint32_t kLoggedNameBytes = 64;

// Logs the refusal of a name that is not plain; verb says what was asked.
void ReportRefusedName(const char* verb, const char* name) {
    Trace::Printf(TT_Default, TL_Error, "SaveStorage: refused to %s the save named '%s'", verb,
                  PrintableText(name, kLoggedNameBytes).CStr());
}

// Lengths are compared first so that memcmp stays inside both strings. Case counts: "Slot" and
// "slot" are two names.
bool SameName(const String& a, const String& b) {
    return a.Length() == b.Length() && std::memcmp(a.CStr(), b.CStr(), a.Length()) == 0;
}

}  // namespace

// Each null service gets its default here, so the other methods call them without testing. The
// disk is held by pointer and must outlive this object, whose destructor still writes through it.
SaveStorage::SaveStorage(const SaveServices& services) : m_services(services), m_queue(kMEMTAG_Container) {
    if (m_services.levelLoaded == nullptr)
        m_services.levelLoaded = &DefaultLevelLoaded;
    if (m_services.networkGame == nullptr)
        m_services.networkGame = &IsMultiplayerGame;
    if (m_services.sleep == nullptr)
        m_services.sleep = &OsSleep;
    if (m_services.disk == nullptr)
        m_services.disk = &SaveDisk::System();
}

SaveStorage::~SaveStorage() {
    // What was asked for reaches the disk: no pauses, no dialogs while the
    // owner goes away; failures are logged by the write.
    while (!m_queue.IsEmpty()) {
        // A copy, because removing the element would leave a reference to it dangling.
        const PendingSave entry = m_queue[0];
        m_queue.RemoveAt(0);
        // WriteFile's own checks still apply: a game save is logged and not written if no level is
        // loaded by now.
        WriteFile(entry);
    }
    // No later Tick will turn the indicator off.
    if (m_writing)
        IndicateSaving(false);
}

bool SaveStorage::Enqueue(const PendingSave& entry) {
    if (!IsPlainSaveName(entry.name.CStr())) {
        ReportRefusedName("write", entry.name.CStr());
        m_status = kSAVE_WriteFailed;
        return false;
    }
    // A newer save replaces a waiting one of the same name and goes to the back: A, B and then A
    // again leaves B, A, with the old A never written. Walking downwards keeps the indices still
    // to be visited valid after a removal.
    for (uint32_t i = m_queue.Count(); i-- > 0;)
        if (SameName(m_queue[i].name, entry.name))
            m_queue.RemoveAt(i);
    if (m_queue.PushBack(entry) < 0) {
        Trace::Printf(TT_Default, TL_Error, "SaveStorage: no memory to queue %s",
                      PrintableText(entry.name.CStr(), kLoggedNameBytes).CStr());
        return false;
    }
    return true;
}

// One file per call bounds the time a tick spends on saving. The indicator goes on with the first
// write and off at the first tick that finds the queue empty.
void SaveStorage::Tick() {
    bool wrote = false;
    if (!m_queue.IsEmpty()) {
        const PendingSave entry = m_queue[0];
        m_queue.RemoveAt(0);
        WriteFile(entry);
        // Set whether or not the write succeeded; failures are reported at the end of the burst.
        wrote = true;
    }
    // Equal means nothing changed: another write in a running burst, or another idle tick. With
    // two saves queued, the first tick switches the indicator on, the second returns here, and the
    // third reports and switches it off.
    if (wrote == m_writing)
        return;
    if (!wrote)
        ReportBurst();
    m_writing = wrote;
    IndicateSaving(wrote);
}

void SaveStorage::ReportBurst() {
    // m_status covers the last file only. If the first save fails and the second succeeds it reads
    // kSAVE_Ok, and the flag is what still brings up the failure.
    const int32_t status = m_burstFailed ? kSAVE_WriteFailed : m_status;
    m_burstFailed = false;
    switch (status) {
        case kSAVE_Ok:
        case kSAVE_NotFound:
        case kSAVE_DeviceRemoved:
            return;
        // WriteFile never sets this status; it comes from a read made between the last write and
        // this tick, as both share m_status.
        case kSAVE_Corrupt:
            if (m_services.networkGame()) {
                SaveDialog dialog;
                dialog.titleLineCode = kLC_TitleError;
                dialog.bodyLineCode = StatusLineCode(status);
                dialog.mode = kDialogQuestion;
                dialog.callback = &OnCorruptAnswered;
                ShowDialog(dialog);
            }
            // Cleared with or without a question shown, so the damage counts as dealt with.
            m_status = kSAVE_Ok;
            return;
        default: {
            SaveDialog dialog;
            dialog.titleLineCode = kLC_TitleError;
            dialog.bodyLineCode = StatusLineCode(status);
            dialog.mode = kDialogMessage;
            ShowDialog(dialog);
            return;
        }
    }
}

// Writes up to kFlushTicks entries and pauses after each, so it blocks the caller for a bounded
// number of steps and may leave entries queued. It stops as soon as the queue is empty, which
// leaves the burst's report and switching off the indicator to a later Tick.
void SaveStorage::Flush() {
    for (int32_t i = 0; i < kFlushTicks && !m_queue.IsEmpty(); ++i) {
        Tick();
        m_services.sleep(kFlushSleepMs);
    }
}

bool SaveStorage::LevelLoaded() const { return m_services.levelLoaded(); }

bool SaveStorage::WriteFile(const PendingSave& entry) {
    m_status = kSAVE_Ok;
    const char* name = entry.name.CStr();
    const String shown = PrintableText(name, kLoggedNameBytes);
    bool ok = false;
    char path[kPathBytes];
    // Asked again at write time, because the level may have gone since the save was queued.
    if (!LevelLoaded() && !IsPrefs(name)) {
        Trace::Printf(TT_Default, TL_Warning, "SaveStorage: %s.sav not written: no level is loaded", shown.CStr());
    } else if (!SavePath(name, path)) {
        Trace::Printf(TT_Default, TL_Error, "SaveStorage: no path for %s.sav", shown.CStr());
    } else {
        // Composed in memory first, so a container that fails halfway never reaches the disk.
        ArrayWriter bytes(kMEMTAG_Container);
        if (!SaveContainer::Write(bytes, entry.magic, entry.version, entry.payload))
            Trace::Printf(TT_Default, TL_Error, "SaveStorage: %s.sav could not be composed", shown.CStr());
        else
            ok = WriteFileDurably(*m_services.disk, path, bytes.Bytes().Data(), bytes.Bytes().Count());
    }
    if (!ok) {
        m_status = kSAVE_WriteFailed;
        // Outlives the reset of m_status by the next file, until ReportBurst takes it.
        m_burstFailed = true;
    }
    return ok;
}

// Looks at the disk only: a save of that name still waiting in the queue is not seen. A refused
// name is answered like a missing file.
bool SaveStorage::ReadFile(uint32_t magic, uint32_t version, const char* name, String& payload) {
    m_status = kSAVE_Ok;
    if (!IsPlainSaveName(name)) {
        ReportRefusedName("read", name);
        m_status = kSAVE_NotFound;
        return false;
    }
    const String file = String::Format("%s.sav", name);
    std::unique_ptr<File> opened(File::Open(file.CStr(), File::kRead, IsPrefs(name) ? kRootUser : kRootSave));
    if (opened == nullptr) {
        m_status = kSAVE_NotFound;
        return false;
    }
    opened->SetQuiet(true);
    // The unique_ptr keeps ownership of the file; the reader is declared after it and so is
    // destroyed first.
    FileReader reader(opened.get(), false);
    if (SaveContainer::Read(reader, magic, version, payload) != kSAVE_Ok) {
        Trace::Printf(TT_Default, TL_Warning, "SaveStorage: %s is damaged", file.CStr());
        // The container's single failure status becomes this one, so a wrong version and a
        // truncated file look alike to callers.
        m_status = kSAVE_Corrupt;
        return false;
    }
    return true;
}

// Leaves m_status alone, so asking does not disturb the outcome of an earlier read or write.
bool SaveStorage::FileExists(const char* name) const {
    if (!IsPlainSaveName(name))
        return false;
    const String file = String::Format("%s.sav", name);
    // The qualification is needed: inside the class the plain name finds this method, not the free
    // function.
    return Yx::FileExists(IsPrefs(name) ? kRootUser : kRootSave, file.CStr());
}

// Goes through the .sav files of the kRootSave folder; the options, kept under kRootUser, are not
// looked for. The queue is not emptied, so a save still waiting is written by a later Tick.
bool SaveStorage::DeleteAllSaves() {
    const String& folder = FileSystem::Root(kRootSave);
    Array<String> names(kMEMTAG_Container);
    if (!ListFilesInFolder(kRootNone, names, folder.CStr(), "*.sav", false))
        return false;
    bool ok = true;
    for (const String& name : names) {
        const String path = String::Format("%s/%s", folder.CStr(), name.CStr());
        if (!DeleteFileByName(kRootNone, path.CStr())) {
            Trace::Printf(TT_Default, TL_Warning, "SaveStorage: could not delete %s", path.CStr());
            // One failure does not stop the loop; the remaining files are still tried.
            ok = false;
        }
    }
    return ok;
}

// Answers 0 for kSAVE_Ok and for values outside the enumeration, which StatusText takes as nothing
// to say.
int32_t SaveStorage::StatusLineCode(int32_t status) {
    switch (status) {
        case kSAVE_DeviceNotFound:
            return kLC_ErrorSaveDeviceNotFound;
        case kSAVE_NotFound:
            return kLC_ErrorSaveDataNotFound;
        case kSAVE_Access:
            return kLC_ErrorSaveDataAccess;
        case kSAVE_DeviceRemoved:
            return kLC_ErrorSaveDeviceRemoved;
        case kSAVE_NoFreeSpace:
            return kLC_ErrorSaveNoFreeSpace;
        case kSAVE_Corrupt:
            return kLC_ErrorSaveCorruptDelete;
        case kSAVE_Incompatible:
            return kLC_ErrorSaveIncompatible;
        case kSAVE_OwnerWrite:
            return kLC_ErrorSaveDataOwnerWrite;
        case kSAVE_WriteFailed:
            return kLC_ErrorSaveNotRead;
        default:
            return 0;
    }
}

String SaveStorage::StatusText() const {
    const int32_t code = StatusLineCode(m_status);
    if (code == 0 || g_textLookup == nullptr)
        return String();
    const char* text = g_textLookup(code);
    return text != nullptr ? String(text) : String();
}

// Takes its message from m_status, so it has to be called before another file operation changes
// that.
void SaveStorage::ShowErrorDialog(int32_t mode) const {
    SaveDialog dialog;
    dialog.titleLineCode = kLC_TitleError;
    dialog.bodyLineCode = StatusLineCode(m_status);
    dialog.mode = mode;
    ShowDialog(dialog);
}

// True means queued, not written: the outcome of the write shows up later, through Tick.
bool SaveStorage::QueueText(const char* name, uint32_t magic, uint32_t version, const String& payload) {
    PendingSave entry;
    entry.name = String(name);
    entry.magic = magic;
    entry.version = version;
    entry.payload = payload;
    return Enqueue(entry);
}

bool SaveStorage::IsPlainSaveName(const char* name) {
    if (name == nullptr)
        return false;
    const size_t length = std::strlen(name);
    // "." and ".." consist of permitted characters only, so the loop below would let them pass.
    if (length == 0 || length > kMaxSaveNameLength || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    for (size_t i = 0; i < length; ++i) {
        const char c = name[i];
        // Explicit ranges do not depend on the locale and refuse bytes above 127 whether char is
        // signed or not. "slot 1-a" passes, while "../x" stops at the slash.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-' || c == '.' || c == ' ';
        if (!plain)
            return false;
    }
    return true;
}

// With no level loaded this returns false without a dialog and without touching m_status.
bool SaveStorage::WriteAutoSave(const String& payload) {
    if (!LevelLoaded())
        return false;
    return QueueText(kAutoSaveName, kGameMagic, kGameVersion, payload);
}

bool SaveStorage::ReadAutoSave(String& payload) {
    if (ReadFile(kGameMagic, kGameVersion, kAutoSaveName, payload))
        return true;
    // Unlike the typed reads below, a missing file does bring up a dialog here.
    if (m_status != kSAVE_Ok && m_status != kSAVE_DeviceRemoved)
        ShowErrorDialog(kDialogMessage);
    return false;
}

bool SaveStorage::WriteSaveGame(const char* name, const String& payload) {
    // Enqueue makes the same test, but only after the level check; testing here reports a bad name
    // even with no level loaded, and keeps a null name away from QueueText.
    if (!IsPlainSaveName(name)) {
        ReportRefusedName("write", name);
        m_status = kSAVE_WriteFailed;
        return false;
    }
    if (!LevelLoaded())
        return false;
    return QueueText(name, kGameMagic, kGameVersion, payload);
}

bool SaveStorage::ReadSaveGame(const char* name, String& payload) {
    if (ReadFile(kGameMagic, kGameVersion, name, payload))
        return true;
    if (m_status != kSAVE_Ok && m_status != kSAVE_DeviceRemoved && m_status != kSAVE_OwnerWrite)
        ShowErrorDialog(kDialogMessage);
    return false;
}

// Needs no level, in line with the exception WriteFile makes for the options.
bool SaveStorage::WritePrefs(const GameOptions& options) {
    TextOutputDataStream stream;
    if (!options.Write(stream)) {
        Trace::Printf(TT_Default, TL_Error, "SaveStorage: the options could not be written as text");
        return true;
    }
    return QueueText(kPrefsName, kPrefsMagic, kPrefsVersion, stream.Text());
}

namespace {

// Which failures of a typed read show a dialog.
enum class ReadDialogs {
    // The options, chapters and unlocks: a missing file quietly leaves the
    // defaults.
    kUnlessMissing,
    // Achievements and the extended record: only a damaged file.
    kOnlyDamaged,
};

// kSAVE_NotFound is silent under both rules and kSAVE_Corrupt shows under both; they differ for
// statuses such as kSAVE_Access, which only kUnlessMissing shows.
bool ShowsDialog(ReadDialogs rule, SaveStatus status) {
    if (rule == ReadDialogs::kOnlyDamaged)
        return status == kSAVE_Corrupt;
    return status != kSAVE_Ok && status != kSAVE_NotFound && status != kSAVE_DeviceRemoved;
}

}  // namespace

// Reads the container, then lets parse turn its text into a record; parse runs only if the
// container was sound, so a missing or damaged file leaves the caller's object unchanged. The
// dialog rule travels as an int32_t because its enumeration is local to this source file.
template <class Parse>
bool SaveStorage::ReadParsed(uint32_t magic, uint32_t version, const char* name, int32_t dialogs, Parse&& parse) {
    String payload;
    bool ok = ReadFile(magic, version, name, payload);
    if (ok) {
        // payload is declared before the stream and so outlives it.
        TextInputDataStream stream(payload.CStr(), payload.Length());
        if (!parse(stream)) {
            Trace::Printf(TT_Default, TL_Warning, "SaveStorage: %s.sav holds no readable record: %s", name,
                          stream.FirstError().CStr());
            // Text that unpacks but does not parse counts as the same damage as a broken
            // container, and the dialog below takes its message from this status.
            m_status = kSAVE_Corrupt;
            ok = false;
        }
    }
    if (!ok && ShowsDialog(ReadDialogs(dialogs), m_status))
        ShowErrorDialog(kDialogMessage);
    return ok;
}

// With no options file this returns false without a dialog, and options keeps the values it came
// with.
bool SaveStorage::ReadPrefs(GameOptions& options) {
    return ReadParsed(kPrefsMagic, kPrefsVersion, kPrefsName, int32_t(ReadDialogs::kUnlessMissing),
                      [&](TextInputDataStream& stream) { return GameOptions::Read(options, stream); });
}

bool SaveStorage::ReadCheckpoints(Array<CheckpointData>& chapters) {
    return ReadParsed(kCheckpointsMagic, kCheckpointsVersion, kCheckpointsName, int32_t(ReadDialogs::kUnlessMissing),
                      [&](TextInputDataStream& stream) { return GameCheckpoints::ReadChapters(stream, chapters); });
}

bool SaveStorage::ReadUnlocks(SaveText& unlocks) {
    return ReadParsed(kUnlocksMagic, kUnlocksVersion, kUnlocksName, int32_t(ReadDialogs::kUnlessMissing),
                      [&](TextInputDataStream& stream) { return unlocks.ReadSaveText(stream); });
}

// No level check here: WriteFile makes it when the entry's turn comes.
bool SaveStorage::WriteAchievements(const SaveText& progress) {
    TextOutputDataStream stream;
    progress.WriteSaveText(stream);
    return QueueText(kAchievementsName, kAchievementsMagic, kAchievementsVersion, stream.Text());
}

bool SaveStorage::ReadAchievements(SaveText& progress) {
    return ReadParsed(kAchievementsMagic, kAchievementsVersion, kAchievementsName, int32_t(ReadDialogs::kOnlyDamaged),
                      [&](TextInputDataStream& stream) { return progress.ReadSaveText(stream); });
}

// Null means there is nothing to save, which counts as success.
bool SaveStorage::WriteExtended(const SaveText* data) {
    if (data == nullptr)
        return true;
    TextOutputDataStream stream;
    data->WriteSaveText(stream);
    return QueueText(kExtendedName, kExtendedMagic, kExtendedVersion, stream.Text());
}

bool SaveStorage::ReadExtended(SaveText* data) {
    if (data == nullptr)
        return false;
    return ReadParsed(kExtendedMagic, kExtendedVersion, kExtendedName, int32_t(ReadDialogs::kOnlyDamaged),
                      [&](TextInputDataStream& stream) {
                          // Clears old values so that they do not mix with the loaded ones. It
                          // happens inside the parse step, so a missing file does not wipe data.
                          data->ResetSaveText();
                          return data->ReadSaveText(stream);
                      });
}

void SaveStorage::DisplayDialog(const SaveDialog& dialog) { ShowDialog(dialog); }

// Like the two setters after it, returns the previous callback so that a caller can restore it;
// null uninstalls.
SaveStorage::DialogSlot SaveStorage::SetDialogSlot(DialogSlot slot) {
    const DialogSlot previous = g_dialogSlot;
    g_dialogSlot = slot;
    return previous;
}

SaveStorage::SavingIndicator SaveStorage::SetSavingIndicator(SavingIndicator indicator) {
    const SavingIndicator previous = g_savingIndicator;
    g_savingIndicator = indicator;
    return previous;
}

SaveStorage::TextLookup SaveStorage::SetTextLookup(TextLookup lookup) {
    const TextLookup previous = g_textLookup;
    g_textLookup = lookup;
    return previous;
}
// Never returns null, so the result can be used directly as a string. Negative codes are not
// passed to the callback.
const char* SaveStorage::LookupText(int32_t lineCode) {
    const char* text = g_textLookup != nullptr && lineCode >= 0 ? g_textLookup(lineCode) : nullptr;
    return text != nullptr ? text : "";
}

// Each condition holds once the matching callback is installed.
YX_SEAM("SaveStorage::SetDialogSlot", "profile", g_dialogSlot != nullptr);
YX_SEAM("SaveStorage::SetSavingIndicator", "profile", g_savingIndicator != nullptr);
YX_SEAM("SaveStorage::SetTextLookup", "profile", g_textLookup != nullptr);

}  // namespace Yx
