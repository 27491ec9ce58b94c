/*
 * Checks the stream form of animation clips: writing and reading back in both byte orders,
 * tolerance for events that cannot be created, and refusal of damaged data. Clips are built from
 * recipes, written to a main stream and, for compressed ones, a separate blob, then read from
 * memory and compared or altered at computed offsets first. Most damage tests patch a stream that
 * is known to read well, so they depend on the layout the writer produces. The remaining tests
 * cover collecting events by time and loading named clips through the resource manager.
 */
#include "animation/anim_resource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "animation/anim_event.h"
#include "animation/anim_resource_stream.h"
#include "animation/clip_resources.h"
#include "animation/skeletal_animation.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"
#include "support/test_support.h"

namespace Yx::test {
namespace {

// Destroys the clip at the end of the scope, also when an assertion leaves the test early. A copy
// would destroy the same clip twice, so it is built in place from the pointer. After a refused
// read it holds null.
struct ReadClip {
    AnimResource* clip = nullptr;
    ~ReadClip() { AnimResource::Destroy(clip); }
};

// Reads a main stream held in a buffer of exactly its size.
AnimResource* ReadClipBytes(const std::string& main, const std::string& blob = {}, bool swap = false) {
    // With a buffer of exactly the stream's size, reading one byte too many leaves the allocation
    // and a memory checker can report it.
    std::vector<uint8_t> exact(main.begin(), main.end());
    std::vector<uint8_t> blobBytes(blob.begin(), blob.end());
    MemFile file(exact.data(), exact.size(), false, false);
    MemFile blobFile(blobBytes.data(), blobBytes.size(), false, false);
    BinaryStream stream(file, swap);
    // An empty blob is passed as no file at all, which is how an uncompressed clip is read.
    return ReadAnimResourceFile(stream, blob.empty() ? nullptr : &blobFile, "test");
}

// A failed ASSERT in here returns from this helper alone; the calling test goes on. The counts are
// asserted before the tables, so the comparisons and loops stay inside both clips.
void ExpectSameClip(const AnimResource& a, const AnimResource& b) {
    EXPECT_EQ(a.Identifier(), b.Identifier());
    ASSERT_EQ(a.JointTrackCount(), b.JointTrackCount());
    ASSERT_EQ(a.ChannelTrackCount(), b.ChannelTrackCount());
    // The track tables hold one byte per track, so the count is also the length in bytes.
    EXPECT_EQ(std::memcmp(a.JointTrackTable(), b.JointTrackTable(), a.JointTrackCount()), 0);
    EXPECT_EQ(std::memcmp(a.ChannelTrackTable(), b.ChannelTrackTable(), a.ChannelTrackCount()), 0);
    EXPECT_EQ(a.Duration(), b.Duration());
    EXPECT_EQ(a.InverseDuration(), b.InverseDuration());
    EXPECT_EQ(a.RootTranslation(), b.RootTranslation());
    EXPECT_EQ(a.MotionSpeed(), b.MotionSpeed());
    EXPECT_EQ(a.RotationSpeed(), b.RotationSpeed());
    ASSERT_EQ(a.LoopWindows().Count(), b.LoopWindows().Count());
    for (uint32_t w = 0; w < a.LoopWindows().Count(); ++w) {
        EXPECT_EQ(a.LoopWindows()[w].start, b.LoopWindows()[w].start);
        EXPECT_EQ(a.LoopWindows()[w].end, b.LoopWindows()[w].end);
    }
    ASSERT_EQ(a.Events().Count(), b.Events().Count());
    for (uint32_t e = 0; e < a.Events().Count(); ++e) {
        EXPECT_EQ(a.Events()[e].time, b.Events()[e].time);
        // The reread event is tested for null before its joint name is used.
        ASSERT_NE(b.Events()[e].event, nullptr);
        EXPECT_EQ(a.Events()[e].event->jointName, b.Events()[e].event->jointName);
    }
    ASSERT_NE(b.GetAnimation(), nullptr);
    EXPECT_EQ(a.GetAnimation()->GetKind(), b.GetAnimation()->GetKind());
    EXPECT_EQ(a.GetAnimation()->GetTrackCount(), b.GetAnimation()->GetTrackCount());
}

// The argument takes effect through rootMotion, and the tests expect the compressed kind and a
// blob with it. The joint tracks must ascend, as the corruption test shows, while the channel
// tracks 1, 0 and the windows are deliberately not sorted and must keep their order.
ClipRecipe FullRecipe(bool compressed) {
    ClipRecipe recipe;
    recipe.duration = 2.0f;
    recipe.jointTracks = {0, 2, 5};
    recipe.channelTracks = {1, 0};
    recipe.windows = {{0.5f, 0.75f}, {0.0f, 0.25f}};
    recipe.motionSpeed = 3.5f;
    recipe.events = {{0.25f, "Hips"}, {1.0f, ""}};
    recipe.rootMotion = compressed;
    return recipe;
}

// Written and read back the record is the same, in both byte orders; with
// the swap flag the identifier's bytes are reversed and every word swapped.
TEST(AnimResourceStream, RoundTripsInBothByteOrders) {
    for (bool compressed : {false, true}) {
        for (bool swap : {false, true}) {
            SCOPED_TRACE(testing::Message() << "compressed " << compressed << " swap " << swap);
            ReadClip made{MakeClipResource(FullRecipe(compressed))};
            AnimResource* clip = made.clip;
            // Eight different bytes make any reordering visible.
            clip->SetIdentifier(0x0102030405060708ull);
            clip->SetRootTranslation(vec3(1.0f, -2.0f, 0.5f));
            clip->SetRotationSpeed(0.75f);
            const auto [main, blob] = WriteClipFile(*clip, swap);
            // The blob exists exactly when the clip is compressed; the uncompressed form keeps its
            // animation in the main stream.
            EXPECT_EQ(blob.empty(), !compressed);
            ReadClip read{ReadClipBytes(main, blob, swap)};
            ASSERT_NE(read.clip, nullptr);
            ExpectSameClip(*clip, *read.clip);
            // The kind word, then (compressed) the identifier: its bytes
            // reversed as a whole with the flag, little-endian without.
            const uint8_t kindFirst = uint8_t(main[swap ? 3 : 0]);
            // The kind is a four byte word. A value of 1 is stored as 01 00 00 00 without the flag
            // and 00 00 00 01 with it, so its low byte sits at index 0 or 3.
            EXPECT_EQ(kindFirst, compressed ? 1 : 0);
            if (compressed) {
                // The identifier fills bytes 4 to 11. Its lowest byte 08 comes first without the
                // flag, and its highest byte 01 comes first with it.
                EXPECT_EQ(uint8_t(main[4]), swap ? 0x01 : 0x08);
                EXPECT_EQ(uint8_t(main[11]), swap ? 0x08 : 0x01);
                EXPECT_EQ(read.clip->AnimationDataSize(), blob.size());
            }
        }
    }
}

TEST(AnimResourceStream, AClipWithoutEventsWritesAnEmptyListAndALengthOfZeroReadsBackTheSame) {
    ClipRecipe recipe;
    AnimResource* clip = MakeClipResource(recipe);
    const std::string main = WriteClipFile(*clip).first;
    AnimResource::Destroy(clip);
    // ... "anev", length, text with its zero, "anim".
    const size_t tail = main.size() - 4;
    // The section code is stored as a little-endian word, so its letters appear reversed in the
    // file. Adding 8 skips the code and the length word after it.
    const size_t textStart = main.rfind("vena") + 8;
    uint32_t length;
    std::memcpy(&length, main.data() + textStart - 4, 4);
    ASSERT_EQ(textStart + length, tail);
    EXPECT_EQ(main[tail - 1], '\0');
    // The length counts the terminating zero, which is left out of the string.
    std::string text = main.substr(textStart, length - 1);
    // Spaces and line breaks are removed so that the check does not depend on how the writer lays
    // out an empty list.
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    EXPECT_EQ(text, "[]");
    ReadClip read{ReadClipBytes(main)};
    ASSERT_NE(read.clip, nullptr);
    EXPECT_TRUE(read.clip->Events().IsEmpty());

    // Rebuilds the stream with a length of zero and no text: everything before the length word,
    // four zero bytes, then the end code directly.
    std::string empty = main.substr(0, textStart - 4);
    empty.append(4, '\0');
    empty += main.substr(tail);
    ReadClip none{ReadClipBytes(empty)};
    ASSERT_NE(none.clip, nullptr);
    EXPECT_TRUE(none.clip->Events().IsEmpty());
}

TEST(AnimResourceStream, AnEventOfAnotherClassIsLeftOutAndTheOthersKept) {
    ClipRecipe recipe;
    recipe.events = {{0.1f, "Root"}, {0.2f, "Spine"}};
    AnimResource* clip = MakeClipResource(recipe);
    std::string main = WriteClipFile(*clip).first;
    AnimResource::Destroy(clip);
    // The first event's class becomes a reflected class that is no event;
    // the text keeps its length.
    const size_t at = main.find("AnimEvent_LoopWindow");
    ASSERT_NE(at, std::string::npos);
    // The new name has 21 characters against 20, so the text grows by one byte and the length word
    // has to be raised with it. Otherwise the reader would look for the end code one byte too
    // early.
    main.replace(at, std::strlen("AnimEvent_LoopWindow"), "AnimCompressionParams");
    // The section code stands before the event text, so the replacement has not moved it.
    const size_t textStart = main.rfind("vena") + 8;
    uint32_t length;
    std::memcpy(&length, main.data() + textStart - 4, 4);
    length += uint32_t(std::strlen("AnimCompressionParams") - std::strlen("AnimEvent_LoopWindow"));
    std::memcpy(main.data() + textStart - 4, &length, 4);
    TraceCapture trace;
    ReadClip read{ReadClipBytes(main)};
    ASSERT_NE(read.clip, nullptr);
    // One event that cannot be created costs neither the clip nor the event after it.
    ASSERT_EQ(read.clip->Events().Count(), 1u);
    EXPECT_EQ(read.clip->Events()[0].event->jointName, Name::Intern("Spine"));
}

TEST(AnimResource, CollectEventsTakesFromUpToButNotIncludingTo) {
    AnimResource* clip = MakeClipResource(ClipRecipe{});
    // The events are added out of order on purpose; the collected ones are expected in ascending
    // time.
    for (float time : {0.9f, 0.2f, 1.0f, 0.5f})
        clip->AddEvent(new AnimEvent_LoopWindow(), time);
    Array<const AnimEventKey*> events;
    // The range includes 0.5 and excludes 1.0, so of the four times 0.5 and 0.9 remain. Playback
    // that continues from the previous end thus meets an event on the boundary once.
    clip->CollectEvents(0.5f, 1.0f, events);
    ASSERT_EQ(events.Count(), 2u);
    EXPECT_EQ(events[0]->time, 0.5f);
    EXPECT_EQ(events[1]->time, 0.9f);
    // The sum is 3 + 116 = 119: the four events added above do not count towards the size.
    EXPECT_EQ(clip->MemorySize(), 0u + 8u * 0u + 3u + 0u + 116u);
    AnimResource::Destroy(clip);
}

// Each corrupt stream, in a buffer of exactly its size: no clip, one error
// line, nothing leaked.
TEST(AnimResourceStream, RefusesCorruptStreams) {
    ClipRecipe recipe = FullRecipe(false);
    AnimResource* clip = MakeClipResource(recipe);
    const std::string good = WriteClipFile(*clip).first;
    // The layout after the animation is fixed.
    MemFile animation;
    // Writing the animation alone measures how many bytes it takes at the front of the main
    // stream, which is where the fixed layout starts.
    BinaryStream animationStream(animation, false);
    ASSERT_TRUE(clip->GetAnimation()->Write(animationStream));
    AnimResource::Destroy(clip);
    const size_t identifier = size_t(animation.GetSize());
    // From here the offsets add up the parts: 8 bytes of identifier, 2 count bytes, 3 joint and 2
    // channel table bytes, then 28 bytes beginning with the duration. They hold for this recipe,
    // so changing its track counts means changing them too.
    const size_t counts = identifier + 8;
    const size_t tables = counts + 2;
    const size_t timing = tables + 3 + 2;
    const size_t windows = timing + 28;
    // The values are copied bytewise because the one byte counts and tables leave the later fields
    // at unaligned offsets.
    auto setFloat = [](std::string& s, size_t at, float v) { std::memcpy(s.data() + at, &v, 4); };
    auto setWord = [](std::string& s, size_t at, uint32_t v) { std::memcpy(s.data() + at, &v, 4); };
    struct Case {
        const char* what;
        std::function<void(std::string&)> corrupt;
    };
    // Each change breaks one rule. The recipe has 3 joint and 2 channel tracks, so 4 and 3 are too
    // many; the table 0, 2, 5 becomes 0, 0, 5. At windows stands the count, followed by the first
    // window's start 0.5 and its end, so an end of 0.5 is empty and 2.5 exceeds the duration of 2.
    // The last cut falls inside the count word.
    const Case cases[] = {
        {"more joint tracks than the animation", [&](std::string& s) { s[counts] = 4; }},
        {"more channel tracks than the animation", [&](std::string& s) { s[counts + 1] = 3; }},
        {"a track table out of order", [&](std::string& s) { s[tables + 1] = 0; }},
        {"a duration of NaN",
         [&](std::string& s) { setFloat(s, timing, std::numeric_limits<float>::quiet_NaN()); }},
        {"a negative duration", [&](std::string& s) { setFloat(s, timing, -1.0f); }},
        {"a window ending at its start", [&](std::string& s) { setFloat(s, windows + 8, 0.5f); }},
        {"a window starting before 0", [&](std::string& s) { setFloat(s, windows + 4, -0.5f); }},
        {"a window past the duration", [&](std::string& s) { setFloat(s, windows + 8, 2.5f); }},
        {"a window count of 4 GiB", [&](std::string& s) { setWord(s, windows, 0xFFFFFFFFu); }},
        {"an event text longer than the stream",
         [&](std::string& s) { setWord(s, s.rfind("vena") + 4, 0x7FFFFFFFu); }},
        {"no end code", [&](std::string& s) { s.resize(s.size() - 4); }},
        {"cut in the middle", [&](std::string& s) { s.resize(windows + 2); }},
    };
    {
        // The unchanged stream has to read first; otherwise the refusals below would prove nothing
        // about the corruptions.
        ReadClip read{ReadClipBytes(good)};
        ASSERT_NE(read.clip, nullptr);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bad = good;
        c.corrupt(bad);
        TraceCapture trace;
        ReadClip read{ReadClipBytes(bad)};
        EXPECT_EQ(read.clip, nullptr);
        // Exactly one error means the reader stops at the first problem and callers do not report
        // it again.
        EXPECT_EQ(trace.ErrorCount(), 1);
    }
}

// A zero duration reads with inverse 0, and a clip whose inverse the file
// gives reads it.
TEST(AnimResourceStream, AZeroDurationReadsWithInverseZero) {
    ClipRecipe recipe;
    recipe.duration = 0.0f;
    AnimResource* clip = MakeClipResource(recipe);
    // Infinity is what dividing 1 by the zero duration would give. The stream carries it, and the
    // reader must answer 0 instead, so that a time multiplied by the inverse stays finite.
    clip->SetDurationAndInverse(0.0f, std::numeric_limits<float>::infinity());
    const std::string main = WriteClipFile(*clip).first;
    AnimResource::Destroy(clip);
    ReadClip read{ReadClipBytes(main)};
    ASSERT_NE(read.clip, nullptr);
    EXPECT_EQ(read.clip->InverseDuration(), 0.0f);
}

// The manager builds clips from the resource's parts, and a named clip
// loads through the blocking get.
class AnimResourceRsMgrTest : public ClipResourceTest {};

TEST_F(AnimResourceRsMgrTest, ClipsLoadByNameThroughTheBlockingGetAndPreload) {
    const RsRef<AnimResource> walk = AddNamedClip("Anims/Walk", FullRecipe(false));
    const RsRef<AnimResource> run = AddNamedClip("Anims/Run", FullRecipe(true));
    // One clip is requested ahead and the other is not, so the blocking get is checked both after
    // a preload and without one.
    run.Preload(3);
    const AnimResource* clip = walk.Get();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->Events().Count(), 2u);
    const AnimResource* moving = run.Get();
    ASSERT_NE(moving, nullptr);
    EXPECT_EQ(moving->GetAnimation()->GetKind(), SkeletalAnimation::kCompressed);
    EXPECT_TRUE(moving->GetAnimation()->HasRootMotion());
    EXPECT_GT(moving->AnimationDataSize(), 0u);
    // The expected size is 2 + 16 + 3 + 116 = 137 bytes plus the animation data, which is above
    // zero for this compressed clip. The manager has to count that data although it comes from the
    // separate blob.
    EXPECT_EQ(AnimResource::StaticRsDescriptor().manager->GetSize(moving),
              uint64_t(2 + 8 * 2 + 3) + moving->AnimationDataSize() + 116);
    const Rs_Descriptor& type = AnimResource::StaticRsDescriptor();
    EXPECT_STREQ(type.extensions, "Anim");
    EXPECT_EQ(type.flags, 0x110u);
}

}  // namespace
}  // namespace Yx::test
