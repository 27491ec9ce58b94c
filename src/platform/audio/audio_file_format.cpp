/*
 * Converts event projects and voice banks between byte buffers and tables in memory, with numbers
 * stored low byte first. A project is a header followed by tagged, sized chunks: each known chunk
 * is parsed through a Cursor of its own, and indices between tables are checked once all chunks
 * are in, so chunk order does not matter. A bank is a header, a table of fixed-size entries and
 * then the samples. The writers emit fields in the order the readers take them, so a change of
 * layout has to be made on both sides.
 */
#include "platform/audio/audio_file_format.h"

#include <cmath>
#include <cstring>

#include "core/trace.h"
#include "platform/audio/audio_reverb.h"

namespace Yx {

namespace {

// The first letter lands in the lowest byte, so a tag written low byte first shows its letters in
// reading order in the file. Being constexpr, the values can serve as case labels.
constexpr uint32_t FourCc(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}
constexpr uint32_t kProjectMagic = FourCc("EVPJ");
constexpr uint32_t kBankMagic = FourCc("SBNK");
constexpr uint32_t kChunkCategories = FourCc("CATG");
constexpr uint32_t kChunkGroups = FourCc("GRUP");
constexpr uint32_t kChunkEvents = FourCc("EVNT");
constexpr uint32_t kChunkReverbs = FourCc("RVRB");
constexpr uint32_t kChunkWaves = FourCc("WAVE");
constexpr uint32_t kChunkData = FourCc("DATA");
// One bank entry: offset (8), size, frames and rate (4 each), channels and format (2 each), 24
// bytes in all. ReadAudioBank bounds its count with it and WriteAudioBank places the first sample
// with it.
constexpr size_t kBankEntryBytes = 8 + 4 + 4 + 4 + 2 + 2;
// The reader refuses longer names and the writer cuts them to this length, so a written name can
// be read back.
constexpr uint32_t kMaxNameBytes = 1024;

// Reads fields one by one from a bounded range; the first short read marks
// the cursor failed and every later read answers zeros.
class Cursor {
public:
    // The cursor does not own or copy the bytes; they must outlive it and the pointers that Take
    // returns.
    Cursor(const uint8_t* bytes, size_t size) : m_bytes(bytes), m_size(size) {}
    bool Ok() const { return m_ok; }
    size_t Left() const { return m_ok ? m_size - m_at : 0; }
    bool Need(uint64_t bytes) {
        // Comparing with what is left, rather than adding to m_at, cannot overflow, since m_at
        // never passes m_size.
        if (!m_ok || bytes > m_size - m_at) {
            m_ok = false;
        }
        return m_ok;
    }
    // Assembles the value by shifts, so the host's byte order does not matter: bytes 34 12 (hex)
    // read as 0x1234. Meant for at most 8 bytes.
    uint64_t U(int bytes) {
        if (!Need(uint64_t(bytes))) {
            return 0;
        }
        uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            value |= uint64_t(m_bytes[m_at + size_t(i)]) << (8 * i);
        }
        m_at += size_t(bytes);
        return value;
    }
    uint32_t U32() { return uint32_t(U(4)); }
    int32_t I32() { return int32_t(U32()); }
    // Copies the bit pattern, so infinities and NaN can come through; the table readers test their
    // floats with Finite.
    float F32() {
        uint32_t bits = U32();
        float value;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }
    const uint8_t* Take(uint64_t bytes) {
        if (!Need(bytes)) {
            return nullptr;
        }
        const uint8_t* at = m_bytes + m_at;
        m_at += size_t(bytes);
        return at;
    }
    void Name(AudioString& out) {
        uint32_t length = uint32_t(U(2));
        if (length > kMaxNameBytes) {
            // Marking the cursor failed makes the Take below return null, so `out` keeps its old
            // value.
            m_ok = false;
        }
        const uint8_t* text = Take(length);
        if (text) {
            out.assign(reinterpret_cast<const char*>(text), length);
        }
    }
    // A count of elements of at least minBytes each that must fit in what is left.
    uint32_t Count(uint32_t minBytes) {
        // This bound comes before the callers size their tables, so a bad count cannot ask for a
        // huge allocation: a million 40-byte waves in a 400-byte chunk fails here. The product is
        // taken in 64 bits so that it cannot wrap.
        uint32_t count = U32();
        if (m_ok && uint64_t(count) * minBytes > Left()) {
            m_ok = false;
        }
        return m_ok ? count : 0;
    }

private:
    const uint8_t* m_bytes;
    size_t m_size;
    size_t m_at = 0;
    bool m_ok = true;
};

// Appends to the caller's buffer, which must outlive the writer. Chunk starts are kept as offsets,
// not pointers, so they stay valid when the buffer grows.
class Writer {
public:
    explicit Writer(AudioBytes& out) : m_out(out) {}
    void U(uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            m_out.push_back(uint8_t(value >> (8 * i)));
        }
    }
    void U32(uint32_t value) { U(value, 4); }
    void F32(float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        U32(bits);
    }
    // The length counts bytes, and no terminator is written.
    void Name(const AudioString& name) {
        size_t length = name.size() < kMaxNameBytes ? name.size() : kMaxNameBytes;
        U(length, 2);
        m_out.insert(m_out.end(), name.begin(), name.begin() + ptrdiff_t(length));
    }
    // Starts a chunk; End fills in its size.
    size_t Begin(uint32_t fourcc) {
        U32(fourcc);
        U32(0);
        return m_out.size();
    }
    // `start` is the first byte of the body, so the size field is the four bytes before it. A
    // chunk begun at offset 16 has its tag at 16, its size at 20 and its body from 24; ten body
    // bytes store 10 at offset 20.
    void End(size_t start) {
        uint32_t size = uint32_t(m_out.size() - start);
        for (int i = 0; i < 4; ++i) {
            m_out[start - 4 + size_t(i)] = uint8_t(size >> (8 * i));
        }
    }

private:
    AudioBytes& m_out;
};

bool Finite(float value) { return std::isfinite(value); }

// Logs the reason and returns the format error, so a caller can report and leave in one statement.
AudioResult Fail(const char* what, const char* why) {
    Trace::Printf(TT_Sound, TL_Error, "%s: %s", what ? what : "audio file", why);
    return kAudioErrFormat;
}

// A stored check of 0 means the file was written without a key, and then whatever key is passed is
// accepted. A null or empty key checks as 0, so it does not open a file that has a check.
AudioResult CheckKey(uint32_t fileCheck, const char* key, const char* what) {
    if (fileCheck != 0 && fileCheck != AudioKeyCheck(key)) {
        Trace::Printf(TT_Sound, TL_Error, "%s: opened with another key", what ? what : "audio file");
        return kAudioErrKey;
    }
    return kAudioOk;
}

bool ReadCategories(Cursor& in, AudioProjectData& out) {
    // The smallest category is an empty name (2 bytes) and three 4-byte fields.
    uint32_t count = in.Count(2 + 12);
    out.categories.resize(count);
    for (uint32_t i = 0; i < count && in.Ok(); ++i) {
        AudioCategoryDef& category = out.categories[i];
        in.Name(category.name);
        category.parent = in.I32();
        category.volume = in.F32();
        category.pitch = in.F32();
        // A parent must come earlier in the table, or be -1 for none. That rules out cycles, so a
        // walk up the parents ends, and it forces the first category to be a root.
        if (category.parent < -1 || category.parent >= int32_t(i) || !Finite(category.volume) ||
            !Finite(category.pitch) || category.volume < 0.0f) {
            return false;
        }
    }
    return in.Ok();
}

bool ReadGroups(Cursor& in, AudioProjectData& out) {
    uint32_t count = in.Count(2 + 24);
    out.groups.resize(count);
    for (uint32_t i = 0; i < count && in.Ok(); ++i) {
        AudioGroupDef& group = out.groups[i];
        in.Name(group.name);
        group.parent = in.I32();
        group.indexInParent = in.U32();
        group.firstEvent = in.U32();
        group.eventCount = in.U32();
        group.firstWave = in.U32();
        group.waveCount = in.U32();
        // Same parent rule as for categories. The event and wave ranges wait for CrossCheck,
        // because those tables may not have been read yet.
        if (group.parent < -1 || group.parent >= int32_t(i)) {
            return false;
        }
    }
    return in.Ok();
}

// Checks what the layer can settle alone. Its parameter index is checked in ReadEvents, which
// knows the parameter count, and its wave indices in CrossCheck.
bool ReadLayer(Cursor& in, AudioLayerDef& layer) {
    uint32_t waves = in.Count(4);
    layer.waves.resize(waves);
    for (uint32_t& wave : layer.waves) {
        wave = in.U32();
    }
    layer.selection = in.U32();
    layer.gain = in.F32();
    layer.parameter = in.I32();
    uint32_t points = in.Count(8);
    if (points > kAudioMaxCurvePoints) {
        return false;
    }
    layer.curve.resize(points);
    for (AudioCurvePoint& point : layer.curve) {
        point.x = in.F32();
        point.gain = in.F32();
        if (!Finite(point.x) || !Finite(point.gain)) {
            return false;
        }
    }
    layer.sustainStart = in.U32();
    layer.sustainEnd = in.U32();
    // Short reads in the loops above gave zeros, so Ok is what tells a truncated layer from one
    // holding real zeros. Equal sustain bounds are allowed and mean no sustain loop.
    return in.Ok() && layer.selection <= kAudioSelectRandom && Finite(layer.gain) &&
           layer.sustainStart <= layer.sustainEnd;
}

bool ReadEvents(Cursor& in, uint32_t version, AudioProjectData& out) {
    uint32_t count = in.Count(2 + 60);  // name length, fifteen fields, two counts
    out.events.resize(count);
    for (uint32_t i = 0; i < count && in.Ok(); ++i) {
        AudioEventDef& event = out.events[i];
        in.Name(event.name);
        event.localId = in.U32();
        event.group = in.U32();
        event.category = in.U32();
        event.flags = in.U32();
        event.minDistance = in.F32();
        event.maxDistance = in.F32();
        event.rollOff = in.F32();
        event.volume = in.F32();
        event.pitch = in.F32();
        event.fadeInMs = in.U32();
        event.fadeOutMs = in.U32();
        event.maxPlaybacks = in.U32();
        event.stealMode = in.U32();
        // Version 1 events do not store a reverb send, so the field keeps its default. The minimum
        // size used for the count above is that of version 1, which is a valid lower bound for
        // version 2 too.
        if (version >= 2) {
            event.reverbSend = in.F32();
            if (!Finite(event.reverbSend)) {
                return false;
            }
            // Values above 1 become 1 and any negative value becomes exactly -1: 0.3 stays, -0.2
            // turns into -1. The Finite test must come first, as NaN would pass through both
            // comparisons unchanged.
            event.reverbSend = event.reverbSend > 1.0f ? 1.0f : (event.reverbSend < 0.0f ? -1.0f : event.reverbSend);
        }
        uint32_t parameters = in.Count(2 + 12);
        event.parameters.resize(parameters);
        for (AudioParameterDef& parameter : event.parameters) {
            in.Name(parameter.name);
            parameter.minimum = in.F32();
            parameter.maximum = in.F32();
            parameter.keyOff = in.U32();
            if (!Finite(parameter.minimum) || !Finite(parameter.maximum) || parameter.minimum > parameter.maximum) {
                return false;
            }
        }
        // 28 bytes is a layer with no waves and no curve points: two counts, selection, gain,
        // parameter and the two sustain bounds.
        uint32_t layers = in.Count(28);
        event.layers.resize(layers);
        for (AudioLayerDef& layer : event.layers) {
            // -1 stands for no parameter, as LayerGain expects. The cast keeps the comparison
            // signed, so that -1 is not taken for a huge index.
            if (!ReadLayer(in, layer) || layer.parameter < -1 || layer.parameter >= int32_t(parameters)) {
                return false;
            }
        }
        // Local ids must fit in 16 bits, playbacks lie between 1 and 256, and fades last at most
        // 600000 ms, which is ten minutes.
        if (!in.Ok() || event.localId > 0xFFFF || event.maxPlaybacks < 1 || event.maxPlaybacks > 256 ||
            event.stealMode > kAudioStealNone || !Finite(event.volume) || !Finite(event.pitch) ||
            !Finite(event.minDistance) || !Finite(event.maxDistance) || !Finite(event.rollOff) ||
            event.fadeInMs > 600000 || event.fadeOutMs > 600000) {
            return false;
        }
    }
    return in.Ok();
}

// Property counts may differ between reverbs, up to kAudioMaxReverbProperties; the count is
// checked before the list is sized.
bool ReadReverbs(Cursor& in, AudioProjectData& out) {
    uint32_t count = in.Count(2 + 4);
    out.reverbs.resize(count);
    for (AudioReverbDef& reverb : out.reverbs) {
        in.Name(reverb.name);
        uint32_t properties = in.Count(4);
        if (properties > uint32_t(kAudioMaxReverbProperties)) {
            return false;
        }
        reverb.properties.resize(properties);
        for (float& value : reverb.properties) {
            value = in.F32();
            if (!Finite(value)) {
                return false;
            }
        }
        if (!in.Ok()) {
            return false;
        }
    }
    return in.Ok();
}

bool ReadWaves(Cursor& in, AudioProjectData& out) {
    // Six 4-byte fields and two 8-byte ones make 40 bytes per wave.
    uint32_t count = in.Count(40);
    out.waves.resize(count);
    for (AudioWaveDef& wave : out.waves) {
        wave.rate = in.U32();
        wave.channels = in.U32();
        wave.frames = in.U32();
        wave.loopStart = in.U32();
        wave.loopEnd = in.U32();
        uint32_t format = in.U32();
        wave.dataOffset = in.U(8);
        wave.dataSize = in.U(8);
        // The data size must match the samples exactly: 1000 stereo frames need 1000 * 2 * 2 =
        // 4000 bytes. Equal loop bounds pass and mean no loop. Whether the data lies inside the
        // data chunk is left to CrossCheck.
        if (!in.Ok() || format != kAudioWaveFormatPcm16 || wave.rate < kAudioMinRate || wave.rate > kAudioMaxRate ||
            wave.channels < 1 || wave.channels > kAudioMaxChannels || wave.frames > kAudioMaxFrames ||
            wave.loopStart > wave.loopEnd || wave.loopEnd > wave.frames ||
            wave.dataSize != uint64_t(wave.frames) * wave.channels * 2) {
            return false;
        }
    }
    return in.Ok();
}

// Indices between the tables, once every chunk is read.
bool CrossCheck(const AudioProjectData& project) {
    const uint64_t events = project.events.size();
    const uint64_t waves = project.waves.size();
    for (const AudioWaveDef& wave : project.waves) {
        // The offset is tested first so that the subtraction cannot wrap below zero.
        if (wave.dataOffset > project.data.size() || wave.dataSize > project.data.size() - wave.dataOffset) {
            return false;
        }
    }
    for (const AudioGroupDef& group : project.groups) {
        // Summed in 64 bits, since a 32-bit sum could wrap round to a small number and pass.
        if (uint64_t(group.firstEvent) + group.eventCount > events ||
            uint64_t(group.firstWave) + group.waveCount > waves) {
            return false;
        }
    }
    for (const AudioEventDef& event : project.events) {
        // StartEvent indexes the group, category and wave tables without testing, so these checks
        // have to hold for each event that gets through.
        if (event.group >= project.groups.size() || event.category >= project.categories.size()) {
            return false;
        }
        for (const AudioLayerDef& layer : event.layers) {
            for (uint32_t wave : layer.waves) {
                if (wave >= waves) {
                    return false;
                }
            }
        }
    }
    return true;
}

}  // namespace

// CRC-32 of the key's bytes, in the usual reflected form with inverted start and end values. No
// key gives 0, the value that CheckKey reads as "not keyed".
uint32_t AudioKeyCheck(const char* key) {
    if (!key || !*key) {
        return 0;
    }
    uint32_t crc = 0xFFFFFFFFu;
    for (const char* at = key; *at; ++at) {
        crc ^= uint8_t(*at);
        for (int bit = 0; bit < 8; ++bit) {
            // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is applied just for set bits, without a branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// `out` is reset first and then filled as the chunks are read, so after an error it may hold part
// of a project and should not be used. Null bytes count as an empty file and fail at the magic.
AudioResult ReadAudioProject(const uint8_t* bytes, size_t size, const char* key, const char* what,
                             AudioProjectData& out) {
    out = AudioProjectData();
    Cursor in(bytes, bytes ? size : 0);
    uint32_t magic = in.U32();
    uint32_t version = in.U32();
    out.keyCheck = in.U32();
    // Each chunk takes at least its tag and size, 8 bytes.
    uint32_t chunks = in.Count(8);
    if (!in.Ok() || magic != kProjectMagic) {
        return Fail(what, "not an event project");
    }
    if (version != 1 && version != kAudioProjectVersion) {
        return Fail(what, "unknown event project version");
    }
    // Relies on kAudioOk being zero: any other result enters the branch and is returned.
    if (AudioResult result = CheckKey(out.keyCheck, key, what)) {
        return result;
    }
    for (uint32_t i = 0; i < chunks; ++i) {
        uint32_t fourcc = in.U32();
        uint32_t chunkSize = in.U32();
        const uint8_t* body = in.Take(chunkSize);
        if (!body) {
            return Fail(what, "a chunk runs past the end of the file");
        }
        // A cursor limited to this body keeps a bad count from reading into the next chunk. The
        // outer cursor is already past the body, so unread bytes at a chunk's end are ignored.
        Cursor chunk(body, chunkSize);
        bool ok = true;
        switch (fourcc) {
            case kChunkCategories:
                ok = ReadCategories(chunk, out);
                break;
            case kChunkGroups:
                ok = ReadGroups(chunk, out);
                break;
            case kChunkEvents:
                ok = ReadEvents(chunk, version, out);
                break;
            case kChunkReverbs:
                ok = ReadReverbs(chunk, out);
                break;
            case kChunkWaves:
                ok = ReadWaves(chunk, out);
                break;
            case kChunkData:
                // The samples are copied, so the project does not depend on the caller's buffer
                // afterwards.
                out.data.assign(body, body + chunkSize);
                break;
            default:
                break;  // later chunks are skipped
        }
        if (!ok) {
            return Fail(what, "a chunk is truncated or holds values out of range");
        }
    }
    // Events must name a category, but a project without any is refused even when it has no
    // events.
    if (out.categories.empty()) {
        return Fail(what, "no categories");
    }
    if (!CrossCheck(out)) {
        return Fail(what, "an index or data range points outside its table");
    }
    return kAudioOk;
}

// Reads the entry table and leaves the samples where they are. Entry offsets count from the start
// of the file, so a caller needs the same bytes again to get at the audio.
AudioResult ReadAudioBank(const uint8_t* bytes, size_t size, const char* key, const char* what, AudioBankData& out) {
    out = AudioBankData();
    Cursor in(bytes, bytes ? size : 0);
    uint32_t magic = in.U32();
    uint32_t version = in.U32();
    out.keyCheck = in.U32();
    uint32_t count = in.Count(kBankEntryBytes);
    if (!in.Ok() || magic != kBankMagic) {
        return Fail(what, "not a voice bank");
    }
    if (version != kAudioBankVersion) {
        return Fail(what, "unknown voice bank version");
    }
    if (AudioResult result = CheckKey(out.keyCheck, key, what)) {
        return result;
    }
    out.entries.resize(count);
    for (AudioBankEntry& entry : out.entries) {
        entry.offset = in.U(8);
        entry.size = in.U32();
        entry.frames = in.U32();
        entry.rate = in.U32();
        entry.channels = uint32_t(in.U(2));
        entry.format = uint32_t(in.U(2));
        // The offset is compared before it is subtracted, as in CrossCheck. The stored size must
        // also equal frames * channels * 2, so it cannot disagree with the frame count.
        if (!in.Ok() || entry.offset > size || entry.size > size - entry.offset ||
            entry.format != kAudioWaveFormatPcm16 || entry.rate < kAudioMinRate || entry.rate > kAudioMaxRate ||
            entry.channels < 1 || entry.channels > kAudioMaxChannels || entry.frames > kAudioMaxFrames ||
            uint64_t(entry.frames) * entry.channels * 2 != entry.size) {
            return Fail(what, "an entry is truncated or out of range");
        }
    }
    return kAudioOk;
}

// A version that cannot be written is refused before `out` is cleared. The project's values are
// not checked here; a bad index or range shows up when the result is read back.
AudioResult WriteAudioProject(const AudioProjectData& project, AudioBytes& out, uint32_t version) {
    if (version != 1 && version != kAudioProjectVersion) {
        return kAudioErrInvalidArgument;
    }
    out.clear();
    Writer w(out);
    w.U32(kProjectMagic);
    w.U32(version);
    w.U32(project.keyCheck);
    // The number of chunks, which must match the Begin calls below: categories, groups, events,
    // reverbs, waves and data.
    w.U32(6);
    size_t chunk = w.Begin(kChunkCategories);
    w.U32(uint32_t(project.categories.size()));
    for (const AudioCategoryDef& category : project.categories) {
        w.Name(category.name);
        // A parent of -1 is stored as 0xFFFFFFFF, and the reader's I32 turns it back into -1.
        w.U32(uint32_t(category.parent));
        w.F32(category.volume);
        w.F32(category.pitch);
    }
    w.End(chunk);
    chunk = w.Begin(kChunkGroups);
    w.U32(uint32_t(project.groups.size()));
    for (const AudioGroupDef& group : project.groups) {
        w.Name(group.name);
        w.U32(uint32_t(group.parent));
        w.U32(group.indexInParent);
        w.U32(group.firstEvent);
        w.U32(group.eventCount);
        w.U32(group.firstWave);
        w.U32(group.waveCount);
    }
    w.End(chunk);
    chunk = w.Begin(kChunkEvents);
    w.U32(uint32_t(project.events.size()));
    for (const AudioEventDef& event : project.events) {
        w.Name(event.name);
        // These three lists follow the order in which ReadEvents takes the fields. Swapping two of
        // the same type would still compile and would silently exchange their values.
        for (uint32_t value : {event.localId, event.group, event.category, event.flags}) {
            w.U32(value);
        }
        for (float value : {event.minDistance, event.maxDistance, event.rollOff, event.volume, event.pitch}) {
            w.F32(value);
        }
        for (uint32_t value : {event.fadeInMs, event.fadeOutMs, event.maxPlaybacks, event.stealMode}) {
            w.U32(value);
        }
        // Writing version 1 drops the reverb send, matching the test in ReadEvents.
        if (version >= 2) {
            w.F32(event.reverbSend);
        }
        w.U32(uint32_t(event.parameters.size()));
        for (const AudioParameterDef& parameter : event.parameters) {
            w.Name(parameter.name);
            w.F32(parameter.minimum);
            w.F32(parameter.maximum);
            w.U32(parameter.keyOff);
        }
        w.U32(uint32_t(event.layers.size()));
        for (const AudioLayerDef& layer : event.layers) {
            w.U32(uint32_t(layer.waves.size()));
            for (uint32_t wave : layer.waves) {
                w.U32(wave);
            }
            w.U32(layer.selection);
            w.F32(layer.gain);
            w.U32(uint32_t(layer.parameter));
            w.U32(uint32_t(layer.curve.size()));
            for (const AudioCurvePoint& point : layer.curve) {
                w.F32(point.x);
                w.F32(point.gain);
            }
            w.U32(layer.sustainStart);
            w.U32(layer.sustainEnd);
        }
    }
    w.End(chunk);
    chunk = w.Begin(kChunkReverbs);
    w.U32(uint32_t(project.reverbs.size()));
    for (const AudioReverbDef& reverb : project.reverbs) {
        w.Name(reverb.name);
        w.U32(uint32_t(reverb.properties.size()));
        for (float value : reverb.properties) {
            w.F32(value);
        }
    }
    w.End(chunk);
    chunk = w.Begin(kChunkWaves);
    w.U32(uint32_t(project.waves.size()));
    for (const AudioWaveDef& wave : project.waves) {
        for (uint32_t value :
             {wave.rate, wave.channels, wave.frames, wave.loopStart, wave.loopEnd, kAudioWaveFormatPcm16}) {
            w.U32(value);
        }
        // The offset counts from the start of the data chunk's body, not of the file, so it is
        // written unchanged wherever that chunk ends up.
        w.U(wave.dataOffset, 8);
        w.U(wave.dataSize, 8);
    }
    w.End(chunk);
    chunk = w.Begin(kChunkData);
    // Appended past the Writer, straight to its buffer. End measures the buffer's growth, so these
    // bytes are still counted.
    out.insert(out.end(), project.data.begin(), project.data.end());
    w.End(chunk);
    return kAudioOk;
}

AudioResult WriteAudioBank(const AudioBankWave* waves, uint32_t count, uint32_t keyCheck, AudioBytes& out) {
    out.clear();
    Writer w(out);
    w.U32(kBankMagic);
    w.U32(kAudioBankVersion);
    w.U32(keyCheck);
    w.U32(count);
    // Samples begin after the 16-byte header and the entry table. With two entries that is 16 + 2
    // * 24 = 64; if the first wave has 100 mono frames, 200 bytes, the second starts at 264.
    uint64_t offset = 16 + uint64_t(count) * kBankEntryBytes;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t size = uint64_t(waves[i].frames) * waves[i].channels * 2;
        w.U(offset, 8);
        w.U32(uint32_t(size));
        w.U32(waves[i].frames);
        w.U32(waves[i].rate);
        w.U(waves[i].channels, 2);
        w.U(kAudioWaveFormatPcm16, 2);
        offset += size;
    }
    // Samples follow in the same wave order and without gaps, which is what makes the offsets
    // written above come true. Each frame holds one sample per channel, hence frames * channels.
    for (uint32_t i = 0; i < count; ++i) {
        for (uint64_t s = 0; s < uint64_t(waves[i].frames) * waves[i].channels; ++s) {
            w.U(uint16_t(waves[i].samples[s]), 2);
        }
    }
    return kAudioOk;
}

}  // namespace Yx
