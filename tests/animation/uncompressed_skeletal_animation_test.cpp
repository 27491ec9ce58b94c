/*
 * Checks how uncompressed clips sample their keys and how clips and rig records pass through a
 * binary stream. The sampling tests call SampleKeys and SamplePose on small hand-made key lists.
 * The stream tests move UncompressedClipParts into a clip, write it with WriteClip, read it back
 * with ReadClip and compare the two; a round trip needs the same swap flag on both sides. The
 * corruption tests start from one valid stream, overwrite a word or cut the end off, and expect no
 * clip. Their byte offsets depend on the exact layout of that stream.
 */
#include "animation/uncompressed_skeletal_animation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "animation/anim_event.h"
#include "animation/rig.h"
#include "animation/rig_record_block.h"
#include "core/random_generator.h"
#include "core/transform.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"
#include "resources/rs_test_support.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using Clip = UncompressedSkeletalAnimation;

// Callers have to name T, because nested braces give the compiler nothing to deduce it from.
template <typename T>
Array<T> Keys(std::initializer_list<T> keys) {
    Array<T> out;
    for (const T& key : keys)
        out.PushBack(key);
    return out;
}

// Takes the parts over: a caller passes a temporary or std::move and should not rely on its own
// parts afterwards.
std::unique_ptr<Clip> MakeClip(UncompressedClipParts&& parts) {
    return std::unique_ptr<Clip>(new Clip(std::move(parts)));
}

TEST(UncompressedSkeletalAnimation, KeyListsSampleByTheirBracket) {
    // The time is the last member of a key, after the values, so these keys sit at times 1 and 3.
    // z is twice x in both, which lets one expected number check two outputs.
    const Array<Vec3Key> two = Keys<Vec3Key>({{0.0f, 0.0f, 0.0f, 1.0f}, {4.0f, -2.0f, 8.0f, 3.0f}});
    struct Case {
        const char* what;
        float time;
        float x;
    };
    // Time 2 is halfway between the keys, giving x = 0 + 0.5 * 4 = 2. Times outside the list are
    // not clamped to the nearer end: 0 and 9 both give the last key's 4.
    const Case cases[] = {
        {"inside", 2.0f, 2.0f},          {"at the first key", 1.0f, 0.0f},
        {"at the last key", 3.0f, 4.0f}, {"before: the last key", 0.0f, 4.0f},
        {"after", 9.0f, 4.0f},
    };
    for (const Case& c : cases) {
        // No case expects -1, so a sample that writes nothing fails.
        float x = -1.0f, y = -1.0f, z = -1.0f;
        Clip::SampleKeys(two, c.time, x, y, z);
        EXPECT_EQ(x, c.x) << c.what;
        EXPECT_EQ(z, 2.0f * c.x) << c.what;
    }
    // One key at any time; none leaves the output; equal times take the later.
    float value = 7.0f;
    Clip::SampleKeys(Keys<FloatKey>({{5.0f, 2.0f}}), -3.0f, value);
    EXPECT_EQ(value, 5.0f);
    Clip::SampleKeys(Array<FloatKey>(), 1.0f, value);
    EXPECT_EQ(value, 5.0f);
    Clip::SampleKeys(Keys<FloatKey>({{1.0f, 0.0f}, {2.0f, 1.0f}, {3.0f, 1.0f}, {4.0f, 2.0f}}), 1.0f, value);
    EXPECT_EQ(value, 2.0f);  // the bracket [0, 1] ends on the first key of time 1
    // The only bracket here is [1, 1]. Dividing by its length would be 0 / 0, so the later key has
    // to be taken without interpolating.
    Clip::SampleKeys(Keys<FloatKey>({{2.0f, 1.0f}, {3.0f, 1.0f}}), 1.0f, value);
    EXPECT_EQ(value, 3.0f);
}

// Sorted lists take a binary search: it must give the scan's bits at every
// time, including repeated key times, times on keys, outside and NaN.
TEST(UncompressedSkeletalAnimation, SortedSearchMatchesTheScan) {
    // The fixed seed builds the same key lists in each run, so a reported round can be reproduced.
    RandomGenerator rng(7);
    for (int round = 0; round < 200; ++round) {
        Array<FloatKey> keys;
        const int count = 1 + int(rng.Next() % 12);
        float t = rng.FloatInRange(-1.0f, 1.0f);
        for (int k = 0; k < count; ++k) {
            keys.PushBack({rng.FloatInRange(-5.0f, 5.0f), t});
            // The time never goes back, which the binary search relies on. It stays put in about
            // half the steps (1/3 skipped, and 1/4 of the rest add 0), so repeated times are
            // common.
            if (rng.Next() % 3 != 0)
                t += float(rng.Next() % 4) * 0.25f;
        }
        std::vector<float> times = {std::nanf(""), -100.0f, 100.0f};
        for (uint32_t k = 0; k < keys.Count(); ++k) {
            times.push_back(keys[k].time);
            // An eighth is half the smallest nonzero step of a quarter, so these times fall
            // strictly between distinct key times or just outside the list.
            times.push_back(keys[k].time + 0.125f);
            times.push_back(keys[k].time - 0.125f);
        }
        for (float time : times) {
            float scanned = -1.0f, searched = -1.0f;
            Clip::SampleKeys(keys, time, scanned, false);
            Clip::SampleKeys(keys, time, searched, true);
            // Bits are compared because a NaN result would not equal itself, while 0 and -0 would
            // pass as equal.
            EXPECT_EQ(std::memcmp(&scanned, &searched, sizeof(float)), 0) << "round " << round << " time " << time;
        }
    }
}

TEST(UncompressedSkeletalAnimation, PoseLeavesUnkeyedChannelsAndTakesTheShortArc) {
    const quat q = quat::FromAxisAngle(vec3(0.0f, 0.0f, 1.0f), 0.5f);
    UncompressedClipParts parts;
    parts.duration = 1.0f;
    AnimTrack track;
    // The second key is the first one negated, which is the same rotation. Blending the components
    // directly would give 0.5q - 0.5q = 0 at the middle, so one sign has to be flipped before
    // blending.
    track.rotationKeys = Keys<QuatKey>({{q.x, q.y, q.z, q.w, 0.0f}, {-q.x, -q.y, -q.z, -q.w, 1.0f}});
    track.translationKeys = Keys<Vec3Key>({{1.0f, 2.0f, 3.0f, 0.0f}});
    parts.tracks.PushBack(track);
    const auto clip = MakeClip(std::move(parts));
    // The root track has no keys here. FullParts gives it translation keys, and there the answer
    // is true.
    EXPECT_FALSE(clip->HasRootMotion());
    for (float t : {0.0f, 0.3f, 0.5f, 1.0f}) {
        JointTransform out;
        // This track has no scale keys, and a translation key carries no w. The 2s and 9s are
        // markers that must still be there after sampling.
        out.scale = vec4(2.0f, 2.0f, 2.0f, 9.0f);
        out.translation.w = 9.0f;
        // Only one transform lies behind &out, so going past the clip's single track would write
        // beyond it.
        clip->SamplePose(&out, 1, t, 5);  // the count is bounded by the tracks
        EXPECT_EQ(out.scale, vec4(2.0f, 2.0f, 2.0f, 9.0f));
        EXPECT_EQ(out.translation, vec4(1.0f, 2.0f, 3.0f, 9.0f));
        EXPECT_NEAR(FAbs(quat::Dot(out.rotation, q)), 1.0f, 1e-6f) << t;
    }
}

// A clip with something in every field.
UncompressedClipParts FullParts(RsRef<Rig> source = RsRef<Rig>()) {
    UncompressedClipParts parts;
    parts.duration = 2.5f;
    parts.storedFloat = -0.75f;
    parts.storedWord = 0xDEADBEEF;
    for (int j = 0; j < 2; ++j) {
        AnimTrack track;
        track.name = Name::Intern(j == 0 ? "Hips" : "");
        track.id = 0x7FA00001u + uint32_t(j);  // a NaN payload kept bit for bit
        track.rotationKeys = Keys<QuatKey>({{0.0f, 0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f, 2.5f}});
        track.scaleKeys = Keys<Vec3Key>({{1.0f, 1.0f, 1.0f, 0.0f}});
        track.translationKeys = Keys<Vec3Key>({{1.0f, 2.0f, 3.0f, 0.5f}, {4.0f, 5.0f, 6.0f, 1.5f}});
        parts.tracks.PushBack(track);
    }
    FloatTrack curve;
    curve.name = Name::Intern("Blink");
    curve.id = 3;
    curve.keys = Keys<FloatKey>({{0.25f, 0.0f}, {1.0f, 1.0f}});
    parts.floatTracks.PushBack(curve);
    parts.root.name = Name::Intern("Root");
    parts.root.translationKeys = Keys<Vec3Key>({{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 5.0f, 2.5f}});
    auto* event = new AnimEvent_LoopWindow;
    event->jointName = Name::Intern("Hand");
    parts.events.PushBack({event, 1.25f});
    // An event without an object is still an entry: the stream has to bring back its place and its
    // time.
    parts.events.PushBack({nullptr, 2.0f});
    parts.extra.PushBack({{1u, 0xFFFFFFFFu}});
    parts.source = source;
    return parts;
}

std::vector<uint8_t> WriteClip(const SkeletalAnimation& clip, bool swap) {
    MemFile file;
    BinaryStream stream(file, swap);
    // An ASSERT would not compile in a function that returns a value. After a failed write the
    // caller still gets whatever bytes were written.
    EXPECT_TRUE(clip.Write(stream));
    return std::vector<uint8_t>(file.Data(), file.Data() + file.GetSize());
}

// Reads from a heap buffer of exactly the stream's size.
std::unique_ptr<SkeletalAnimation> ReadClip(const std::vector<uint8_t>& bytes, bool swap) {
    // Without spare room behind the data, a read past the end leaves the allocation, where a
    // memory checker can notice it. The buffer is gone on return, so the clip has to hold its own
    // copies.
    std::vector<uint8_t> exact(bytes);
    MemFile file(exact.empty() ? nullptr : exact.data(), exact.size(), false, false);
    BinaryStream stream(file, swap);
    return SkeletalAnimation::Read(stream);
}

template <typename T>
bool SameArray(const Array<T>& a, const Array<T>& b) {
    // Empty arrays skip memcmp, since their Data() may be null. Comparing bytes also tells NaN
    // payloads and -0 apart, but it suits only element types without padding.
    return a.Count() == b.Count() && (a.Count() == 0 || std::memcmp(a.Data(), b.Data(), a.Count() * sizeof(T)) == 0);
}

void ExpectSameTrack(const AnimTrack& a, const AnimTrack& b) {
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.id, b.id);
    EXPECT_TRUE(SameArray(a.rotationKeys, b.rotationKeys));
    EXPECT_TRUE(SameArray(a.scaleKeys, b.scaleKeys));
    EXPECT_TRUE(SameArray(a.translationKeys, b.translationKeys));
}

void ExpectSameClip(const Clip& a, const SkeletalAnimation* read) {
    // The ASSERTs come before what depends on them: null before the call, kind before the cast,
    // counts before the indexing. A failure leaves only this function, and the calling test goes
    // on.
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->GetKind(), SkeletalAnimation::kUncompressed);
    const UncompressedClipParts& p = a.Parts();
    const UncompressedClipParts& q = static_cast<const Clip*>(read)->Parts();
    EXPECT_EQ(p.duration, q.duration);
    EXPECT_EQ(p.storedFloat, q.storedFloat);
    EXPECT_EQ(p.storedWord, q.storedWord);
    ASSERT_EQ(p.tracks.Count(), q.tracks.Count());
    for (uint32_t t = 0; t < p.tracks.Count(); ++t)
        ExpectSameTrack(p.tracks[t], q.tracks[t]);
    ASSERT_EQ(p.floatTracks.Count(), q.floatTracks.Count());
    for (uint32_t t = 0; t < p.floatTracks.Count(); ++t) {
        EXPECT_EQ(p.floatTracks[t].name, q.floatTracks[t].name);
        EXPECT_EQ(p.floatTracks[t].id, q.floatTracks[t].id);
        EXPECT_TRUE(SameArray(p.floatTracks[t].keys, q.floatTracks[t].keys));
    }
    ExpectSameTrack(p.root, q.root);
    ASSERT_EQ(p.events.Count(), q.events.Count());
    for (uint32_t e = 0; e < p.events.Count(); ++e) {
        EXPECT_EQ(p.events[e].time, q.events[e].time);
        ASSERT_EQ(p.events[e].object == nullptr, q.events[e].object == nullptr);
        // Of an event's own data only the type and the joint name are compared, so a loss in other
        // event fields would go unnoticed here.
        if (p.events[e].object != nullptr) {
            EXPECT_EQ(&p.events[e].object->GetType(), &q.events[e].object->GetType());
            EXPECT_EQ(p.events[e].object->jointName, q.events[e].object->jointName);
        }
    }
    EXPECT_TRUE(SameArray(p.extra, q.extra));
    EXPECT_EQ(p.source, q.source);
}

TEST(UncompressedSkeletalAnimation, EmptyClipWritesItsExactWords) {
    const auto clip = MakeClip(UncompressedClipParts{});
    const std::vector<uint8_t> bytes = WriteClip(*clip, false);
    // In order: kind, start tag, duration, float, word, track count, float-track count and the
    // root name's length. That length includes the ending zero byte.
    const uint32_t words[] = {0, 0x75637361, 0, 0, 0, 0, 0, 1};  // root name: length 1 ...
    std::vector<uint8_t> expected(reinterpret_cast<const uint8_t*>(words),
                                  reinterpret_cast<const uint8_t*>(words) + sizeof words);
    // Names are not padded to four bytes. The words after this one start at offset 33, which is
    // why they cannot share one array with those before it.
    expected.push_back(0);                                      // ... and its zero byte
    // The end tag is the start tag with its bytes reversed, so the start tag of a stream in the
    // wrong byte order looks like an end tag.
    const uint32_t rest[] = {0, 0, 0, 0, 0, 0, 0, 0x61736375};  // id, 3 key counts, events, extras, source, end
    expected.insert(expected.end(), reinterpret_cast<const uint8_t*>(rest),
                    reinterpret_cast<const uint8_t*>(rest) + sizeof rest);
    EXPECT_EQ(bytes, expected);
    ExpectSameClip(*clip, ReadClip(bytes, false).get());
    // 0x75637361 is stored low byte first as 61 73 63 75, which spells "ascu". This expects a
    // little-endian machine.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[4]), 4), "ascu");
}

// The source travels as the rig row's name and is resolved again on reading.
using UncompressedSkeletalAnimationSource = test::RsFixture;

TEST_F(UncompressedSkeletalAnimationSource, EveryFieldSurvivesBothByteOrders) {
    // The rig has to be mounted before the clip is built and stay mounted while it is read, since
    // both steps resolve the name.
    ASSERT_NE(AddFile("rigs.pak", {{"rigs/soldier", &Rig::StaticRsDescriptor(), ""}}), nullptr);
    const RsRef<Rig> rig = RsRef<Rig>::Resolve("rigs/soldier");
    ASSERT_TRUE(rig.IsValid());
    const auto clip = MakeClip(FullParts(rig));
    EXPECT_TRUE(clip->HasRootMotion());
    for (bool swap : {false, true}) {
        const std::vector<uint8_t> bytes = WriteClip(*clip, swap);
        ExpectSameClip(*clip, ReadClip(bytes, swap).get());
    }
    // The swapped form really is the other byte order.
    const std::vector<uint8_t> swapped = WriteClip(*clip, true);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&swapped[4]), 4), "ucsa");
    const std::string name = "rigs/soldier";
    // Text has no byte order: the name must appear unreversed even in the swapped stream.
    EXPECT_NE(std::search(swapped.begin(), swapped.end(), name.begin(), name.end()), swapped.end());
}

TEST_F(UncompressedSkeletalAnimationSource, AnUnknownRigGivesAClipWithoutSource) {
    ASSERT_NE(AddFile("rigs.pak", {{"rigs/soldier", &Rig::StaticRsDescriptor(), ""}}), nullptr);
    auto clip = MakeClip(FullParts(RsRef<Rig>::Resolve("rigs/soldier")));
    std::vector<uint8_t> bytes = WriteClip(*clip, false);
    const std::string name = "rigs/soldier";
    auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
    // Stops before the write below, which would go past the end of the vector if the name was not
    // found. "rigs/" is five characters, so at + 5 is the s; replacing one letter leaves the
    // lengths and later offsets as they are.
    ASSERT_NE(at, bytes.end());
    *(at + 5) = 'x';  // "rigs/xoldier" names no row
    const auto read = ReadClip(bytes, false);
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(static_cast<const Clip*>(read.get())->Parts().source.IsValid());
}

TEST(UncompressedSkeletalAnimation, LongNamesAreCutTo255Characters) {
    // 255 characters is the longest name kept whole. Of 300, the last 45 are lost in the round
    // trip.
    for (size_t length : {size_t(255), size_t(300)}) {
        UncompressedClipParts parts;
        AnimTrack track;
        track.name = Name::Intern(std::string(length, 'n').c_str());
        parts.tracks.PushBack(track);
        const auto clip = MakeClip(std::move(parts));
        const auto read = ReadClip(WriteClip(*clip, false), false);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(std::string(static_cast<const Clip*>(read.get())->Parts().tracks[0].name.CStr()),
                  std::string(255, 'n'));
    }
}

// memcpy is used because offsets such as 34 are not multiples of four. The word goes in with the
// host's byte order, and at + 4 must not exceed the size, which is not checked here.
void PutWord(std::vector<uint8_t>& bytes, size_t at, uint32_t word) { std::memcpy(&bytes[at], &word, 4); }

// The stream of a clip with one joint track of one rotation key and one
// event. Its offsets: kind 0, tag 4, duration 8, float 12, word 16, track
// count 20, name 24 (length 2, "A\0"), id 30, rotation count 34; after the
// rotation count one key, two counts, the float-track count, the root (empty
// name, id, three counts), then the event count.
constexpr size_t kOneTrackEventCount = 34 + 4 + 20 + 8 + 4 + 4 + 1 + 4 + 12;
// The event count lands at 34 + 4 + 20 + 8 + 4 + 4 + 1 + 4 + 12 = 91. Adding a key, a track or a
// longer name here moves the offsets used by the corruption tests.
std::vector<uint8_t> OneTrackClipBytes() {
    UncompressedClipParts parts;
    AnimTrack track;
    track.name = Name::Intern("A");
    track.rotationKeys = Keys<QuatKey>({{0.0f, 0.0f, 0.0f, 1.0f, 0.0f}});
    parts.tracks.PushBack(track);
    // The event has no object but still takes up an entry, which gives the tests a text length to
    // overwrite.
    parts.events.PushBack({nullptr, 0.0f});
    return WriteClip(*MakeClip(std::move(parts)), false);
}

TEST(UncompressedSkeletalAnimation, CorruptStreamsGiveNoClip) {
    const std::vector<uint8_t> good = OneTrackClipBytes();
    // The untouched stream must be readable, or the refusals below would prove nothing.
    ASSERT_NE(ReadClip(good, false), nullptr);
    struct Case {
        const char* what;
        size_t at;
        uint32_t word;
    };
    // A rotation key takes 20 bytes, and 0x0CCCCCCD * 20 is 2^32 + 4: in 32 bits it would pass for
    // 4 bytes. A count of 2 takes 40 bytes where 20 belong to the key, so the fields after it are
    // read from the wrong place.
    const Case cases[] = {
        {"start tag ucsa", 4, 0x61736375},
        {"track count", 20, 0x40000000},
        {"track count beyond the array", 20, 0xFFFFFFFF},
        {"name length", 24, 0xFFFFFFF0},
        {"key count whose bytes wrap 32 bits", 34, 0x0CCCCCCD},
        {"key count that misaligns the rest", 34, 2},
        {"end tag", good.size() - 4, 0x75637361},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        PutWord(bad, c.at, c.word);
        test::TraceCapture trace;
        EXPECT_EQ(ReadClip(bad, false), nullptr) << c.what;
        EXPECT_GE(trace.ErrorCount(), 1) << c.what;
    }
    // Every cut of the stream, and oversized event and extra counts.
    for (size_t cut = 4; cut < good.size(); ++cut) {
        test::TraceCapture trace;
        // Each proper prefix from 4 bytes up must fail, including the longest, which lacks only
        // the last byte of the end tag.
        EXPECT_EQ(ReadClip(std::vector<uint8_t>(good.begin(), good.begin() + long(cut)), false), nullptr) << cut;
    }
    const size_t events = kOneTrackEventCount;
    for (uint32_t count : {0x10000000u, 0xFFFFFFFFu}) {
        std::vector<uint8_t> bad = good;
        PutWord(bad, events, count);
        test::TraceCapture trace;
        EXPECT_EQ(ReadClip(bad, false), nullptr);
        // Checking the message shows that the count itself was refused and that the read did not
        // merely fail further on.
        EXPECT_TRUE(trace.Contains("events does not fit")) << count;
    }
    // The event text length.
    std::vector<uint8_t> bad = good;
    // The 8 bytes skipped are the event count and one more word of the first event.
    PutWord(bad, events + 8, 0xFFFFFFFF);
    test::TraceCapture trace;
    EXPECT_EQ(ReadClip(bad, false), nullptr);
    EXPECT_TRUE(trace.Contains("bytes of event text does not fit"));
}

// A count the array could take but the bytes left could not hold is refused
// before anything is sized by it: a few crafted bytes never ask for
// gigabytes.
TEST(UncompressedSkeletalAnimation, CountsBeyondTheBytesLeftAreRefusedBeforeAnythingIsAllocated) {
    const std::vector<uint8_t> good = OneTrackClipBytes();
    const size_t events = kOneTrackEventCount;
    // kArrayMaxCount is not refused by the array's own limit, so only a comparison with the bytes
    // left can stop it early.
    const struct {
        const char* what;
        size_t at;
        uint32_t count;
    } cases[] = {
        {"track count", 20, kArrayMaxCount},
        {"rotation key count", 34, kArrayMaxCount},
        {"rotation key count near 2^32", 34, 0xFFFFFFF0u},
        {"event count", events, kArrayMaxCount},
        {"event text length", events + 8, kArrayMaxCount},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = good;
        PutWord(bad, c.at, c.count);
        test::TraceCapture trace;
        // Created after bad has been copied, so it covers the read and not the setup. The ceiling
        // is 1 MiB, but the largest request seen must stay below 64 KiB.
        const test::HeapCeiling ceiling(size_t(1) << 20);
        EXPECT_EQ(ReadClip(bad, false), nullptr);
        EXPECT_LT(ceiling.Largest(), size_t(64) << 10);
        // The reason is checked as well, since a null clip alone could come from a later failure.
        EXPECT_TRUE(trace.Contains("bytes left"));
    }
}

TEST(UncompressedSkeletalAnimation, EventsOfOtherClassesAreLeftOut) {
    // No source is passed, because this test mounts no file in which a rig name could resolve.
    UncompressedClipParts parts = FullParts();
    const auto clip = MakeClip(std::move(parts));
    std::vector<uint8_t> bytes = WriteClip(*clip, false);
    // The first event's text, rewritten to name a class that is no event.
    const std::string original = "AnimEvent_LoopWindow";
    auto at = std::search(bytes.begin(), bytes.end(), original.begin(), original.end());
    ASSERT_NE(at, bytes.end());
    const std::string other = "CoTransform";
    std::copy(other.begin(), other.end(), at);
    // The new name has 11 characters and the old one 20. Nine spaces fill the gap, so the stored
    // text length still holds and the rest of the stream stays in step.
    std::fill(at + long(other.size()), at + long(original.size()), ' ');
    test::TraceCapture trace;
    const auto read = ReadClip(bytes, false);
    ASSERT_NE(read, nullptr);
    const UncompressedClipParts& p = static_cast<const Clip*>(read.get())->Parts();
    // Only the object is dropped. The entry keeps its place and its time, and the clip as a whole
    // is still read.
    ASSERT_EQ(p.events.Count(), 2u);
    EXPECT_EQ(p.events[0].object, nullptr);
    EXPECT_EQ(p.events[0].time, 1.25f);
    EXPECT_TRUE(trace.Contains("does not derive from"));
}

TEST(RigRecordBlock, RoundTripsInBothByteOrdersAndRefusesOversizedCounts) {
    Array<RigRecord> records;
    for (uint32_t r = 0; r < 3; ++r) {
        // Each word gets its own value, for example 0x02020202 + 3 = 0x02020205 for word 3 of
        // record 2, so a misplaced or wrongly swapped word shows up.
        RigRecord record;
        for (uint32_t w = 0; w < 8; ++w)
            record.words[w] = r * 0x01010101u + w;
        records.PushBack(record);
    }
    for (bool swap : {false, true}) {
        MemFile out;
        BinaryStream writer(out, swap);
        ASSERT_TRUE(WriteRigRecordBlock(writer, 0xABCD, records));
        std::vector<uint8_t> bytes(out.Data(), out.Data() + out.GetSize());
        MemFile in(bytes.data(), bytes.size(), false, false);
        BinaryStream reader(in, swap);
        uint32_t word = 0;
        Array<RigRecord> read;
        ASSERT_TRUE(ReadRigRecordBlock(reader, word, read));
        EXPECT_EQ(word, 0xABCDu);
        EXPECT_TRUE(SameArray(records, read));

        // The record count follows the first word, at offset 4. PutWord writes in host order, so
        // for the swapped stream the 4 is given with its bytes already reversed.
        PutWord(bytes, 4, swap ? 0x04000000u : 4u);  // one record more than the bytes hold
        MemFile short_(bytes.data(), bytes.size(), false, false);
        BinaryStream refused(short_, swap);
        test::TraceCapture trace;
        EXPECT_FALSE(ReadRigRecordBlock(refused, word, read));
        // read still held the three records from the successful read, so a refused block has to
        // empty the array and not just leave it alone.
        EXPECT_EQ(read.Count(), 0u);
    }
}

}  // namespace
}  // namespace Yx
