// The game's program entry: file-system start-up, the crash filter, the one
// application object, the single-instance check and the run.
//
// Exit codes: 0 after a normal run (or a quit during start-up); 1 when the
// application could not start.
#include <cstdio>

#include "app/data_paths.h"
#include "app/oxil_app.h"
#include "core/trace.h"
#include "platform/os/os_env.h"
#include "platform/os/os_file.h"
#include "platform/window/app_window.h"
#include "platform/window/crash_filter.h"
#include "platform/window/message_box.h"
#include "platform/window/single_instance.h"
#include "platform/window/window_event.h"
#include "render/device/graphics_manager.h"
#include "resources/files/file_system.h"
#include "resources/rs_install_job.h"

namespace Yx {
namespace {

// The application's view of the SDL window.
class SdlWindowPort final : public AppWindowPort {
public:
    bool Create(const char* title, bool popup, int32_t& width, int32_t& height) override {
        AppWindowDesc desc;
        desc.title = title;
        desc.popup = popup;
        m_window = AppWindow::Create(desc);
        if (m_window == nullptr)
            return false;
        int32_t w = 0;
        int32_t h = 0;
        if (DesktopSize(w, h)) {
            width = w;
            height = h;
        }
        return true;
    }
    void Destroy() override {
        delete m_window;
        m_window = nullptr;
    }
    bool PollEvent(WindowEvent& event) override { return m_window != nullptr && m_window->PollEvent(event); }
    void ShowCursor(bool shown) override {
        if (m_window != nullptr)
            m_window->SetCursorShown(shown);
    }
    void ClientSize(int32_t& width, int32_t& height) override {
        if (m_window == nullptr)
            return;
        width = m_window->ClientWidth();
        height = m_window->ClientHeight();
    }
    AppWindow* PlatformWindow() const override { return m_window; }

private:
    AppWindow* m_window = nullptr;
};

int Main(int argc, char** argv) {
    FileSystem::Init();
    // Nothing is installed in this game; the job answers "not installed".
    InstallJob::Create("", "");
    InstallCrashFilter();
    // Boxes before start-up (no GPU, a second instance) are shown or printed
    // too; start-up installs the handler again with the device borrow.
    InstallMessageBoxHandler(MessageBoxOptions());
    if (!GraphicsManager::CheckShaderModel3()) {
        Trace::MessageBox(Trace::kBoxError,
                          "Hexmarch needs a GPU that supports shader model 3.0.\nThe game must now exit.\n",
                          "Video Card Below Minimum Spec", 0);
        return 0;
    }
    int exitCode = 0;
    {
        OxilApp app;
        Array<String> tokens;
        for (int i = 1; i < argc; ++i)
            tokens.PushBack(String(argv[i]));
        app.ParseCommandLine(tokens);

        SingleInstanceLock instance;
        const String userFolder = DataPathSurroundings::FromProcess().userDataHome;
        if (!userFolder.IsEmpty() && instance.Acquire(OsNativePath(userFolder.CStr()).c_str(), kAppTitle) ==
                                         SingleInstanceLock::Result::kHeldElsewhere) {
            Trace::MessageBox(Trace::kBoxError, "Game already running", "Error", 0);
        } else {
            SdlWindowPort window;
            app.Run(window);
            if (!app.StartedUp())
                exitCode = 1;
        }
    }
    RemoveCrashFilter();
    InstallJob::Destroy();
    FileSystem::Shutdown();
    Trace::Printf(TT_Default, TL_Info, "Exit code %d", exitCode);
    return exitCode;
}

}  // namespace
}  // namespace Yx

int main(int argc, char** argv) { return Yx::Main(argc, argv); }
