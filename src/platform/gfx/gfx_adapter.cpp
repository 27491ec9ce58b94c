/*
 * Holds the descriptions of the adapters a validating device can stand for, answers queries about
 * them by ordinal, and decides which resources and presentation settings an adapter accepts. The
 * queries look an adapter up through Description and fail quietly when there is none.
 * CheckResourceFormat and CheckPresentParams answer null for acceptance or the text of the first
 * rule broken. CreateDevice runs the presentation check, logs its reason on refusal, and otherwise
 * builds the device from the chosen description.
 */
#include "platform/gfx/gfx_adapter.h"

#include "core/trace.h"
#include "platform/gfx/gfx_format.h"
#include "platform/gfx/validating_device.h"

namespace Yx::gfx {
namespace {

// Plain colour formats serve every texture kind but not as render targets; kTargetSupport adds
// that.
constexpr uint32_t kColourSupport = kSupportTexture | kSupportCubeTexture | kSupportVolumeTexture | kSupportDynamic;
constexpr uint32_t kTargetSupport = kColourSupport | kSupportRenderTarget;
// Block formats have neither the volume nor the render-target bit, so by the default table a DXT1
// volume texture is refused.
constexpr uint32_t kBlockSupport = kSupportTexture | kSupportCubeTexture | kSupportDynamic;

// The default adapter's table, by format.
constexpr uint32_t kDefaultSupport[kFormatCount] = {
    0,                                 // unknown
    kTargetSupport | kSupportDisplay,  // A8R8G8B8
    kTargetSupport | kSupportDisplay,  // X8R8G8B8
    kTargetSupport,                    // A4R4G4B4
    kTargetSupport,                    // A1R5G5B5
    kTargetSupport,                    // X1R5G5B5
    kTargetSupport,                    // R5G6B5
    kTargetSupport,                    // A16B16G16R16
    kColourSupport,                    // A8
    kColourSupport,                    // L8
    kBlockSupport,                     // DXT1
    kBlockSupport,                     // DXT3
    kBlockSupport,                     // DXT5
    kColourSupport,                    // Q8W8V8U8
    kColourSupport,                    // X8L8V8U8
    kColourSupport,                    // V16U16
    kColourSupport,                    // L16
    kTargetSupport,                    // R16F
    kTargetSupport,                    // G16R16F
    kTargetSupport,                    // A16B16G16R16F
    kTargetSupport,                    // R32F
    kTargetSupport,                    // A32B32G32R32F
    kTargetSupport,                    // A2R10G10B10
    kSupportDepthStencil,              // D24X8
    kSupportDepthStencil,              // D24S8
    kSupportDepthStencil,              // D24FS8
    0,                                 // INDEX16
    0,                                 // INDEX32
};

// All modes share one format, so by default ModeCount answers 3 for X8R8G8B8 and 0 for any other,
// A8R8G8B8 included, though that one has the display bit too.
constexpr DisplayMode kDefaultModes[] = {
    {640, 480, 60, Format::kX8R8G8B8},
    {1280, 720, 60, Format::kX8R8G8B8},
    {1920, 1080, 60, Format::kX8R8G8B8},
};

// The refusal text in CheckPresentParams spells this number out, so the two change together.
constexpr uint32_t kMaxBackBuffers = 3;

// Surfaces share the texture bit. Kinds without a bit of their own give 0, which
// CheckResourceFormat refuses when no usage adds another.
uint32_t KindSupportBit(ResourceKind kind) {
    switch (kind) {
        case ResourceKind::kTexture:
        case ResourceKind::kSurface:
            return kSupportTexture;
        case ResourceKind::kCubeTexture:
            return kSupportCubeTexture;
        case ResourceKind::kVolumeTexture:
            return kSupportVolumeTexture;
        default:
            return 0;
    }
}

}  // namespace

AdapterDescription::AdapterDescription()
    : identifier("Validating device", -1, kMEMTAG_Graphics), modes(kMEMTAG_Graphics) {
    for (const DisplayMode& mode : kDefaultModes)
        modes.PushBack(mode);
    // The 1280 x 720 mode, which also fills in a back-buffer side given as 0.
    currentMode = kDefaultModes[1];
    for (uint32_t i = 0; i < kFormatCount; ++i)
        formatSupport[i] = kDefaultSupport[i];
}

Adapter::Adapter() : m_adapters(kMEMTAG_Graphics) { m_adapters.PushBack(AdapterDescription()); }

Adapter::Adapter(const AdapterDescription& description) : m_adapters(kMEMTAG_Graphics) {
    m_adapters.PushBack(description);
}

void Adapter::AddAdapter(const AdapterDescription& description) { m_adapters.PushBack(description); }

// Answers the stored entry itself, not a copy, or null past the end; ordinals follow the order in
// which adapters were added.
const AdapterDescription* Adapter::Description(uint32_t ordinal) const {
    return ordinal < m_adapters.Count() ? &m_adapters[ordinal] : nullptr;
}

// An unknown ordinal gives an empty string rather than null, so the result can be printed
// unchecked.
const char* Adapter::Identifier(uint32_t ordinal) const {
    const AdapterDescription* adapter = Description(ordinal);
    return adapter != nullptr ? adapter->identifier.CStr() : "";
}

uint32_t Adapter::ModeCount(uint32_t ordinal, Format format) const {
    const AdapterDescription* adapter = Description(ordinal);
    uint32_t count = 0;
    // The comparison adds 1 for each mode of the format and 0 for the others.
    if (adapter != nullptr)
        for (const DisplayMode& mode : adapter->modes)
            count += mode.format == format;
    return count;
}

bool Adapter::EnumMode(uint32_t ordinal, Format format, uint32_t index, DisplayMode* out) const {
    const AdapterDescription* adapter = Description(ordinal);
    if (adapter == nullptr || out == nullptr)
        return false;
    for (const DisplayMode& mode : adapter->modes) {
        if (mode.format != format)
            continue;
        // index counts only modes of the asked format, since others are skipped before it is
        // decreased. Indices from 0 to ModeCount - 1 succeed; past them the answer is false and
        // out is left as it was.
        if (index == 0) {
            *out = mode;
            return true;
        }
        --index;
    }
    return false;
}

bool Adapter::CurrentDisplayMode(uint32_t ordinal, DisplayMode* out) const {
    const AdapterDescription* adapter = Description(ordinal);
    if (adapter == nullptr || out == nullptr)
        return false;
    *out = adapter->currentMode;
    return true;
}

bool Adapter::GetCaps(uint32_t ordinal, AdapterCaps* out) const {
    const AdapterDescription* adapter = Description(ordinal);
    if (adapter == nullptr || out == nullptr)
        return false;
    *out = adapter->caps;
    return true;
}

bool Adapter::CheckDeviceFormat(uint32_t ordinal, Format adapterFormat, uint32_t usage, ResourceKind kind,
                                Format format) const {
    const AdapterDescription* adapter = Description(ordinal);
    // The range test comes first because the value then indexes formatSupport.
    if (adapter == nullptr || static_cast<uint32_t>(adapterFormat) >= kFormatCount ||
        (adapter->formatSupport[static_cast<uint32_t>(adapterFormat)] & kSupportDisplay) == 0)
        return false;
    // The query names no pool, so one is chosen by usage: targets and depth surfaces must be in
    // the default pool, and CheckResourceFormat would refuse them in the managed one.
    const Pool pool = (usage & (kUsageRenderTarget | kUsageDepthStencil)) != 0 ? Pool::kDefault : Pool::kManaged;
    return CheckResourceFormat(*adapter, kind, usage, format, pool) == nullptr;
}

// The tests run from the arguments themselves to their combinations and last to the adapter's
// table, so a reason about the adapter means the request was well formed.
const char* CheckResourceFormat(const AdapterDescription& adapter, ResourceKind kind, uint32_t usage, Format format,
                                Pool pool) {
    const auto index = static_cast<uint32_t>(format);
    if (index >= kFormatCount)
        return "the format is not one of the layer's";
    if ((usage & ~(kUsageRenderTarget | kUsageDepthStencil | kUsageDynamic | kUsageWriteOnly)) != 0)
        return "unknown usage bits";
    if (pool != Pool::kDefault && pool != Pool::kManaged && pool != Pool::kSystemMem)
        return "not a pool";
    const bool depth = (usage & kUsageDepthStencil) != 0;
    const bool target = (usage & kUsageRenderTarget) != 0;
    if ((depth || target) && pool != Pool::kDefault)
        return "render targets and depth surfaces live in the default pool";
    if (depth && target)
        return "a surface is a colour target or a depth surface, not both";
    if ((usage & kUsageDynamic) && pool == Pool::kManaged)
        return "dynamic resources are not managed";
    // Depth usage replaces the kind's bit instead of adding to it, because depth formats in the
    // default table carry only kSupportDepthStencil. A render-target cube texture needs the cube
    // and target bits together: A8R8G8B8 has both, while L8 lacks the second.
    uint32_t needed = depth ? kSupportDepthStencil : KindSupportBit(kind);
    if (target)
        needed |= kSupportRenderTarget;
    if (usage & kUsageDynamic)
        needed |= kSupportDynamic;
    if (depth && kind != ResourceKind::kSurface)
        return "depth formats make depth-stencil surfaces only";
    // With nothing needed the mask test would hold for any format, so 0 is refused on its own.
    if (needed == 0 || (adapter.formatSupport[index] & needed) != needed)
        return "the adapter does not support the format for this use";
    return nullptr;
}

// resolved is overwritten even on refusal; only after a null answer are its sizes settled.
const char* CheckPresentParams(const AdapterDescription& adapter, const PresentParams& params,
                               PresentParams& resolved) {
    resolved = params;
    const auto format = static_cast<uint32_t>(params.backBufferFormat);
    // A back buffer is both shown and drawn to, so both bits are needed; in the default table only
    // A8R8G8B8 and X8R8G8B8 have them.
    if (format >= kFormatCount || (adapter.formatSupport[format] & kSupportDisplay) == 0 ||
        (adapter.formatSupport[format] & kSupportRenderTarget) == 0)
        return "the back-buffer format is not a display format";
    if (params.backBufferCount < 1 || params.backBufferCount > kMaxBackBuffers)
        return "one to three back buffers";
    if (params.swapEffect != SwapEffect::kDiscard && params.swapEffect != SwapEffect::kFlip &&
        params.swapEffect != SwapEffect::kCopy)
        return "not a swap effect";
    if (params.interval != PresentInterval::kDefault && params.interval != PresentInterval::kOne &&
        params.interval != PresentInterval::kImmediate)
        return "not a presentation interval";
    if (params.windowed && params.refreshRate != 0)
        return "a windowed device has no refresh rate";
    // Each side is filled in alone: 0 x 600 on a 1280 x 720 desktop becomes 1280 x 600.
    if (resolved.backBufferWidth == 0)
        resolved.backBufferWidth = adapter.currentMode.width;
    if (resolved.backBufferHeight == 0)
        resolved.backBufferHeight = adapter.currentMode.height;
    // Tested after the filling in, since a caller's own description may have a current mode with a
    // side of 0 or beyond the limit.
    if (resolved.backBufferWidth == 0 || resolved.backBufferHeight == 0 || resolved.backBufferWidth > kMaxTextureSide ||
        resolved.backBufferHeight > kMaxTextureSide)
        return "a back-buffer side is 0 or above 16384";
    // Only the size is compared, not the mode's format or refresh rate. The 1280 x 600 above
    // passes in a window but is refused full screen by the default list, while an adapter with an
    // empty list takes any size.
    if (!params.windowed && !adapter.modes.IsEmpty()) {
        bool listed = false;
        for (const DisplayMode& mode : adapter.modes)
            listed |= mode.width == resolved.backBufferWidth && mode.height == resolved.backBufferHeight;
        if (!listed)
            return "full-screen presentation needs a size of the mode list";
    }
    return nullptr;
}

Result CreateDevice(const Adapter& adapter, uint32_t ordinal, const PresentParams& params, uint32_t behaviour,
                    std::unique_ptr<Device>* out) {
    if (out == nullptr)
        return Result::kInvalidCall;
    // Emptied before any check, so every later failure leaves out null, and a device it already
    // held is destroyed even when the new one is refused.
    out->reset();
    const AdapterDescription* description = adapter.Description(ordinal);
    // Exactly one of the two flags must be set: neither or both equals neither constant in the
    // test below. Other behaviour bits are masked off and do not affect the answer.
    const uint32_t processing = behaviour & (kCreateSoftwareVertexProcessing | kCreateHardwareVertexProcessing);
    const char* reason = nullptr;
    PresentParams resolved;
    if (description == nullptr)
        reason = "no adapter of that ordinal";
    else if (processing != kCreateSoftwareVertexProcessing && processing != kCreateHardwareVertexProcessing)
        reason = "one vertex-processing behaviour is needed";
    else
        reason = CheckPresentParams(*description, params, resolved);
    if (reason != nullptr) {
        Trace::Printf(TT_Render, TL_Error, "gfx: CreateDevice refused: %s", reason);
        return Result::kInvalidCall;
    }
    // The device receives params as the caller gave them, sides of 0 included; resolved serves
    // only the check above.
    std::unique_ptr<ValidatingDevice> device = CreateValidatingDevice(*description, nullptr, params);
    // The arguments have passed by now, so a null device is reported as a lack of memory and not
    // as a bad call.
    if (!device)
        return Result::kOutOfMemory;
    *out = std::move(device);
    return Result::kOk;
}

}  // namespace Yx::gfx
