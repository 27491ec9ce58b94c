// Where the GL backend's context comes from (internal to the layer): EGL on
// the surfaceless platform with no display at all, a window of the window
// layer, or a hidden window when the surfaceless platform is missing.
//
// Ownership: the GL device owns its context. Threading: a context is
// current on at most one thread; MakeCurrent and ReleaseCurrent move it.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/gfx/gl_api.h"

namespace Yx::gfx::gl {

class Context {
public:
    Context() = default;
    virtual ~Context() = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Makes the context current on the calling thread; false when another
    // thread still holds it.
    virtual bool MakeCurrent() = 0;
    // The calling thread lets the context go.
    virtual void ReleaseCurrent() = 0;
    // Shows the window's default frame buffer; nothing headless.
    virtual void Swap() {}
    // The window's drawable size in pixels; false headless.
    virtual bool WindowSize(uint32_t& width, uint32_t& height) const {
        (void)width;
        (void)height;
        return false;
    }
    // 1 waits for the vertical blank, 0 does not; false when refused.
    virtual bool SetSwapInterval(int interval) {
        (void)interval;
        return true;
    }
    virtual ProcLookup Lookup() const = 0;
    // "egl-surfaceless", "sdl-window", "sdl-hidden-window".
    virtual const char* Name() const = 0;
};

// Whether EGL offers the surfaceless platform.
bool HasSurfacelessPlatform();
// An OpenGL 3.3 core context on the EGL surfaceless platform, current on the
// calling thread; null (with the reason in why) when the platform or the
// context is missing.
std::unique_ptr<Context> CreateSurfacelessContext(const char** why);
// A 3.3 core context for window (an SDL window made for OpenGL), current on
// the calling thread.
std::unique_ptr<Context> CreateWindowContext(void* window, const char** why);
// A 3.3 core context on a hidden window of its own (needs a display).
std::unique_ptr<Context> CreateHiddenWindowContext(const char** why);

}  // namespace Yx::gfx::gl
