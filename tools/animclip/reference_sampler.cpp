/*
 * Decodes a clip at one time by walking its bytes, one track after another. ReferenceSample turns
 * the time into a block, a frame within it and a fraction, then writes constant tracks straight
 * from the header's arrays and animated ones from the two stored values around that frame.
 * Interpolation finds those by counting mask bits, with Section locating each run of data from the
 * block's size fields. Root tracks are stepped over but not output, and a joint channel without a
 * track keeps what the caller put there.
 */
#include "animclip/reference_sampler.h"

#include <cmath>
#include <cstring>

#include "animation/compressed_clip_format.h"
#include "core/transform.h"

namespace Yx::animclip {

using namespace ClipFormat;

namespace {

// Approximates sine near zero; ReferenceSlerpPoly passes it angles from 0 to about pi / 2. The
// order of operations is part of the result, as regrouping would change the rounding.
float SinPoly(float s) {
    const float s2 = s * s;
    return s * (1.0f + s2 * (-0.16666667f + s2 * (0.0083333319f + s2 * (-0.000198409f + s2 * 2.7526e-06f))));
}

// The highest bit comes first: n = 5 reads 0x04 of byte 0.
bool Bit(const uint8_t* bits, size_t n) { return ((bits[n >> 3] >> (7 - (n & 7))) & 1) != 0; }

quat Smallest3(const uint8_t* p) {
    const uint16_t high = uint16_t(p[0] << 8 | p[1]);
    const uint32_t low = uint32_t(p[2]) << 24 | uint32_t(p[3]) << 16 | uint32_t(p[4]) << 8 | p[5];
    return quat::UnpackSmallest3(low, high);
}

float Value(const uint8_t* p, int channel, int codec, int lane) {
    if (codec == Anim::kACT_Half && channel != kChannelRotation && channel < 4)
        return ClipHalfToFloat(LoadU16(p + 2 * size_t(lane)));
    return LoadF32(p + 4 * size_t(lane));
}

// Adds up the sizes of all sections before the wanted one, group by group. The roots' sizes are
// single bytes except in the key group, so both widths must be followed to stay in step.
const uint8_t* Section(const uint8_t* block, int group, int s) {
    const uint8_t* p = block + LoadU16(block + kBlockDataOffset);
    for (int g = 0; g <= group; ++g)
        for (int i = 0; i < 6; ++i) {
            if (g == group && i == s)
                return p;
            const uint8_t* field = block + 0x0A * size_t(g);
            p += i < 4        ? LoadU16(field + 2 * size_t(i))
                 : g == kKeys ? LoadU16(field + 8 + 2 * size_t(i - 4))
                              : LoadU8(field + 8 + size_t(i - 4));
        }
    return p;
}

// Previous and next stored value of track k of a section and the fraction.
struct Pair {
    const uint8_t* previous;
    const uint8_t* next;
    float t;
};

// Finds the stored values around frame i + x of the block. With a = 5, keys at frames 2 and 4, i =
// 3 and x = 0.5, previous is 2, next is 4 and t = 1.5 / 2 = 0.75.
Pair Interpolation(const uint8_t* block, const uint8_t* nextBlock, int s, int k, int a, int i, float x, size_t entry) {
    const uint8_t* masks = Section(block, kMasks, s);
    const uint8_t* keys = Section(block, kKeys, s);
    // Masks have a fixed size per track but keys do not, so the keys of earlier tracks are skipped
    // by counting their set bits.
    for (int e = 0; e < k; ++e)
        for (int j = 0; j < a; ++j)
            if (Bit(masks, size_t(e) * size_t(a) + size_t(j)))
                keys += entry;
    // Frame 0 is the block's first value and a + 1 the next block's, so a track without interior
    // keys blends between those two.
    int previous = 0, next = a + 1, before = 0, total = 0;
    for (int j = 0; j < a; ++j) {
        if (!Bit(masks, size_t(k) * size_t(a) + size_t(j)))
            continue;
        ++total;
        // Bit j stands for frame j + 1, so a key exactly at frame i counts as previous.
        if (j < i) {
            previous = j + 1;
            ++before;
        } else if (next == a + 1) {
            next = j + 1;
        }
    }
    Pair pair;
    pair.t = (float(i - previous) + x) / float(next - previous);
    pair.previous =
        before > 0 ? keys + size_t(before - 1) * entry : Section(block, kFirstValues, s) + size_t(k) * entry;
    pair.next =
        before < total ? keys + size_t(before) * entry : Section(nextBlock, kFirstValues, s) + size_t(k) * entry;
    return pair;
}

}  // namespace

// Flips n into p's hemisphere, then blends with sine weights; the result is not renormalized. For
// d = 0 and t = 0.5 theta is 1.5707963 and both weights come to about 0.7071.
void ReferenceSlerpPoly(const float p[4], const float n[4], float t, float out[4]) {
    float q[4] = {n[0], n[1], n[2], n[3]};
    float d = p[0] * q[0] + p[1] * q[1] + p[2] * q[2] + p[3] * q[3];
    if (d < 0.0f) {
        for (float& v : q)
            v = -v;
        d = -d;
    }
    float w0 = 1.0f - t, w1 = t;
    // Near-parallel inputs keep the linear weights, as the division by the sine of theta would
    // lose precision there.
    if (!(d >= 0.999f)) {
        // Gives the square root of 1 - d through its reciprocal; times the polynomial in d it
        // approximates acos(d).
        const float root = (1.0f - d) * (1.0f / std::sqrt(1.0f - d));
        const float d2 = d * d;
        const float theta = root * (1.5707963f - 0.2145988f * d + 0.0889790f * d2 - 0.0501743f * (d2 * d2));
        const float inv = 1.0f / SinPoly(theta);
        w0 = SinPoly((1.0f - t) * theta) * inv;
        w1 = SinPoly(t * theta) * inv;
    }
    for (int c = 0; c < 4; ++c)
        out[c] = p[c] * w0 + q[c] * w1;
}

void ReferenceSample(const uint8_t* clip, float time, JointTransform* joints, float* floats) {
    const ClipHeaderView view{clip};
    float f = view.FrameRate() * time;
    // Written as a negation so that NaN also becomes frame 0.
    if (!(f >= 0.0f))
        f = 0.0f;
    // Keeps the conversion to int in range and still lies above any 16-bit first frame.
    f = std::fmin(f, 70000.0f);
    int b = 0;
    // Stops at the last real block, since the closing entry has no frames of its own. With first
    // frames 0, 4, 8 and 9, frame 5.5 gives b = 1, i = 1 and x = 0.5.
    while (b + 2 < view.BlockEntries() && int(f) >= view.FirstFrame(b + 1))
        ++b;
    const int a = view.InteriorFrames(b);
    const float d = f - float(view.FirstFrame(b));
    int i = int(d);
    float x = d - std::floor(d);
    // At or past the clip's end this makes t = 1, so the final frame's value is held.
    if (i > a) {
        i = a;
        x = 1.0f;
    }
    const uint8_t* block = clip + view.BlockOffset(b);
    const uint8_t* nextBlock = block + LoadU16(block + kBlockNextOffset);
    for (int c = 0; c < 4; ++c) {
        if ((c < kChannelFloat && joints == nullptr) || (c == kChannelFloat && floats == nullptr))
            continue;
        const int codec = view.Codec(c);
        const size_t entry = ClipEntrySize(c, codec);
        if (entry == 0)
            continue;
        const int lanes = c == kChannelRotation ? 4 : c == kChannelFloat ? 1 : 3;
        // Pass 0 takes the constant tracks, pass 1 the animated ones. The counts are those of the
        // real tracks, so padding entries are not visited.
        for (int pass = 0; pass < 2; ++pass) {
            const int count = pass == 0 ? view.ConstCount(c) : view.AnimCount(c);
            const uint8_t* indices = pass == 0 ? view.ConstIndices(c) : view.AnimIndices(c);
            for (int k = 0; k < count; ++k) {
                const int index = IndexAt(indices, size_t(k));
                float v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
                if (pass == 0) {
                    const uint8_t* p = view.ConstValues(c) + size_t(k) * entry;
                    if (c == kChannelRotation && codec == Anim::kACT_Smallest3_48) {
                        const quat q = Smallest3(p);
                        v[0] = q.x, v[1] = q.y, v[2] = q.z, v[3] = q.w;
                    } else {
                        for (int l = 0; l < lanes; ++l)
                            v[l] = Value(p, c, codec, l);
                    }
                } else {
                    const Pair pair = Interpolation(block, nextBlock, c, k, a, i, x, entry);
                    if (c == kChannelRotation && codec == Anim::kACT_Smallest3_48) {
                        // Packed rotations use quat::Slerp, float32 ones the polynomial below; the
                        // two are not interchangeable if results must match exactly.
                        const quat q = quat::Slerp(Smallest3(pair.previous), Smallest3(pair.next), pair.t);
                        v[0] = q.x, v[1] = q.y, v[2] = q.z, v[3] = q.w;
                    } else if (c == kChannelRotation) {
                        float p[4], n[4];
                        for (int l = 0; l < 4; ++l) {
                            p[l] = Value(pair.previous, c, codec, l);
                            n[l] = Value(pair.next, c, codec, l);
                        }
                        ReferenceSlerpPoly(p, n, pair.t, v);
                    } else {
                        for (int l = 0; l < lanes; ++l)
                            v[l] = (1.0f - pair.t) * Value(pair.previous, c, codec, l) +
                                   pair.t * Value(pair.next, c, codec, l);
                    }
                }
                if (c == kChannelFloat)
                    floats[index] = v[0];
                else if (c == kChannelRotation)
                    joints[index].rotation = quat(v[0], v[1], v[2], v[3]);
                else
                    (c == kChannelScale ? joints[index].scale : joints[index].translation) =
                        vec4(v[0], v[1], v[2], 1.0f);
            }
        }
    }
}

}  // namespace Yx::animclip
