// The display adapters of the process: their identifier texts, display
// modes, capability records and format tables, and device creation checked
// against them. A headless machine or a test describes its adapter itself,
// so that capability gates and mode snapping can be run both ways.
//
// Threading: an Adapter is read-only after it is set up; any thread may
// query it.
#pragma once
#include <cstdint>
#include <memory>

#include "core/array.h"
#include "core/string.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_types.h"

namespace Yx::gfx {

// Bits of a format-table entry: what the adapter can make of the format.
inline constexpr uint32_t kSupportTexture = 0x1;
inline constexpr uint32_t kSupportCubeTexture = 0x2;
inline constexpr uint32_t kSupportVolumeTexture = 0x4;
inline constexpr uint32_t kSupportRenderTarget = 0x8;  // 2D and cube colour targets
inline constexpr uint32_t kSupportDepthStencil = 0x10;
inline constexpr uint32_t kSupportDynamic = 0x20;
inline constexpr uint32_t kSupportDisplay = 0x40;  // a display mode and back-buffer format

struct AdapterCaps {
    uint8_t vertexShaderMajor = 3;
    uint8_t vertexShaderMinor = 0;
    uint8_t pixelShaderMajor = 3;
    uint8_t pixelShaderMinor = 0;
    bool independentWriteMasks = true;
    bool twoSidedStencil = true;
    uint32_t simultaneousTargets = kMaxColourTargets;
    uint32_t vertexFloatRegisters = kVertexFloatRegisters;
    uint32_t pixelFloatRegisters = kPixelFloatRegisters;
    uint32_t intRegisters = kIntRegisters;
    uint32_t boolRegisters = kBoolRegisters;
    uint32_t maxTextureSide = kMaxTextureSide;
    uint32_t maxAnisotropy = 16;
};

// One adapter. Constructed, it describes a capable one: shader model 3,
// every capability above, every format in the table, the modes 640x480,
// 1280x720 and 1920x1080 at 60 Hz in X8R8G8B8, and 1280x720 as the current
// display mode.
struct AdapterDescription {
    AdapterDescription();

    String identifier;
    Array<DisplayMode> modes;  // in enumeration order; may be empty
    DisplayMode currentMode;
    AdapterCaps caps;
    uint32_t formatSupport[kFormatCount];  // kSupport* bits by format
};

class Adapter {
public:
    // One adapter of the default description.
    Adapter();
    explicit Adapter(const AdapterDescription& description);
    void AddAdapter(const AdapterDescription& description);

    uint32_t AdapterCount() const { return m_adapters.Count(); }
    // Null for an ordinal past the count.
    const AdapterDescription* Description(uint32_t ordinal) const;
    // "" past the count.
    const char* Identifier(uint32_t ordinal) const;
    // The modes of one format, in enumeration order.
    uint32_t ModeCount(uint32_t ordinal, Format format) const;
    bool EnumMode(uint32_t ordinal, Format format, uint32_t index, DisplayMode* out) const;
    bool CurrentDisplayMode(uint32_t ordinal, DisplayMode* out) const;
    bool GetCaps(uint32_t ordinal, AdapterCaps* out) const;
    // Whether a device on a display of adapterFormat can make a resource of
    // kind (a texture kind, or kSurface) in format with usage (kUsage* bits).
    bool CheckDeviceFormat(uint32_t ordinal, Format adapterFormat, uint32_t usage, ResourceKind kind,
                           Format format) const;

private:
    Array<AdapterDescription> m_adapters;
};

// The checks of device creation and reset: a display format that the table
// allows as a back buffer, one to three back buffers, sides up to
// kMaxTextureSide (0 takes the current mode's), refresh 0 when windowed, and
// in full-screen presentation a size of the mode list when it has modes.
// Answers null, with the sizes resolved in resolved, or the reason.
const char* CheckPresentParams(const AdapterDescription& adapter, const PresentParams& params, PresentParams& resolved);

// Whether a resource can be made: the format table's bits for its kind and
// usage, render-target and depth usage only in the default pool, depth
// usage only for depth formats, dynamic usage not in the managed pool.
// Answers null or the reason.
const char* CheckResourceFormat(const AdapterDescription& adapter, ResourceKind kind, uint32_t usage, Format format,
                                Pool pool);

// Creates the device of adapter `ordinal`: one of the two vertex-processing
// behaviour bits is required, and the parameters must pass
// CheckPresentParams. The device is a validating device (nothing draws
// pixels yet). Answers kInvalidCall (logged) and leaves out empty otherwise.
Result CreateDevice(const Adapter& adapter, uint32_t ordinal, const PresentParams& params, uint32_t behaviour,
                    std::unique_ptr<Device>* out);

}  // namespace Yx::gfx
