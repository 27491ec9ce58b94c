/*
 * Raw clips with known values are encoded to a byte blob, loaded as a clip and sampled, and the
 * results are checked against the raw values, a plain reference decoder or a second sampling path.
 * Outputs are filled with marker values before sampling, so a track the decoder skipped can be
 * told from one it wrote. Later tests call the lower-level functions directly with hand-made
 * headers, addresses, codec values or a separate header copy. Root motion, the write and read
 * path, and sampling from several threads are covered towards the end.
 */
#include "animation/compressed_skeletal_animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "animation/clip_fixtures.h"
#include "animation/compressed_clip_format.h"
#include "animation/compressed_clip_sampler.h"
#include "animclip/clip_encoder.h"
#include "animclip/reference_sampler.h"
#include "core/transform.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using animclip::EncodeClip;
using animclip::EncodeOptions;
using animclip::RawClip;
using test::ClipShape;
using test::MakeRawClip;

// A transform no decoder writes, to see what was left alone.
JointTransform Marker() {
    // The w lanes are filled too, because some tests compare whole transforms byte by byte. The
    // rotation has length 1, so it is a valid rotation and has to be recognised by its exact
    // value.
    JointTransform t;
    t.translation = vec4(-7.0f, -7.0f, -7.0f, -7.0f);
    t.rotation = quat(0.5f, 0.5f, 0.5f, 0.5f);
    t.scale = vec4(-3.0f, -3.0f, -3.0f, -3.0f);
    return t;
}

// The blob is destroyed on return while the clip lives on, so this relies on Create not keeping a
// pointer into the caller's bytes. An ASSERT cannot be used in a function that returns a value,
// hence the EXPECT here and the null check that callers make themselves.
std::unique_ptr<CompressedSkeletalAnimation> MakeClip(const RawClip& raw, const EncodeOptions& options) {
    const std::vector<uint8_t> blob = EncodeClip(raw, options);
    EXPECT_FALSE(blob.empty());
    return CompressedSkeletalAnimation::Create(blob.data(), blob.size());
}

// One sampled pose: joints are indexed by joint track and floats by float track, the same indices
// as in the raw clip.
struct Samples {
    std::vector<JointTransform> joints;
    std::vector<float> floats;
};

Samples SampleAll(const CompressedSkeletalAnimation& clip, float time) {
    // Both arrays are exactly as long as the track counts, since their sizes are passed as the
    // capacity. A float still at -99 after the call was not written.
    Samples s{std::vector<JointTransform>(size_t(clip.GetTrackCount()), Marker()),
              std::vector<float>(size_t(clip.GetFloatTrackCount()), -99.0f)};
    // n + 1: decoding may stop once indices reach n - 1.
    clip.SamplePose(s.joints.data(), int(s.joints.size()), time, clip.GetTrackCount() + 1);
    clip.SampleFloatTracks(s.floats.data(), int(s.floats.size()), time, clip.GetFloatTrackCount() + 1);
    return s;
}

// The fill is the same as in SampleAll, so anything neither decoder writes compares equal. The
// reference decoder receives no capacity, which makes the array sizes a precondition here.
Samples ReferenceAll(const CompressedSkeletalAnimation& clip, float time) {
    Samples s{std::vector<JointTransform>(size_t(clip.GetTrackCount()), Marker()),
              std::vector<float>(size_t(clip.GetFloatTrackCount()), -99.0f)};
    animclip::ReferenceSample(clip.Data(), time, s.joints.data(), s.floats.data());
    return s;
}

// Bits are compared rather than values, so 0 and -0 count as different and a NaN can match an
// identical NaN. Loop bounds come from a, so b must hold at least as many tracks.
void ExpectSameBits(const Samples& a, const Samples& b, const std::string& what) {
    for (size_t j = 0; j < a.joints.size(); ++j) {
        EXPECT_TRUE(test::SameBits(&a.joints[j].rotation, &b.joints[j].rotation, 16)) << what << " rotation " << j;
        // Twelve bytes cover x, y and z; the w lane of scale and translation is not part of this
        // comparison.
        EXPECT_TRUE(test::SameBits(&a.joints[j].scale, &b.joints[j].scale, 12)) << what << " scale " << j;
        EXPECT_TRUE(test::SameBits(&a.joints[j].translation, &b.joints[j].translation, 12))
            << what << " translation " << j;
    }
    for (size_t f = 0; f < a.floats.size(); ++f)
        EXPECT_TRUE(test::SameBits(&a.floats[f], &b.floats[f], 4)) << what << " float " << f;
}

// Every codec pair and root flag set: at the frames the encoder stored the
// samples are the stored values, and everywhere the four-wide sampler gives
// the plain reference decoder's bits.
TEST(CompressedSkeletalAnimation, RoundTripEveryCodecPairAndRootFlags) {
    uint32_t seed = 11;
    // The loops give 2 * 2 * 2 * 2 * 4 = 64 clips, each from its own seed, so every combination
    // runs on different data.
    for (int rotation : {0, 2})
        for (int scale : {0, 1})
            for (int translation : {0, 1})
                for (int floatCodec : {0, 1})
                    for (int flags : {0, 2, 4, 6}) {
                        ClipShape shape;
                        // Bit 2 asks for a root translation track and bit 4 for a root rotation
                        // track: flags 6 gives both and flags 0 neither.
                        shape.rootTranslation = (flags & 2) != 0;
                        shape.rootRotation = (flags & 4) != 0;
                        const RawClip raw = MakeRawClip(++seed, shape);
                        EncodeOptions options;
                        options.rotationCodec = rotation;
                        options.scaleCodec = scale;
                        options.translationCodec = translation;
                        options.floatCodec = floatCodec;
                        options.blockFrames = 32;
                        // Frames 32, 64 and 79 are not multiples of 3, so they are stored purely
                        // because a block begins or the clip ends there. That lets the loop below
                        // check both reasons for a stored frame.
                        options.keepFrame = [](int frame) { return frame % 3 == 0; };
                        const auto clip = MakeClip(raw, options);
                        ASSERT_NE(clip, nullptr);
                        const std::string what = "codecs " + std::to_string(rotation) + std::to_string(scale) +
                                                 std::to_string(translation) + std::to_string(floatCodec) + " flags " +
                                                 std::to_string(flags);
                        // Either root track alone is enough for the clip to report root motion.
                        EXPECT_EQ(clip->HasRootMotion(), flags != 0) << what;
                        // Stored frames: every third, and the block ends (0, 32, 64, 79).
                        for (int frame : {0, 3, 30, 32, 33, 63, 64, 78, 79}) {
                            const float time = float(frame) / raw.frameRate;
                            const Samples s = SampleAll(*clip, time);
                            for (int j = 0; j < raw.jointCount; ++j) {
                                const JointTransform& got = s.joints[size_t(j)];
                                // The raw value is first passed through the codec, so precision
                                // lost in storage is not counted as a decoding error. Rotations
                                // need a tolerance and may come back with the opposite sign, which
                                // is the same rotation; scale, translation and floats must match
                                // exactly.
                                test::ExpectRotationUpToSign(
                                    animclip::StoredRotation(raw.rotations[size_t(j)][size_t(frame)], rotation),
                                    got.rotation, 2e-6f, what.c_str());
                                const vec3 sc = animclip::StoredVec3(raw.scales[size_t(j)][size_t(frame)], scale);
                                const vec3 tr =
                                    animclip::StoredVec3(raw.translations[size_t(j)][size_t(frame)], translation);
                                EXPECT_EQ(got.scale.xyz(), sc) << what << " frame " << frame;
                                EXPECT_EQ(got.translation.xyz(), tr) << what << " frame " << frame;
                            }
                            for (int f = 0; f < raw.floatCount; ++f)
                                EXPECT_EQ(s.floats[size_t(f)],
                                          animclip::StoredFloat(raw.floats[size_t(f)][size_t(frame)], floatCodec))
                                    << what << " frame " << frame;
                            JointTransform root;
                            clip->SampleRoot(root, time);
                            // A root track that is absent must still give a defined result:
                            // identity for rotation, and zero in all four lanes for translation.
                            // Root translation is compared with the raw value directly, without a
                            // codec step.
                            if (shape.rootRotation)
                                test::ExpectRotationUpToSign(raw.rootRotation[size_t(frame)], root.rotation, 2e-6f,
                                                             what.c_str());
                            else
                                EXPECT_EQ(root.rotation, quat::Identity());
                            if (shape.rootTranslation)
                                EXPECT_EQ(root.translation.xyz(), raw.rootTranslation[size_t(frame)]) << what;
                            else
                                EXPECT_EQ(root.translation, vec4());
                        }
                        // The step of 0.0123 s lands mostly between frames, and the range starts
                        // before 0 and runs past the end, so interpolation and clamping are both
                        // compared with the reference.
                        for (float time = -0.1f; time < raw.Duration() + 0.2f; time += 0.0123f)
                            ExpectSameBits(SampleAll(*clip, time), ReferenceAll(*clip, time),
                                           what + " t=" + std::to_string(time));
                    }
}

// The encoder's own choices: still tracks become constant tracks, and keys
// chosen by tolerance keep every frame within it.
TEST(CompressedSkeletalAnimation, EncoderKeysFollowTheTolerance) {
    // No keepFrame is given, which leaves the choice of keys to the tolerance. The default shape
    // supplies the still tracks counted below: two rotations and one float.
    const RawClip raw = MakeRawClip(31, ClipShape{});
    EncodeOptions options;
    options.tolerance = 0.002f;
    const auto clip = MakeClip(raw, options);
    ASSERT_NE(clip, nullptr);
    const ClipHeaderView view{clip->Data()};
    EXPECT_EQ(view.ConstCount(ClipFormat::kChannelRotation), 2);
    EXPECT_EQ(view.ConstCount(ClipFormat::kChannelFloat), 1);
    EXPECT_LT(clip->DataSize(), EncodeClip(raw, EncodeOptions{}).size()) << "fewer keys than frames";
    for (int frame = 0; frame < raw.frameCount; ++frame) {
        const Samples s = SampleAll(*clip, float(frame) / raw.frameRate);
        for (int j = 0; j < raw.jointCount; ++j) {
            // The bound is the encoder's 0.002 plus 0.0001 for float rounding. Every frame is
            // visited, including those that have no key and are rebuilt by interpolation.
            EXPECT_NEAR(s.joints[size_t(j)].translation.x, raw.translations[size_t(j)][size_t(frame)].x, 0.0021f);
            EXPECT_NEAR(s.joints[size_t(j)].scale.y, raw.scales[size_t(j)][size_t(frame)].y, 0.0021f);
        }
        for (int f = 0; f < raw.floatCount; ++f)
            EXPECT_NEAR(s.floats[size_t(f)], raw.floats[size_t(f)][size_t(frame)], 0.0021f);
    }
}

// Between stored values a vector follows (1 - t) a + t b with t measured
// from the previous to the next stored frame, across a block with no keys
// (an empty mask), a = 0 blocks and a clip of a single block.
TEST(CompressedSkeletalAnimation, InterpolatesBetweenStoredValuesInEveryBlockShape) {
    // The entries field is the expected length of the block table: one entry per block start plus
    // one for the last frame. For 40 frames in blocks of 16 these are 0, 16, 32 and 39, so 4.
    struct Case {
        const char* name;
        int frames;
        int blockFrames;
        bool keepNone;
        int entries;
    };
    const Case cases[] = {
        {"single block (two table entries)", 20, 64, false, 2},
        {"a = 0 blocks", 5, 1, true, 5},
        {"empty masks", 40, 16, true, 4},
    };
    for (const Case& c : cases) {
        ClipShape shape;
        shape.frames = c.frames;
        shape.someConstant = false;
        const RawClip raw = MakeRawClip(7, shape);
        EncodeOptions options;
        options.blockFrames = c.blockFrames;
        // Refusing every frame still leaves the block starts and the last frame stored, so each
        // block has no keys of its own between its ends.
        if (c.keepNone)
            options.keepFrame = [](int) { return false; };
        else
            options.keepFrame = [](int frame) { return frame % 5 == 0; };
        const auto clip = MakeClip(raw, options);
        ASSERT_NE(clip, nullptr) << c.name;
        EXPECT_EQ(ClipHeaderView{clip->Data()}.BlockEntries(), c.entries) << c.name;
        // Stored frames of this layout.
        std::vector<int> stored;
        // The list repeats the encoder's layout rule, and the expected values depend on it. The
        // single block of 20 frames gives 0, 5, 10, 15, 19; the 40-frame case gives 0, 16, 32, 39.
        for (int f = 0; f < c.frames; ++f)
            if (f % c.blockFrames == 0 || f == c.frames - 1 || (!c.keepNone && f % 5 == 0))
                stored.push_back(f);
        for (size_t s = 0; s + 1 < stored.size(); ++s) {
            const int f0 = stored[s], f1 = stored[s + 1];
            for (float x : {0.25f, 0.5f}) {
                // Between stored frames 32 and 39 with x = 0.5 the sample is at frame 35.5 and t =
                // 3.5 / 7 = 0.5. Dividing by the true gap matters because the last gap is often
                // shorter than the others.
                const float frame = float(f0) + x * float(f1 - f0);
                const Samples got = SampleAll(*clip, frame / raw.frameRate);
                const float t = (frame - float(f0)) / float(f1 - f0);
                const vec3 a = raw.translations[2][size_t(f0)], b = raw.translations[2][size_t(f1)];
                EXPECT_NEAR(got.joints[2].translation.x, (1.0f - t) * a.x + t * b.x, 1e-5f) << c.name << " " << frame;
                EXPECT_NEAR(got.joints[2].translation.y, (1.0f - t) * a.y + t * b.y, 1e-5f) << c.name << " " << frame;
                const float fa = raw.floats[0][size_t(f0)], fb = raw.floats[0][size_t(f1)];
                EXPECT_NEAR(got.floats[0], (1.0f - t) * fa + t * fb, 1e-5f) << c.name << " " << frame;
            }
        }
    }
}

TEST(CompressedSkeletalAnimation, TimesOutsideTheClipClampToItsEnds) {
    const RawClip raw = MakeRawClip(3, ClipShape{});
    EncodeOptions options;
    // With the default 80 frames the last one is 79, which is odd. It is therefore stored as the
    // clip's end and not by this rule, and the final check relies on that.
    options.keepFrame = [](int frame) { return frame % 2 == 0; };
    const auto clip = MakeClip(raw, options);
    ASSERT_NE(clip, nullptr);
    ExpectSameBits(SampleAll(*clip, -1.0f), SampleAll(*clip, 0.0f), "before 0");
    // Every ordered comparison with NaN is false, so the clamp has to be arranged so that a failed
    // comparison leads to time 0.
    ExpectSameBits(SampleAll(*clip, NAN), SampleAll(*clip, 0.0f), "NaN");
    const Samples late = SampleAll(*clip, raw.Duration() + 5.0f);
    // Converting a float this large, or infinity, to an integer frame is undefined in C++, so the
    // time has to be clamped before any such conversion.
    ExpectSameBits(late, SampleAll(*clip, 1e30f), "far past the end");
    ExpectSameBits(late, SampleAll(*clip, INFINITY), "infinity");
    // Past the end the sample is the last stored frame itself, not a blend near it, so equality is
    // exact.
    for (int j = 0; j < raw.jointCount; ++j)
        EXPECT_EQ(late.joints[size_t(j)].translation.xyz(), raw.translations[size_t(j)].back());
}

// Counts limit decoding by groups; joints the call leaves alone keep the
// caller's values; a rotation codec the sampler does not decode leaves every
// rotation alone.
TEST(CompressedSkeletalAnimation, CountsAndUndecodedCodecsLeaveTracksAlone) {
    ClipShape shape;
    shape.joints = 4;
    shape.floats = 8;
    shape.someConstant = false;
    const RawClip raw = MakeRawClip(5, shape);
    {
        const auto clip = MakeClip(raw, EncodeOptions{});
        ASSERT_NE(clip, nullptr);
        std::vector<JointTransform> joints(4, Marker());
        std::vector<float> floats(8, -99.0f);
        // Joint count 0 must leave all four joints alone. Float count 3 is rounded up to one group
        // of four, so floats 0 to 3 are written although float 3 was not asked for, and 4 to 7
        // keep -99.
        SampleCompressedClip(clip->Data(), clip->Data(), joints.data(), floats.data(), 0, 3, 0.5f);
        // The loop proves that the joints are all alike, and the line after it that the first
        // still holds the marker's translation.x; the two checks work together.
        for (const JointTransform& j : joints)
            EXPECT_TRUE(test::SameBits(&j, &joints[0], sizeof(j))) << "joints untouched";
        EXPECT_EQ(joints[0].translation.x, -7.0f);
        for (int f = 0; f < 4; ++f)
            EXPECT_NE(floats[size_t(f)], -99.0f) << "group of float " << f;
        for (int f = 4; f < 8; ++f)
            EXPECT_EQ(floats[size_t(f)], -99.0f) << "float " << f << " past the group";
        // The arrays hold just 4 and 8 entries, so a count of 256 has to be limited by the clip's
        // own track counts.
        SampleCompressedClip(clip->Data(), clip->Data(), joints.data(), floats.data(), 256, 256, 0.5f);
        EXPECT_NE(floats[7], -99.0f) << "a count of 256 asks for every track";
    }
    EncodeOptions rotationHalf;
    rotationHalf.rotationCodec = Anim::kACT_Half;
    const auto clip = MakeClip(raw, rotationHalf);
    ASSERT_NE(clip, nullptr);
    const Samples s = SampleAll(*clip, 0.5f);
    // Translation must have changed while rotation did not: an undecoded rotation codec skips its
    // own channel and does not stop the rest of the pose.
    for (const JointTransform& j : s.joints) {
        EXPECT_EQ(j.rotation, Marker().rotation);
        EXPECT_NE(j.translation.x, -7.0f);
    }
}

// The capacity of SamplePose guards the caller's array.
TEST(CompressedSkeletalAnimation, CapacityBelowTheTrackCountWritesNothing) {
    const RawClip raw = MakeRawClip(9, ClipShape{});
    const auto clip = MakeClip(raw, EncodeOptions{});
    ASSERT_NE(clip, nullptr);
    // The capture starts after the clip is built, so the count at the end covers the two sampling
    // calls.
    test::TraceCapture trace;
    std::vector<JointTransform> joints(size_t(raw.jointCount), Marker());
    // One joint is requested and would fit, yet the call is refused: the capacity is compared with
    // the clip's whole track count, not with the count asked for. Each refused call reports one
    // error.
    clip->SamplePose(joints.data(), raw.jointCount - 1, 0.2f, 1);
    std::vector<float> floats(size_t(raw.floatCount), -99.0f);
    clip->SampleFloatTracks(floats.data(), raw.floatCount - 1, 0.2f, 1);
    EXPECT_EQ(joints[0].translation.x, -7.0f);
    EXPECT_EQ(floats[0], -99.0f);
    EXPECT_EQ(trace.ErrorCount(), 2);
}

TEST(CompressedSkeletalAnimation, HalvesDecodeByTheCodecRule) {
    // Exponent 0 is treated like any other and keeps its implied leading 1, so zero bits give 2^(0
    // - 15) and not 0. By the same rule exponent 31 gives 2^(31 - 15) = 65536, where an IEEE half
    // would be infinity.
    EXPECT_EQ(ClipHalfToFloat(0x0000), std::ldexp(1.0f, -15));
    EXPECT_EQ(ClipHalfToFloat(0x3C00), 1.0f);
    EXPECT_EQ(ClipHalfToFloat(0xBC00), -1.0f);
    EXPECT_EQ(ClipHalfToFloat(0x7C00), 65536.0f) << "exponent 31 is finite";
}

// Smallest-three values through the constant decoder: the identity stored
// near the middle of the range, and a corrupt value whose squares pass 1.
TEST(CompressedSkeletalAnimation, SmallestThreeConstantsDecodeFinite) {
    ClipShape shape;
    shape.joints = 1;
    shape.floats = 0;
    RawClip raw = MakeRawClip(1, shape);
    // The same rotation in every frame makes the encoder store a constant track, so the values
    // pass through the constant decoder and not the key path.
    raw.rotations[0].assign(size_t(raw.frameCount), quat::Identity());
    EncodeOptions options;
    options.rotationCodec = Anim::kACT_Smallest3_48;
    std::vector<uint8_t> blob = EncodeClip(raw, options);
    const ClipHeaderView view{blob.data()};
    // This has to hold before going on, because the bytes overwritten below are located through
    // this one constant value.
    ASSERT_EQ(view.ConstCount(ClipFormat::kChannelRotation), 1);
    {
        const auto clip = CompressedSkeletalAnimation::Create(blob.data(), blob.size());
        ASSERT_NE(clip, nullptr);
        const Samples s = SampleAll(*clip, 0.3f);
        test::ExpectNearQuat(quat::Identity(), s.joints[0].rotation, 1e-4f, "identity");
    }
    // Fields 0, 0, 0 (each about -0.7071), dropped index 3.
    const size_t at = size_t(view.ConstValues(ClipFormat::kChannelRotation) - blob.data());
    // The three fields have squares of about 0.5 each, 1.5 in sum, so the dropped component would
    // be the root of 1 - 1.5 = -0.5, which is NaN. The decoder must clamp that to 0; index 3 makes
    // w the dropped component.
    const uint8_t corrupt[6] = {0, 0, 0, 0, 0, 3};
    std::memcpy(&blob[at], corrupt, 6);
    // A new clip is created from the changed blob, so the altered bytes are the ones decoded.
    const auto clip = CompressedSkeletalAnimation::Create(blob.data(), blob.size());
    ASSERT_NE(clip, nullptr);
    const quat q = SampleAll(*clip, 0.3f).joints[0].rotation;
    EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w));
    EXPECT_EQ(q.w, 0.0f);
}

// Float-key rotations q and -q: the next key is negated, so every t gives q.
TEST(CompressedSkeletalAnimation, OppositeFloatKeysInterpolateToTheSameRotation) {
    ClipShape shape;
    shape.joints = 1;
    shape.floats = 0;
    shape.frames = 9;
    RawClip raw = MakeRawClip(2, shape);
    // The squares 0.01 + 0.49 + 0.01 + 0.49 add up to 1, so q needs no normalising and can be
    // compared directly.
    const quat q(0.1f, 0.7f, -0.1f, 0.7f);
    for (int f = 0; f < raw.frameCount; ++f)
        raw.rotations[0][size_t(f)] = f % 2 == 0 ? q : -q;
    const auto clip = MakeClip(raw, EncodeOptions{});
    ASSERT_NE(clip, nullptr);
    // Each time lies on or just after an even frame, where the raw key is q. Halfway to -q a plain
    // blend would be 0.5q - 0.5q = 0, which has no direction to normalise; negating the second key
    // first avoids that.
    for (float frame : {0.0f, 0.25f, 0.5f, 2.75f, 4.5f}) {
        const quat got = SampleAll(*clip, frame / raw.frameRate).joints[0].rotation;
        test::ExpectNearQuat(q, got, 1e-6f, "q and -q");
    }
}

TEST(CompressedSkeletalAnimation, RootOfAClipWithoutRootTracksIsTheIdentityWithoutABlock) {
    const RawClip raw = MakeRawClip(4, ClipShape{});
    const std::vector<uint8_t> blob = EncodeClip(raw, EncodeOptions{});
    // Only the header region: no block is there to read.
    const std::vector<uint8_t> header(blob.begin(), blob.begin() + ClipHeaderView{blob.data()}.HeaderSize());
    // Starting from the marker shows that identity and zero are really written, not merely left
    // over from a default value.
    JointTransform root = Marker();
    // Both data pointers are null, so the call has to return from the header alone before it looks
    // for a block.
    SampleCompressedRoot(header.data(), nullptr, nullptr, root, 0.4f);
    EXPECT_EQ(root.rotation, quat::Identity());
    EXPECT_EQ(root.translation, vec4());
    const auto clip = CompressedSkeletalAnimation::Create(blob.data(), blob.size());
    ASSERT_NE(clip, nullptr);
    RootMotionTransform motion;
    motion.translation.w = 5.0f;
    // Three loops of a clip with no root tracks still give no motion, because each cycle
    // contributes the identity.
    clip->GetRootMotion(motion, 0.1f, 0.9f, 3);
    EXPECT_EQ(motion.translation.xyz(), vec3());
    EXPECT_EQ(motion.rotation, quat::Identity());
}

// Root motion: loop count 0 is B in A's frame; each loop carries B one
// whole cycle further (translation w lane included); a = b with no loops is
// no motion.
TEST(CompressedSkeletalAnimation, RootMotionAcrossLoops) {
    ClipShape shape;
    shape.rootRotation = true;
    shape.rootTranslation = true;
    RawClip raw = MakeRawClip(8, shape);
    // Making the root the identity at frame 0 means the root at the clip's end equals the movement
    // of one whole cycle. The last check in this test depends on it.
    raw.rootRotation[0] = quat::Identity();
    raw.rootTranslation[0] = vec3();
    const auto clip = MakeClip(raw, EncodeOptions{});
    ASSERT_NE(clip, nullptr);
    JointTransform a, b, end;
    clip->SampleRoot(a, 0.2f);
    clip->SampleRoot(b, 1.1f);
    clip->SampleRoot(end, clip->GetDuration());

    RootMotionTransform motion;
    clip->GetRootMotion(motion, 0.5f, 0.5f, 0);
    test::ExpectNearQuat(quat::Identity(), motion.rotation, 1e-6f, "a = b");
    EXPECT_NEAR(motion.translation.x, 0.0f, 1e-6f);

    clip->GetRootMotion(motion, 0.2f, 1.1f, 0);
    // The expected value uses the same transform functions in the same order as the definition of
    // root motion, so it can be compared bit for bit, with all 16 bytes covering the w lane.
    const JointTransform d0 = JointTransform::ToLocal(b, a);
    EXPECT_TRUE(test::SameBits(&motion.translation, &d0.translation, 16));
    EXPECT_TRUE(test::SameBits(&motion.rotation, &d0.rotation, 16));

    clip->GetRootMotion(motion, 0.2f, 1.1f, 2);
    // With two loops B is carried by the end transform twice, then expressed in A's frame. Float
    // products depend on their order, so another grouping could be equal in theory and still fail
    // this check.
    const JointTransform d2 =
        JointTransform::ToLocal(JointTransform::Multiply(JointTransform::Multiply(b, end), end), a);
    EXPECT_TRUE(test::SameBits(&motion.translation, &d2.translation, 16)) << "w lane included";
    EXPECT_TRUE(test::SameBits(&motion.rotation, &d2.rotation, 16));

    // A negative count goes backwards: B is expressed in the frame of the end transform, which
    // takes one whole cycle off it.
    clip->GetRootMotion(motion, 0.2f, 1.1f, -1);
    const JointTransform back = JointTransform::ToLocal(JointTransform::ToLocal(b, end), a);
    EXPECT_TRUE(test::SameBits(&motion.translation, &back.translation, 16));

    // One whole cycle from 0 to 0 with the identity at 0 is the root at the end.
    clip->GetRootMotion(motion, 0.0f, 0.0f, 1);
    // Both ends are the identity, so one loop reduces to identity * end seen from the identity,
    // which is end. A tolerance is used because the result goes through those products.
    EXPECT_NEAR(motion.translation.x, end.translation.x, 1e-5f);
    EXPECT_NEAR(motion.translation.z, end.translation.z, 1e-5f);
    test::ExpectNearQuat(end.rotation, motion.rotation, 1e-5f, "one cycle");
}

TEST(CompressedSkeletalAnimation, RelocateSizeChecks) {
    struct Case {
        size_t size;
        uint16_t headerSize;
        const char* refusal;
    };
    // The sizes sit on the limits: 96 is refused and 97 is the smallest that passes. With 97 bytes
    // a header size of 97 just fits and 98 is one too many.
    const Case cases[] = {
        {96, 96, "96 bytes or fewer"},
        {97, 97, "fewer than 2 block-table entries"},  // past both size checks
        {97, 98, "header size beyond the bytes supplied"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(c.size, 0);
        // One byte is enough because the header sizes used are below 256 and the rest of the
        // buffer is zero.
        bytes[ClipFormat::kHeaderSize] = uint8_t(c.headerSize);
        float rate = 30.0f;
        std::memcpy(&bytes[ClipFormat::kFrameRate], &rate, 4);
        test::TraceCapture trace;
        EXPECT_FALSE(CompressedSkeletalAnimation::Relocate(bytes.data(), bytes.size()));
        // Every case returns false, so the message is what shows which check did the refusing.
        EXPECT_TRUE(trace.Contains(c.refusal)) << c.size << " bytes, header " << c.headerSize;
    }
}

TEST(CompressedSkeletalAnimation, DataRangeCoversTheHeaderRegion) {
    struct Case {
        uintptr_t address;
        size_t length;
        uintptr_t start;
        uint32_t range;
        uint32_t misalignment;
    };
    // In the first row the start moves down 8 bytes and 8 + 100 = 108 grows to 112. In the second
    // 8 + 200 = 208 grows to 256, and the aligned third row stays as it is.
    const Case cases[] = {
        {0x10008, 100, 0x10000, 112, 8},
        {0x10008, 200, 0x10000, 256, 8},
        {0x10080, 128, 0x10080, 128, 0},
    };
    for (const Case& c : cases) {
        ClipDataRange range;
        // These addresses are made up and point to no memory, so the function may calculate with
        // the pointer but must not read through it.
        ASSERT_TRUE(DescribeClipDataRange(reinterpret_cast<const void*>(c.address), c.length, range));
        EXPECT_EQ(range.start, c.start);
        // One 32-bit word holds both results: the length in the upper 24 bits and the distance
        // from the aligned start to the data in the lowest 8.
        EXPECT_EQ(range.lengthAndOffset >> 8, c.range);
        EXPECT_EQ(range.lengthAndOffset & 0xFF, c.misalignment);
    }
    const auto clip = MakeClip(MakeRawClip(6, ClipShape{}), EncodeOptions{});
    ASSERT_NE(clip, nullptr);
    ClipDataRange range;
    ASSERT_TRUE(clip->GetDataRange(range, 0, 0.0f, 0));
    const uintptr_t data = reinterpret_cast<uintptr_t>(clip->Data());
    // Adding the distance back to the aligned start must give the clip's real address. The length
    // is then measured from the aligned start too, so it has to include that distance to reach the
    // end of the header.
    EXPECT_EQ(range.start + (range.lengthAndOffset & 0xFF), data);
    EXPECT_GE(range.start + (range.lengthAndOffset >> 8), data + ClipHeaderView{clip->Data()}.HeaderSize());
}

// Decoding from a copy of the header region with the block handed in gives
// the clip's own bits.
TEST(CompressedSkeletalAnimation, SamplesFromACopyOfTheHeaderRegion) {
    const auto clip = MakeClip(MakeRawClip(12, ClipShape{}), EncodeOptions{});
    ASSERT_NE(clip, nullptr);
    const ClipHeaderView view{clip->Data()};
    const std::vector<uint8_t> header(clip->Data(), clip->Data() + view.HeaderSize());
    const float time = 1.3f;
    // The block must be located with the same time that is sampled below; another time could
    // select a different block and decode the wrong keys.
    const ClipSamplePosition at = LocateClipSample(clip->Data(), time);
    std::vector<JointTransform> fromCopy(size_t(clip->GetTrackCount()), Marker());
    // The data pointer is null, so keys can come only from the block passed last. The float array
    // is null as well, which is why its count is 0.
    SampleCompressedClip(header.data(), nullptr, fromCopy.data(), nullptr, 256, 0, time,
                         clip->Data() + view.BlockOffset(at.block));
    const Samples direct = SampleAll(*clip, time);
    // Whole transforms are compared, w lanes included; both arrays began as markers, so lanes the
    // sampler leaves alone agree.
    EXPECT_TRUE(test::SameBits(fromCopy.data(), direct.joints.data(), fromCopy.size() * sizeof(JointTransform)));
}

// Write gives the kind word and the stored bytes; reading them back samples
// identically, and the written clip is unchanged.
TEST(CompressedSkeletalAnimation, WriteThenReadSamplesIdentically) {
    ClipShape shape;
    shape.rootTranslation = true;
    const auto clip = MakeClip(MakeRawClip(13, shape), EncodeOptions{});
    ASSERT_NE(clip, nullptr);
    const Samples before = SampleAll(*clip, 0.77f);
    MemFile out;
    BinaryStream writer(out, false);
    ASSERT_TRUE(clip->Write(writer));
    // The clip is sampled again after writing because Write could have altered its bytes in place,
    // for example while preparing them for storage.
    ExpectSameBits(SampleAll(*clip, 0.77f), before, "after writing");
    // The kind word takes the 4 extra bytes.
    EXPECT_EQ(out.GetSize(), int64_t(4 + clip->DataSize()));

    MemFile in(const_cast<uint8_t*>(out.Data()), size_t(out.GetSize()), false, false);
    BinaryStream reader(in, false);
    std::unique_ptr<SkeletalAnimation> read = SkeletalAnimation::Read(reader);
    ASSERT_NE(read, nullptr);
    // This must hold before the static_cast below, which does no check of its own.
    ASSERT_EQ(read->GetKind(), SkeletalAnimation::kCompressed);
    EXPECT_EQ(in.Tell(), 4) << "creation leaves the position";
    ExpectSameBits(SampleAll(static_cast<const CompressedSkeletalAnimation&>(*read), 0.77f), before, "read back");
}

TEST(CompressedSkeletalAnimation, ReadRefusesUnknownKinds) {
    for (uint32_t kind : {0u, 2u, 3u, 0xFFFFFFFFu}) {
        MemFile file;
        BinaryStream stream(file, false);
        stream.WriteU32(kind);
        stream.WriteU32(0);
        // Writing left the position after the two words, so without this the read would start at
        // the end of the data.
        file.Seek(0, File::kSeekBegin);
        // A fresh capture for each kind keeps the errors of earlier kinds out of the count.
        test::TraceCapture trace;
        EXPECT_EQ(SkeletalAnimation::Read(stream), nullptr) << kind;
        EXPECT_EQ(trace.ErrorCount(), 1) << kind;
    }
}

// Four threads sampling one clip get the bits one thread gets.
TEST(CompressedSkeletalAnimation, ConcurrencySamplingOneClip) {
    ClipShape shape;
    shape.joints = 20;
    shape.rootRotation = true;
    EncodeOptions options;
    options.rotationCodec = Anim::kACT_Smallest3_48;
    options.keepFrame = [](int frame) { return frame % 3 != 0; };
    const auto clip = MakeClip(MakeRawClip(21, shape), options);
    ASSERT_NE(clip, nullptr);
    constexpr int kTimes = 64;
    // The expected samples are finished before any thread starts and are only read afterwards, so
    // they need no lock.
    std::vector<Samples> expected;
    for (int i = 0; i < kTimes; ++i)
        expected.push_back(SampleAll(*clip, float(i) * 0.041f));
    // Each thread counts in its own element, so there is no shared counter to race on, and the
    // main thread reads the counts after the joins.
    int mismatches[4] = {};
    std::vector<std::thread> threads;
    // The index t is captured by value because the loop changes it while threads run. Everything
    // else is captured by reference and stays alive until the joins below.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 8; ++round)
                for (int i = 0; i < kTimes; ++i) {
                    const Samples got = SampleAll(*clip, float(i) * 0.041f);
                    if (!test::SameBits(got.joints.data(), expected[size_t(i)].joints.data(),
                                        got.joints.size() * sizeof(JointTransform)) ||
                        !test::SameBits(got.floats.data(), expected[size_t(i)].floats.data(), got.floats.size() * 4))
                        ++mismatches[t];
                }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace Yx
