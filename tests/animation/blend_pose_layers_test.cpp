/*
 * Tests the kernel that blends several weighted layers of sampled joints and float tracks into one
 * pose. A Layer owns the clip and the arrays that its BlendLayerSample points into; Finish pads
 * the arrays and fills the record, and the Blend helper copies the records side by side and calls
 * BlendPoseLayers. The results are checked against direct sampling, against sums worked out by
 * hand, between the vector and scalar paths, and between worker threads and a serial run. The
 * layers have to outlive the blend, since copied records still refer to their arrays.
 */
#include "animation/blend_pose_layers.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "animation/compressed_skeletal_animation.h"
#include "animation/pose_animation.h"
#include "clip_fixtures.h"
#include "core/random_generator.h"
#include "core/task_dispatcher.h"
#include "core/thread_pool.h"
#include "core/thread_scratch_stack.h"
#include "core/transform.h"

namespace Yx {
namespace {

using test::MakeRawClip;
using test::RandomRotation;
using test::SameBits;

// One number sets all three translation components to different values, for example 3 gives (3, 6,
// -3), so swapped components do not go unnoticed.
JointTransform Joint(float tx, const quat& rotation, float scale = 1.0f) {
    JointTransform joint;
    joint.translation = vec4(tx, 2.0f * tx, -tx, 0.0f);
    joint.rotation = rotation;
    joint.scale = vec4(scale, scale, scale, 1.0f);
    return joint;
}

std::vector<JointTransform> RandomPose(RandomGenerator& rng, int count) {
    std::vector<JointTransform> pose(static_cast<size_t>(count));
    for (JointTransform& joint : pose) {
        joint = Joint(rng.FloatInRange(-2.0f, 2.0f), RandomRotation(rng), rng.FloatInRange(0.5f, 1.5f));
        // Replaces the y derived from x with a value of its own; z stays tied to x.
        joint.translation.y = rng.FloatInRange(-1.0f, 1.0f);
    }
    return pose;
}

// A layer's pairs and weights with the builder's padding (zero weights up to
// a multiple of four), kept alive beside the record.
struct Layer {
    // Either this or the pose below owns the data; clip points at the one in use.
    std::unique_ptr<SkeletalAnimation> compressed;
    std::optional<PoseAnimation> pose;
    // For a pose layer this points inside the Layer itself, so a Layer must not be copied or moved
    // after it is set. The helpers hand out a unique_ptr for that reason.
    const SkeletalAnimation* clip = nullptr;
    // Interleaved: element 2p is the track of pair p, element 2p + 1 the joint it drives.
    std::vector<uint8_t> pairs;
    std::vector<float> weights;
    std::vector<uint8_t> floatMap;
    BlendLayerSample sample;

    // Must come after the last change to pairs, weights and floatMap: the record keeps raw
    // pointers into these vectors, and a later push_back could move their storage.
    void Finish(int kind, float time) {
        const int count = int(weights.size());
        // Rounds up to whole groups of four: 6 becomes 8, 61 becomes 64, 255 becomes 256, and 0
        // stays 0.
        const int padded = (count + 3) / 4 * 4;
        uint8_t maxTrack = 0;
        // Only the even elements are tracks. The largest one is searched for, since pairs need not
        // be listed in track order.
        for (int p = 0; p < count; ++p)
            maxTrack = std::max(maxTrack, pairs[size_t(2 * p)]);
        // The added pairs name track 0 and joint 0, both valid indices, and their zero weight
        // keeps them from adding anything to that joint.
        pairs.resize(size_t(2 * padded), 0);
        weights.resize(size_t(padded), 0.0f);
        sample.clip = clip;
        sample.kind = kind;
        sample.pairs = pairs.data();
        sample.weights = weights.data();
        // The count without padding, while the group bound below covers the padded length.
        sample.pairCount = uint8_t(count);
        sample.groupLow = 0;
        // 255 pairs are padded to 256, which would wrap to 0 in eight bits and leave no groups at
        // all; the clamp keeps 255.
        sample.groupHigh = uint8_t(std::min(255, padded));
        sample.rangeTracks = uint8_t(clip->GetTrackCount());
        sample.maxTrack = maxTrack;
        sample.floatMap = floatMap.data();
        sample.floatCount = uint8_t(floatMap.size());
        sample.floatWeight = 1.0f;
        sample.time = time;
        // Last, because it takes the finished record.
        PrepareBlendLayerSample(sample);
    }
};

// A pose layer: track t of the stored pose goes to joint t with weight w[t].
std::unique_ptr<Layer> PoseLayer(const std::vector<JointTransform>& pose, const std::vector<float>& weights) {
    auto layer = std::make_unique<Layer>();
    layer->pose.emplace(int(pose.size()), pose.data());
    layer->clip = &*layer->pose;
    // The number of weights decides the number of pairs, so there must not be more weights than
    // joints in the pose.
    for (size_t t = 0; t < weights.size(); ++t) {
        layer->pairs.push_back(uint8_t(t));
        layer->pairs.push_back(uint8_t(t));
    }
    layer->weights = weights;
    layer->Finish(BlendLayerSample::kPose, 0.0f);
    return layer;
}

// Returns the layer before Finish. The caller adds its pairs, weights or float map and then
// finishes it with a time.
std::unique_ptr<Layer> CompressedLayer(const animclip::RawClip& raw) {
    auto layer = std::make_unique<Layer>();
    const std::vector<uint8_t> blob = animclip::EncodeClip(raw, {});
    EXPECT_FALSE(blob.empty());
    layer->compressed = CompressedSkeletalAnimation::Create(blob.data(), blob.size());
    layer->clip = layer->compressed.get();
    return layer;
}

struct Output {
    std::vector<JointTransform> joints;
    std::vector<float> floats;
};

Output Blend(const std::vector<const BlendLayerSample*>& layers, const std::vector<JointTransform>& reference,
             const float* referenceWeights, int n, int floatCount = 0, BlendPath path = BlendPath::kVector) {
    // The kernel takes one contiguous array of records, while the callers hold theirs in separate
    // layers.
    std::vector<BlendLayerSample> samples;
    for (const BlendLayerSample* layer : layers)
        samples.push_back(*layer);
    Output out;
    out.joints.resize(reference.size());
    // One float more than asked for, and all filled with 7, so that a write past the float count
    // can be detected. It also keeps the array from being empty when no floats are blended.
    out.floats.resize(size_t(floatCount) + 1, 7.0f);
    // The kernel has to hand the thread's scratch stack back as it found it; a leftover chunk
    // shows up as a different count after the call.
    const uint32_t chunks = ThreadScratchStack::Get().ChunkCount();
    BlendPoseLayers(floatCount, out.joints.data(), n, n, int(reference.size()), reference.data(), referenceWeights,
                    out.floats.data(), samples.data(), int(samples.size()), path);
    EXPECT_EQ(ThreadScratchStack::Get().ChunkCount(), chunks);
    return out;
}

// Translation and scale have to match exactly. Only the rotation gets a tolerance, and its sign is
// free because q and -q are the same rotation.
void ExpectSameJoint(const JointTransform& expected, const JointTransform& actual, const char* what) {
    EXPECT_EQ(expected.translation, actual.translation) << what;
    EXPECT_EQ(expected.scale, actual.scale) << what;
    // Against an empty sum either sign is the hemisphere.
    test::ExpectRotationUpToSign(expected.rotation, actual.rotation, 1e-6f, what);
}

TEST(BlendPoseLayers, OneCompressedLayerReproducesTheClipWithReferenceWhereItDoesNotAnimate) {
    // Tracks and joints numbered apart: track t drives joint 7 - t, so the
    // last pair names joint 2 while it needs track 5 decoded.
    test::ClipShape shape;
    shape.joints = 6;
    shape.floats = 0;
    animclip::RawClip raw = MakeRawClip(11, shape);
    // Takes the scale away from track 3 and the translation from track 4, to show that the
    // reference pose stands in for a channel the clip does not have.
    raw.scales[3].clear();
    raw.translations[4].clear();
    auto layer = CompressedLayer(raw);
    for (int t = 0; t < 6; ++t) {
        layer->pairs.push_back(uint8_t(t));
        layer->pairs.push_back(uint8_t(7 - t));
        layer->weights.push_back(1.0f);
    }
    layer->Finish(BlendLayerSample::kCompressed, 0.7f);

    RandomGenerator rng(3);
    const std::vector<JointTransform> reference = RandomPose(rng, 8);
    std::vector<JointTransform> expected(6u);
    // Starts from the reference pose in track order, so that the channels SamplePose has no data
    // for already hold the value the blend should produce.
    for (int t = 0; t < 6; ++t)
        expected[size_t(t)] = reference[size_t(7 - t)];
    layer->clip->SamplePose(expected.data(), 6, 0.7f, 6);
    for (JointTransform& joint : expected)
        joint.rotation = joint.rotation * (1.0f / joint.rotation.Length());  // the kernel renormalises

    const Output out = Blend({&layer->sample}, reference, nullptr, 8);
    for (int t = 0; t < 6; ++t)
        ExpectSameJoint(expected[size_t(t)], out.joints[size_t(7 - t)], "paired joint");
    // Track 3 (joint 4) has no scale track, track 4 (joint 3) no translation.
    EXPECT_EQ(out.joints[4].scale, reference[4].scale);
    EXPECT_EQ(out.joints[3].translation, reference[3].translation);
    // Joints no pair reaches keep zeros and the identity rotation.
    for (int j = 0; j < 2; ++j) {
        EXPECT_EQ(out.joints[size_t(j)].translation, vec4());
        EXPECT_EQ(out.joints[size_t(j)].rotation, quat::Identity());
    }
}

TEST(BlendPoseLayers, WeightsBlendTranslationsAndHemisphereAlignedRotations) {
    const quat qa = quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 0.4f);
    // Negating all four components keeps the rotation but makes the dot product with qa negative.
    // Summed without flipping the sign back, the two would partly cancel.
    const quat qb = -quat::FromAxisAngle(vec3(1.0f, 0.0f, 0.0f), 0.8f);  // far hemisphere
    const std::vector<JointTransform> a = {Joint(1.0f, qa), Joint(3.0f, qa)};
    const std::vector<JointTransform> b = {Joint(5.0f, qb), Joint(-1.0f, qb)};
    const std::vector<JointTransform> reference = {Joint(100.0f, qa), Joint(200.0f, qb)};

    struct Case {
        const char* what;
        float wa, wb;
        std::vector<float> referenceWeights;
        float expectedTx;
        quat expectedRotation;
    };
    // The minus signs are the hemisphere flip written out: qb enters the sum as -qb, and the
    // result is then brought to unit length.
    const quat mixed = quat(0.25f * qa.x - 0.75f * qb.x, 0.25f * qa.y - 0.75f * qb.y, 0.25f * qa.z - 0.75f * qb.z,
                            0.25f * qa.w - 0.75f * qb.w);
    const quat mixedUnit = mixed * (1.0f / mixed.Length());
    // By hand, x is 0.25 * 1 + 0.75 * 5 = 4 in the first case and 0.5 * 1 + 0.5 * 100 = 50.5 in
    // the third. In the second, a layer that did count would add 0.00005 to x; the weight has to
    // exceed the threshold, not just reach it.
    const Case cases[] = {
        {"0.25 and 0.75", 0.25f, 0.75f, {}, 0.25f * 1.0f + 0.75f * 5.0f, mixedUnit},
        {"a weight of exactly 0.00001 adds nothing", 1.0f, 0.00001f, {}, 1.0f, qa},
        {"reference weight", 0.5f, 0.0f, {0.5f, 0.5f}, 0.5f * 1.0f + 0.5f * 100.0f, qa},
    };
    for (const Case& c : cases) {
        auto la = PoseLayer(a, {c.wa, c.wa});
        auto lb = PoseLayer(b, {c.wb, c.wb});
        // Without reference weights a null pointer is passed. The reference translation of 100 is
        // far from the layers' values, so it would stand out if it leaked into the sum.
        const Output out = Blend({&la->sample, &lb->sample}, reference,
                                 c.referenceWeights.empty() ? nullptr : c.referenceWeights.data(), 1);
        EXPECT_FLOAT_EQ(out.joints[0].translation.x, c.expectedTx) << c.what;
        test::ExpectRotationUpToSign(c.expectedRotation, out.joints[0].rotation, 1e-6f, c.what);
        EXPECT_NEAR(out.joints[0].rotation.Length(), 1.0f, 1e-6f) << c.what;
    }
}

TEST(BlendPoseLayers, LargerFloatMagnitudeWinsAndEveryFloatTrackMerges) {
    auto floatClip = [](std::vector<float> values) {
        animclip::RawClip raw;
        raw.frameCount = 2;
        raw.floatCount = int(values.size());
        // Both frames hold the same value, so the sampled result does not depend on time.
        for (float v : values)
            raw.floats.push_back({v, v});
        auto layer = CompressedLayer(raw);
        for (size_t k = 0; k < values.size(); ++k)
            layer->floatMap.push_back(uint8_t(k));
        // There are no pairs or weights here, so the padded length is 0 and the layer contributes
        // floats alone.
        layer->Finish(BlendLayerSample::kCompressed, 0.0f);
        return layer;
    };
    const std::vector<JointTransform> reference(4);
    // Tries both orders: -0.5 has the larger magnitude and must win with its sign intact, whether
    // it arrives first or second.
    for (const auto& order : {std::vector<float>{0.3f, -0.5f}, std::vector<float>{-0.5f, 0.3f}}) {
        auto first = floatClip({order[0]});
        auto second = floatClip({order[1]});
        const Output out = Blend({&first->sample, &second->sample}, reference, nullptr, 4, 1);
        EXPECT_EQ(out.floats[0], -0.5f);
        EXPECT_EQ(out.floats[1], 7.0f);  // beyond the float count: untouched
    }
    // 255 float tracks: the sampler's count is 256, not an 8-bit 0.
    std::vector<float> many;
    // Every track gets its own value, so a track that is skipped or lands in the wrong slot fails
    // at its index.
    for (int k = 0; k < 255; ++k)
        many.push_back(float(k + 1));
    auto wide = floatClip(many);
    const Output out = Blend({&wide->sample}, reference, nullptr, 4, 255);
    for (int k = 0; k < 255; ++k)
        ASSERT_EQ(out.floats[size_t(k)], float(k + 1)) << k;
}

// Joint 1 has weight 0 and there are no reference weights, so its translation of 2 appears neither
// from the layer nor from the reference. The sum stays empty, and the identity replaces a zero
// quaternion that could not be normalised.
TEST(BlendPoseLayers, UnweightedJointGetsTheIdentityRotation) {
    const std::vector<JointTransform> pose = {Joint(1.0f, quat::Identity()), Joint(2.0f, quat::Identity())};
    auto layer = PoseLayer(pose, {1.0f, 0.0f});
    const Output out = Blend({&layer->sample}, pose, nullptr, 2);
    EXPECT_EQ(out.joints[1].rotation, quat::Identity());
    EXPECT_EQ(out.joints[1].translation, vec4());
}

// Random layers of both kinds: the four-wide path gives the scalar path's
// bits, with skipped groups, padded tails and reference weights.
TEST(BlendPoseLayers, FourWidePathMatchesScalarBitForBit) {
    RandomGenerator rng(99);
    for (int layerCount : {1, 2, 4, 8}) {
        // 61 and 255 are not multiples of four and leave a partly filled last group; 255 is also
        // the largest count the eight-bit fields hold.
        for (int joints : {32, 61, 128, 255}) {
            for (bool withReference : {false, true}) {
                // Rounded up to whole groups, for example 61 to 64. Blend sizes its output from
                // this, which leaves room for full groups of four at the end.
                const std::vector<JointTransform> reference = RandomPose(rng, (joints + 3) / 4 * 4);
                std::vector<float> referenceWeights(reference.size());
                for (float& w : referenceWeights)
                    w = rng.UnitFloat() < 0.3f ? 0.0f : rng.UnitFloat();
                std::vector<std::unique_ptr<Layer>> layers;
                for (int l = 0; l < layerCount; ++l) {
                    std::vector<float> weights(static_cast<size_t>(joints));
                    for (int j = 0; j < joints; ++j) {
                        // Turns off every third group of four, starting at a different group from
                        // one layer to the next. Layer 0 skips joints 0 to 3 and 12 to 15, layer 1
                        // joints 4 to 7 and 16 to 19.
                        const bool skippedGroup = (j / 4) % 3 == l % 3;
                        // A skipped group mixes plain zeros with weights exactly at the threshold,
                        // so both ways of not counting are covered.
                        weights[size_t(j)] = skippedGroup ? (j % 2 ? 0.00001f : 0.0f) : rng.UnitFloat();
                    }
                    if (l % 2 == 0) {
                        layers.push_back(PoseLayer(RandomPose(rng, joints), weights));
                    } else {
                        test::ClipShape shape;
                        shape.joints = std::min(joints, 40);
                        shape.floats = 0;
                        shape.frames = 8;
                        auto layer = CompressedLayer(MakeRawClip(uint32_t(l * 31 + joints), shape));
                        for (int t = 0; t < shape.joints; ++t) {
                            layer->pairs.push_back(uint8_t(t));
                            // Joints run backwards from the last one: with 255 joints and 40
                            // tracks the layer drives joints 254 down to 215. The weights are
                            // taken by track, so the skipped groups are groups of pairs, not of
                            // joints.
                            layer->pairs.push_back(uint8_t(joints - 1 - t));
                            layer->weights.push_back(weights[size_t(t)]);
                        }
                        layer->Finish(BlendLayerSample::kCompressed, 0.1f);
                        layers.push_back(std::move(layer));
                    }
                }
                std::vector<const BlendLayerSample*> samples;
                for (const auto& layer : layers)
                    samples.push_back(&layer->sample);
                const float* rw = withReference ? referenceWeights.data() : nullptr;
                const Output vector = Blend(samples, reference, rw, joints, 0, BlendPath::kVector);
                const Output scalar = Blend(samples, reference, rw, joints, 0, BlendPath::kScalar);
                // Compares the whole output, including the joints that only fill up the last
                // group.
                EXPECT_TRUE(
                    SameBits(vector.joints.data(), scalar.joints.data(), vector.joints.size() * sizeof(JointTransform)))
                    << layerCount << " layers, " << joints << " joints, reference " << withReference;
            }
        }
    }
}

// Many skeletons blended on two workers give the bits of a run on this
// thread, and each worker's scratch stack is back where it started.
struct BlendJob {
    std::vector<JointTransform> reference;
    std::vector<std::unique_ptr<Layer>> layers;
    // Copies of the layers' records; they point into layers, which therefore has to live as long
    // as the job.
    std::vector<BlendLayerSample> samples;
    std::vector<JointTransform> out;
    // Written by the thread that runs the job and read by the main thread only after the wait.
    bool scratchRestored = false;
    // Holds the address of this job, so a job must stay where it was built; the list stores
    // unique_ptrs and moves only those.
    TaskInstance<BlendJob> task{this, [](BlendJob* job, TaskDispatcher::ThreadTask*) { job->Run(); }};

    void Run() {
        const uint32_t chunks = ThreadScratchStack::Get().ChunkCount();
        BlendPoseLayers(0, out.data(), int(out.size()), int(out.size()), int(out.size()), reference.data(), nullptr,
                        nullptr, samples.data(), int(samples.size()));
        scratchRestored = ThreadScratchStack::Get().ChunkCount() == chunks;
    }
};

// Zero workers runs the jobs on the calling thread. The fixed seed gives every call the same
// twelve jobs, so two calls can be compared byte for byte.
std::vector<uint8_t> RunBlendJobs(int workers) {
    RandomGenerator rng(5);
    std::vector<std::unique_ptr<BlendJob>> jobs;
    for (int s = 0; s < 12; ++s) {
        auto job = std::make_unique<BlendJob>();
        const int joints = 64;
        job->reference = RandomPose(rng, joints);
        job->out.resize(size_t(joints));
        for (int l = 0; l < 3; ++l) {
            std::vector<float> weights(static_cast<size_t>(joints));
            for (float& w : weights)
                w = rng.UnitFloat();
            job->layers.push_back(PoseLayer(RandomPose(rng, joints), weights));
            job->samples.push_back(job->layers.back()->sample);
        }
        jobs.push_back(std::move(job));
    }
    // Declared before the dispatcher, and so destroyed after it, because the dispatcher is given a
    // pointer to the pool.
    std::unique_ptr<ThreadPool> pool;
    std::unique_ptr<TaskDispatcher> dispatcher;
    if (workers > 0) {
        pool = std::make_unique<ThreadPool>("Anim", workers);
        pool->Start();
        dispatcher = std::make_unique<TaskDispatcher>(1, 0, pool.get(), 2);
        // A job writes only to its own members, so the jobs can run in any order and at the same
        // time without a lock.
        for (auto& job : jobs)
            dispatcher->AddTask(&job->task);
        // The outputs may not be read, nor the jobs destroyed, before this returns.
        dispatcher->Wait(true);
    } else {
        for (auto& job : jobs)
            job->Run();
    }
    std::vector<uint8_t> bits;
    // Collected in job order, so the order in which the workers finish has no influence on the
    // bytes.
    for (auto& job : jobs) {
        EXPECT_TRUE(job->scratchRestored);
        const auto* bytes = reinterpret_cast<const uint8_t*>(job->out.data());
        bits.insert(bits.end(), bytes, bytes + job->out.size() * sizeof(JointTransform));
    }
    return bits;
}

TEST(BlendPoseLayersConcurrency, WorkersGiveTheBitsOfASerialRun) { EXPECT_EQ(RunBlendJobs(2), RunBlendJobs(0)); }

}  // namespace
}  // namespace Yx
