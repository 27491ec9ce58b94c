// The camera registry: entries and slots, the active camera, the override,
// the notifications to the player controllers, and the seams it fills.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects/camera_shake.h"
#include "effects/data/camera_shake_data.h"
#include "game/player/test_camera_registry.h"
#include "game/rules/rules_player_seams.h"
#include "navigation/navigation_script_seams.h"
#include "render/scene/scene_graph.h"
#include "sim/lockstep/gateway_hooks.h"
#include "sim/lockstep/input_message.h"

namespace Yx {

namespace test {
// The recorders are declared in namespace test, so their type records are defined there too, each
// tied to the engine controller class it derives from.
YX_RTTI_DEFINE(RecordingPlayerController, CoControllerPlayer)
YX_RTTI_DEFINE(RecordingCameraController, CoCameraController)
}  // namespace test

namespace {

using Strings = std::vector<std::string>;

// The empty subclass only gives these tests a suite name of their own; the registry, the player
// makers and the call logs come from the shared fixture.
class CameraRegistryTest : public test::CameraRegistryFixture {};

TEST_F(CameraRegistryTest, AddPlayerMakesThreeCamerasInThePlayersWorldAndSwitchesTheChaseCameraOn) {
    Entity* player = MakePlayer("Local", WORLD_LocalGame);
    // The four values in the middle are inversion in x and y, then rotation and movement
    // sensitivity. The first name makes the camera of slot 0, the second those of slots 1 and 2.
    CameraRegistryEntry* entry = registry->AddPlayer(player, true, false, 0.5f, 2.0f, Name::Intern("GameCamera"),
                                                     Name::Intern("ScriptCamera"));
    ASSERT_NE(entry, nullptr);
    // The player's controller hears of each camera as its name and slot number, in slot order.
    EXPECT_EQ(Calls(player), (Strings{"Added GameCamera 0", "Added ScriptCamera 1", "Added ScriptCamera 2"}));
    for (uint32_t slot = 0; slot < 3; ++slot) {
        ASSERT_NE(entry->GetCamera(slot), nullptr) << slot;
        EXPECT_EQ(entry->GetCamera(slot)->GetWorld()->Index(), uint32_t(WORLD_LocalGame)) << slot;
    }
    // Slot 3 is the custom camera's and stays empty until SetCustomCamera fills it.
    EXPECT_EQ(entry->GetCamera(3), nullptr);
    EXPECT_EQ(entry->GetActiveSlot(), 0u);
    auto* chase = test::RecorderOf(entry->GetCamera(0));
    ASSERT_NE(chase, nullptr);
    EXPECT_EQ(chase->invertX, 1);
    EXPECT_EQ(chase->invertY, 0);
    EXPECT_EQ(chase->rotationSensitivity, 0.5f);
    EXPECT_EQ(chase->movementSensitivity, 2.0f);
    // A single Snap shows that the chase camera was switched on once, after its options were set
    // up by the same call.
    EXPECT_EQ(chase->calls, Strings{"Snap"});
    EXPECT_EQ(registry->GetPlayerOfCamera(entry->GetCamera(2)), player);
    // A null player gets no entry, and the answer is null.
    EXPECT_EQ(registry->AddPlayer(nullptr, false, false, 1, 1, Name::Intern("GameCamera"), Name()), nullptr);
}

TEST_F(CameraRegistryTest, ScriptSlotTakesOverAndGivesBackWithAnnouncements) {
    Entity* player = AddLocalPlayer();
    CameraRegistryEntry* entry = registry->FindEntry(player);
    // AddLocalPlayer has already logged the three additions; clearing them leaves only the
    // switches between slots for the comparison below.
    Calls(player).clear();
    entry->SetScriptCameraActive(true);
    EXPECT_EQ(entry->GetActiveSlot(), 2u);
    EXPECT_EQ(registry->GetPlayerActiveCamera(player), entry->GetCamera(2));
    entry->SetScriptCameraActive(false);
    EXPECT_EQ(entry->GetActiveSlot(), 0u);
    EXPECT_EQ(Calls(player), (Strings{"Active ScriptCamera 2", "Active GameCamera 0"}));
    // Switching off what was not in effect announces nothing.
    Calls(player).clear();
    entry->SetScriptCameraActive(false);
    EXPECT_TRUE(Calls(player).empty());
}

TEST_F(CameraRegistryTest, DeadCustomCameraIsForgottenAtTheNextQuery) {
    Entity* player = AddLocalPlayer();
    CameraRegistryEntry* entry = registry->FindEntry(player);
    entry->SetScriptCameraActive(true);
    Entity* custom = Make("Custom");
    // A custom camera goes before the script camera: slot 2 is still switched on, yet the active
    // camera is now the one in slot 3.
    registry->SetCustomCamera(*entry, custom);
    EXPECT_EQ(entry->GetActiveCamera(), custom);
    custom->Destroy();
    Flush();
    // Nobody cleared the custom camera, so the entry has to notice by itself that the entity is
    // gone. It falls back to slot 2 and not to 0, because the script camera was never switched
    // off.
    EXPECT_EQ(entry->GetActiveSlot(), 2u);
    EXPECT_EQ(entry->GetCamera(3), nullptr);
    EXPECT_EQ(registry->ClearCustomCamera(*entry), nullptr);
    // Switching the script camera off now leads to slot 0, which shows that the dead custom camera
    // left the state beneath it intact.
    entry->SetScriptCameraActive(false);
    EXPECT_EQ(entry->GetActiveSlot(), 0u);
}

TEST_F(CameraRegistryTest, CustomCameraIsAnnouncedAndClearedBack) {
    Entity* player = AddLocalPlayer();
    CameraRegistryEntry* entry = registry->FindEntry(player);
    Calls(player).clear();
    Entity* custom = Make("Custom");
    registry->SetCustomCamera(*entry, custom);
    // Clearing hands back the camera it takes out. The second call finds slot 3 empty, answers
    // null and adds nothing to the log compared below.
    EXPECT_EQ(registry->ClearCustomCamera(*entry), custom);
    EXPECT_EQ(registry->ClearCustomCamera(*entry), nullptr);
    // A custom camera is logged as added and removed only; no Active line appears, although it
    // takes over the view in between.
    EXPECT_EQ(Calls(player), (Strings{"Added Custom 3", "Removed Custom 3"}));
    EXPECT_EQ(entry->GetActiveSlot(), 0u);
}

TEST_F(CameraRegistryTest, OverrideAnswersEveryQueryEvenWhenItsCameraIsGone) {
    Entity* player = AddLocalPlayer();
    registry->SetLocalController(player);
    // The override is switched on before it has a camera. Queries then answer nothing instead of
    // falling back to the player's cameras, although the local player has a working chase camera.
    registry->SetOverrideOn(true);
    Array<Entity*> cameras;
    registry->CollectActiveCameras(5, cameras);
    EXPECT_EQ(cameras.Count(), 0u);
    EXPECT_EQ(registry->GetActiveCamera(), nullptr);
    EXPECT_EQ(registry->GetPlayerActiveCamera(player), nullptr);

    ASSERT_TRUE(registry->CreateOverrideCamera(Name::Intern("OverrideCamera")));
    Entity* override = registry->GetOverrideCamera();
    ASSERT_NE(override, nullptr);
    EXPECT_EQ(override->GetWorld()->Index(), uint32_t(WORLD_Game));
    // The override camera lives in the Game world but is collected for LocalGame as well: while
    // the override is on, the world asked for does not filter it out.
    registry->CollectActiveCameras(WORLD_LocalGame, cameras);
    EXPECT_EQ(cameras.Count(), 1u);
    EXPECT_EQ(registry->GetActiveCamera(), override);
    EXPECT_EQ(registry->GetCutsceneCamera(), override);
    registry->SetOverrideOn(false);
    // With the override off, the cutscene query falls back to the chase camera of the local
    // controller's player.
    EXPECT_EQ(registry->GetCutsceneCamera(), registry->GetChaseCamera(player));
    // A name that no camera can be made from is reported as false.
    EXPECT_FALSE(registry->CreateOverrideCamera(Name::Intern("NoSuchCamera")));
}

TEST_F(CameraRegistryTest, CollectActiveCamerasByWorld) {
    AddLocalPlayer();
    AddSlavePlayer("MechA", "SlaveA");
    AddSlavePlayer("MechB", "SlaveB");
    // Slave cameras live in the Game world and the local player's in LocalGame. Only the camera in
    // effect counts, so the script cameras of the local player do not show up. Asking for world 5
    // gives the cameras of both worlds. The names are compared in order, which is the order in
    // which the players were added.
    struct Case {
        uint32_t world;
        Strings names;
    } const cases[] = {
        {WORLD_Game, {"SlaveA", "SlaveB"}},
        {WORLD_LocalGame, {"GameCamera"}},
        {5, {"GameCamera", "SlaveA", "SlaveB"}},
        {WORLD_FX, {}},
    };
    for (const Case& c : cases) {
        Array<Entity*> cameras;
        registry->CollectActiveCameras(c.world, cameras);
        Strings names;
        for (Entity* camera : cameras)
            names.push_back(camera->GetName().CStr());
        EXPECT_EQ(names, c.names) << c.world;
        Array<CoCamera*> lenses;
        // The component query is a separate path through the registry and has to find as many
        // cameras as the entity query for the same world.
        registry->CollectActiveCoCameras(c.world, lenses);
        EXPECT_EQ(lenses.Count(), cameras.Count()) << c.world;
    }
}

TEST_F(CameraRegistryTest, ReassignAnnouncesRemovalToTheOldControllerAndAdditionToTheNew) {
    Entity* mech = AddSlavePlayer("Mech", "Slave");
    Entity* respawned = MakePlayer("Respawned");
    Calls(mech).clear();
    // The entry moves to the new player with its camera kept: the same Slave in slot 0 leaves one
    // controller and joins the other. A second call fails because the old player no longer has an
    // entry to move.
    EXPECT_TRUE(registry->ReassignPlayer(mech, respawned));
    EXPECT_EQ(Calls(mech), Strings{"Removed Slave 0"});
    EXPECT_EQ(Calls(respawned), Strings{"Added Slave 0"});
    EXPECT_EQ(registry->FindEntry(mech), nullptr);
    EXPECT_NE(registry->FindEntry(respawned), nullptr);
    EXPECT_FALSE(registry->ReassignPlayer(mech, respawned));
}

TEST_F(CameraRegistryTest, ClearAnnouncesAndDestroysEveryLiveSlotCamera) {
    Entity* player = AddLocalPlayer();
    CameraRegistryEntry* entry = registry->FindEntry(player);
    Entity* chase = entry->GetCamera(0);
    Entity* dead = entry->GetCamera(1);
    // One of the three slot cameras dies before Clear, which must step over the empty slot: the
    // log below goes from slot 0 straight to slot 2.
    dead->Destroy();
    Flush();
    ASSERT_TRUE(registry->CreateOverrideCamera(Name::Intern("OverrideCamera")));
    Entity* overrideCamera = registry->GetOverrideCamera();
    // The override and the forced player are set only so that the checks at the end can show that
    // Clear resets them.
    registry->SetOverrideOn(true);
    registry->SetForcedPlayer(player);
    Calls(player).clear();
    registry->Clear();
    EXPECT_EQ(Calls(player), (Strings{"Removed GameCamera 0", "Removed ScriptCamera 2"}));
    EXPECT_TRUE(chase->IsDestroyed());
    EXPECT_EQ(registry->EntryCount(), 0u);
    EXPECT_EQ(registry->GetChaseCamera(player), nullptr);
    // The level's override and handles go too: the next game starts afresh.
    EXPECT_TRUE(overrideCamera->IsDestroyed());
    EXPECT_EQ(registry->GetOverrideCamera(), nullptr);
    EXPECT_FALSE(registry->IsOverrideOn());
    EXPECT_EQ(registry->GetActiveCamera(), nullptr);
}

TEST_F(CameraRegistryTest, ViewportSizeReachesEveryCameraUnlessASideIsZero) {
    Entity* player = AddLocalPlayer();
    ASSERT_TRUE(registry->CreateOverrideCamera(Name::Intern("OverrideCamera")));
    registry->SetViewportSize(800, 600);
    // The two rounds try 0 x 768 and 1024 x 0. A size with one zero side is refused whole, so the
    // good side is not taken either and each camera stays at 800 x 600.
    for (uint32_t width : {0u, 1024u}) {
        registry->SetViewportSize(width, width == 0 ? 768 : 0);
        for (Entity* camera : {registry->GetChaseCamera(player), registry->GetCameraInSlot(player, 2),
                               registry->GetOverrideCamera()}) {
            EXPECT_EQ(camera->GetComponent<CoCamera>()->GetViewportWidth(), 800u);
            EXPECT_EQ(camera->GetComponent<CoCamera>()->GetViewportHeight(), 600u);
        }
    }
    // New cameras take the size too.
    Entity* second = AddLocalPlayer("Second");
    // The registry remembers the last good size and hands it to cameras made later, without
    // another SetViewportSize call.
    EXPECT_EQ(registry->GetChaseCamera(second)->GetComponent<CoCamera>()->GetViewportWidth(), 800u);
}

// The local view is the local controller's: its chase camera, not the
// mech's slave camera; a forced player wins while it lives.
TEST_F(CameraRegistryTest, LocalViewFollowsTheLocalControllerThenTheForcedPlayer) {
    Entity* mech = AddSlavePlayer("Mech", "Slave");
    EXPECT_EQ(registry->GetActiveCamera(), nullptr);  // no rules: no local player
    Entity* local = AddLocalPlayer();
    registry->SetLocalController(local);
    EXPECT_EQ(registry->GetActiveCamera(), registry->GetChaseCamera(local));
    EXPECT_EQ(registry->FindLocalEntry(), registry->FindEntry(local));
    registry->SetForcedPlayer(mech);
    EXPECT_EQ(registry->GetActiveCamera()->GetName(), Name::Intern("Slave"));
    // The forced player is not reset by hand; its death alone must return the view to the local
    // controller.
    mech->Destroy();
    Flush();
    EXPECT_EQ(registry->GetActiveCamera(), registry->GetChaseCamera(local));
}

TEST_F(CameraRegistryTest, ShakeSlotShakesLocalCamerasOnceOrOnlyTheOverride) {
    Entity* local = AddLocalPlayer();
    Entity* mech = AddSlavePlayer("Mech", "Slave");
    ASSERT_TRUE(registry->CreateOverrideCamera(Name::Intern("OverrideCamera")));
    CameraShakeData shake;
    shake.strength = 1.0f;
    // The free function reaches the cameras through the applier that the registry installs, the
    // one DestroyPutsTheSeamsBack finds gone afterwards.
    ApplyCameraShake(vec3(0, 0, 0), shake);
    EXPECT_EQ(test::RecorderOf(registry->GetChaseCamera(local))->Shakes().Count(), 1u);
    // The camera in slot 2 belongs to the local player too, but it is not in effect and so stays
    // still.
    EXPECT_EQ(test::RecorderOf(registry->GetCameraInSlot(local, 2))->Shakes().Count(), 0u);
    // The Game world's cameras never shake from here.
    EXPECT_EQ(test::RecorderOf(registry->GetChaseCamera(mech))->Shakes().Count(), 0u);
    registry->SetOverrideOn(true);
    // The second shake goes to the override camera alone: the chase camera keeps its count of 1
    // from the first.
    ApplyCameraShake(vec3(0, 0, 0), shake);
    EXPECT_EQ(test::RecorderOf(registry->GetOverrideCamera())->Shakes().Count(), 1u);
    EXPECT_EQ(test::RecorderOf(registry->GetChaseCamera(local))->Shakes().Count(), 1u);
}

// Everywhere reaches the same cameras without a fall-off; the kick reaches
// the one camera it names with its fixed values.
TEST_F(CameraRegistryTest, ShakesEverywhereIgnoreDistanceAndTheKickShakesOneCamera) {
    Entity* local = AddLocalPlayer();
    Entity* mech = AddSlavePlayer("Mech", "Slave");
    CameraShakeData shake;
    shake.strength = 1.0f;
    shake.innerOuterRange = Range<float>{1.0f, 2.0f};
    auto shakesOf = [](Entity* camera) { return test::RecorderOf(camera)->Shakes().Count(); };
    Entity* chase = registry->GetChaseCamera(local);
    ApplyCameraShake(vec3(1000, 0, 0), shake);  // beyond the outer range
    EXPECT_EQ(shakesOf(chase), 0u);
    ApplyCameraShakeEverywhere(shake);
    ASSERT_EQ(shakesOf(chase), 1u);
    // A shake applied everywhere is stored as not positional, so the range of 1 to 2 that stopped
    // the shake before it has no say.
    EXPECT_FALSE(test::RecorderOf(chase)->Shakes()[0]->positional);
    EXPECT_EQ(shakesOf(registry->GetChaseCamera(mech)), 0u);
    Entity* second = registry->GetCameraInSlot(local, 2);
    // The kick names slot 2's camera directly, so it shakes although that camera is not the active
    // one, and the chase camera's count does not move.
    ApplyKickCameraShake(*second);
    ASSERT_EQ(shakesOf(second), 1u);
    EXPECT_EQ(shakesOf(chase), 1u);
    const CameraShakeData& kick = test::RecorderOf(second)->Shakes()[0]->data;
    EXPECT_EQ(kick, KickCameraShake());
    EXPECT_EQ(kick.strength, 0.2f);
    EXPECT_EQ(kick.duration, 0.08f);
    EXPECT_EQ(kick.controllerRumble.highFrequencyStrength, 0.0f);
    CameraShakeData silent;  // Strength -1
    ApplyCameraShakeEverywhere(silent);
    EXPECT_EQ(shakesOf(chase), 1u);
}

TEST_F(CameraRegistryTest, RulesAndLockstepSeamsReachTheRegistry) {
    // From here the test works through the tables of functions that the rules and the lockstep
    // code call, to show that the registry has filled them in.
    RulesPlayerSeams& seams = GetRulesPlayerSeams();
    Entity* mech = MakePlayer("Mech");
    EXPECT_TRUE(seams.AddCameraEntry(*mech));
    EXPECT_TRUE(seams.HasCameraEntry(*mech));
    Entity* slave = MakeCamera("Slave");
    // AddCameraEntry makes the entry, and this call gives it the slave camera, which thereby
    // becomes the active one. The option setters below need that camera in place to have something
    // to act on.
    seams.InitCameraViewport(*mech, *slave);
    EXPECT_EQ(seams.GetActiveCoCamera(*mech), slave->GetComponent<CoCamera>());
    seams.SetCameraInversion(*mech, true, true);
    // Three sensitivities go in, but GetCameraOptions gives back only the first two.
    seams.SetCameraSensitivities(*mech, 3.0f, 4.0f, 5.0f);
    float rotation = 0, move = 0;
    bool invertX = false, invertY = false;
    ASSERT_TRUE(seams.GetCameraOptions(*mech, rotation, move, invertX, invertY));
    EXPECT_EQ(rotation, 3.0f);
    EXPECT_EQ(move, 4.0f);
    EXPECT_TRUE(invertX && invertY);
    // Setting the default name also creates the override camera at once, as the next check shows.
    seams.SetDefaultCameraName(Name::Intern("OverrideCamera"));
    EXPECT_NE(registry->GetOverrideCamera(), nullptr);
    EXPECT_EQ(seams.DefaultCameraName(), Name::Intern("OverrideCamera"));

    // The heartbeat moves the mech's own camera, never the override.
    registry->SetOverrideOn(true);
    ASSERT_NE(GetInputMessageHooks().movePlayerCamera, nullptr);
    GetInputMessageHooks().movePlayerCamera(*mech, vec3(1, 2, 3), quat::Identity(), 50.0f);
    EXPECT_EQ(slave->GetComponent<CoCamera>()->GetAbsPosition(), vec3(1, 2, 3));
    EXPECT_EQ(slave->GetComponent<CoCamera>()->GetFieldOfView(), 50.0f);
    EXPECT_EQ(registry->GetOverrideCamera()->GetComponent<CoCamera>()->GetAbsPosition(), vec3(0, 0, 0));
    // The camera at rest (no field of view) of a peer without a camera
    // leaves the mech's camera where it was.
    GetInputMessageHooks().movePlayerCamera(*mech, vec3(0, 0, 0), quat::Identity(), 0.0f);
    EXPECT_EQ(slave->GetComponent<CoCamera>()->GetAbsPosition(), vec3(1, 2, 3));
    EXPECT_EQ(slave->GetComponent<CoCamera>()->GetFieldOfView(), 50.0f);
    EXPECT_NE(GetGatewayHooks().hasCameraController, nullptr);
    EXPECT_FALSE(GetGatewayHooks().hasCameraController(0));  // no rules, no player

    seams.ClearCameras();
    EXPECT_FALSE(seams.HasCameraEntry(*mech));
}

// The navigation scripts steer a unit by the rotation of its player's active
// camera: a Game-world camera answers, a LocalGame one never does (peers
// would steer apart), nor does a player without an entry.
TEST_F(CameraRegistryTest, TheActiveGameWorldCameraAnswersTheNavigationScriptsRotation) {
    // The hook can only be read by replacing it: the setter returns the previous one. It is put
    // back straight away, since the registry's hook would otherwise stay uninstalled.
    const ActiveCameraRotationHook hook = SetActiveCameraRotationHook(nullptr);
    SetActiveCameraRotationHook(hook);
    ASSERT_NE(hook, nullptr);

    Entity* mech = AddSlavePlayer("Mech", "MechCamera");
    // Half a radian about y gives y = sin(0.25), about 0.247, and w = cos(0.25), about 0.969. The
    // result variable starts at identity, so the checks fail unless the hook really writes to it.
    const quat turned = quat::FromAxisAngle(vec3(0, 1, 0), 0.5f);
    registry->GetPlayerActiveCamera(mech)->GetCoTransform()->SetAbsOrientation(turned);
    quat rotation = quat::Identity();
    ASSERT_TRUE(hook(*mech, rotation));
    EXPECT_NEAR(rotation.y, turned.y, 1e-6f);
    EXPECT_NEAR(rotation.w, turned.w, 1e-6f);

    Entity* local = AddLocalPlayer();
    ASSERT_NE(registry->GetPlayerActiveCamera(local), nullptr);
    EXPECT_FALSE(hook(*local, rotation));
    EXPECT_FALSE(hook(*MakePlayer("Stranger"), rotation));
}

TEST_F(CameraRegistryTest, TheSceneGraphSeesTheOverrideCameraWhileItIsOn) {
    EXPECT_FALSE(SceneGraph::OverrideCameraActive());
    // No override camera has been created here: the scene graph follows the switch itself, not
    // whether a camera stands behind it.
    registry->SetOverrideOn(true);
    EXPECT_TRUE(SceneGraph::OverrideCameraActive());
    registry->SetOverrideOn(false);
    EXPECT_FALSE(SceneGraph::OverrideCameraActive());
}

TEST_F(CameraRegistryTest, DestroyPutsTheSeamsBack) {
    CameraRegistry::Destroy();
    // The fixture's pointer would dangle after Destroy, so it is reset before anything can use it.
    registry = nullptr;
    EXPECT_EQ(CameraRegistry::Get(), nullptr);
    EXPECT_EQ(GetCameraShakeApplier(), nullptr);
    EXPECT_EQ(GetInputMessageHooks().movePlayerCamera, nullptr);
    EXPECT_EQ(GetGatewayHooks().applyCameraOptions, nullptr);
    // The setters return the previous function, so a null result means that the registry had
    // already taken its own out.
    EXPECT_EQ(SetActiveCameraRotationHook(nullptr), nullptr);
    EXPECT_EQ(SceneGraph::SetOverrideCameraQuery(nullptr), nullptr);
    Entity* mech = MakePlayer("Mech");
    // The rules may still call their function with the registry gone; it answers false. The static
    // lookup below likewise answers null without an instance.
    EXPECT_FALSE(GetRulesPlayerSeams().AddCameraEntry(*mech));
    EXPECT_EQ(CameraRegistry::GetPlayerOfCamera(mech), nullptr);
}

}  // namespace
}  // namespace Yx
