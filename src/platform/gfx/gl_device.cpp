// The GL device: creation and probing, ownership and object lifetimes, and
// the public face. Creating buffers and textures is in gl_device_create.cpp,
// targets and clears in gl_targets.cpp, render and sampler states in
// gl_render_states.cpp, frames in gl_present.cpp, programs and draws in
// gl_draw.cpp, objects in gl_objects.cpp.
#include "platform/gfx/gl_device.h"

#include <atomic>
#include <cstring>

#include "platform/gfx/gl_backend.h"
#include "platform/os/os_thread.h"

namespace Yx::gfx {
namespace gl {
namespace {

// Stored in m_owner while no thread holds the context. It must differ from every real thread id,
// so that Enter refuses all callers until one attaches.
constexpr uint64_t kGlNoOwner = ~uint64_t(0);

// Asks the system once per thread and keeps the answer, since Enter compares this id on each call.
uint64_t GlCallerThreadId() {
    thread_local const uint64_t id = OsCurrentThreadId();
    return id;
}

// A core profile has no single extension string, so the names are read one by one. Whole names are
// compared: looking for GL_EXT_texture_sRGB does not match GL_EXT_texture_sRGB_decode, as a
// substring search would.
bool HasExtension(const Api& gl, const char* name) {
    GLint count = 0;
    gl.GetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const auto* extension = reinterpret_cast<const char*>(gl.GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (extension != nullptr && std::strcmp(extension, name) == 0)
            return true;
    }
    return false;
}

}  // namespace

// Makes no GL calls. The constructing thread becomes the owner, so the context must already be
// current on it, and Initialise must succeed before the device is used.
Device::Device(std::unique_ptr<Context> context, const PresentParams& params)
    : m_context(std::move(context)), m_params(params), m_owner(GlCallerThreadId()), m_deferred(kMEMTAG_Graphics) {}

// Returns null on success, otherwise the reason. CreateGlDevice keeps that pointer after the
// device is gone, so the text must outlive the device. The entry points are loaded first because
// everything after goes through m_api, and Probe runs next because the later steps choose by
// m_caps.
const char* Device::Initialise() {
    if (const char* missing = LoadApi(m_api, m_context->Lookup()))
        return missing;
    Probe();
    const Api& gl = m_api;
    // GL assumes rows padded to 4 bytes by default. With 1, rows are tightly packed: a 3 texel
    // wide RGB565 row takes 6 bytes, where the default would step 8 and skew the image.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    if (m_caps.clipControl)
        gl.ClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    // Clockwise on the screen (rows from the top) is what the cull modes
    // call clockwise. Clip control's upper-left origin turns GL's facing
    // with the rows; the flip in the shader epilogue does not.
    m_frontFace = m_caps.clipControl ? GL_CW : GL_CCW;
    gl.GenFramebuffers(1, &m_drawFramebuffer);
    gl.GenFramebuffers(1, &m_readFramebuffer);
    gl.GenFramebuffers(1, &m_copyFramebuffer);
    gl.GenBuffers(2, m_registerBuffers);
    // BufferData needs the buffer on the general target, while shaders read uniform blocks through
    // the numbered binding points set by BindBufferBase. The storage gets its full size here and
    // starts with the registers' current values.
    gl.BindBuffer(GL_UNIFORM_BUFFER, m_registerBuffers[0]);
    gl.BufferData(GL_UNIFORM_BUFFER, kVertexRegisterBlockBytes, m_vertexRegisters, GL_DYNAMIC_DRAW);
    gl.BindBufferBase(GL_UNIFORM_BUFFER, kVertexRegisterBinding, m_registerBuffers[0]);
    gl.BindBuffer(GL_UNIFORM_BUFFER, m_registerBuffers[1]);
    gl.BufferData(GL_UNIFORM_BUFFER, kPixelRegisterBlockBytes, m_pixelRegisters, GL_DYNAMIC_DRAW);
    gl.BindBufferBase(GL_UNIFORM_BUFFER, kPixelRegisterBinding, m_registerBuffers[1]);
    // A sampler object bound to a unit overrides the sampling parameters of whichever texture sits
    // there, so one texture can be sampled differently on two units.
    gl.GenSamplers(kPixelSamplerCount, m_samplers);
    for (uint32_t unit = 0; unit < kPixelSamplerCount; ++unit)
        gl.BindSampler(unit, m_samplers[unit]);
    if (!MakeBackBuffer())
        return "the back buffer could not be made";
    uint32_t windowWidth = 0;
    uint32_t windowHeight = 0;
    // Only the return value matters here, not the size. It is false for surfaceless and
    // hidden-window contexts, so the swap interval is not touched for them. A refused interval is
    // logged and does not fail the device.
    if (m_context->WindowSize(windowWidth, windowHeight) &&
        !m_context->SetSwapInterval(m_params.interval == PresentInterval::kImmediate ? 0 : 1))
        Trace::Printf(TT_Render, TL_Warning, "gl: the display does not switch vertical synchronisation");
    ResetState();
    // GL holds an error until it is read, so this one check covers the steps since Probe, which
    // reads the error at its end.
    return gl.GetError() == GL_NO_ERROR ? nullptr : "GL reported an error while the device was set up";
}

void Device::Probe() {
    const Api& gl = m_api;
    const auto* version = reinterpret_cast<const char*>(gl.GetString(GL_VERSION));
    const auto* renderer = reinterpret_cast<const char*>(gl.GetString(GL_RENDERER));
    m_caps.version = version != nullptr ? version : "";
    m_caps.renderer = renderer != nullptr ? renderer : "";
    m_caps.provider = m_context->Name();
    GLint major = 0;
    GLint minor = 0;
    gl.GetIntegerv(GL_MAJOR_VERSION, &major);
    gl.GetIntegerv(GL_MINOR_VERSION, &minor);
    // Packs the version for simple comparison: 4.5 becomes 45 and 3.3 becomes 33. Features that
    // entered core GL are accepted by number, or by extension on older versions.
    const int32_t number = major * 10 + minor;
    m_caps.s3tc = HasExtension(gl, "GL_EXT_texture_compression_s3tc");
    m_caps.s3tcSrgb = m_caps.s3tc && (HasExtension(gl, "GL_EXT_texture_sRGB") ||
                                      HasExtension(gl, "GL_EXT_texture_compression_s3tc_srgb"));
    m_caps.srgbDecode = HasExtension(gl, "GL_EXT_texture_sRGB_decode");
    // The entry point is tested as well as the version, because Initialise calls it whenever this
    // flag is set.
    m_caps.clipControl = gl.ClipControl != nullptr && (number >= 45 || HasExtension(gl, "GL_ARB_clip_control"));
    m_caps.anisotropic = number >= 46 || HasExtension(gl, "GL_ARB_texture_filter_anisotropic") ||
                         HasExtension(gl, "GL_EXT_texture_filter_anisotropic");
    // The limit may be queried only where the feature exists; elsewhere it would raise a GL error.
    // Without it maxAnisotropy keeps its default of 1.
    if (m_caps.anisotropic)
        gl.GetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &m_caps.maxAnisotropy);
    m_caps.mirrorOnce = number >= 44 || HasExtension(gl, "GL_ARB_texture_mirror_clamp_to_edge") ||
                        HasExtension(gl, "GL_EXT_texture_mirror_clamp");
    m_caps.eglSurfaceless = HasSurfacelessPlatform();
    GLint side = 0;
    gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
    m_caps.maxTextureSide = side > 0 ? static_cast<uint32_t>(side) : 0;
    // RGB565 as a target: a frame buffer of one such texture is complete.
    GLuint texture = 0;
    GLuint framebuffer = 0;
    // Tries the format out with a small texture that has storage but no contents, since
    // completeness depends on format and size, not on the texels.
    gl.GenTextures(1, &texture);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGB565, 4, 4, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, nullptr);
    gl.GenFramebuffers(1, &framebuffer);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    m_caps.rgb565Target = gl.CheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl.DeleteFramebuffers(1, &framebuffer);
    gl.DeleteTextures(1, &texture);
    // Reads and drops an error the trial may have caused, for example by a refused format, so that
    // the check at the end of Initialise does not fail the device for it.
    gl.GetError();
}

Device::~Device() {
    // Takes ownership when another thread destroys the device, so that an ObjectGone call during
    // the teardown destroys its object at once instead of queuing it.
    if (GlCallerThreadId() != m_owner.load(std::memory_order_relaxed)) {
        m_context->MakeCurrent();
        m_owner.store(GlCallerThreadId(), std::memory_order_relaxed);
    }
    // Queued objects are still tracked. Without this step the loop below would turn them into
    // orphans, although their users have already let them go.
    ProcessDeferred();
    if (m_backBuffer != nullptr)
        m_backBuffer->Release();
    m_backBuffer = nullptr;
    for (Program* program : m_programs) {
        if (program->name != 0)
            m_api.DeleteProgram(program->name);
        delete program;
    }
    for (VertexArray& array : m_vertexArrays)
        m_api.DeleteVertexArrays(1, &array.name);
    const GLuint framebuffers[3] = {m_drawFramebuffer, m_readFramebuffer, m_copyFramebuffer};
    m_api.DeleteFramebuffers(3, framebuffers);
    m_api.DeleteBuffers(2, m_registerBuffers);
    m_api.DeleteSamplers(kPixelSamplerCount, m_samplers);
    // What is left outlives the device as orphans.
    if (m_live != nullptr)
        Trace::Printf(TT_Render, TL_Warning, "gl: objects alive when the device was destroyed become orphans");
    // Untrack moves m_live to the next object, which ends the loop. DestroyObject is not used
    // here: Free would end objects that others still hold, and Forget would walk the program
    // records deleted above. Clearing m_device tells the object that its device is gone.
    while (m_live != nullptr) {
        Object* object = m_live;
        object->DeleteNames(m_api);
        Untrack(*object);
        object->m_device = nullptr;
    }
    // Comes last, because every GL deletion above needs a current context.
    m_context.reset();
}

// Ownership.

bool Device::Enter(const char* call) {
    // Relaxed order is enough: a thread matches only an id it stored itself. The owner also uses
    // this moment to destroy what other threads have queued, since GL names can be deleted only
    // where the context is current.
    if (GlCallerThreadId() == m_owner.load(std::memory_order_relaxed)) [[likely]] {
        if (m_hasDeferred.load(std::memory_order_acquire)) [[unlikely]]
            ProcessDeferred();
        return true;
    }
    // Several threads can be refused at the same time, so the counter is atomic.
    m_refusedWrongThread.fetch_add(1, std::memory_order_relaxed);
    Trace::Printf(TT_Render, TL_Error, "gl: %s refused: thread %llu does not hold the device's context", call,
                  static_cast<unsigned long long>(GlCallerThreadId()));
    return false;
}

// Does not go through Enter, because the caller is not the owner yet. The owner changes only after
// the context is current here; on failure it stays as it was. Objects let go while no thread held
// the context are destroyed now.
Result Device::AttachThread() {
    if (!m_context->MakeCurrent()) {
        Trace::Printf(TT_Render, TL_Error, "gl: AttachThread refused: another thread still holds the context");
        return Result::kInvalidCall;
    }
    m_owner.store(GlCallerThreadId(), std::memory_order_release);
    ProcessDeferred();
    return Result::kOk;
}

Result Device::DetachThread() {
    if (!Enter("DetachThread"))
        return Result::kInvalidCall;
    // Pushes the issued commands on while this thread can still call GL. After the release it must
    // make no GL calls until AttachThread succeeds again.
    m_api.Flush();
    m_context->ReleaseCurrent();
    m_owner.store(kGlNoOwner, std::memory_order_release);
    return Result::kOk;
}

// Object lifetimes.

void Device::Track(Object& object) {
    // Inserts at the front without a walk: tracking C with B, A in the list gives C, B, A. The
    // list has no lock of its own.
    object.m_prev = nullptr;
    object.m_next = m_live;
    if (m_live != nullptr)
        m_live->m_prev = &object;
    m_live = &object;
}

// An object without a predecessor changes m_live only when it really is the head. Together with
// the cleared links this makes a second Untrack of the same object do nothing.
void Device::Untrack(Object& object) {
    if (object.m_prev != nullptr)
        object.m_prev->m_next = object.m_next;
    else if (m_live == &object)
        m_live = object.m_next;
    if (object.m_next != nullptr)
        object.m_next->m_prev = object.m_prev;
    object.m_prev = object.m_next = nullptr;
}

// Runs on the owner thread only. Forget comes first because it reads the object's kind and serial
// and drops the device's pointers to it; the GL names follow, then the list entry. Free comes
// last, and the object must not be touched after it.
void Device::DestroyObject(Object& object) {
    Forget(object);
    object.DeleteNames(m_api);
    Untrack(object);
    object.Free();
}

// May be called from any thread. The owner destroys the object immediately; any other thread, or
// any thread while the context has no owner, queues it for the next ProcessDeferred.
void Device::ObjectGone(Object& object) {
    if (GlCallerThreadId() == m_owner.load(std::memory_order_relaxed)) {
        DestroyObject(object);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_deferredMutex);
        m_deferred.PushBack(&object);
    }
    // Set after the push, so an owner that sees the flag also finds the object. If a drain slips
    // in between the two, the flag only causes one later drain that may find nothing.
    m_hasDeferred.store(true, std::memory_order_release);
}

// Copies the pointers under the lock and destroys the objects after releasing it, so other threads
// do not wait in ObjectGone while GL deletes names. Must run on the thread that holds the context.
void Device::ProcessDeferred() {
    if (!m_hasDeferred.load(std::memory_order_acquire))
        return;
    Array<Object*> doomed(kMEMTAG_Graphics);
    {
        std::lock_guard<std::mutex> lock(m_deferredMutex);
        for (Object* object : m_deferred)
            doomed.PushBack(object);
        m_deferred.ClearKeepStorage();
        // Cleared while the lock is held. Cleared later, it could wipe out the signal of an object
        // pushed in the meantime, which would then wait until something else set the flag.
        m_hasDeferred.store(false, std::memory_order_release);
    }
    for (Object* object : doomed)
        DestroyObject(*object);
}

// The device's bindings and caches are plain pointers and serials that do not keep an object
// alive. This removes each trace of a dying object, so that later draws do not use freed memory.
// Objects that are not Resources have nothing to clear here.
void Device::Forget(Object& object) {
    auto* resource = dynamic_cast<Resource*>(&object);
    if (resource == nullptr)
        return;
    switch (resource->Kind()) {
        case ResourceKind::kVertexShader:
        case ResourceKind::kPixelShader: {
            auto* shader = static_cast<GlShader*>(resource);
            // Runs from the end, so the element that RemoveAtSwap moves into slot i has already
            // been checked. With four programs, removing index 1 brings in the former index 3. An
            // empty array skips the loop.
            for (uint32_t i = m_programs.Count(); i-- > 0;) {
                Program* program = m_programs[i];
                // A program pairs two shaders and goes when either does: of the pairs 5/8, 5/9 and
                // 6/8, losing vertex shader 5 deletes the first two.
                if (program->vertexSerial != shader->serial && program->pixelSerial != shader->serial)
                    continue;
                if (program->name != 0)
                    m_api.DeleteProgram(program->name);
                // Cleared before the delete, so the current program never points at a freed
                // record.
                if (m_program == program)
                    m_program = nullptr;
                delete program;
                m_programs.RemoveAtSwap(i);
            }
            if (m_vertexShader == shader)
                m_vertexShader = nullptr;
            if (m_pixelShader == shader)
                m_pixelShader = nullptr;
            m_programDirty = true;
            break;
        }
        case ResourceKind::kVertexBuffer:
        case ResourceKind::kIndexBuffer:
        case ResourceKind::kVertexDeclaration: {
            uint32_t serial = 0;
            if (resource->Kind() == ResourceKind::kVertexDeclaration)
                serial = static_cast<Declaration*>(resource)->serial;
            else if (resource->Kind() == ResourceKind::kVertexBuffer)
                serial = static_cast<GlVertexBuffer*>(resource)->core.serial;
            else
                serial = static_cast<GlIndexBuffer*>(resource)->core.serial;
            for (uint32_t i = m_vertexArrays.Count(); i-- > 0;) {
                const VertexArray& array = m_vertexArrays[i];
                // The serial is compared with the declaration and with each buffer slot, whatever
                // kind the object is. An array with declaration 3 and buffer 7 is dropped when
                // either of them dies.
                bool uses = array.declaration == serial;
                for (uint32_t buffer : array.buffers)
                    uses = uses || buffer == serial;
                if (!uses)
                    continue;
                // array refers to the slot itself, so its name is deleted before RemoveAtSwap
                // overwrites that slot.
                m_api.DeleteVertexArrays(1, &array.name);
                m_vertexArrays.RemoveAtSwap(i);
            }
            // The loop does not stop at the first match, because one buffer can feed several
            // streams.
            for (Stream& stream : m_streams)
                if (stream.buffer == resource)
                    stream.buffer = nullptr;
            if (m_indices == resource)
                m_indices = nullptr;
            if (m_declaration == resource)
                m_declaration = nullptr;
            break;
        }
        default: {
            // One texture can sit on several units, so all are checked. Each cleared unit sets its
            // own bit for rebinding: unit 3 sets bit 3, the value 8.
            for (uint32_t unit = 0; unit < kPixelSamplerCount; ++unit)
                if (m_textures[unit] == resource) {
                    m_textures[unit] = nullptr;
                    m_textureBindDirty |= 1u << unit;
                }
            // A surface also counts when the dying object is its container, so losing a texture
            // unbinds the surfaces of it that are in use as colour or depth targets.
            auto bound = [resource](GlSurface* surface) {
                return surface != nullptr && (surface == resource || surface->Container() == resource);
            };
            for (GlSurface*& target : m_targets)
                if (bound(target)) {
                    target = nullptr;
                    m_targetsDirty = true;
                }
            if (bound(m_depthStencil)) {
                m_depthStencil = nullptr;
                m_targetsDirty = true;
            }
            break;
        }
    }
}

}  // namespace gl

// The public face.

namespace {
// Only the pointer is stored, never a copy, so every text put here must live as long as the
// process. Being atomic, it can be read while another thread creates a device.
std::atomic<const char*> g_lastFailure{""};
}  // namespace

const char* LastGlDeviceFailure() { return g_lastFailure.load(); }

// The calling thread ends up holding the context and owning the device. Each outcome, good or bad,
// replaces the text that LastGlDeviceFailure returns.
std::unique_ptr<Device> CreateGlDevice(const PresentParams& params, GlProvider provider) {
    if (provider == GlProvider::kAuto)
        provider = params.window != nullptr ? GlProvider::kWindow : GlProvider::kSurfaceless;
    const char* why = "no provider";
    std::unique_ptr<gl::Context> context;
    if (provider == GlProvider::kWindow)
        context = gl::CreateWindowContext(params.window, &why);
    else if (provider == GlProvider::kSurfaceless)
        context = gl::CreateSurfacelessContext(&why);
    // A request for a window never falls back. kHiddenWindow arrives here with no attempt made
    // yet, while kSurfaceless arrives after its own attempt failed. If the hidden window then
    // fails too, the surfaceless reason is the one reported.
    if (context == nullptr && provider != GlProvider::kWindow) {
        // Without the surfaceless platform, a hidden window where there is a display.
        const char* hiddenWhy = "";
        context = gl::CreateHiddenWindowContext(&hiddenWhy);
        if (context == nullptr && provider == GlProvider::kHiddenWindow)
            why = hiddenWhy;
    }
    if (context == nullptr) {
        Trace::Printf(TT_Render, TL_Error, "gl: no OpenGL 3.3 core context: %s", why);
        g_lastFailure.store(why);
        return nullptr;
    }
    auto device = std::make_unique<gl::Device>(std::move(context), params);
    if (const char* problem = device->Initialise()) {
        Trace::Printf(TT_Render, TL_Error, "gl: the device could not be set up: %s", problem);
        g_lastFailure.store(problem);
        return nullptr;
    }
    g_lastFailure.store("");
    return device;
}

// Starts from the default description and only takes formats away. The index formats are exempt
// because they describe index buffers, which need no GL texture format.
AdapterDescription DescribeGlAdapter(const GlCapabilities& caps) {
    AdapterDescription adapter;
    adapter.identifier = "OpenGL ";
    adapter.identifier.AppendString(caps.renderer);
    for (uint32_t f = 1; f < kFormatCount; ++f) {
        const auto format = static_cast<Format>(f);
        if (format != Format::kIndex16 && format != Format::kIndex32 &&
            gl::MapFormat(format, caps, false).internal == 0)
            adapter.formatSupport[f] = 0;
    }
    // The side can only shrink: if the default were 8192, a GL limit of 16384 would leave it and
    // 4096 would lower it. Zero means GL gave no usable answer, so the default stays.
    if (caps.maxTextureSide != 0 && caps.maxTextureSide < adapter.caps.maxTextureSide)
        adapter.caps.maxTextureSide = caps.maxTextureSide;
    adapter.caps.maxAnisotropy = static_cast<uint32_t>(caps.maxAnisotropy);
    return adapter;
}

std::unique_ptr<ValidatingDevice> CreateCheckedGlDevice(const PresentParams& params, GlProvider provider) {
    std::unique_ptr<Device> backend = CreateGlDevice(params, provider);
    if (backend == nullptr)
        return nullptr;
    // Done before the backend is moved into the validating device. The pointer cannot be null,
    // because CreateGlDevice makes a gl::Device.
    const AdapterDescription adapter = DescribeGlAdapter(*GetGlCapabilities(*backend));
    PresentParams resolved = params;
    Surface* backBuffer = nullptr;
    // The requested size may be 0 by 0, so the validating device gets the size the back buffer
    // really has. GetBackBuffer hands out a reference, which is given back once the size is read.
    if (backend->GetBackBuffer(&backBuffer) == Result::kOk) {
        resolved.backBufferWidth = backBuffer->GetDesc().width;
        resolved.backBufferHeight = backBuffer->GetDesc().height;
        backBuffer->Release();
    }
    return CreateValidatingDevice(adapter, std::move(backend), resolved);
}

// Looks through one validating device to the backend behind it. The result points into the device,
// so it must not be used after the device is destroyed.
const GlCapabilities* GetGlCapabilities(const Device& device) {
    const Device* target = &device;
    if (const auto* validating = dynamic_cast<const ValidatingDevice*>(target))
        target = validating->Backend();
    const auto* gl = dynamic_cast<const gl::Device*>(target);
    return gl != nullptr ? &gl->Caps() : nullptr;
}

// Unwraps the device the same way but returns the counters by value, so the result is a snapshot
// that later draws do not change.
GlCounters GetGlCounters(const Device& device) {
    const Device* target = &device;
    if (const auto* validating = dynamic_cast<const ValidatingDevice*>(target))
        target = validating->Backend();
    const auto* gl = dynamic_cast<const gl::Device*>(target);
    return gl != nullptr ? gl->CountersNow() : GlCounters();
}

}  // namespace Yx::gfx
