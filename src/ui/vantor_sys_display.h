// VantorSysDisplay: the one system-message display, on the movie
// "UI/Flash/AlertString/AlertString" at layer 65518 (over the menus). The
// HUDs' SetSystemMessage writes to it; its movie is loaded with the first
// message and kept until the display is destroyed or the Flash manager
// shuts down (which frees every movie: the display then loads it anew).
//
// Ownership: the application creates the one display after the Flash
// manager and destroys it before the manager shuts down. Main thread; the
// movie's variable changes under FlashLock().
#pragma once
#include <cstdint>

namespace Yx {

class FlashManager;
class FlashMovieInstance;

class VantorSysDisplay {
public:
    static constexpr const char* kMovieName = "UI/Flash/AlertString/AlertString";

    // Makes the process's display (an existing one is answered).
    static VantorSysDisplay* Create();
    // Null when none.
    static VantorSysDisplay* Get();
    // Deletes the display, releasing its movie.
    static void Destroy();

    VantorSysDisplay(const VantorSysDisplay&) = delete;
    VantorSysDisplay& operator=(const VantorSysDisplay&) = delete;
    virtual ~VantorSysDisplay();

    // g_Message = text (UTF-8; empty clears); nothing when the movie cannot
    // be loaded (the next message tries again).
    void SetMessage(const char* text);
    // Loads the movie when it is not loaded; false when it cannot be.
    bool EnsureMovie();
    // Null once the Flash manager that loaded the movie has shut down.
    FlashMovieInstance* Movie() const;

private:
    VantorSysDisplay() = default;
    // The manager that loaded the movie while it still exists; null without
    // a movie.
    FlashManager* MovieManager() const;

    FlashMovieInstance* m_movie = nullptr;
    // The loading manager's serial (FlashManager::Serial).
    uint32_t m_movieManager = 0;
};

}  // namespace Yx
