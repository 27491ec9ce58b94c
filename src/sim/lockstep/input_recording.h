// Input recordings (".input" files): the game's setup followed by every
// lock-step slot the gateway took, in order, each tick's slots followed by
// the tick's check, so that a deterministic game can be played again from
// its inputs and the playback can tell, tick by tick, whether it still is
// the recorded game.
//
// Layout (little-endian words): magic "CPSM", version 8, three words the
// reader skips, the setup in its binary form (SetupData::Write), then to the end of the file each
// taken tick: its slots in the layout of GatewayInputBuffer::WriteSlot up to
// and including its heartbeat slot, then its check: the tick number (ticks
// run before it), the state checksum (sync_checksums.h), a flags word (bit
// 0: traced), the hash of the finished trace block, the trace text's size
// and the size of its zlib form, then that form (both sizes 0 when not
// traced). Version 6 recordings carry no checks and version 7 ones an older
// set-up form; both are refused by name.
//
// A recording is untrusted input: counts and sizes are capped before
// anything is allocated, a body that is cut short or does not read is
// refused rather than taken for the recording's end, and debug commands in
// it do not run during a playback unless the playback allows them.
//
// Threading: main thread.
#pragma once
#include <cstdint>
#include <memory>

#include "core/array.h"
#include "core/string.h"
#include "object/entity/sync_trace_text.h"
#include "sim/lockstep/gateway_input_buffer.h"

struct z_stream_s;

namespace Yx {

class FileReader;
class FileWriter;
class SetupData;
class Stream;

inline constexpr uint32_t kRecordingMagic = 0x4D535043;  // "CPSM"
inline constexpr uint32_t kRecordingVersion = 8;
// The version whose set-up had a form of its own.
inline constexpr uint32_t kRecordingVersionOldSetup = 7;
// The version before recordings carried tick checks.
inline constexpr uint32_t kRecordingVersionWithoutChecks = 6;
// A tick check's bytes without trace text.
inline constexpr int64_t kTickCheckBytes = 24;
// The most trace text one tick check may carry, in bytes.
inline constexpr uint32_t kRecordingMaxTraceBytes = 16u << 20;
inline constexpr uint32_t kRecordingHeaderWords = 5;

enum RecordingMode : int32_t { kRecordingOff = 0, kRecordingRecord = 1, kRecordingPlayback = 2 };

// One tick's check: what the tick's start looked like on the recording
// machine.
struct TickCheck {
    uint32_t tick = 0;      // ticks run before it
    uint32_t checksum = 0;  // the state checksum
    bool traced = false;
    uint32_t blockHash = 0;  // the finished trace block's text hash from 1
    SyncTraceText trace;     // that block's text (recordings carry it)
};

// The configuration's record table, handed down by the game layer before a
// game session makes its gateway.
struct RecordingSettings {
    int32_t mode = kRecordingOff;  // any other value counts as off
    // Under the write root; empty, or ending in a separator.
    String directory;
    // Empty: the newest automatic recording of the directory.
    String playbackFilename;
    // Record mode: the recording's path under the write root (an absolute
    // path as it is); empty: the next automatic name of the directory.
    String recordFilename;
    // Recorded debug commands run during a playback only when this is set:
    // a shared recording would otherwise run its author's commands.
    bool playbackDebugCommands = false;
};
// Answers the previous settings.
RecordingSettings SetRecordingSettings(const RecordingSettings& settings);
const RecordingSettings& GetRecordingSettings();
// The directory as configured: a '\' appended unless it is empty or ends in
// a separator.
String RecordingDirectory(const char* directory);

// Moves a setup through the stream in its binary form; reading takes the
// form's counts (within the set-up's limits) and refuses a bad form whole.
bool SerializeSetup(Stream& stream, SetupData& setup);

// "Auto_<digit>.input" names the automatic recordings; the newest of the
// directory (by last-write time, the first listed on a tie) into name.
bool FindNewestAutoRecording(const String& directory, String& name);
// The automatic name to write next: the first free digit, else the oldest.
String NextAutoRecordingName(const String& directory);

// Writes a recording under the write root.
class RecordingWriter {
public:
    // Null (logged) when the file cannot be made or the header not written.
    static std::unique_ptr<RecordingWriter> Create(const String& path, const SetupData& setup);
    ~RecordingWriter();
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;

    // One taken slot. False once a write has failed (the rest is dropped).
    bool WriteSlot(const GatewayInputBuffer::Slot& slot);
    // The check of the tick whose slots were written last.
    bool WriteCheck(const TickCheck& check);
    const String& Path() const { return m_path; }

private:
    RecordingWriter(const String& path, std::unique_ptr<FileWriter> stream);
    // text's zlib form into m_packed; stored is its size.
    bool Pack(const String& text, uint32_t& stored);

    String m_path;
    std::unique_ptr<FileWriter> m_stream;
    // Kept from check to check, so a tick's check allocates nothing.
    Array<uint8_t> m_packed;
    std::unique_ptr<z_stream_s> m_deflate;
};

// Opens a recording for playback and checks its header; null (logged) when
// the file is missing, too short, or of another magic or version (one made
// before recordings carried checks is named as such).
std::unique_ptr<FileReader> OpenRecording(const String& path);

// Reads the check that follows a tick's heartbeat slot: none (the file's
// clean end), one, or a refusal: the file ends inside the check (cut) or its
// bytes do not read as one (damaged).
enum class CheckRead { kRead, kEnd, kCut, kDamaged };
CheckRead ReadTickCheck(FileReader& reader, TickCheck& check);

// What the last playback found, for the program's exit: none yet, every
// checked tick agreed, a tick differed, the game took no lock-step input
// (nothing to check), it ended before the recording did (every tick
// checked so far agreed), or the recording's body was cut or unreadable
// (refused, whatever was compared before).
enum class PlaybackVerdict { kNone, kAgreed, kDiffered, kNothingToCheck, kEndedEarly, kDamaged };
PlaybackVerdict LastPlaybackVerdict();
void SetPlaybackVerdict(PlaybackVerdict verdict);

}  // namespace Yx
