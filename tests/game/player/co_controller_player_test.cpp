// The player controller base and player starts: countdowns, the
// interactor, the region listener, the ground intersection and its trace
// lines, the camera-relative stick, the ground snap of a start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/quat.h"
#include "game/combat/combat_gameplay.h"
#include "game/combat/combat_physics.h"
#include "game/player/camera_view.h"
#include "game/player/co_player_start.h"
#include "game/player/test_camera_registry.h"
#include "game/rules/rules_player_seams.h"
#include "game/rules/test_game_script_fixture.h"
#include "input/input_state.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/prototype/prototype.h"
#include "physics/character/co_physics_character.h"
#include "physics/components/region_listener.h"
#include "physics/world/kit_physics_world.h"
#include "ui/hud.h"

namespace Yx {
namespace {

// Entities named "Door" can be interacted with.
class DoorGameplay : public CombatGameplay {
public:
    bool HasInteraction(const Entity& entity) const override { return entity.GetName() == Name::Intern("Door"); }
};

// Ground at height 0 everywhere; a ray hits at ground level when it crosses
// it.
class FlatGround : public CombatPhysics {
public:
    // Fills only the first entry of hits, so the caller must give room for at least one, and
    // returns the number of hits, 0 or 1. Both the entity argument and max are left unread.
    int32_t CastRay(const vec3& from, const vec3& to, RayHit* hits, int32_t max, uint32_t query,
                    const Entity*) const override {
        queries.push_back(query);
        // A ray that starts at or below the ground, or ends at or above it, is a miss. Past this
        // test from.y is positive and to.y negative, so the divisor below cannot be zero.
        if (from.y <= 0.0f || to.y >= 0.0f)
            return 0;
        // From height 10 straight down to -990, t is 10 / 1000 = 0.01 and the hit lands at height
        // 0.
        const float t = from.y / (from.y - to.y);
        hits[0].fraction = t;
        hits[0].position = from + (to - from) * t;
        return 1;
    }
    // Only the height is replaced, x and z stay as they came, which the player start test relies
    // on.
    bool GetGroundHeight(vec3& position) const override {
        position.y = 0.0f;
        return true;
    }
    // Holds the query of each ray, misses included, since the push comes before the crossing test.
    // Mutable because CastRay is const.
    mutable std::vector<uint32_t> queries;
};

class TraceLines : public SyncTraceSink {
public:
    void Append(const char* text, uint32_t length) override { lines.emplace_back(text, length); }
    // A search with rfind from position 0 can match only at the start of a line, so a label in the
    // middle of a line does not count.
    bool Has(const char* label) const {
        for (const std::string& line : lines)
            if (line.rfind(label, 0) == 0)
                return true;
        return false;
    }
    std::vector<std::string> lines;
};

class CoControllerPlayerTest : public test::GameScriptFixtureOn<test::CameraRegistryFixture> {
protected:
    // The base fixture is set up first, then the doubles go in. Each setter hands back what was
    // installed before, which TearDown needs.
    void SetUp() override {
        test::GameScriptFixtureOn<test::CameraRegistryFixture>::SetUp();
        m_previousGameplay = SetCombatGameplay(&gameplay);
        m_previousPhysics = SetCombatPhysics(&ground);
    }
    // Undoes SetUp in reverse order. The doubles are members of the fixture, so the globals must
    // stop pointing at them before it is destroyed.
    void TearDown() override {
        SetCombatPhysics(m_previousPhysics);
        SetCombatGameplay(m_previousGameplay);
        test::GameScriptFixtureOn<test::CameraRegistryFixture>::TearDown();
    }

    DoorGameplay gameplay;
    FlatGround ground;

private:
    CombatGameplay* m_previousGameplay = nullptr;
    CombatPhysics* m_previousPhysics = nullptr;
};

TEST_F(CoControllerPlayerTest, ControllerFillsTheEntitysControllerSlot) {
    Entity* player = MakePlayer("Player");
    EXPECT_NE(CoControllerPlayer::Of(player), nullptr);
    EXPECT_EQ(CoControllerPlayer::StaticType().GetName(), Name::Intern("CoControllerPlayer"));
    EXPECT_EQ(CoController::StaticType().GetName(), Name::Intern("CoController"));
    EXPECT_EQ(CoController::BaseState::StaticType().GetName(), Name::Intern("CoController::BaseState"));
    EXPECT_EQ(CoControllerPlayer::Of(Make("Plain")), nullptr);
}

TEST_F(CoControllerPlayerTest, CountdownsReachZeroAndStay) {
    Entity* player = MakePlayer("Player");
    CoControllerPlayer* controller = CoControllerPlayer::Of(player);
    controller->SetCountdown(1, 3);
    controller->SetCountdown(2, 1);
    // Five ticks run past both counts, 3 and 1, so a count that went on below zero would show. Key
    // 3 was never set and reads as 0 too.
    for (int tick = 0; tick < 5; ++tick)
        controller->Tick(0.1f);
    EXPECT_EQ(controller->GetCountdown(1), 0);
    EXPECT_EQ(controller->GetCountdown(2), 0);
    EXPECT_EQ(controller->GetCountdown(3), 0);
    controller->SetCountdown(1, 3);
    // One tick takes 3 to 2: the count goes down by one a tick, not by the 0.1 seconds passed in.
    controller->Tick(0.1f);
    EXPECT_EQ(controller->GetCountdown(1), 2);
}

TEST_F(CoControllerPlayerTest, InteractorNeedsAnInteractionAndScriptsReadIt) {
    Entity* player = MakePlayer("Player");
    CoControllerPlayer* controller = CoControllerPlayer::Of(player);
    Entity* door = Make("Door");
    controller->SetInteractor(door);
    // The wall has no interaction and is refused. The refusal must also leave the door in place
    // instead of clearing the interactor.
    controller->SetInteractor(Make("Wall"));
    EXPECT_EQ(controller->GetInteractor(), door);
    // Two calls are returned but the text shows one result: for an entity without a player
    // controller the function gives no value at all. That differs from the nil a player without an
    // interactor gives below.
    EXPECT_EQ(Run("return game.GetInteractor('Player') ~= nil, game.GetInteractor('Door')"), "true");
    EXPECT_EQ(Run("return game.GetInteractor('Player', 1)"), "");
    controller->ClearInteractor();
    EXPECT_FALSE(controller->HasInteractor());
    EXPECT_EQ(Run("return game.GetInteractor('Player')"), "nil");
}

TEST_F(CoControllerPlayerTest, HudIsOwnedTickedAndHidden) {
    Entity* player = MakePlayer("Player");
    CoControllerPlayer* controller = CoControllerPlayer::Of(player);
    Hud* hud = controller->CreateHUD();
    ASSERT_NE(hud, nullptr);
    EXPECT_EQ(hud->Owner(), player);
    controller->SetHUD(hud);
    controller->SetHUDHidden(true);
    Entity* other = Make("Other");
    // The HUD belongs to the controller, so its owner has to follow when the controller takes
    // another entity.
    controller->Possess(other);
    EXPECT_EQ(hud->Owner(), other);
    controller->Tick(0.1f);  // the HUD goes with the controller
}

TEST_F(CoControllerPlayerTest, GroundIntersectionHitsOrReachesAThousandAhead) {
    Entity* player = AddLocalPlayer("Player");
    Entity* camera = registry->GetChaseCamera(player);
    CoControllerPlayer* controller = CoControllerPlayer::Of(player);
    struct Case {
        quat orientation;
        vec3 expected;
    } const cases[] = {
        // Looking down: the ground 10 below.
        {quat::FromAxisAngle(vec3(1, 0, 0), -1.5707964f), vec3(0, 0, 0)},
        // Looking level: nothing within 1000.
        {quat::Identity(), vec3(0, 10, -1000)},
    };
    // The camera stands at height 10. Looking down, the ray ends at -990 and hits at the origin.
    // Looking level along -Z, it never crosses the ground and the far end 1000 ahead becomes the
    // point.
    for (const Case& c : cases) {
        camera->GetCoTransform()->SetAbsPositionAndOrientation(c.orientation, vec3(0, 10, 0));
        // The tick drops the point of the round before, without which the check for an invalid
        // point would fail in the second round.
        controller->Tick(0.1f);
        EXPECT_FALSE(controller->GroundPointValid());
        controller->UpdateGroundIntersection();
        EXPECT_TRUE(controller->GroundPointValid());
        EXPECT_NEAR(controller->GroundPoint().x, c.expected.x, 1e-3f);
        EXPECT_NEAR(controller->GroundPoint().y, c.expected.y, 1e-3f);
        EXPECT_NEAR(controller->GroundPoint().z, c.expected.z, 1e-3f);
    }
    // One ray for each update, both with query 22, the miss included.
    EXPECT_EQ(ground.queries, (std::vector<uint32_t>{22, 22}));
    // Without a camera (the override on with none): valid, unchanged.
    registry->SetOverrideOn(true);
    controller->UpdateGroundIntersection();
    EXPECT_TRUE(controller->GroundPointValid());
    // Still the two rays of the loop: without a camera no ray is cast.
    EXPECT_EQ(ground.queries.size(), 2u);
}

// A LocalGame controller's lines never enter the Game trace.
TEST_F(CoControllerPlayerTest, TraceLinesOnlyForAGameWorldController) {
    TraceLines trace;
    SyncTraceSink* previous = SetSyncTraceSink(&trace);
    Entity* local = AddLocalPlayer("Local");
    Entity* mech = AddSlavePlayer("Mech", "Slave");
    for (Entity* player : {local, mech}) {
        Entity* camera = registry->GetChaseCamera(player);
        // Both cameras look down from height 10, so both rays hit the ground. The missing lines of
        // the local player then come from its world and not from a miss.
        camera->GetCoTransform()->SetAbsPositionAndOrientation(quat::FromAxisAngle(vec3(1, 0, 0), -1.5707964f),
                                                               vec3(0, 10, 0));
        trace.lines.clear();
        CoControllerPlayer::Of(player)->UpdateGroundIntersection();
        EXPECT_EQ(trace.Has("UpdateGroundIntersection Slave "), player == mech) << player->GetName().CStr();
        EXPECT_EQ(trace.Has("TargetGroundHit "), player == mech) << player->GetName().CStr();
    }
    // The sink is a local variable, so the former one must be back before this scope ends.
    SetSyncTraceSink(previous);
}

TEST_F(CoControllerPlayerTest, CameraRelativeDirectionFollowsTheActiveCamera) {
    Entity* player = AddLocalPlayer("Player");
    CoControllerPlayer* controller = CoControllerPlayer::Of(player);
    ControllerState input{};
    input.stick[kStick_Left][0] = 0.0f;
    input.stick[kStick_Left][1] = 1.0f;
    Entity* camera = registry->GetChaseCamera(player);
    camera->GetCoTransform()->SetAbsOrientation(quat::Identity());
    const vec3 ahead = controller->GetCameraRelativeDirection(input);
    EXPECT_EQ(ahead, CameraView::StickToWorld(vec2(0, 1), *camera->GetCoTransform()));
    // Guards the comparison above, which would also hold if both sides were zero.
    EXPECT_GT(ahead.Length(), 0.5f);
    registry->SetOverrideOn(true);
    // With the override on and no camera set there is no frame to turn the stick into, and the
    // result is zero although the stick is pushed.
    EXPECT_EQ(controller->GetCameraRelativeDirection(input), vec3(0, 0, 0));
}

TEST_F(CoControllerPlayerTest, RegionListenerComesWithTheTransformOrANewPhysicsCharacterAndGoesOnRemoval) {
    // Created directly, without a transform, so that the controller can be attached before there
    // is one.
    Entity* player = Entity::Create(Name::Intern("Player"), manager.World(WORLD_Game), Domain::GetDefault());
    auto* controller = new test::RecordingPlayerController();
    ASSERT_TRUE(player->AddComponent(controller));
    EXPECT_EQ(controller->GetRegionListener(), nullptr);
    player->AddComponent(new CoTransform());
    ASSERT_NE(controller->GetRegionListener(), nullptr);
    EXPECT_EQ(controller->GetRegionListener()->GetTrackedEntity(), player);
    // Dropped (a mech's legs exchange), the next physics character makes
    // another.
    controller->DropRegionListener();
    EXPECT_EQ(controller->GetRegionListener(), nullptr);
    // The old transform has to go first, because the physics character takes its place as the
    // entity's transform.
    Component::Destroy(player->GetCoTransform());
    ASSERT_TRUE(player->AddComponent(new CoPhysicsCharacter()));
    ASSERT_NE(controller->GetRegionListener(), nullptr);
    EXPECT_EQ(controller->GetRegionListener()->GetTrackedEntity(), player);
    player->RemoveComponent(controller);
    EXPECT_EQ(controller->GetRegionListener(), nullptr);
    // RemoveComponent only detaches the controller, so the test has to delete it.
    delete controller;
}

TEST_F(CoControllerPlayerTest, PlayerStartBelowTheGroundMovesUpOntoIt) {
    // The prototype text below names kPST_Hard, so the enum is registered before it is read.
    RegisterPlayerStartTypeEnum();
    AddPrototype("Start", "CoTransform { }, CoPlayerStart { Type = kPST_Hard; Set = 2; }");
    Entity* below = Prototype::CreateEntity(Name::Intern("Start"), vec3(1, -2, 3));
    Entity* above = Prototype::CreateEntity(Name::Intern("Start"), vec3(4, 5, 6));
    ASSERT_TRUE(below != nullptr && above != nullptr);
    EXPECT_EQ(below->GetCoTransform()->GetAbsPosition(), vec3(1, 0, 3));
    // The ground is at 0 here too, yet a start above it keeps its height of 5: the snap only
    // lifts, it never lowers.
    EXPECT_EQ(above->GetCoTransform()->GetAbsPosition(), vec3(4, 5, 6));
    Array<RulesPlayerStart> starts;
    GetRulesPlayerSeams().CollectPlayerStarts(WORLD_Game, starts);
    ASSERT_EQ(starts.Count(), 2u);
    // The starts come in the order of their creation, which the indices below depend on.
    EXPECT_EQ(starts[0].entity, below);
    EXPECT_EQ(starts[0].type, int32_t(kPST_Hard));
    EXPECT_EQ(starts[1].set, 2);
}

}  // namespace
}  // namespace Yx
