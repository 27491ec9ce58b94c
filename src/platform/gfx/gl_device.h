// The drawing backend: a gfx::Device over OpenGL 3.3 core, with its context
// from EGL's surfaceless platform (no display, no X server), from a window
// of the window layer made for OpenGL, or from a hidden window. Its back
// buffer is a frame buffer of its own, so read-back and screenshots work the
// same with a window and without; Present copies it to the window.
//
// The engine reaches it only through gfx::Device; debug builds and tests put
// the validating device in front of it (CreateCheckedGlDevice), which checks
// and counts every call before the backend sees it.
//
// Ownership: the caller owns the device and destroys it on a thread that
// holds it (the creator, or the last thread that attached) after every other
// thread has stopped using it. Threading: the context is current on the
// owner alone; a call from another thread is refused (kInvalidCall) and
// logged, never passed to GL. A thread that owns the device needs a stack
// of kDeviceThreadStackBytes: the software rasteriser compiles programs on
// the calling thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/string.h"
#include "platform/gfx/gfx_adapter.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/validating_device.h"

namespace Yx::gfx {

inline constexpr size_t kDeviceThreadStackBytes = size_t(8) << 20;

enum class GlProvider : uint8_t {
    kAuto = 0,      // the window when params.window is set, else surfaceless, else a hidden window
    kSurfaceless,   // EGL without a display
    kHiddenWindow,  // a hidden SDL window (needs a display or a virtual frame buffer)
    kWindow,        // params.window: an SDL window made for OpenGL (AppWindowDesc::opengl)
};

// What the machine's GL offers, as the device found it at creation. The
// backend uses a feature only when it is here, with a fallback otherwise.
struct GlCapabilities {
    String version;
    String renderer;
    String provider;  // "egl-surfaceless", "sdl-window", "sdl-hidden-window"
    bool s3tc = false;            // DXT1/3/5 textures
    bool s3tcSrgb = false;        // their sRGB forms (sRGB read of DXT textures)
    bool srgbDecode = false;      // per-sampler sRGB read switch
    bool clipControl = false;     // depth 0..1 and the top-left origin without a shader epilogue
    bool anisotropic = false;     // anisotropic filtering
    bool mirrorOnce = false;      // the mirror-once address mode (else mirror, with a warning)
    bool rgb565Target = false;    // R5G6B5 render targets (else stored as RGBA8)
    bool eglSurfaceless = false;  // the surfaceless EGL platform exists
    float maxAnisotropy = 1.0f;
    uint32_t maxTextureSide = 0;
};

// What the backend did that the validating device cannot see.
struct GlCounters {
    uint64_t draws = 0;                // reached GL
    uint64_t drawsWithoutProgram = 0;  // no program, or a shader that failed: counted, not drawn
    uint64_t drawsRefused = 0;         // indices past the bound vertices
    uint64_t incompleteTargets = 0;    // draws and clears refused for their frame buffer
    uint64_t shaderFailures = 0;       // compile and link failures
    uint64_t programsLinked = 0;
    uint64_t vertexArrays = 0;  // vertex array objects made
    uint64_t refusedWrongThread = 0;  // calls from threads without the context
};

// The GL device for params (their sizes resolved: 0 by 0 takes the window's
// drawable size, or 1280 by 720 headless); null (logged) when no provider
// gives a 3.3 core context. The calling thread owns it.
std::unique_ptr<Device> CreateGlDevice(const PresentParams& params, GlProvider provider = GlProvider::kAuto);

// Why the process's last CreateGlDevice made no device (a static text, for
// the one-line report); "" after one that made it. Any thread.
const char* LastGlDeviceFailure();

// The validating device in front of a GL device, on an adapter that
// describes what the GL device can make (DescribeGlAdapter).
std::unique_ptr<ValidatingDevice> CreateCheckedGlDevice(const PresentParams& params,
                                                        GlProvider provider = GlProvider::kAuto);

// The adapter record of a GL device: the default description with the
// formats GL lacks removed and its largest texture side.
AdapterDescription DescribeGlAdapter(const GlCapabilities& caps);

// The capabilities and counters of a GL device (behind a validating device
// too); null and zeros for any other device.
const GlCapabilities* GetGlCapabilities(const Device& device);
GlCounters GetGlCounters(const Device& device);

}  // namespace Yx::gfx
