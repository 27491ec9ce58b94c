// CoPlayVignette: the do-nothing lock while the vignette plays, the end of
// the entity at the finish, survival with KillAfterComplete clear, the
// vignette's origin, and a vignette that cannot be made.
#include <gtest/gtest.h>

#include "cutscene/cutscene_manager.h"
#include "game/ai/test_ai_world.h"
#include "game/combat/co_self_destruct.h"
#include "game/combat/data/explosion_data.h"
#include "game/components/co_play_vignette.h"
#include "game/rules/test_service_doubles.h"
#include "object/entity/messages.h"
#include "object/entity/state_machine.h"

namespace Yx {
namespace {

using test::AI;

class PlayVignetteTest : public test::AIFixture {
protected:
    void SetUp() override {
        AIFixture::SetUp();
        // The factory goes in before CreateCutsceneManager so that the manager is made with the
        // recording double in place; the previous one is kept for TearDown.
        m_previousFactory = SetCutsceneManagerFactory(&test::RecordingCutsceneManager::Make);
        CreateCutsceneManager();
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the manager goes while the recording factory is still set and
        // the AI world still stands.
        DestroyCutsceneManager();
        SetCutsceneManagerFactory(m_previousFactory);
        AIFixture::TearDown();
    }
    // An AI unit at position that plays a vignette (set up by setup).
    Entity* Actor(const vec3& position, const std::function<void(CoPlayVignette&)>& setup = nullptr) {
        Entity* unit = Unit("Actor", position, [](CoControllerAI& c) {
            // Adds both states by name before the vignette component arrives, since that component
            // locks this same machine.
            StateMachine& machine = c.GetOrCreateStateMachine();
            machine.AddState(Name::Intern("CoControllerAI::Idle"));
            machine.AddState(Name::Intern("CoControllerAI::AIDoNothing"));
        });
        Step();
        auto* player = new CoPlayVignette();
        player->actorName = Name::Intern("Hero");
        // Runs before AddComponent because the vignette starts while the component is being added:
        // the tests read its lock and origin with no Step in between, so a flag set later would
        // miss the start.
        if (setup)
            setup(*player);
        EXPECT_TRUE(unit->AddComponent(player));
        return unit;
    }
    // Dereferences the cast unchecked, so the unit must come from Actor.
    static CoPlayVignette& Player(const Entity* unit) {
        return *RTTICast<CoPlayVignette>(unit->GetComponent(CoPlayVignette::StaticType()));
    }
    static bool Locked(const Entity* unit) { return AI(unit).GetStateMachine()->IsLocked(); }
    // Ends the vignette through the manager instead of playing it out; the component has reacted
    // by the time the call returns, so callers check the result without a Step.
    void Finish(const Entity* unit) { CutsceneManager::Get()->StopCutsceneNow(Player(unit).GetCutscene(), true); }

private:
    CutsceneManagerFactory m_previousFactory = nullptr;
};

TEST_F(PlayVignetteTest, TheUnitIsFrozenWhileItPlaysAndRemovedAtTheFinish) {
    Entity* unit = Actor(vec3(3, 0, 4));
    EXPECT_TRUE(Locked(unit));
    CoPlayVignette& player = Player(unit);
    ASSERT_NE(player.GetCutscene(), nullptr);
    EXPECT_TRUE(player.IsListening());
    EXPECT_EQ(player.GetCutscene()->Instance().BoundActor(Name::Intern("Hero")), unit);
    // The translation sits in row 3, so a unit at (3, 0, 4) gives m[3][0] = 3 and m[3][2] = 4.
    const Matrix44& origin = player.GetCutscene()->Origin();
    EXPECT_EQ(origin.m[3][0], 3.0f);
    EXPECT_EQ(origin.m[3][2], 4.0f);
    Step(5);
    EXPECT_TRUE(Locked(unit));
    Finish(unit);
    EXPECT_FALSE(Locked(unit));
    EXPECT_TRUE(unit->IsDestroyed());
}

TEST_F(PlayVignetteTest, ASelfDestructingUnitExplodesAtTheFinish) {
    Entity* unit = Actor(vec3());
    auto* selfDestruct = new CoSelfDestruct();
    // Added after the vignette has begun, so the finish has to notice a component that was absent
    // at the start.
    unit->AddComponent(selfDestruct);
    Finish(unit);
    EXPECT_TRUE(selfDestruct->overrideRemainsOrientation);
    // Either outcome passes: a fuse still burning or an explosion already done.
    EXPECT_TRUE(selfDestruct->IsFuseLit() || selfDestruct->HasExploded());
}

TEST_F(PlayVignetteTest, ASurvivorKilledMidwayStopsItsVignetteAndOneMeantToDieDoesNot) {
    Entity* survivor = Actor(vec3(), [](CoPlayVignette& p) { p.killAfterComplete = false; });
    Entity* doomed = Actor(vec3(10, 0, 0));
    CutsceneManager& manager = *CutsceneManager::Get();
    ASSERT_EQ(manager.CutsceneCount(), 2u);
    // The doomed unit goes first: the count stays at 2 here and drops to 1 with the survivor,
    // which shows whose vignette was stopped.
    SendMessage(new KilledMessage, doomed);
    EXPECT_EQ(manager.CutsceneCount(), 2u);
    SendMessage(new KilledMessage, survivor);
    EXPECT_EQ(manager.CutsceneCount(), 1u);
    EXPECT_FALSE(Player(survivor).IsListening());
    EXPECT_FALSE(survivor->IsDestroyed());
}

TEST_F(PlayVignetteTest, AWorldSpaceVignetteKeepsTheWorldOrigin) {
    // Placed away from zero so that an origin taken from the unit would show as 7 and 9.
    Entity* unit = Actor(vec3(7, 0, 9), [](CoPlayVignette& p) { p.vignetteIsWorldSpace = true; });
    const Matrix44& origin = Player(unit).GetCutscene()->Origin();
    EXPECT_EQ(origin.m[3][0], 0.0f);
    EXPECT_EQ(origin.m[3][2], 0.0f);
    Entity* survivor = Actor(vec3(), [](CoPlayVignette& p) { p.killAfterComplete = false; });
    Finish(survivor);
    EXPECT_FALSE(Locked(survivor));
    EXPECT_FALSE(survivor->IsDestroyed()) << "it survives and returns to its AI";
}

TEST_F(PlayVignetteTest, WithoutAVignetteTheUnitStaysFrozen) {
    // With no manager GetCutscene stays null, yet the lock is still taken, and with no finish to
    // release it the unit remains locked through the three steps.
    DestroyCutsceneManager();
    Entity* unit = Actor(vec3());
    EXPECT_TRUE(Locked(unit));
    EXPECT_EQ(Player(unit).GetCutscene(), nullptr);
    Step(3);
    EXPECT_TRUE(Locked(unit));
    // Gives TearDown a manager to destroy again.
    CreateCutsceneManager();
}

}  // namespace
}  // namespace Yx
