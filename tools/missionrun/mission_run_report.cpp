// The report of a play (its verdict, result line, kills and script events),
// the options a recording holds, and the end state read into the report.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/math_util.h"
#include "game/rules/data/loot_table.h"
#include "game/rules/mission_outcome.h"
#include "game/rules/stat_list.h"
#include "game/rules/test_service_doubles.h"
#include "game/rules/vantor_rules.h"
#include "missionrun/mission_run.h"
#include "missionrun/mission_run_internal.h"
#include "net/setup_data.h"
#include "profile/extended_oxil_profile_data.h"
#include "resources/files/file_stream.h"
#include "sim/lockstep/input_recording.h"

namespace Yx::missionrun {

namespace {

// Brings a play's results together and turns them into text, and reads a recording's set-up back
// into options. ReadEndState copies the statistics, the war chest and the progress record into a
// MissionRunReport. ResultLine then formats those fields with the help of Verdict, Joined and
// Kills, and Text puts the event lines before it. RecordedOptions stands apart from that path and
// fills the options from the set-up at the head of a recording.
Name StatName(const char* text) { return Name::Intern(text, -1, kNAME_Keep); }

// A value outside the three medals gives "kMMT_None", while a report whose medal statistic was
// absent keeps its default "none", so the result line tells the two apart.
const char* MedalName(MissionMedalTypes medal) {
    switch (medal) {
        case kMMT_Bronze:
            return "kMMT_Bronze";
        case kMMT_Silver:
            return "kMMT_Silver";
        case kMMT_Gold:
            return "kMMT_Gold";
        default:
            return "kMMT_None";
    }
}

// {1, 2, 3} gives "1,2,3". An empty list gives an empty string, which leaves two spaces in a row
// after "states" in the result line.
std::string Joined(const std::vector<int32_t>& values) {
    std::string text;
    for (const int32_t value : values)
        text += (text.empty() ? "" : ",") + std::to_string(value);
    return text;
}

}  // namespace

// The local player's statistics, progress and war chest at the end of a
// play (before the game is left, which empties the statistics).
void ReadEndState(test::GameWorldRunnerCore& runner, test::RecordingGameProfile& profile, uint32_t creditsBefore,
                  MissionRunReport& report) {
    const int32_t local = runner.LocalPlayer();
    const StatTable& game = StatStore::Game();
    game.Get(StatName("HQHealth"), report.hqHealth);
    game.Get(StatName("WaveCompleted"), report.waves);
    game.Get(StatName("FirstTimeWin"), report.firstWin);
    game.Get(StatName("CashAward"), report.cash);
    game.Get(StatName("BossTimer"), report.bossSeconds);
    // Medal and rank are kept per player, unlike the game-wide values above; without a table for
    // the local player both fields keep their defaults.
    if (const StatTable* stats = PlayerStats(local)) {
        MissionMedalTypes medal = kMMT_None;
        if (stats->Get(StatName("Medal"), medal))
            report.medal = MedalName(medal);
        stats->Get(StatName("LatestRank"), report.rank);
    }
    const PlayerWarChest& chest = profile.extended.warChest;
    // The chest holds a running total, so the balance from before the play is taken off: 150 now
    // and 100 before reports 50.
    report.warChestCredits = chest.credits - creditsBefore;
    report.items = chest.items.Count();
    LoopbackSession* session = runner.LocalSession();
    if (session == nullptr)
        return;
    const SetupData& setup = session->Setup();
    // Mission 0 passes, but a negative one must stop here, since the unsigned casts below would
    // turn it into a huge number.
    if (setup.Game().mapID == 0 || setup.Game().missionID < 0)
        return;
    if (const ExtendedOxilProfileData* record = ExtendedOxilProfileData::Of(setup.GetPlayer(local))) {
        const uint32_t key = GateKey(uint32_t(setup.Game().mapID), uint32_t(setup.Game().missionID));
        report.xp = record->xp;
        report.storedMedal =
            uint32_t(record->GetGateMedal(uint32_t(setup.Game().mapID), uint32_t(setup.Game().missionID)));
        if (const uint32_t* wave = record->wavesCompleted.Find(key))
            report.storedBestWave = *wave;
    }
    const LootTable* loot =
        LootTableInfo::GetLootTable(uint32_t(setup.Game().mapID), uint32_t(setup.Game().missionID)).Get();
    // The order matters: the table and its list are checked before element 0 is touched, and only
    // that first item decides.
    report.firstWinItemLoads =
        loot != nullptr && !loot->firstWinItems.IsEmpty() && loot->firstWinItems[0].Get() != nullptr;
}

// A play cut off by the tick limit is "unfinished" even if an outcome was already set, because
// ended is tested first.
const char* MissionRunReport::Verdict() const {
    if (!ended)
        return "unfinished";
    return outcome == VantorRules::kOutcome_Won ? "won" : outcome == VantorRules::kOutcome_Lost ? "lost" : "unfinished";
}

std::string MissionRunReport::ResultLine(const MissionRunOptions& options) const {
    // The text has a fixed width of 31 characters plus the terminator, so it fits.
    char hashes[64];
    std::snprintf(hashes, sizeof hashes, "trace 0x%08X sim 0x%08X", traceHash, sim);
    return "result map " + std::to_string(options.map) + " mission " + std::to_string(options.mission) + " seed " +
           std::to_string(options.seed) + " players " + std::to_string(options.players) + " local " +
           std::to_string(options.localPlayer) + " hud " + (options.hud ? "yes" : "no") +
           (options.pilot != PilotKind::kNone ? std::string(" pilot ") + PilotName(options.pilot) : std::string()) +
           ": " + Verdict() + " ticks " + std::to_string(ticks) + " states " + Joined(states) + " spawned " +
           std::to_string(spawned) + " medal " + medal + " waves " + std::to_string(waves) + " firstwin " +
           (firstWin ? "yes" : "no") + " cash " + std::to_string(cash) + " items " + std::to_string(items) + " xp " +
           std::to_string(xp) + " rank " + std::to_string(rank) + " shots " + std::to_string(shots) + " hits " +
           std::to_string(hits) + " kills " + Kills() + " hqdamage " + std::to_string(hqDamage) + " pickups " +
           std::to_string(pickups) + " enemyshots " + std::to_string(enemyShots) + " " +
           (bossSeconds > 0.0f ? "boss " + std::to_string(FloatToInt32Saturating(bossSeconds)) + "s " : std::string()) +
           hashes;
}

// The map iterates in key order, so equal tallies give equal text whatever order the kills came
// in.
std::string MissionRunReport::Kills() const {
    std::string text;
    for (const auto& [kind, count] : kills)
        text += (text.empty() ? "" : ",") + kind + ":" + std::to_string(count);
    return text.empty() ? "-" : text;
}

std::string MissionRunReport::Text(const MissionRunOptions& options) const {
    std::string text;
    for (const std::string& line : events)
        text += line + "\n";
    return text + ResultLine(options) + "\n" + (playback.empty() ? "" : playback + "\n");
}

// The options are written only after both checks pass, so a failure leaves them as they were. On
// success, fields such as hud and pilot still keep the caller's values.
bool RecordedOptions(const std::string& path, MissionRunOptions& options, std::string& error) {
    const std::unique_ptr<FileReader> reader = OpenRecording(String(path.c_str()));
    SetupData setup;
    if (!reader || !SerializeSetup(*reader, setup)) {
        error = path + ": not a readable recording of this version";
        return false;
    }
    if (setup.PlayerCount() < 1 || setup.PlayerCount() > 2) {
        error = path + ": a recording of " + std::to_string(setup.PlayerCount()) +
                " players; a headless playback plays one or two";
        return false;
    }
    options.map = setup.Game().mapID;
    options.mission = setup.Game().missionID;
    options.seed = setup.Game().userValue;
    options.players = int32_t(setup.PlayerCount());
    options.localPlayer = 0;
    return true;
}

// The name must end at a space or the line's end, so "Foo" does not match "Foobar".
std::vector<std::string> MissionRunReport::Scripts(const std::string& script) const {
    std::vector<std::string> found;
    const std::string key = " script " + script;
    for (const std::string& line : events) {
        const size_t at = line.find(key);
        // Without a match this sum wraps around, which is harmless because the npos test below
        // comes before any indexing with it.
        const size_t end = at + key.size();
        if (at != std::string::npos && (end == line.size() || line[end] == ' '))
            found.push_back(line.substr(at + 8));
    }
    return found;
}

}  // namespace Yx::missionrun
