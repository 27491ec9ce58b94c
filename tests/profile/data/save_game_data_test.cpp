/*
 * Round-trips a save game record through the text object streams and checks how a chapter list is
 * read from text. The first test writes a record twice, fresh and then filled, and reads the
 * second text back into a new object. The chapter tests go through a small helper that wraps a
 * literal in an input stream, so each case is just a text and the array it should leave.
 */
#include "profile/data/save_game_data.h"

#include <gtest/gtest.h>

#include <cstring>

#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"

namespace Yx {
namespace {

TEST(SaveGameData, FreshRecordWritesIdentityOrientationsAndEmptyLists) {
    SaveGameData data;
    TextOutputDataStream out;
    ASSERT_TRUE(WriteRTTIObject(out, &data));
    const String text = out.TakeText();
    // Only the 12 letters of the type name are compared, because the text goes on with the
    // record's fields.
    EXPECT_EQ(std::strncmp(text.CStr(), "SaveGameData", 12), 0);
    EXPECT_NE(std::strstr(text.CStr(), "PlayerOrientation = <0, 0, 0, 1>"), nullptr) << text.CStr();
    EXPECT_NE(std::strstr(text.CStr(), "CameraOrientation = <0, 0, 0, 1>"), nullptr) << text.CStr();
    EXPECT_NE(std::strstr(text.CStr(), "CompletedPrimaryMissions = []"), nullptr) << text.CStr();

    data.gameState = Name::Intern("Mission2");
    data.completedPrimaryMissions.PushBack(Name::Intern("M1"));
    TextOutputDataStream again;
    ASSERT_TRUE(WriteRTTIObject(again, &data));
    const String written = again.TakeText();
    TextInputDataStream in(written.CStr(), written.Length());
    // ReadObject hands back a new object through this pointer and the test owns it, hence the
    // delete at the end.
    SaveGameData* read = nullptr;
    ASSERT_TRUE(ReadObject(in, read));
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read->gameState.CStr(), "Mission2");
    ASSERT_EQ(read->completedPrimaryMissions.Count(), 1u);
    EXPECT_EQ(read->playerOrientation.w, 1.0f);
    delete read;
}

bool ReadChapters(const char* text, Array<CheckpointData>& chapters) {
    TextInputDataStream in(text, std::strlen(text));
    return GameCheckpoints::ReadChapters(in, chapters);
}

TEST(GameCheckpoints, ChaptersInFileOrder) {
    Array<CheckpointData> chapters;
    ASSERT_TRUE(
        ReadChapters("GameCheckpoints { Checkpoints = ["
                     "CheckpointData { FileName = \"c1\"; Title = \"One\"; TimePlayed = 60; },"
                     "CheckpointData { FileName = \"c2\"; },"
                     "CheckpointData { FileName = \"c3\"; TimePlayed = 1.5; } ]; }",
                     chapters));
    ASSERT_EQ(chapters.Count(), 3u);
    EXPECT_STREQ(chapters[0].fileName.CStr(), "c1");
    EXPECT_STREQ(chapters[0].title.CStr(), "One");
    EXPECT_EQ(chapters[0].timePlayed, 60.0f);
    EXPECT_STREQ(chapters[1].fileName.CStr(), "c2");
    // The second chapter names no TimePlayed, so it reads as 0.
    EXPECT_EQ(chapters[1].timePlayed, 0.0f);
    EXPECT_STREQ(chapters[2].fileName.CStr(), "c3");

    // The array still holds the three chapters from the first read, so being empty afterwards
    // shows that a record without Checkpoints clears old entries.
    ASSERT_TRUE(ReadChapters("GameCheckpoints { }", chapters));
    EXPECT_TRUE(chapters.IsEmpty());
}

TEST(GameCheckpoints, RefusesARecordOfAnotherType) {
    Array<CheckpointData> chapters;
    // One entry is put in beforehand so that a refused read can be seen to leave the array as it
    // was.
    chapters.PushBack(CheckpointData());
    EXPECT_FALSE(ReadChapters("GameOptions { Checkpoints = []; }", chapters));
    EXPECT_EQ(chapters.Count(), 1u);
}

TEST(GetContentManifests, IsEmpty) { EXPECT_EQ(GetContentManifests().Count(), 0u); }

}  // namespace
}  // namespace Yx
