/*
 * Samples a compressed animation clip in place at a given time, for joint and float tracks or for
 * the root tracks alone. A time becomes a block, a whole frame i and a fraction x inside it; each
 * animated track's bit mask then says which two stored values surround that position, and the
 * decoders blend them. A track's values are the block's first value, its keys, and the first value
 * of the following block as the end value, so both blocks are read. Keys of a channel lie end to
 * end without per-track offsets, so tracks have to be walked in order from the first. Tracks the
 * clip does not list keep whatever the output held before the call.
 */
#include "animation/compressed_clip_sampler.h"

#include <emmintrin.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "animation/compressed_clip_format.h"
#include "core/math_util.h"
#include "core/transform.h"

namespace Yx {

using namespace ClipFormat;

namespace {

// Integer frame differences as floats (a block has at most 63 interior
// frames, so every difference is in 0 .. 64).
constexpr float kFrameFloats[65] = {
    0.0f,  1.0f,  2.0f,  3.0f,  4.0f,  5.0f,  6.0f,  7.0f,  8.0f,  9.0f,  10.0f, 11.0f, 12.0f,
    13.0f, 14.0f, 15.0f, 16.0f, 17.0f, 18.0f, 19.0f, 20.0f, 21.0f, 22.0f, 23.0f, 24.0f, 25.0f,
    26.0f, 27.0f, 28.0f, 29.0f, 30.0f, 31.0f, 32.0f, 33.0f, 34.0f, 35.0f, 36.0f, 37.0f, 38.0f,
    39.0f, 40.0f, 41.0f, 42.0f, 43.0f, 44.0f, 45.0f, 46.0f, 47.0f, 48.0f, 49.0f, 50.0f, 51.0f,
    52.0f, 53.0f, 54.0f, 55.0f, 56.0f, 57.0f, 58.0f, 59.0f, 60.0f, 61.0f, 62.0f, 63.0f, 64.0f,
};

// Above every frame a clip can hold (uint16 first frames plus 64): keeps the
// float-to-int conversion defined for any time.
constexpr float kMaxSampleFrame = 70000.0f;

// Section starts of one block: first values, masks and keys, each for the
// four channels then root rotation and root translation.
struct BlockSections {
    // Slots 0-3 follow the Channel enum, slot 4 is root rotation and slot 5 root translation. With
    // firstValuesOnly the mask and key rows stay uninitialised and must not be read.
    const uint8_t* start[kGroupCount][6];

    explicit BlockSections(const uint8_t* block, bool firstValuesOnly = false) {
        // The sections have no offsets of their own: each one starts where the previous ends, so a
        // start is the running sum of all earlier sizes. Skipping or reordering a section here
        // would shift every later one.
        const uint8_t* p = block + LoadU16(block + kBlockDataOffset);
        const int groups = firstValuesOnly ? 1 : kGroupCount;
        for (int g = 0; g < groups; ++g) {
            // A group's size fields take ten bytes in the first two groups (four uint16, two
            // uint8), so the groups begin at 0x00, 0x0A and 0x14. The key group uses uint16 for
            // its root sizes too and ends at 0x20, where the next-block offset is stored.
            const uint8_t* field = block + 0x0A * size_t(g);
            for (int s = 0; s < 6; ++s) {
                start[g][s] = p;
                size_t bytes;
                if (s < 4)
                    bytes = LoadU16(field + 2 * size_t(s));
                else
                    bytes = g == kKeys ? LoadU16(field + 8 + 2 * size_t(s - 4)) : LoadU8(field + 8 + size_t(s - 4));
                p += bytes;
            }
        }
    }
};

// The 64 mask bits of a bit string from bit `bit` on, first bit as the most
// significant: two big-endian words from the 8-byte aligned address at or
// below the first byte.
inline uint64_t LoadMaskWindow(const uint8_t* section, uint64_t bit) {
    const uint8_t* first = section + (bit >> 3);
    const uint8_t* aligned = first - (reinterpret_cast<uintptr_t>(first) & 7);
    // The shift is 0 to 63: up to 7 whole bytes down to the aligned address, plus the bit inside
    // the byte. For bit 13 of a section on an 8-byte boundary, first is one byte in and the shift
    // is 8 + 5 = 13.
    const unsigned shift = unsigned(first - aligned) * 8 + unsigned(bit & 7);
    const uint64_t high = LoadU64BigEndian(aligned);
    // Besides saving the second load, this keeps the shift below from being by 64, which is
    // undefined for a 64-bit value.
    if (shift == 0)
        return high;
    return (high << shift) | (LoadU64BigEndian(aligned + 8) >> (64 - shift));
}

// Interpolation of one track inside a block: the fraction t between the
// previous and next value, which key (or first or end value) each is, and
// how many keys the track has in the block.
struct TrackStep {
    float span;  // frames from the previous stored value to the position
    // At least 1 for a position with i <= a, because previous is at most i and next at least i +
    // 1; the division by it relies on that.
    float gap;   // frames from the previous to the next stored value
    int before;  // keys before the position: previous = key before - 1
    int keys;    // keys in the block
};

// Sets the n most significant bits, for n from 0 to 64. Zero has its own case because a shift by
// 64 is undefined.
inline uint64_t TopBits(int n) { return n == 0 ? 0 : ~uint64_t(0) << (64 - n); }

// The position's bit masks, made once per channel: interior frames of the
// block, those before the position and those at or after it.
struct StepMasks {
    // A window is 64 bits long but a track owns just the first a of them; what follows belongs to
    // later tracks and is cut off by this mask.
    uint64_t valid;
    // Needs no masking by valid, since i never exceeds a. A key lying exactly on frame i counts as
    // before the position, so it becomes the previous value and the span is then x alone.
    uint64_t before;
    uint64_t after;
    int i;
    int a;
    float x;

    explicit StepMasks(const ClipSamplePosition& at)
        : valid(TopBits(at.a)), before(TopBits(at.i)), after(valid & ~before), i(at.i), a(at.a), x(at.x) {}
};

// Bit 0 from the top stands for interior frame 1, frame 0 is the block's first value and frame a +
// 1 the end value. Take a = 10, i = 4, x = 0.5 and keys at frames 3 and 7: previous is 3, next is
// 7, span 1 + 0.5, gap 4, so the fraction is 0.375, with one key before and two in all.
inline TrackStep StepOf(uint64_t window, const StepMasks& m) {
    const uint64_t before = window & m.before;
    const uint64_t after = window & m.after;
    // Without branches: an empty word counts 64 zeros, which gives 0 for
    // the previous frame and more than a + 1 for the next.
    const int previous = 64 - std::countr_zero(before);
    // Without keys after the position the count is 64 and the sum 65, which the minimum turns into
    // frame a + 1, the end value.
    const int next = Min(std::countl_zero(after) + 1, m.a + 1);
    TrackStep step;
    step.span = kFrameFloats[m.i - previous] + m.x;
    step.gap = kFrameFloats[next - previous];
    step.before = PopCount64(before);
    step.keys = step.before + PopCount64(after);
    return step;
}

// The fraction t between the previous and the next stored value.
inline float FractionOf(const TrackStep& step) { return step.span / step.gap; }

// One animated channel of a block: the sections, the track count and the
// end values of the next block.
struct AnimChannel {
    // One first value per track, at entry k for track k; end is laid out the same way in the
    // following block.
    const uint8_t* first;
    const uint8_t* masks;
    // Keys of all tracks in track order. Where a track's keys begin is known only by adding up the
    // key counts of the tracks before it, hence the cursor that the decoders carry along.
    const uint8_t* keys;
    const uint8_t* end;
    const uint8_t* indices;
    int count;
    // Bytes of one stored value, used as the stride for first values, keys and end values alike.
    size_t entry;
};

// Per-lane values of a group of four tracks: where the previous and next
// value of each lane is, and its fraction. Lanes past the channel's count
// have an empty mask (first and end values); they are computed with the
// group but never written, since their index repeats the last real track's
// and their keyless value would overwrite that track's.
struct GroupSteps {
    const uint8_t* previous[4];
    const uint8_t* next[4];
    __m128 t;
};

// Call it for groups 0, 1, 2 and so on with the same cursor: it enters pointing at the first key
// of the group's first track and leaves pointing past the group's last key. Skipping a group would
// make every later track read another track's keys.
inline void StepGroup(const AnimChannel& ch, const StepMasks& at, int group, const uint8_t*& keyCursor,
                      GroupSteps& out) {
    alignas(16) float span[4], gap[4];
    for (int lane = 0; lane < 4; ++lane) {
        const int k = group * 4 + lane;
        // Masks are packed without padding between tracks, so track k starts at bit k * a: with a
        // = 10, track 3 starts at bit 30, in the middle of a byte. A zero window for a lane past
        // the count also keeps the cursor from moving for it.
        const uint64_t window = k < ch.count ? LoadMaskWindow(ch.masks, uint64_t(k) * uint64_t(at.a)) : 0;
        const TrackStep step = StepOf(window, at);
        span[lane] = step.span;
        gap[lane] = step.gap;
        // With one key before the position and two in the block, previous is key 0 and next is key
        // 1. With no key before, previous is the first value; with every key before, next is the
        // end value.
        out.previous[lane] =
            step.before > 0 ? keyCursor + size_t(step.before - 1) * ch.entry : ch.first + size_t(k) * ch.entry;
        out.next[lane] =
            step.before < step.keys ? keyCursor + size_t(step.before) * ch.entry : ch.end + size_t(k) * ch.entry;
        // Comes after both pointers are taken, as they are relative to this track's first key. It
        // skips all of the track's keys, including those after the position.
        keyCursor += size_t(step.keys) * ch.entry;
    }
    // One division for the four lanes: the same bits as four.
    out.t = _mm_div_ps(_mm_load_ps(span), _mm_load_ps(gap));
}

// (1 - t) * a + t * b lane by lane.
inline __m128 Lerp4(__m128 a, __m128 b, __m128 t) {
    // In this form a fraction of 1 gives exactly b for finite input, so a sample clamped to the
    // end of a block returns the stored value unchanged.
    const __m128 s = _mm_sub_ps(_mm_set1_ps(1.0f), t);
    return _mm_add_ps(_mm_mul_ps(a, s), _mm_mul_ps(b, t));
}

// Takes a in lanes whose mask bits are all ones and b where they are all zeros; a comparison
// result is such a mask.
inline __m128 Select(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }

// The format's sine polynomial, four lanes.
inline __m128 SinPoly4(__m128 s) {
    // Evaluates the terms from the ninth power down to the first in nested form. The inner sum has
    // even powers only, and the final product with s makes the result odd.
    const __m128 s2 = _mm_mul_ps(s, s);
    __m128 p = _mm_add_ps(_mm_set1_ps(-0.000198409f), _mm_mul_ps(s2, _mm_set1_ps(2.7526e-06f)));
    p = _mm_add_ps(_mm_set1_ps(0.0083333319f), _mm_mul_ps(s2, p));
    p = _mm_add_ps(_mm_set1_ps(-0.16666667f), _mm_mul_ps(s2, p));
    p = _mm_add_ps(_mm_set1_ps(1.0f), _mm_mul_ps(s2, p));
    return _mm_mul_ps(s, p);
}

// Float-key spherical interpolation of four quaternions in lane form
// (x, y, z, w arrays): shorter arc, linear weights at |dot| >= 0.999, else
// the format's arc cosine and sine polynomials; not renormalised.
inline void SlerpPoly4(__m128 p[4], __m128 n[4], __m128 t) {
    // Only the sign bit is set in each lane, so an exclusive or with it negates a lane and one
    // with zero leaves it alone. Negating n together with d picks the shorter arc without a
    // branch, as q and -q are the same rotation.
    const __m128 sign = _mm_set1_ps(-0.0f);
    __m128 d =
        _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(p[0], n[0]), _mm_mul_ps(p[1], n[1])), _mm_mul_ps(p[2], n[2])),
                   _mm_mul_ps(p[3], n[3]));
    const __m128 flip = _mm_and_ps(_mm_cmplt_ps(d, _mm_setzero_ps()), sign);
    for (int c = 0; c < 4; ++c)
        n[c] = _mm_xor_ps(n[c], flip);
    d = _mm_xor_ps(d, flip);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 linear = _mm_cmpge_ps(d, _mm_set1_ps(0.999f));
    const __m128 oneMinusD = _mm_sub_ps(one, d);
    // Equals the square root of 1 - d. At d = 1 it is zero times infinity, a NaN, and d slightly
    // above 1 gives a NaN as well; both fall in lanes where the linear mask is set, so the selects
    // below drop them. Removing the linear case would let them through.
    const __m128 root = _mm_mul_ps(oneMinusD, _mm_div_ps(one, _mm_sqrt_ps(oneMinusD)));
    const __m128 d2 = _mm_mul_ps(d, d);
    const __m128 d4 = _mm_mul_ps(d2, d2);
    __m128 poly = _mm_sub_ps(_mm_set1_ps(1.5707963f), _mm_mul_ps(_mm_set1_ps(0.2145988f), d));
    poly = _mm_add_ps(poly, _mm_mul_ps(_mm_set1_ps(0.0889790f), d2));
    poly = _mm_sub_ps(poly, _mm_mul_ps(_mm_set1_ps(0.0501743f), d4));
    // Approximates the arc cosine of d, which is not negative after the flip. At d = 0 the root is
    // 1 and the angle 1.5707963, so t = 0.5 weights both inputs with about 0.7071.
    const __m128 theta = _mm_mul_ps(root, poly);
    const __m128 inv = _mm_div_ps(one, SinPoly4(theta));
    const __m128 s = _mm_sub_ps(one, t);
    const __m128 w0 = Select(linear, s, _mm_mul_ps(SinPoly4(_mm_mul_ps(s, theta)), inv));
    const __m128 w1 = Select(linear, t, _mm_mul_ps(SinPoly4(_mm_mul_ps(t, theta)), inv));
    // The result replaces p. The caller's n has been changed too wherever its sign was flipped.
    for (int c = 0; c < 4; ++c)
        p[c] = _mm_add_ps(_mm_mul_ps(p[c], w0), _mm_mul_ps(n[c], w1));
}

inline quat LoadQuat(const uint8_t* p) { return {LoadF32(p), LoadF32(p + 4), LoadF32(p + 8), LoadF32(p + 12)}; }

// The first two bytes are the high part and the next four the low part: 12 34 56 78 9A BC gives
// high 0x1234 and low 0x56789ABC. The unpacker takes the low part first.
inline quat LoadSmallest3(const uint8_t* p) {
    const uint16_t high = uint16_t(uint16_t(p[0]) << 8 | p[1]);
    const uint32_t low = uint32_t(p[2]) << 24 | uint32_t(p[3]) << 16 | uint32_t(p[4]) << 8 | uint32_t(p[5]);
    return quat::UnpackSmallest3(low, high);
}

// x, y, z of a vector entry (float32 or half) as a lane vector with w = 1.
inline __m128 LoadVec3(const uint8_t* p, bool half) {
    if (half)
        return _mm_setr_ps(ClipHalfToFloat(LoadU16(p)), ClipHalfToFloat(LoadU16(p + 2)),
                           ClipHalfToFloat(LoadU16(p + 4)), 1.0f);
    return _mm_setr_ps(LoadF32(p), LoadF32(p + 4), LoadF32(p + 8), 1.0f);
}

inline float LoadScalar(const uint8_t* p, bool half) { return half ? ClipHalfToFloat(LoadU16(p)) : LoadF32(p); }

inline vec4 ToVec4(__m128 v) {
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    return {f[0], f[1], f[2], 1.0f};
}

// Every channel other than scale maps to translation, so callers must pass one of these two.
inline vec4& VecOf(JointTransform& joint, int channel) {
    return channel == kChannelScale ? joint.scale : joint.translation;
}

// ---- Constant tracks ----

void DecodeConstQuats(const uint8_t* values, const uint8_t* indices, int count, int limit, JointTransform* out) {
    for (int g = 0; g * 4 < count; ++g) {
        for (int lane = 0; lane < 4; ++lane) {
            const int k = g * 4 + lane;
            if (k < count)
                out[IndexAt(indices, size_t(k))].rotation = LoadQuat(values + 16 * size_t(k));
        }
        // Slot 3 of a group exists even when count ends earlier, since the index arrays are padded
        // to a multiple of at least four entries. The limit ends the loop after a group and does
        // not filter single lanes.
        if (IndexAt(indices, size_t(g) * 4 + 3) >= limit)
            return;
    }
}

// Entries are 6 bytes apart and decoded one by one.
void DecodeConstSmallest3(const uint8_t* values, const uint8_t* indices, int count, JointTransform* out) {
    for (int k = 0; k < count; ++k)
        out[IndexAt(indices, size_t(k))].rotation = LoadSmallest3(values + 6 * size_t(k));
}

void DecodeConstVec3(const uint8_t* values, const uint8_t* indices, int count, int limit, bool half, int channel,
                     JointTransform* out) {
    // Three components of 2 or 4 bytes each, without padding.
    const size_t entry = half ? 6 : 12;
    for (int g = 0; g * 4 < count; ++g) {
        for (int lane = 0; lane < 4; ++lane) {
            const int k = g * 4 + lane;
            if (k < count)
                VecOf(out[IndexAt(indices, size_t(k))], channel) = ToVec4(LoadVec3(values + entry * size_t(k), half));
        }
        if (IndexAt(indices, size_t(g) * 4 + 3) >= limit)
            return;
    }
}

void DecodeConstFloats(const uint8_t* values, const uint8_t* indices, int count, int limit, float* out) {
    for (int k = 0; k < count; ++k) {
        const int index = IndexAt(indices, size_t(k));
        out[index] = LoadF32(values + 4 * size_t(k));
        // Tested after the write, so the track whose index equals the limit, the last one wanted,
        // is still stored.
        if (index >= limit)
            return;
    }
}

// Works in passes of eight entries, or four for a short tail, and tests the limit on a pass's
// first index before writing, where DecodeConstFloats tests each index after its write.
void DecodeConstHalfFloats(const uint8_t* values, const uint8_t* indices, int count, int limit, float* out) {
    const int m = Min(count, limit);
    for (int pass = 0; pass < m; pass += 8) {
        if (IndexAt(indices, size_t(pass)) >= limit)
            return;
        const int lanes = pass + 4 < m ? 8 : 4;
        for (int k = pass; k < Min(pass + lanes, count); ++k)
            out[IndexAt(indices, size_t(k))] = ClipHalfToFloat(LoadU16(values + 2 * size_t(k)));
    }
}

// ---- Animated tracks ----

void DecodeAnimQuats(const AnimChannel& ch, const ClipSamplePosition& position, int limit, JointTransform* out) {
    const StepMasks at(position);
    const uint8_t* cursor = ch.keys;
    for (int g = 0; g * 4 < ch.count; ++g) {
        GroupSteps steps;
        StepGroup(ch, at, g, cursor, steps);
        // Unaligned loads, because key positions depend on packed section sizes and key counts.
        // Each load takes one whole 16-byte quaternion.
        __m128 p[4] = {_mm_loadu_ps(reinterpret_cast<const float*>(steps.previous[0])),
                       _mm_loadu_ps(reinterpret_cast<const float*>(steps.previous[1])),
                       _mm_loadu_ps(reinterpret_cast<const float*>(steps.previous[2])),
                       _mm_loadu_ps(reinterpret_cast<const float*>(steps.previous[3]))};
        __m128 n[4] = {_mm_loadu_ps(reinterpret_cast<const float*>(steps.next[0])),
                       _mm_loadu_ps(reinterpret_cast<const float*>(steps.next[1])),
                       _mm_loadu_ps(reinterpret_cast<const float*>(steps.next[2])),
                       _mm_loadu_ps(reinterpret_cast<const float*>(steps.next[3]))};
        // Turns four quaternions into one vector per component, the form SlerpPoly4 works on. The
        // transpose after it turns the result back into one quaternion per lane.
        _MM_TRANSPOSE4_PS(p[0], p[1], p[2], p[3]);
        _MM_TRANSPOSE4_PS(n[0], n[1], n[2], n[3]);
        SlerpPoly4(p, n, steps.t);
        _MM_TRANSPOSE4_PS(p[0], p[1], p[2], p[3]);
        for (int lane = 0; lane < 4 && g * 4 + lane < ch.count; ++lane) {
            alignas(16) float q[4];
            _mm_store_ps(q, p[lane]);
            out[IndexAt(ch.indices, size_t(g) * 4 + size_t(lane))].rotation = {q[0], q[1], q[2], q[3]};
        }
        // Returning here leaves the cursor short of the remaining tracks, which is harmless
        // because it is local to this call.
        if (IndexAt(ch.indices, size_t(g) * 4 + 3) >= limit)
            return;
    }
}

// Goes track by track with quat::Slerp instead of the four-lane polynomial, and repeats the cursor
// rule of StepGroup with a fixed 6-byte entry.
void DecodeAnimSmallest3(const AnimChannel& ch, const ClipSamplePosition& position, int limit, JointTransform* out) {
    const StepMasks at(position);
    const uint8_t* cursor = ch.keys;
    for (int k = 0; k < ch.count; ++k) {
        const TrackStep step = StepOf(LoadMaskWindow(ch.masks, uint64_t(k) * uint64_t(at.a)), at);
        const uint8_t* previous = step.before > 0 ? cursor + 6 * size_t(step.before - 1) : ch.first + 6 * size_t(k);
        const uint8_t* next = step.before < step.keys ? cursor + 6 * size_t(step.before) : ch.end + 6 * size_t(k);
        // Has to follow the two pointer computations above and must run for each track, even one
        // without keys, where it adds nothing.
        cursor += 6 * size_t(step.keys);
        const int index = IndexAt(ch.indices, size_t(k));
        out[index].rotation = quat::Slerp(LoadSmallest3(previous), LoadSmallest3(next), FractionOf(step));
        if (index >= limit)
            return;
    }
}

void DecodeAnimVec3(const AnimChannel& ch, const ClipSamplePosition& position, int limit, bool half, int channel,
                    JointTransform* out) {
    const StepMasks at(position);
    const uint8_t* cursor = ch.keys;
    for (int g = 0; g * 4 < ch.count; ++g) {
        GroupSteps steps;
        StepGroup(ch, at, g, cursor, steps);
        __m128 p[4], n[4];
        for (int lane = 0; lane < 4; ++lane) {
            p[lane] = LoadVec3(steps.previous[lane], half);
            n[lane] = LoadVec3(steps.next[lane], half);
        }
        _MM_TRANSPOSE4_PS(p[0], p[1], p[2], p[3]);
        _MM_TRANSPOSE4_PS(n[0], n[1], n[2], n[3]);
        for (int c = 0; c < 3; ++c)
            p[c] = Lerp4(p[c], n[c], steps.t);
        // The fourth component is set rather than blended, since (1 - t) + t need not round to
        // exactly 1.
        p[3] = _mm_set1_ps(1.0f);
        _MM_TRANSPOSE4_PS(p[0], p[1], p[2], p[3]);
        // Stores four floats from x on, so the target's w becomes 1 along with the new x, y and z.
        for (int lane = 0; lane < 4 && g * 4 + lane < ch.count; ++lane)
            _mm_storeu_ps(&VecOf(out[IndexAt(ch.indices, size_t(g) * 4 + size_t(lane))], channel).x, p[lane]);
        if (IndexAt(ch.indices, size_t(g) * 4 + 3) >= limit)
            return;
    }
}

void DecodeAnimFloats(const AnimChannel& ch, const ClipSamplePosition& position, int limit, bool half, float* out) {
    const StepMasks at(position);
    const uint8_t* cursor = ch.keys;
    for (int g = 0; g * 4 < ch.count; ++g) {
        GroupSteps steps;
        StepGroup(ch, at, g, cursor, steps);
        // Each track is a single number, so the four lanes are already in the form Lerp4 needs and
        // no transpose is required.
        const __m128 p = _mm_setr_ps(LoadScalar(steps.previous[0], half), LoadScalar(steps.previous[1], half),
                                     LoadScalar(steps.previous[2], half), LoadScalar(steps.previous[3], half));
        const __m128 n = _mm_setr_ps(LoadScalar(steps.next[0], half), LoadScalar(steps.next[1], half),
                                     LoadScalar(steps.next[2], half), LoadScalar(steps.next[3], half));
        alignas(16) float v[4];
        _mm_store_ps(v, Lerp4(p, n, steps.t));
        for (int lane = 0; lane < 4 && g * 4 + lane < ch.count; ++lane)
            out[IndexAt(ch.indices, size_t(g) * 4 + size_t(lane))] = v[lane];
        if (IndexAt(ch.indices, size_t(g) * 4 + 3) >= limit)
            return;
    }
}

// Joins the two blocks a channel needs: everything comes from the current block except the end
// values, which are the following block's first values. One channel number serves the header
// counts, the index arrays and the block sections because all keep the same order.
AnimChannel ChannelOf(const ClipHeaderView& clip, const BlockSections& here, const BlockSections& next, int channel) {
    AnimChannel ch;
    ch.first = here.start[kFirstValues][channel];
    ch.masks = here.start[kMasks][channel];
    ch.keys = here.start[kKeys][channel];
    ch.end = next.start[kFirstValues][channel];
    ch.indices = clip.AnimIndices(channel);
    ch.count = clip.AnimCount(channel);
    ch.entry = ClipEntrySize(channel, clip.Codec(channel));
    return ch;
}

// The stored offset is relative to this block's own start, not to the clip, so no block table
// lookup is needed.
const uint8_t* NextBlock(const uint8_t* block) { return block + LoadU16(block + kBlockNextOffset); }

}  // namespace

int FindClipBlock(const uint8_t* header, float frame) {
    const ClipHeaderView clip{header};
    // NaN and negative frames fail the comparison and become 0. The minimum comes before the
    // conversion because a float too large for int makes it undefined. Dropping the fraction does
    // not change the outcome, as first frames are whole numbers.
    const int target = frame >= 0.0f ? int(Min(frame, kMaxSampleFrame)) : 0;
    int lo = 0;
    int hi = clip.BlockEntries() - 1;
    // The last table entry is never returned: it only bounds the search, so two entries or fewer
    // leave block 0 as the sole answer.
    if (hi <= 1)
        return 0;
    // Keeps the answer in lo up to, but not including, hi. With first frames 0, 10, 25, 40 and
    // frame 26.5, target is 26: mid 1 raises lo to 1, mid 2 raises it to 2, and the loop ends with
    // block 2. Frame 90 also ends at 2.
    while (lo + 1 < hi) {
        const int mid = (lo + hi) / 2;
        if (target < clip.FirstFrame(mid))
            hi = mid;
        else
            lo = mid;
    }
    return lo;
}

ClipSamplePosition LocateClipSample(const uint8_t* header, float time) {
    const ClipHeaderView clip{header};
    float f = clip.FrameRate() * time;
    // Written as a negated comparison so that NaN is caught together with negative times and both
    // sample the start of the clip.
    if (!(f >= 0.0f))
        f = 0.0f;
    if (f > kMaxSampleFrame)
        f = kMaxSampleFrame;
    ClipSamplePosition at;
    at.block = FindClipBlock(header, f);
    at.a = clip.InteriorFrames(at.block);
    const float d = f - float(clip.FirstFrame(at.block));
    at.i = int(d);
    at.x = d - std::floor(d);
    // Handles times at or beyond the block's end value. With a = 10, first frame 25 and frame
    // 36.5, d is 11.5 and i would be 11; it becomes 10 with x = 1, which is frame 36, the end
    // value itself. This also upholds i <= a, on which the masks and the frame table depend.
    if (at.i > at.a) {
        at.i = at.a;
        at.x = 1.0f;
    }
    return at;
}

// Both limits are highest indices, one less than the counts, and a null output skips its kind of
// track. The position must have been computed for this very block, since i and a are relative to
// it.
void DecodeClipBlock(const ClipHeaderView& clip, const uint8_t* block, const ClipSamplePosition& at,
                     JointTransform* joints, float* floats, int jointLimit, int floatLimit) {
    const BlockSections here(block);
    // Only the following block's first values serve as end values, so its mask and key sizes are
    // not read.
    const BlockSections next(NextBlock(block), true);
    if (joints != nullptr) {
        for (int c = kChannelRotation; c <= kChannelTranslation; ++c) {
            const int constCount = clip.ConstCount(c);
            const int animCount = clip.AnimCount(c);
            // A channel without tracks is passed over before its codec and offsets are looked at.
            if (constCount == 0 && animCount == 0)
                continue;
            const int codec = clip.Codec(c);
            const uint8_t* values = clip.ConstValues(c);
            const uint8_t* constIndices = clip.ConstIndices(c);
            const AnimChannel ch = ChannelOf(clip, here, next, c);
            // Codec and channel are tested together because the same codec number means a
            // different entry layout for a quaternion and for a vector. A pair without a branch
            // falls through and leaves its joints as they were.
            if (c == kChannelRotation && codec == Anim::kACT_None) {
                DecodeConstQuats(values, constIndices, constCount, jointLimit, joints);
                DecodeAnimQuats(ch, at, jointLimit, joints);
            } else if (c == kChannelRotation && codec == Anim::kACT_Smallest3_48) {
                DecodeConstSmallest3(values, constIndices, constCount, joints);
                DecodeAnimSmallest3(ch, at, jointLimit, joints);
            } else if (c != kChannelRotation && (codec == Anim::kACT_None || codec == Anim::kACT_Half)) {
                const bool half = codec == Anim::kACT_Half;
                DecodeConstVec3(values, constIndices, constCount, jointLimit, half, c, joints);
                DecodeAnimVec3(ch, at, jointLimit, half, c, joints);
            }
        }
    }
    // Float tracks go to their own array and are decoded even when joints is null.
    if (floats != nullptr && (clip.ConstCount(kChannelFloat) != 0 || clip.AnimCount(kChannelFloat) != 0)) {
        const int codec = clip.Codec(kChannelFloat);
        const uint8_t* values = clip.ConstValues(kChannelFloat);
        const uint8_t* constIndices = clip.ConstIndices(kChannelFloat);
        const AnimChannel ch = ChannelOf(clip, here, next, kChannelFloat);
        if (codec == Anim::kACT_None) {
            DecodeConstFloats(values, constIndices, clip.ConstCount(kChannelFloat), floatLimit, floats);
            DecodeAnimFloats(ch, at, floatLimit, false, floats);
        } else if (codec == Anim::kACT_Half) {
            DecodeConstHalfFloats(values, constIndices, clip.ConstCount(kChannelFloat), floatLimit, floats);
            DecodeAnimFloats(ch, at, floatLimit, true, floats);
        }
    }
}

// Each root channel is a single track, found in section slots 4 and 5. Its mask therefore starts
// at bit 0 and its keys at the section start, with no cursor to carry. A channel whose flag is
// clear or whose codec is not kACT_None leaves its part of out untouched.
void DecodeRootBlock(const ClipHeaderView& clip, const uint8_t* block, const ClipSamplePosition& at,
                     JointTransform& out) {
    const BlockSections here(block);
    const BlockSections next(NextBlock(block), true);
    if ((clip.Flags() & kFlagRootRotation) != 0 && clip.RootRotationCodec() == Anim::kACT_None) {
        const TrackStep step = StepOf(LoadMaskWindow(here.start[kMasks][4], 0), StepMasks(at));
        const uint8_t* keys = here.start[kKeys][4];
        const quat previous =
            LoadQuat(step.before > 0 ? keys + 16 * size_t(step.before - 1) : here.start[kFirstValues][4]);
        const quat nextValue =
            LoadQuat(step.before < step.keys ? keys + 16 * size_t(step.before) : next.start[kFirstValues][4]);
        // Uses the scalar quat::Slerp, not the polynomial that DecodeAnimQuats uses for
        // uncompressed joint rotations.
        out.rotation = quat::Slerp(previous, nextValue, FractionOf(step));
    }
    if ((clip.Flags() & kFlagRootTranslation) != 0 && clip.RootTranslationCodec() == Anim::kACT_None) {
        const TrackStep step = StepOf(LoadMaskWindow(here.start[kMasks][5], 0), StepMasks(at));
        const uint8_t* keys = here.start[kKeys][5];
        const __m128 previous =
            LoadVec3(step.before > 0 ? keys + 12 * size_t(step.before - 1) : here.start[kFirstValues][5], false);
        const __m128 nextValue =
            LoadVec3(step.before < step.keys ? keys + 12 * size_t(step.before) : next.start[kFirstValues][5], false);
        const vec4 v = ToVec4(Lerp4(previous, nextValue, _mm_set1_ps(FractionOf(step))));
        // Copies three components only, so w keeps the value it had before the call.
        out.translation.x = v.x;
        out.translation.y = v.y;
        out.translation.z = v.z;
    }
}

// The header and the clip base are separate arguments: fields and index arrays are read through
// header, while base is used only to find a block by its table offset. A block given by the caller
// replaces that lookup and must be the one that holds time, because the position inside it is
// still derived from time.
void SampleCompressedClip(const uint8_t* header, const uint8_t* base, JointTransform* joints, float* floats,
                          int jointCount, int floatCount, float time, const uint8_t* block) {
    // An empty count is treated like a missing array, so below this point a non-null pointer
    // implies a limit of at least 0.
    if (joints == nullptr || jointCount <= 0)
        joints = nullptr;
    if (floats == nullptr || floatCount <= 0)
        floats = nullptr;
    if (joints == nullptr && floats == nullptr)
        return;
    const ClipHeaderView clip{header};
    const ClipSamplePosition at = LocateClipSample(header, time);
    if (block == nullptr)
        block = base + clip.BlockOffset(at.block);
    DecodeClipBlock(clip, block, at, joints, floats, jointCount - 1, floatCount - 1);
}

void SampleCompressedRoot(const uint8_t* header, const uint8_t* base, const uint8_t* block, JointTransform& out,
                          float time) {
    // Done before any early return, so out is a complete transform even when the clip has no root
    // tracks or just one of the two.
    out.SetIdentity();
    const ClipHeaderView clip{header};
    if ((clip.Flags() & (kFlagRootRotation | kFlagRootTranslation)) == 0)
        return;
    const ClipSamplePosition at = LocateClipSample(header, time);
    // Same rule as in SampleCompressedClip: a supplied block has to match time, and base is used
    // only when none is given.
    if (block == nullptr)
        block = base + clip.BlockOffset(at.block);
    DecodeRootBlock(clip, block, at, out);
}

}  // namespace Yx
