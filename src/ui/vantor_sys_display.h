// VantorSysDisplay: the one system-message display, on the movie
// "UI/Flash/AlertString/AlertString" at layer 65518 (over the menus). The
// HUDs' SetSystemMessage writes to it; its movie is loaded with the first
// message and kept until the display is destroyed.
//
// Ownership: the application creates the one display after the Flash
// manager and destroys it before the manager shuts down. Main thread; the
// movie's variable changes under FlashLock().
#pragma once

namespace Yx {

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
    FlashMovieInstance* Movie() const { return m_movie; }

private:
    VantorSysDisplay() = default;

    FlashMovieInstance* m_movie = nullptr;
};

}  // namespace Yx
