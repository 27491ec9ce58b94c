/*
 * Saves a game's inputs to a file, reads them back, and picks the names of automatic recordings.
 * RecordingWriter::Create writes header and setup; after that the caller writes each tick's slots
 * with WriteSlot and then that tick's check with WriteCheck, and a reader has to follow the same
 * order. OpenRecording checks the header and returns a reader placed at the setup, for
 * SerializeSetup to take, with ReadTickCheck following each tick's slots. The settings and the
 * last playback verdict are globals that callers replace whole.
 */
#include "sim/lockstep/input_recording.h"

#include <zlib.h>

#include "core/trace.h"
#include "net/setup_data.h"
#include "resources/files/display_path.h"
#include "resources/files/file.h"
#include "resources/files/file_stream.h"
#include "resources/files/file_system.h"

namespace Yx {

namespace {

RecordingSettings g_settings;
PlaybackVerdict g_verdict = PlaybackVerdict::kNone;
constexpr uint32_t kCheckTraced = 1;

// Accepts exactly twelve characters: "Auto_" at 0 to 4, one digit at 5, ".input" from 6 on.
// "Auto_3.input" passes; "Auto_12.input" has thirteen and fails on length, so the fixed indexes
// below stay inside the text.
bool IsAutoRecordingName(const String& name) {
    static constexpr char kPrefix[] = "Auto_";
    static constexpr char kSuffix[] = ".input";
    if (name.Length() != 5 + 1 + 6)
        return false;
    const char* text = name.CStr();
    for (int i = 0; i < 5; ++i)
        if (text[i] != kPrefix[i])
            return false;
    if (text[5] < '0' || text[5] > '9')
        return false;
    for (int i = 0; i < 6; ++i)
        if (text[6 + i] != kSuffix[i])
            return false;
    return true;
}

// The absolute folder of directory under the write root.
bool WriteFolder(const String& directory, char* buffer, size_t size) {
    if (directory.IsEmpty()) {
        const String& root = FileSystem::Root(kRootWrite);
        if (root.IsEmpty() || root.Length() + 1 > size)
            return false;
        std::copy(root.CStr(), root.CStr() + root.Length() + 1, buffer);
        return true;
    }
    return MakeFullPath(directory.CStr(), buffer, size, kRootWrite) != nullptr;
}

// The automatic recordings of directory with their last-write times, in
// the listing's order.
void ListAutoRecordings(const String& directory, Array<String>& names, Array<uint64_t>& times) {
    char folder[1024];
    Array<String> listed;
    // A failure adds nothing, just like a directory without automatic recordings:
    // FindNewestAutoRecording then answers false and NextAutoRecordingName starts at
    // "Auto_0.input".
    if (!WriteFolder(directory, folder, sizeof folder) ||
        !ListFilesInFolder(kRootWrite, listed, folder, "*.input", false))
        return;
    for (const String& name : listed) {
        // The pattern also matches recordings with names of their own, such as "match.input";
        // dropping them here keeps NextAutoRecordingName from offering one for overwriting.
        if (!IsAutoRecordingName(name))
            continue;
        uint64_t time = 0;
        // Directory and name are joined with nothing between them, so directory must be empty or
        // end in a separator, as RecordingDirectory leaves it.
        GetFileTime(String::Concat(directory, name).CStr(), kRootWrite, &time);
        names.PushBack(name);
        times.PushBack(time);
    }
}

bool SerializeHeader(Stream& stream, uint32_t (&words)[kRecordingHeaderWords]) {
    for (uint32_t& word : words)
        if (!stream.SerializeU32(word))
            return false;
    return true;
}

}  // namespace

RecordingSettings SetRecordingSettings(const RecordingSettings& settings) {
    RecordingSettings previous = g_settings;
    g_settings = settings;
    return previous;
}

const RecordingSettings& GetRecordingSettings() { return g_settings; }

// A null directory counts as empty. "rec" gets a separator, while "rec/" and "" stay as they are;
// the length is tested first so that an empty string is not indexed.
String RecordingDirectory(const char* directory) {
    String result(directory != nullptr ? directory : "");
    const uint32_t length = result.Length();
    if (length > 0 && result[length - 1] != '\\' && result[length - 1] != '/')
        result.AppendChar('\\');
    return result;
}

bool SerializeSetup(Stream& stream, SetupData& setup) {
    return stream.IsWriting() ? setup.Write(stream) : setup.Read(stream, true);
}

bool FindNewestAutoRecording(const String& directory, String& name) {
    Array<String> names;
    Array<uint64_t> times;
    ListAutoRecordings(directory, names, times);
    if (names.IsEmpty())
        return false;
    // With times 5, 9, 9 the strict comparison settles on index 1. When the answer is false, name
    // is left untouched.
    uint32_t newest = 0;
    for (uint32_t i = 1; i < names.Count(); ++i)
        if (times[i] > times[newest])
            newest = i;
    name = names[newest];
    return true;
}

String NextAutoRecordingName(const String& directory) {
    Array<String> names;
    Array<uint64_t> times;
    ListAutoRecordings(directory, names, times);
    // With digits 0, 1 and 3 present this answers "Auto_2.input", a bare file name without the
    // directory.
    for (char digit = '0'; digit <= '9'; ++digit) {
        bool used = false;
        for (const String& name : names)
            used = used || name[5] == digit;
        if (!used)
            return String::Format("Auto_%c.input", digit);
    }
    // Reached only when all ten digits are in use, so names holds at least ten entries and
    // names[oldest] exists.
    uint32_t oldest = 0;
    for (uint32_t i = 1; i < names.Count(); ++i)
        if (times[i] < times[oldest])
            oldest = i;
    return names[oldest];
}

std::unique_ptr<RecordingWriter> RecordingWriter::Create(const String& path, const SetupData& setup) {
    File* file = File::Open(path.CStr(), File::kCreateOrReplace | File::kWrite, kRootWrite);
    if (file == nullptr) {
        Trace::Printf(TT_Net, TL_Error, "Recording: '%s' cannot be created; the game is not recorded",
                      DisplayPath(path.CStr()).CStr());
        return nullptr;
    }
    auto stream = std::make_unique<FileWriter>(file, true);
    uint32_t header[kRecordingHeaderWords] = {kRecordingMagic, kRecordingVersion, 0, 0, 0};
    if (!SerializeHeader(*stream, header) || !setup.Write(*stream)) {
        Trace::Printf(TT_Net, TL_Error, "Recording: '%s' cannot be written; the game is not recorded",
                      DisplayPath(path.CStr()).CStr());
        return nullptr;
    }
    return std::unique_ptr<RecordingWriter>(new RecordingWriter(path, std::move(stream)));
}

RecordingWriter::RecordingWriter(const String& path, std::unique_ptr<FileWriter> stream)
    : m_path(path), m_stream(std::move(stream)), m_packed(kMEMTAG_SyncTrace) {}

// Defined here, where zlib.h makes z_stream_s a complete type that the unique_ptr can delete.
// deflateEnd frees zlib's internal buffers, which deleting the struct alone would leak.
RecordingWriter::~RecordingWriter() {
    if (m_deflate != nullptr)
        deflateEnd(m_deflate.get());
}

bool RecordingWriter::Pack(const String& text, uint32_t& stored) {
    // The worst-case packed size. With that much room one deflate call with Z_FINISH takes the
    // whole text, so any answer but Z_STREAM_END is a failure and not a request for more space.
    const uLong bound = compressBound(uLong(text.Length()));
    // Grown, never shrunk, and not cleared: deflate writes what is read.
    if (m_packed.Count() < bound && !m_packed.TryResize(uint32_t(bound)))
        return false;
    // One stream for the whole recording, reset for each text: the same
    // bytes as compress2 at the same level, without its allocations.
    if (m_deflate == nullptr) {
        // Value-initialised, so the allocator fields are null and zlib uses its defaults. It lives
        // on the heap because zlib's state points back at this struct, and it goes into m_deflate
        // only after deflateInit succeeded, so the destructor never ends a stream that was not
        // started.
        auto stream = std::make_unique<z_stream>();
        if (deflateInit(stream.get(), Z_BEST_SPEED) != Z_OK)
            return false;
        m_deflate = std::move(stream);
    } else if (deflateReset(m_deflate.get()) != Z_OK) {
        return false;
    }
    z_stream& z = *m_deflate;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.CStr()));
    z.avail_in = uInt(text.Length());
    z.next_out = m_packed.Data();
    z.avail_out = uInt(bound);
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        return false;
    stored = uint32_t(z.total_out);
    return true;
}

bool RecordingWriter::WriteCheck(const TickCheck& check) {
    if (m_stream->HasError())
        return false;
    uint32_t tick = check.tick;
    uint32_t checksum = check.checksum;
    uint32_t flags = check.traced ? kCheckTraced : 0;
    uint32_t blockHash = check.blockHash;
    uint32_t size = check.traced ? check.trace.Length() : 0;
    uint32_t stored = 0;
    // A traced check whose text is too long or does not pack keeps its traced bit and block hash
    // but gets both sizes 0; ReadTickCheck then gives traced with an empty trace. A text of
    // exactly 16777216 bytes is still packed.
    if (size > 0 && (size > kRecordingMaxTraceBytes || !Pack(check.trace, stored))) {
        // The check stays; only its text is left out.
        size = 0;
        stored = 0;
    }
    // Six words of 4 bytes, 24 in all, in the order ReadTickCheck takes them. The text's length is
    // stored, not m_packed.Count(), which can be larger after an earlier, longer text.
    if (!m_stream->SerializeU32(tick) || !m_stream->SerializeU32(checksum) || !m_stream->SerializeU32(flags) ||
        !m_stream->SerializeU32(blockHash) || !m_stream->SerializeU32(size) || !m_stream->SerializeU32(stored) ||
        (stored > 0 && !m_stream->Serialize(m_packed.Data(), stored))) {
        Trace::Printf(TT_Net, TL_Error, "Recording: writing '%s' failed; the rest of the game is not recorded",
                      DisplayPath(m_path.CStr()).CStr());
        return false;
    }
    return true;
}

CheckRead ReadTickCheck(FileReader& reader, TickCheck& check) {
    // The one clean end is a file with nothing left. With 1 to 23 bytes left the six words below
    // run short and the answer is kCut.
    if (reader.BytesLeft() == 0)
        return CheckRead::kEnd;
    uint32_t flags = 0;
    uint32_t size = 0;
    uint32_t stored = 0;
    if (!reader.SerializeU32(check.tick) || !reader.SerializeU32(check.checksum) || !reader.SerializeU32(flags) ||
        !reader.SerializeU32(check.blockHash) || !reader.SerializeU32(size) || !reader.SerializeU32(stored))
        return CheckRead::kCut;
    check.traced = (flags & kCheckTraced) != 0;
    check.trace.Clear();
    // The sizes must both be zero or both be non-zero: size 100 with stored 0 is damaged. The two
    // caps also bound what the Resize calls below can ask for.
    if (size > kRecordingMaxTraceBytes || stored > compressBound(uLong(kRecordingMaxTraceBytes)) ||
        (size == 0) != (stored == 0))
        return CheckRead::kDamaged;
    // Tested before anything is allocated for it.
    if (stored > reader.BytesLeft())
        return CheckRead::kCut;
    if (stored == 0)
        return CheckRead::kRead;
    Array<uint8_t> packed(kMEMTAG_SyncTrace);
    packed.Resize(stored);
    Array<char> text(kMEMTAG_SyncTrace);
    text.Resize(size);
    // Goes in as the room in text and comes out as the bytes unpacked. A form longer than size
    // makes uncompress fail; a shorter one is caught by the comparison.
    uLongf unpacked = size;
    if (!reader.Serialize(packed.Data(), stored) ||
        uncompress(reinterpret_cast<Bytef*>(text.Data()), &unpacked, packed.Data(), stored) != Z_OK || unpacked != size)
        return CheckRead::kDamaged;
    check.trace.Assign(text.Data(), int(size));
    return CheckRead::kRead;
}

PlaybackVerdict LastPlaybackVerdict() { return g_verdict; }
void SetPlaybackVerdict(PlaybackVerdict verdict) { g_verdict = verdict; }

bool RecordingWriter::WriteSlot(const GatewayInputBuffer::Slot& slot) {
    if (m_stream->HasError())
        return false;
    if (!GatewayInputBuffer::WriteSlot(*m_stream, slot)) {
        Trace::Printf(TT_Net, TL_Error, "Recording: writing '%s' failed; the rest of the game is not recorded",
                      DisplayPath(m_path.CStr()).CStr());
        return false;
    }
    return true;
}

std::unique_ptr<FileReader> OpenRecording(const String& path) {
    File* file = File::Open(path.CStr(), File::kOpenExisting | File::kRead, kRootWrite);
    if (file == nullptr) {
        Trace::Printf(TT_Net, TL_Error, "Playback: '%s' cannot be opened; the game runs on live input",
                      DisplayPath(path.CStr()).CStr());
        return nullptr;
    }
    auto reader = std::make_unique<FileReader>(file, true);
    uint32_t header[kRecordingHeaderWords] = {};
    const bool read = SerializeHeader(*reader, header);
    // The two older versions are tested before the general refusal, which would turn them away
    // too, but without the advice to record the game again.
    if (read && header[0] == kRecordingMagic && header[1] == kRecordingVersionWithoutChecks) {
        Trace::Printf(TT_Net, TL_Error,
                      "Playback: '%s' is a recording of version %u, made before recordings carried tick checks, "
                      "so a playback of it could not tell whether it is still the recorded game; record the game "
                      "again (version %u). The game runs on live input",
                      DisplayPath(path.CStr()).CStr(), header[1], kRecordingVersion);
        return nullptr;
    }
    if (read && header[0] == kRecordingMagic && header[1] == kRecordingVersionOldSetup) {
        Trace::Printf(TT_Net, TL_Error,
                      "Playback: '%s' is a recording of version %u, whose set-up is in an older form that this game "
                      "no longer reads; record the game again (version %u). The game runs on live input",
                      DisplayPath(path.CStr()).CStr(), header[1], kRecordingVersion);
        return nullptr;
    }
    if (!read || header[0] != kRecordingMagic || header[1] != kRecordingVersion) {
        Trace::Printf(TT_Net, TL_Error,
                      "Playback: '%s' is not a recording of version %u (magic %08x, version %u); the game runs on "
                      "live input",
                      path.CStr(), kRecordingVersion, header[0], header[1]);
        return nullptr;
    }
    return reader;
}

}  // namespace Yx
