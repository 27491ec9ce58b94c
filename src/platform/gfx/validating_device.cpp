// The validating device's ownership, rules, object lifetimes, counters,
// frames, loss and reset. Creation, state and drawing are in the
// validating_*.cpp files beside it.
#include "platform/gfx/validating_device.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/assert.h"
#include "core/trace.h"
#include "platform/gfx/gfx_format.h"
#include "platform/gfx/gfx_names.h"
#include "platform/gfx/validating_objects.h"
#include "platform/os/os_thread.h"

namespace Yx::gfx {

using validating::ObjectRecord;
using validating::SurfaceObject;

namespace {

// All bits set marks a device that no thread owns, which relies on no real thread having that id.
constexpr uint64_t kNoOwner = ~uint64_t(0);
// Reset counts every survivor but describes only this many, to keep its message within a fixed
// buffer.
constexpr uint32_t kMaxSurvivorsNamed = 8;

// The calling thread's id, asked of the system once per thread: every device
// call compares it with the owner.
uint64_t CallerThreadId() {
    thread_local const uint64_t id = OsCurrentThreadId();
    return id;
}

// One object as reports name it: kind and debug name (or serial), its shape
// ("256x256x1 9 levels A8R8G8B8" for textures, "16x16 D24S8 4 samples" for
// surfaces, nothing for buffers, declarations and shaders), pool, bytes,
// memory tag and references.
void DescribeObject(const ObjectRecord& record, char* text, size_t size) {
    // An empty name falls back to the serial, as kind#12, so unnamed objects can still be told
    // apart and matched with the trace.
    char label[96];
    if (record.name[0] != 0)
        std::snprintf(label, sizeof label, "%s '%s'", ResourceKindName(record.kind), record.name);
    else
        std::snprintf(label, sizeof label, "%s#%u", ResourceKindName(record.kind), record.serial);
    char shape[96] = "";
    if (record.kind == ResourceKind::kTexture || record.kind == ResourceKind::kCubeTexture ||
        record.kind == ResourceKind::kVolumeTexture)
        std::snprintf(shape, sizeof shape, " %ux%ux%u %u levels %s", record.width, record.height, record.depth,
                      record.levels, FormatName(record.format));
    else if (record.kind == ResourceKind::kSurface)
        std::snprintf(shape, sizeof shape, " %ux%u %s %u samples", record.width, record.height,
                      FormatName(record.format), record.samples);
    // The shape is an empty string for kinds without one and carries its own leading space
    // otherwise, so the parts join without a gap. Text beyond size is cut off.
    std::snprintf(text, size, "%s%s %s %llu bytes tag %s refs %d", label, shape, PoolName(record.pool),
                  static_cast<unsigned long long>(record.bytes), MemTagName(record.tag), record.self->RefCount());
}

// Only the device's own reference holds it (the back buffer between uses).
bool HeldByDeviceAlone(const ObjectRecord& record) { return record.deviceOwned && record.self->RefCount() == 1; }

}  // namespace

// Paired with the operator delete below, so deleting through the owning unique_ptr returns the
// block to the allocator it came from.
void* ValidatingDevice::operator new(size_t size) {
    return Memory::Alloc(size, alignof(ValidatingDevice), kMEMTAG_Graphics);
}

void ValidatingDevice::operator delete(void* block) { Memory::Free(block); }

// The constructing thread becomes the owner. The parameters should already be resolved, as
// CreateValidatingDevice passes them.
ValidatingDevice::ValidatingDevice(const AdapterDescription& adapter, std::unique_ptr<Device> backend,
                                   const PresentParams& params)
    : m_adapter(adapter),
      m_backend(std::move(backend)),
      m_params(params),
      m_owner(CallerThreadId()),
      m_strict(StrictChecks()),
      m_deferred(kMEMTAG_Graphics) {
    // ResetState binds the back buffer as target 0 and takes the viewport and scissor from it, so
    // the buffer must exist first. A failure is not reported from here; it shows as a null
    // m_backBuffer.
    MakeBackBuffer();
    ResetState();
}

ValidatingDevice::~ValidatingDevice() {
    // From here on OnLastRelease destroys at once on whichever thread, instead of queueing for a
    // next call that won't come.
    m_destroying = true;
    // Objects already released but still queued go first, so the report does not list them as
    // alive.
    DestroyDeferred();
    if (SurfaceObject* backBuffer = m_backBuffer)
        backBuffer->Release();
    ReportLiveResources("gfx: objects alive when the device was destroyed:");
    // What is left becomes orphans that free themselves.
    for (ObjectRecord* record = m_liveHead; record != nullptr;) {
        // Read before the links are cleared below, or the walk would stop after one object.
        ObjectRecord* next = record->next;
        if (record->kind == ResourceKind::kTexture || record->kind == ResourceKind::kCubeTexture ||
            record->kind == ResourceKind::kVolumeTexture)
            validating::TextureImpl(static_cast<BaseTexture&>(*record->self)).Orphan();
        // With no device and no list membership, the record keeps no way back to the memory that
        // is about to go.
        record->device = nullptr;
        record->prev = record->next = nullptr;
        record->listed = false;
        record = next;
    }
    m_liveHead = m_liveTail = nullptr;
    // The releases above reach backend objects, so the backend itself goes after them.
    m_backend.reset();
}

// Ownership.

bool ValidatingDevice::CallerIsOwner() const { return CallerThreadId() == m_owner.load(std::memory_order_relaxed); }

// Reads the owner afresh, so if another thread attaches or detaches meanwhile the message tells
// the later state.
void ValidatingDevice::RefuseWrongThread(CallKind kind) {
    Raise(RuleId::kWrongThread, kind, "thread %llu called; %s", static_cast<unsigned long long>(CallerThreadId()),
          m_owner.load(std::memory_order_relaxed) == kNoOwner ? "no thread owns the device" : "another thread owns it");
}

Result ValidatingDevice::AttachThread() {
    // A backend whose context another thread still holds refuses: the
    // device then stays with its owner.
    const Result result = m_backend ? m_backend->AttachThread() : Result::kOk;
    // Ownership changes only after the backend has moved its context to this thread.
    if (result == Result::kOk)
        m_owner.store(CallerThreadId(), std::memory_order_release);
    // This call does not go through Enter, so it adds itself to the call counter.
    ++m_frame.calls;
    m_trace.Record(CallKind::kAttachThread, result);
    if (m_hasDeferred.load(std::memory_order_acquire))
        DestroyDeferred();
    return result;
}

Result ValidatingDevice::DetachThread() {
    if (!Enter(CallKind::kDetachThread))
        return Result::kInvalidCall;
    // The backend lets go of its context while this thread is still the owner.
    const Result result = m_backend ? m_backend->DetachThread() : Result::kOk;
    // Recorded before ownership is given up: after that another thread may attach and write to the
    // same trace.
    m_trace.Record(CallKind::kDetachThread, result);
    // A failed exchange writes the value it found into its first argument, so that has to be a
    // local. The exchange clears the owner only if it is still this thread.
    uint64_t me = CallerThreadId();
    m_owner.compare_exchange_strong(me, kNoOwner, std::memory_order_acq_rel);
    return result;
}

// Rules.

void ValidatingDevice::CountRule(RuleId rule) {
    // Atomic because rules can be broken from threads that don't own the device; EndFrame collects
    // the counts.
    m_frameRules[static_cast<uint32_t>(rule)].fetch_add(1, std::memory_order_relaxed);
}

// Counts the broken rule and then answers by severity: a warning is kOk, so the call it concerns
// goes on, while an error is kInvalidCall. Callers therefore have to use the returned value and
// not assume a refusal. Messages beyond 511 characters are cut.
Result ValidatingDevice::Raise(RuleId rule, CallKind kind, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    CountRule(rule);
    if (GetRuleSeverity(rule) == RuleSeverity::kWarning) {
        // Warning rules are numbered from kNoOverwriteManaged, which gets bit 1, the next rule 2,
        // the one after 4. A new warning rule must lie within the 32 values starting there.
        // fetch_or answers the earlier mask, so of several threads raising one rule only the first
        // logs it.
        const uint32_t bit = 1u << (static_cast<uint32_t>(rule) - static_cast<uint32_t>(RuleId::kNoOverwriteManaged));
        if ((m_loggedWarnings.fetch_or(bit, std::memory_order_relaxed) & bit) == 0)
            Trace::Printf(TT_Render, TL_Warning, "gfx: %s [%s]: %s (further ones are counted only)", CallKindName(kind),
                          RuleIdName(rule), text);
        return Result::kOk;
    }
    Trace::Printf(TT_Render, TL_Error, "gfx: %s refused [%s]: %s", CallKindName(kind), RuleIdName(rule), text);
    // Under strict checks the assertion handler's answer decides whether to stop; otherwise the
    // call is just refused.
    if (m_strict && AssertFailed(RuleIdName(rule), text, __FILE__, __LINE__))
        AssertStop();
    return Result::kInvalidCall;
}

// Objects.

void ValidatingDevice::Register(ObjectRecord& record, const char* debugName) {
    // The serial comes first, since the trace label below is filed under it. Joining at the tail
    // keeps the list in creation order, which is also the order of the reports.
    record.serial = NextSerial();
    record.SetName(debugName);
    record.listed = true;
    record.prev = m_liveTail;
    record.next = nullptr;
    if (m_liveTail != nullptr)
        m_liveTail->next = &record;
    else
        m_liveHead = &record;
    m_liveTail = &record;
    // Destroy subtracts record.bytes from this same entry, so kind, pool and bytes must not change
    // while the record is listed.
    LiveCount& live = m_live[static_cast<uint32_t>(record.kind)][static_cast<uint32_t>(record.pool)];
    ++live.objects;
    live.bytes += record.bytes;
    ++m_frame.creations[static_cast<uint32_t>(record.kind)];
    m_trace.SetLabel(record.serial, record.kind, debugName);
}

// Destroys at once on the owner's thread or during the device's destruction. On any other thread
// the object is queued, because the bindings, the live list and the frame counters are changed
// without a lock.
void ValidatingDevice::OnLastRelease(ObjectRecord& record) {
    if (m_destroying || CallerIsOwner()) {
        Destroy(record);
        return;
    }
    // Described before it is queued: once in the queue, the owner may destroy it at any moment.
    char text[256];
    DescribeObject(record, text, sizeof text);
    Raise(RuleId::kReleaseOffThread, CallKind::kDestroy, "%s released off the owner thread; destroyed at its next call",
          text);
    {
        std::lock_guard<std::mutex> lock(m_deferredMutex);
        m_deferred.PushBack(&record);
    }
    // Set after the object is in the queue, so a thread that sees the flag finds the object. If
    // the owner drains the queue in between, the flag costs one empty pass.
    m_hasDeferred.store(true, std::memory_order_release);
}

void ValidatingDevice::DestroyDeferred() {
    // The queue is copied out under the lock and destroyed after it is let go, so other threads
    // can go on queueing while backend objects are being released.
    Array<ObjectRecord*> doomed(kMEMTAG_Graphics);
    {
        std::lock_guard<std::mutex> lock(m_deferredMutex);
        for (ObjectRecord* record : m_deferred)
            doomed.PushBack(record);
        m_deferred.ClearKeepStorage();
        // Cleared under the same lock as the queue; an object pushed later sets it again.
        m_hasDeferred.store(false, std::memory_order_release);
    }
    for (ObjectRecord* record : doomed)
        Destroy(*record);
}

// Undoes a creation in a fixed order: bindings, live list and counts, the back buffer pointer, the
// backend's reference, and the record last, as nothing may read it once its destroy function has
// run.
void ValidatingDevice::Destroy(ObjectRecord& record) {
    Unbind(record.self);
    // Records that never joined the list have no links or counts to take back.
    if (record.listed) {
        // A missing neighbour means the record was the head or the tail, so that end of the list
        // moves instead. For a sole object both ends become null.
        if (record.prev != nullptr)
            record.prev->next = record.next;
        else
            m_liveHead = record.next;
        if (record.next != nullptr)
            record.next->prev = record.prev;
        else
            m_liveTail = record.prev;
        LiveCount& live = m_live[static_cast<uint32_t>(record.kind)][static_cast<uint32_t>(record.pool)];
        --live.objects;
        live.bytes -= record.bytes;
        ++m_frame.releases[static_cast<uint32_t>(record.kind)];
        m_trace.Record(CallKind::kDestroy, Result::kOk, record.serial);
    }
    // Lets GetBackBuffer and ResetState see that there is none, instead of following a pointer to
    // a destroyed object.
    if (m_backBuffer != nullptr && &m_backBuffer->Record() == &record)
        m_backBuffer = nullptr;
    if (record.backend != nullptr)
        record.backend->Release();
    record.destroy(record);
}

// Clears each place in the state that points at the object, so later calls don't find a dead
// pointer. Slots are set to null without a Release: a binding holds no counted reference.
void ValidatingDevice::Unbind(Resource* object) {
    DeviceState& s = m_state;
    for (BaseTexture*& texture : s.textures)
        if (texture == object)
            texture = nullptr;
    if (s.vertexShader == object)
        s.vertexShader = nullptr;
    if (s.pixelShader == object)
        s.pixelShader = nullptr;
    if (s.declaration == object)
        s.declaration = nullptr;
    if (s.indices == object)
        s.indices = nullptr;
    for (StreamState& stream : s.streams)
        if (stream.buffer == object)
            stream.buffer = nullptr;
    // A texture takes its level surfaces with it.
    auto boundTo = [object](Surface* surface) {
        // With a texture's level 0 bound as target 0, destroying the texture matches through
        // Container and empties the target as well.
        return surface != nullptr && (surface == object || surface->Container() == object);
    };
    for (Surface*& target : s.targets)
        if (boundTo(target))
            target = nullptr;
    if (boundTo(s.depthStencil))
        s.depthStencil = nullptr;
}

// Answers null both for a null object and for one made by another device, so callers test once.
// The const_cast lets calls that take const objects reach the record.
ObjectRecord* ValidatingDevice::Own(const Resource* object) const {
    if (object == nullptr || object->Creator() != this)
        return nullptr;
    return &validating::RecordOf(const_cast<Resource&>(*object));
}

// Leaves out the back buffer while only the device holds it, so 0 means that the program has let
// go of its objects.
uint32_t ValidatingDevice::LiveResourceCount() const {
    uint32_t count = 0;
    for (const ObjectRecord* record = m_liveHead; record != nullptr; record = record->next)
        count += !HeldByDeviceAlone(*record);
    return count;
}

// Writes nothing when the count is 0; otherwise the heading is followed by the number and one line
// per object, oldest first, skipping what the count skipped.
uint32_t ValidatingDevice::ReportLiveResources(const char* heading) const {
    const uint32_t count = LiveResourceCount();
    if (count == 0)
        return 0;
    Trace::Printf(TT_Render, TL_Error, "%s %u", heading, count);
    for (const ObjectRecord* record = m_liveHead; record != nullptr; record = record->next) {
        if (HeldByDeviceAlone(*record))
            continue;
        char text[256];
        DescribeObject(*record, text, sizeof text);
        Trace::Printf(TT_Render, TL_Error, "gfx:   %s", text);
    }
    return count;
}

LiveCount ValidatingDevice::Live(ResourceKind kind, Pool pool) const {
    const auto k = static_cast<uint32_t>(kind);
    const auto p = static_cast<uint32_t>(pool);
    // A kind or pool outside the table answers zero counts instead of reading past it.
    return k < kResourceKindCount && p < kPoolCount ? m_live[k][p] : LiveCount{};
}

// Sums the table as it stands, so the device's own back buffer is included, unlike in
// LiveResourceCount.
LiveCount ValidatingDevice::LiveTotal() const {
    LiveCount total;
    for (const auto& kind : m_live)
        for (const LiveCount& pool : kind) {
            total.objects += pool.objects;
            total.bytes += pool.bytes;
        }
    return total;
}

// Counters.

DeviceCounters ValidatingDevice::CurrentFrameCounters() const {
    // During a frame the rule counts live only in the atomics, so they are filled into the copy
    // here.
    DeviceCounters counters = m_frame;
    for (uint32_t i = 0; i < kRuleCount; ++i)
        counters.rules[i] = m_frameRules[i].load(std::memory_order_relaxed);
    return counters;
}

DeviceCounters ValidatingDevice::TotalCounters() const {
    // m_total holds finished frames only; the running one is added to the copy, not to the total.
    DeviceCounters counters = m_total;
    counters.Add(CurrentFrameCounters());
    return counters;
}

void ValidatingDevice::EndFrame() {
    // The exchange reads and clears in one step, so a rule broken on another thread at this moment
    // counts in this frame or the next, never in neither. It runs before the copies below, which
    // need the rule counts in m_frame.
    for (uint32_t i = 0; i < kRuleCount; ++i)
        m_frame.rules[i] = m_frameRules[i].exchange(0, std::memory_order_relaxed);
    m_lastFrame = m_frame;
    m_total.Add(m_frame);
    m_frame = DeviceCounters();
}

// The back buffer and the state a device starts from.

bool ValidatingDevice::MakeBackBuffer() {
    // The parameters' size and format apply only when the backend offers no back buffer; otherwise
    // its own description replaces them, so the wrapper matches the real surface.
    uint32_t width = m_params.backBufferWidth;
    uint32_t height = m_params.backBufferHeight;
    Format format = m_params.backBufferFormat;
    Surface* backend = nullptr;
    if (m_backend && m_backend->GetBackBuffer(&backend) == Result::kOk && backend != nullptr) {
        const SurfaceDesc desc = backend->GetDesc();
        width = desc.width;
        height = desc.height;
        format = desc.format;
    }
    auto* surface = validating::MakeObject<SurfaceObject>(kMEMTAG_RenderTarget, *this, format, kUsageRenderTarget,
                                                          width, height, 1u);
    // Nothing is registered yet, so the object is destroyed directly and the reference from the
    // backend's GetBackBuffer is given back. m_backBuffer is left as it was.
    if (surface == nullptr || !surface->Allocate()) {
        Trace::Printf(TT_Render, TL_Error, "gfx: no memory for a back buffer of %ux%u", width, height);
        if (surface != nullptr)
            surface->Record().destroy(surface->Record());
        if (backend != nullptr)
            backend->Release();
        return false;
    }
    surface->Record().backend = backend;
    // Marks the reference as the device's own, which keeps the buffer out of leak reports and
    // reset survivors until someone else holds it too.
    surface->Record().deviceOwned = true;
    Register(surface->Record(), "BackBuffer");
    // Takes over the reference from creation, so there is no AddRef; Reset and the destructor
    // release it.
    m_backBuffer = surface;
    return true;
}

// Starts from an empty DeviceState, which drops all bindings, and then fills in what does not
// default to zero or null.
void ValidatingDevice::ResetState() {
    DeviceState& s = m_state;
    s = DeviceState();
    // The state arrays are indexed by slot, not by the state's own value, so each slot is mapped
    // back to its state to look up the default.
    for (uint32_t slot = 0; slot < kRenderStateCount; ++slot)
        s.renderStates[slot] = RenderStateDefault(RenderStateOfSlot(slot));
    for (auto& sampler : s.samplerStates)
        for (uint32_t slot = 0; slot < kSamplerStateCount; ++slot)
            sampler[slot] = SamplerStateDefault(SamplerStateOfSlot(slot));
    s.targets[0] = m_backBuffer;
    // Viewport and scissor cover the whole back buffer: 1280 by 720 gives a viewport of 0, 0,
    // 1280, 720 with depth 0 to 1. Without a buffer they keep the values of an empty state.
    if (m_backBuffer != nullptr) {
        const SurfaceDesc desc = m_backBuffer->GetDesc();
        s.viewport = {0, 0, desc.width, desc.height, 0.0f, 1.0f};
        s.scissor = {0, 0, static_cast<int32_t>(desc.width), static_cast<int32_t>(desc.height)};
    }
    // SetPresentInterval changes only the state, so a reset returns to the interval of the
    // parameters.
    s.interval = m_params.interval;
}

// Frames, loss and reset.

Result ValidatingDevice::BeginScene() {
    if (!Enter(CallKind::kBeginScene))
        return Result::kInvalidCall;
    Result result = Result::kOk;
    if (m_state.inScene)
        result = Raise(RuleId::kNestedScene, CallKind::kBeginScene, "a scene is open already");
    else if (m_backend)
        result = m_backend->BeginScene();
    // The scene counts as open only if the backend opened it too; a failed call leaves the flag
    // and the counter alone.
    if (result == Result::kOk) {
        m_state.inScene = true;
        ++m_frame.scenes;
    }
    m_trace.Record(CallKind::kBeginScene, result);
    return result;
}

Result ValidatingDevice::EndScene() {
    if (!Enter(CallKind::kEndScene))
        return Result::kInvalidCall;
    Result result = Result::kOk;
    if (!m_state.inScene)
        result = Raise(RuleId::kOutsideScene, CallKind::kEndScene, "no scene is open");
    else if (m_backend)
        result = m_backend->EndScene();
    // If the backend fails, the scene stays open and EndScene can be called again.
    if (result == Result::kOk)
        m_state.inScene = false;
    m_trace.Record(CallKind::kEndScene, result);
    return result;
}

Result ValidatingDevice::Present() {
    if (!Enter(CallKind::kPresent))
        return Result::kInvalidCall;
    Result result = Result::kOk;
    // While a loss is simulated the backend is not asked to present.
    if (m_lost) {
        result = Result::kDeviceLost;
        ++m_frame.presentsLost;
    } else if (m_backend) {
        result = m_backend->Present();
    }
    ++m_frame.presents;
    m_trace.Record(CallKind::kPresent, result);
    // Ends the frame even when presenting failed, and after the trace entry and the counters
    // above, so this call belongs to the frame it closes.
    EndFrame();
    return result;
}

// Simulates a lost device. With lostAnswers at 2, two calls to TestCooperativeLevel answer
// kDeviceLost and later ones kDeviceNotReset, until a reset succeeds. Reset draws on the same
// count.
void ValidatingDevice::InjectLost(uint32_t lostAnswers) {
    m_lost = true;
    m_lostAnswersLeft = lostAnswers;
}

// Makes this many resets fail with kDeviceLost. Only resets that pass the argument, scene and
// survivor checks use one up, and a simulated loss must run out of lost answers first.
void ValidatingDevice::InjectResetFailures(uint32_t count) { m_resetFailuresLeft = count; }

Result ValidatingDevice::TestCooperativeLevel() {
    if (!Enter(CallKind::kTestCooperativeLevel))
        return Result::kInvalidCall;
    Result result = Result::kOk;
    // The simulated loss takes precedence, so the backend's own answer is heard only when none is
    // in force.
    if (m_lost && m_lostAnswersLeft > 0) {
        --m_lostAnswersLeft;
        result = Result::kDeviceLost;
        ++m_frame.cooperativeLost;
    } else if (m_lost) {
        result = Result::kDeviceNotReset;
        ++m_frame.cooperativeNotReset;
    } else if (m_backend) {
        result = m_backend->TestCooperativeLevel();
    }
    m_trace.Record(CallKind::kTestCooperativeLevel, result);
    return result;
}

// Works in two stages. The first only checks and can refuse with the bindings and back buffer
// untouched; the second lets go of the back buffer, resets the backend and builds the buffer and
// the default state anew.
Result ValidatingDevice::Reset(const PresentParams& params) {
    if (!Enter(CallKind::kReset))
        return Result::kInvalidCall;
    PresentParams resolved;
    Result result = Result::kOk;
    uint32_t survivors = 0;
    char names[512] = {};
    for (const ObjectRecord* record = m_liveHead; record != nullptr; record = record->next) {
        // Only default-pool objects block a reset. The back buffer is exempt while the device
        // alone holds it, since it is released below; a reference from GetBackBuffer makes it a
        // survivor.
        if (record->pool != Pool::kDefault || HeldByDeviceAlone(*record))
            continue;
        // The increment runs for each survivor, the description only for the first eight: ten
        // survivors give eight descriptions, a count of 10 and a closing "; ...".
        if (survivors++ < kMaxSurvivorsNamed) {
            char text[256];
            DescribeObject(*record, text, sizeof text);
            // Appends at the current end with the space that is left, so an overlong list is cut
            // and stays terminated.
            const size_t used = std::strlen(names);
            std::snprintf(names + used, sizeof names - used, "%s%s", used != 0 ? "; " : "", text);
        }
    }
    if (const char* reason = CheckPresentParams(m_adapter, params, resolved)) {
        result = Raise(RuleId::kBadArgument, CallKind::kReset, "%s", reason);
    } else if (m_state.inScene) {
        result = Raise(RuleId::kBadArgument, CallKind::kReset, "a reset inside a scene");
    } else if (survivors != 0) {
        result = Raise(RuleId::kResetSurvivors, CallKind::kReset, "%u default-pool objects alive: %s%s", survivors,
                       names, survivors > kMaxSurvivorsNamed ? "; ..." : "");
    } else if (m_lost && m_lostAnswersLeft > 0) {
        // Still in the lost phase: a reset attempt uses up one lost answer, just as
        // TestCooperativeLevel does.
        --m_lostAnswersLeft;
        result = Result::kDeviceLost;
    } else if (m_resetFailuresLeft > 0) {
        --m_resetFailuresLeft;
        // A failed reset leaves the device lost, so it has to be reset again before it can
        // present.
        m_lost = true;
        result = Result::kDeviceLost;
    }
    if (result == Result::kOk) {
        // The backend refuses a reset while anything holds its back buffer,
        // the wrapper of it included.
        if (SurfaceObject* backBuffer = m_backBuffer)
            backBuffer->Release();
        if (m_backend)
            result = m_backend->Reset(params);
        // The new parameters are kept only once the backend has accepted them; after a refusal the
        // next back buffer falls back on the old ones.
        if (result == Result::kOk)
            m_params = resolved;
        // MakeBackBuffer has to stand first in the condition: the old wrapper is gone, so a new
        // one is needed even when the backend's reset failed, and the other order would skip it.
        // An earlier error is not overwritten.
        if (!MakeBackBuffer() && result == Result::kOk)
            result = Result::kOutOfMemory;
        // Needed after a failure too, because releasing the old back buffer emptied target 0.
        ResetState();
    }
    if (result == Result::kOk) {
        // A successful reset ends a simulated loss and discards any lost answers left.
        m_lost = false;
        m_lostAnswersLeft = 0;
        ++m_frame.resets;
    } else {
        ++m_frame.resetsFailed;
    }
    m_trace.Record(CallKind::kReset, result, resolved.backBufferWidth, resolved.backBufferHeight);
    return result;
}

// Takes effect without a reset. The parameters are not changed, so the next reset brings their
// interval back.
Result ValidatingDevice::SetPresentInterval(PresentInterval interval) {
    if (!Enter(CallKind::kSetPresentInterval))
        return Result::kInvalidCall;
    Result result = Result::kOk;
    if (interval != PresentInterval::kOne && interval != PresentInterval::kImmediate)
        result = Raise(RuleId::kBadArgument, CallKind::kSetPresentInterval, "the interval is one or immediate");
    else if (m_backend)
        result = m_backend->SetPresentInterval(interval);
    if (result == Result::kOk)
        m_state.interval = interval;
    m_trace.Record(CallKind::kSetPresentInterval, result, static_cast<uint32_t>(interval));
    return result;
}

// Hands out a counted reference that the caller must release; while it is held, Reset refuses with
// the back buffer among the survivors.
Result ValidatingDevice::GetBackBuffer(Surface** out) {
    if (!Enter(CallKind::kGetBackBuffer))
        return Result::kInvalidCall;
    Result result = Result::kOk;
    if (out == nullptr)
        result = Raise(RuleId::kBadArgument, CallKind::kGetBackBuffer, "no output");
    else if (m_backBuffer == nullptr)
        result = Raise(RuleId::kBadArgument, CallKind::kGetBackBuffer, "the device has no back buffer");
    if (result == Result::kOk) {
        m_backBuffer->AddRef();
        *out = m_backBuffer;
    } else if (out != nullptr) {
        *out = nullptr;
    }
    // The serial is read only on success, since m_backBuffer may be null otherwise.
    m_trace.Record(CallKind::kGetBackBuffer, result, result == Result::kOk ? m_backBuffer->Record().serial : 0);
    return result;
}

// Checks and completes the parameters before building anything. The backend is owned from the call
// on, so it is destroyed along with the parameter or the device when creation fails.
std::unique_ptr<ValidatingDevice> CreateValidatingDevice(const AdapterDescription& adapter,
                                                         std::unique_ptr<Device> backend, const PresentParams& params) {
    PresentParams resolved;
    if (const char* reason = CheckPresentParams(adapter, params, resolved)) {
        Trace::Printf(TT_Render, TL_Error, "gfx: device creation refused: %s", reason);
        return nullptr;
    }
    std::unique_ptr<ValidatingDevice> device(new ValidatingDevice(adapter, std::move(backend), resolved));
    // A constructor can't answer a failure, so a missing back buffer is the sign of one; returning
    // here destroys the half-made device.
    if (device->m_backBuffer == nullptr)
        return nullptr;
    return device;
}

}  // namespace Yx::gfx
