// The game application's own services: the game's modal dialog and the
// loading monitor, driven the way the frame drives them.
#include "app/oxil_app.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/ragdoll_pool.h"
#include "app/frontend.h"
#include "app/loading_monitor.h"
#include "app/test_oxil_app.h"
#include "game/player/co_camera_controller.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype_library.h"
#include "render/scene/scene_graph.h"
#include "sim/lockstep/gateway_hooks.h"
#include "sim/simulation_manager.h"
#include "sim/world_type.h"
#include "support/test_support.h"
#include "ui/flash/flash_fixture.h"
#include "ui/hud.h"
#include "ui/main_menu.h"
#include "ui/modal_dialog.h"
#include "ui/ui_test_support.h"
#include "ui/vantor_modal_dialog.h"

namespace Yx {
namespace {

using DialogApp = test::TestOxilApp;

// The application with the Flash manager and the movies it opens at
// start-up.
class OxilAppTest : public test::FlashFixture {
protected:
    std::vector<test::TestMovie> Movies() const override {
        return {{kFrontEndMovieName, test::Description()}, {"UI/Flash/Icons/Icons", test::Description()}};
    }
};

TEST_F(OxilAppTest, CreatesTheGameDialogAndTheMonitorAndFreesThemAtShutDown) {
    DialogApp app;
    app.CreateGameDialogs();
    ModalDialog* dialog = ModalDialog::GameDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(LoadingMonitor::Get(), nullptr);
    EXPECT_FALSE(LoadingMonitor::Get()->IsActivated());
    dialog->Display("Title", "Body", 1);
    app.EndFrameUpdate();  // ticks the dialog: still queued
    EXPECT_TRUE(dialog->IsActive());

    app.DestroyGameDialogs();
    EXPECT_EQ(ModalDialog::GameDialog(), nullptr);
    EXPECT_EQ(LoadingMonitor::Get(), nullptr);
}

// The lock-step layer's dialog (a desync ends the game) goes on the game's
// dialog while the game's dialogs exist.
TEST_F(OxilAppTest, TheGatewaysDialogGoesOnTheGamesDialog) {
    DialogApp app;
    app.CreateGameDialogs();
    const auto show = GetGatewayHooks().showModalDialog;
    ASSERT_NE(show, nullptr);
    show("kLC_TitleError", "kLC_NoSuchIdentifier", 1);
    const ModalDialogEntry* top = ModalDialog::GameDialog()->Top();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->mode, 1);
    EXPECT_EQ(top->body.Length(), 0u);
    app.DestroyGameDialogs();
    EXPECT_EQ(GetGatewayHooks().showModalDialog, nullptr);
}

TEST_F(OxilAppTest, ConfigurationCanDisableTheLoadingMonitor) {
    for (bool disabled : {false, true}) {
        DialogApp app;
        app.m_config.bDisableLoadingMonitor = disabled;
        app.CreateGameDialogs();
        app.ActivateLoadingMonitor();
        EXPECT_EQ(LoadingMonitor::Get()->IsActivated(), !disabled);
        app.DestroyGameDialogs();
    }
}

// The monitor thread reads the fade the main thread had at its last
// heartbeat: a fade reached during a frame starts the screen only once the
// heartbeats stop.
TEST_F(OxilAppTest, HeartbeatHandsTheFrameFadeToTheMonitor) {
    SceneGraph scene{RenderSettings()};
    DialogApp app;
    app.CreateGameDialogs();
    app.ActivateLoadingMonitor();
    LoadingMonitor* monitor = LoadingMonitor::Get();
    monitor->RunIteration();  // takes the activation's heartbeat

    scene.Settings().fadeLevel = 1.0f;
    monitor->RunIteration();  // the fade of the last heartbeat was 0
    EXPECT_EQ(monitor->RequestedState(), kLoadingNone);
    app.EndFrameUpdate();
    monitor->RunIteration();  // a heartbeat came
    EXPECT_EQ(monitor->RequestedState(), kLoadingNone);
    monitor->RunIteration();  // quiet, faded out
    EXPECT_EQ(monitor->RequestedState(), kLoadingScreen);
    EXPECT_TRUE(IsLoadingScreenVisible());

    app.DestroyGameDialogs();
    EXPECT_FALSE(IsLoadingScreenVisible());
}

// The front end comes with the game's dialogs, its title movie preloaded
// for the normal start-up flow only, and the frame updates it.
TEST_F(OxilAppTest, CreatesTheFrontEndWithTheDialogsAndTheFrameUpdatesIt) {
    struct Case {
        bool startupDialog;
        bool skipToLobby;
        bool preloaded;
    };
    for (const Case& c : {Case{true, false, true}, Case{false, false, false}, Case{true, true, false}}) {
        DialogApp app;
        app.m_config.bDisplayStartupDialog = c.startupDialog;
        app.m_config.bSkipToLobby = c.skipToLobby;
        app.CreateGameDialogs();
        ASSERT_NE(FrontEnd::Get(), nullptr);
        EXPECT_EQ(FrontEnd::Get()->PreloadedMovie() != nullptr, c.preloaded);
        app.EndFrameUpdate();
        // Skipping to the lobby starts the game instead of opening the title.
        EXPECT_EQ(FrontEnd::Get()->Movie() != nullptr, !c.skipToLobby);
        app.DestroyGameDialogs();
        EXPECT_EQ(FrontEnd::Get(), nullptr);
    }
}

std::vector<std::string>& FrameSteps() {
    static std::vector<std::string> steps;
    return steps;
}

// The steps of the frame, each a recording double.
struct StepDialog : VantorModalDialog {
    explicit StepDialog(const char* step) : name(step) {}
    void Show() override { FrameSteps().push_back(name); }
    const char* name;
};

struct StepMenu : MainMenu {
    StepMenu() : previous(MainMenu::Set(this)) {}
    ~StepMenu() override { MainMenu::Set(previous); }
    void Update() override { FrameSteps().push_back("menus"); }
    MainMenu* previous;
};

struct StepApp : test::TestOxilApp {
    Entity* GetCamera() override {
        FrameSteps().push_back("camera");
        return nullptr;
    }
};

// The end of a frame: the game's dialog, the local HUD's dialog, the menus
// (then the front end), the camera and the listener.
TEST_F(OxilAppTest, TheFrameTicksTheDialogsBeforeTheMenusAndTheCamera) {
    FrameSteps().clear();
    StepApp app;
    app.CreateGameDialogs();
    delete app.m_gameDialog;
    app.m_gameDialog = new StepDialog("game dialog");
    ModalDialog::SetGameDialog(app.m_gameDialog);
    app.m_gameDialog->Display("Quit?", "", 3);
    Hud hud;
    hud.SetDialog(new StepDialog("HUD dialog"));
    hud.Dialog()->Display("Hint", "", 1);
    // No rules hold a local player here: the registered HUD stands for its.
    const Hud::LocalResolver resolver = Hud::SetLocalResolver(nullptr);
    Hud* previous = Hud::SetLocal(&hud);
    StepMenu menu;
    {
        test::RunningGame game;
        app.EndFrameUpdate();
    }
    EXPECT_EQ(FrameSteps(), (std::vector<std::string>{"game dialog", "HUD dialog", "menus", "camera"}));
    Hud::SetLocal(previous);
    Hud::SetLocalResolver(resolver);
    app.DestroyGameDialogs();
}

// The icon movie is created once and kept by the manager, which releases it
// at its shut-down.
TEST_F(OxilAppTest, IconMovieIsAResidentMovieOfTheManager) {
    DialogApp app;
    app.m_flash = manager;
    app.CreateIconMovie();
    FlashMovieInstance* icons = app.IconMovie();
    ASSERT_NE(icons, nullptr);
    app.CreateIconMovie();  // once
    EXPECT_EQ(app.IconMovie(), icons);
    ASSERT_EQ(manager->ResidentMovies().Count(), 1u);
    EXPECT_EQ(manager->ResidentMovies()[0], icons);
    EXPECT_EQ(icons->updateGroup, kFlashGroupUnloaded);  // created, never loaded
    app.m_flash = nullptr;
}

// The configured render values reach the scene graph; an unset ragdoll
// limit (0) leaves the pool's, a set one replaces it.
TEST_F(OxilAppTest, StartUpHandsTheRenderScalesAndTheRagdollLimitOn) {
    SceneGraph scene{RenderSettings()};
    DialogApp app;
    app.m_config.detailCullingScale = 0.5f;
    app.m_config.meshLODBias = 2.0f;
    app.m_config.bShowFrameTime = false;
    const int32_t limit = MaxRagdolls();
    app.ApplyRenderSettings();
    EXPECT_EQ(scene.Scales().detailCulling, 0.5f);
    EXPECT_EQ(scene.Scales().meshLodBias, 2.0f);
    EXPECT_EQ(scene.Scales().shadowRange, 1.0f);
    EXPECT_FALSE(scene.ShowsFrameTime());
    EXPECT_EQ(MaxRagdolls(), limit);

    app.m_config.maxRagdolls = limit + 3;
    app.ApplyRenderSettings();
    EXPECT_EQ(MaxRagdolls(), limit + 3);
    SetMaxRagdolls(limit);
}

// The configured inversion reaches the camera's controller, and each frame
// the view and the listener take the camera's position.
TEST_F(OxilAppTest, AppCameraTakesTheInversionAndLeadsViewAndListener) {
    EntityWorld world(WORLD_Debug);
    Domain domain(Name::Intern("AppCameraDomain"));
    SceneGraph scene{RenderSettings()};
    {
        DialogApp app;
        app.UpdateCameraAndListener();  // no camera: nothing moves
        EXPECT_EQ(scene.ViewPosition().z, 0.0f);

        Entity* camera = Entity::Create(Name::Intern("FPCamera"), &world, &domain);
        auto* transform = new CoTransform;
        auto* controller = new CoCameraController;
        ASSERT_TRUE(camera->AddComponent(transform));
        ASSERT_TRUE(camera->AddComponent(controller));
        app.SetAppCamera(camera);
        app.m_config.bInvertCameraVertical = true;
        app.ApplyCameraInversion();
        EXPECT_EQ(controller->invertX, 0);
        EXPECT_EQ(controller->invertY, 1);

        transform->SetAbsPosition(vec3(0.0f, 10.0f, 40.0f));
        app.UpdateCameraAndListener();
        EXPECT_EQ(scene.ViewPosition().y, 10.0f);
        EXPECT_EQ(scene.ListenerPosition().z, 40.0f);
        EXPECT_EQ(scene.ListenerReferenceBody().value, 0.0f);
    }
    domain.DestroyEntities();
    world.ProcessDestroyList();
}

// The camera a game starts with lives in the level's Debug world and Debug
// domain, never in the Game world every peer simulates.
TEST_F(OxilAppTest, AppCameraIsMadeInTheDebugWorld) {
    test::TraceCapture trace;
    RegisterBaseEntityPrototype();
    ASSERT_TRUE(RegisterPrototypeName(Name::Intern("FPCamera"), FindPrototype(Name::Intern("BaseEntity"))));
    OxilSimulationManager manager;
    manager.Init();
    {
        DialogApp app;
        app.CreateAppCamera();  // no level: no Debug world
        EXPECT_EQ(app.AppCamera(), nullptr);
        EXPECT_TRUE(trace.Contains("No application camera"));

        manager.CreateWorlds();
        app.CreateAppCamera();
        Entity* camera = app.AppCamera();
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(camera->GetWorld(), EntityWorld::Get(WORLD_Debug));
        EXPECT_EQ(camera->GetDomain(), KnownDomainTable::Get(kKD_Debug));
        app.DestroyAppCamera();
        EXPECT_EQ(app.AppCamera(), nullptr);
    }
    manager.DestroyWorlds();
    EXPECT_FALSE(trace.Contains("still referenced"));
    manager.Reset();
    ClearPrototypeTable();
}

TEST_F(OxilAppTest, HudOverlayOnlyInARunningMultiplayerGameWithRoomForIt) {
    const struct {
        bool multiplayer;
        int32_t page;
        int32_t capture;
        bool shown;
    } cases[] = {
        {true, kDebugText_None, 0, true},  {true, kDebugText_PlayerPosition, 0, true},
        {true, kDebugText_Flash, 0, true}, {true, 1, 0, false},  // the graphics page covers it
        {true, kDebugText_None, 1, false}, {false, kDebugText_None, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShowsHudOverlay(c.multiplayer, c.page, c.capture), c.shown) << c.multiplayer << " " << c.page;
}

TEST_F(OxilAppTest, RagdollLimitFollowsTheSettingOnlyWhereNoPeerMustMatchIt) {
    const struct {
        bool multiplayer;
        int32_t configured;
        int32_t limit;
    } cases[] = {
        {false, 12, 12},
        {false, 0, kDefaultMaxRagdolls},
        {false, -3, kDefaultMaxRagdolls},
        {true, 12, kDefaultMaxRagdolls},
        {true, 0, kDefaultMaxRagdolls},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GameRagdollLimit(c.multiplayer, c.configured), c.limit) << c.multiplayer << " " << c.configured;
}

}  // namespace
}  // namespace Yx
