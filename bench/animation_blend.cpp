// The blend kernels beside their peers: the local pose blend's four-wide path
// beside its own scalar path and a naive loop (per joint and layer: weighted
// add, hemisphere test, then normalise), in (layer × joint) per microsecond;
// the memory-bandwidth limit (pose layers of many skeletons in turn beside
// memcpy of the same bytes); root-motion blends per microsecond; and
// uncompressed key sampling per track. Where Debian's libcal3d12-dev is
// installed, Cal3D's per-bone blend and its keyframe track run beside them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "animation/blend_pose_layers.h"
#include "animation/blend_root_motion.h"
#include "animation/compressed_skeletal_animation.h"
#include "animation/pose_animation.h"
#include "animation/uncompressed_skeletal_animation.h"
#include "animclip/clip_encoder.h"
#include "bench_smoke.h"
#include "core/math_util.h"
#include "core/random_generator.h"
#include "core/transform.h"

#if YX_HAVE_CAL3D
#include <cal3d/bone.h>
#include <cal3d/corebone.h>
#include <cal3d/corekeyframe.h>
#include <cal3d/coreskeleton.h>
#include <cal3d/coretrack.h>
#include <cal3d/skeleton.h>
#endif

namespace Yx {
namespace {

// Draws four components from -1 to 1 and scales them to unit length. The scalar part can come out
// negative, so random poses hold quaternions of both hemispheres and the blend's sign test gets
// work on either branch.
quat RandomRotation(RandomGenerator& rng) {
    quat q(rng.FloatInRange(-1.0f, 1.0f), rng.FloatInRange(-1.0f, 1.0f), rng.FloatInRange(-1.0f, 1.0f),
           rng.FloatInRange(-1.0f, 1.0f));
    q.Normalize();
    return q;
}

// Fills count joints in order from the caller's generator, so the same seed and sequence of calls
// give the same poses in one build. Scale is not assigned here and stays as the JointTransform
// constructor leaves it.
std::vector<JointTransform> RandomPose(RandomGenerator& rng, int count) {
    std::vector<JointTransform> pose(static_cast<size_t>(count));
    for (JointTransform& joint : pose) {
        joint.translation = vec4(rng.FloatInRange(-1.0f, 1.0f), rng.FloatInRange(-1.0f, 1.0f), 0.5f, 0.0f);
        joint.rotation = RandomRotation(rng);
    }
    return pose;
}

// One skeleton's pose layers: track j to joint j, weights summing to 1.
struct PoseLayers {
    // The count of real joints. The reference, its weights, the pairs and the output are padded
    // beyond it to a multiple of four.
    int joints;
    std::vector<JointTransform> reference;
    std::vector<float> referenceWeights;
    std::vector<std::vector<JointTransform>> poses;
    std::deque<PoseAnimation> clips;  // stable addresses
    std::vector<uint8_t> pairs;
    std::vector<std::vector<float>> weights;
    std::vector<BlendLayerSample> samples;
    std::vector<JointTransform> out;

    PoseLayers(int layerCount, int jointCount, uint32_t seed) : joints(jointCount) {
        RandomGenerator rng(seed);
        // Rounds up to whole groups of four: 64 stays 64, while 255 gives 258 / 4 * 4 = 256.
        const int padded = (joints + 3) / 4 * 4;
        reference = RandomPose(rng, padded);
        referenceWeights.assign(size_t(padded), 0.1f);
        out.resize(size_t(padded));
        // Two bytes per slot, both naming the same index, since track j drives joint j. Padding
        // slots name 0 instead of an index past the last joint; for 255 joints that is slot 255,
        // and its weight below stays 0.
        for (int j = 0; j < padded; ++j) {
            pairs.push_back(uint8_t(j < joints ? j : 0));
            pairs.push_back(uint8_t(j < joints ? j : 0));
        }
        for (int l = 0; l < layerCount; ++l) {
            poses.push_back(RandomPose(rng, joints));
            // The pointer goes to the inner vector's heap buffer. Growing poses moves the inner
            // vectors but leaves their buffers in place, so pointers handed to earlier clips stay
            // valid.
            clips.emplace_back(joints, poses.back().data());
            std::vector<float> w(size_t(padded), 0.0f);
            // Four layers get 0.225 each, 0.9 in total; the reference pose's 0.1 brings the sum to
            // 1 when it takes part. Entries past the last joint keep weight 0.
            for (int j = 0; j < joints; ++j)
                w[size_t(j)] = 0.9f / float(layerCount);
            weights.push_back(w);
        }
        // The samples hold raw pointers into this object's clips, pairs and weights. Those
        // containers must not be resized once the samples exist, and a copy of the struct would
        // hold samples that still point into the source.
        for (int l = 0; l < layerCount; ++l) {
            BlendLayerSample s;
            s.clip = &clips[size_t(l)];
            s.kind = BlendLayerSample::kPose;
            s.pairs = pairs.data();
            s.weights = weights[size_t(l)].data();
            s.pairCount = uint8_t(joints);
            // A padded count of 256 would wrap to 0 in a byte, so it is capped at 255. The other
            // byte fields take the joint count itself, which therefore must be from 1 to 255.
            s.groupHigh = uint8_t(Min(255, padded));
            s.rangeTracks = uint8_t(joints);
            s.maxTrack = uint8_t(joints - 1);
            // Runs once the fields above are set and before the copy into samples. Code that later
            // changes a sample's clip or kind prepares it again, as BM_CompressedLayers does.
            PrepareBlendLayerSample(s);
            samples.push_back(s);
        }
    }

    // A null weight array leaves the reference pose out, although the pose itself is still passed.
    // The capacity given is the padded size of out, so with 255 joints the last group of four
    // still ends inside the array.
    void Blend(BlendPath path, bool withReference) {
        BlendPoseLayers(0, out.data(), joints, joints, int(out.size()), reference.data(),
                        withReference ? referenceWeights.data() : nullptr, nullptr, samples.data(), int(samples.size()),
                        path);
    }

    // Per joint and layer: weighted add with the hemisphere test, then one
    // normalisation per joint.
    void Naive(bool withReference) {
        for (int j = 0; j < joints; ++j) {
            JointTransform acc;
            // Each layer adds to acc, so the sum has to start empty for each joint.
            JointTransform::Clear(acc);
            for (size_t l = 0; l < poses.size(); ++l) {
                const float w = weights[l][size_t(j)];
                const JointTransform& s = poses[l][size_t(j)];
                acc.translation = acc.translation + s.translation * w;
                acc.scale = acc.scale + s.scale * w;
                // q and -q are the same rotation, so a layer whose quaternion points away from the
                // running sum is added negated; otherwise the two would cancel. With weight 0.225
                // and a dot product of -0.4, the layer is added with -0.225. The test is against
                // the sum so far, so the order of layers can affect the result.
                const float sign = quat::Dot(acc.rotation, s.rotation) < 0.0f ? -w : w;
                acc.rotation = acc.rotation + s.rotation * sign;
            }
            // The reference joins last, with the same sign test against the sum of the layers.
            if (withReference) {
                const JointTransform& s = reference[size_t(j)];
                const float w = referenceWeights[size_t(j)];
                acc.translation = acc.translation + s.translation * w;
                acc.scale = acc.scale + s.scale * w;
                const float sign = quat::Dot(acc.rotation, s.rotation) < 0.0f ? -w : w;
                acc.rotation = acc.rotation + s.rotation * sign;
            }
            // A weighted sum of unit quaternions is in general not of unit length. Translation and
            // scale are left as plain weighted sums.
            acc.rotation.Normalize();
            out[size_t(j)] = acc;
        }
    }
};

// kIsRate divides the counter by the elapsed seconds, and the factor 1e-6 turns that into a rate
// per microsecond: 1000 iterations of 4 layers and 64 joints in 1 ms give 0.256 / 0.001 = 256. The
// reference pose is not counted as a layer.
void SetRate(benchmark::State& state, int layers, int joints) {
    state.counters["layer_joint_per_us"] =
        benchmark::Counter(double(layers) * joints * double(state.iterations()) * 1e-6, benchmark::Counter::kIsRate);
}

// Mode 0 takes the vector path, 1 the scalar path and 2 the naive loop, as the captures below pass
// them. The arguments are layers, joints and whether the reference pose takes part.
void BM_PoseLayers(benchmark::State& state, int mode) {
    const int layers = int(state.range(0));
    const int joints = int(state.range(1));
    const bool withReference = state.range(2) != 0;
    // The fixed seed gives the modes, and the Cal3D peer, the same poses and weights for a given
    // shape.
    PoseLayers p(layers, joints, 1);
    for (auto _ : state) {
        if (mode == 2)
            p.Naive(withReference);
        else
            p.Blend(mode == 0 ? BlendPath::kVector : BlendPath::kScalar, withReference);
        // Letting the pointer escape and then clobbering memory makes the compiler treat the
        // output as read, so the stores of the blend can't be dropped.
        benchmark::DoNotOptimize(p.out.data());
        benchmark::ClobberMemory();
    }
    SetRate(state, layers, joints);
}

// Gives 2 * 4 * 4 = 32 argument sets to each capture. 255 is the largest count that fits the byte
// fields of a sample, and the one size here that is not a multiple of four, so it exercises the
// padding.
void Shapes(benchmark::internal::Benchmark* b) {
    for (int reference : {0, 1})
        for (int layers : {1, 2, 4, 8})
            for (int joints : {32, 64, 128, 255})
                b->Args({layers, joints, reference});
}

BENCHMARK_CAPTURE(BM_PoseLayers, vector, 0)->Apply(Shapes);
BENCHMARK_CAPTURE(BM_PoseLayers, scalar, 1)->Apply(Shapes);
BENCHMARK_CAPTURE(BM_PoseLayers, naive, 2)->Apply(Shapes);

#if YX_HAVE_CAL3D
// Cal3D blending the same layers: blendState per bone and layer, then
// lockState once per layer, as its mixer does for layers of one priority.
void BM_Cal3dPoseLayers(benchmark::State& state) {
    const int layers = int(state.range(0));
    const int joints = int(state.range(1));
    PoseLayers p(layers, joints, 1);
    CalCoreSkeletonPtr core = new CalCoreSkeleton();
    for (int j = 0; j < joints; ++j) {
        auto* bone = new CalCoreBone("j" + std::to_string(j));
        // Without parents the bones form no hierarchy, which matches the local pose blend: layers
        // are mixed per joint and nothing is composed.
        bone->setParentId(-1);
        bone->setCoreSkeleton(core.get());
        core->addCoreBone(bone);
    }
    // The skeleton creates its bones from those of the core skeleton, so the core must have them
    // all by now.
    CalSkeleton skeleton(core.get());
    std::vector<CalBone*>& bones = skeleton.getVectorBone();
    // The layers are converted to Cal3D's types before the timed loop, so the conversion is not
    // measured.
    std::vector<std::vector<CalVector>> translations(static_cast<size_t>(layers));
    std::vector<std::vector<CalQuaternion>> rotations(static_cast<size_t>(layers));
    for (int l = 0; l < layers; ++l)
        for (const JointTransform& t : p.poses[size_t(l)]) {
            translations[size_t(l)].emplace_back(t.translation.x, t.translation.y, t.translation.z);
            rotations[size_t(l)].emplace_back(t.rotation.x, t.rotation.y, t.rotation.z, t.rotation.w);
        }
    for (auto _ : state) {
        // Clears the weights that the bones accumulated; otherwise the layers of this iteration
        // would be mixed into the result of the previous one.
        skeleton.clearState();
        for (int l = 0; l < layers; ++l) {
            const float* w = p.weights[size_t(l)].data();
            for (int j = 0; j < joints; ++j)
                bones[size_t(j)]->blendState(w[j], translations[size_t(l)][size_t(j)], rotations[size_t(l)][size_t(j)]);
        }
        skeleton.lockState();
        benchmark::DoNotOptimize(bones[0]->getRotation());
        benchmark::ClobberMemory();
    }
    SetRate(state, layers, joints);
}
BENCHMARK(BM_Cal3dPoseLayers)->ArgsProduct({{1, 2, 4, 8}, {32, 64, 128, 255}});
#endif

// Compressed layers: the blend with sampling, and the sampling alone, so the
// share spent sampling is their ratio.
void BM_CompressedLayers(benchmark::State& state) {
    const int layers = int(state.range(0));
    const int joints = int(state.range(1));
    const bool samplingOnly = state.range(2) != 0;
    RandomGenerator rng(2);
    animclip::RawClip raw;
    raw.frameRate = 30.0f;
    // 61 frames at 30 per second span 60 intervals, or 2 seconds, so the sample times of 0.3 to
    // 0.6 set below lie inside the clip.
    raw.frameCount = 61;
    raw.jointCount = joints;
    for (int j = 0; j < joints; ++j) {
        std::vector<quat> r;
        std::vector<vec3> s, t;
        const quat q = RandomRotation(rng);
        for (int f = 0; f < raw.frameCount; ++f) {
            // Each frame turns the joint's own random rotation a further 0.05 radians about y, 3
            // radians by frame 60, so the rotation tracks change on each frame while the scales
            // stay constant.
            r.push_back(quat::Multiply(quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 0.05f * float(f)), q));
            s.push_back(vec3(1.0f, 1.0f, 1.0f));
            t.push_back(vec3(0.01f * float(f), float(j), 0.0f));
        }
        raw.rotations.push_back(r);
        raw.scales.push_back(s);
        raw.translations.push_back(t);
    }
    const std::vector<uint8_t> blob = animclip::EncodeClip(raw, {});
    // The blob is declared before the clip, so it is destroyed after it and its bytes stay in
    // place for the clip's whole life.
    const auto clip = CompressedSkeletalAnimation::Create(blob.data(), blob.size());
    // One pose layer supplies the pairs, weights and buffers. Its sample is copied for each
    // compressed layer, so the copies share p's arrays and p must outlive them.
    PoseLayers p(1, joints, 3);
    std::vector<BlendLayerSample> samples(size_t(layers), p.samples[0]);
    for (int l = 0; l < layers; ++l) {
        samples[size_t(l)].clip = clip.get();
        samples[size_t(l)].kind = BlendLayerSample::kCompressed;
        samples[size_t(l)].time = 0.3f + 0.1f * float(l);
        PrepareBlendLayerSample(samples[size_t(l)]);
    }
    std::vector<JointTransform> scratch(static_cast<size_t>(joints) + 8);
    for (auto _ : state) {
        // Both branches use the same clip and the same sample times, so dividing their times gives
        // the share of sampling.
        if (samplingOnly) {
            for (const BlendLayerSample& s : samples)
                clip->SamplePose(scratch.data(), int(scratch.size()), s.time, joints + 1);
        } else {
            BlendPoseLayers(0, p.out.data(), joints, joints, int(p.out.size()), p.reference.data(), nullptr, nullptr,
                            samples.data(), layers);
        }
        benchmark::ClobberMemory();
    }
    SetRate(state, layers, joints);
}
BENCHMARK(BM_CompressedLayers)->ArgsProduct({{1, 4}, {64, 255}, {0, 1}});

// 2,000 skeletons of 4 pose layers of 64 joints blended in turn: more than
// the last-level cache; bytes of layer and output transforms per microsecond.
void BM_Bandwidth(benchmark::State& state) {
    // The full run has 2000 * 5 * 64 = 640,000 transforms counting layers and output, the same
    // number that the memcpy peer copies.
    const int kSkeletons = bench::SmokeOr(2000, 20);
    std::vector<std::unique_ptr<PoseLayers>> all;
    for (int s = 0; s < kSkeletons; ++s)
        all.push_back(std::make_unique<PoseLayers>(4, 64, uint32_t(s)));
    for (auto _ : state)
        for (auto& p : all)
            p->Blend(BlendPath::kVector, false);
    const double bytes = double(kSkeletons) * (4 + 1) * 64 * sizeof(JointTransform);
    state.counters["bytes_per_us"] =
        benchmark::Counter(bytes * double(state.iterations()) * 1e-6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Bandwidth)->Unit(benchmark::kMillisecond);

void BM_BandwidthMemcpy(benchmark::State& state) {
    const size_t bytes = size_t(2000) * 5 * 64 * sizeof(JointTransform);
    // Filling both vectors writes their pages before the timed loop, so first-touch page faults
    // stay out of the measurement.
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.counters["bytes_per_us"] =
        benchmark::Counter(double(bytes) * double(state.iterations()) * 1e-6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BandwidthMemcpy)->Unit(benchmark::kMillisecond);

void BM_RootMotion(benchmark::State& state) {
    const int count = int(state.range(0));
    const int loops = int(state.range(1));
    const BlendPath path = state.range(2) == 0 ? BlendPath::kVector : BlendPath::kScalar;
    animclip::RawClip raw;
    raw.frameRate = 30.0f;
    raw.frameCount = 61;
    for (int f = 0; f < raw.frameCount; ++f) {
        raw.rootRotation.push_back(quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 0.02f * float(f)));
        raw.rootTranslation.push_back(vec3(0.0f, 0.0f, 0.05f * float(f)));
    }
    const std::vector<uint8_t> blob = animclip::EncodeClip(raw, {});
    const auto clip = CompressedSkeletalAnimation::Create(blob.data(), blob.size());
    std::vector<RootMotionSample> samples(static_cast<size_t>(count));
    // The samples share one clip and their weights sum to 1. The span ends at 0.4, before its
    // start at 1.5, and loopEnd is the clip's full length of 60 / 30 = 2 seconds.
    for (RootMotionSample& s : samples) {
        s.clip = clip->Data();
        s.weight = 1.0f / float(count);
        s.timeFrom = 1.5f;
        s.timeTo = 0.4f;
        s.loopEnd = 2.0f;
        s.loops = loops;
        s.rotationShare = 0.8f;
    }
    RootMotionTransform current, motion;
    for (auto _ : state) {
        benchmark::DoNotOptimize(BlendRootMotion(current, motion, samples.data(), count, path));
        benchmark::ClobberMemory();
    }
    // Counts calls, not samples: a call that blends four samples still counts as one.
    state.counters["calls_per_us"] = benchmark::Counter(double(state.iterations()) * 1e-6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RootMotion)->ArgsProduct({{1, 2, 4}, {0, 1, 3}, {0, 1}});

// One track of 121 keys sampled at 256 times.
void BM_UncompressedTrack(benchmark::State& state) {
    UncompressedClipParts parts;
    AnimTrack track;
    // Keys are 1/30 second apart, so key 120 falls at 4.0, the duration set below. The last value
    // of each key is its time.
    for (int k = 0; k < 121; ++k) {
        const float t = float(k) / 30.0f;
        const quat q = quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), t);
        track.rotationKeys.PushBack({q.x, q.y, q.z, q.w, t});
        track.translationKeys.PushBack({t, 0.0f, 1.0f, t});
        track.scaleKeys.PushBack({1.0f, 1.0f, 1.0f, t});
    }
    parts.duration = 4.0f;
    parts.tracks.PushBack(track);
    UncompressedSkeletalAnimation clip(std::move(parts));
    JointTransform out;
    for (auto _ : state) {
        // Steps of 1/64 second from 0 to 3.984375, so there are about two samples per key interval
        // and the end of the clip is not reached.
        for (int i = 0; i < 256; ++i)
            clip.SamplePose(&out, 1, float(i) * (4.0f / 256.0f), 1);
        benchmark::DoNotOptimize(out);
    }
    state.counters["tracks_per_us"] =
        benchmark::Counter(256.0 * double(state.iterations()) * 1e-6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UncompressedTrack);

#if YX_HAVE_CAL3D
// Cal3D's keyframe track over the same 121 keys and times.
void BM_Cal3dTrack(benchmark::State& state) {
    CalCoreTrack track;
    track.create();
    for (int k = 0; k < 121; ++k) {
        const float t = float(k) / 30.0f;
        const quat q = quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), t);
        // One Cal3D keyframe holds translation and rotation under a single time, where AnimTrack
        // above keeps separate key lists. No scale is set, so this peer has less to interpolate.
        auto* key = new CalCoreKeyframe();
        key->create();
        key->setTime(t);
        key->setTranslation(CalVector(t, 0.0f, 1.0f));
        key->setRotation(CalQuaternion(q.x, q.y, q.z, q.w));
        track.addCoreKeyframe(key);
    }
    CalVector translation;
    CalQuaternion rotation;
    for (auto _ : state) {
        for (int i = 0; i < 256; ++i)
            track.getState(float(i) * (4.0f / 256.0f), translation, rotation);
        benchmark::DoNotOptimize(translation);
        benchmark::DoNotOptimize(rotation);
    }
    state.counters["tracks_per_us"] =
        benchmark::Counter(256.0 * double(state.iterations()) * 1e-6, benchmark::Counter::kIsRate);
    // Frees the keyframes allocated above, which the track took over when they were added.
    track.destroy();
}
BENCHMARK(BM_Cal3dTrack);
#endif

}  // namespace
}  // namespace Yx
