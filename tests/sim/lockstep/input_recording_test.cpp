#include "sim/lockstep/input_recording.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fake_lockstep_peers.h"
#include "net/setup_data.h"
#include "resources/files/file.h"
#include "resources/files/file_stream.h"
#include "resources/files/file_system.h"
#include "sim/lockstep/input_message.h"
#include "support/heap_requests.h"
#include "support/temp_folder.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::FakePeers;

struct WriteRoot {
    WriteRoot() { previous = FileSystem::SetWriteRoot(folder.Path().c_str()); }
    ~WriteRoot() { FileSystem::SetWriteRoot(previous.CStr()); }
    test::TempFolder folder;
    String previous;
};

// Frames of every peer with pads that vary by frame and peer; the start
// traffic first.
void Play(FakePeers& peers, int frames, int seed) {
    peers.StartAll();
    for (int frame = 0; frame < frames; ++frame) {
        for (int32_t i = 0; i < peers.network.PeerCount(); ++i)
            peers.Frame(i, uint8_t(frame * 7 + i * 13 + seed));
        peers.network.DeliverAll();
    }
}

struct GameRun {
    std::vector<std::vector<std::string>> logs;
    std::vector<uint32_t> words;
    std::vector<uint32_t> traceHashes;
};

GameRun Result(FakePeers& peers) {
    GameRun run{peers.logs, {}, {}};
    for (int32_t i = 0; i < peers.network.PeerCount(); ++i) {
        run.words.push_back(peers.sims[size_t(i)].word);
        run.traceHashes.push_back(peers.Gateway(i).Sync().TraceHash());
    }
    return run;
}

// A traced two-player game, each peer recording to "Rec\<name><peer>.input".
GameRun Record(const std::string& name, int frames, int seed) {
    FakePeers peers(2, 2);
    for (int32_t i = 0; i < 2; ++i) {
        peers.Gateway(i).Sync().SetTracesWanted(true);
        peers.Gateway(i).StartRecording(String(("Rec\\" + name + std::to_string(i) + ".input").c_str()));
    }
    Play(peers, frames, seed);
    return Result(peers);
}

// The tick lines only (commands are applied alike in both runs).
std::vector<std::string> Ticks(const std::vector<std::string>& log, size_t count) {
    std::vector<std::string> ticks;
    for (const std::string& line : log)
        if (line.rfind("tick ", 0) == 0 && ticks.size() < count)
            ticks.push_back(line);
    return ticks;
}

// Where each recorded tick's heartbeat slot and check start in a recording,
// read as the playback reads it.
struct TickBytes {
    int64_t heartbeat = 0;
    int64_t check = 0;
};
std::vector<TickBytes> Layout(const char* path) {
    std::vector<TickBytes> ticks;
    std::unique_ptr<FileReader> reader = OpenRecording(String(path));
    SetupData setup;
    if (reader == nullptr || !SerializeSetup(*reader, setup))
        return ticks;
    const int32_t humans = setup.CountHumanPlayers();
    while (reader->BytesLeft() > 0) {
        const int64_t at = reader->Position();
        GatewayInputBuffer::Slot slot(kMEMTAG_TitleMisc);
        if (!GatewayInputBuffer::ReadSlot(*reader, humans, slot))
            return {};
        const bool heartbeat = GatewayInputBuffer::IsHeartbeatSlot(slot);
        for (InputMessage* message : slot)
            delete message;
        if (!heartbeat)
            continue;
        ticks.push_back({at, reader->Position()});
        TickCheck check;
        if (ReadTickCheck(*reader, check) != CheckRead::kRead || check.tick != ticks.size() - 1 || !check.traced)
            return {};
    }
    return ticks;
}

TEST(RecordingWriter, ALocalPlaybackReplaysEveryRecordedTick) {
    WriteRoot root;
    test::TraceCapture capture;
    const GameRun recorded = Record("game", 40, 1);
    const size_t ticks = Ticks(recorded.logs[0], 1000).size();
    ASSERT_GT(ticks, 30u);
    // One machine plays the two-player game back; its own pads are ignored.
    FakePeers replay(1, 0);
    ASSERT_TRUE(replay.Gateway(0).StartPlayback(String("Rec"), String("game0.input")));
    Play(replay, 60, 99);
    EXPECT_TRUE(replay.Gateway(0).IsPlayback());
    EXPECT_EQ(replay.Gateway(0).HumanPlayerCount(), 2);
    // The rules make the players from the session's set-up: the recorded
    // game's, not the one this machine's session started with.
    ASSERT_NE(replay.Gateway(0).Session(), nullptr);
    EXPECT_EQ(replay.Gateway(0).Session()->Setup().CountHumanPlayers(), 2);
    EXPECT_EQ(Ticks(replay.logs[0], 1000), Ticks(recorded.logs[0], 1000));
    EXPECT_EQ(replay.sims[0].word, recorded.words[0]);
    EXPECT_FLOAT_EQ(replay.Gateway(0).PlaybackProgress(), 1.0f);
    // The end of the recording holds the game rather than ticking without
    // input.
    EXPECT_FALSE(replay.Gateway(0).IsTickReady());
    EXPECT_TRUE(capture.Contains("Playback complete"));
    // Every tick's start was held against the recorded one.
    EXPECT_FALSE(replay.Gateway(0).IsPlaybackDiffered());
    EXPECT_TRUE(replay.Gateway(0).IsPlaybackAgreed());
    EXPECT_EQ(replay.Gateway(0).CheckedTicks(), ticks);
    EXPECT_TRUE(capture.Contains("Playback agrees with the recording: " + std::to_string(ticks) + " ticks checked"));
    EXPECT_EQ(LastPlaybackVerdict(), PlaybackVerdict::kAgreed);
}

// A playback whose game never took lock-step input compared nothing and
// says so rather than passing; one cut short says how far it got.
TEST(RecordingWriter, APlaybackThatComparedNothingOrEndedEarlySaysSo) {
    WriteRoot root;
    test::TraceCapture capture;
    Record("short", 40, 1);
    {
        FakePeers replay(1, 0);
        ASSERT_TRUE(replay.Gateway(0).StartPlayback(String("Rec"), String("short0.input")));
    }
    EXPECT_TRUE(capture.Contains("nothing to check: this game took no lock-step input"));
    EXPECT_EQ(LastPlaybackVerdict(), PlaybackVerdict::kNothingToCheck);
    {
        FakePeers replay(1, 0);
        ASSERT_TRUE(replay.Gateway(0).StartPlayback(String("Rec"), String("short0.input")));
        Play(replay, 1, 99);
        ASSERT_GT(replay.Gateway(0).CheckedTicks(), 0u);
        ASSERT_FALSE(replay.Gateway(0).IsPlaybackAgreed());
    }
    EXPECT_TRUE(capture.Contains("Playback ended before every recorded check was compared: "));
    EXPECT_EQ(LastPlaybackVerdict(), PlaybackVerdict::kEndedEarly);
}

// Each peer sends only its own recorded input: peer 0 plays game A's file
// and peer 1 game B's, so the replay pairs A's player 0 with B's player 1.
// That is neither recorded game: each peer stops at the first tick whose
// start differs from its recording (the first after the pads differ), says
// so, holds and quits.
TEST(RecordingWriter, ANetworkedPlaybackTakesEachPeersOwnInputAndStopsWhereItLeavesTheRecording) {
    WriteRoot root;
    test::TraceCapture capture;
    const GameRun a = Record("a", 40, 1);
    const GameRun b = Record("b", 40, 5);
    FakePeers replay(2, 2);
    ASSERT_TRUE(replay.Gateway(0).StartPlayback(String("Rec\\"), String("a0.input")));
    ASSERT_TRUE(replay.Gateway(1).StartPlayback(String("Rec/"), String("b1.input")));
    Play(replay, 60, 99);
    const std::vector<std::string> ticksA = Ticks(a.logs[0], 1000);
    const std::vector<std::string> ticksB = Ticks(b.logs[0], 1000);
    const std::vector<std::string> replayed = Ticks(replay.logs[0], 1000);
    EXPECT_EQ(Ticks(replay.logs[1], 1000), replayed);
    // "tick n: p0 p1": each tick pairs A's player 0 with B's player 1, until
    // the start of the tick after the first whose pads differ from A's,
    // which still runs (its inputs were taken).
    size_t differs = 0;
    while (differs < ticksA.size() && differs < replayed.size() && replayed[differs] == ticksA[differs])
        ++differs;
    ASSERT_LT(differs + 1, ticksA.size());
    ASSERT_EQ(replayed.size(), differs + 2);
    for (size_t t = 0; t < replayed.size(); ++t) {
        const std::string first = ticksA[t].substr(0, ticksA[t].rfind(' '));
        const std::string second = ticksB[t].substr(ticksB[t].rfind(' '));
        EXPECT_EQ(replayed[t], first + second);
    }
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(replay.Gateway(i).IsPlaybackDiffered());
        EXPECT_EQ(replay.Gateway(i).CheckedTicks(), differs + 2);
        EXPECT_FALSE(replay.Gateway(i).IsTickReady());
        EXPECT_EQ(replay.Gateway(i).QuitState(), 2);
    }
    const std::string stop = "Playback desync in tick " + std::to_string(differs + 1) + "!";
    int stops = 0;
    for (const auto& line : capture.Lines())
        stops += line.text.find(stop) != std::string::npos ? 1 : 0;
    EXPECT_EQ(stops, 2);
    EXPECT_TRUE(capture.Contains("No trace line to compare: the sync trace was off when the game was played back"));
    EXPECT_EQ(LastPlaybackVerdict(), PlaybackVerdict::kDiffered);
}

// One heartbeat of a traced recording altered: the playback stops at that
// tick (its inputs' trace lines differ before the state does) with the
// first differing trace line, recorded and replayed.
TEST(RecordingWriter, AnAlteredInputStopsThePlaybackAtItsTickWithTheFirstDifferingTraceLine) {
    WriteRoot root;
    Record("game", 40, 1);
    // Player 1's heartbeat payload of tick 12 gets one bit changed.
    constexpr uint32_t kAlteredTick = 12;
    const std::vector<TickBytes> layout = Layout("Rec/game0.input");
    ASSERT_GT(layout.size(), kAlteredTick);
    const int64_t at = layout[kAlteredTick].check - int64_t(InputMessage_Heartbeat::kPackedSize);
    std::string bytes = root.folder.Read("Rec/game0.input");
    bytes[size_t(at)] = char(bytes[size_t(at)] ^ 0x01);
    root.folder.Write("Rec/game0.input", bytes);

    test::TraceCapture capture;
    FakePeers replay(1, 0);
    replay.Gateway(0).Sync().SetTracesWanted(true);
    ASSERT_TRUE(replay.Gateway(0).StartPlayback(String("Rec"), String("game0.input")));
    Play(replay, 60, 99);
    EXPECT_TRUE(replay.Gateway(0).IsPlaybackDiffered());
    EXPECT_EQ(replay.Gateway(0).CheckedTicks(), kAlteredTick + 1);
    EXPECT_TRUE(capture.Contains("Playback desync in tick " + std::to_string(kAlteredTick) + "!"));
    // The altered tick still runs (its inputs were taken); none after it.
    EXPECT_EQ(Ticks(replay.logs[0], 1000).size(), kAlteredTick + 1);
    EXPECT_TRUE(capture.Contains("First differing trace line"));
    EXPECT_TRUE(capture.Contains("\nrecorded: Input Message 0x00000001 0x00000002 "));
    EXPECT_TRUE(capture.Contains("\nreplayed: Input Message 0x00000001 0x00000002 "));
}

// A networked replay of a traced game runs the same trace text, so its
// trace hash and generator end where the recording's did, also when another
// game ran before it in the same process.
TEST(RecordingWriter, AReplayEndsWithTheRecordedTraceHash) {
    WriteRoot root;
    test::TraceCapture capture;
    const GameRun recorded = Record("game", 40, 1);
    for (const bool gameBefore : {false, true}) {
        SCOPED_TRACE(gameBefore);
        if (gameBefore)
            Record("other", 25, 3);
        FakePeers replay(2, 2);
        for (int32_t i = 0; i < 2; ++i) {
            replay.Gateway(i).Sync().SetTracesWanted(true);
            ASSERT_TRUE(replay.Gateway(i).StartPlayback(String("Rec"),
                                                        String(("game" + std::to_string(i) + ".input").c_str())));
        }
        Play(replay, 60, 99);
        const GameRun run = Result(replay);
        for (int32_t i = 0; i < 2; ++i) {
            EXPECT_EQ(Ticks(run.logs[size_t(i)], 1000), Ticks(recorded.logs[size_t(i)], 1000));
            EXPECT_FALSE(replay.Gateway(i).IsPlaybackDiffered());
            EXPECT_GT(replay.Gateway(i).CheckedTicks(), 30u);
        }
        EXPECT_NE(recorded.traceHashes[0], 1u);
        EXPECT_EQ(run.traceHashes, recorded.traceHashes);
        EXPECT_EQ(run.words, recorded.words);
    }
}

// Recordings that cannot be played leave a live game, with the reason
// logged.
TEST(RecordingWriter, AnUnplayableRecordingLeavesALiveGame) {
    struct Case {
        const char* name;
        std::string bytes;  // "" : no file
        bool opens;
    };
    auto word = [](uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); };
    const std::string zeros = word(0) + word(0) + word(0);
    const Case cases[] = {
        {"missing", "", false},
        {"bad magic", word(0x4D535044) + word(6) + zeros, false},
        {"version 5", word(kRecordingMagic) + word(5) + zeros, false},
        {"version 6, without checks", word(kRecordingMagic) + word(6) + zeros + word(0) + zeros, false},
        {"short header", word(kRecordingMagic) + word(6), false},
        {"version 7, the older set-up", word(kRecordingMagic) + word(7) + zeros + word(1) + word(0), false},
        {"too many players", word(kRecordingMagic) + word(kRecordingVersion) + zeros + word(1000), true},
        {"short setup", word(kRecordingMagic) + word(kRecordingVersion) + zeros + word(2), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteRoot root;
        if (!c.bytes.empty())
            root.folder.Write("Rec/x.input", c.bytes);
        test::TraceCapture capture;
        FakePeers peers(1, 0);
        EXPECT_EQ(peers.Gateway(0).StartPlayback(String("Rec"), String("x.input")), c.opens);
        Play(peers, 5, 0);
        EXPECT_FALSE(peers.Gateway(0).IsPlayback());
        EXPECT_GE(Ticks(peers.logs[0], 1000).size(), 5u);  // live
        EXPECT_GE(capture.ErrorCount(), 1);
        EXPECT_EQ(capture.Contains("made before recordings carried tick checks"),
                  std::string(c.name) == "version 6, without checks");
        EXPECT_EQ(capture.Contains("is a recording of version 7, whose set-up is in an older form"),
                  std::string(c.name) == "version 7, the older set-up");
        // A header that opens with a setup that does not read is a damaged
        // body: refused, not a playback that passes.
        EXPECT_EQ(LastPlaybackVerdict(), c.opens ? PlaybackVerdict::kDamaged : PlaybackVerdict::kNone);
        EXPECT_EQ(capture.Contains("Playback refused: the recording 'Rec/x.input' is damaged at byte 20 of " +
                                   std::to_string(c.bytes.size()) + ", in recorded tick 0: its setup "),
                  c.opens);
    }
}

// A recording whose body is cut or does not read is refused where it fails,
// never taken for its clean end: what was read before is played, then the
// game holds and quits, and the verdict is not agreement.
TEST(RecordingWriter, ACutOrDamagedBodyRefusesThePlayback) {
    constexpr size_t kTick = 5;
    struct Case {
        const char* name;
        // The recording's bytes from the clean ones and the ticks' layout.
        std::string (*damage)(std::string bytes, const std::vector<TickBytes>& layout);
        const char* said;  // "" : a clean recording, every tick agreeing
    };
    const Case cases[] = {
        {"clean", [](std::string bytes, const std::vector<TickBytes>&) { return bytes; }, ""},
        {"cut inside a heartbeat message",
         [](std::string bytes, const std::vector<TickBytes>& layout) {
             return bytes.substr(0, size_t(layout[kTick].heartbeat) + 5);
         },
         "a slot runs past the end of the file (cut short, or a damaged length)"},
        {"an unknown message type",
         [](std::string bytes, const std::vector<TickBytes>& layout) {
             bytes[size_t(layout[kTick].heartbeat) + 1] = char(0xEE);
             return bytes;
         },
         "a slot does not read (a damaged type, length or value)"},
        {"cut inside a tick check",
         [](std::string bytes, const std::vector<TickBytes>& layout) {
             return bytes.substr(0, size_t(layout[kTick].check) + 10);
         },
         "its tick check runs past the end of the file (cut short, or a damaged length)"},
        {"a trace length past every bound",
         [](std::string bytes, const std::vector<TickBytes>& layout) {
             bytes[size_t(layout[kTick].check) + 23] = char(0x7F);  // the packed size's top byte
             return bytes;
         },
         "its tick check does not read (a damaged type, length or value)"},
        {"a trace length past the file's end",
         [](std::string bytes, const std::vector<TickBytes>& layout) {
             bytes[size_t(layout[kTick].check) + 22] = char(0x7F);
             return bytes;
         },
         "its tick check runs past the end of the file (cut short, or a damaged length)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteRoot root;
        Record("game", 20, 1);
        const std::vector<TickBytes> layout = Layout("Rec/game0.input");
        ASSERT_GT(layout.size(), kTick + 3);
        const std::string bytes = root.folder.Read("Rec/game0.input");
        ASSERT_NE(bytes[size_t(layout[kTick].heartbeat)], 0);  // player 0's message is present
        const std::string damaged = c.damage(bytes, layout);
        root.folder.Write("Rec/game0.input", damaged);
        test::TraceCapture capture;
        {
            FakePeers replay(1, 0);
            ASSERT_TRUE(replay.Gateway(0).StartPlayback(String("Rec"), String("game0.input")));
            Play(replay, 60, 0);
            EXPECT_FALSE(replay.Gateway(0).IsTickReady());
            EXPECT_FALSE(replay.Gateway(0).IsPlaybackDiffered());
            EXPECT_EQ(replay.Gateway(0).IsPlaybackAgreed(), *c.said == 0);
            if (*c.said != 0) {
                // The ticks before the damaged one ran, none after it.
                EXPECT_LE(Ticks(replay.logs[0], 1000).size(), kTick + 1);
                EXPECT_GE(Ticks(replay.logs[0], 1000).size(), kTick - 1);
            }
        }
        if (*c.said == 0) {
            EXPECT_EQ(LastPlaybackVerdict(), PlaybackVerdict::kAgreed);
            EXPECT_EQ(capture.ErrorCount(), 0);
            continue;
        }
        EXPECT_EQ(LastPlaybackVerdict(), PlaybackVerdict::kDamaged);
        const bool slot = std::string(c.said).rfind("a slot", 0) == 0;
        const int64_t at = slot ? layout[kTick].heartbeat : layout[kTick].check;
        EXPECT_TRUE(capture.Contains("Playback refused: the recording 'Rec"));
        EXPECT_TRUE(capture.Contains("is damaged at byte " + std::to_string(at) + " of " +
                                     std::to_string(damaged.size()) + ", in recorded tick " +
                                     std::to_string(kTick) + ": " + c.said));
        EXPECT_FALSE(capture.Contains("Playback agrees"));
        EXPECT_FALSE(capture.Contains("Playback ended before every recorded check"));
    }
}

// Recorded debug commands are code from the recording's author: they run
// only when the playback allows them.
TEST(RecordingWriter, RecordedDebugCommandsRunOnlyWhenAllowed) {
    static std::vector<std::string> run;
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed);
        run.clear();
        WriteRoot root;
        test::TraceCapture capture;
        {
            SetupData setup = FakePeers::MakeSetup(1);
            auto writer = RecordingWriter::Create(String("cmd.input"), setup);
            ASSERT_NE(writer, nullptr);
            GatewayInputBuffer::Slot command(kMEMTAG_TitleMisc);
            auto* debug = new InputMessage_DebugCommand();
            debug->command = "os.exit()";
            command.PushBack(debug);
            GatewayInputBuffer::Slot beat(kMEMTAG_TitleMisc);
            beat.PushBack(FakePeers::Heartbeat(3));
            EXPECT_TRUE(writer->WriteSlot(command));
            EXPECT_TRUE(writer->WriteSlot(beat));
            delete command[0];
            delete beat[0];
        }
        FakePeers replay(1, 0);
        GatewayHooks hooks = GetGatewayHooks();
        hooks.executeDebugCommand = [](const char* text, int32_t player) {
            run.push_back(std::string(text) + " " + std::to_string(player));
        };
        SetGatewayHooks(hooks);
        ASSERT_TRUE(replay.Gateway(0).StartPlayback(String(""), String("cmd.input"), allowed));
        Play(replay, 3, 0);
        EXPECT_EQ(Ticks(replay.logs[0], 10), std::vector<std::string>{"tick 0: 3"});
        EXPECT_EQ(run, allowed ? std::vector<std::string>{"os.exit() 0"} : std::vector<std::string>{});
        EXPECT_EQ(capture.Contains("recorded debug command"), !allowed);
    }
}

// A check's text is stored as compress2 at its fastest level stores it, so
// recordings read as they always have; once the writer's buffer has grown,
// a check asks the heap for nothing.
TEST(RecordingWriter, ChecksStoreCompress2sBytesWithoutAskingTheHeap) {
    WriteRoot root;
    const std::vector<std::string> texts = {std::string(5000, 'a') + "tick 0\n", "tick 1: short\n",
                                            std::string(3000, 'b') + "tick 2\n"};
    {
        SetupData setup = FakePeers::MakeSetup(1);
        auto writer = RecordingWriter::Create(String("checks.input"), setup);
        ASSERT_NE(writer, nullptr);
        TickCheck check;
        for (uint32_t i = 0; i < texts.size(); ++i) {
            check.tick = i;
            check.traced = true;
            check.trace.Empty();
            check.trace.Append(texts[i].c_str(), int(texts[i].size()));
            test::HeapRequests heap;
            EXPECT_TRUE(writer->WriteCheck(check));
            if (i > 0) {
                EXPECT_EQ(heap.Count(), 0u) << "check " << i;
            }
        }
    }
    const std::string bytes = root.folder.Read("checks.input");
    for (const std::string& text : texts) {
        std::string packed(compressBound(uLong(text.size())), '\0');
        uLongf size = uLongf(packed.size());
        ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                            reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()), Z_BEST_SPEED),
                  Z_OK);
        packed.resize(size);
        EXPECT_NE(bytes.find(packed), std::string::npos) << text.substr(text.size() - 7);
    }
}

TEST(RecordingWriter, TheNewestAutomaticRecordingIsChosen) {
    WriteRoot root;
    const auto now = std::filesystem::file_time_type::clock::now();
    const std::pair<const char*, int> files[] = {
        {"Auto_1.input", 20}, {"Auto_2.input", 10}, {"Auto_12.input", 0}, {"Auto_x.input", 0}, {"Other.input", 0}};
    for (const auto& [name, age] : files) {
        root.folder.Write(std::string("Rec/") + name, "x");
        std::filesystem::last_write_time(root.folder / (std::string("Rec/") + name), now - std::chrono::seconds(age));
    }
    String name;
    ASSERT_TRUE(FindNewestAutoRecording(String("Rec\\"), name));
    EXPECT_STREQ(name.CStr(), "Auto_2.input");
    EXPECT_STREQ(NextAutoRecordingName(String("Rec\\")).CStr(), "Auto_0.input");
    EXPECT_FALSE(FindNewestAutoRecording(String("Empty\\"), name));

    // An empty name plays the newest automatic recording.
    Record("x", 5, 0);
    std::filesystem::rename(root.folder / "Rec/x0.input", root.folder / "Rec/Auto_2.input");
    FakePeers replay(1, 0);
    EXPECT_TRUE(replay.Gateway(0).StartPlayback(String("Rec"), String("")));
}

TEST(RecordingWriter, TheDirectoryEndsInASeparator) {
    for (const auto& [given, expected] : std::vector<std::pair<const char*, const char*>>{
             {"", ""}, {"Rec", "Rec\\"}, {"Rec\\", "Rec\\"}, {"Rec/", "Rec/"}})
        EXPECT_STREQ(RecordingDirectory(given).CStr(), expected) << given;
}

TEST(FileReader, ReadsSkipsAndFlagsAShortRead) {
    WriteRoot root;
    root.folder.Write("f.bin", "abcdef");
    FileReader reader(File::Open("f.bin", File::kOpenExisting | File::kRead, kRootWrite), true);
    char two[2] = {};
    EXPECT_TRUE(reader.Serialize(nullptr, 2));
    EXPECT_TRUE(reader.Serialize(two, 2));
    EXPECT_EQ(std::string(two, 2), "cd");
    EXPECT_EQ(reader.BytesLeft(), 2u);
    EXPECT_FALSE(reader.HasError());
    char three[3] = {'x', 'x', 'x'};
    EXPECT_FALSE(reader.Serialize(three, 3));
    EXPECT_TRUE(reader.HasError());
    EXPECT_EQ(three[0], 'x');
}

}  // namespace
}  // namespace Yx
