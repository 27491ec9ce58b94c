/*
 * Makes the OpenGL 3.3 core contexts the GL device runs on, either through EGL with no surface or
 * through SDL with a window. Each factory takes what it needs (the shared EGL display or a
 * reference on SDL's video subsystem), creates the context and wraps it in a Context object whose
 * destructor gives everything back. When a step fails, the factory undoes the earlier ones, puts a
 * static text in why and returns null. The EGL contexts share one display behind a mutex, while
 * each SDL context holds its own video reference. The context is current on the calling thread
 * when a factory succeeds.
 */
#include "platform/gfx/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL.h>

#include <mutex>

namespace Yx::gfx::gl {
namespace {

// One surfaceless display for the process, initialised on first use and
// kept: terminating it would destroy every context on it, and would unload
// the driver, whose compiled code the process may still hold.
struct SharedDisplay {
    std::mutex mutex;
    EGLDisplay display = EGL_NO_DISPLAY;
    uint32_t users = 0;
};

SharedDisplay& Displays() {
    static SharedDisplay shared;
    return shared;
}

// Initialises the display on the first call and hands out the same one afterwards, all under the
// lock, so two threads cannot both initialise it. A failure leaves shared.display unset, so the
// next call tries again. Each success must be paired with one ReleaseSurfacelessDisplay.
EGLDisplay AcquireSurfacelessDisplay(const char** why) {
    SharedDisplay& shared = Displays();
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (shared.display == EGL_NO_DISPLAY) {
        if (!HasSurfacelessPlatform()) {
            *why = "EGL has no surfaceless platform";
            return EGL_NO_DISPLAY;
        }
        // The function belongs to an EGL extension, so its address is looked up at run time and
        // may be null.
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        EGLDisplay display = getPlatformDisplay != nullptr
                                 ? getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)
                                 : EGL_NO_DISPLAY;
        EGLint major = 0;
        EGLint minor = 0;
        if (display == EGL_NO_DISPLAY || eglInitialize(display, &major, &minor) != EGL_TRUE) {
            *why = "the surfaceless EGL display did not initialise";
            return EGL_NO_DISPLAY;
        }
        shared.display = display;
    }
    ++shared.users;
    return shared.display;
}

// Undoes one successful acquire. The display stays set even at zero users, so a later acquire
// skips initialisation. The test keeps the unsigned count from wrapping from 0 to 4294967295.
void ReleaseSurfacelessDisplay() {
    SharedDisplay& shared = Displays();
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (shared.users != 0)
        --shared.users;
    // Drops the calling thread's EGL state, including its choice of client API, which is why
    // CreateSurfacelessContext binds the API on every call.
    eglReleaseThread();
}

void* EglLookup(const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); }
void* SdlLookup(const char* name) { return SDL_GL_GetProcAddress(name); }

class SurfacelessContext final : public Context {
public:
    SurfacelessContext(EGLDisplay display, EGLContext context) : m_display(display), m_context(context) {}
    ~SurfacelessContext() override {
        // EGL puts off destroying a context that is still current, so it is unbound from this
        // thread first.
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(m_display, m_context);
        ReleaseSurfacelessDisplay();
    }
    bool MakeCurrent() override {
        return eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context) == EGL_TRUE;
    }
    void ReleaseCurrent() override { eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }
    ProcLookup Lookup() const override { return EglLookup; }
    const char* Name() const override { return "egl-surfaceless"; }

private:
    EGLDisplay m_display;
    EGLContext m_context;
};

// SDL's video subsystem, held while a context uses it.
class SdlContext final : public Context {
public:
    SdlContext(SDL_Window* window, SDL_GLContext context, bool ownsWindow)
        : m_window(window), m_context(context), m_ownsWindow(ownsWindow) {}
    // The order matters: the context goes before the window it was made for, and the video
    // subsystem last, because both depend on it. A caller's window is left alone.
    ~SdlContext() override {
        SDL_GL_MakeCurrent(m_window, nullptr);
        SDL_GL_DeleteContext(m_context);
        if (m_ownsWindow)
            SDL_DestroyWindow(m_window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    bool MakeCurrent() override { return SDL_GL_MakeCurrent(m_window, m_context) == 0; }
    void ReleaseCurrent() override { SDL_GL_MakeCurrent(m_window, nullptr); }
    void Swap() override { SDL_GL_SwapWindow(m_window); }
    // Writes the size in both cases but returns true only for a caller's window: the hidden 16 by
    // 16 window fills in its size and still answers false. A zero size, as a minimised window may
    // report, becomes 1, so callers never divide by zero or make an empty target.
    bool WindowSize(uint32_t& width, uint32_t& height) const override {
        int w = 0;
        int h = 0;
        SDL_GL_GetDrawableSize(m_window, &w, &h);
        width = w > 0 ? static_cast<uint32_t>(w) : 1;
        height = h > 0 ? static_cast<uint32_t>(h) : 1;
        return !m_ownsWindow;
    }
    bool SetSwapInterval(int interval) override { return SDL_GL_SetSwapInterval(interval) == 0; }
    ProcLookup Lookup() const override { return SdlLookup; }
    const char* Name() const override { return m_ownsWindow ? "sdl-hidden-window" : "sdl-window"; }

private:
    SDL_Window* m_window;
    SDL_GLContext m_context;
    bool m_ownsWindow;
};

// The caller must already hold one reference on the video subsystem. On success the SdlContext
// takes over that reference; on failure it is dropped here, together with an owned window, so
// callers must not clean up again.
std::unique_ptr<Context> MakeSdlContext(SDL_Window* window, bool ownsWindow, const char** why) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr) {
        *why = "SDL made no OpenGL 3.3 core context";
        if (ownsWindow)
            SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    return std::make_unique<SdlContext>(window, context, ownsWindow);
}

}  // namespace

bool HasSurfacelessPlatform() {
    // Asking with EGL_NO_DISPLAY returns the client extensions, so this works before any display
    // is initialised. An EGL without client extensions returns null, which counts as no.
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    return clientExtensions != nullptr && SDL_strstr(clientExtensions, "EGL_MESA_platform_surfaceless") != nullptr;
}

std::unique_ptr<Context> CreateSurfacelessContext(const char** why) {
    EGLDisplay display = AcquireSurfacelessDisplay(why);
    if (display == EGL_NO_DISPLAY)
        return nullptr;
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 3,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    EGLContext context = EGL_NO_CONTEXT;
    // The bound API is per thread and starts as OpenGL ES, so desktop GL has to be chosen before
    // the context is created. No surface is ever attached, so no config is chosen either.
    if (eglBindAPI(EGL_OPENGL_API) == EGL_TRUE)
        context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        *why = "EGL made no OpenGL 3.3 core context";
        // No SurfacelessContext exists yet to release the display, so it is done by hand. From the
        // next step on its destructor does it, and the later failure just returns.
        ReleaseSurfacelessDisplay();
        return nullptr;
    }
    auto made = std::make_unique<SurfacelessContext>(display, context);
    if (!made->MakeCurrent()) {
        *why = "the surfaceless context could not be made current";
        return nullptr;
    }
    return made;
}

// SDL counts subsystem starts, so this adds a reference beside any the window's owner holds. Every
// failure below gives it back.
std::unique_ptr<Context> CreateWindowContext(void* window, const char** why) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        *why = "SDL's video subsystem did not start";
        return nullptr;
    }
    auto* sdlWindow = static_cast<SDL_Window*>(window);
    if ((SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_OPENGL) == 0) {
        *why = "the window was not made for OpenGL";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    return MakeSdlContext(sdlWindow, false, why);
}

std::unique_ptr<Context> CreateHiddenWindowContext(const char** why) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        *why = "SDL's video subsystem did not start (no display)";
        return nullptr;
    }
    // SDL consults these attributes when it makes an OpenGL window, not only when it makes the
    // context, so they are set before SDL_CreateWindow. MakeSdlContext sets them again because it
    // also serves windows made elsewhere.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* window = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window == nullptr) {
        *why = "SDL made no hidden OpenGL window";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    return MakeSdlContext(window, true, why);
}

}  // namespace Yx::gfx::gl
