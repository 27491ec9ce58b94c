// The validating device: a Device that checks every call as a real device
// would, counts and optionally traces it, and keeps every object and its
// contents in memory. It draws no pixels: clears fill targets, StretchRect
// copies, and ReadBack answers the stored pixels with a flag that says
// whether a draw has touched them since.
//
// With a backend (a device that draws) it is a decorator: every call that
// passes its checks is forwarded, and ReadBack answers the backend's pixels,
// so the same checks run in debug and test builds of the real renderer.
//
// Checks are rules (device_counters.h): an error refuses the call with
// kInvalidCall, logs it, and in strict mode also reports it to the assert
// hook (the test main makes strict mode the default); a warning is counted
// and the call goes on.
//
// Ownership: made by CreateValidatingDevice, owned by the caller, which
// destroys it after every thread has stopped using it; it owns its backend.
// Objects still alive then are reported and outlive it as orphans that free
// their memory when released. Threading: as Device; the counters, trace and
// state record are read on the owner.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/array.h"
#include "platform/gfx/call_trace.h"
#include "platform/gfx/device_counters.h"
#include "platform/gfx/device_state.h"
#include "platform/gfx/gfx_adapter.h"
#include "platform/gfx/gfx_device.h"

namespace Yx::gfx {

namespace validating {
struct Access;
struct ObjectRecord;
class SurfaceObject;
}  // namespace validating

class ValidatingDevice;

// Makes a validating device for the adapter with the presentation
// parameters (checked as CheckPresentParams does; a refusal is logged and
// answers null), in front of backend when one is given. The calling thread
// owns the device.
std::unique_ptr<ValidatingDevice> CreateValidatingDevice(const AdapterDescription& adapter,
                                                         std::unique_ptr<Device> backend = nullptr,
                                                         const PresentParams& params = PresentParams());

class ValidatingDevice final : public Device {
public:
    // Use CreateValidatingDevice. params have passed CheckPresentParams.
    ValidatingDevice(const AdapterDescription& adapter, std::unique_ptr<Device> backend, const PresentParams& params);
    ~ValidatingDevice() override;
    // The device and what it holds are counted under kMEMTAG_Graphics.
    static void* operator new(size_t size);
    static void operator delete(void* block);

    Result AttachThread() override;
    Result DetachThread() override;

    Result CreateVertexBuffer(uint32_t bytes, uint32_t usage, Pool pool, VertexBuffer** out,
                              const char* debugName = nullptr) override;
    Result CreateIndexBuffer(uint32_t bytes, uint32_t usage, Format format, Pool pool, IndexBuffer** out,
                             const char* debugName = nullptr) override;
    Result CreateVertexDeclaration(const VertexElement* elements, uint32_t elementCount, const uint32_t* streamStrides,
                                   uint32_t streamCount, VertexDeclaration** out,
                                   const char* debugName = nullptr) override;
    Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format, Pool pool,
                         Texture** out, const char* debugName = nullptr) override;
    Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                             CubeTexture** out, const char* debugName = nullptr) override;
    Result CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                               Format format, Pool pool, VolumeTexture** out, const char* debugName = nullptr) override;
    Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, uint32_t samples, Surface** out,
                                     const char* debugName = nullptr) override;
    Result CreateVertexShader(const void* blob, uint32_t bytes, Shader** out, const char* debugName = nullptr) override;
    Result CreatePixelShader(const void* blob, uint32_t bytes, Shader** out, const char* debugName = nullptr) override;

    Result GetBackBuffer(Surface** out) override;
    Result SetRenderTarget(uint32_t index, Surface* surface) override;
    Result SetDepthStencilSurface(Surface* surface) override;
    Result SetViewport(const Viewport& viewport) override;
    Result SetScissorRect(const Rect& rect) override;
    Result Clear(uint32_t flags, uint32_t colour, float depth, uint32_t stencil) override;
    Result StretchRect(Surface* source, Surface* destination, TextureFilter filter) override;

    Result SetRenderState(RenderState state, uint32_t value) override;
    Result SetTexture(uint32_t sampler, BaseTexture* texture) override;
    Result SetSamplerState(uint32_t sampler, SamplerState state, uint32_t value) override;
    Result SetVertexShader(Shader* shader) override;
    Result SetPixelShader(Shader* shader) override;
    Result SetVertexShaderConstantF(uint32_t firstRegister, const void* data, uint32_t count) override;
    Result SetVertexShaderConstantI(uint32_t firstRegister, const void* data, uint32_t count) override;
    Result SetVertexShaderConstantB(uint32_t firstRegister, const int32_t* data, uint32_t count) override;
    Result SetPixelShaderConstantF(uint32_t firstRegister, const void* data, uint32_t count) override;
    Result SetPixelShaderConstantI(uint32_t firstRegister, const void* data, uint32_t count) override;
    Result SetPixelShaderConstantB(uint32_t firstRegister, const int32_t* data, uint32_t count) override;

    Result SetVertexDeclaration(VertexDeclaration* declaration) override;
    Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) override;
    Result SetStreamSourceFreq(uint32_t stream, uint32_t setting) override;
    Result SetIndices(IndexBuffer* indices) override;
    Result DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex, uint32_t numVertices,
                                uint32_t startIndex, uint32_t primitiveCount) override;
    Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override;

    Result BeginScene() override;
    Result EndScene() override;
    Result Present() override;
    Result Reset(const PresentParams& params) override;
    Result TestCooperativeLevel() override;
    Result SetPresentInterval(PresentInterval interval) override;
    Result ReadBack(Surface* surface, RgbaImage* out) override;

    // Strict mode also reports every refused call to the assert hook. The
    // default is the process's (StrictChecks, core/assert.h).
    void SetStrict(bool strict) { m_strict = strict; }
    bool IsStrict() const { return m_strict; }

    // Loss, as a real device reports it: from now on Present answers
    // kDeviceLost and TestCooperativeLevel answers kDeviceLost lostAnswers
    // times, then kDeviceNotReset until a Reset succeeds.
    void InjectLost(uint32_t lostAnswers);
    // The next count Reset calls answer kDeviceLost (and the device stays
    // or becomes lost, needing another reset).
    void InjectResetFailures(uint32_t count);
    bool IsLost() const { return m_lost; }

    // The last completed frame's counts (from one Present to the next), the
    // current frame's so far, and the counts since creation.
    const DeviceCounters& FrameCounters() const { return m_lastFrame; }
    DeviceCounters CurrentFrameCounters() const;
    DeviceCounters TotalCounters() const;
    LiveCount Live(ResourceKind kind, Pool pool) const;
    LiveCount LiveTotal() const;

    // The call trace (off until started).
    void StartTrace(uint32_t maxEntries = kDefaultTraceEntries) { m_trace.Start(maxEntries); }
    void StopTrace() { m_trace.Stop(); }
    void ClearTrace() { m_trace.Clear(); }
    String TraceText(uint64_t mask = kAllCalls) const { return m_trace.Text(mask); }
    const CallTrace& GetTrace() const { return m_trace; }

    const DeviceState& State() const { return m_state; }
    const PresentParams& Params() const { return m_params; }
    const AdapterDescription& GetAdapterDescription() const { return m_adapter; }
    Device* Backend() const { return m_backend.get(); }

    // Objects alive, the device's own back buffer aside (unless someone else
    // holds it): how many, and one error line each through Trace (kind,
    // size, format, pool, bytes, debug name, memory tag) after heading.
    uint32_t LiveResourceCount() const;
    uint32_t ReportLiveResources(const char* heading) const;

    static constexpr uint32_t kDefaultTraceEntries = 1u << 20;

private:
    friend struct validating::Access;
    friend std::unique_ptr<ValidatingDevice> CreateValidatingDevice(const AdapterDescription&, std::unique_ptr<Device>,
                                                                    const PresentParams&);

    // Every call starts here: false (counted, logged, answered kInvalidCall)
    // when the caller does not own the device; destroys objects whose last
    // reference went elsewhere.
    bool Enter(CallKind kind) {
        ++m_frame.calls;
        if (CallerIsOwner()) [[likely]] {
            if (m_hasDeferred.load(std::memory_order_acquire)) [[unlikely]]
                DestroyDeferred();
            return true;
        }
        RefuseWrongThread(kind);
        return false;
    }
    bool CallerIsOwner() const;
    void RefuseWrongThread(CallKind kind);
    // Counts rule, logs and reports it; answers kInvalidCall for errors and
    // kOk for warnings.
    Result Raise(RuleId rule, CallKind kind, const char* format, ...) YX_PRINTF_FORMAT(4, 5);
    void CountRule(RuleId rule);

    // Objects.
    uint32_t NextSerial() { return ++m_serials; }
    void Register(validating::ObjectRecord& record, const char* debugName);
    void OnLastRelease(validating::ObjectRecord& record);
    void Destroy(validating::ObjectRecord& record);
    void DestroyDeferred();
    void Unbind(Resource* object);
    // The validating object behind an interface pointer of this device, or
    // null (a foreign or null pointer).
    validating::ObjectRecord* Own(const Resource* object) const;

    // Creation helpers.
    Result RefuseCreate(CallKind kind, RuleId rule, const char* reason);
    // Makes an Object (with its contents) for the backend's object, lists
    // it, and answers it through out with its serial.
    template <typename Object, typename Interface, typename... Args>
    Result MakeObjectFor(MemTag tag, Resource* backend, const char* debugName, Interface** out, uint32_t& serial,
                         Args&&... args);
    // Object: the validating class behind Interface.
    template <typename Object, typename Interface>
    Result CreateBuffer(CallKind kind, ResourceKind resourceKind, uint32_t bytes, uint32_t usage, Format format,
                        Pool pool, Interface** out, const char* debugName);
    template <typename Object, typename Interface>
    Result CreateTextureObject(CallKind kind, ResourceKind resourceKind, uint32_t width, uint32_t height,
                               uint32_t depth, uint32_t levels, uint32_t usage, Format format, Pool pool,
                               Interface** out, const char* debugName);
    Result CreateShader(CallKind kind, ShaderStage stage, const void* blob, uint32_t bytes, Shader** out,
                        const char* debugName);

    // State helpers.
    Result SetShader(CallKind kind, Shader* shader);
    Result SetConstants(ConstantFile file, uint32_t firstRegister, const void* data, uint32_t count);

    // Targets, draws and frames.
    bool MakeBackBuffer();
    void ResetState();
    Result CheckTargets(CallKind kind);
    Result CheckDraw(PrimitiveType type, int32_t baseVertex, uint32_t minIndex, uint32_t numVertices,
                     uint32_t startIndex, uint32_t primitiveCount, uint64_t& indexCount);
    // The declaration's streams hold vertices firstVertex to firstVertex +
    // vertexCount - 1 (instance streams: the instances drawn).
    Result CheckStreams(CallKind kind, uint64_t firstVertex, uint64_t vertexCount);
    // The counts and marks of an accepted draw.
    void NoteDraw(CallKind kind, uint32_t primitiveCount, uint64_t indexCount);
    void FillViewport(validating::SurfaceObject& target, uint32_t colour);
    void EndFrame();

    AdapterDescription m_adapter;
    std::unique_ptr<Device> m_backend;
    PresentParams m_params;
    DeviceState m_state;
    CallTrace m_trace;

    std::atomic<uint64_t> m_owner;
    bool m_strict;
    bool m_lost = false;
    uint32_t m_lostAnswersLeft = 0;
    uint32_t m_resetFailuresLeft = 0;

    validating::SurfaceObject* m_backBuffer = nullptr;
    validating::ObjectRecord* m_liveHead = nullptr;  // in creation order
    validating::ObjectRecord* m_liveTail = nullptr;
    bool m_destroying = false;
    uint32_t m_serials = 0;
    LiveCount m_live[kResourceKindCount][kPoolCount] = {};

    // Objects whose last reference went off the owner thread.
    std::mutex m_deferredMutex;
    Array<validating::ObjectRecord*> m_deferred;
    std::atomic<bool> m_hasDeferred{false};

    // Rules are raised from other threads too (wrong thread, releases).
    std::atomic<uint64_t> m_frameRules[kRuleCount] = {};
    std::atomic<uint32_t> m_loggedWarnings{0};  // a bit per warning rule already logged
    DeviceCounters m_frame;                     // this frame so far (rules in m_frameRules)
    DeviceCounters m_lastFrame;                 // the last completed frame
    DeviceCounters m_total;                     // completed frames
};

}  // namespace Yx::gfx
