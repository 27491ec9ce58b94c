/*
 * Exercises effects from their text form to their playback. Records are read from packs into
 * timelines, the manager turns an effect into an instance in one of its per-world lists, and
 * ticking a list drives the instance, whose events write to a shared log that the tests read and
 * clear. Handles, script functions and render mesh hooks are tested against the same manager. The
 * last tests run whole simulations twice with different local conditions and require the Game
 * world's checksums and trace lines to agree tick by tick. Many tests swap process-wide hooks or
 * sinks and put the previous ones back.
 */
#include "effects/effect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/memory.h"
#include "effects/co_effect.h"
#include "effect_test_fixture.h"
#include "effect_test_kinds.h"
#include "effects/effect_instance.h"
#include "effects/effect_manager.h"
#include "effects/events/rigid_body_event.h"
#include "effects/camera_shake.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/script/lua_api.h"
#include "object/script/script_loader.h"
#include "object/script/script_object_values.h"
#include "object/script/script_state.h"
#include "object/text/text_input_data_stream.h"
#include "physics/components/co_physics_rigid_body.h"
#include "render/scene/render_mesh_hooks.h"
#include "render/scene/render_residency.h"
#include "resources/rs_test_support.h"
#include "sim/lockstep/sync_checksums.h"
#include "sim/sim_hooks.h"
#include "sim/sim_world.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::Log;
using test::TestEventInstance;

using test::Munged;
using test::TraceCapture;
using test::TraceLine;
using test::EffectsTest;

// Reads text through the resource type's reader into effect.
bool ReadEffectText(const std::string& text, Effect& effect) {
    TextInputDataStream stream(text.c_str(), text.size());
    // The reader expects the address of a pointer to the object, so it fills the caller's effect
    // in place through this local. The stream is checked as well as the result.
    void* holder = &effect;
    return Effect::StaticRsDescriptor().reader(&holder, stream) && !stream.HasError();
}

// Writes each event as four characters of its start time followed by its tag, so 0.5 with tag e
// becomes "0.50e ". The cast holds only for timelines made up of TestEvent.
std::string StartTimes(const Effect& effect) {
    std::string out;
    for (Event* e : effect.timeline)
        out += std::to_string(e->startTime).substr(0, 4) + static_cast<test::TestEvent*>(e)->tag + " ";
    return out;
}

TEST(Effect, TimelineDropsDisabledEventsSortsAndReplacesOnRereading) {
    Effect effect;
    ASSERT_TRUE(
        ReadEffectText("{ Timeline = [TestEvent { StartTime = 0.5; }, TestEvent { Enabled = false; },"
                       " TestEvent { StartTime = 0; }, TestEvent { StartTime = 0.25; }]; }",
                       effect));
    EXPECT_EQ(StartTimes(effect), "0.00e 0.25e 0.50e ");
    // Equal start times keep the exchange sort's order: 1, 1, 0 as A, B, C
    // gives C, B, A. Reading again replaces (and frees) the first set.
    Effect tagged;
    // A null entry stands in the old timeline so that replacing it also has to cope with a slot
    // that holds no event.
    tagged.timeline.PushBack(nullptr);
    Array<Event*> events;
    const char* tags[] = {"A", "B", "C"};
    const float times[] = {1.0f, 1.0f, 0.0f};
    for (int i = 0; i < 3; ++i) {
        auto* e = new test::TestEvent;
        e->tag = tags[i];
        e->startTime = times[i];
        events.PushBack(e);
    }
    // The events are handed over to the effect, so the test does not delete them. The sort swaps A
    // with C because 1 is greater than 0, giving C, B, A, and leaves the equal B and A as they
    // are. A stable sort would give C, A, B, so replacing the algorithm would change the order in
    // which equal events start.
    tagged.SetTimeline(events);
    EXPECT_EQ(StartTimes(tagged), "0.00C 1.00B 1.00A ");
    ASSERT_TRUE(ReadEffectText("{ Timeline = [TestEvent { StartTime = 2; }]; }", tagged));
    EXPECT_EQ(StartTimes(tagged), "2.00e ");
}

TEST(Effect, EventRecordOfAnotherTypeIsRefused) {
    test::TraceCapture trace;
    Effect effect;
    // The second record is an Effect where an event is required. The valid first record does not
    // survive on its own: the whole read fails and the timeline stays empty.
    EXPECT_FALSE(ReadEffectText("{ Timeline = [TestEvent {}, Effect {}]; }", effect));
    EXPECT_GE(trace.ErrorCount(), 1);
    EXPECT_EQ(effect.EventCount(), 0u);
}

TEST(Event, OrientationRoundTripsThroughTheQuaternion) {
    test::TestEvent event;
    event.SetOrientation(Euler(0.0f, 90.0f, 0.0f));
    const Euler back = event.GetOrientation();
    // The comparison allows a small difference because the angles pass through floating-point
    // trigonometry on the way to the quaternion and back.
    EXPECT_NEAR(back.x, 0.0f, 1e-3f);
    EXPECT_NEAR(back.y, 90.0f, 1e-3f);
    EXPECT_NEAR(back.z, 0.0f, 1e-3f);
}

// A session that is always active and differs only in its player count, which is what the gore
// filter needs to tell single-player from multiplayer.
class SessionDouble : public GameSession {
public:
    explicit SessionDouble(int players) : m_players(players) {}
    bool IsActive() const override { return true; }
    int32_t LocalPlayerIndex() const override { return 0; }
    int32_t ConnectedPlayerCount() const override { return m_players; }
    bool IsHostPlayer(int32_t player) const override { return player == 0; }
    void SendMessage(NetMessage*) override {}
    void DisconnectPlayer(int32_t) override {}

private:
    int m_players;
};

bool g_gore = false;
// A plain function has no state of its own to carry the setting, so the tests choose the answer
// through g_gore.
bool GoreOn(bool& on) {
    on = g_gore;
    return true;
}

// An event whose gore flag does not match the option normally finishes at once. In world 0 with
// two players it runs hidden instead, so that its timing stays the same on peers with different
// options. World 1 needs no such care and finishes the event even in multiplayer.
TEST(Event, GoreFilterKeepsWorldZeroTimingInMultiplayer) {
    struct Case {
        int players, world;
        bool gore, goreOnly, noGoreOnly;
        GoreVerdict expected;
    };
    // The rows vary player count, world, option and the two flags. An event with both flags set
    // can never match, because one of them contradicts the option whichever way it stands; such
    // rows expect kFinish with one player or outside world 0.
    const Case cases[] = {
        {1, 0, false, true, false, GoreVerdict::kFinish},    {1, 0, true, true, false, GoreVerdict::kShow},
        {1, 1, false, true, false, GoreVerdict::kFinish},    {1, 1, true, false, true, GoreVerdict::kFinish},
        {2, 0, false, true, false, GoreVerdict::kRunHidden}, {2, 0, true, false, true, GoreVerdict::kRunHidden},
        {2, 0, true, true, false, GoreVerdict::kShow},       {2, 1, false, true, false, GoreVerdict::kFinish},
        {2, 1, true, true, true, GoreVerdict::kFinish},      {1, 0, false, true, true, GoreVerdict::kFinish},
    };
    test::TestEvent event;
    // No session manager or profile: nothing is filtered.
    event.goreOnly = event.noGoreOnly = true;
    EXPECT_EQ(FilterGore(event, 0), GoreVerdict::kShow);
    const GoreOptionSource previous = SetGoreOptionSource(&GoreOn);
    for (const Case& c : cases) {
        SessionDouble session(c.players);
        SetCurrentGameSession(&session);
        g_gore = c.gore;
        event.goreOnly = c.goreOnly;
        event.noGoreOnly = c.noGoreOnly;
        EXPECT_EQ(FilterGore(event, c.world), c.expected) << c.players << " players, world " << c.world;
        // The session is a local of this loop pass, so the global pointer to it is cleared before
        // it goes out of scope.
        SetCurrentGameSession(nullptr);
    }
    SetGoreOptionSource(previous);
}

class TraceLines : public SyncTraceSink {
public:
    // Appends by length, so the text does not have to end in a zero.
    void Append(const char* text, uint32_t length) override { lines.append(text, length); }
    std::string lines;
};

class EffectFixture : public test::RsFixture {
protected:
    void SetUp() override {
        RsFixture::SetUp();
        // The log is shared between tests, so whatever an earlier one left is dropped before
        // anything starts.
        Log().Clear();
        // "Timed" has staggered starts for the scheduling tests and "Short" ends after 0.05
        // seconds. "Disabled" reads into an empty timeline, and "Chain" starts "Short" as its own
        // event ends.
        AddFile(
            "effects.pack",
            {
                {"Timed", &Effect::StaticRsDescriptor(),
                 Munged("{ Timeline = [TestEvent { StartTime = 0; Duration = 2; },"
                        " TestEvent { StartTime = 0.5; Duration = 2; },"
                        " TestEvent { StartTime = 1; Duration = 2; }]; }")},
                {"Short", &Effect::StaticRsDescriptor(), Munged("{ Timeline = [TestEvent { Duration = 0.05; }]; }")},
                {"Disabled", &Effect::StaticRsDescriptor(), Munged("{ Timeline = [TestEvent { Enabled = false; }]; }")},
                {"Chain", &Effect::StaticRsDescriptor(),
                 Munged("{ Timeline = [TestEvent { Duration = 0.01; SpawnOnEnd = Short; }]; }")},
            });
        timed = RsRef<Effect>::Resolve("Timed");
        shortOne = RsRef<Effect>::Resolve("Short");
        // Get loads the record, so "Timed" is read here while "Short" is only resolved. The
        // preload test depends on both: it expects exactly one read so far and needs "Short" to be
        // still unloaded.
        ASSERT_NE(timed.Get(), nullptr);
        manager = new EffectManager;
    }
    void TearDown() override {
        // The manager goes before the base fixture, in the reverse order of SetUp.
        delete manager;
        RsFixture::TearDown();
    }

    // The default mask of -1 has every bit set and so keeps every kind of event. With start false
    // the instance is made but waits for a call to Start.
    EffectHandle Create(const RsRef<Effect>& effect, int world = 0, bool start = true, int32_t mask = -1) {
        return manager->CreateEffect(effect, vec3{0, 0, 0}, 1.0f, quat{0, 0, 0, 1}, world, nullptr, mask, 1.0f, start);
    }
    // Joins the logged lines and clears the log, so each call reports just what happened since the
    // last one. Tests also call it for the clearing alone.
    static std::string Lines() {
        std::string out;
        for (const std::string& line : Log().lines)
            out += line + ";";
        Log().lines.clear();
        return out;
    }

    EffectManager* manager = nullptr;
    RsRef<Effect> timed, shortOne;
    static constexpr float kDt = 1.0f / 30.0f;
};

TEST_F(EffectFixture, EventsStartWhenDueAndNotBeforeTheInstanceStarts) {
    const EffectHandle handle = Create(timed, 1, false);
    EffectInstance* instance = handle.Get();
    ASSERT_NE(instance, nullptr);
    // An instance that has not been started neither finishes nor gathers time, however often it is
    // ticked.
    EXPECT_FALSE(instance->Tick(kDt));
    EXPECT_EQ(instance->Elapsed(), 0.0f);
    instance->Start();
    // Start runs the events due at time 0 immediately, without waiting for a tick.
    EXPECT_EQ(Lines(), "start 0;");
    int tick = 0;
    std::string starts;
    // Sixty ticks of 1/30 second make two seconds, well past the last start at 1 second. Each log
    // line is tagged with its tick, as in "start 1@15 ".
    while (tick < 60) {
        ++tick;
        instance->Tick(kDt);
        for (const std::string& line : Log().lines)
            starts += line + "@" + std::to_string(tick) + " ";
        Log().lines.clear();
    }
    // Elapsed first reaches 0.5 at tick 15 and 1 at tick 30 (float sums).
    EXPECT_EQ(starts.substr(0, 8), "start 1@");
    EXPECT_NE(starts.find("start 2@"), std::string::npos);
    const int at1 = std::stoi(starts.substr(8));
    const int at2 = std::stoi(starts.substr(starts.find("start 2@") + 8));
    // 0.5 seconds at 30 ticks a second is tick 15, and 1 second is tick 30. One tick either way is
    // allowed, because repeatedly adding 1/30 in floating point may cross the limit a tick early
    // or late.
    EXPECT_NEAR(at1, 15, 1);
    EXPECT_NEAR(at2, 30, 1);
}

TEST_F(EffectFixture, ANotDueEventBlocksLaterStartsAndStopStartRestarts) {
    // Mask out nothing, but make slot 1 not due while slot 2 would be: a
    // timeline is sorted, so put the block in by stopping the search.
    const EffectHandle handle = Create(timed, 1, true);
    EffectInstance* instance = handle.Get();
    Lines();
    // Steps of 0.25 add up exactly in binary, so the second tick brings the time to exactly 0.5.
    // Slot 1 starting there shows that an event is due when the time equals its start time.
    instance->Tick(0.25f);
    EXPECT_EQ(Lines(), "");  // slot 1 (0.5) is not due, slot 2 (1) never looked at
    instance->Tick(0.25f);
    EXPECT_EQ(Lines(), "start 1;");
    instance->Stop();
    // Stop goes to all three slots, including slot 2, which had not started yet.
    EXPECT_EQ(Lines(), "stop 0;stop 1;stop 2;");
    // The elapsed time survives the stop. At 0.5 seconds, slots 0 and 1 are due and start again,
    // while slot 2 at 1 second still waits.
    instance->Start();
    EXPECT_EQ(Lines(), "start 0;start 1;");
    // Kill after Stop forwards; Stop after Kill does nothing.
    instance->Stop();
    Lines();
    instance->Kill();
    EXPECT_EQ(Lines(), "kill 0;kill 1;kill 2;");
    instance->Stop();
    EXPECT_EQ(Lines(), "");
    // Once killed, an instance stays in its ending state, so a later Stop reaches none of its
    // events.
    EXPECT_EQ(instance->State(), kFXS_Ending);
}

TEST_F(EffectFixture, NullAndFinishedSlotsDoNotEndTheSearchForStarts) {
    // The second event is of a kind that the mask below removes, which leaves a null slot between
    // two live ones, and the first lasts just 0.01 seconds. The search for due events has to step
    // over both.
    AddFile("gaps.pack", {{"Gaps", &Effect::StaticRsDescriptor(),
                           Munged("{ Timeline = [TestEvent { Duration = 0.01; },"
                                  " TestEvent { StartTime = 0.25; Kind = 2; },"
                                  " TestEvent { StartTime = 0.25; Duration = 1; },"
                                  " TestEvent { StartTime = 0.5; }]; }")}});
    EffectInstance* instance = Create(RsRef<Effect>::Resolve("Gaps"), 1, true, ~int32_t(kEVK_Decal)).Get();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->EventAt(1), nullptr);
    EXPECT_EQ(Lines(), "start 0;");
    instance->Tick(0.1f);  // slot 0 finishes; slot 2 is not due
    EXPECT_EQ(Lines(), "");
    // The time is now 0.3, past slot 2 at 0.25 but short of slot 3 at 0.5. A search that stopped
    // at the finished slot 0 or the null slot 1 would never reach slot 2.
    instance->Tick(0.2f);  // past a finished and a null slot: slot 2 is due, slot 3 not
    EXPECT_EQ(Lines(), "start 2;");
    instance->Tick(0.25f);
    EXPECT_EQ(Lines(), "start 3;");
}

TEST_F(EffectFixture, MaskedOutKindsLeaveNullSlotsAndAllNullFinishesAtOnce) {
    const EffectHandle handle = Create(timed, 1, true, ~int32_t(kEVK_Light));
    EffectInstance* instance = handle.Get();
    ASSERT_NE(instance, nullptr);
    // Masked events keep their place as null slots instead of being removed, so an instance's slot
    // numbers still match the effect's timeline.
    EXPECT_EQ(instance->EventCount(), 3u);
    EXPECT_EQ(instance->EventAt(0), nullptr);
    // With no live event in any slot there is nothing to wait for, and the first tick already
    // reports the instance as finished.
    EXPECT_TRUE(instance->Tick(kDt));
}

TEST_F(EffectFixture, TransformsReachEventsOnceAndOnlyWhenMoved) {
    const EffectHandle handle = Create(shortOne, 1, true);
    EffectInstance* instance = handle.Get();
    instance->SetTransform(quat{0, 0, 0, 1}, vec3{1, 0, 0});
    // Two moves before one tick reach the events as a single transform, the later one.
    instance->SetTransform(quat{0, 0, 0, 1}, vec3{2, 0, 0});
    // Drops transforms counted so far. The four ticks of 0.01 seconds that follow total 0.04,
    // which keeps the 0.05 second effect alive to the end of the test.
    Log().transforms = 0;
    instance->Tick(0.01f);
    EXPECT_EQ(Log().transforms, 1);
    EXPECT_EQ(Log().lastTransform.position.x, 2.0f);
    instance->Tick(0.01f);
    EXPECT_EQ(Log().transforms, 1);

    // An attached transform that does not move passes itself on once.
    CoTransform parent;
    parent.SetAbsPosition(vec3{5, 0, 0});
    // Attaching gives the instance a child transform of its own below the parent. That child is
    // counted as entity memory, although the instance itself counts as effect memory.
    instance->AttachToTransform(&parent);
    EXPECT_EQ(Memory::BlockTag(instance->AttachedTransform()), uint32_t(kMEMTAG_Entity));
    instance->Tick(0.01f);
    EXPECT_EQ(Log().transforms, 2);
    EXPECT_EQ(Log().lastTransform.position.x, 5.0f);
    instance->Tick(0.01f);
    EXPECT_EQ(Log().transforms, 2);
    // Detached, it keeps the last transform; attaching again makes a new child.
    instance->AttachToTransform(nullptr);
    EXPECT_EQ(instance->AttachedTransform(), nullptr);
    EXPECT_EQ(instance->GetTransform().position.x, 5.0f);
    instance->AttachToTransform(&parent);
    EXPECT_NE(instance->AttachedTransform(), nullptr);
    // The parent is a local that goes at the end of this test, while the instance lives until the
    // manager is deleted, so it has to be detached first.
    instance->AttachToTransform(nullptr);
}

TEST_F(EffectFixture, HandlesGoStaleAndEndingsDiffer) {
    // Its one event is disabled and is dropped on reading, so there is nothing to play and a null
    // handle comes back.
    EXPECT_TRUE(Create(RsRef<Effect>::Resolve("Disabled")).IsNull());
    const EffectHandle a = Create(shortOne, 1);
    const EffectHandle copy = a;
    // A wind-down makes each copy of the handle stale at once, but the instance keeps its list
    // entry and its place in the count until the list's next tick finishes it.
    manager->DestroyEffect(a, EffectEnd::kWindDown);
    EXPECT_EQ(copy.Get(), nullptr);
    EXPECT_EQ(manager->ListCount(1), 1u);
    EXPECT_EQ(manager->InstanceCount(shortOne), 1);  // still winding down
    EXPECT_EQ(Lines(), "start 0;kill 0;");
    manager->Tick(kDt, 1);
    EXPECT_EQ(manager->ListCount(1), 0u);
    EXPECT_EQ(manager->InstanceCount(shortOne), 0);

    // Slot reuse: the old handle stays stale.
    const EffectHandle b = Create(shortOne, 1);
    // The new instance takes over the same index and the old handle still gives null, so a handle
    // is matched by more than its index.
    EXPECT_EQ(b.index, a.index);
    EXPECT_EQ(a.Get(), nullptr);
    manager->DestroyEffect(b, EffectEnd::kImmediately);
    EXPECT_EQ(b.Get(), nullptr);
    // An immediate end drops the count right away, unlike the wind-down above, yet the list entry
    // still stays until the next tick.
    EXPECT_EQ(manager->InstanceCount(shortOne), 0);
    EXPECT_EQ(manager->ListCount(1), 1u);  // deleted at its list's next tick
    manager->Tick(kDt, 1);
    EXPECT_EQ(manager->ListCount(1), 0u);
}

// A row whose record does not read plays nothing, and says so once for each
// prototype that asks for it; a null reference is no effect asked for.
TEST_F(EffectsTest, AnEffectThatDoesNotLoadIsLoggedOnceForEachPrototype) {
    AddEffects("broken.pack", {{"Effects/Tests/Broken", "{ Timeline = [NoSuchEvent { }]; }"}});
    const RsRef<Effect> broken = RsRef<Effect>::Resolve("Effects/Tests/Broken");
    // The reference is valid because the row exists; the failure lies in the record, which names
    // an unknown event type and cannot be read.
    ASSERT_TRUE(broken.IsValid());
    Entity* gun = MakeEntity("Weapon_TestGun");
    Entity* other = MakeEntity("Weapon_OtherGun");
    TraceCapture trace;
    const auto create = [&](const RsRef<Effect>& effect, Entity* owner) {
        return effects->CreateEffect(effect, vec3{0, 0, 0}, 1.0f, quat{0, 0, 0, 1}, 1, owner, -1, 1.0f, true);
    };
    // The two calls for the first gun share one warning, the other gun gets its own, and so does
    // the call with no owner, which makes three. The null reference and the name found in no pack
    // add none.
    EXPECT_TRUE(create(broken, gun).IsNull());
    EXPECT_TRUE(create(broken, gun).IsNull());
    EXPECT_TRUE(create(broken, other).IsNull());
    EXPECT_TRUE(create(broken, nullptr).IsNull());
    EXPECT_TRUE(create(RsRef<Effect>(), gun).IsNull());
    EXPECT_TRUE(create(RsRef<Effect>::Resolve("Effects/Tests/InNoPack"), gun).IsNull());
    std::vector<std::string> warnings;
    // Messages of other levels are left out, so whatever else the failed read logs does not
    // disturb the count.
    for (const TraceLine& line : trace.Lines())
        if (line.level == TL_Warning)
            warnings.push_back(line.text);
    ASSERT_EQ(warnings.size(), 3u) << ::testing::PrintToString(warnings);
    EXPECT_NE(warnings[0].find("'Effects/Tests/Broken' (named by Weapon_TestGun)"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("named by Weapon_OtherGun"), std::string::npos) << warnings[1];
    EXPECT_NE(warnings[2].find("named by (no owner prototype)"), std::string::npos) << warnings[2];
    // By name, for callers that still hold it: once per pair.
    EXPECT_TRUE(EffectManager::ReportMissingEffect("Effects/Tests/InNoPack", "Gameplay/Gibs/Test"));
    EXPECT_FALSE(EffectManager::ReportMissingEffect("Effects/Tests/InNoPack", "Gameplay/Gibs/Test"));
    EXPECT_FALSE(EffectManager::ReportMissingEffect("", "Gameplay/Gibs/Test"));
}

TEST_F(EffectFixture, RenderReferencesFollowTheFirstAndLastInstance) {
    const EffectHandle a = Create(timed, 1);
    const EffectHandle b = Create(timed, 2);
    // Two instances in different lists share one reference, because it follows the effect's
    // instance count from zero to one and back and not each instance.
    EXPECT_EQ(RenderResidency::ResourceListRefCount(timed.Value()), 1);
    manager->DestroyEffect(a, EffectEnd::kImmediately);
    EXPECT_EQ(RenderResidency::ResourceListRefCount(timed.Value()), 1);
    manager->DestroyEffect(b, EffectEnd::kImmediately);
    EXPECT_EQ(RenderResidency::ResourceListRefCount(timed.Value()), 0);
}

TEST_F(EffectFixture, ListThreeTicksWithTheLocalGameStepAndTracesNothing) {
    TraceLines trace;
    SyncTraceSink* previous = SetSyncTraceSink(&trace);
    EntityWorld game(WORLD_Game);
    EntityWorld::Register(&game);
    Create(shortOne, 3);
    Create(shortOne, 0);
    // Another world's step leaves list 3 alone; the LocalGame step ticks it.
    SimWorld fx(WORLD_FX);
    fx.Init();
    // A step of a whole second would finish the 0.05 second effect many times over, so its
    // surviving shows that this world does not tick list 3.
    fx.StepUpdate(1.0f);
    EXPECT_EQ(manager->ListCount(3), 1u);
    SimWorld local(WORLD_LocalGame);
    local.Init();
    local.StepUpdate(kDt);
    EXPECT_EQ(manager->ListCount(3), 1u);  // 0.05 s to play
    // The first step brings the effect to about 0.033 seconds and the second to about 0.067, past
    // its end at 0.05.
    local.StepUpdate(kDt);
    EXPECT_EQ(manager->ListCount(3), 0u);
    // List 3 is local to each machine, so ticking it must leave no mark in the sync trace, which
    // is compared between peers.
    EXPECT_EQ(trace.lines, "");
    // List 0 holds one instance and list 1 none. Together the two ticks write one Tick line but
    // two Tick End lines.
    manager->Tick(kDt, 0);
    manager->Tick(kDt, 1);
    EXPECT_EQ(trace.lines, "EffectManager Tick \nEffectManager Tick End \nEffectManager Tick End \n");
    EntityWorld::Unregister(&game);
    SetSyncTraceSink(previous);
}

TEST_F(EffectFixture, EffectsMadeDuringATickWaitForTheNextOneAndNoneDuringAClear) {
    const RsRef<Effect> chain = RsRef<Effect>::Resolve("Chain");
    const EffectHandle first = Create(chain, 1);
    Create(shortOne, 1);
    Lines();
    // "Chain" ends in this tick and its event plays "Short" as it goes: the
    // new instance lands in the emptied list, behind nothing, and waits.
    manager->Tick(0.02f, 1);
    EXPECT_EQ(Lines(), "start 0;spawn 0;");
    EXPECT_EQ(first.Get(), nullptr);
    // "Chain" has left the list, which now holds the "Short" created above and the one its event
    // spawned.
    ASSERT_EQ(manager->ListCount(1), 2u);
    EXPECT_EQ(manager->InstanceCount(shortOne), 2);
    EffectInstance* spawned = Log().lastSpawned.Get();
    ASSERT_NE(spawned, nullptr);
    // The spawned instance was not ticked in the pass that made it. If it were, its timing would
    // depend on where in the list its creator stood.
    EXPECT_EQ(spawned->Elapsed(), 0.0f);
    manager->Tick(0.02f, 1);
    EXPECT_EQ(spawned->Elapsed(), 0.02f);

    // A clear deletes every instance; what their events play meanwhile is
    // refused.
    Create(chain, 0);
    Lines();
    manager->DisableAndClear();
    // The event still asks for its effect while being deleted and gets a null handle. Without the
    // refusal, a clear could leave a new instance behind.
    EXPECT_EQ(Lines(), "spawn 0 null;");
    EXPECT_EQ(manager->LiveCount(), 0u);
    for (int32_t world = 0; world < EffectManager::kWorldCount; ++world)
        EXPECT_EQ(manager->ListCount(world), 0u);
    EXPECT_FALSE(Create(shortOne, 1).IsNull());  // enabled again afterwards
}

TEST_F(EffectFixture, InstancesAndEventsCountUnderTheEffectTag) {
    const EffectHandle handle = Create(timed, 1);
    EffectInstance* instance = handle.Get();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(Memory::BlockTag(instance), uint32_t(kMEMTAG_Effect));
    EXPECT_EQ(Memory::BlockTag(instance->EventAt(0)), uint32_t(kMEMTAG_Effect));
    EXPECT_EQ(Memory::BlockTag(timed.Get()->EventAt(0)), uint32_t(kMEMTAG_Effect));
    // An event made with a plain new carries the tag as well, so the tag goes with the type and
    // not with the manager that creates instances.
    auto* made = new test::TestEvent;
    EXPECT_EQ(Memory::BlockTag(made), uint32_t(kMEMTAG_Effect));
    delete made;
}

TEST_F(EffectFixture, PreloadAsksAgainOnlyWhenMoreUrgent) {
    const RsRef<Effect> none;
    // A null reference asks for nothing, so the number of reads does not change.
    PreloadEffect(none, 3);
    EXPECT_EQ(Reads(), 1u);  // the load of "Timed" in SetUp
    const uint32_t row = shortOne.Row();
    struct Step {
        int level;
        int64_t queued;
    };
    // A background request (10) is raised from level 1; a foreground one
    // only from level 2.
    const Step steps[] = {{0, 10}, {0, 10}, {1, 100}, {1, 100}, {2, 500}, {0, 500}, {3, 1000}};
    for (const Step& step : steps) {
        PreloadEffect(shortOne, step.level);
        EXPECT_EQ(QueuedPriority(row), step.queued) << "level " << step.level;
    }
    Deliver();
    EXPECT_NE(shortOne.Get(), nullptr);
}

// game.CreateEffect from a game script state.
class EffectScript : public EffectFixture {
protected:
    void SetUp() override {
        EffectFixture::SetUp();
        ASSERT_TRUE(m_state.Create());
        L = m_state.L();
        ASSERT_TRUE(OpenGameLibraries(L));
        EntityWorld::Register(&m_world);
        // The target starts with no components at all; tests add what they need, and one relies on
        // it having no rigid body at first.
        m_target = Entity::Create(Name::Intern("Target"), &m_world, &m_domain);
        LuaPushObject(L, m_target);
        lua_setglobal(L, "target");
    }
    void TearDown() override {
        // The entities go first, and the destroy list completes their removal while the world is
        // still registered and the manager exists. An effect component on the target ends its
        // instance as it goes, so it needs both.
        m_domain.DestroyEntities();
        m_world.ProcessDestroyList();
        EntityWorld::Unregister(&m_world);
        EffectFixture::TearDown();
    }
    // "ok", or "error: <message>".
    std::string Run(const std::string& code) {
        lua_settop(L, 0);
        std::string result = "ok";
        if (LoadScriptBuffer(L, code.c_str(), code.size(), "=test") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            const char* message = lua_tostring(L, -1);
            // An error value that is not a string or a number has no text in Lua, so the null is
            // replaced before it is joined to a string.
            result = std::string("error: ") + (message != nullptr ? message : "?");
        }
        lua_settop(L, 0);
        return result;
    }

    ScriptState m_state;
    lua_State* L = nullptr;
    EntityWorld m_world{WORLD_Game};
    Domain m_domain{Name::Intern("FxDomain")};
    Entity* m_target = nullptr;
};

// The render mesh's hooks reach the entity's effect: a camera fade caps
// its running events' intensity, a scale change restarts it.
TEST_F(EffectScript, RenderMeshHooksCapAndRestartTheEntitysEffect) {
    m_target->AddComponent(new CoTransform);
    auto* effect = new CoEffect(1.0f, shortOne, kEB_DoNothingOnComplete);
    ASSERT_TRUE(m_target->AddComponent(effect));
    ASSERT_TRUE(effect->StartEffect());
    // One tick of about 0.033 seconds leaves the 0.05 second effect running, so the hooks below
    // have a live event to reach.
    manager->Tick(kDt, int32_t(WORLD_Game));
    Lines();
    const RenderMeshHooks& hooks = GetRenderMeshHooks();
    ASSERT_NE(hooks.setEffectMaxIntensity, nullptr);
    ASSERT_NE(hooks.resetEffect, nullptr);
    // The component's own intensity is 1, so a limit of 0.5 sends 0.50 and a limit of 2 sends
    // 1.00. The hook sets a maximum and does not scale.
    hooks.setEffectMaxIntensity(*m_target, 0.5f);
    hooks.setEffectMaxIntensity(*m_target, 2.0f);  // never above its own intensity
    EXPECT_EQ(Lines(), "intensity 0 0.50;intensity 0 1.00;");
    hooks.resetEffect(*m_target);
    EXPECT_FALSE(effect->Instance().IsNull());
    manager->Tick(kDt, int32_t(WORLD_Game));
    const std::string restarted = Lines();
    EXPECT_NE(restarted.find("start 0"), std::string::npos) << restarted;
}

TEST_F(EffectScript, PlaysAnEffectAndAttachesIt) {
    // The eighth argument chooses the world list, here 1, and the values after the target describe
    // the attachment, whose 4 appears in the log. Leaving out everything after the rotation, as in
    // the next call, puts the effect in list 0 with no attachment.
    EXPECT_EQ(Run("game.CreateEffect('Short', 1, 2, 3, 0, 90, 0, 1, nil, target, 4, 0, 0)"), "ok");
    EXPECT_EQ(manager->ListCount(1), 1u);
    EXPECT_EQ(Lines(), "start 0;attach 0 to " + std::to_string(m_target->Handle()) + " at 4;");
    EXPECT_EQ(Run("game.CreateEffect('Short', 1, 2, 3, 0, 0, 0)"), "ok");
    EXPECT_EQ(manager->ListCount(0), 1u);
    // A wrong argument count plays nothing.
    EXPECT_EQ(Run("game.CreateEffect('Short', 1, 2, 3)"), "ok");
    EXPECT_EQ(manager->LiveCount(), 2u);
}

TEST_F(EffectScript, BadArgumentsAreErrors) {
    // World 5 is one past the last list and -1 is before the first. 0/0 and 1/0 give NaN and
    // infinity, which are refused in the position, the rotation and the trailing numbers alike.
    // The effect has to be a string: a number is refused although Lua could convert it.
    const char* cases[] = {
        "game.CreateEffect('Short', 1, 2, 3, 0, 0, 0, 5)",
        "game.CreateEffect('Short', 1, 2, 3, 0, 0, 0, -1)",
        "game.CreateEffect('Short', 0/0, 2, 3, 0, 0, 0)",
        "game.CreateEffect('Short', 1, 2, 3, 1/0, 0, 0)",
        "game.CreateEffect('Short', 1, 2, 3, 0, 0, 0, 1, nil, target, 0, -1/0, 0)",
        "game.CreateEffect('Short', 'x', 2, 3, 0, 0, 0)",
        "game.CreateEffect(7, 1, 2, 3, 0, 0, 0)",
        "game.CreateEffect('Short', 1, 2, 3, 0, 0, 0, 1, 42)",
    };
    for (const char* script : cases) {
        SCOPED_TRACE(script);
        EXPECT_EQ(Run(script).substr(0, 6), "error:");
    }
    // Arguments are checked before anything is made, so none of the failed calls leaves an
    // instance behind.
    EXPECT_EQ(manager->LiveCount(), 0u);
}

TEST_F(EffectScript, CollisionsAreRejectedOnlyForRigidBodyEvents) {
    AddFile("debris.pack",
            {{"Debris", &Effect::StaticRsDescriptor(), Munged("{ Timeline = [TestEvent {}, RigidBodyEvent {}]; }")}});
    EffectInstance* instance = Create(RsRef<Effect>::Resolve("Debris"), 1).Get();
    ASSERT_NE(instance, nullptr);
    Lines();
    // A null entity and one without a rigid body are both ignored, because there are no collisions
    // to reject.
    instance->RejectCollisionsWithEntity(nullptr);
    instance->RejectCollisionsWithEntity(m_target);  // no rigid body
    EXPECT_EQ(Lines(), "");
    m_target->AddComponentOfType(CoPhysicsRigidBody::StaticType());
    ASSERT_NE(m_target->GetCachedComponent(kEntityCache_Physics), nullptr);
    TraceLines trace;
    SyncTraceSink* previous = SetSyncTraceSink(&trace);
    instance->RejectCollisionsWithEntity(m_target);
    // The sink is a local object, so the previous one is put back right after the call, before an
    // assertion can leave the test early.
    SetSyncTraceSink(previous);
    EXPECT_EQ(Lines(), "");
    // The timeline order puts the rigid body event in slot 1. The type check that follows confirms
    // the cast before the listener is read.
    auto* debris = static_cast<RigidBodyEventInstance*>(instance->EventAt(1));
    ASSERT_NE(debris, nullptr);
    ASSERT_TRUE(debris->IsA(RigidBodyEventInstance::StaticType()));
    EXPECT_NE(debris->Listener(), nullptr);
    // One line for two events: the plain event in slot 0 gets no listener.
    EXPECT_EQ(trace.lines, "Adding RigidBodyListener in EffectInstance::RejectCollisionsWithEntity \n");
}

// The rules' share of the Game world's step: lists 0, 1, 2 and 4, in order.
EffectManager* g_rulesEffects = nullptr;
// List 3 is missing on purpose, since the LocalGame world's step ticks it. The order is part of
// the simulation and has to stay fixed. The last entry is the extra list behind the named worlds.
void TickRulesEffectLists(float step) {
    for (int32_t world : {int32_t(WORLD_Game), int32_t(WORLD_FX), int32_t(WORLD_Debug), EffectManager::kWorldCount - 1})
        g_rulesEffects->Tick(step, world);
}

using test::TextHash;
using test::WithoutHandles;

// World-0 effects with gore events in a multiplayer game play alike whatever
// the local gore option: each belongs to an entity that goes when its effect
// ends, and the Game world's per-tick checksums and trace lines match. Local
// effects in list 3, stepped at another rate, change neither.
TEST_F(EffectFixture, WorldZeroPlaysAlikeWhateverTheLocalOptions) {
    // The two events have opposite gore flags, so one of them is filtered whichever way the option
    // stands. The effect runs until 0.2 + 0.5 = 0.7 seconds, so finishing the second event early
    // would end it at 0.3 and make its owner go sooner on one peer.
    AddFile("gore.pack", {{"Gore", &Effect::StaticRsDescriptor(),
                           Munged("{ Timeline = [TestEvent { GoreOnly = true; Duration = 0.3; },"
                                  " TestEvent { StartTime = 0.2; NoGoreOnly = true; Duration = 0.5; }]; }")}});
    const RsRef<Effect> gore = RsRef<Effect>::Resolve("Gore");
    // Two players make this a multiplayer game, the condition under which filtered events in world
    // 0 run hidden.
    SessionDouble session(2);
    SetCurrentGameSession(&session);
    const GoreOptionSource previousGore = SetGoreOptionSource(&GoreOn);
    g_rulesEffects = manager;
    // Starts from the hooks in force and replaces the tick step alone, so the others keep working
    // during the run.
    SessionHooks rules = GetSessionHooks();
    rules.tickStep = &TickRulesEffectLists;
    const SessionHooks previousHooks = SetSessionHooks(rules);
    // Plays 300 ticks under one set of local conditions and returns a line of checksums and trace
    // text for each tick. Everything it creates is local to the call, so the second run starts
    // from fresh worlds.
    auto run = [&](bool goreOn, int localEvery) {
        g_gore = goreOn;
        TraceLines trace;
        SyncTraceSink* previous = SetSyncTraceSink(&trace);
        SimWorld game(WORLD_Game);
        game.Init();
        EntityWorld::Register(&game);
        SimWorld local(WORLD_LocalGame);
        local.Init();
        Domain domain(Name::Intern("FxOwners"));
        std::vector<std::string> record;
        int32_t owners = 0;
        for (int tick = 0; tick < 300; ++tick) {
            if (tick % 20 == 0) {
                Entity* entity = Entity::Create(Name::Intern(("Owner" + std::to_string(tick)).c_str()), &game, &domain);
                auto* owner = new test::TestEffectOwner;
                entity->AddComponent(owner);
                owner->effect = SpawnEffect(entity, WORLD_Game, gore, vec3{float(tick), 0, 0}, quat{0, 0, 0, 1});
                EXPECT_FALSE(owner->effect.IsNull());
            }
            if (tick % 7 == 0)
                Create(shortOne, WORLD_LocalGame);
            game.StepUpdate(kDt);
            // The local world is stepped less often but with a proportionally longer step, so both
            // runs cover the same time at different rates.
            if (tick % localEvery == 0)
                local.StepUpdate(kDt * float(localEvery));
            // Entity handles are taken out of the text before it is hashed and stored, so that the
            // two runs are not told apart by handle numbers.
            const std::string lines = WithoutHandles(trace.lines);
            Array<uint32_t> sums;
            BuildTickChecksumList(game, TextHash(lines), 0, sums);
            std::string line;
            for (uint32_t sum : sums)
                line += std::to_string(sum) + " ";
            record.push_back(line + "\n" + lines);
            // Cleared so that each record holds the trace of its own tick alone.
            trace.lines.clear();
            owners = int32_t(game.UncachedComponents().Count());
        }
        // Fifteen owners, each gone 22 ticks after its effect started.
        EXPECT_EQ(owners, 1);
        // The owners go first, then the remaining effects, and only then is the world unregistered
        // and the sink put back, as both are locals of this call.
        domain.DestroyEntities();
        game.ProcessDestroyList();
        manager->DisableAndClear();
        EntityWorld::Unregister(&game);
        SetSyncTraceSink(previous);
        return record;
    };
    const std::vector<std::string> goreOnRun = run(true, 1);
    const std::vector<std::string> goreOffRun = run(false, 3);
    ASSERT_EQ(goreOnRun.size(), goreOffRun.size());
    // Stops at the first tick that differs, because later ticks would mostly repeat the
    // consequences of that one.
    for (size_t tick = 0; tick < goreOnRun.size(); ++tick)
        ASSERT_EQ(goreOnRun[tick], goreOffRun[tick]) << "tick " << tick;
    SetSessionHooks(previousHooks);
    SetGoreOptionSource(previousGore);
    SetCurrentGameSession(nullptr);
}

// World-0 effect components whose effects nest a ChooseOne event and shake
// the cameras play alike whatever the local view does: run twice with the
// cameras elsewhere (their shake noise draws the local generator a
// different number of times) and different local effects, also nesting
// ChooseOne events, the Game world's per-tick checksums and trace lines
// match.
int g_shakeNoiseDraws = 0;
// Stands in for the camera's shake. It draws from the local generator a number of times that
// depends on the run; were that generator shared with the Game world, the two records would part
// at the first shake.
void ShakeWithNoise(const CameraShakeData&, const vec3*, Entity*) {
    for (int i = 0; i < g_shakeNoiseDraws; ++i)
        LocalRandom().Next();
}

TEST_F(EffectFixture, WorldZeroEffectComponentsIgnoreTheLocalView) {
    // The choices differ in length, 0.2 against 0.4 seconds, so a different random pick would end
    // the burst at another tick and show up in the records.
    AddFile("burst.pack",
            {{"Spark", &Effect::StaticRsDescriptor(), Munged("{ Timeline = [TestEvent { Duration = 0.2; }]; }")},
             {"Ember", &Effect::StaticRsDescriptor(), Munged("{ Timeline = [TestEvent { Duration = 0.4; }]; }")},
             {"Burst", &Effect::StaticRsDescriptor(),
              Munged("{ Timeline = [EffectEvent { ChooseOne = true; Effects = [Spark, Ember, Spark]; },"
                     " CameraShakeEvent { StartTime = 0.1; CameraShake = { Strength = 1; }; }]; }")}});
    const RsRef<Effect> burst = RsRef<Effect>::Resolve("Burst");
    g_rulesEffects = manager;
    SessionHooks rules = GetSessionHooks();
    rules.tickStep = &TickRulesEffectLists;
    const SessionHooks previousHooks = SetSessionHooks(rules);
    const CameraShakeApplier previousApplier = SetCameraShakeApplier(&ShakeWithNoise);
    auto run = [&](int noiseDraws, int localEvery) {
        g_shakeNoiseDraws = noiseDraws;
        TraceLines trace;
        SyncTraceSink* previous = SetSyncTraceSink(&trace);
        SimWorld game(WORLD_Game);
        game.Init();
        EntityWorld::Register(&game);
        SimWorld local(WORLD_LocalGame);
        local.Init();
        EntityWorld::Register(&local);
        // The local generator gets another seed in each run, 5 and then 12, so the two differ from
        // the start and not just after the first shake.
        local.Random().Seed(uint32_t(noiseDraws + 5));
        Domain domain(Name::Intern("FxComponents"));
        std::vector<std::string> record;
        int32_t made = 0;
        for (int tick = 0; tick < 240; ++tick) {
            if (tick % 15 == 0) {
                Entity* entity = Entity::Create(Name::Intern(("Burst" + std::to_string(tick)).c_str()), &game, &domain);
                entity->AddComponent(new CoTransform);
                entity->GetCoTransform()->SetAbsPosition(vec3{float(tick), 0, 0});
                entity->AddComponent(new CoEffect(1.0f, burst, kEB_DestroyOnComplete));
                ++made;
            }
            // Bursts in list 3 also choose at random. They start on every tick in the first run
            // and on every fourth in the second, so any draw they took from the Game world's
            // generator would change its checksum.
            if (tick % localEvery == 0)
                Create(burst, WORLD_LocalGame);
            game.StepUpdate(kDt);
            local.StepUpdate(kDt);
            record.push_back(test::TickRecord(game, trace.lines));
        }
        // Every component's entity went when its effect ended, but the last.
        EXPECT_EQ(made, 16);
        EXPECT_LE(game.UncachedComponents().Count(), 2u);
        domain.DestroyEntities();
        game.ProcessDestroyList();
        manager->DisableAndClear();
        EntityWorld::Unregister(&local);
        EntityWorld::Unregister(&game);
        SetSyncTraceSink(previous);
        return record;
    };
    const std::vector<std::string> first = run(0, 1);
    const std::vector<std::string> second = run(7, 4);
    ASSERT_EQ(first.size(), second.size());
    for (size_t tick = 0; tick < first.size(); ++tick)
        ASSERT_EQ(first[tick], second[tick]) << "tick " << tick;
    SetCameraShakeApplier(previousApplier);
    SetSessionHooks(previousHooks);
}

// World-0 effect components whose effects show meshes, lights, projected
// lights and material glows (some for the gore option only) play alike in
// a multiplayer game whatever the local option and the local view: run
// twice with gore on and off, and in the second run the effects world's
// entities are taken away on this peer every few ticks; the Game world's
// per-tick checksums (its generator's state among them) and trace lines
// match, and the shown entities live in the effects world only.
TEST_F(EffectFixture, WorldZeroShownKindsIgnoreGoreAndTheLocalView) {
    // The mesh shows only with gore on and the projected light only with gore off, so the two runs
    // show different things. The light and the material glow carry no flag and are common to both.
    AddFile("shown.pack",
            {{"Shown", &Effect::StaticRsDescriptor(),
              Munged("{ Timeline = [MeshEvent { Lifetime = 0.5; GoreOnly = true; Scale = [<0, 1, 0>, <1, 2, 0>]; },"
                     " LightEvent { Duration = 0.8; FadeOutTime = 0.2; },"
                     " ProjectedLightEvent { StartTime = 0.1; Duration = 0.3; NoGoreOnly = true; },"
                     " MaterialEvent { Duration = 0.6; FadeInTime = 0.1; }]; }")}});
    const RsRef<Effect> shown = RsRef<Effect>::Resolve("Shown");
    SessionDouble session(2);
    SetCurrentGameSession(&session);
    const GoreOptionSource previousGore = SetGoreOptionSource(&GoreOn);
    g_rulesEffects = manager;
    SessionHooks rules = GetSessionHooks();
    rules.tickStep = &TickRulesEffectLists;
    const SessionHooks previousHooks = SetSessionHooks(rules);
    auto run = [&](bool goreOn, int clearEvery) {
        g_gore = goreOn;
        TraceLines trace;
        SyncTraceSink* previous = SetSyncTraceSink(&trace);
        SimWorld game(WORLD_Game);
        game.Init();
        EntityWorld::Register(&game);
        SimWorld fx(WORLD_FX);
        fx.Init();
        EntityWorld::Register(&fx);
        Domain domain(Name::Intern("FxShownOwners"));
        Domain shownDomain(Name::Intern("FxShown"));
        // The terrain entry of the known domains is aimed at a local domain, so the shown entities
        // can be destroyed as a group through it, apart from their owners.
        KnownDomainTable::Set(kKD_Terrain, &shownDomain);
        std::vector<std::string> record;
        uint32_t mostShown = 0;
        for (int tick = 0; tick < 200; ++tick) {
            if (tick % 12 == 0) {
                Entity* entity = Entity::Create(Name::Intern(("Shown" + std::to_string(tick)).c_str()), &game, &domain);
                entity->AddComponent(new CoTransform);
                entity->GetCoTransform()->SetAbsPosition(vec3{float(tick), 0, 0});
                entity->AddCoRenderMesh();
                entity->AddComponent(new CoEffect(1.0f, shown, kEB_DestroyOnComplete));
            }
            game.StepUpdate(kDt);
            // Remembers the largest number of entities seen in the effects world. Without the
            // check that it is above zero, the comparison would also pass if nothing had been
            // shown at all.
            mostShown = std::max(mostShown, fx.EntityCount());
            // Zero means never, and testing it first also keeps the remainder from dividing by
            // zero. The removal comes between game steps, so the running events meet entities that
            // vanished under them, and this must not show in the Game world.
            if (clearEvery > 0 && tick % clearEvery == 0) {
                shownDomain.DestroyEntities();
                fx.ProcessDestroyList();
            }
            record.push_back(test::TickRecord(game, trace.lines));
        }
        EXPECT_GT(mostShown, 0u);
        // The owners go before the manager is cleared, and the shown entities after it. The table
        // entry is reset before shownDomain goes out of scope, since it holds a pointer to it.
        domain.DestroyEntities();
        game.ProcessDestroyList();
        manager->DisableAndClear();
        shownDomain.DestroyEntities();
        fx.ProcessDestroyList();
        KnownDomainTable::Set(kKD_Terrain, nullptr);
        EntityWorld::Unregister(&fx);
        EntityWorld::Unregister(&game);
        SetSyncTraceSink(previous);
        return record;
    };
    // The first run has gore on and leaves the effects world alone; the second has gore off and
    // empties that world every fifth tick. Both differences are local, so the records must still
    // be equal.
    const std::vector<std::string> goreOnRun = run(true, 0);
    const std::vector<std::string> goreOffRun = run(false, 5);
    ASSERT_EQ(goreOnRun.size(), goreOffRun.size());
    for (size_t tick = 0; tick < goreOnRun.size(); ++tick)
        ASSERT_EQ(goreOnRun[tick], goreOffRun[tick]) << "tick " << tick;
    SetSessionHooks(previousHooks);
    SetGoreOptionSource(previousGore);
    SetCurrentGameSession(nullptr);
}

}  // namespace
}  // namespace Yx
