/*
 * Turns recorded graphics calls into text, one line each, and counts them by kind. An entry holds
 * a kind, a result and raw 32-bit arguments whose meaning depends on the kind; AppendLine decodes
 * them by position, so its cases must agree with the order in which they were recorded. Objects
 * are known by serial number, and SetLabel ties a serial to a kind and a name. Labels are looked
 * up when the text is made, not when the call is recorded. Text and Count both pick entries with a
 * mask of kinds.
 */
#include "platform/gfx/call_trace.h"

#include <cstdio>
#include <cstring>

#include "platform/gfx/gfx_format.h"
#include "platform/gfx/gfx_names.h"
#include "platform/gfx/gfx_states.h"

namespace Yx::gfx {
namespace {

// Indexed by the value of CallKind, so the names must stand in the order of the enum.
constexpr const char* kCallNames[] = {
    "AttachThread",
    "DetachThread",
    "CreateVertexBuffer",
    "CreateIndexBuffer",
    "CreateVertexDeclaration",
    "CreateTexture",
    "CreateCubeTexture",
    "CreateVolumeTexture",
    "CreateDepthStencilSurface",
    "CreateVertexShader",
    "CreatePixelShader",
    "GetBackBuffer",
    "GetSurfaceLevel",
    "SetRenderTarget",
    "SetDepthStencilSurface",
    "SetViewport",
    "SetScissorRect",
    "Clear",
    "StretchRect",
    "SetRenderState",
    "SetTexture",
    "SetSamplerState",
    "SetVertexShader",
    "SetPixelShader",
    "SetVertexShaderConstantF",
    "SetVertexShaderConstantI",
    "SetVertexShaderConstantB",
    "SetPixelShaderConstantF",
    "SetPixelShaderConstantI",
    "SetPixelShaderConstantB",
    "SetVertexDeclaration",
    "SetStreamSource",
    "SetStreamSourceFreq",
    "SetIndices",
    "DrawIndexedPrimitive",
    "DrawPrimitive",
    "BeginScene",
    "EndScene",
    "Present",
    "Reset",
    "TestCooperativeLevel",
    "SetPresentInterval",
    "ReadBack",
    "Lock",
    "Unlock",
    "LockRect",
    "UnlockRect",
    "LockBox",
    "UnlockBox",
    "Destroy",
};
// Stops the build when a kind is added without a name; two names in the wrong order would still
// pass.
static_assert(sizeof kCallNames / sizeof kCallNames[0] == static_cast<size_t>(CallKind::kCount));

// Each argument brings its own leading space, so callers need no separators. The longest text is a
// space, ten digits and the terminator, 12 bytes of the 16.
void AppendUnsigned(String& out, uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, " %u", value);
    out.Append(text);
}

// Arguments are stored unsigned; the cast brings negative ones back, so 0xffffffff prints as -1.
void AppendSigned(String& out, uint32_t bits) {
    char text[16];
    std::snprintf(text, sizeof text, " %d", static_cast<int32_t>(bits));
    out.Append(text);
}

// The argument holds the bits of a float, not a converted number: 0x3f800000 prints as 1. %g keeps
// six significant digits, so close values may read the same.
void AppendFloat(String& out, uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    char text[32];
    std::snprintf(text, sizeof text, " %g", static_cast<double>(value));
    out.Append(text);
}

void AppendWord(String& out, const char* word) {
    out.AppendChar(' ');
    out.Append(word);
}

}  // namespace

// A value outside the enum gives "?" instead of reading past the table.
const char* CallKindName(CallKind kind) {
    const auto index = static_cast<uint32_t>(kind);
    return index < static_cast<uint32_t>(CallKind::kCount) ? kCallNames[index] : "?";
}

CallTrace::CallTrace() : m_entries(kMEMTAG_Debug), m_labels(kMEMTAG_Debug) {}

// Clamped to what an Array can hold. Entries and the dropped count of an earlier run stay; call
// Clear first for an empty trace.
void CallTrace::Start(uint32_t maxEntries) {
    m_limit = maxEntries < kArrayMaxCount ? maxEntries : kArrayMaxCount;
    m_on = true;
}

// Keeps the storage for the next recording. The labels stay too, as objects made before the clear
// can still appear in later calls. Whether tracing is on and its limit do not change.
void CallTrace::Clear() {
    m_entries.ClearKeepStorage();
    m_dropped = 0;
}

// Serial n has its label at index n - 1. Labelling a serial again replaces its kind and name.
void CallTrace::SetLabel(uint32_t serial, ResourceKind kind, const char* name) {
    // Serial 0 stands for no object, and serial - 1 would wrap round to a huge index.
    if (serial == 0)
        return;
    // The array only grows; a serial at or below the count just rewrites its slot.
    if (m_labels.Count() < serial) {
        // Serials rise by one per object: growing to the exact count would
        // copy every label again for each new object.
        if (m_labels.Capacity() < serial)
            m_labels.Reserve(ArrayGrowCapacity(serial));
        m_labels.Resize(serial);
    }
    Label& label = m_labels[serial - 1];
    label.kind = kind;
    // A null name becomes an empty one, which AppendObject treats as unnamed.
    label.name = String(name != nullptr ? name : "", -1, kMEMTAG_Debug);
}

// Writes "null" for serial 0, the name for a named object, and otherwise the kind with the serial,
// such as "#7" after the kind's name.
void CallTrace::AppendObject(String& out, uint32_t serial) const {
    out.AppendChar(' ');
    if (serial == 0) {
        out.Append("null");
        return;
    }
    if (serial <= m_labels.Count() && !m_labels[serial - 1].name.IsEmpty()) {
        out.AppendString(m_labels[serial - 1].name);
        return;
    }
    // A serial past the labels was never labelled, so its kind is unknown and kCount is passed in
    // its place. With three labels, serial 5 takes this path.
    const ResourceKind kind = serial <= m_labels.Count() ? m_labels[serial - 1].kind : ResourceKind::kCount;
    char text[48];
    std::snprintf(text, sizeof text, "%s#%u", ResourceKindName(kind), serial);
    out.Append(text);
}

// Writes the call's name, its arguments, the result when it is not kOk, and a newline. The comment
// on each case gives the order of its arguments in e.args.
void CallTrace::AppendLine(String& out, const TraceEntry& e) const {
    const uint32_t* a = e.args;
    out.Append(CallKindName(e.kind));
    switch (e.kind) {
        case CallKind::kCreateVertexBuffer:  // object, bytes, usage, pool
            AppendObject(out, a[0]);
            AppendUnsigned(out, a[1]);
            out.AppendChar(' ');
            AppendUsageFlags(out, a[2]);
            AppendWord(out, PoolName(static_cast<Pool>(a[3])));
            break;
        case CallKind::kCreateIndexBuffer:  // object, bytes, usage, format, pool
            AppendObject(out, a[0]);
            AppendUnsigned(out, a[1]);
            out.AppendChar(' ');
            AppendUsageFlags(out, a[2]);
            AppendWord(out, FormatName(static_cast<Format>(a[3])));
            AppendWord(out, PoolName(static_cast<Pool>(a[4])));
            break;
        case CallKind::kCreateVertexDeclaration:  // object, elements, streams
            AppendObject(out, a[0]);
            AppendUnsigned(out, a[1]);
            AppendUnsigned(out, a[2]);
            break;
        case CallKind::kCreateTexture:        // object, width, height, levels, usage, format, pool
        case CallKind::kCreateCubeTexture:    // object, edge, levels, usage, format, pool
        case CallKind::kCreateVolumeTexture:  // object, width, height, depth, levels, usage, format, pool
        {
            // The number of plain sizes after the object, levels included. Usage, format and pool
            // follow them, so they sit at a[4] to a[6] for a texture, a[3] to a[5] for a cube and
            // a[5] to a[7] for a volume.
            const uint32_t sizes = e.kind == CallKind::kCreateCubeTexture     ? 2
                                   : e.kind == CallKind::kCreateVolumeTexture ? 4
                                                                              : 3;
            AppendObject(out, a[0]);
            for (uint32_t i = 1; i <= sizes; ++i)
                AppendUnsigned(out, a[i]);
            out.AppendChar(' ');
            AppendUsageFlags(out, a[sizes + 1]);
            AppendWord(out, FormatName(static_cast<Format>(a[sizes + 2])));
            AppendWord(out, PoolName(static_cast<Pool>(a[sizes + 3])));
            break;
        }
        case CallKind::kCreateDepthStencilSurface:  // object, width, height, format, samples
            AppendObject(out, a[0]);
            AppendUnsigned(out, a[1]);
            AppendUnsigned(out, a[2]);
            AppendWord(out, FormatName(static_cast<Format>(a[3])));
            AppendUnsigned(out, a[4]);
            break;
        case CallKind::kCreateVertexShader:  // object, bytes
        case CallKind::kCreatePixelShader:
            AppendObject(out, a[0]);
            AppendUnsigned(out, a[1]);
            break;
        case CallKind::kGetSurfaceLevel:  // texture, face, level, surface
            AppendObject(out, a[0]);
            // Without a face the word is left out, and the level follows the texture directly.
            if (a[1] != kTraceNoFace)
                AppendWord(out, CubeFaceName(static_cast<CubeFace>(a[1])));
            AppendUnsigned(out, a[2]);
            AppendObject(out, a[3]);
            break;
        case CallKind::kSetRenderTarget:  // index, object
        case CallKind::kSetTexture:       // sampler, object
        case CallKind::kSetStreamSource:  // stream, object, offset, stride
            AppendUnsigned(out, a[0]);
            AppendObject(out, a[1]);
            // The other two kinds that share this case record only an index and an object, so a[2]
            // and a[3] mean nothing for them.
            if (e.kind == CallKind::kSetStreamSource) {
                AppendUnsigned(out, a[2]);
                AppendUnsigned(out, a[3]);
            }
            break;
        case CallKind::kGetBackBuffer:  // object
        case CallKind::kSetDepthStencilSurface:
        case CallKind::kSetVertexShader:
        case CallKind::kSetPixelShader:
        case CallKind::kSetVertexDeclaration:
        case CallKind::kSetIndices:
        case CallKind::kReadBack:
        case CallKind::kUnlock:
        case CallKind::kDestroy:
            AppendObject(out, a[0]);
            break;
        case CallKind::kSetViewport:  // x, y, width, height, min z, max z
            for (uint32_t i = 0; i < 4; ++i)
                AppendUnsigned(out, a[i]);
            // The depth range is stored as float bits, unlike the four integers before it.
            AppendFloat(out, a[4]);
            AppendFloat(out, a[5]);
            break;
        case CallKind::kSetScissorRect:  // left, top, right, bottom
            // Signed, so that an edge left of or above the origin reads as a negative number.
            for (uint32_t i = 0; i < 4; ++i)
                AppendSigned(out, a[i]);
            break;
        case CallKind::kClear: {  // flags, colour, depth, stencil
            out.AppendChar(' ');
            AppendClearFlags(out, a[0]);
            char text[16];
            // Eight hexadecimal digits keep each colour byte in a fixed place: a colour of 0xff
            // prints as 0x000000ff.
            std::snprintf(text, sizeof text, " 0x%08x", a[1]);
            out.Append(text);
            AppendFloat(out, a[2]);
            AppendUnsigned(out, a[3]);
            break;
        }
        case CallKind::kStretchRect:  // source, destination, filter
            AppendObject(out, a[0]);
            AppendObject(out, a[1]);
            AppendWord(out, TextureFilterName(static_cast<TextureFilter>(a[2])));
            break;
        case CallKind::kSetRenderState: {  // state, value
            // A state without a name is shown by its number, so an unknown one can still be told
            // apart in the text.
            const char* name = RenderStateName(a[0]);
            if (name != nullptr)
                AppendWord(out, name);
            else
                AppendUnsigned(out, a[0]);
            // Printed as the unsigned number recorded, whatever the state takes it to mean.
            AppendUnsigned(out, a[1]);
            break;
        }
        case CallKind::kSetSamplerState: {  // sampler, state, value
            AppendUnsigned(out, a[0]);
            // Falls back to the number, as for render states.
            const char* name = SamplerStateName(a[1]);
            if (name != nullptr)
                AppendWord(out, name);
            else
                AppendUnsigned(out, a[1]);
            AppendUnsigned(out, a[2]);
            break;
        }
        case CallKind::kSetVertexShaderConstantF:  // first register, count
        case CallKind::kSetVertexShaderConstantI:
        case CallKind::kSetVertexShaderConstantB:
        case CallKind::kSetPixelShaderConstantF:
        case CallKind::kSetPixelShaderConstantI:
        case CallKind::kSetPixelShaderConstantB:
            // Only the register range is shown, not the constants, so uploads of different data to
            // the same registers read alike.
            AppendUnsigned(out, a[0]);
            AppendUnsigned(out, a[1]);
            break;
        case CallKind::kSetStreamSourceFreq:  // stream, setting
            AppendUnsigned(out, a[0]);
            out.AppendChar(' ');
            AppendStreamFrequency(out, a[1]);
            break;
        case CallKind::kDrawIndexedPrimitive:  // type, base vertex, min index, vertices, start index, primitives
            AppendWord(out, PrimitiveTypeName(static_cast<PrimitiveType>(a[0])));
            // The base vertex is added to every index and may be negative; the counts and starts
            // after it are not.
            AppendSigned(out, a[1]);
            for (uint32_t i = 2; i < 6; ++i)
                AppendUnsigned(out, a[i]);
            break;
        case CallKind::kDrawPrimitive:  // type, start vertex, primitives
            AppendWord(out, PrimitiveTypeName(static_cast<PrimitiveType>(a[0])));
            AppendUnsigned(out, a[1]);
            AppendUnsigned(out, a[2]);
            break;
        case CallKind::kReset:  // width, height
            AppendUnsigned(out, a[0]);
            AppendUnsigned(out, a[1]);
            break;
        case CallKind::kSetPresentInterval:  // interval
            AppendWord(out, PresentIntervalName(static_cast<PresentInterval>(a[0])));
            break;
        case CallKind::kLock:  // object, offset, size, flags
            AppendObject(out, a[0]);
            AppendUnsigned(out, a[1]);
            AppendUnsigned(out, a[2]);
            out.AppendChar(' ');
            AppendLockFlags(out, a[3]);
            break;
        case CallKind::kLockRect:    // object, face, level, flags
        case CallKind::kUnlockRect:  // object, face, level
        case CallKind::kLockBox:     // object, face (none), level, flags
        case CallKind::kUnlockBox:   // object, face (none), level
            AppendObject(out, a[0]);
            // Volume locks use the same layout with no face, so one case serves all four kinds.
            if (a[1] != kTraceNoFace)
                AppendWord(out, CubeFaceName(static_cast<CubeFace>(a[1])));
            // A call recorded without a level prints none, rather than the marker's number.
            if (a[2] != kTraceNoLevel)
                AppendUnsigned(out, a[2]);
            // The unlock calls record no flags, so a[3] is not read for them.
            if (e.kind == CallKind::kLockRect || e.kind == CallKind::kLockBox) {
                out.AppendChar(' ');
                AppendLockFlags(out, a[3]);
            }
            break;
        // Kinds without arguments, such as BeginScene and Present, print their name alone.
        default:
            break;
    }
    // A line without an arrow therefore means that the call answered kOk.
    if (e.result != Result::kOk) {
        out.Append(" -> ");
        out.Append(ResultName(e.result));
    }
    out.AppendChar('\n');
}

// Gives the matching entries in the order recorded, each ending in a newline; a mask of 0 gives an
// empty text. Since names are looked up now, an object relabelled after a call appears under its
// new name.
String CallTrace::Text(uint64_t mask) const {
    String text(nullptr, 0, kMEMTAG_Debug);
    for (const TraceEntry& entry : m_entries)
        if (mask & CallBit(entry.kind))
            AppendLine(text, entry);
    return text;
}

// Uses the same test as Text, so for one mask the count equals the number of lines there. Calls
// that were dropped are not included.
uint32_t CallTrace::Count(uint64_t mask) const {
    uint32_t count = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const TraceEntry& entry : m_entries)
        count += (mask & CallBit(entry.kind)) != 0;
    return count;
}

}  // namespace Yx::gfx
