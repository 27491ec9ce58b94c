// The dialog, system-message and marker movies of the sample data as the
// game drives them: a dialog from a script to the movie and back to the
// script, and every variable the code writes declared by its movie.
#include <gtest/gtest.h>

#include "input/input_manager.h"
#include "object/reflection/languages.h"
#include "object/script/script_test_support.h"
#include "platform/flash/movie_view.h"
#include "platform/input/input_codes.h"
#include "platform/window/window_event.h"
#include "render/scene/screen_view.h"
#include "resources/files/file_system.h"
#include "resources/rs_pack_mount.h"
#include "resources/rs_test_support.h"
#include "support/test_support.h"
#include "ui/flash/flash_fixture.h"
#include "ui/flash/flash_manager.h"
#include "ui/hud_icon_list.h"
#include "ui/ui_services.h"
#include "ui/ui_test_support.h"
#include "ui/vantor_modal_dialog.h"
#include "ui/vantor_sys_display.h"

namespace Yx {
namespace {

std::string Text(const FlashMovieInstance* movie, const char* path) {
    const flashkit::Value* value = movie->View()->Get(path);
    flashkit::KitString text;
    return value != nullptr && value->AppendText(text) ? std::string(text.View()) : "(none)";
}

double Number(const FlashMovieInstance* movie, const char* path) {
    const flashkit::Value* value = movie->View()->Get(path);
    return value != nullptr ? value->NumberValue() : -1.0;
}

// The packed sample data, the Flash manager over the game's script state,
// the game's dialog and one pad player.
class DialogMovies : public test::ScriptFixtureOn<test::RsFixture> {
protected:
    void SetUp() override {
        test::ScriptFixtureOn<test::RsFixture>::SetUp();
        RegisterLanguagesEnum();
        FlashConfig::RegisterFontFlagsEnum();
        FileSystem::Init();
        FileSystem::SetReadRoot(YX_TEST_WORLD_DATA);
        ASSERT_NE(Rs_MountPack("Win/Packs/Game.~p", false), nullptr);
        manager = FlashManager::Create(L);
        ASSERT_NE(manager, nullptr);
        FlashInputSource input;
        input.padReadings = &test::TestInput::Read;
        input.gamepadActive = &test::TestInput::GamepadActive;
        manager->SetInputSource(input);
        ASSERT_TRUE(manager->InitKit());
        m_previousDialog = ModalDialog::SetGameDialog(&dialog);
    }
    void TearDown() override {
        dialog.Clear();
        dialog.Close();
        ModalDialog::SetGameDialog(m_previousDialog);
        VantorSysDisplay::Destroy();
        FlashManager::Shutdown();
        test::ScriptFixtureOn<test::RsFixture>::TearDown();
        FileSystem::Init();
    }
    void Frame() {
        manager->Update(FlashManager::kStep, kFlashGroupTick, true);
        manager->Update(FlashManager::kStep, kFlashGroupFrame, true);
    }

    FlashManager* manager = nullptr;
    test::OnePadPlayer pad;
    VantorModalDialog dialog{kFlashGlobalDialogLayer};
    ModalDialog* m_previousDialog = nullptr;
};

TEST_F(DialogMovies, AScriptsDialogIsAnsweredFromTheMovieBackInTheScript) {
    // The script wraps the answer so that it sees it come back.
    Run("local close = game.CloseModalDialog "
        "game.CloseModalDialog = function(button, handle) answer = button return close(button, handle) end "
        "game.DisplayModalDialog('Quit?', 'Leave the mission?')");
    ASSERT_TRUE(dialog.IsActive());

    dialog.Tick();  // the frame's tick shows it
    FlashMovieInstance* movie = dialog.Movie();
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(Text(movie, "g_sTitle"), "Quit?");
    EXPECT_EQ(Text(movie, "g_sBody"), "Leave the mission?");
    EXPECT_EQ(Number(movie, "g_iMode"), 1.0);
    EXPECT_EQ(Number(movie, "g_iHandle"), double(dialog.Handle()));
    EXPECT_EQ(manager->GetInputFocus(), movie);
    EXPECT_EQ(pad.BlockCount(), 1);

    Frame();  // its first update: input waits for it
    WindowEvent enter;
    enter.kind = WindowEventKind::kKeyDown;
    enter.key = uint32_t(kInputKeyReturn);
    manager->RelayWindowEvent(enter);
    Frame();  // key 65 reaches the movie, whose binding answers
    EXPECT_EQ(Run("return answer"), "1");
    EXPECT_FALSE(dialog.IsActive());

    dialog.Tick();
    EXPECT_EQ(dialog.Movie(), nullptr);
    EXPECT_EQ(pad.BlockCount(), 0);
    EXPECT_EQ(manager->GetInputFocus(), nullptr);
    Frame();
    EXPECT_TRUE(manager->ActiveMovies().IsEmpty());
}

// What the code writes, each movie's description declares.
TEST_F(DialogMovies, TheCodeWritesOnlyWhatTheMoviesDeclare) {
    dialog.Display("Title", "Body", 4, nullptr, 0, true);
    dialog.Tick();
    ASSERT_NE(dialog.Movie(), nullptr);
    Frame();  // the manager's navigation variables too

    VantorSysDisplay* display = VantorSysDisplay::Create();
    display->SetMessage("Player 2 joined");
    ASSERT_NE(display->Movie(), nullptr);

    const DUIMovieRef annotationsRef = DUIMovieRef::Resolve("UI/Flash/Annotations/Annotations");
    FlashMovieInstance* annotations =
        manager->LoadMovie(true, kFlashDefaultLayer, manager->CreateMovie(annotationsRef, 1, false), annotationsRef);
    ASSERT_NE(annotations, nullptr);
    UiPlayerServices player;
    player.activeCameraView = [](ScreenView& view) { return true; };
    const UiPlayerServices previous = SetUiPlayerServices(player);
    test::TestEntities entities;
    HudIconList icons;
    icons.AddIcon(entities.Make("P2"), Name(), "", "default", WString(u"Ann"), vec3(0.0f, 0.0f, 0.0f), "Talk");
    icons.PushToFlash(annotations);
    SetUiPlayerServices(previous);
    EXPECT_EQ(Number(annotations, "nIcons"), 1.0);

    for (FlashMovieInstance* movie : {dialog.Movie(), display->Movie(), annotations}) {
        SCOPED_TRACE(movie->fileName.CStr());
        std::string undeclared;
        for (const flashkit::KitString& path : movie->View()->UndeclaredWrites())
            undeclared += std::string(path.View()) + " ";
        EXPECT_EQ(undeclared, "");
    }
    manager->ReleaseMovie(annotations, true);
}

}  // namespace
}  // namespace Yx
