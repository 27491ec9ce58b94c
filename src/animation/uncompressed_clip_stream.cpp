// The stream form of uncompressed clips: tagged 32-bit words, strings and raw
// key records; events as text. Every count and length is checked against the
// bytes left (in 64-bit arithmetic) and the array limit before anything is
// sized, so a corrupt stream ends the read with no clip and a log line.

#include <cstdio>
#include <cstring>

#include "animation/anim_event.h"
#include "animation/rig.h"
#include "animation/rig_record_block.h"
#include "animation/uncompressed_skeletal_animation.h"
#include "core/memory_tag.h"
#include "core/trace.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "resources/files/binary_stream.h"
#include "resources/files/file.h"

namespace Yx {
namespace {

// The two tags are byte reversals of each other, so an end tag read in the wrong byte order looks
// like a start tag.
constexpr uint32_t kStartTag = 0x75637361;  // "ascu" in a little-endian file
constexpr uint32_t kEndTag = 0x61736375;    // "ucsa"
// Names are read into a 260-byte buffer with a limit of 256 bytes: 255
// characters and the terminator.
constexpr size_t kNameLimit = 256;

// Reverses the four bytes: 0x75637361 becomes 0x61736375.
uint32_t Swap32(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24); }

// Words of any record type, moved as raw 32-bit words so no float is changed.
bool WriteWords(BinaryStream& stream, const void* data, size_t words) {
    // Each word is copied out with memcpy, which needs no alignment and breaks no aliasing rule.
    // With zero words the pointer is never touched, so an empty array may pass null.
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t w = 0; w < words; ++w) {
        uint32_t word;
        std::memcpy(&word, bytes + 4 * w, sizeof word);
        if (stream.WriteU32(word) != 1)
            return false;
    }
    return true;
}

// Reads the pieces of a clip or rig block from a borrowed stream, which must outlive it. Its
// methods return false on failure, mostly through Fail, so callers chain them with && or || and
// stop at the first one that fails. Output already filled in by then stays filled in, and the
// caller cleans it up.
class Reader {
public:
    explicit Reader(BinaryStream& stream) : m_stream(stream) {}

    bool Word(uint32_t& out) {
        if (m_stream.ReadU32(out) == 1)
            return true;
        return Fail("the stream ends early");
    }
    bool Float(float& out) {
        uint32_t word;
        if (!Word(word))
            return false;
        std::memcpy(&out, &word, sizeof out);
        return true;
    }
    // A count of records of recordSize bytes that the rest of the stream can
    // hold and an array can take.
    bool Count(uint32_t& count, uint64_t recordSize, const char* what) {
        // The product is taken in 64 bits, so a huge count cannot wrap and pass. For 16-byte
        // records with 100 bytes left, 6 passes (96 bytes) and 7 fails (112 bytes).
        if (!Word(count))
            return false;
        if (count > kArrayMaxCount || uint64_t(count) * recordSize > m_stream.BytesLeft())
            return Fail("a count of %u %s does not fit the %llu bytes left", count, what,
                        static_cast<unsigned long long>(m_stream.BytesLeft()));
        return true;
    }
    // count × sizeof(T) bytes in one piece, every word swapped when the
    // stream is.
    template <typename T>
    bool Records(Array<T>& out, const char* what) {
        static_assert(sizeof(T) % 4 == 0);
        uint32_t count;
        // Count runs first so that a corrupt count is rejected before memory is requested. If it
        // has already reported a failure, the message here is not logged.
        if (!Count(count, sizeof(T), what) || !out.TryResize(count))
            return Fail("cannot hold %s", what);
        if (!Bytes(out.Data(), uint64_t(count) * sizeof(T)))
            return false;
        // Bytes reads from the file directly, past the stream's word functions, so the byte order
        // has to be corrected here. The static_assert guarantees that a record is a whole number
        // of words.
        if (m_stream.Swaps()) {
            auto* bytes = reinterpret_cast<uint8_t*>(out.Data());
            for (uint64_t w = 0; w < uint64_t(count) * sizeof(T) / 4; ++w) {
                uint32_t word;
                std::memcpy(&word, bytes + 4 * w, 4);
                word = Swap32(word);
                std::memcpy(bytes + 4 * w, &word, 4);
            }
        }
        return true;
    }
    bool Bytes(void* out, uint64_t size) {
        // An empty array ends here, before its data pointer or the file is used.
        if (size == 0)
            return true;
        if (m_stream.GetFile().ReadNow(out, uint32_t(size)) != int64_t(size))
            return Fail("the stream ends inside a record");
        return true;
    }
    bool TrackName(Name& out) {
        char buffer[260];
        if (m_stream.ReadString(kNameLimit, buffer) < 0)
            return Fail("a name does not fit the stream");
        out = Name::Intern(buffer);
        return true;
    }
    // The order of the fields must match WriteTrack. Records takes its size from sizeof, whereas
    // WriteTrack spells out words per key, so a change to a key type has to be made in both
    // places.
    bool Track(AnimTrack& track) {
        return TrackName(track.name) && Word(track.id) && Records(track.rotationKeys, "rotation keys") &&
               Records(track.scaleKeys, "scale keys") && Records(track.translationKeys, "translation keys");
    }
    bool Track(FloatTrack& track) {
        return TrackName(track.name) && Word(track.id) && Records(track.keys, "float keys");
    }
    // leastBytes: a track's name length, id and key counts.
    template <typename T>
    bool Tracks(Array<T>& tracks, uint64_t leastBytes, const char* what) {
        uint32_t count;
        // The least size bounds the count before the array grows: with 100 bytes left, at most
        // five joint tracks of 20 bytes can be claimed.
        if (!Count(count, leastBytes, what) || !tracks.TryResize(count))
            return Fail("cannot hold %s", what);
        for (T& track : tracks)
            if (!Track(track))
                return false;
        return true;
    }
    // Reads a time, a text length and the text, then parses the text into an object. A damaged
    // stream fails the whole read, but text that merely does not parse costs only that event's
    // object, and the event keeps its time.
    bool Event(ClipEvent& event) {
        uint32_t length;
        if (!Float(event.time) || !Count(length, 1, "bytes of event text"))
            return false;
        if (length == 0)
            return true;
        Array<char> text(kMEMTAG_String);
        if (!text.TryResize(length))
            return Fail("cannot hold %u bytes of event text", length);
        if (!Bytes(text.Data(), length))
            return false;
        // Overwrites the last byte, normally the terminator, so that strlen cannot run past the
        // array when the stream left it out. The zero-length return above keeps the index from
        // wrapping.
        text[length - 1] = 0;
        TextInputDataStream input(text.Data(), std::strlen(text.Data()));
        if (input.IsExhausted() || input.IsNull())
            return true;
        AnimEvent* object = nullptr;
        if (ReadObject<AnimEvent>(input, object))
            event.object = object;
        else
            Trace::Printf(TT_Anim, TL_Warning, "UncompressedClip: an event at %g does not parse; it is left out",
                          double(event.time));
        return true;
    }
    bool Events(Array<ClipEvent>& events) {
        uint32_t count;
        // Eight bytes is the least an event takes: its time and its text length.
        if (!Count(count, 8, "events") || !events.TryResize(count))
            return Fail("cannot hold the events");
        // If an event fails, the objects of the earlier ones remain in the array, and the caller
        // must delete them.
        for (ClipEvent& event : events)
            if (!Event(event))
                return false;
        return true;
    }

    template <typename... Args>
    bool Fail(const char* format, Args... args) {
        // Logs only the first failure, which is the most specific one, since outer calls fail
        // again with broader messages. Overlong text is cut to the 256-byte buffer.
        if (!m_failed) {
            char line[256];
            if constexpr (sizeof...(Args) == 0)
                std::snprintf(line, sizeof line, "%s", format);
            else
                std::snprintf(line, sizeof line, format, args...);
            Trace::Printf(TT_Anim, TL_Error, "UncompressedClip::Read: %s: %s", m_stream.GetFile().Name(), line);
        }
        m_failed = true;
        return false;
    }

private:
    BinaryStream& m_stream;
    bool m_failed = false;
};

bool WriteName(BinaryStream& stream, const Name& name) { return stream.WriteString(name.CStr()) > 0; }

// The multipliers are 32-bit words per key: 5 for rotation, 4 for scale and 4 for translation.
// Three scale keys are thus written as a count of 3 followed by 12 words.
bool WriteTrack(BinaryStream& stream, const AnimTrack& track) {
    return WriteName(stream, track.name) && stream.WriteU32(track.id) == 1 &&
           stream.WriteU32(track.rotationKeys.Count()) == 1 &&
           WriteWords(stream, track.rotationKeys.Data(), track.rotationKeys.Count() * 5u) &&
           stream.WriteU32(track.scaleKeys.Count()) == 1 &&
           WriteWords(stream, track.scaleKeys.Data(), track.scaleKeys.Count() * 4u) &&
           stream.WriteU32(track.translationKeys.Count()) == 1 &&
           WriteWords(stream, track.translationKeys.Data(), track.translationKeys.Count() * 4u);
}

bool WriteTrack(BinaryStream& stream, const FloatTrack& track) {
    return WriteName(stream, track.name) && stream.WriteU32(track.id) == 1 &&
           stream.WriteU32(track.keys.Count()) == 1 && WriteWords(stream, track.keys.Data(), track.keys.Count() * 2u);
}

// Writes the time, then the object's text form as a string, which Event reads back as a length and
// bytes.
bool WriteEvent(BinaryStream& stream, const ClipEvent& event) {
    if (stream.WriteFloat(event.time) != 1)
        return false;
    TextOutputDataStream text;
    if (!WriteRTTIObject(text, event.object))
        return false;
    const char* chars = text.Text().CStr();
    return stream.WriteString(std::strlen(chars) + 1 < 2 ? "" : chars) > 0;
}

}  // namespace

// The order of the fields is the format, and ReadUncompressedSkeletalAnimation must follow it step
// by step. Writing stops at the first failure, so a false result can leave a partial clip in the
// stream.
bool UncompressedSkeletalAnimation::Write(BinaryStream& stream) const {
    const UncompressedClipParts& p = m_parts;
    if (!SkeletalAnimation::Write(stream) || stream.WriteU32(kStartTag) != 1 || stream.WriteFloat(p.duration) != 1 ||
        stream.WriteFloat(p.storedFloat) != 1 || stream.WriteU32(p.storedWord) != 1)
        return false;
    if (stream.WriteU32(p.tracks.Count()) != 1)
        return false;
    for (const AnimTrack& track : p.tracks)
        if (!WriteTrack(stream, track))
            return false;
    if (stream.WriteU32(p.floatTracks.Count()) != 1)
        return false;
    for (const FloatTrack& track : p.floatTracks)
        if (!WriteTrack(stream, track))
            return false;
    if (!WriteTrack(stream, p.root) || stream.WriteU32(p.events.Count()) != 1)
        return false;
    for (const ClipEvent& event : p.events)
        if (!WriteEvent(stream, event))
            return false;
    if (stream.WriteU32(p.extra.Count()) != 1 || !WriteWords(stream, p.extra.Data(), p.extra.Count() * 2u))
        return false;
    // A reference whose row has no name is written as no source.
    const char* source = p.source.IsValid() ? p.source.GetName() : nullptr;
    return stream.WriteString(source != nullptr && source[0] != 0 ? source : nullptr) > 0 &&
           stream.WriteU32(kEndTag) == 1;
}

// Starts at the start tag, so whatever SkeletalAnimation::Write puts before it must already have
// been consumed. The clip is built only after the end tag has matched; every earlier failure
// returns null.
std::unique_ptr<SkeletalAnimation> ReadUncompressedSkeletalAnimation(BinaryStream& stream) {
    Reader in(stream);
    UncompressedClipParts parts;
    if (stream.ExpectU32(kStartTag) != 1) {
        in.Fail("no start tag");
        return nullptr;
    }
    // The least sizes are in bytes: a joint track has a name length, an id and three key counts, 5
    // × 4 = 20, and a float track has one key count, 3 × 4 = 12.
    if (!in.Float(parts.duration) || !in.Float(parts.storedFloat) || !in.Word(parts.storedWord) ||
        !in.Tracks(parts.tracks, 20, "joint tracks") || !in.Tracks(parts.floatTracks, 12, "float tracks") ||
        !in.Track(parts.root) || !in.Events(parts.events) || !in.Records(parts.extra, "extra records")) {
        // Events hold raw pointers, so the objects parsed before the failure are freed by hand.
        for (ClipEvent& event : parts.events)
            delete event.object;
        return nullptr;
    }
    char source[260];
    const bool sourceRead = stream.ReadString(kNameLimit, source) >= 0;
    // The end tag is looked for only if the source was read, and sourceRead then picks the message
    // that fits the failure.
    if (!sourceRead || stream.ExpectU32(kEndTag) != 1) {
        in.Fail(sourceRead ? "no end tag" : "the source does not fit the stream");
        for (ClipEvent& event : parts.events)
            delete event.object;
        return nullptr;
    }
    // Resolved only for a whole clip, so that a corrupt one leaves no row.
    if (source[0] != 0)
        parts.source = RsRef<Rig>::Resolve(source);
    auto* clip = new UncompressedSkeletalAnimation(std::move(parts));
    if (clip == nullptr) {
        for (ClipEvent& event : parts.events)
            delete event.object;
        return nullptr;
    }
    return std::unique_ptr<SkeletalAnimation>(clip);
}

// Writes the word, the record count and 8 words (32 bytes) per record, the layout that
// ReadRigRecordBlock expects.
bool WriteRigRecordBlock(BinaryStream& stream, uint32_t word, const Array<RigRecord>& records) {
    return stream.WriteU32(word) == 1 && stream.WriteU32(records.Count()) == 1 &&
           WriteWords(stream, records.Data(), records.Count() * 8u);
}

bool ReadRigRecordBlock(BinaryStream& stream, uint32_t& word, Array<RigRecord>& records) {
    Reader in(stream);
    if (in.Word(word) && in.Records(records, "rig records"))
        return true;
    // Drops records from a partial read so that the caller never sees them; word may already have
    // been overwritten.
    records.Clear();
    return false;
}

}  // namespace Yx
