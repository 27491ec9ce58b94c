/*
 * Drives ChatterManager through its notifiers and its tick, with every outside fact supplied by
 * TestFacts. A notifier files an event record in one of three tiers; a later evaluation takes the
 * highest tier that has records, scores the candidate lines for them and says one of the best.
 * Urgent events that arrive during a line wait in a queue, and a line flagged for it can be
 * followed by a reaction. The order in most tests is to add candidates, clear the countdowns with
 * Open, notify, then tick up to the evaluation. A last test covers DialogSetState and its
 * listeners.
 */
#include "dialogue/chatter_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/random_generator.h"
#include "dialogue/co_voice.h"
#include "dialogue/dialog_set_listener.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"
#include "resources/rs_system.h"
#include "sim/sim_world.h"

namespace Yx {
namespace {

// The rules' facts as a test sets them.
class TestFacts : public ChatterFacts {
public:
    float WaveIntensity() const override { return intensity; }
    bool MissionOver() const override { return over; }
    bool UnitType(const Entity& entity, int32_t& type) const override { return Find(units, entity, type); }
    bool PilotHeadType(const Entity& entity, int32_t& head) const override { return Find(heads, entity, head); }
    uint32_t Players(Entity* (&out)[kMaxPlayers]) const override {
        uint32_t n = 0;
        for (Entity* player : players)
            out[n++] = player;
        return n;
    }
    Entity* Commander() const override { return commander; }
    int32_t CurrentTick() const override { return tick; }
    void ShowMissingLine(const char* text, float seconds) const override {
        shown.push_back(std::string(text) + " " + std::to_string(int(seconds)));
    }
    bool Traced() const override { return traced; }
    void Trace(const char* text) const override { trace += std::string(text) + "\n"; }

    // An entity missing from the map gives false and leaves the value unwritten. Tests use this
    // for an entity without a team or without a pilot: they simply never enter it.
    static bool Find(const std::map<const Entity*, int32_t>& map, const Entity& entity, int32_t& value) {
        const auto it = map.find(&entity);
        if (it == map.end())
            return false;
        value = it->second;
        return true;
    }

    float intensity = 0.0f;
    bool over = false;
    std::map<const Entity*, int32_t> units, heads;
    std::vector<Entity*> players;
    Entity* commander = nullptr;
    int32_t tick = 0;
    bool traced = false;
    // Mutable because the interface declares ShowMissingLine and Trace const, yet both have to
    // record here.
    mutable std::vector<std::string> shown;
    mutable std::string trace;
};

// Fills slot 0 alone; the other slots keep the candidate's defaults. Priority 0 is the lowest, and
// a test that needs the reaction flag sets it on the returned value.
ChatterCandidate Candidate(const char* line, int32_t speaker, int32_t priority = 0, ChatterFilterSlot filter = {}) {
    ChatterCandidate c;
    c.lineCode = LineCode(line);
    c.speaker = speaker;
    c.priority = priority;
    c.filters[0] = filter;
    return c;
}

// Gives each test a resource system, a game world, facts of its own and a fixed random seed, so
// that the draws come out the same on every run.
class ChatterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Rs_Init());
        // The worker count belongs to the whole process, not to this world, so the old value is
        // kept and put back in TearDown. The same holds for the facts installed below.
        m_workers = SimWorld::SetWorkerCount(0);
        world = std::make_unique<SimWorld>(WORLD_Game);
        world->Init();
        m_previous = SetChatterFacts(&facts);
        SimRandom().Seed(7);
        // At tick 0 no line is past its repeat interval yet.
        facts.tick = 1;
    }
    // Takes things down against their dependencies. Queued records refer to entities and go first,
    // then the entities are destroyed and the destroy list is processed while the world still
    // exists. The resource system, which was started before everything else, is shut down last.
    void TearDown() override {
        chatter.DropQueued();
        domain.DestroyEntities();
        world->ProcessDestroyList();
        world.reset();
        SetChatterFacts(m_previous);
        SimWorld::SetWorkerCount(m_workers);
        Rs_Shutdown();
    }
    // Entities are made in the fixture's domain, and TearDown destroys them through it, so tests
    // must not delete them.
    Entity* Make(const char* name) { return Entity::Create(Name::Intern(name), world.get(), &domain); }
    // A player mech whose pilot has head, with a team of unit type Player.
    Entity* Player(const char* name, int32_t head) {
        Entity* entity = Make(name);
        facts.heads[entity] = head;
        facts.units[entity] = kCUT_Player;
        facts.players.push_back(entity);
        return entity;
    }
    // Loads a chatter table from its text attributes.
    bool Load(const std::string& text) {
        // The table is created by the resource type's own manager and entered as an instance,
        // because LoadTable takes a reference and not an object. A negative row means the instance
        // was not added; it is tested first, before the conversion to unsigned could turn it into
        // a large row number. Mistakes in the text do not make Load return false, so tests check
        // the delays and candidates that result.
        Rs_Descriptor& descriptor = Chatter::StaticRsDescriptor();
        auto* table = static_cast<Chatter*>(descriptor.manager->CreateObject(descriptor));
        TextInputDataStream stream(text.c_str(), text.size());
        ReadStructAttributes(stream, table, Chatter::GetAttributeList());
        const int32_t row = Rs_InstanceMgr::Get()->AddInstance(&descriptor, table);
        return row >= 0 && chatter.LoadTable(ChatterRef(RsRefFromRow(uint32_t(row))));
    }
    void Add(int32_t type, const ChatterCandidate& c) {
        // An idle line serves as the carrier for any event type, since AddCandidate is told the
        // type separately. All filter slots are copied, not just the one that Candidate fills.
        ChatterLineIdle line;
        line.lineCode = c.lineCode;
        line.speaker = ChatterEventSpeaker(c.speaker);
        line.priority = ChatterEventPriority(c.priority);
        line.reaction = c.reaction;
        for (uint32_t j = 0; j < ChatterLine::kFilterSlots; ++j)
            line.filters[j] = c.filters[j];
        chatter.AddCandidate(type, line);
    }
    // Lets the notifiers accept events at once. Every type starts with a 5 s countdown and a
    // spoken line restarts its own, so tests call this again before they notify in the middle of a
    // run.
    void Open() {
        for (int32_t& countdown : chatter.eventCountdown)
            countdown = 0;
    }
    // The tick number is raised before the manager runs, so the manager sees the new one. The step
    // of 1/30 s matches the 30 ticks per second by which delays are converted.
    void TickN(int n) {
        for (int i = 0; i < n; ++i) {
            ++facts.tick;
            chatter.Tick(1.0f / 30.0f);
        }
    }
    const char* CurrentLine() const {
        return chatter.Current() != nullptr ? chatter.Current()->lineCode.GetName() : "-";
    }

    TestFacts facts;
    ChatterManager chatter;
    std::unique_ptr<SimWorld> world;
    Domain domain;

private:
    ChatterFacts* m_previous = nullptr;
    uint32_t m_workers = 0;
};

// Near and exact are matches of different strength, each with its own score range; kNoTest means
// that the rule has no say in the score.
enum Outcome { kRejected, kNoTest, kAny, kNear, kExact };

// The score of one rule: which range's draw it is, or no test (0, no
// draw) or a rejection (-1, no draw).
Outcome Classify(int32_t kind, int32_t v, int32_t l, const bool (&available)[kCES_Num]) {
    // Peek shows the next draw without using it up, and the index tells afterwards whether
    // ParameterScore took it. If it did, the same draw is mapped into each range in turn, and the
    // range that gives the identical value is the one that was used. Comparing floats exactly
    // works because both sides come from the same draw.
    const uint32_t before = SimRandom().GetIndex();
    const uint32_t n = SimRandom().Peek();
    const float score = ChatterManager::ParameterScore(kind, v, l, available);
    if (SimRandom().GetIndex() == before)
        return score == -1.0f ? kRejected : (score == 0.0f ? kNoTest : kAny);
    using R = RandomGenerator;
    if (score == R::FloatInRangeFromDraw(ChatterManager::kExactLo, ChatterManager::kExactHi, n))
        return kExact;
    if (score == R::FloatInRangeFromDraw(ChatterManager::kNearLo, ChatterManager::kNearHi, n))
        return kNear;
    return score == R::FloatInRangeFromDraw(ChatterManager::kAnyLo, ChatterManager::kAnyHi, n) ? kAny : kRejected;
}

TEST_F(ChatterTest, ParameterRulesScoreAnyNearOrExactAndRejectWithoutADraw) {
    // Speakers 0, 1 and 5 are available, 5 being the commander. An event that names no speaker
    // (-1) leaves the choice to this table, which is why the marine 2 and enemy lines are
    // rejected.
    bool available[kCES_Num] = {true, true, false, false, false, true, false};
    // In each row v is the event's value and l the line's, with -1 for not given. Some rules are
    // not symmetric: a kCWT_Shotgun line takes slug and stopping rounds as near, while a slug line
    // takes slugs alone. A line without a theater fits kCTT_MarsBoss but not kCTT_AfricaBoss,
    // which needs a line that names it. Kind 13 is no known rule and scores nothing.
    const struct {
        int32_t kind, v, l;
        Outcome expected;
    } cases[] = {
        {kCEPM_SpeakerType, -1, -1, kAny},
        {kCEPM_SpeakerType, -1, kCES_Commander, kExact},
        {kCEPM_SpeakerType, kCES_AnyMarine, kCES_Marine1, kExact},
        {kCEPM_SpeakerType, kCES_Marine1, kCES_Marine2, kRejected},
        {kCEPM_SpeakerType, -1, kCES_Marine2, kRejected},  // no pilot of head 2
        {kCEPM_SpeakerType, -1, kCES_Enemy, kRejected},
        {kCEPM_UnitType, kCUT_Swarmer, kCUT_Enemy, kNear},
        {kCEPM_UnitType, kCUT_Player, kCUT_Enemy, kRejected},
        {kCEPM_UnitType, kCUT_Flying, kCUT_StunableEnemy, kExact},
        {kCEPM_UnitTypeTarget, kCUT_Boss, kCUT_StunableEnemy, kRejected},
        {kCEPM_UnitType, -1, kCUT_Melee, kAny},
        {kCEPM_WeaponType, kCWT_ShotgunSlug, kCWT_Shotgun, kNear},
        {kCEPM_WeaponType, kCWT_ShotgunStopping, kCWT_Shotgun, kNear},
        {kCEPM_WeaponType, kCWT_Shotgun, kCWT_Shotgun, kNear},
        {kCEPM_WeaponType, kCWT_ShotgunSlug, kCWT_ShotgunSlug, kExact},
        {kCEPM_WeaponType, kCWT_ShotgunStopping, kCWT_ShotgunSlug, kRejected},
        {kCEPM_WeaponType, kCWT_Sniper, kCWT_Shotgun, kRejected},
        {kCEPM_TheaterType, kCTT_AfricaBoss, -1, kRejected},
        {kCEPM_TheaterType, kCTT_AfricaBoss, kCTT_AfricaBoss, kExact},
        {kCEPM_TheaterType, kCTT_MarsBoss, -1, kAny},
        {kCEPM_TheaterType, kCTT_Mars, kCTT_Europe, kRejected},
        {kCEPM_IntensityLevel, kCIL_High, kCIL_High, kExact},
        {kCEPM_IntensityLevel, kCIL_Low, kCIL_High, kRejected},
        {kCEPM_SpawnEventType, 1, -1, kAny},
        {kCEPM_EventType, kCET_Killed, kCET_Killed, kExact},
        {kCEPM_EventType, kCET_Killed, -1, kAny},
        {kCEPM_EventType, kCET_Reload, kCET_Killed, kRejected},
        {kCEPM_None, 3, 4, kNoTest},
        {13, 3, 4, kNoTest},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Classify(c.kind, c.v, c.l, available), c.expected) << c.kind << " " << c.v << " " << c.l;
}

TEST(ChatterDelayTicks, DelaysBecomeTicksClampedBeforeTheTruncation) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // At 30 ticks per second 5 s gives 150 and 0.1 s gives 3. Negative and nan delays become 0 and
    // 1e30 becomes the largest tick count. The clamp must come before the cast because converting
    // a float that does not fit an int32_t is undefined in C++.
    const struct {
        float seconds;
        int32_t ticks;
    } cases[] = {{5.0f, 150}, {20.0f, 600}, {0.1f, 3}, {0.0f, 0}, {-4.0f, 0}, {nan, 0}, {1e30f, INT32_MAX}};
    for (const auto& c : cases)
        EXPECT_EQ(ChatterDelayTicks(c.seconds), c.ticks) << c.seconds;
}

// Before any table every event type waits 5 s; a table's Frequencies set
// their types' delays; environment and wrong-way lines are not candidates.
TEST_F(ChatterTest, TheTableSetsDelaysAndCandidates) {
    for (int32_t type = 0; type < kCET_Num; ++type) {
        EXPECT_EQ(chatter.eventCountdown[type], 150);
        EXPECT_EQ(chatter.eventDelay[type], 5.0f);
    }
    ASSERT_TRUE(Load(R"({
        Frequencies = [ <kCET_Idle, 20.0>, <kCET_Reload, 0.1>, <kCET_Reload, 2> ];
        IdleLines = [ ChatterLineIdle { LineCode = "IDLE01"; Speaker = kCES_Commander; } ];
        EnvironmentLines = [ ChatterLineEnvironment { LineCode = "ENV01"; } ];
        WrongWayLines = [ ChatterLineWrongWay { LineCode = "WAY01"; } ];
        VictoryLines = [ ChatterLineVictory { LineCode = "WIN01"; } ]; })"));
    EXPECT_EQ(chatter.eventCountdown[kCET_Idle], 600);
    // The table lists reload twice, with 0.1 s and then 2 s. The later entry wins: 2 s at 30 ticks
    // per second is 60.
    EXPECT_EQ(chatter.eventCountdown[kCET_Reload], 60);
    EXPECT_EQ(chatter.eventCountdown[kCET_Attacking], 150);
    EXPECT_EQ(chatter.Candidates(kCET_Idle).Count(), 1u);
    // A new candidate counts as last said at -1350. At tick 1 that is 1351 ticks ago, just over
    // the repeat interval, so it can be said straight away.
    EXPECT_EQ(chatter.Candidates(kCET_Idle)[0].lastSaidTick, -1350);
    EXPECT_EQ(chatter.Candidates(kCET_Environment).Count(), 0u);
    EXPECT_EQ(chatter.Candidates(kCET_WrongWay).Count(), 0u);
    EXPECT_EQ(chatter.Candidates(kCET_Victory).Count(), 1u);
    // No table: nothing changes.
    EXPECT_FALSE(chatter.LoadTable(ChatterRef()));
    EXPECT_EQ(chatter.Candidates(kCET_Idle).Count(), 1u);
}

// A line said at tick T is a candidate again only at T + 1351.
TEST_F(ChatterTest, ALineWaitsMoreThanTheRepeatInterval) {
    Entity* commander = Make("Commander");
    facts.commander = commander;
    Add(kCET_BeginCalm, Candidate("CALM01", kCES_Commander));
    ChatterEventRecord calm;
    calm.type = kCET_BeginCalm;
    facts.tick = 100;
    ASSERT_TRUE(chatter.TrySay(calm, 1));
    EXPECT_EQ(chatter.Candidates(kCET_BeginCalm)[0].lastSaidTick, 100);
    const struct {
        int32_t tick;
        bool said;
    } cases[] = {{1449, false}, {1450, false}, {1451, true}};
    // Measured from tick 100, tick 1450 is 1350 ticks later and still refused, and 1451 is the
    // first that passes. The refused tries must leave lastSaidTick alone, or the last row would
    // fail as well.
    for (const auto& c : cases) {
        facts.tick = c.tick;
        EXPECT_EQ(chatter.TrySay(calm, 1), c.said) << c.tick;
    }
    // Without a voice the line's name is shown for 3 s.
    ASSERT_EQ(facts.shown.size(), 2u);
    EXPECT_EQ(facts.shown[0], "*CALM01 3");
}

// Who speaks: the subject for its own marine lines, the commander for
// commander lines, a marine drawn among players with that head; any-marine
// lines without a subject and enemy lines find nobody.
TEST_F(ChatterTest, SpeakerRules) {
    Entity* pilot2 = Player("Pilot2", 2);
    Entity* commander = Make("Commander");
    // This entity is never entered among the pilot heads, so asking for its head fails and it
    // cannot speak a marine's line even as the subject.
    Entity* noMech = Make("Turret");
    const struct {
        const char* name;
        int32_t speaker;
        bool speakerIsSubject;
        Entity* subject;
        bool said;
    } cases[] = {
        {"any marine, subject pilot", kCES_AnyMarine, true, pilot2, true},
        {"marine 2, subject pilot 2", kCES_Marine2, true, pilot2, true},
        {"marine 1, subject pilot 2", kCES_Marine1, true, pilot2, false},
        {"commander, subject pilot", kCES_Commander, true, pilot2, true},
        {"subject without mech", kCES_AnyMarine, true, noMech, false},
        {"any marine, no subject", kCES_AnyMarine, false, nullptr, false},
        {"enemy, no subject", kCES_Enemy, false, nullptr, false},
        {"commander, no subject", kCES_Commander, false, nullptr, true},
    };
    for (const auto& c : cases) {
        // A fresh manager for each row keeps the candidate lists apart, and no line is held back
        // because an earlier row has just said it.
        ChatterManager local;
        facts.commander = commander;
        ChatterCandidate candidate = Candidate("LINE01", c.speaker);
        ChatterLineIdle line;
        line.lineCode = candidate.lineCode;
        line.speaker = ChatterEventSpeaker(c.speaker);
        local.AddCandidate(kCET_Idle, line);
        ChatterEventRecord record;
        record.type = kCET_Idle;
        record.subject.Set(c.subject);
        record.speakerIsSubject = c.speakerIsSubject;
        facts.tick = 1;
        EXPECT_EQ(local.TrySay(record, 0), c.said) << c.name;
        // The tick is stamped only on a line that was really said. After a failed search for a
        // speaker the candidate keeps -1350 and stays available.
        EXPECT_EQ(local.Candidates(kCET_Idle)[0].lastSaidTick, c.said ? 1 : -1350) << c.name;
    }
    // A marine line with a pilot of that head and a voice not speaking.
    auto* voice = new CoVoice;
    ASSERT_TRUE(pilot2->AddComponent(voice));
    EXPECT_EQ(chatter.PickMarineSpeaker(2), pilot2);
    EXPECT_EQ(chatter.PickMarineSpeaker(1), nullptr);
    // Left uninitialized on purpose of the check: GetAvailableSpeakers has to write the
    // unavailable entries as false too, not just set the available ones.
    bool available[kCES_Num];
    chatter.GetAvailableSpeakers(available);
    EXPECT_TRUE(available[kCES_AnyMarine] && available[kCES_Commander] && available[kCES_Marine2]);
    EXPECT_FALSE(available[kCES_Marine1] || available[kCES_Enemy]);
}

// Among equal scores only the first 25 candidates in table order can win.
TEST_F(ChatterTest, TiesAreCappedAtTwentyFive) {
    facts.commander = Make("Commander");
    // All thirty lines have the same priority, speaker and empty filter, so their scores are equal
    // and the pick alone decides.
    for (int i = 0; i < 30; ++i)
        Add(kCET_BeginCalm, Candidate(("TIE" + std::to_string(i)).c_str(), kCES_Commander));
    ChatterEventRecord calm;
    calm.type = kCET_BeginCalm;
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        SimRandom().Seed(seed);
        // The draw is peeked before TrySay uses it, so the test can work out the winner itself: a
        // draw of 55 would give 55 % 25 = 5 and thus TIE5. A score that consumed a draw of its own
        // would shift the pick and break this.
        const uint32_t n = SimRandom().Peek();
        ASSERT_TRUE(chatter.TrySay(calm, 1));
        EXPECT_EQ(std::string(CurrentLine()), "TIE" + std::to_string(n % 25));
        // The tick stands still in this loop, so a line just said would be out of the running for
        // the next seeds and the positions would no longer match. Setting every line back to -1350
        // restores the full field of thirty.
        for (ChatterCandidate& c : const_cast<Array<ChatterCandidate>&>(chatter.Candidates(kCET_BeginCalm)))
            c.lastSaidTick = -1350;
    }
}

// Tier 1's records are tried before tier 0's; when they all fail, tier 0 is
// not tried and every tier is emptied.
TEST_F(ChatterTest, TierOneFailingKeepsTierZeroSilent) {
    Open();
    facts.commander = Make("Commander");
    Entity* pilot = Player("Pilot", 1);
    Add(kCET_Reload, Candidate("RELOAD01", kCES_AnyMarine));
    EXPECT_TRUE(chatter.OnBeginCalm());  // tier 1, no candidates
    EXPECT_TRUE(chatter.OnFinalWave(nullptr));
    EXPECT_TRUE(chatter.OnReload(pilot));  // tier 0
    // Neither tier 1 event has a candidate line, while the reload in tier 0 does. The evaluation
    // settles on tier 1 because it is the highest with records, and its failure costs the reload
    // its turn too.
    EXPECT_EQ(chatter.PendingCount(1), 2u);
    EXPECT_EQ(chatter.PendingCount(0), 1u);
    TickN(11);
    EXPECT_EQ(chatter.Current(), nullptr);
    EXPECT_EQ(chatter.PendingCount(0) + chatter.PendingCount(1) + chatter.PendingCount(2), 0u);
    // Alone, the reload is said by its subject.
    EXPECT_TRUE(chatter.OnReload(pilot));
    TickN(10);
    EXPECT_STREQ(CurrentLine(), "RELOAD01");
    EXPECT_EQ(chatter.currentTier, 0);
}

// Urgent events during a line wait in the queue: one is tried at the end of
// each speaking window. A reaction follows a line only when none waits.
TEST_F(ChatterTest, UrgentEventsQueueAndReactionsFollow) {
    Open();
    facts.commander = Make("Commander");
    Entity* pilot = Player("Pilot", 1);
    Add(kCET_BeginCalm, Candidate("CALM01", kCES_Commander));
    ChatterCandidate kill = Candidate("KILL01", kCES_Commander);
    kill.reaction = true;
    Add(kCET_Killed, kill);
    Add(kCET_PlayerDown, Candidate("DOWN01", kCES_Commander));
    Add(kCET_BossEncounter, Candidate("BOSS01", kCES_Commander));
    // Reactions: one for kills by the commander, one for another type.
    ChatterCandidate good = Candidate("GOOD01", kCES_Commander, 0, {kCEPM_EventType, kCET_Killed});
    // This reaction has the higher priority but asks for a reload. A rejected filter rules a line
    // out whatever its priority, so GOOD01 must be the one said after the kill.
    ChatterCandidate wrong = Candidate("WRONG01", kCES_Commander, 2, {kCEPM_EventType, kCET_Reload});
    Add(kChatterReactionEvent, good);
    Add(kChatterReactionEvent, wrong);

    EXPECT_TRUE(chatter.OnBeginCalm());
    TickN(11);  // the first evaluation
    ASSERT_STREQ(CurrentLine(), "CALM01");
    Open();
    EXPECT_TRUE(chatter.OnPlayerDown(pilot, nullptr));
    EXPECT_TRUE(chatter.OnBossEncounter(pilot, kCTT_Europe));
    // These ticks carry the two events from their tier into the queue while CALM01 keeps speaking.
    // Together with the 96 that follow they make up the 106 ticks of the speaking window.
    TickN(10);
    EXPECT_EQ(chatter.Queue().Count(), 2u);
    EXPECT_STREQ(CurrentLine(), "CALM01");
    TickN(96);  // the 106th tick after the line started
    EXPECT_STREQ(CurrentLine(), "DOWN01");
    EXPECT_EQ(chatter.currentTier, 2);
    // The queue gives up one event per window, oldest first: the player-down line now, the boss
    // line after another 106 ticks.
    EXPECT_EQ(chatter.Queue().Count(), 1u);
    TickN(106);
    EXPECT_STREQ(CurrentLine(), "BOSS01");
    EXPECT_EQ(chatter.Queue().Count(), 0u);

    // A kill with the reaction flag: its reaction at its window's end, at
    // its tier.
    TickN(106);
    Entity* victim = Make("Victim");
    facts.units[victim] = kCUT_Melee;
    // Cleared once more, so that the kill cannot be refused because of a countdown that is still
    // running.
    Open();
    EXPECT_TRUE(chatter.OnKilled(pilot, victim));
    TickN(10);
    ASSERT_STREQ(CurrentLine(), "KILL01");
    TickN(106);
    EXPECT_STREQ(CurrentLine(), "GOOD01");
    // The kill was a tier 0 event, and its reaction takes over that tier.
    EXPECT_EQ(chatter.currentTier, 0);
}

// An attack line restarts the attack delay: the notifier refuses for 150
// ticks; reloads are recorded through their delay while tier 0 has room.
TEST_F(ChatterTest, NotifiersRefuseDuringTheirDelay) {
    Open();
    Entity* pilot = Player("Pilot", 1);
    Entity* enemy = Make("Enemy");
    facts.units[enemy] = kCUT_Melee;
    facts.commander = Make("Commander");
    Add(kCET_Attacking, Candidate("ATTACK01", kCES_AnyMarine));
    Add(kCET_Reload, Candidate("RELOAD01", kCES_AnyMarine));
    EXPECT_TRUE(chatter.OnAttacking(pilot, enemy, kCWT_Cannon));
    TickN(11);
    ASSERT_STREQ(CurrentLine(), "ATTACK01");
    int accepted = 0;
    // One attempt is made before each of the 150 ticks, matching the default delay of 5 s. The
    // attempt after the last tick is the first to be accepted.
    for (int i = 0; i < 150; ++i) {
        accepted += chatter.OnAttacking(pilot, enemy, kCWT_Cannon) ? 1 : 0;
        // Emptying the tiers each time makes sure that a refusal comes from the delay and not from
        // a full tier.
        chatter.ClearPendingEvents();
        TickN(1);
    }
    EXPECT_EQ(accepted, 0);
    EXPECT_TRUE(chatter.OnAttacking(pilot, enemy, kCWT_Cannon));

    chatter.ClearPendingEvents();
    // The reload countdown is far from over, yet the reports below are still accepted until tier 0
    // is full. Reloads are limited by room and not by their delay, unlike attacks.
    chatter.eventCountdown[kCET_Reload] = 500;
    for (uint32_t i = 0; i < ChatterManager::kTierSize; ++i)
        EXPECT_TRUE(chatter.OnReload(pilot)) << i;
    EXPECT_FALSE(chatter.OnReload(pilot));  // the tier is full
}

// What each notifier records, and when it records nothing.
TEST_F(ChatterTest, NotifierRecords) {
    Open();
    Entity* pilot = Player("Pilot", 1);
    Entity* other = Player("Other", 2);
    Entity* enemy = Make("Enemy");
    // Without an entry in units this entity has no team, which is what the attack and turret rows
    // below rely on.
    Entity* bare = Make("Bare");
    facts.units[enemy] = kCUT_Flying;
    facts.intensity = 0.8f;
    // The notifiers run while this array is being initialized, and C++ evaluates the entries of a
    // braced list in order. The records therefore lie in their tiers in row order, so moving a row
    // changes what the loop below has to find. A result of true does not mean that something was
    // recorded: friendly fire on oneself returns true and leaves no record.
    const struct {
        const char* name;
        bool result, expectedResult;
        int32_t type;  // the pending record's, kCET_INVALID for none
        uint32_t tier;
        bool speakerIsSubject;
        ChatterFilterSlot slot0;
    } cases[] = {
        {"attack without team", chatter.OnAttacking(pilot, bare, 1), false, kCET_INVALID, 0, false, {}},
        {"under attack", chatter.OnUnderAttack(pilot, enemy), true, kCET_UnderAttack, 1, true, {kCEPM_UnitType, kCUT_Player}},
        {"failure without entity", chatter.OnFailure(nullptr, 1), false, kCET_INVALID, 2, false, {}},
        {"boss", chatter.OnBossEncounter(pilot, kCTT_AfricaBoss), true, kCET_BossEncounter, 2, true,
         {kCEPM_TheaterType, kCTT_AfricaBoss}},
        {"wave", chatter.OnBeginEnemyWave(enemy), true, kCET_BeginEnemyWave, 1, false, {kCEPM_IntensityLevel, kCIL_High}},
        {"friendly fire on self", chatter.OnFriendlyFire(pilot, pilot, 1), true, kCET_INVALID, 0, false, {}},
        {"friendly fire", chatter.OnFriendlyFire(pilot, other, 4), true, kCET_FriendlyFire, 0, true, {kCEPM_WeaponType, 4}},
        {"new enemy", chatter.OnNewEnemyEncounter(enemy), true, kCET_NewEnemyEncounter, 2, false,
         {kCEPM_UnitTypeTarget, kCUT_Flying}},
        {"turret destroyed by teamless", chatter.OnTurretDestroyed(bare, bare, 2), true, kCET_INVALID, 0, false, {}},
    };
    // Counts per tier how many records the rows have used up. A row that records nothing does not
    // advance it, so an unexpected record would shift the later rows of its tier and make them
    // fail.
    uint32_t seen[3] = {};
    for (const auto& c : cases) {
        EXPECT_EQ(c.result, c.expectedResult) << c.name;
        if (c.type == kCET_INVALID)
            continue;
        ASSERT_LT(seen[c.tier], chatter.PendingCount(c.tier)) << c.name;
        const ChatterEventRecord& record = chatter.Pending(c.tier, seen[c.tier]++);
        EXPECT_EQ(record.type, c.type) << c.name;
        EXPECT_EQ(record.speakerIsSubject, c.speakerIsSubject) << c.name;
        EXPECT_EQ(record.params[0], c.slot0) << c.name;
    }
    // The mission's end silences idle and low-health reports.
    facts.over = true;
    // The notifier still answers true after the mission's end; only the missing record shows that
    // the report was dropped.
    EXPECT_TRUE(chatter.OnIdle(pilot));
    EXPECT_EQ(chatter.CountPending(kCET_Idle), 0u);
    // No intensity: a wave records nothing.
    facts.intensity = 0.0f;
    EXPECT_TRUE(chatter.OnBeginEnemyWave(enemy));
    // The one record is left from the wave row in the table above, made at intensity 0.8. The call
    // at intensity 0 adds none.
    EXPECT_EQ(chatter.CountPending(kCET_BeginEnemyWave), 1u);
}

// Countdowns stop at the most negative value instead of wrapping.
TEST_F(ChatterTest, CountdownsDoNotWrap) {
    chatter.enabled = true;
    // The first of the three ticks brings the countdown to the minimum and the other two must
    // leave it there. Wrapping would turn it into a huge positive delay and silence the event type
    // for years of ticks.
    for (int32_t& countdown : chatter.eventCountdown)
        countdown = INT32_MIN + 1;
    TickN(3);
    EXPECT_EQ(chatter.eventCountdown[kCET_Reload], INT32_MIN);
}

// One evaluation with records in all three tiers, a queued urgent event and
// a reaction: the draws, scores and lines, in order.
TEST_F(ChatterTest, GoldenTrace) {
    Open();
    facts.traced = true;
    facts.commander = Make("Commander");
    Entity* pilot = Player("Pilot", 1);
    Entity* enemy = Make("Enemy");
    facts.units[enemy] = kCUT_Swarmer;
    // An intensity of 0.5 counts as medium, so WAVE01 would be an exact match for the wave. It is
    // never scored, because the new enemy event sits in a higher tier.
    facts.intensity = 0.5f;
    Add(kCET_Attacking, Candidate("ATK01", kCES_AnyMarine, 0, {kCEPM_UnitType, kCUT_Player}));
    Add(kCET_BeginEnemyWave, Candidate("WAVE01", kCES_Commander, 1, {kCEPM_IntensityLevel, kCIL_Medium}));
    Add(kCET_BeginEnemyWave, Candidate("WAVE02", kCES_Commander, 1, {kCEPM_IntensityLevel, -1}));
    ChatterCandidate encounter = Candidate("NEW01", kCES_Commander, 2, {kCEPM_UnitTypeTarget, kCUT_Enemy});
    encounter.reaction = true;
    Add(kCET_NewEnemyEncounter, encounter);
    ChatterCandidate down = Candidate("DOWN01", kCES_Commander, 2);
    down.reaction = true;
    Add(kCET_PlayerDown, down);
    Add(kChatterReactionEvent, Candidate("REACT01", kCES_Commander, 0, {kCEPM_EventType, kCET_NewEnemyEncounter}));
    Add(kChatterReactionEvent, Candidate("REACT02", kCES_Commander, 0, {kCEPM_EventType, kCET_PlayerDown}));
    EXPECT_TRUE(chatter.OnAttacking(pilot, enemy, kCWT_Cannon));
    EXPECT_TRUE(chatter.OnBeginEnemyWave(enemy));
    EXPECT_TRUE(chatter.OnNewEnemyEncounter(enemy));
    // Runs up to the first evaluation. It scores NEW01 alone, and the records of the lower tiers
    // are discarded with it, as the next check shows.
    TickN(11);
    EXPECT_EQ(chatter.PendingCount(0) + chatter.PendingCount(1), 0u);
    Open();
    // This event comes while NEW01 is being said. NEW01 asks for a reaction, but a queued event
    // goes before reactions, so DOWN01 follows and REACT01 never gets its turn.
    EXPECT_TRUE(chatter.OnPlayerDown(pilot, nullptr));
    TickN(10);
    TickN(96);
    // The window of DOWN01 ends with an empty queue, so its reaction can follow. REACT02 is the
    // one that asks for a player-down event.
    TickN(106);
    // Tier 2 wins over tiers 0 and 1; the player-down event waits in the
    // queue, then its reaction follows (the other reaction's event type
    // rejects it).
    const char* expected =
        "chatter tier 2 row 2\n"
        "chatter score NEW01 41a87456\n"
        "chatter pick 1e811d9a of 1\n"
        "chatter says NEW01 tier 2\n"
        "chatter score DOWN01 41a51b8c\n"
        "chatter pick 53da6fdb of 1\n"
        "chatter says DOWN01 tier 2\n"
        "chatter score REACT01 bf800000\n"
        "chatter score REACT02 401ae427\n"
        "chatter pick 93b63d3c of 1\n"
        "chatter says REACT02 tier 2\n";
    // Scores are compared as the bits of the float, so the slightest change shows; bf800000 is -1,
    // a rejection. The number after "of" is how many lines shared the best score. With the seed
    // fixed at 7, one draw more or less anywhere alters every later value, which makes this text a
    // check on the order of draws as well.
    EXPECT_EQ(facts.trace, expected);
}

// A listener told first may take a later one off the set's list: that one
// is not told.
class Remover : public DialogSetCompletedListener {
public:
    void OnDialogSetCompleted(const Name& set) override {
        ++told;
        // With no state or other set, the object merely counts, which is how the second listener
        // is used.
        if (state != nullptr && other != nullptr)
            state->RemoveDoneListener(*other);
    }
    DialogSetState* state = nullptr;
    DialogSetCompletedListener* other = nullptr;
    int told = 0;
};

TEST(DialogSetState, TellsTheListenersStillListedWhenTheSetIsDone) {
    DialogSet set;
    DialogSetState state(&set, Name::Intern("Briefing"), 0);
    Remover first, second;
    first.state = &state;
    // The first listener takes the second off the list from inside NotifyDone, while the list is
    // being walked. A walk over a copy made beforehand would still tell the second one.
    first.other = &second;
    state.AddDoneListener(first);
    state.AddDoneListener(second);
    state.NotifyDone();
    EXPECT_EQ(first.told, 1);
    EXPECT_EQ(second.told, 0);
    // The first listener stays on the list after it has been told; NotifyDone does not clear it.
    EXPECT_EQ(state.DoneListenerCount(), 1u);
}

}  // namespace
}  // namespace Yx
