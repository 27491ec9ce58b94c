// Compressed clip sampling beside its peers: the plain scalar reference
// decoder (which must give the same bits), a naive sampler of the same keys
// stored uncompressed, Cal3D's keyframe track where Debian's libcal3d12-dev
// is installed, memcpy of the bytes a sample reads for the memory-bandwidth
// limit, and the block search alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "animation/compressed_clip_format.h"
#include "animation/compressed_clip_sampler.h"
#include "animation/compressed_skeletal_animation.h"
#include "animclip/clip_encoder.h"
#include "animclip/reference_sampler.h"
#include "bench_smoke.h"
#include "core/random_generator.h"
#include "core/transform.h"

#if YX_HAVE_CAL3D
#include <cal3d/corekeyframe.h>
#include <cal3d/coretrack.h>
#endif

namespace Yx {
namespace {

// Synthetic clips are generated from a seed, encoded, and checked against the reference decoder
// before any timing starts, so a sampler that gives wrong bits aborts the run instead of posting a
// speed. MakeCase does this for the sampler rows and hands over the raw keys, the encoded clip and
// the sample times; the naive and Cal3D rows use its raw keys and times. Many builds a large set
// of clips once for the two bandwidth rows. FindClipBlock gets a clip of its own, shaped to have a
// chosen number of blocks.
constexpr float kRate = 30.0f;
constexpr int kFrames = 121;  // four seconds
// Sample times per pass; each case checks its sampler at every one.
const int kTimes = bench::SmokeOr(256, 8);

// Density is a percentage with three values in use: 100 keeps each frame, 25 keeps frames 0, 4, 8
// and so on, and 0 keeps none by this rule. Another value acts like 0.
bool KeepAt(int density, int frame) { return density == 100 || (density == 25 && frame % 4 == 0); }

// The same joint count and seed give the same clip, so rows that differ in codec or density work
// on equal motion.
animclip::RawClip MakeRaw(int joints, uint32_t seed) {
    RandomGenerator rng(seed);
    animclip::RawClip raw;
    raw.frameRate = kRate;
    raw.frameCount = kFrames;
    raw.jointCount = joints;
    for (int j = 0; j < joints; ++j) {
        std::vector<quat> rotations;
        std::vector<vec3> scales, translations;
        // The y part is fixed at 1, so the axis is at least 1 long and the division by its length
        // below cannot hit zero.
        const vec3 axis(rng.FloatInRange(-1.0f, 1.0f), 1.0f, rng.FloatInRange(-1.0f, 1.0f));
        const float speed = rng.FloatInRange(0.5f, 4.0f);
        for (int f = 0; f < kFrames; ++f) {
            const float t = float(f) / kRate;
            rotations.push_back(quat::FromAxisAngle(axis * (1.0f / axis.Length()), speed * t));
            scales.push_back(vec3(1.0f + 0.1f * std::sin(t * speed), 1.0f, 1.0f));
            translations.push_back(vec3(std::sin(t * speed), 0.5f * t, std::cos(t)));
        }
        raw.rotations.push_back(rotations);
        raw.scales.push_back(scales);
        raw.translations.push_back(translations);
    }
    return raw;
}

// The raw keys stay beside the encoded clip because ArcShare and the uncompressed samplers are
// built from them.
struct Case {
    animclip::RawClip raw;
    std::unique_ptr<CompressedSkeletalAnimation> clip;
    std::vector<float> times;
};

Case MakeCase(int rotationCodec, int vectorCodec, int joints, int density, bool randomTimes, uint32_t seed = 1) {
    Case c;
    c.raw = MakeRaw(joints, seed);
    animclip::EncodeOptions options;
    options.rotationCodec = rotationCodec;
    options.scaleCodec = vectorCodec;
    options.translationCodec = vectorCodec;
    options.detectConstant = false;
    options.keepFrame = [density](int frame) { return KeepAt(density, frame); };
    const std::vector<uint8_t> blob = animclip::EncodeClip(c.raw, options);
    c.clip = CompressedSkeletalAnimation::Create(blob.data(), blob.size());
    if (c.clip == nullptr) {
        std::fprintf(stderr, "animation_sampling: the encoder's clip was refused\n");
        std::abort();
    }
    // A fixed seed of its own, so the random times do not depend on the clip's seed and repeat
    // from run to run. The even times stop short of the end: 256 of them over four seconds are
    // 1/64 s apart, the last at 3.984 s.
    RandomGenerator rng(7);
    const float duration = c.raw.Duration();
    for (int i = 0; i < kTimes; ++i)
        c.times.push_back(randomTimes ? rng.FloatInRange(0.0f, duration) : duration * float(i) / float(kTimes));
    // The four-wide decoders must give the scalar reference's bits.
    std::vector<JointTransform> fast(static_cast<size_t>(joints)), plain(static_cast<size_t>(joints));
    for (float time : c.times) {
        c.clip->SamplePose(fast.data(), joints, time, joints + 1);
        animclip::ReferenceSample(c.clip->Data(), time, plain.data(), nullptr);
        // Bits are compared, so even 0 and -0 count as different. Rotations compare all 16 bytes;
        // scale and translation compare 12, which leaves out the fourth component.
        for (int j = 0; j < joints; ++j)
            if (std::memcmp(&fast[size_t(j)].rotation, &plain[size_t(j)].rotation, 16) != 0 ||
                std::memcmp(&fast[size_t(j)].scale, &plain[size_t(j)].scale, 12) != 0 ||
                std::memcmp(&fast[size_t(j)].translation, &plain[size_t(j)].translation, 12) != 0) {
                std::fprintf(stderr, "animation_sampling: the sampler and the reference differ at t=%g joint %d\n",
                             double(time), j);
                std::abort();
            }
    }
    return c;
}

// A rate counter is divided by the elapsed seconds, and the factor 1e-6 turns that into
// microseconds. A million iterations of 64 joints in 0.5 s show as 128.
void SetJointRate(benchmark::State& state, double joints) {
    state.counters["joints/us"] =
        benchmark::Counter(double(state.iterations()) * joints * 1e-6, benchmark::Counter::kIsRate);
}

// Share of the smallest-three interpolations at the case's times whose
// neighbouring stored rotations take quat::Slerp's arc path (|dot| < 0.999).
double ArcShare(const Case& c, int density) {
    const ClipHeaderView view{c.clip->Data()};
    // Frames that begin a block count as stored whatever the density, so the walks below can stop
    // at them too.
    std::vector<bool> starts(kFrames, false);
    for (int b = 0; b < view.BlockEntries(); ++b)
        starts[view.FirstFrame(b)] = true;
    int arc = 0, all = 0;
    for (float time : c.times) {
        const float frame = time * kRate;
        // Walks outwards from the sample to the stored frames around it, with the last frame as
        // the upper stop. At density 25, time 1.55 s is frame 46.5: previous goes back from 46 to
        // 44 and next goes on from 47 to 48, unless a block begins in between.
        int previous = int(frame), next = previous + 1;
        const auto stored = [&](int f) { return starts[size_t(f)] || KeepAt(density, f); };
        while (!stored(previous))
            --previous;
        while (next < kFrames - 1 && !stored(next))
            ++next;
        // A sample right on a stored frame needs no interpolation and is not counted. This must
        // come before the tracks are indexed: at the clip's very end next would be 121, one past
        // the last frame.
        if (float(previous) == frame)
            continue;
        for (const auto& track : c.raw.rotations) {
            // The dot product is taken between the rotations as the codec stores them, since
            // rounding could move a pair across the 0.999 limit. Its absolute value is used
            // because q and -q are the same rotation.
            const quat a = animclip::StoredRotation(track[size_t(previous)], 2);
            const quat b = animclip::StoredRotation(track[size_t(next)], 2);
            ++all;
            arc += std::fabs(quat::Dot(a, b)) < 0.999f ? 1 : 0;
        }
    }
    // With each time on a stored frame nothing was counted, and the share is 0 instead of a
    // division by zero.
    return all > 0 ? double(arc) / all : 0.0;
}

void BM_SampleCompressedClip(benchmark::State& state) {
    const int rotationCodec = int(state.range(0)), vectorCodec = int(state.range(1));
    const int joints = int(state.range(2)), density = int(state.range(3));
    const bool randomTimes = state.range(4) != 0;
    const Case c = MakeCase(rotationCodec, vectorCodec, joints, density, randomTimes);
    std::vector<JointTransform> out(static_cast<size_t>(joints));
    size_t i = 0;
    for (auto _ : state) {
        // The times are used in a cycle, so the loop can run for more iterations than there are
        // times.
        c.clip->SamplePose(out.data(), joints, c.times[i++ % kTimes], joints + 1);
        benchmark::DoNotOptimize(out.data());
    }
    SetJointRate(state, joints);
    // The share helps to read the timing, since the arc path and the near-parallel path of the
    // interpolation differ in cost. It is worked out after the timed loop.
    if (rotationCodec == Anim::kACT_Smallest3_48)
        state.counters["arc_share"] = ArcShare(c, density);
}

void BM_ScalarReference(benchmark::State& state) {
    const int joints = int(state.range(2));
    const Case c = MakeCase(int(state.range(0)), int(state.range(1)), joints, int(state.range(3)), false);
    std::vector<JointTransform> out(static_cast<size_t>(joints));
    size_t i = 0;
    for (auto _ : state) {
        animclip::ReferenceSample(c.clip->Data(), c.times[i++ % kTimes], out.data(), nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    SetJointRate(state, joints);
}

// ---- the naive sampler: per track the key times and values, a binary
// search of the bracketing keys, lerp and normalised lerp.

struct NaiveTrack {
    // The three time lists hold equal values but are separate arrays, so each channel's search
    // reads memory of its own.
    std::vector<float> times, scaleTimes, translationTimes;
    std::vector<quat> rotations;
    std::vector<vec3> scales, translations;
};

std::vector<NaiveTrack> NaiveTracks(const animclip::RawClip& raw, int density) {
    std::vector<NaiveTrack> tracks(size_t(raw.jointCount));
    // The first and last frames are kept at any density, which gives NaiveSearch the two keys it
    // needs. At density 25 the 121 frames leave 31 keys.
    for (int j = 0; j < raw.jointCount; ++j)
        for (int f = 0; f < raw.frameCount; ++f)
            if (f == 0 || f == raw.frameCount - 1 || KeepAt(density, f)) {
                NaiveTrack& t = tracks[size_t(j)];
                t.times.push_back(float(f) / raw.frameRate);
                t.scaleTimes.push_back(t.times.back());
                t.translationTimes.push_back(t.times.back());
                t.rotations.push_back(raw.rotations[size_t(j)][size_t(f)]);
                t.scales.push_back(raw.scales[size_t(j)][size_t(f)]);
                t.translations.push_back(raw.translations[size_t(j)][size_t(f)]);
            }
    return tracks;
}

// The bracketing keys of time and the fraction between them.
size_t NaiveSearch(const std::vector<float>& times, float time, float& t) {
    size_t lo = 0, hi = times.size() - 1;
    // Keeps the sample between lo and hi until they are neighbours, so lo + 1 is a valid key for
    // the caller. With 31 keys and time 1.55 s, mid goes 15, 7, 11, 13, 12 and lo ends at 11,
    // which is frame 44.
    while (lo + 1 < hi) {
        const size_t mid = (lo + hi) / 2;
        (time < times[mid] ? hi : lo) = mid;
    }
    // In that example t is (46.5 - 44) / 4 = 0.625. The clamp holds times outside the track at its
    // first or last key.
    t = std::fmin(1.0f, std::fmax(0.0f, (time - times[lo]) / (times[hi] - times[lo])));
    return lo;
}

// Each channel is a track of its own with its own search, as uncompressed
// data keyed per channel needs.
void NaiveSample(const NaiveTrack& track, float time, JointTransform& out) {
    float t;
    size_t k = NaiveSearch(track.times, time, t);
    // A copy, because it may be negated: with a negative dot product the blend would otherwise go
    // the long way round and could pass close to zero length.
    quat b = track.rotations[k + 1];
    if (quat::Dot(track.rotations[k], b) < 0.0f)
        b = -b;
    quat q = track.rotations[k] * (1.0f - t) + b * t;
    // A linear blend of two unit quaternions is shorter than 1, so it is scaled back to unit
    // length.
    out.rotation = q * (1.0f / q.Length());
    k = NaiveSearch(track.scaleTimes, time, t);
    out.scale = vec4(track.scales[k] * (1.0f - t) + track.scales[k + 1] * t, 1.0f);
    k = NaiveSearch(track.translationTimes, time, t);
    out.translation = vec4(track.translations[k] * (1.0f - t) + track.translations[k + 1] * t, 1.0f);
}

void BM_NaiveSampler(benchmark::State& state) {
    const int joints = int(state.range(0)), density = int(state.range(1));
    // The codec arguments do not affect this row's data, as it samples the raw keys; MakeCase
    // supplies those and the times.
    const Case c = MakeCase(0, 0, joints, density, false);
    const std::vector<NaiveTrack> tracks = NaiveTracks(c.raw, density);
    std::vector<JointTransform> out(static_cast<size_t>(joints));
    size_t i = 0;
    for (auto _ : state) {
        const float time = c.times[i++ % kTimes];
        for (int j = 0; j < joints; ++j)
            NaiveSample(tracks[size_t(j)], time, out[size_t(j)]);
        benchmark::DoNotOptimize(out.data());
    }
    SetJointRate(state, joints);
}

#if YX_HAVE_CAL3D
void BM_Cal3dCoreTrack(benchmark::State& state) {
    const int joints = int(state.range(0)), density = int(state.range(1));
    const Case c = MakeCase(0, 0, joints, density, false);
    const std::vector<NaiveTrack> naive = NaiveTracks(c.raw, density);
    std::vector<std::unique_ptr<CalCoreTrack>> tracks;
    for (const NaiveTrack& t : naive) {
        auto track = std::make_unique<CalCoreTrack>();
        track->create();
        for (size_t k = 0; k < t.times.size(); ++k) {
            // The track takes over the keyframes, and its destroy call after the loop releases
            // them. No scale is set, so this row interpolates two channels per joint where the
            // naive sampler does three.
            auto* key = new CalCoreKeyframe();
            key->create();
            key->setTime(t.times[k]);
            key->setTranslation(CalVector(t.translations[k].x, t.translations[k].y, t.translations[k].z));
            key->setRotation(CalQuaternion(t.rotations[k].x, t.rotations[k].y, t.rotations[k].z, t.rotations[k].w));
            track->addCoreKeyframe(key);
        }
        tracks.push_back(std::move(track));
    }
    CalVector translation;
    CalQuaternion rotation;
    size_t i = 0;
    for (auto _ : state) {
        const float time = c.times[i++ % kTimes];
        for (auto& track : tracks) {
            track->getState(time, translation, rotation);
            benchmark::DoNotOptimize(translation);
            benchmark::DoNotOptimize(rotation);
        }
    }
    SetJointRate(state, joints);
    for (auto& track : tracks)
        track->destroy();
}
#endif

// ---- the memory-bandwidth limit: 2,000 clips in turn (more than the
// last-level cache), bytes of clip data a sample reads (the header region
// and the block) per microsecond, beside memcpy of as many bytes.

const int kManyClips = bench::SmokeOr(2000, 16);
constexpr int kManyClipJoints = 64;

// The three lists run in parallel: entry k of each belongs to clip k, and each clip has one fixed
// sample time.
struct ManyClips {
    std::vector<std::unique_ptr<CompressedSkeletalAnimation>> clips;
    std::vector<size_t> bytesRead;  // per clip, at its sample time
    std::vector<float> times;
};

// Copies of a few encoded clips: what the rows read is each copy's own
// bytes, and encoding and checking 2,000 clips would cost minutes.
constexpr int kManyClipSources = 8;

const ManyClips& Many() {
    static ManyClips many = [] {
        ManyClips m;
        std::vector<Case> sources;
        for (int k = 0; k < kManyClipSources; ++k)
            sources.push_back(MakeCase(0, 0, kManyClipJoints, 25, false, uint32_t(k + 1)));
        RandomGenerator rng(3);
        for (int k = 0; k < kManyClips; ++k) {
            const CompressedSkeletalAnimation& source = *sources[size_t(k % kManyClipSources)].clip;
            m.clips.push_back(CompressedSkeletalAnimation::Create(source.Data(), source.DataSize()));
            const CompressedSkeletalAnimation& clip = *m.clips.back();
            const float time = rng.FloatInRange(0.0f, clip.GetDuration());
            const ClipHeaderView view{clip.Data()};
            // The sample's block is located once here, and its size is the distance between two
            // neighbouring block offsets. The timed loops then only add up ready numbers.
            const int b = LocateClipSample(clip.Data(), time).block;
            m.times.push_back(time);
            m.bytesRead.push_back(view.HeaderSize() + (view.BlockOffset(b + 1) - view.BlockOffset(b)));
        }
        return m;
    }();
    return many;
}

void BM_ManyClipsSampled(benchmark::State& state) {
    const ManyClips& many = Many();
    std::vector<JointTransform> out(kManyClipJoints);
    double bytes = 0;
    size_t k = 0;
    for (auto _ : state) {
        // Going round the whole set means a clip comes back only after all the others were read,
        // by which time a set larger than the cache has pushed it out.
        const size_t at = k++ % kManyClips;
        many.clips[at]->SamplePose(out.data(), kManyClipJoints, many.times[at], kManyClipJoints + 1);
        benchmark::DoNotOptimize(out.data());
        bytes += double(many.bytesRead[at]);
    }
    state.counters["bytes/us"] = benchmark::Counter(bytes * 1e-6, benchmark::Counter::kIsRate);
    SetJointRate(state, kManyClipJoints);
}

void BM_ManyClipsMemcpy(benchmark::State& state) {
    const ManyClips& many = Many();
    std::vector<uint8_t> target(1 << 16);
    double bytes = 0;
    size_t k = 0;
    for (auto _ : state) {
        const size_t at = k++ % kManyClips;
        // Limited to the 64 KiB target, and the counter adds the bytes really copied. The copy is
        // one run from the clip's start, equal in size to the header and block but not necessarily
        // the same block.
        const size_t n = std::min(target.size(), many.bytesRead[at]);
        std::memcpy(target.data(), many.clips[at]->Data(), n);
        benchmark::DoNotOptimize(target.data());
        bytes += double(n);
    }
    state.counters["bytes/us"] = benchmark::Counter(bytes * 1e-6, benchmark::Counter::kIsRate);
}

// ---- the block search alone.

void BM_FindClipBlock(benchmark::State& state) {
    const int blocks = int(state.range(0));
    animclip::RawClip raw;
    raw.frameRate = kRate;
    // With one frame per block, the frame count sets the number of blocks. The single float track
    // keeps the clip small, and the search is what remains to be timed.
    raw.frameCount = blocks + 1;
    raw.floatCount = 1;
    raw.floats.push_back(std::vector<float>(size_t(raw.frameCount), 0.0f));
    // One differing value keeps the track from being constant; detectConstant is left at its
    // default here, unlike in MakeCase.
    raw.floats[0][1] = 1.0f;
    animclip::EncodeOptions options;
    options.blockFrames = 1;
    const std::vector<uint8_t> blob = animclip::EncodeClip(raw, options);
    const auto clip = CompressedSkeletalAnimation::Create(blob.data(), blob.size());
    // The row is labelled by its block count, so a clip with a different number would be timed
    // under a wrong label.
    if (clip == nullptr || ClipHeaderView{clip->Data()}.BlockEntries() != blocks + 1) {
        state.SkipWithError("the encoder did not give the wanted blocks");
        return;
    }
    RandomGenerator rng(5);
    std::vector<float> frames;
    for (int i = 0; i < 1024; ++i)
        frames.push_back(rng.FloatInRange(0.0f, float(blocks)));
    size_t i = 0;
    // The mask wraps the index over the 1024 prepared frames, which works because 1024 is a power
    // of two.
    for (auto _ : state)
        benchmark::DoNotOptimize(FindClipBlock(clip->Data(), frames[i++ & 1023]));
}

// The order of the values must match the state.range indices in BM_SampleCompressedClip. The
// product is 2 * 2 * 4 * 3 * 2 = 96 rows, each of which encodes and checks its own clip.
void SamplingArguments(benchmark::internal::Benchmark* b) {
    for (int rotation : {0, 2})
        for (int vector : {0, 1})
            for (int joints : {16, 64, 128, 255})
                for (int density : {0, 25, 100})
                    for (int randomTimes : {0, 1})
                        b->Args({rotation, vector, joints, density, randomTimes});
    b->ArgNames({"rot", "vec", "joints", "keys%", "random"});
}

BENCHMARK(BM_SampleCompressedClip)->Apply(SamplingArguments)->MinTime(bench::MinTime(0.05));
BENCHMARK(BM_ScalarReference)
    ->ArgsProduct({{0, 2}, {0, 1}, {64}, {25}})
    ->ArgNames({"rot", "vec", "joints", "keys%"})
    ->MinTime(bench::MinTime(0.05));
BENCHMARK(BM_NaiveSampler)
    ->ArgsProduct({{16, 64, 255}, {25, 100}})
    ->ArgNames({"joints", "keys%"})
    ->MinTime(bench::MinTime(0.05));
#if YX_HAVE_CAL3D
BENCHMARK(BM_Cal3dCoreTrack)
    ->ArgsProduct({{16, 64, 255}, {25, 100}})
    ->ArgNames({"joints", "keys%"})
    ->MinTime(bench::MinTime(0.05));
#endif
BENCHMARK(BM_ManyClipsSampled)->MinTime(bench::MinTime(0.2));
BENCHMARK(BM_ManyClipsMemcpy)->MinTime(bench::MinTime(0.2));
// Doubles from 2 to 4096 blocks, twelve rows, which shows how the search time grows with the block
// count.
BENCHMARK(BM_FindClipBlock)->RangeMultiplier(2)->Range(2, 4096);

}  // namespace
}  // namespace Yx
