// Input recordings (".input" files): the game's setup followed by every
// lock-step slot the gateway took, in order, so that a deterministic game
// can be played again from its inputs.
//
// Layout (little-endian words): magic "CPSM", version 6, three words the
// reader skips, the setup (SerializeSetup), then the slots in the layout of
// GatewayInputBuffer::WriteSlot to the end of the file.
//
// A recording is untrusted input: counts are capped before anything is
// allocated, and debug commands in it do not run during a playback unless
// the playback allows them.
//
// Threading: main thread.
#pragma once
#include <cstdint>
#include <memory>

#include "core/string.h"
#include "sim/lockstep/gateway_input_buffer.h"

namespace Yx {

class FileReader;
class FileWriter;
class SetupData;
class Stream;

inline constexpr uint32_t kRecordingMagic = 0x4D535043;  // "CPSM"
inline constexpr uint32_t kRecordingVersion = 6;
inline constexpr uint32_t kRecordingHeaderWords = 5;
// Players a recorded setup may hold.
inline constexpr uint32_t kRecordingMaxPlayers = 32;

enum RecordingMode : int32_t { kRecordingOff = 0, kRecordingRecord = 1, kRecordingPlayback = 2 };

// The configuration's record table, handed down by the game layer before a
// game session makes its gateway.
struct RecordingSettings {
    int32_t mode = kRecordingOff;  // any other value counts as off
    // Under the write root; empty, or ending in a separator.
    String directory;
    // Empty: the newest automatic recording of the directory.
    String playbackFilename;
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

// Moves a setup through the stream (the form recordings hold). Reading
// refuses more than kRecordingMaxPlayers players or a short stream.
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
    const String& Path() const { return m_path; }

private:
    RecordingWriter(const String& path, std::unique_ptr<FileWriter> stream);

    String m_path;
    std::unique_ptr<FileWriter> m_stream;
};

// Opens a recording for playback and checks its header; null (logged) when
// the file is missing, too short, or of another magic or version.
std::unique_ptr<FileReader> OpenRecording(const String& path);

}  // namespace Yx
