// The validating device's optional call trace: every call with its
// arguments, kept compactly in a buffer and printed on demand one line per
// call in a fixed form:
//   SetRenderState ZFUNC 4
//   DrawIndexedPrimitive TRIANGLELIST 0 0 24 0 12
//   SetTexture 0 White.dds
//   Present -> DEVICELOST
// Objects print as their debug names, or as kind#serial ("Texture#3"); a
// texture's level surface as its texture's label and the level ("Texture#3/0",
// "Cube#4/POSITIVE_X/0"). A call that did not answer kOk ends with its result.
//
// Threading: the device's owner records; read it on the owner too.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/string.h"
#include "platform/gfx/gfx_types.h"

namespace Yx::gfx {

enum class CallKind : uint8_t {
    kAttachThread = 0,
    kDetachThread,
    kCreateVertexBuffer,
    kCreateIndexBuffer,
    kCreateVertexDeclaration,
    kCreateTexture,
    kCreateCubeTexture,
    kCreateVolumeTexture,
    kCreateDepthStencilSurface,
    kCreateVertexShader,
    kCreatePixelShader,
    kGetBackBuffer,
    kGetSurfaceLevel,  // a texture's level (or cube face) as a surface
    kSetRenderTarget,
    kSetDepthStencilSurface,
    kSetViewport,
    kSetScissorRect,
    kClear,
    kStretchRect,
    kSetRenderState,
    kSetTexture,
    kSetSamplerState,
    kSetVertexShader,
    kSetPixelShader,
    kSetVertexShaderConstantF,
    kSetVertexShaderConstantI,
    kSetVertexShaderConstantB,
    kSetPixelShaderConstantF,
    kSetPixelShaderConstantI,
    kSetPixelShaderConstantB,
    kSetVertexDeclaration,
    kSetStreamSource,
    kSetStreamSourceFreq,
    kSetIndices,
    kDrawIndexedPrimitive,
    kDrawPrimitive,
    kBeginScene,
    kEndScene,
    kPresent,
    kReset,
    kTestCooperativeLevel,
    kSetPresentInterval,
    kReadBack,
    kLock,
    kUnlock,
    kLockRect,
    kUnlockRect,
    kLockBox,
    kUnlockBox,
    kDestroy,  // an object destroyed (its last reference gone)
    kCount,
};
static_assert(static_cast<uint32_t>(CallKind::kCount) <= 64, "call kinds are filtered by a 64-bit mask");

const char* CallKindName(CallKind kind);  // "SetRenderState"

// Filters: a bit per call kind.
constexpr uint64_t CallBit(CallKind kind) { return uint64_t(1) << static_cast<uint32_t>(kind); }
inline constexpr uint64_t kAllCalls = ~uint64_t(0);

// Argument words that stand for "no face" and "no level" in lock entries.
inline constexpr uint32_t kTraceNoFace = 0xFFFFFFFF;
inline constexpr uint32_t kTraceNoLevel = 0xFFFFFFFF;

struct TraceEntry {
    CallKind kind = CallKind::kCount;
    Result result = Result::kOk;
    // Object serials (0 for none), numbers, and floats by their bits, in the
    // order the line prints them.
    uint32_t args[8] = {};
};

class CallTrace {
public:
    CallTrace();

    // Starts recording (keeping what is recorded) up to maxEntries entries;
    // later calls are counted as dropped.
    void Start(uint32_t maxEntries);
    void Stop() { m_on = false; }
    bool IsOn() const { return m_on; }
    // Empties the buffer (keeping its memory for the next entries).
    void Clear();
    uint64_t Dropped() const { return m_dropped; }

    void Record(CallKind kind, Result result, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0,
                uint32_t a4 = 0, uint32_t a5 = 0, uint32_t a6 = 0, uint32_t a7 = 0) {
        if (m_on)
            Push({kind, result, {a0, a1, a2, a3, a4, a5, a6, a7}});
    }

    // Names object `serial` (serials count from 1 in creation order). name
    // null or empty prints kind#serial.
    void SetLabel(uint32_t serial, ResourceKind kind, const char* name);

    // The entries of the kinds in mask, one line each, every line ending in
    // '\n'.
    String Text(uint64_t mask = kAllCalls) const;
    uint32_t Count(uint64_t mask = kAllCalls) const;
    const Array<TraceEntry>& Entries() const { return m_entries; }
    void AppendLine(String& out, const TraceEntry& entry) const;
    void AppendObject(String& out, uint32_t serial) const;

private:
    struct Label {
        ResourceKind kind = ResourceKind::kCount;
        String name;
    };

    void Push(const TraceEntry& entry) {
        if (m_entries.Count() < m_limit)
            m_entries.PushBack(entry);
        else
            ++m_dropped;
    }

    Array<TraceEntry> m_entries;
    Array<Label> m_labels;
    uint32_t m_limit = 0;  // entries kept
    uint64_t m_dropped = 0;
    bool m_on = false;
};

}  // namespace Yx::gfx
