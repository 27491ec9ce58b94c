// The sample mission played end to end with the game's own components, as
// the missionrun tool plays it: map 1's mission 1 (the defense) and mission
// 2 (the strike on the forward relay, lost) on the end-to-end level from
// the build's data root, the sample prototypes, records and scripts, under
// the mission rules, headless. This program has no mech items, so the
// player's mech carries no weapon: the test stands in for its fire, a ranged
// hit of the player's on every living enemy once a second. Each check prints
// the play's event and result lines when it fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/name.h"
#include "game/combat/co_damageable.h"
#include "game/combat/co_weapon.h"
#include "game/combat/damage_info.h"
#include "game/combat/test_first_difference.h"
#include "game/components/co_resource.h"
#include "game/rules/game_rules.h"
#include "game/rules/mission_outcome.h"
#include "game/rules/team_entity_list.h"
#include "game/rules/test_game_world_runner.h"
#include "game/rules/vantor_rules.h"
#include "missionrun/mission_run.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity_handle.h"
#include "object/prototype/prototype.h"
#include "object/reflection/languages.h"
#include "physics/world/collision_layers.h"
#include "profile/sample_data.h"
#include "resources/rs_descriptor.h"
#include "sim/game_enums.h"
#include "sim/simulation_manager.h"
#include "sim/world_type.h"

namespace Yx::test {
namespace {

using missionrun::MissionRunOptions;
using missionrun::MissionRunReport;

class MissionEndToEnd : public GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        // The game's records whose types this program registers (the level
        // list and the interface's are the application's, so the packed
        // records cannot mount here as they do in the game).
        std::vector<MemRsFile::Entry> records;
        std::istringstream manifest(SampleText("packs/Game.manifest"));
        for (std::string line; std::getline(manifest, line);) {
            std::istringstream fields(line);
            std::string name, type, kind, source;
            if (line.empty() || line[0] == '#' || !(fields >> name >> type >> kind >> source))
                continue;
            const Rs_Descriptor* descriptor = Rs_FindDescriptor(type.c_str());
            if (descriptor == nullptr || source.rfind("record:../", 0) != 0)
                continue;
            records.emplace_back(name, descriptor, MungedText(SampleText(source.substr(10).c_str())));
        }
        ASSERT_NE(AddFile("game.pak", std::move(records)), nullptr);
        std::string error;
        ASSERT_TRUE(m_run.Prepare(YX_TEST_WORLD_DATA, false, error)) << error;
    }
    void TearDown() override {
        m_run.Release();
        GameWorldRunner::TearDown();
    }

    MissionRunOptions Options(int32_t mission, uint32_t seed, int32_t players = 1, int32_t local = 0) {
        MissionRunOptions options;
        options.mission = mission;
        options.seed = seed;
        options.players = players;
        options.localPlayer = local;
        options.tickLimit = mission == 2 ? 900 : 1500;
        if (mission == 2)
            options.whilePlaying = [this](uint32_t tick) { EnemiesStrike(tick); };
        else
            options.whilePlaying = [this](uint32_t tick) { PlayerFires(tick); };
        return options;
    }

    // The enemies' strikes this program stands in for (it does not install
    // the skeleton pass their walk needs): after every 30th tick, a hit of
    // 250 of each living enemy on the strike's relay.
    void EnemiesStrike(uint32_t tick) {
        GameRules* rules = Rules();
        const TeamEntityList* hostile = rules != nullptr ? rules->GetTeamList(kTEAM_Hostile) : nullptr;
        Entity* relay = SimulationManager::Get()->FindEntity(Name::Intern("Relay"));
        CoDamageable* target = CoDamageable::Of(relay);
        if (tick % 30 != 29 || hostile == nullptr || target == nullptr)
            return;
        std::vector<Entity*> enemies(hostile->Entities().begin(), hostile->Entities().end());
        for (Entity* enemy : enemies)
            if (const CoDamageable* self = CoDamageable::Of(enemy); self != nullptr && !self->dead && !target->dead)
                target->Impact(DamageInfo(enemy, enemy, 250.0f, kDAMAGE_Normal, relay->GetCoTransform()->GetAbsPosition(),
                                          vec3(0.0f, 1.0f, 0.0f), vec3(), -1.0f, -1.0f, false));
    }

    // The player's fire this program stands in for: after every 30th tick,
    // a hit of player 0's mech that kills each living enemy.
    void PlayerFires(uint32_t tick) {
        GameRules* rules = Rules();
        Entity* player = rules != nullptr ? rules->GetPlayerEntity(0) : nullptr;
        const TeamEntityList* hostile = rules != nullptr ? rules->GetTeamList(kTEAM_Hostile) : nullptr;
        if (tick % 30 != 29 || player == nullptr || hostile == nullptr)
            return;
        std::vector<Entity*> enemies(hostile->Entities().begin(), hostile->Entities().end());
        for (Entity* enemy : enemies)
            if (CoDamageable* damageable = CoDamageable::Of(enemy); damageable != nullptr && !damageable->dead)
                damageable->Impact(DamageInfo(player, player, 1000.0f, kDAMAGE_Ranged, damageable->GetHeartPosition(),
                                              vec3(0.0f, 1.0f, 0.0f), vec3(), -1.0f, -1.0f, false));
    }

    // Where two plays part: empty when every tick's check agrees; else the
    // first check that differs and, from the two plays again with the
    // trace's text, the first line that differs.
    std::string Parting(const MissionRunOptions& a, const MissionRunReport& first, const MissionRunOptions& b,
                        const MissionRunReport& second);

    missionrun::MissionRun m_run{*this};
};

using test::FirstDifference;

std::string MissionEndToEnd::Parting(const MissionRunOptions& a, const MissionRunReport& first,
                                     const MissionRunOptions& b, const MissionRunReport& second) {
    const std::string tick = FirstTickDifference(first.checks, second.checks);
    if (tick.empty())
        return tick;
    MissionRunOptions withText = a;
    withText.traceText = true;
    const std::string left = m_run.Play(withText).trace;
    withText = b;
    withText.traceText = true;
    return tick + "\n" + FirstDifference(left, m_run.Play(withText).trace);
}

const std::vector<int32_t> kWonStates = {0, 1, 3, 4, 5, 2, 3, 4, 5, 6};

// The run of both waves to the victory, with the events of 1931-1938's
// transitions and the scripts', and the results of a first gold win.
void ExpectWon(const MissionRunReport& report, const MissionRunOptions& options) {
    const std::string text = report.Text(options);
    ASSERT_TRUE(report.ended) << text;
    EXPECT_STREQ(report.Verdict(), "won") << text;
    EXPECT_LT(report.ticks, 1500u) << text;
    EXPECT_EQ(report.states, kWonStates) << text;
    EXPECT_EQ(report.spawned, 6) << text;
    EXPECT_EQ(report.died, 6) << text;
    EXPECT_EQ(report.Scripts("E2E/Wave1"),
              (std::vector<std::string>{"E2E/Wave1 MissionStart", "E2E/Wave1 OnWaveComplete 1"}))
        << text;
    EXPECT_EQ(report.Scripts("E2E/Wave2"),
              (std::vector<std::string>{"E2E/Wave2 MissionStart", "E2E/Wave2 OnWaveComplete 2"}))
        << text;
    const std::vector<std::string> root = report.Scripts("E2E/Defend");
    EXPECT_EQ(std::count(root.begin(), root.end(), "E2E/Defend SubMissionComplete E2E/Wave1"), 1) << text;
    EXPECT_EQ(std::count(root.begin(), root.end(), "E2E/Defend SubMissionComplete E2E/Wave2"), 1) << text;
    // Each cleared wave plays its effect in the Game world: one of the two
    // marks its nested choice picks, the beacon, and the tremor.
    const auto created = [&](const char* effect) {
        return std::count(report.calls.begin(), report.calls.end(),
                          std::string("EffectManager::CreateEffect ") + effect + " 0");
    };
    EXPECT_EQ(created("Effects/Mission/WaveCleared"), 2) << text;
    EXPECT_EQ(created("Effects/Mission/Scorch") + created("Effects/Mission/Crater"), 2) << text;
    EXPECT_EQ(created("Effects/Mission/Tremor"), 2) << text;
    EXPECT_EQ(created("Effects/Mission/Beacon"), 2) << text;
    // The mission opens with the sample cutscene, which ends itself.
    const auto cutsceneEvents = [&](const char* what) {
        const size_t length = std::strlen(what);
        return std::count_if(report.events.begin(), report.events.end(), [&](const std::string& event) {
            return event.size() > length && event.compare(event.size() - length, length, what) == 0;
        });
    };
    EXPECT_EQ(cutsceneEvents(" cutscene starts"), 1) << text;
    EXPECT_EQ(cutsceneEvents(" cutscene ends"), 1) << text;
    // Its supply crate throws sparks, and the level still unloads after it.
    EXPECT_EQ(created("Effects/Impacts/Sparks"), 1) << text;
    EXPECT_EQ(report.phases, (std::vector<int32_t>{VantorRules::kPhase_PreMission, VantorRules::kPhase_Combat,
                                                   VantorRules::kPhase_Outcome, VantorRules::kPhase_Results,
                                                   VantorRules::kPhase_Exit, VantorRules::kPhase_None}))
        << text;
    // Headquarters untouched (100 >= the gold mark 90), two waves done (the
    // current one is 3 after the victory), 950 + 100 experience past the
    // second rank's 1000, the victory's 500 credits into the war chest.
    EXPECT_EQ(report.medal, "kMMT_Gold") << text;
    EXPECT_EQ(report.hqHealth, 100u) << text;
    EXPECT_EQ(report.waves, 2) << text;
    EXPECT_TRUE(report.firstWin) << text;
    EXPECT_EQ(report.cash, 500) << text;
    EXPECT_EQ(report.xp, missionrun::kStartingExperience + 100) << text;
    EXPECT_EQ(report.rank, 2u) << text;
    EXPECT_EQ(report.storedMedal, uint32_t(kMMT_Gold)) << text;
    EXPECT_EQ(report.storedBestWave, 2u) << text;
    EXPECT_EQ(report.warChestCredits, 500u) << text;
    // The first-win item, when the item it names loads.
    EXPECT_EQ(report.items, report.firstWinItemLoads ? 1u : 0u) << text;
    // The result line as the tool prints it.
    const std::string line = report.ResultLine(options);
    EXPECT_EQ(line.rfind("result map 1 mission 1 seed " + std::to_string(options.seed) + " players " +
                             std::to_string(options.players) + " local " + std::to_string(options.localPlayer) +
                             " hud " + (options.hud ? "yes" : "no") + ": won ticks " + std::to_string(report.ticks) +
                             " states 0,1,3,4,5,2,3,4,5,6 spawned 6 medal kMMT_Gold waves 2 firstwin yes cash 500 items ",
                         0),
              0u)
        << line;
    // No weapon fired and nothing was collected; the player's stand-in hits
    // killed every enemy, but they come of no shot, so none counts as a hit.
    EXPECT_NE(line.find(" xp 1050 rank 2 shots 0 hits 0 kills SlavePlayer:6 hqdamage 0 pickups 0 enemyshots 0 trace 0x"),
              std::string::npos)
        << line;
}

// Mission 1 with seed 7: both waves of enemies, killed by the player, to
// the spawn manager's victory and a first gold medal.
TEST_F(MissionEndToEnd, TheDefenseReachesTheVictory) {
    const MissionRunOptions options = Options(1, 7);
    const MissionRunReport report = m_run.Play(options);
    ExpectWon(report, options);
    // The game's string tables give the commander's line its record and cue.
    EXPECT_EQ(std::count_if(report.events.begin(), report.events.end(),
                            [](const std::string& event) {
                                return event.ends_with(" commander says CHAT004TEXT");
                            }),
              1)
        << report.Text(options);
    // Nothing keeps a handle of the Game world past the game (the next one
    // must start from a fresh table, as on a peer that just started).
    EXPECT_EQ(EntityHandleTable::UsedCount(WORLD_Game), 0u);
}

// The fight's counts come from what the game reports, whoever acts: after
// the first grunt joins, a machine gun in the player's hands fires a shot,
// a hit of the gun kills that grunt, the grunt strikes the headquarters twice
// and the player collects a cash pickup; the player's stand-in fire kills
// the rest, each a hit of the mech's own kind.
TEST_F(MissionEndToEnd, TheResultLineCountsTheFight) {
    MissionRunOptions options = Options(1, 7);
    bool acted = false;
    std::string missing;
    options.whilePlaying = [&](uint32_t tick) {
        PlayerFires(tick);
        GameRules* rules = Rules();
        const TeamEntityList* hostile = rules != nullptr ? rules->GetTeamList(kTEAM_Hostile) : nullptr;
        if (acted || hostile == nullptr || hostile->Entities().IsEmpty())
            return;
        acted = true;
        Entity* grunt = hostile->Entities()[0];
        Entity* player = rules->GetPlayerEntity(0);
        Entity* hq = SimulationManager::Get()->FindEntity(Name::Intern("HQ"));
        // A machine gun in the player's hands (the test program has no
        // mech items, so the mech carries none).
        Entity* gun = Prototype::CreateEntity(Name::Intern("Weapon_Rattler"), vec3(0.0f, 50.0f, 0.0f));
        if (player == nullptr || gun == nullptr || CoWeapon::Of(gun) == nullptr || hq == nullptr) {
            missing = "the player, the gun or the headquarters";
            return;
        }
        CoWeapon::Of(gun)->SetHolder(player, false, kSLOT_LeftArm1);
        CoWeapon::Of(gun)->FireWeapon();
        const vec3 at(0.0f, 50.0f, 0.0f);
        const vec3 up(0.0f, 1.0f, 0.0f);
        CoDamageable::Of(grunt)->Impact(DamageInfo(gun, player, 100.0f, kDAMAGE_Ranged, at, up, vec3(), -1.0f, -1.0f,
                                                   false));
        for (const float amount : {30.0f, 50.0f})
            CoDamageable::Of(hq)->Impact(DamageInfo(grunt, grunt, amount, kDAMAGE_Normal, at, up, vec3(), -1.0f, -1.0f, false));
        Entity* cash = Prototype::CreateEntity(Name::Intern("Pickup_Cash"), at);
        if (CoResource* resource = CoResource::Of(cash))
            resource->Collect(player);
        else
            missing = "the cash pickup";
    };
    const MissionRunReport report = m_run.Play(options);
    const std::string text = report.Text(options);
    ASSERT_TRUE(acted) << text;
    ASSERT_EQ(missing, "") << text;
    EXPECT_EQ(report.shots, 1u) << text;
    // The gun's one shot hit; the stand-in hits, of no shot, count nothing.
    EXPECT_EQ(report.hits, 1u) << text;
    EXPECT_EQ(report.kills, (std::map<std::string, int32_t>{{"SlavePlayer", report.died - 1}, {"Weapon_Rattler", 1}}))
        << text;
    EXPECT_EQ(report.hqDamage, 80u) << text;
    EXPECT_EQ(report.pickups, 1u) << text;
    EXPECT_NE(report.ResultLine(options).find(" shots 1 hits 1 kills SlavePlayer:5,Weapon_Rattler:1 "), std::string::npos)
        << text;
}

// Mission 2: the enemies' strikes destroy the relay (its 400 health); the
// spawn manager's defeat with its cue once, and the player hears that the
// defense targets are gone. Nothing is awarded.
TEST_F(MissionEndToEnd, TheCollapseReachesTheDefeat) {
    const MissionRunOptions options = Options(2, 7);
    const MissionRunReport report = m_run.Play(options);
    const std::string text = report.Text(options);
    ASSERT_TRUE(report.ended) << text;
    EXPECT_STREQ(report.Verdict(), "lost") << text;
    ASSERT_FALSE(report.states.empty());
    EXPECT_EQ(report.states.back(), SpawnManager::kState_Defeat) << text;
    EXPECT_LT(report.ticks, 900u) << text;
    EXPECT_EQ(report.hqDamage, 400u) << text;
    EXPECT_EQ(report.Scripts("E2E/Collapse OnMessageReceived DefenseTargetsDestroyed").size(), 1u) << text;
    EXPECT_EQ(std::count_if(report.calls.begin(), report.calls.end(),
                            [](const std::string& call) { return call.find("InGameUI/Combat/Defeat") != std::string::npos; }),
              1)
        << text;
    EXPECT_EQ(report.medal, "none") << text;
    EXPECT_EQ(report.storedMedal, 0u) << text;
    EXPECT_EQ(report.storedBestWave, 0u) << text;
    EXPECT_EQ(report.warChestCredits, 0u) << text;
    EXPECT_EQ(report.items, 0u) << text;
    EXPECT_EQ(report.ResultLine(options).rfind("result map 1 mission 2 seed 7 players 1 local 0 hud no: lost ", 0), 0u)
        << text;
}

// Two plays in one process trace alike with the same events and values; the
// recording HUD changes nothing in the Game world; another seed wins with
// the same states and counts.
TEST_F(MissionEndToEnd, PlaysAreDeterministic) {
    const MissionRunOptions options = Options(1, 7);
    const MissionRunReport first = m_run.Play(options);
    const MissionRunReport second = m_run.Play(options);
    EXPECT_EQ(Parting(options, first, options, second), "");
    EXPECT_EQ(first.events, second.events);
    EXPECT_EQ(first.traceHash, second.traceHash);
    EXPECT_EQ(first.sim, second.sim);
    EXPECT_EQ(first.ResultLine(options), second.ResultLine(options));

    MissionRunOptions withHud = options;
    withHud.hud = true;
    const MissionRunReport hud = m_run.Play(withHud);
    EXPECT_EQ(Parting(options, first, withHud, hud), "");
    EXPECT_EQ(hud.traceHash, first.traceHash);
    EXPECT_EQ(hud.sim, first.sim);
    // Its events are the plain play's with the HUD's lines between them.
    std::vector<std::string> withoutHud;
    for (const std::string& line : hud.events)
        if (line.find(" hud ") == std::string::npos)
            withoutHud.push_back(line);
    EXPECT_EQ(withoutHud, first.events);
    EXPECT_LT(withoutHud.size(), hud.events.size());

    const MissionRunOptions otherSeed = Options(1, 8);
    const MissionRunReport other = m_run.Play(otherSeed);
    ExpectWon(other, otherSeed);
    // The hash covers every tick's block: another seed's play parts from
    // this one.
    EXPECT_NE(other.traceHash, first.traceHash);
    EXPECT_NE(FirstTickDifference(first.checks, other.checks), "");
}

// The mission HUD hears each wave begin; the last wave of a mission without
// a shift story is its last act, so only that wave shows the flag.
TEST_F(MissionEndToEnd, TheLastWaveShowsTheLastActFlag) {
    MissionRunOptions options = Options(1, 7);
    options.hud = true;
    const MissionRunReport report = m_run.Play(options);
    std::vector<std::string> waves;
    for (const std::string& call : report.calls)
        if (call.rfind("OxilHud::SetWave ", 0) == 0)
            waves.push_back(call);
    EXPECT_EQ(waves, (std::vector<std::string>{"OxilHud::SetWave 1 2 0", "OxilHud::SetWave 2 2 1"}))
        << report.Text(options);
}

// Two players win (the waves are stronger for two), and the same inputs with player 1 as this machine's give
// the same trace and values.
// The peers differ in their local player, so in the camera they look
// through, and in their display's shape (the opening cutscene letterboxes
// only the narrower one): the Game world, the cutscene's end included, is
// the same.
TEST_F(MissionEndToEnd, TwoPlayersWinAlikeWhicheverIsLocal) {
    const MissionRunOptions zero = Options(1, 7, 2, 0);
    const MissionRunReport first = m_run.Play(zero);
    ASSERT_TRUE(first.ended) << first.Text(zero);
    EXPECT_STREQ(first.Verdict(), "won") << first.Text(zero);
    EXPECT_EQ(first.states, kWonStates) << first.Text(zero);
    EXPECT_EQ(first.spawned, first.died) << first.Text(zero);
    // The other machine has another display, no sound and its listener
    // elsewhere: the commander's and the chatter's lines, their draws and
    // their lengths stay the same.
    MissionRunOptions one = Options(1, 7, 2, 1);
    one.displayWidth = 1024;
    one.displayHeight = 768;
    one.audio = false;
    one.listener = vec3(400.0f, 50.0f, 400.0f);
    const MissionRunReport second = m_run.Play(one);
    EXPECT_EQ(Parting(zero, first, one, second), "");
    EXPECT_EQ(first.traceHash, second.traceHash);
    EXPECT_EQ(first.sim, second.sim);
    EXPECT_EQ(first.events, second.events);
    EXPECT_NE(std::find_if(first.events.begin(), first.events.end(),
                           [](const std::string& event) { return event.find(" commander says ") != std::string::npos; }),
              first.events.end())
        << first.Text(zero);
}

// The trace's lines of the battle chatter and of the voices' lines.
std::vector<std::string> ChatterLines(const std::string& trace) {
    std::vector<std::string> lines;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);)
        if (line.find("chatter") != std::string::npos || line.find("SayCue") != std::string::npos)
            lines.push_back(line);
    return lines;
}

// The two peers of one game choose the same chatter lines and speakers and
// give each voiced line the same length although one hears French voices
// with its sound output off and draws at half the tick rate, and the other
// hears English ones on its sound output, listening from elsewhere. Nobody
// fights, so the chatter is the commander's naming of each new kind of
// enemy (voiced lines, longer in French).
TEST_F(MissionEndToEnd, ChatterIsAlikeWhateverTheVoiceAndFrameRate) {
    MissionRunOptions french = Options(1, 7, 2, 0);
    french.whilePlaying = nullptr;
    french.tickLimit = 900;
    french.traceText = true;
    french.voiceLanguage = kLANG_frFR;
    french.audio = false;
    french.ticksPerFrame = 2;
    const MissionRunReport first = m_run.Play(french);
    MissionRunOptions english = french;
    english.localPlayer = 1;
    english.voiceLanguage = kLANG_enUS;
    english.audio = true;
    english.ticksPerFrame = 1;
    english.listener = vec3(400.0f, 50.0f, 400.0f);
    const MissionRunReport second = m_run.Play(english);
    ASSERT_GE(first.ticks, 900u) << first.Text(french);
    ASSERT_GE(second.ticks, 900u) << second.Text(english);
    // Each tick's state checksum. (The trace blocks differ: the runner's
    // stand-in for the other machine sends as a peer drawing a frame a
    // tick, so where a periodic checksum message sits among the pads
    // follows which player is local.)
    ASSERT_GE(first.checks.size(), 901u);
    ASSERT_GE(second.checks.size(), 901u);
    for (size_t i = 0; i <= 900; ++i) {
        ASSERT_EQ(first.checks[i].tick, second.checks[i].tick) << i;
        ASSERT_EQ(first.checks[i].checksum, second.checks[i].checksum)
            << "tick " << first.checks[i].tick << "\n"
            << FirstDifference(first.trace, second.trace);
    }
    const std::vector<std::string> lines = ChatterLines(first.trace);
    EXPECT_EQ(lines, ChatterLines(second.trace));
    const std::pair<const char*, const char*> said[] = {{"chatter says", "CHAT013TEXT"},
                                                        {"chatter says", "CHAT014TEXT"},
                                                        {"SayCue: Saying Line", "CHAT013TEXT"},
                                                        {"SayCue: Saying Line", "CHAT014TEXT"}};
    for (const auto& [what, line] : said)
        EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                               [&](const std::string& text) {
                                   return text.find(what) != std::string::npos && text.find(line) != std::string::npos;
                               }),
                  lines.end())
            << what << " " << line << "\n" << first.Text(french);
}

}  // namespace
}  // namespace Yx::test
