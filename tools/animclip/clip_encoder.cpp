/*
 * Turns raw per-frame tracks into one compressed clip blob and, through the Stored functions,
 * gives the values that survive a codec. EncodeClip packs each frame of each track with
 * StoreEntry, sorts the tracks into constant, animated and root lists and picks a block length
 * that fits the 16-bit size fields. It then writes header, index arrays, constant values and two
 * tables, whose rows are filled in while the blocks are appended behind them. ChooseKeys picks the
 * interior frames to keep by the raw values, but the bytes written come from the stored entries.
 */
#include "animclip/clip_encoder.h"

#include <cmath>
#include <cstring>

#include "animation/compressed_clip_format.h"
#include "core/math_constants.h"

namespace Yx::animclip {

using namespace ClipFormat;

// Rebiases the exponent from 127 to 15 and rounds the mantissa to 10 bits, halves away from zero.
// 1.5f is 0x3FC00000: exponent 127 - 112 = 15, mantissa 0x200, result 0x3E00.
uint16_t FloatToClipHalf(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
    int exponent = int((bits >> 23) & 0xFF) - 112;
    uint32_t mantissa = ((bits & 0x7FFFFFu) + 0x1000u) >> 13;
    // Rounding can carry out of the 10 bits, as 0x7FF000 does, and then belongs in the exponent.
    // This comes before the range checks so that a carry from exponent 31 to 32 is still clamped.
    if (mantissa == 0x400) {
        mantissa = 0;
        ++exponent;
    }
    if (exponent < 0)
        return sign;
    // Exponent 31 holds ordinary values here, which is why the clamp is 0x7FFF; infinities and
    // NaNs end there too, with their sign.
    if (exponent > 31)
        return uint16_t(sign | 0x7FFF);
    return uint16_t(sign | uint16_t(exponent << 10) | uint16_t(mantissa));
}

// Drops the component of largest magnitude, the earliest on a tie, and packs the others in order
// at bits 32-46, 17-31 and 2-16, with the dropped index in bits 0-1. The identity (0, 0, 0, 1)
// drops w, so its last byte ends in binary 11.
void PackSmallest3(const quat& q, uint8_t out[6]) {
    float c[4] = {q.x, q.y, q.z, q.w};
    int dropped = 0;
    for (int i = 1; i < 4; ++i)
        if (std::fabs(c[i]) > std::fabs(c[dropped]))
            dropped = i;
    // The rebuilt component is never negative: store the other hemisphere.
    if (c[dropped] < 0.0f)
        for (float& v : c)
            v = -v;
    uint64_t value = uint64_t(dropped);
    const int shifts[3] = {32, 17, 2};
    for (int i = 0, j = 0; i < 4; ++i) {
        if (i == dropped)
            continue;
        long q15 = std::lround(c[i] / kSmallest3Scale + kSmallest3Offset);
        // A negative or wider number would spill into the neighbouring fields.
        q15 = q15 < 0 ? 0 : q15 > 0x7FFF ? 0x7FFF : q15;
        value |= uint64_t(q15) << shifts[j++];
    }
    for (int b = 0; b < 6; ++b)
        out[b] = uint8_t(value >> (40 - 8 * b));
}

// Packs and unpacks again, so the result carries the quantization error. The six bytes split into
// the top 16 bits and the low 32.
quat StoredRotation(const quat& q, int codec) {
    if (codec != Anim::kACT_Smallest3_48)
        return q;
    uint8_t b[6];
    PackSmallest3(q, b);
    const uint16_t high = uint16_t(b[0] << 8 | b[1]);
    const uint32_t low = uint32_t(b[2]) << 24 | uint32_t(b[3]) << 16 | uint32_t(b[4]) << 8 | b[5];
    return quat::UnpackSmallest3(low, high);
}

vec3 StoredVec3(const vec3& v, int codec) {
    if (codec != Anim::kACT_Half)
        return v;
    return {ClipHalfToFloat(FloatToClipHalf(v.x)), ClipHalfToFloat(FloatToClipHalf(v.y)),
            ClipHalfToFloat(FloatToClipHalf(v.z))};
}

float StoredFloat(float v, int codec) { return codec == Anim::kACT_Half ? ClipHalfToFloat(FloatToClipHalf(v)) : v; }

namespace {

using Bytes = std::vector<uint8_t>;

void PutF32(Bytes& out, float v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}
void PutU16(Bytes& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void SetU16(Bytes& out, size_t at, uint32_t v) { StoreLE(&out[at], uint16_t(v)); }
void SetU32(Bytes& out, size_t at, uint32_t v) { StoreLE(&out[at], v); }
void SetF32(Bytes& out, size_t at, float v) { StoreLE(&out[at], v); }
// Counts from the start of the blob, so alignment holds for blob offsets, not for memory
// addresses.
void Align(Bytes& out, size_t multiple) {
    while (out.size() % multiple != 0)
        out.push_back(0);
}

// One track: its channel (0-3, 4 root rotation, 5 root translation), its
// index, the raw components per frame and the stored entry per frame.
struct Track {
    int channel;
    int index;
    // ChooseKeys measures its errors on these, free of quantization.
    std::vector<std::vector<float>> raw;
    std::vector<Bytes> stored;
};

// Rotations ignore the half codec, and root channels 4 and 5 ignore both packed codecs; these fall
// through to float32.
Bytes StoreEntry(int channel, int codec, const std::vector<float>& c) {
    Bytes out;
    if (channel == kChannelRotation && codec == Anim::kACT_Smallest3_48) {
        out.resize(6);
        PackSmallest3(quat(c[0], c[1], c[2], c[3]), out.data());
    } else if (codec == Anim::kACT_Half && channel != kChannelRotation && channel < 4) {
        for (float v : c)
            PutU16(out, FloatToClipHalf(v));
    } else {
        for (float v : c)
            PutF32(out, v);
    }
    return out;
}

// Interior keys of a track in block frames start .. start + a + 1.
std::vector<bool> ChooseKeys(const Track& track, int start, int a, const EncodeOptions& options) {
    std::vector<bool> keep(size_t(a), false);
    if (options.keepFrame) {
        for (int j = 0; j < a; ++j)
            keep[size_t(j)] = options.keepFrame(start + j + 1);
        return keep;
    }
    const size_t lanes = track.raw[0].size();
    for (;;) {
        float worst = options.tolerance;
        int worstAt = -1;
        int previous = 0;
        for (int f = 1; f <= a; ++f) {
            if (keep[size_t(f - 1)]) {
                previous = f;
                continue;
            }
            int next = f + 1;
            // Without a later key, next stops at a + 1, the first frame of the following block.
            while (next <= a && !keep[size_t(next - 1)])
                ++next;
            const float t = float(f - previous) / float(next - previous);
            const auto& p = track.raw[size_t(start + previous)];
            const auto& n = track.raw[size_t(start + next)];
            const auto& v = track.raw[size_t(start + f)];
            float sign = 1.0f;
            // q and -q are the same rotation, so the next key is flipped into the previous one's
            // hemisphere before blending.
            if (track.channel == kChannelRotation || track.channel == 4) {
                float dot = 0.0f;
                for (size_t l = 0; l < lanes; ++l)
                    dot += p[l] * n[l];
                sign = dot < 0.0f ? -1.0f : 1.0f;
            }
            for (size_t l = 0; l < lanes; ++l) {
                const float error = std::fabs((1.0f - t) * p[l] + t * sign * n[l] - v[l]);
                // An error equal to the tolerance passes, and among equal errors the earliest
                // frame wins.
                if (error > worst) {
                    worst = error;
                    worstAt = f;
                }
            }
        }
        if (worstAt < 0)
            return keep;
        keep[size_t(worstAt - 1)] = true;
    }
}

}  // namespace

std::vector<uint8_t> EncodeClip(const RawClip& raw, const EncodeOptions& options) {
    const int frames = raw.frameCount;
    // The negated comparison also rejects a NaN frame rate.
    if (frames < 2 || raw.jointCount < 0 || raw.jointCount > 255 || raw.floatCount < 0 || raw.floatCount > 255 ||
        !(raw.frameRate > 0.0f))
        return {};
    const int codecs[4] = {options.rotationCodec, options.scaleCodec, options.translationCodec, options.floatCodec};
    // Tracks per channel, constant and animated, in index order.
    std::vector<Track> constant[4], animated[4], roots;
    // An empty list means no track and succeeds; a list of the wrong length fails the whole
    // encode.
    auto add = [&](int channel, int index, const std::vector<std::vector<float>>& values) -> bool {
        if (values.empty())
            return true;
        if (int(values.size()) != frames)
            return false;
        Track track{channel, index, values, {}};
        const int codec = channel < 4 ? codecs[channel] : Anim::kACT_None;
        bool same = true;
        for (const auto& v : values) {
            track.stored.push_back(StoreEntry(channel, codec, v));
            // Compares stored bytes, so raw values that differ but pack to the same entry still
            // count as constant.
            same = same && track.stored.back() == track.stored.front();
        }
        // Roots have no constant array: they go into the blocks even when they never change.
        if (channel >= 4)
            roots.push_back(std::move(track));
        else if (same && options.detectConstant)
            constant[channel].push_back(std::move(track));
        else
            animated[channel].push_back(std::move(track));
        return true;
    };
    auto quats = [](const std::vector<quat>& q) {
        std::vector<std::vector<float>> out;
        for (const quat& v : q)
            out.push_back({v.x, v.y, v.z, v.w});
        return out;
    };
    auto vecs = [](const std::vector<vec3>& q) {
        std::vector<std::vector<float>> out;
        for (const vec3& v : q)
            out.push_back({v.x, v.y, v.z});
        return out;
    };
    for (int j = 0; j < raw.jointCount; ++j) {
        // An outer list shorter than jointCount leaves the remaining joints without that track.
        if ((size_t(j) < raw.rotations.size() && !add(kChannelRotation, j, quats(raw.rotations[size_t(j)]))) ||
            (size_t(j) < raw.scales.size() && !add(kChannelScale, j, vecs(raw.scales[size_t(j)]))) ||
            (size_t(j) < raw.translations.size() && !add(kChannelTranslation, j, vecs(raw.translations[size_t(j)]))))
            return {};
    }
    for (int f = 0; f < raw.floatCount && size_t(f) < raw.floats.size(); ++f) {
        std::vector<std::vector<float>> values;
        for (float v : raw.floats[size_t(f)])
            values.push_back({v});
        if (!add(kChannelFloat, f, values))
            return {};
    }
    if (!add(4, 0, quats(raw.rootRotation)) || !add(5, 0, vecs(raw.rootTranslation)))
        return {};
    // Pointers into roots are taken only after both adds, since a push could move its elements.
    const Track* rootTrack[2] = {nullptr, nullptr};
    for (const Track& t : roots)
        rootTrack[t.channel - 4] = &t;
    size_t entry[6];
    for (int c = 0; c < 4; ++c)
        entry[c] = ClipEntrySize(c, codecs[c]);
    entry[4] = 16;
    entry[5] = 12;

    // Block length: the largest whose worst case fits the 16-bit sizes.
    int a = options.blockFrames - 1;
    // From here on, a is the number of interior frames, one less than the block's intervals. If
    // the loop runs down to a = 0 unchecked, the channels' first values still take at most 256 *
    // (16 + 12 + 12 + 4) = 11264 bytes.
    a = a > kMaxInteriorFrames ? kMaxInteriorFrames : a < 0 ? 0 : a;
    for (; a > 0; --a) {
        // Assumes every interior frame is kept, plus 16 bytes for the closing alignment. With 100
        // animated 16-byte rotations, a = 40 needs 64000 bytes of keys and 1600 of first values,
        // already past 0xFFFF, so a drops further.
        size_t worst = kBlockHeaderSize + 16;
        for (int c = 0; c < 6; ++c) {
            const size_t n = c < 4 ? animated[c].size() : rootTrack[c - 4] != nullptr ? 1 : 0;
            worst += RoundUp4(n) * entry[c] + (n * size_t(a) + 7) / 8 + n * size_t(a) * entry[c];
            if (n * size_t(a) * entry[c] > 0xFFFF)
                worst = 0x10000;
        }
        if (worst <= 0xFFFF)
            break;
    }
    std::vector<int> starts;
    // Neighbouring blocks share a boundary frame: 10 frames with a = 3 start blocks at 0, 4 and 8,
    // and the closing entry is frame 9.
    for (int s = 0; s < frames - 1; s += a + 1)
        starts.push_back(s);
    const int entries = int(starts.size()) + 1;
    starts.push_back(frames - 1);

    Bytes out(kIndexArrays, 0);
    SetF32(out, kDuration, raw.Duration());
    SetF32(out, kFrameRate, raw.frameRate);
    out[kFlags] = uint8_t((rootTrack[0] != nullptr ? kFlagRootRotation : 0) |
                          (rootTrack[1] != nullptr ? kFlagRootTranslation : 0));
    SetU16(out, kJointCount, uint32_t(raw.jointCount));
    SetU16(out, kFloatCount, uint32_t(raw.floatCount));
    SetU16(out, kBlockEntries, uint32_t(entries));
    for (int c = 0; c < 4; ++c) {
        out[kRotationCodec + size_t(c)] = uint8_t(codecs[c]);
        SetU16(out, kTrackCounts + 4 * size_t(c), uint32_t(constant[c].size()));
        SetU16(out, kTrackCounts + 4 * size_t(c) + 2, uint32_t(animated[c].size()));
    }
    // Index arrays, padded by repeating the last real index.
    for (int slot = 0; slot < 8; ++slot) {
        const auto& tracks = slot < 4 ? constant[slot] : animated[slot - 4];
        const size_t padded = PaddedIndexCount(slot & 3, int(tracks.size()));
        for (size_t k = 0; k < padded; ++k)
            PutU16(out, uint16_t(tracks[k < tracks.size() ? k : tracks.size() - 1].index));
    }
    // Offsets count from the header field itself. Call this after Align and before appending the
    // data it points to.
    auto relative = [&](size_t field) { SetU32(out, field, uint32_t(int32_t(out.size()) - int32_t(field))); };
    for (int c = 0; c < 4; ++c) {
        Align(out, 4);
        relative(kConstValuesOffset + 4 * size_t(c));
        const auto& tracks = constant[c];
        // Pads to a multiple of four by repeating the last track's value: 5 tracks write 8
        // entries.
        for (size_t k = 0; k < RoundUp4(tracks.size()); ++k) {
            const Bytes& e = tracks[k < tracks.size() ? k : tracks.size() - 1].stored[0];
            out.insert(out.end(), e.begin(), e.end());
        }
    }
    Align(out, 4);
    relative(kFrameTableOffset);
    // Both tables are reserved now and filled per block below, by position and not by pointer,
    // because out keeps growing.
    const size_t frameTable = out.size();
    out.resize(out.size() + 4 * size_t(entries), 0);
    Align(out, 8);
    relative(kBlockTableOffset);
    const size_t blockTable = out.size();
    out.resize(out.size() + 8 * size_t(entries), 0);
    // The header size is a 16-bit field. Each block entry costs 4 + 8 table bytes, so 5462 entries
    // alone would overflow it.
    if (out.size() > 0xFFFF)
        return {};
    SetU16(out, kHeaderSize, uint32_t(out.size()));

    for (int b = 0; b < entries; ++b) {
        Align(out, 16);
        // The last entry holds only the first values of the final frame, which the block before it
        // interpolates towards.
        const bool sentinel = b + 1 == entries;
        const int start = starts[size_t(b)];
        const int interior = sentinel ? 0 : starts[size_t(b) + 1] - start - 1;
        SetU16(out, frameTable + 4 * size_t(b), uint32_t(start));
        SetU16(out, frameTable + 4 * size_t(b) + 2, uint32_t(interior));
        const size_t blockAt = out.size();
        SetU32(out, blockTable + 8 * size_t(b) + 4, uint32_t(blockAt));
        out.resize(blockAt + kBlockHeaderSize, 0);
        SetU16(out, blockAt + kBlockDataOffset, uint32_t(kBlockHeaderSize));
        // Per section (4 channels, 2 roots): the tracks that store there.
        std::vector<const Track*> sectionTracks[6];
        for (int c = 0; c < 4; ++c)
            for (const Track& t : animated[c])
                sectionTracks[c].push_back(&t);
        for (int r = 0; r < 2; ++r)
            if (rootTrack[r] != nullptr)
                sectionTracks[4 + r].push_back(rootTrack[r]);
        std::vector<std::vector<bool>> keys[6];
        for (int s = 0; s < 6; ++s)
            for (const Track* t : sectionTracks[s])
                keys[s].push_back(sentinel ? std::vector<bool>() : ChooseKeys(*t, start, interior, options));
        // Size fields are 16-bit except for the roots' first values and masks, which get one byte
        // each. That makes those two groups 0x0A bytes long and the key group two bytes longer.
        auto sizeField = [&](int group, int s, size_t bytes) {
            const size_t field =
                blockAt + 0x0A * size_t(group) + (s < 4 ? 2 * size_t(s) : 8 + (group == kKeys ? 2 : 1) * size_t(s - 4));
            if (s < 4 || group == kKeys)
                SetU16(out, field, uint32_t(bytes));
            else
                out[field] = uint8_t(bytes);
        };
        for (int s = 0; s < 6; ++s) {
            const size_t before = out.size();
            const auto& tracks = sectionTracks[s];
            // Only the four channels are padded to four entries; a root is written once.
            const size_t n = s < 4 ? RoundUp4(tracks.size()) : tracks.size();
            for (size_t k = 0; k < n; ++k) {
                const Bytes& e = tracks[k < tracks.size() ? k : tracks.size() - 1]->stored[size_t(start)];
                out.insert(out.end(), e.begin(), e.end());
            }
            sizeField(kFirstValues, s, out.size() - before);
        }
        if (!sentinel) {
            for (int s = 0; s < 6; ++s) {
                // One bit per track and interior frame, highest bit first and without padding
                // between tracks. With 3 interior frames, track 1 and j = 2 give bit 5, which is
                // 0x04 in byte 0.
                const size_t bits = keys[s].size() * size_t(interior);
                Bytes mask((bits + 7) / 8, 0);
                for (size_t k = 0; k < keys[s].size(); ++k)
                    for (int j = 0; j < interior; ++j)
                        if (keys[s][k][size_t(j)]) {
                            const size_t bit = k * size_t(interior) + size_t(j);
                            mask[bit >> 3] |= uint8_t(0x80u >> (bit & 7));
                        }
                out.insert(out.end(), mask.begin(), mask.end());
                sizeField(kMasks, s, mask.size());
            }
            for (int s = 0; s < 6; ++s) {
                const size_t before = out.size();
                // Keys lie track by track, then by frame, in the order of the mask bits; a reader
                // finds a key by counting the bits before it.
                for (size_t k = 0; k < sectionTracks[s].size(); ++k)
                    for (int j = 0; j < interior; ++j)
                        if (keys[s][k][size_t(j)]) {
                            const Bytes& e = sectionTracks[s][k]->stored[size_t(start + j + 1)];
                            out.insert(out.end(), e.begin(), e.end());
                        }
                sizeField(kKeys, s, out.size() - before);
            }
        }
        Align(out, 16);
        if (out.size() - blockAt > 0xFFFF)
            return {};
        // Includes the closing padding, so adding it to the block's start lands exactly on the
        // next block.
        SetU16(out, blockAt + kBlockNextOffset, uint32_t(out.size() - blockAt));
    }
    return out;
}

}  // namespace Yx::animclip
