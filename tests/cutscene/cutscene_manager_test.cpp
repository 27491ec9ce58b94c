#include "cutscene/cutscene_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <typeinfo>
#include <vector>

#include "cutscene/cutscene_flow_commands.h"
#include "cutscene/support/cutscene_registry.h"
#include "cutscene/support/cutscene_test_world.h"
#include "input/input_state.h"
#include "input/pad_source.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/rtti_define.h"
#include "resources/rs_test_support.h"
#include "world/progress/data/local_unlocks.h"
#include "world/progress/data/unlockable_types.h"

namespace Yx {

// A stand-in of the screen fade command: only its name and start matter to
// the manager's fade wait.
class CcScreenFade : public CutsceneCommand {
    YX_RTTI_DECLARE(CcScreenFade)
public:
    void Update(float) override {}
    bool IsFinished() override { return true; }
    uint32_t GetPriority() const override { return 0; }
    void Start() override {}
    CutsceneCommand* Clone() const override { return new CcScreenFade; }
};
YX_RTTI_DEFINE(CcScreenFade, CutsceneCommand)

namespace {

using State = CutsceneManager::State;
constexpr float kTick = 1.0f / 30.0f;

// Records the cutscenes it is told of.
class Listener : public CutsceneManager::CutsceneListener {
public:
    void Watch(CutsceneManager& manager, CutsceneRef* cutscene) {
        watched = cutscene;
        manager.AddListener(*this);
    }
    void OnCutsceneEvent(CutsceneRef&) override { ++told; }
    int told = 0;
};

class CutsceneManagerTest : public test::RsFixture {
protected:
    void SetUp() override {
        test::RsFixture::SetUp();
        world = new test::CutsceneTestWorld;
        registry = new test::CutsceneRegistry(world->log);
        manager = CutsceneManager::Get();
    }
    void TearDown() override {
        delete world;  // the manager goes with it, before the resources
        delete registry;
        test::RsFixture::TearDown();
    }
    CutsceneRef* Make(const RsRefBase& resource) { return manager->CreateCutsceneRef(resource, false); }
    int Count(const char* line) const { return int(std::count(world->log.begin(), world->log.end(), line)); }
    void Ticks(int count) {
        for (int i = 0; i < count; ++i)
            manager->Tick(kTick);
    }

    test::CutsceneTestWorld* world = nullptr;
    test::CutsceneRegistry* registry = nullptr;
    CutsceneManager* manager = nullptr;
};

TEST_F(CutsceneManagerTest, EntriesMoveThroughTheirStates) {
    const RsRefBase resource = registry->Add("Walk", {{"a", 0.0f}, {"b", 1.0f}});
    CutsceneRef* played = Make(resource);
    CutsceneRef* deferred = Make(resource);
    ASSERT_NE(played, nullptr);
    ASSERT_NE(deferred, nullptr);
    // Each step, then the states of both references (-1: no entry).
    struct Step {
        const char* what;
        void (*run)(CutsceneManager&, CutsceneRef*, CutsceneRef*);
        int32_t played;
        int32_t deferred;
    };
    const Step steps[] = {
        {"created", [](CutsceneManager&, CutsceneRef*, CutsceneRef*) {}, State::kLoaded, State::kLoaded},
        {"play", [](CutsceneManager& m, CutsceneRef* p, CutsceneRef*) { m.PlayCutscene(*p); }, State::kPlaying,
         State::kLoaded},
        {"pause", [](CutsceneManager& m, CutsceneRef* p, CutsceneRef*) { m.PauseCutscene(*p); }, State::kPaused,
         State::kLoaded},
        {"paused entries are not stepped", [](CutsceneManager& m, CutsceneRef*, CutsceneRef*) { m.Tick(kTick); },
         State::kPaused, State::kLoaded},
        {"resume", [](CutsceneManager& m, CutsceneRef* p, CutsceneRef*) { m.PlayCutscene(*p); }, State::kPlaying,
         State::kLoaded},
        {"a loaded entry stopped later",
         [](CutsceneManager& m, CutsceneRef*, CutsceneRef* d) { m.StopCutscene(*d, false, false); }, State::kPlaying,
         State::kStopDeferred},
        {"first tick", [](CutsceneManager& m, CutsceneRef*, CutsceneRef*) { m.Tick(kTick); }, State::kPlaying,
         State::kStopping},
        {"second tick", [](CutsceneManager& m, CutsceneRef*, CutsceneRef*) { m.Tick(kTick); }, State::kPlaying, -1},
        {"a playing entry stopped later",
         [](CutsceneManager& m, CutsceneRef* p, CutsceneRef*) { m.StopCutscene(*p, false, false); }, State::kStopping,
         -1},
        {"removed by the next tick", [](CutsceneManager& m, CutsceneRef*, CutsceneRef*) { m.Tick(kTick); }, -1, -1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.run(*manager, played, deferred);
        EXPECT_EQ(manager->StateOf(played), step.played);
        EXPECT_EQ(manager->StateOf(deferred), step.deferred);
    }
    EXPECT_EQ(manager->CutsceneCount(), 0u);
    EXPECT_EQ(Count("start a"), 1);
    EXPECT_EQ(Count("start b"), 0);
}

TEST_F(CutsceneManagerTest, ACutsceneThatEndsByItselfTellsItsListenersAndGoes) {
    CutsceneRef* cutscene = Make(registry->Add("Short", {{"a", 0.0f}, {"b", 0.5f}}));
    Listener listener;
    listener.Watch(*manager, cutscene);
    manager->PlayCutscene(*cutscene);
    Ticks(30);
    EXPECT_EQ(listener.told, 1);
    EXPECT_EQ(listener.watched, nullptr);
    EXPECT_EQ(manager->CutsceneCount(), 0u);
    EXPECT_EQ(Count("start b"), 1);
}

TEST_F(CutsceneManagerTest, LoopsReplayTheTimelineAndAnImmediateStopTellsOnce) {
    const RsRefBase twice = registry->Add("Twice", {{"a", 0.0f}}, 2);
    CutsceneRef* loops = Make(twice);
    EXPECT_EQ(loops->loopsRemaining, 2);
    Listener listener;
    listener.Watch(*manager, loops);
    manager->PlayCutscene(*loops);
    Ticks(20);
    EXPECT_EQ(Count("start a"), 3);
    EXPECT_EQ(listener.told, 1);
    EXPECT_EQ(manager->CutsceneCount(), 0u);

    CutsceneRef* forever = Make(registry->Add("Forever", {{"a", 0.0f}}, -1));
    EXPECT_EQ(forever->loopsRemaining, INT32_MAX);

    world->log.clear();
    CutsceneRef* stopped = Make(twice);
    Listener once;
    once.Watch(*manager, stopped);
    manager->PlayCutscene(*stopped);
    Ticks(2);  // the first play ends, the second starts
    ASSERT_EQ(Count("start a"), 2);
    manager->StopCutscene(*stopped, true, false);
    EXPECT_EQ(once.told, 1);
    EXPECT_EQ(manager->StateOf(stopped), -1);
    Ticks(3);
    EXPECT_EQ(Count("start a"), 2);
    EXPECT_EQ(once.told, 1);
}

TEST_F(CutsceneManagerTest, PlayingAPlayingEntryDoesNothingAndResumingDoesNotHideAgain) {
    CutsceneRef* cutscene = Make(registry->Add("Actors", {{"a", 0.0f}, {"b", 5.0f}}));
    cutscene->Instance().BindActor(Name::Intern("Unit"), world->unit);
    manager->PlayCutscene(*cutscene);
    EXPECT_FALSE(test::CutsceneTestWorld::Shown(world->unit));  // hidden until its first update
    manager->Tick(kTick);
    EXPECT_TRUE(test::CutsceneTestWorld::Shown(world->unit));
    manager->PlayCutscene(*cutscene);
    EXPECT_EQ(manager->StateOf(cutscene), State::kPlaying);
    EXPECT_TRUE(test::CutsceneTestWorld::Shown(world->unit));
    manager->PauseCutscene(*cutscene);
    manager->PlayCutscene(*cutscene);
    EXPECT_EQ(manager->StateOf(cutscene), State::kPlaying);
    EXPECT_TRUE(test::CutsceneTestWorld::Shown(world->unit));
}

// Whether a cutscene started on a fully faded Game-world screen waits: by
// its first screen fade, and only when the rules ask to wait. The scene
// graph's own fade (one machine's) never counts.
TEST_F(CutsceneManagerTest, TheFadeWaitReadsTheGameWorldFadeAndTheFirstScreenFade) {
    class NoWait : public test::RecordingCutsceneGame {
    public:
        using RecordingCutsceneGame::RecordingCutsceneGame;
        bool CutscenesWaitForFade() const override { return false; }
    };
    struct Case {
        const char* what;
        float gameFade;
        float sceneFade;
        float fadeStart;  // negative: no screen fade command
        bool rulesWait;
        int32_t state;
    };
    const Case cases[] = {
        {"a screen fade at 4.9 s lifts the fade itself", 1.0f, 0.0f, 4.9f, true, State::kPlaying},
        {"a screen fade at 5.0 s waits", 1.0f, 0.0f, 5.0f, true, State::kWaitingForFade},
        {"no screen fade waits", 1.0f, 0.0f, -1.0f, true, State::kWaitingForFade},
        {"the lobby rules never wait", 1.0f, 0.0f, -1.0f, false, State::kPlaying},
        {"almost faded plays", 0.99f, 0.0f, -1.0f, true, State::kPlaying},
        {"only the local screen is faded", 0.0f, 1.0f, -1.0f, true, State::kPlaying},
    };
    NoWait lobby(world->log);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<CutsceneCommand*> extra;
        if (c.fadeStart >= 0.0f) {
            extra.push_back(new CcScreenFade);
            extra.back()->startTime = c.fadeStart;
        }
        CutsceneGameServices* previous = c.rulesWait ? nullptr : SetCutsceneGameServices(&lobby);
        world->scene.Settings().fadeLevel = c.sceneFade;
        manager->GameFade() = CutsceneManager::Fade{0.0f, c.gameFade, 0.0f};
        CutsceneRef* cutscene = Make(registry->Add("Faded", {{"a", 0.0f}, {"b", 9.0f}}, 0, false, extra));
        manager->PlayCutscene(*cutscene);
        EXPECT_EQ(manager->StateOf(cutscene), c.state);
        if (c.state == State::kWaitingForFade) {
            manager->Tick(kTick);
            EXPECT_EQ(manager->StateOf(cutscene), State::kWaitingForFade);
            // The fade lifts after a hold: the tick that moves it plays it.
            manager->GameFade() = CutsceneManager::Fade{0.05f, 1.0f, -1.0f};
            manager->Tick(kTick);
            EXPECT_EQ(manager->StateOf(cutscene), State::kWaitingForFade);
            manager->Tick(kTick);
            EXPECT_EQ(manager->StateOf(cutscene), State::kPlaying);
            EXPECT_LT(manager->GameFade().strength, 1.0f);
        }
        manager->StopAllCutscenes(false);
        if (previous != nullptr)
            SetCutsceneGameServices(previous);
    }
}

TEST_F(CutsceneManagerTest, TheSkipButtonIsLockedOutLongerForAFirstViewing) {
    const RsRefBase camera = registry->Add("Camera", {{"shot", 0.0f, 0, true}, {"end", 20.0f}}, 0, true);
    CutsceneRef* first = Make(camera);
    manager->PlayCutscene(*first);
    EXPECT_EQ(manager->SkipLockout(), CutsceneManager::kFirstPlayLockout);
    manager->Tick(kTick);
    EXPECT_EQ(manager->SkipLockout(), CutsceneManager::kFirstPlayLockout - 1);
    manager->RequestSkip(true, 1);
    EXPECT_FALSE(manager->SkipRequested());
    manager->StopAllCutscenes(true);
    Ticks(200);
    ASSERT_EQ(manager->SkipLockout(), 0);

    CutsceneRef* again = Make(camera);
    manager->PlayCutscene(*again);
    EXPECT_EQ(manager->SkipLockout(), 0);  // viewed already
    manager->Tick(kTick);                  // it becomes skippable in this tick
    EXPECT_EQ(manager->SkipLockout(), CutsceneManager::kReplayLockout - 1);
}

TEST_F(CutsceneManagerTest, OnlyAPressWithANewIdentifierSkips) {
    const RsRefBase resource = registry->Add("Long", {{"shot", 0.0f, 0, true}, {"end", 20.0f}});
    CutsceneRef* cutscene = Make(resource);
    Listener listener;
    listener.Watch(*manager, cutscene);
    manager->PlayCutscene(*cutscene);
    Ticks(20);
    ASSERT_EQ(manager->SkipLockout(), 0);
    manager->RequestSkip(true, 7);
    EXPECT_TRUE(manager->SkipRequested());
    manager->Tick(kTick);  // skipped to its end and removed in the same tick
    EXPECT_EQ(listener.told, 1);
    EXPECT_EQ(manager->CutsceneCount(), 0u);
    EXPECT_EQ(Count("start end"), 1);

    CutsceneRef* next = Make(resource);
    manager->PlayCutscene(*next);
    Ticks(20);
    ASSERT_EQ(manager->SkipLockout(), 0);
    // Held from before: no edge. Released and pressed with the identifier
    // already honoured: nothing. A new identifier: a skip.
    manager->RequestSkip(true, 8);
    EXPECT_FALSE(manager->SkipRequested());
    manager->RequestSkip(false, 7);
    manager->RequestSkip(true, 7);
    EXPECT_FALSE(manager->SkipRequested());
    manager->RequestSkip(false, 9);
    manager->RequestSkip(true, 9);
    EXPECT_TRUE(manager->SkipRequested());
}

TEST_F(CutsceneManagerTest, SkippingLeavesANeverSkippableCutscenePlaying) {
    CutsceneRef* kept = Make(registry->Add("Kept", {{"shot", 0.0f, 0, true}, {"end", 20.0f}}));
    kept->Instance().canNeverBeSkipped = true;
    manager->PlayCutscene(*kept);
    manager->Tick(kTick);
    manager->SkipAllCutscenes();
    manager->Tick(kTick);
    EXPECT_EQ(manager->StateOf(kept), State::kPlaying);
    EXPECT_FALSE(kept->Instance().skipping);
}

// A skipped cutscene whose commands never finish and that has no end
// command still stops, a second after its last command's start.
TEST_F(CutsceneManagerTest, ASkipOfACutsceneThatCannotEndReturnsAndRemovesIt) {
    CutsceneRef* endless = Make(registry->Add("Endless", {{"shot", 0.0f, -1, true}, {"hold", 3.0f, -1}}));
    Listener listener;
    listener.Watch(*manager, endless);
    manager->PlayCutscene(*endless);
    manager->Tick(kTick);
    manager->SkipAllCutscenes();
    EXPECT_EQ(manager->StateOf(endless), State::kStopping);
    EXPECT_GT(endless->Instance().timeline->time, 4.0f);
    EXPECT_LT(endless->Instance().timeline->time, 4.1f);
    manager->Tick(kTick);
    EXPECT_EQ(listener.told, 1);
    EXPECT_EQ(manager->CutsceneCount(), 0u);
}

TEST_F(CutsceneManagerTest, StoppingPlaysTheChainedCutsceneAlsoWhenEverythingStops) {
    const RsRefBase resource = registry->Add("Chain", {{"a", 0.0f}, {"b", 5.0f}});
    CutsceneRef* first = Make(resource);
    CutsceneRef* second = Make(resource);
    first->next = second;
    manager->PlayCutscene(*first);
    manager->StopCutscene(*first, true, false);
    EXPECT_EQ(manager->StateOf(second), State::kPlaying);

    CutsceneRef* third = Make(resource);
    second->next = third;
    Listener told;
    told.Watch(*manager, third);
    manager->StopAllCutscenes(true);  // third is played, then stopped in the next pass
    EXPECT_EQ(told.told, 1);
    EXPECT_EQ(manager->CutsceneCount(), 0u);
}

// a -> b -> a: when a goes, b no longer names it; the chain ends.
TEST_F(CutsceneManagerTest, AChainCycleEndsWithoutNamingAFreedReference) {
    const RsRefBase instant = registry->Add("Instant", {{"a", 0.0f}});
    CutsceneRef* a = Make(instant);
    CutsceneRef* b = Make(instant);
    a->next = b;
    b->next = a;
    manager->PlayCutscene(*a);
    Ticks(3);
    EXPECT_EQ(manager->CutsceneCount(), 0u);
    EXPECT_EQ(Count("start a"), 2);
}

// A listener that starts another cutscene whenever its own is stopped.
class Restarter : public CutsceneManager::CutsceneListener {
public:
    Restarter(CutsceneManager& manager, RsRefBase resource) : m_manager(manager), m_resource(resource) {}
    void OnCutsceneEvent(CutsceneRef&) override {
        ++told;
        watched = m_manager.CreateCutsceneRef(m_resource, false);
        m_manager.AddListener(*this);
    }
    int told = 0;

private:
    CutsceneManager& m_manager;
    RsRefBase m_resource;
};

TEST_F(CutsceneManagerTest, StoppingEverythingTellsListenersForThreePassesOnly) {
    const RsRefBase resource = registry->Add("Again", {{"a", 0.0f}});
    Restarter restarter(*manager, resource);
    restarter.watched = Make(resource);
    manager->AddListener(restarter);
    manager->StopAllCutscenes(true);
    EXPECT_EQ(restarter.told, 3);
    EXPECT_EQ(manager->CutsceneCount(), 0u);
    manager->RemoveListener(restarter);
}

class CountedUnlocks : public LocalUnlocks {
public:
    void IncrementEvent(UnlockableEventType event) override { increments.push_back(int32_t(event)); }
    void SetEventValue(UnlockableEventType, float) override {}
    std::vector<int32_t> increments;
};

TEST_F(CutsceneManagerTest, EveryPlayCountsTheCutscenesUnlockEventAndMarksItViewed) {
    EnumRegistry::Register(typeid(UnlockableEventType), "kULE_Ending", 41);
    CountedUnlocks unlocks;
    LocalUnlocks* previous = SetLocalUnlocks(&unlocks);
    const RsRefBase ending = registry->Add("Ending", {{"a", 0.0f}, {"b", 5.0f}});
    const RsRefBase other = registry->Add("Other", {{"a", 0.0f}});
    EXPECT_FALSE(manager->HasBeenViewed(ending));
    CutsceneRef* cutscene = Make(ending);
    manager->PlayCutscene(*cutscene);
    manager->PauseCutscene(*cutscene);
    manager->PlayCutscene(*cutscene);
    manager->PlayCutscene(*Make(other));  // no event of that name
    EXPECT_EQ(unlocks.increments, (std::vector<int32_t>{41, 41}));
    EXPECT_TRUE(manager->HasBeenViewed(ending));
    SetLocalUnlocks(previous);
}

TEST_F(CutsceneManagerTest, AStringCutsceneIsReleasedWithItsReference) {
    CutsceneRef* cutscene = manager->LoadFromString(
        "Cutscene { Name = Typed; Timeline = CutsceneTimeline { Commands = [ CcEndCutscene { StartTime = 0.5; } ]; }; "
        "}");
    ASSERT_NE(cutscene, nullptr);
    const RsRef<Cutscene> resource(cutscene->Resource().Value());
    ASSERT_NE(resource.GetIfResident(), nullptr);
    EXPECT_EQ(manager->StateOf(cutscene), State::kLoaded);
    manager->PlayCutscene(*cutscene);
    Ticks(30);
    EXPECT_EQ(manager->CutsceneCount(), 0u);
    EXPECT_EQ(resource.GetIfResident(), nullptr);
    EXPECT_EQ(manager->LoadFromString("null"), nullptr);
    EXPECT_EQ(manager->LoadFromString(""), nullptr);
}

TEST_F(CutsceneManagerTest, ADebugPreviewStepsToItsTimeAndStaysLoaded) {
    CutsceneRef* cutscene = Make(registry->Add("Preview", {{"a", 0.0f}, {"b", 1.0f}, {"c", 2.0f}}));
    manager->SetDebugCutscene(cutscene);
    manager->PreviewAtTime(1.5f);
    EXPECT_EQ(Count("start b"), 1);
    EXPECT_EQ(Count("start c"), 0);
    EXPECT_EQ(manager->StateOf(cutscene), State::kLoaded);
    manager->StopCutsceneNow(cutscene, true);
    EXPECT_EQ(manager->DebugCutscene(), nullptr);
}

// Operations on a reference the manager does not hold do nothing.
TEST_F(CutsceneManagerTest, AReferenceTheManagerDoesNotHoldIsIgnored) {
    CutsceneRef stranger;
    manager->PlayCutscene(stranger);
    manager->PauseCutscene(stranger);
    manager->StopCutscene(stranger, true, true);
    EXPECT_FALSE(manager->IsPlaying(&stranger));
    EXPECT_FALSE(manager->IsLoaded(&stranger));
    EXPECT_EQ(manager->CreateCutsceneRef(RsRefBase(), true), nullptr);
    EXPECT_EQ(manager->CutsceneCount(), 0u);
}

// Counts each slot's blocks.
class CountingPads : public PadSource {
public:
    CountingPads() { m_previous = SetPadSource(this); }
    ~CountingPads() override { SetPadSource(m_previous); }
    void GetPadState(InputState& pad, int32_t) override { pad.Reset(); }
    int32_t ActivePad() const override { return 2; }
    bool BlockPad(int32_t player) override { return ++blocks[player], true; }
    bool UnblockPad(int32_t player) override { return --blocks[player], true; }
    int blocks[4] = {};

private:
    PadSource* m_previous;
};

TEST_F(CutsceneManagerTest, TheDebugControlBlocksTheLocalPadOnceThroughTheCutsceneCamera) {
    CountingPads pads;
    struct Case {
        bool throughCutsceneCamera;
        bool multiplayer;
        int blocksWhileActive;
    };
    for (const Case c : {Case{true, false, 1}, Case{false, false, 0}, Case{true, true, 0}}) {
        SCOPED_TRACE(testing::Message() << c.throughCutsceneCamera << c.multiplayer);
        world->services.overrideOn = c.throughCutsceneCamera;
        world->services.multiplayer = c.multiplayer;
        manager->BeginEntityControl(world->unit);
        manager->BeginEntityControl(world->npc);  // already on: no second block
        EXPECT_EQ(manager->EntityControlActive(), !c.multiplayer);
        EXPECT_EQ(pads.blocks[2], c.blocksWhileActive);
        // The camera leaving the cutscene meanwhile still lowers what was raised.
        world->services.overrideOn = false;
        manager->EndEntityControl();
        EXPECT_EQ(pads.blocks[2], 0);
        EXPECT_FALSE(manager->EntityControlActive());
    }
    world->services.multiplayer = false;
}

class Respawns : public CutsceneGameServices {
public:
    bool IsRegisteredForRespawn(const Entity& entity) const override { return &entity == awaiting; }
    bool IsAwaitingRespawn(const Entity& entity) const override { return &entity == awaiting; }
    Entity* RespawnNow(Entity&) override { return replacement; }
    const Entity* awaiting = nullptr;
    Entity* replacement = nullptr;
};

TEST(CutsceneHelpers, AnActorAwaitingItsRespawnIsRespawnedBeforeItIsCast) {
    Entity pilot, respawned, other;
    Respawns respawns;
    respawns.awaiting = &pilot;
    CutsceneGameServices* previous = SetCutsceneGameServices(&respawns);
    CutsceneHelpers helpers;
    EXPECT_EQ(helpers.LookUpActor(&other), &other);
    EXPECT_EQ(helpers.LookUpActor(&pilot), &pilot);  // no replacement made
    respawns.replacement = &respawned;
    EXPECT_EQ(helpers.LookUpActor(&pilot), &respawned);
    EXPECT_EQ(helpers.LookUpActor(nullptr), nullptr);
    SetCutsceneGameServices(previous);
}

}  // namespace
}  // namespace Yx
