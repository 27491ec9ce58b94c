// Cues resolve lazily through the cue table into their event's id.
#include <gtest/gtest.h>

#include "audio_manager_fixture.h"
#include "dialogue/line_codes/line_code.h"

namespace Yx::test {
namespace {

using SoundCueTest = AudioManagerFixture;

TEST_F(SoundCueTest, CuesResolveOnFirstUseAndCopiesCarryTheId) {
    Start();
    EXPECT_FALSE(SoundCue().IsValid());
    EXPECT_TRUE(audio.PlaySound(SoundCue()).IsNull());

    const SoundCue first = Cue("Tone");
    const SoundCue early = first;  // copied before its first use: resolves on its own
    // Reading the id does no lookup. IsValid on the next line does it and stores the result even
    // in a const cue, so each copy made before that keeps its own -1.
    EXPECT_EQ(first.id, -1);
    ASSERT_TRUE(first.IsValid());
    // The high 16 bits of a resolved id are the project index.
    EXPECT_EQ(first.id >> 16, audio.ProjectIndex("Test"));
    EXPECT_EQ(early.id, -1);
    const SoundCue late = first;  // copied after: carries the id
    EXPECT_EQ(late.id, first.id);
    EXPECT_TRUE(early.IsValid());
    EXPECT_EQ(early.id, first.id);

    EXPECT_EQ(Cue("Tone").GetLength(), 2.0f);
    EXPECT_EQ(Cue("Nothing").GetLength(), 0.0f);
    EXPECT_EQ(Cue("Tone").GetParameterIndex("anything"), -1);
}

TEST_F(SoundCueTest, ACueWhoseReportComesLaterBecomesValidByItself) {
    Start();
    const SoundCue later = Cue("LaterTone");
    EXPECT_FALSE(later.IsValid());
    // A failed lookup leaves the id at -1, so a later IsValid tries again.
    EXPECT_EQ(later.id, -1);
    AudioProgrammerReport more;
    // The copied record keeps its event id, so the new name leads to an event the project really
    // has.
    SoundProperties properties = report.events[0];
    properties.name = Name::Intern("LaterTone");
    properties.params.Insert(Name::Intern("pitch"), 3);
    more.events.PushBack(properties);
    audio.RegisterProjectReport(more, audio.ProjectIndex("Test"));
    EXPECT_TRUE(later.IsValid());
    // The 3 is the value stored under the name, not a position: params gained one entry here.
    EXPECT_EQ(later.GetParameterIndex("pitch"), 3);
    EXPECT_EQ(later.GetParameterIndex("other"), -1);
}

TEST_F(SoundCueTest, ALineCodePrefersTheStreamedLength) {
    Start();
    const LineCode line("SCUE001TEXT");
    AudioWavebankData data;
    data.wavNames.PushBack(line);
    data.wavLengths.PushBack(3.25f);
    AudioWavbankMarkers markers;
    // The three arrays run in parallel by wave; 0 means no markers, as the low 4 bits hold their
    // count.
    markers.cueIndices.PushBack(0);
    audio.LoadStreamingBanks("Voice_enUS", &data, &markers, "bank.fsb");
    // The line's streamed 3.25 s wins over the report's 2 s.
    EXPECT_EQ(Cue("Tone").GetLength(line.id), 3.25f);
    EXPECT_EQ(Cue("Tone").GetLength(), 2.0f);
    EXPECT_EQ(Cue("Nothing").GetLength(line.id), 0.0f);  // a cue that cannot play
}

}  // namespace
}  // namespace Yx::test
