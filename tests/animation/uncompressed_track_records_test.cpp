// The track records of uncompressed clips: copying an array of them copies
// every record deeply (names referenced, key arrays copied at exactly their
// size) after destroying what the array held; an array copied onto itself
// stays as it is.
#include <gtest/gtest.h>

#include "animation/uncompressed_skeletal_animation.h"

namespace Yx {
namespace {

TEST(UncompressedTrackRecords, ArraysCopyDeeplyAndLeaveASelfCopyAlone) {
    Array<AnimTrack> tracks;
    tracks.Resize(2);
    tracks[0].name = Name::Intern("Hips");
    tracks[0].id = 7;
    tracks[0].rotationKeys.PushBack(QuatKey{0.0f, 0.0f, 0.0f, 1.0f, 0.5f});
    tracks[0].rotationKeys.PushBack(QuatKey{0.0f, 1.0f, 0.0f, 0.0f, 1.0f});
    tracks[1].translationKeys.PushBack(Vec3Key{1.0f, 2.0f, 3.0f, 0.0f});
    Array<FloatTrack> floats;
    floats.Resize(1);
    floats[0].name = Name::Intern("Blink");
    floats[0].keys.PushBack(FloatKey{0.25f, 0.0f});

    Array<AnimTrack> copy;
    copy.Resize(5);
    copy[4].scaleKeys.PushBack(Vec3Key{});
    copy = tracks;
    ASSERT_EQ(copy.Count(), 2u);
    EXPECT_EQ(copy[0].name, tracks[0].name);
    EXPECT_EQ(copy[0].id, 7u);
    ASSERT_EQ(copy[0].rotationKeys.Count(), 2u);
    EXPECT_EQ(copy[0].rotationKeys.Capacity(), 2u);
    EXPECT_NE(copy[0].rotationKeys.Data(), tracks[0].rotationKeys.Data());
    EXPECT_EQ(copy[0].rotationKeys[1].y, 1.0f);
    EXPECT_EQ(copy[1].translationKeys[0].z, 3.0f);
    // The copy is independent of its source.
    tracks[0].rotationKeys[1].y = 5.0f;
    EXPECT_EQ(copy[0].rotationKeys[1].y, 1.0f);

    Array<FloatTrack> floatCopy;
    floatCopy = floats;
    ASSERT_EQ(floatCopy.Count(), 1u);
    EXPECT_EQ(floatCopy[0].name, Name::Intern("Blink"));
    EXPECT_EQ(floatCopy[0].keys[0].value, 0.25f);

    const QuatKey* keys = copy[0].rotationKeys.Data();
    Array<AnimTrack>& self = copy;
    copy = self;
    EXPECT_EQ(copy[0].rotationKeys.Data(), keys);
    EXPECT_EQ(copy.Count(), 2u);

    // The plain five-word records: exact capacity, the bytes copied.
    Array<QuatKey> items;
    items.Reserve(16);
    items.PushBack(QuatKey{1.0f, 2.0f, 3.0f, 4.0f, 5.0f});
    Array<QuatKey> assigned;
    ASSERT_TRUE(assigned.Assign(items));
    EXPECT_EQ(assigned.Capacity(), 1u);
    EXPECT_EQ(assigned[0].time, 5.0f);
}

}  // namespace
}  // namespace Yx
