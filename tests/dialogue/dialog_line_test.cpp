#include "dialogue/dialog_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/random_generator.h"
#include "dialogue/dialog_set_listener.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"
#include "resources/rs_manager.h"

namespace Yx {
namespace {

// A set of lines of the given weights and MaxPlays.
DialogSet MakeSet(const std::vector<std::pair<uint8_t, int8_t>>& lines, uint16_t flags = DialogSet::kDefaultFlags) {
    DialogSet set;
    for (const auto& [weight, maxPlays] : lines) {
        DialogLine line;
        line.weight = weight;
        line.maxPlays = maxPlays;
        set.lines.PushBack(line);
    }
    set.flags = flags;
    return set;
}

// The draws a generator has given since it was seeded alike with twin.
int DrawsSince(RandomGenerator& used, RandomGenerator& twin) {
    const uint32_t next = used.Next();
    for (int draws = 0; draws < 8; ++draws)
        if (twin.Next() == next)
            return draws;
    return -1;
}

// The random choice, by table: what each call answers and how many values it
// draws.
TEST(DialogSetState, PicksRandomLinesByWeightAndRemainingPlays) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint8_t, int8_t>> lines;
        int8_t lastIndex;  // before each call when forgetLast, else before the first
        bool forgetLast;
        int calls;
        std::vector<int32_t> picks;  // one per call
        int draws;                   // over all calls
    };
    const Case cases[] = {
        {"MaxPlays 0 is never chosen", {{9, 0}, {1, -1}}, -1, true, 3, {1, 1, 1}, 3},
        {"MaxPlays -1 never runs out", {{1, -1}}, -1, false, 5, {0, 0, 0, 0, 0}, 5},
        {"MaxPlays 2 is chosen at most twice", {{1, 2}}, -1, false, 4, {0, 0, -1, -1}, 2},
        {"candidates all of weight 0 draw and yield none", {{0, -1}, {0, 3}}, -1, false, 1, {-1}, 1},
        {"one used up, the other said last: none, no draw", {{1, 0}, {1, -1}}, 1, false, 1, {-1}, 0},
        {"the line said last waits a turn", {{1, -1}, {1, -1}}, 0, false, 3, {1, 0, 1}, 3},
        {"no lines", {}, -1, false, 1, {-1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DialogSet set = MakeSet(c.lines);
        DialogSetState state(&set, Name::Intern("S"), kRsNullRef);
        state.lastIndex = c.lastIndex;
        RandomGenerator random(11), twin(11);
        std::vector<int32_t> picks;
        for (int call = 0; call < c.calls; ++call) {
            if (c.forgetLast)
                state.lastIndex = c.lastIndex;
            const int32_t pick = state.PickRandomLine(random);
            picks.push_back(pick);
            // The caller's part: the chosen line loses a play.
            if (pick >= 0 && state.GetPlayCounts()[uint32_t(pick)].remaining > 0)
                --state.GetPlayCounts()[uint32_t(pick)].remaining;
        }
        EXPECT_EQ(picks, c.picks);
        EXPECT_EQ(DrawsSince(random, twin), c.draws);
        EXPECT_EQ(state.GetPlayCounts().Count(), uint32_t(c.lines.size()));
        if (!c.lines.empty() && c.lines[0].second == -1) {
            EXPECT_EQ(state.GetPlayCounts()[0].remaining, -1);
        }
    }
}

// Unlimited plays never change; the counts are made once, from the lines.
TEST(DialogSetState, PlayCountsAreMadeOnceFromTheLines) {
    DialogSet set = MakeSet({{1, -1}, {1, 2}});
    DialogSetState state(&set, Name::Intern("S"), kRsNullRef);
    Array<LinePlayCount>& counts = state.GetPlayCounts();
    ASSERT_EQ(counts.Count(), 2u);
    EXPECT_EQ(counts[0].line, &set.lines[0]);
    EXPECT_EQ(counts[1].remaining, 2);
    set.lines[1].maxPlays = 7;
    EXPECT_EQ(&state.GetPlayCounts(), &counts);
    EXPECT_EQ(state.GetPlayCounts()[1].remaining, 2);
}

// Sequential reading: a set without say-all answers null once past its end
// and starts over from the first playable line; a say-all set answers null
// from its last playable line on until its state is reset.
TEST(DialogSetState, ReadsSequentially) {
    const DialogSet plain = MakeSet({{1, 0}, {1, -1}, {1, 1}, {1, 0}}, DialogSet::kReadSequentially);
    DialogSetState state(&plain, Name::Intern("S"), kRsNullRef);
    auto index = [&](const LinePlayCount* entry) {
        return entry != nullptr ? int32_t(entry - state.GetPlayCounts().Data()) : -1;
    };
    EXPECT_EQ(index(state.NextSequentialLine()), 1);
    EXPECT_EQ(index(state.NextSequentialLine()), 2);
    EXPECT_EQ(state.GetPlayCounts()[2].remaining, 0);
    EXPECT_EQ(index(state.NextSequentialLine()), -1);
    EXPECT_EQ(state.currentIndex, -1);
    EXPECT_EQ(index(state.NextSequentialLine()), 1);
    EXPECT_FALSE(state.IsPassComplete());

    const DialogSet sayAll =
        MakeSet({{1, -1}, {1, -1}, {1, 0}}, DialogSet::kReadSequentially | DialogSet::kSayAllLinesInSet);
    DialogSetState all(&sayAll, Name::Intern("All"), kRsNullRef);
    EXPECT_NE(all.NextSequentialLine(), nullptr);
    EXPECT_NE(all.NextSequentialLine(), nullptr);
    EXPECT_TRUE(all.IsPassComplete());
    EXPECT_EQ(all.NextSequentialLine(), nullptr);
    EXPECT_EQ(all.NextSequentialLine(), nullptr);
    all.currentIndex = -1;  // the reset
    EXPECT_NE(all.NextSequentialLine(), nullptr);

    // Taking the set's last line marks the pass complete.
    const DialogSet two = MakeSet({{1, -1}, {1, -1}}, DialogSet::kReadSequentially);
    DialogSetState last(&two, Name::Intern("Two"), kRsNullRef);
    last.NextSequentialLine();
    EXPECT_FALSE(last.passComplete);
    last.NextSequentialLine();
    EXPECT_TRUE(last.passComplete);
    EXPECT_EQ(last.currentIndex, -1);
    EXPECT_EQ(last.lastIndex, 1);
}

// The exact integer form agrees with the floating formula computed in
// extended precision for every sum a set can hold.
TEST(DialogSetState, TheDrawScalesExactly) {
    const uint32_t draws[] = {0u,          1u,          0x7FFFFFFFu, 0x80000000u, 0x80000001u,
                              0xFFFFFFFEu, 0xFFFFFFFFu, 0x12345678u, 0xDEADBEEFu, 0x0000FFFFu};
    for (uint32_t sum = 0; sum <= 127u * 255u; ++sum) {
        for (const uint32_t r : draws) {
            const long double exact = std::floor(static_cast<long double>(r) * std::ldexp(1.0L, -32) * sum);
            ASSERT_EQ(ScaleRandomDraw(r, sum), static_cast<uint32_t>(exact)) << "r " << r << " sum " << sum;
        }
    }
}

class RecordingSetListener : public DialogSetCompletedListener {
public:
    void OnDialogSetCompleted(const Name& set) override { told.push_back(set.CStr()); }
    std::vector<std::string> told;
};

TEST(DialogSetState, TellsItsDoneListenersInOrderAndKeepsThem) {
    const DialogSet set;
    DialogSetState state(&set, Name::Intern("Done"), kRsNullRef);
    RecordingSetListener first, second;
    state.AddDoneListener(first);
    state.AddDoneListener(second);
    state.NotifyDone();
    state.RemoveDoneListener(first);
    state.NotifyDone();
    EXPECT_EQ(first.told, std::vector<std::string>{"Done"});
    EXPECT_EQ(second.told, (std::vector<std::string>{"Done", "Done"}));
}

std::vector<uint8_t> LineBytes(MemFile& file) {
    return std::vector<uint8_t>(file.Data(), file.Data() + file.GetSize());
}

// The default set in both byte orders: u32 0, four f32 zeros, u16 3, u16 4.
TEST(DialogSetBinary, ADefaultSetWritesItsCountRangesPriorityAndFlags) {
    const std::vector<uint8_t> little = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 4, 0};
    const std::vector<uint8_t> big = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 4};
    for (const bool swap : {false, true}) {
        MemFile file;
        BinaryStream out(file, swap);
        ASSERT_TRUE(DialogSet().Write(out, RsCacheHelper()));
        EXPECT_EQ(LineBytes(file), swap ? big : little);
    }
}

// Reading back: an empty line-code name gives no code, a cue is read
// unresolved, a text longer than 255 bytes keeps its first 255.
TEST(DialogSetBinary, ReadsLinesBack) {
    DialogSet set;
    DialogLine line;
    line.soundCueName.name = Name::Intern("Tone1k");
    line.soundCueName.id = 77;
    const std::string longOwner(300, 'o');
    line.ownerProtoName = Name::Intern(longOwner.c_str());
    line.weight = 200;
    line.maxPlays = 2;
    line.SetFaceAnimPriority(kAP_CinematicLipsync);
    line.preLinePause = 0.5f;
    set.lines.PushBack(line);
    line.line = LineCode("DLGTEST001");
    set.lines.PushBack(line);
    set.SetLinePriority(kSLP_Death);
    set.flags = DialogSet::kReadSequentially | DialogSet::kFinishLine;
    set.preLinePauseRange = Range<float>{0.25f, 0.75f};
    MemFile file;
    BinaryStream out(file, false);
    ASSERT_TRUE(set.Write(out, RsCacheHelper()));

    file.Seek(0, File::kSeekBegin);
    BinaryStream in(file, false);
    DialogSet read;
    read.lines.Resize(5);  // resized to the count
    const char* problem = nullptr;
    ASSERT_TRUE(read.Read(in, RsCacheHelper(), &problem)) << problem;
    ASSERT_EQ(read.lines.Count(), 2u);
    EXPECT_FALSE(read.lines[0].line.IsValid());
    EXPECT_EQ(read.lines[1].line, LineCode("DLGTEST001"));
    EXPECT_EQ(read.lines[0].soundCueName.name, Name::Intern("Tone1k"));
    EXPECT_EQ(read.lines[0].soundCueName.id, -1);
    EXPECT_EQ(read.lines[0].ownerProtoName, Name::Intern(longOwner.substr(0, 255).c_str()));
    EXPECT_EQ(read.lines[1].weight, 200);
    EXPECT_EQ(read.lines[1].maxPlays, 2);
    EXPECT_EQ(read.lines[1].GetFaceAnimPriority(), kAP_CinematicLipsync);
    EXPECT_EQ(read.lines[1].GetBodyAnimPriority(), kAP_Gesture);
    EXPECT_EQ(read.lines[1].preLinePause, 0.5f);
    EXPECT_EQ(read.GetLinePriority(), kSLP_Death);
    EXPECT_EQ(read.flags, set.flags);
    EXPECT_EQ(read.preLinePauseRange.max, 0.75f);
    EXPECT_EQ(in.BytesLeft(), 0u);
}

// A count the bytes cannot hold is refused before anything is sized.
TEST(DialogSetBinary, RefusesACountBeyondTheBytes) {
    MemFile file;
    BinaryStream out(file, false);
    out.WriteU32(0x7FFFFFFF);
    file.Seek(0, File::kSeekBegin);
    BinaryStream in(file, false);
    DialogSet read;
    const char* problem = nullptr;
    EXPECT_FALSE(read.Read(in, RsCacheHelper(), &problem));
    EXPECT_STREQ(problem, "a set has more lines than the bytes hold");
    EXPECT_TRUE(read.lines.IsEmpty());
}

}  // namespace
}  // namespace Yx
