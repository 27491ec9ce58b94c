// The flow and presentation commands: the origins, vignettes through the
// real manager (placement, stopping with the parent, and vignettes that
// would play themselves), the video's skip lockout on a stand-in player,
// the tutorial card during a skip, the HUD's hide count and script lines
// through the application's slot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/euler.h"
#include "cutscene/commands/flow_commands.h"
#include "cutscene/support/cutscene_test_world.h"
#include "net/current_session.h"
#include "net/session_double.h"
#include "platform/video/video_player.h"
#include "resources/files/file_system.h"
#include "resources/rs_test_support.h"
#include "support/test_support.h"
#include "ui/hud.h"

namespace Yx {
namespace {

class FlowCommandsTest : public test::RsFixture {
protected:
    void SetUp() override {
        test::RsFixture::SetUp();
        world = new test::CutsceneTestWorld();
        manager = CutsceneManager::Get();
        ASSERT_NE(manager, nullptr);
    }
    void TearDown() override {
        delete world;
        test::RsFixture::TearDown();
    }

    // Cutscenes from text, under their names, in one mounted pack.
    void AddCutscenes(std::vector<std::pair<std::string, std::string>> cutscenes) {
        std::vector<test::MemRsFile::Entry> entries;
        for (const auto& [name, commands] : cutscenes)
            entries.emplace_back(name, &Cutscene::StaticRsDescriptor(),
                                 test::MungedText("Cutscene { Timeline = CutsceneTimeline { Commands = [" + commands +
                                                  "]; }; }"));
        ASSERT_NE(AddFile("Cutscenes.pack", std::move(entries)), nullptr);
    }
    CutsceneRef* Play(const char* name) {
        CutsceneRef* ref = manager->CreateCutsceneRef(RsRef<Cutscene>::Resolve(name));
        if (ref != nullptr)
            manager->PlayCutscene(*ref);
        return ref;
    }
    // The entries whose resource is name.
    int EntriesOf(const char* name) {
        const uint32_t value = RsRef<Cutscene>::Resolve(name).Value();
        int count = 0;
        for (uint32_t i = 0; i < manager->CutsceneCount(); ++i)
            if (CutsceneRef* ref = manager->CutsceneAt(i); ref != nullptr && ref->Resource().Value() == value)
                ++count;
        return count;
    }
    CutsceneRef* EntryOf(const char* name) {
        const uint32_t value = RsRef<Cutscene>::Resolve(name).Value();
        for (uint32_t i = 0; i < manager->CutsceneCount(); ++i)
            if (CutsceneRef* ref = manager->CutsceneAt(i); ref != nullptr && ref->Resource().Value() == value)
                return ref;
        return nullptr;
    }
    void Tick(int ticks = 1) {
        for (int i = 0; i < ticks; ++i)
            manager->Tick(1.0f / 30.0f);
    }

    test::CutsceneTestWorld* world = nullptr;
    CutsceneManager* manager = nullptr;
};

// Commands of one start time: the origin first, whatever the file order.
TEST_F(FlowCommandsTest, TheOriginMovesBeforeOtherCommandsOfItsTime) {
    AddCutscenes({{"Flow/Origin",
                   "CcLuaCommand { StartTime = 0.0; LuaCommand = \"probe\"; },"
                   "CcSetCutsceneOrigin { StartTime = 0.0; Position = <4, 5, 6>; Orientation = <0, 90, 0>; },"
                   "CcNullCommand { StartTime = 1.0; }"}});
    static vec3 seen;
    seen = vec3(0.0f, 0.0f, 0.0f);
    const CutsceneScriptLineSubmit previous = SetCutsceneScriptLineSubmit([](const char*) {
        seen = CutsceneHelpers::Current()->originMatrix.GetTranslation();
    });
    ASSERT_NE(Play("Flow/Origin"), nullptr);
    Tick();
    SetCutsceneScriptLineSubmit(previous);
    EXPECT_FLOAT_EQ(seen.x, 4.0f);
    EXPECT_FLOAT_EQ(seen.z, 6.0f);
}

// The actor's and the locator's absolute pose; a name that resolves to
// nothing leaves the origin.
TEST_F(FlowCommandsTest, OriginsFollowActorsAndLocatorsOnce) {
    Cutscene cutscene;
    CurrentCutscene scope(&cutscene);
    Entity* actor = world->Make(world->game, "Actor");
    actor->AddComponent(new CoTransform());
    actor->GetCoTransform()->SetAbsPositionAndOrientation(quat::FromEuler(Euler(0.0f, 90.0f, 0.0f)),
                                                         vec3(1.0f, 2.0f, 3.0f));
    cutscene.BindActor(Name::Intern("Hero"), actor);
    CcSetCutsceneOriginToActor toActor;
    toActor.actor = Name::Intern("Hero");
    toActor.Start();
    EXPECT_FLOAT_EQ(cutscene.originMatrix.GetTranslation().y, 2.0f);
    actor->GetCoTransform()->SetAbsPositionAndOrientation(quat::Identity(), vec3(9.0f, 9.0f, 9.0f));
    EXPECT_FLOAT_EQ(cutscene.originMatrix.GetTranslation().y, 2.0f);

    Entity* locator = world->Make(world->game, "Locator");
    locator->AddComponent(new CoTransform());
    locator->GetCoTransform()->SetAbsPositionAndOrientation(quat::Identity(), vec3(7.0f, 0.0f, 0.0f));
    world->game.EntityNames().Register(Name::Intern("Spot"), *locator);
    CcSetCutsceneOriginToLocator toLocator;
    toLocator.locator = Name::Intern("Missing");
    toLocator.Start();
    EXPECT_FLOAT_EQ(cutscene.originMatrix.GetTranslation().x, 1.0f);
    toLocator.locator = Name::Intern("Spot");
    toLocator.Start();
    EXPECT_FLOAT_EQ(cutscene.originMatrix.GetTranslation().x, 7.0f);
}

// OriginRelative adds the parent's origin: its translation in world axes and
// its angles to the vignette's.
TEST_F(FlowCommandsTest, ARelativeVignetteIsPlacedFromItsParentsOrigin) {
    AddCutscenes({{"Flow/Parent",
                   "CcSetCutsceneOrigin { StartTime = 0.0; Position = <10, 0, 0>; Orientation = <0, 90, 0>; },"
                   "CcPlayVignette { StartTime = 0.0; Name = Flow/Child; OriginRelative = true; "
                   "OriginPosition = <1, 2, 3>; OriginOrientation = <0, 0, 0>; },"
                   "CcNullCommand { StartTime = 1.0; }"},
                  {"Flow/Child", "CcNullCommand { StartTime = 5.0; }"}});
    ASSERT_NE(Play("Flow/Parent"), nullptr);
    Tick();
    CutsceneRef* child = EntryOf("Flow/Child");
    ASSERT_NE(child, nullptr);
    const vec3 at = child->Origin().GetTranslation();
    EXPECT_NEAR((at - vec3(11.0f, 2.0f, 3.0f)).Length(), 0.0f, 1e-4f);
    const Matrix44 turned = Matrix44::FromEuler(Euler(0.0f, 90.0f, 0.0f));
    for (int row = 0; row < 3; ++row)
        EXPECT_NEAR((child->Origin().GetRow3(row) - turned.GetRow3(row)).Length(), 0.0f, 1e-4f) << row;
}

// StopOnCutsceneEnd: the vignette stops with its parent, else plays on.
TEST_F(FlowCommandsTest, AVignetteStopsWithItsParentOnlyWhenAsked) {
    for (bool stop : {true, false}) {
        const std::string parent = stop ? "Flow/StopParent" : "Flow/KeepParent";
        const std::string child = stop ? "Flow/StopChild" : "Flow/KeepChild";
        AddCutscenes({{parent, "CcPlayVignette { StartTime = 0.0; Name = " + child + "; StopOnCutsceneEnd = " +
                                   (stop ? "true" : "false") + "; }, CcEndCutscene { StartTime = 0.2; }"},
                      {child, "CcNullCommand { StartTime = 5.0; }"}});
        ASSERT_NE(Play(parent.c_str()), nullptr);
        Tick();
        ASSERT_EQ(EntriesOf(child.c_str()), 1);
        Tick(15);
        EXPECT_EQ(EntriesOf(parent.c_str()), 0);
        EXPECT_EQ(EntriesOf(child.c_str()), stop ? 0 : 1) << child;
        EXPECT_EQ(manager->ListenerCount(), 0u);
        manager->StopAllCutscenes(false);
    }
}

// A vignette of itself, or a chain a -> b -> a, would start again within the
// same walk without end: refused with a log line, within one tick.
TEST_F(FlowCommandsTest, AVignetteThatPlaysItselfIsRefused) {
    AddCutscenes({{"Flow/Self", "CcPlayVignette { StartTime = 0.0; Name = Flow/Self; }, "
                                "CcNullCommand { StartTime = 1.0; }"},
                  {"Flow/A", "CcPlayVignette { StartTime = 0.0; Name = Flow/B; }, CcNullCommand { StartTime = 1.0; }"},
                  {"Flow/B", "CcPlayVignette { StartTime = 0.0; Name = Flow/A; }, CcNullCommand { StartTime = 1.0; }"}});
    for (const char* first : {"Flow/Self", "Flow/A"}) {
        test::TraceCapture capture;
        ASSERT_NE(Play(first), nullptr);
        Tick();
        EXPECT_TRUE(capture.Contains("already plays as one of its own parents")) << first;
        manager->StopAllCutscenes(false);
    }
    EXPECT_EQ(manager->CutsceneCount(), 0u);
}

TEST(CutsceneVideoPath, StaysUnderTheDataRoot) {
    const std::string root = FileSystem::Root(kRootRead).CStr();
    const auto under = [&](const char* name) { return root.empty() ? std::string(name) : root + "/" + name; };
    EXPECT_EQ(std::string(CutsceneVideoPath("Video/Intro.bik").CStr()), under("Video/Intro.bik"));
    EXPECT_EQ(std::string(CutsceneVideoPath("Video/..Intro.bik").CStr()), under("Video/..Intro.bik"));
    for (const char* refused : {"", "/etc/passwd", "\\\\server\\x.bik", "C:/x.bik", "../x.bik", "Video/../../x.bik",
                                "Video\\..\\x.bik", "Video/.."})
        EXPECT_TRUE(CutsceneVideoPath(refused).IsEmpty()) << refused;
}

// The video blocks until the stand-in's frames ran out or a press cancelled
// it; the skip lockout follows unless a cancel may skip the cutscenes.
TEST_F(FlowCommandsTest, AVideoLocksTheSkipOutUnlessCancelMaySkip) {
    VideoPlayer* player = VideoPlayer::Create(false);
    ASSERT_NE(player, nullptr);
    player->SetPlaybackEnabled(true);
    static std::vector<std::string> played;
    played.clear();
    VideoPlayerServices services;
    services.playFullscreen = [](VideoPlayer&, const char* path, bool pausable, bool skippable, bool, bool) {
        played.push_back(std::string(path) + (pausable ? " pause" : "") + (skippable ? " cancel" : ""));
        return skippable ? VideoResult::Skipped : VideoResult::Played;
    };
    player->SetServices(services);
    for (bool skipOnCancel : {false, true}) {
        while (manager->SkipLockout() > 0)
            Tick();
        CcPlayVideo video;
        video.videoFile = Name::Intern("Video/Intro.bik");
        video.allowPause = false;
        video.skipCutscenesOnCancel = skipOnCancel;
        video.Start();
        EXPECT_EQ(manager->SkipLockout(), skipOnCancel ? 0 : CcPlayVideo::kCancelLockout);
    }
    CcPlayVideo refused;
    refused.videoFile = Name::Intern("../Intro.bik");
    refused.Start();
    ASSERT_EQ(played.size(), 2u);
    EXPECT_NE(played[0].find("Intro.bik cancel"), std::string::npos);
    VideoPlayer::Destroy();
}

// During a skip the card waits for the manager; otherwise the skip button is
// locked out while it is up.
TEST_F(FlowCommandsTest, ATutorialCardDuringASkipIsShownAfterIt) {
    CcShowTutorialCard card;
    card.cardName = Name::Intern("TC_Jump");
    card.skipFlag = true;
    card.Start();
    EXPECT_STREQ(CutsceneHelpers::Instance().pendingTutorialCard.CStr(), "TC_Jump");
    EXPECT_EQ(manager->SkipLockout(), 0);
    CutsceneHelpers::Instance().pendingTutorialCard = Name();
    card.skipFlag = false;
    card.Start();
    EXPECT_TRUE(CutsceneHelpers::Instance().pendingTutorialCard.IsEmpty());
    EXPECT_EQ(manager->SkipLockout(), CcShowTutorialCard::kCloseLockout);
}

// Each command hides the local HUD once, whatever ShowHUD says, and its
// teardown gives that back.
TEST_F(FlowCommandsTest, HudTogglesStackThroughTheHideCount) {
    test::SessionDouble session(1);
    session.SetRunsGame(true);
    SetCurrentGameSession(&session);
    Hud hud;
    Hud* previous = Hud::SetLocal(&hud);
    const Hud::LocalResolver previousResolver = Hud::SetLocalResolver(nullptr);
    {
        CcToggleHUD first;
        first.showHUD = true;
        CcToggleHUD second;
        for (CcToggleHUD* toggle : {&first, &second}) {
            toggle->started = true;
            toggle->Start();
        }
        EXPECT_EQ(hud.HideCount(), 2);
        CcToggleHUD unstarted;
    }
    EXPECT_EQ(hud.HideCount(), 0);
    Hud::SetLocalResolver(previousResolver);
    Hud::SetLocal(previous);
    SetCurrentGameSession(nullptr);
}

// An empty line does nothing; a line goes to the slot once per start, the
// skip included.
TEST_F(FlowCommandsTest, ScriptLinesGoThroughTheSlot) {
    static std::vector<std::string> lines;
    lines.clear();
    const CutsceneScriptLineSubmit previous =
        SetCutsceneScriptLineSubmit([](const char* line) { lines.push_back(line); });
    CcLuaCommand empty;
    empty.Start();
    CcLuaCommand line;
    line.luaCommand = Name::Intern("game.Print(1)");
    line.Start();
    line.skipFlag = true;
    line.Start();
    SetCutsceneScriptLineSubmit(previous);
    EXPECT_EQ(lines, (std::vector<std::string>{"game.Print(1)", "game.Print(1)"}));
}

}  // namespace
}  // namespace Yx
