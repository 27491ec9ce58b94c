// The validating device's state calls: targets, viewport, render and
// sampler states, textures, shaders, register files and geometry. Each is
// checked, forwarded to the backend, then recorded.
#include <cmath>
#include <cstring>

#include "platform/gfx/gfx_format.h"
#include "platform/gfx/validating_device.h"
#include "platform/gfx/validating_objects.h"

namespace Yx::gfx {

using validating::ObjectRecord;

namespace {

// The backend's object behind one of this device's objects (null for null).
template <typename T>
T* BackendOf(const ObjectRecord* record) {
    // A null record yields a null backend pointer, which the setters pass on to unbind a slot. The
    // cast is unchecked, so T must be an interface the record's backend object really has; each
    // setter picks T from its own parameter type.
    return record != nullptr ? static_cast<T*>(record->backend) : nullptr;
}

bool InUnitRange(float value) { return value >= 0.0f && value <= 1.0f; }  // false for NaN

// One row per register file: the call to report and trace it as, the bound for range checks, and
// the width that turns register numbers into byte offsets.
struct ConstantFileInfo {
    CallKind kind;
    uint32_t registers;
    // In 32-bit words: a float or integer register is 4 words (16 bytes), a boolean register 1
    // word (4 bytes).
    uint32_t wordsPerRegister;
};

// Indexed by the numeric value of ConstantFile, so the rows must follow the enum's order. The
// files array in SetConstants is indexed the same way and has to be reordered together with this
// table.
constexpr ConstantFileInfo kConstantFiles[kConstantFileCount] = {
    {CallKind::kSetVertexShaderConstantF, kVertexFloatRegisters, 4},
    {CallKind::kSetVertexShaderConstantI, kIntRegisters, 4},
    {CallKind::kSetVertexShaderConstantB, kBoolRegisters, 1},
    {CallKind::kSetPixelShaderConstantF, kPixelFloatRegisters, 4},
    {CallKind::kSetPixelShaderConstantI, kIntRegisters, 4},
    {CallKind::kSetPixelShaderConstantB, kBoolRegisters, 1},
};

}  // namespace

// Targets and viewport.

Result ValidatingDevice::SetRenderTarget(uint32_t index, Surface* surface) {
    constexpr CallKind kKind = CallKind::kSetRenderTarget;
    // When Enter refuses, the method leaves at once: nothing is forwarded, recorded or counted,
    // and the trace line at the end is not reached. The other setters begin the same way.
    if (!Enter(kKind))
        return Result::kInvalidCall;
    // A null record has two meanings: the caller passed null, or the object is not this device's.
    // The checks tell them apart by testing the surface pointer as well.
    ObjectRecord* record = Own(surface);
    Result result = Result::kOk;
    // The chain stops at the first broken rule, so a call raises at most one. The index is tested
    // first because it later subscripts the targets array, and null is accepted for targets other
    // than 0, where it unbinds.
    if (index >= kMaxColourTargets)
        result = Raise(RuleId::kBadArgument, kKind, "target %u; there are 4", index);
    else if (surface == nullptr && index == 0)
        result = Raise(RuleId::kBadArgument, kKind, "colour target 0 cannot be unbound");
    else if (surface != nullptr && record == nullptr)
        result = Raise(RuleId::kBadArgument, kKind, "not a surface of this device");
    else if (record != nullptr && record->pool == Pool::kSystemMem)
        result = Raise(RuleId::kBindSystemMemory, kKind, "a system-memory surface as a target");
    else if (record != nullptr && (record->usage & kUsageRenderTarget) == 0)
        result = Raise(RuleId::kBadArgument, kKind, "the surface was not made as a render target");
    // Without a backend the call still succeeds and is recorded, so the layer can track state
    // alone. With one, the backend's result replaces kOk, and a failure there leaves the recorded
    // state and the counter as they were.
    if (result == Result::kOk && m_backend)
        result = m_backend->SetRenderTarget(index, BackendOf<Surface>(record));
    if (result == Result::kOk) {
        m_state.targets[index] = surface;
        ++m_frame.targets;
        // Binding target 0 resets the recorded viewport and scissor to the whole surface: 1280 x
        // 720 gives a viewport of 0, 0, 1280, 720 with depth 0 to 1. Callers must therefore set a
        // smaller viewport after the target, not before. The record cannot be null here, since a
        // null or foreign surface was refused above for index 0. No viewport or scissor call is
        // forwarded, only this copy changes.
        if (index == 0) {
            m_state.viewport = {0, 0, record->width, record->height, 0.0f, 1.0f};
            m_state.scissor = {0, 0, static_cast<int32_t>(record->width), static_cast<int32_t>(record->height)};
        }
    }
    // Refused calls are traced too, with their result. Serial 0 stands for both a null surface and
    // one that is not this device's; the result separates the two.
    m_trace.Record(kKind, result, index, record != nullptr ? record->serial : 0);
    return result;
}

Result ValidatingDevice::SetDepthStencilSurface(Surface* surface) {
    constexpr CallKind kKind = CallKind::kSetDepthStencilSurface;
    if (!Enter(kKind))
        return Result::kInvalidCall;
    ObjectRecord* record = Own(surface);
    Result result = Result::kOk;
    // Null passes both checks and unbinds the depth-stencil surface. Its size is not compared with
    // the colour targets here.
    if (surface != nullptr && record == nullptr)
        result = Raise(RuleId::kBadArgument, kKind, "not a surface of this device");
    else if (record != nullptr && (record->usage & kUsageDepthStencil) == 0)
        result = Raise(RuleId::kBadArgument, kKind, "the surface was not made as a depth-stencil surface");
    if (result == Result::kOk && m_backend)
        result = m_backend->SetDepthStencilSurface(BackendOf<Surface>(record));
    // Shares the targets counter with SetRenderTarget, so that figure covers colour and
    // depth-stencil changes together.
    if (result == Result::kOk) {
        m_state.depthStencil = surface;
        ++m_frame.targets;
    }
    m_trace.Record(kKind, result, record != nullptr ? record->serial : 0);
    return result;
}

Result ValidatingDevice::SetViewport(const Viewport& viewport) {
    constexpr CallKind kKind = CallKind::kSetViewport;
    if (!Enter(kKind))
        return Result::kInvalidCall;
    Result result = Result::kOk;
    // The bounds come from the colour target bound now, so the check holds only for this binding;
    // SetRenderTarget keeps it true by resetting the viewport whenever target 0 changes.
    const ObjectRecord* target = Own(m_state.targets[0]);
    // The sums are made in 64 bits so they cannot wrap: x = 0xFFFFFFFF with width 2 would come to
    // 1 in 32 bits and pass. On a target 1280 wide, x 640 with width 640 just fits and width 641
    // is refused. The depth bounds are each checked against [0, 1] but not against each other, so
    // minZ above maxZ is accepted.
    if (viewport.width == 0 || viewport.height == 0)
        result = Raise(RuleId::kBadArgument, kKind, "an empty viewport");
    else if (target == nullptr || uint64_t(viewport.x) + viewport.width > target->width ||
             uint64_t(viewport.y) + viewport.height > target->height)
        result = Raise(RuleId::kBadArgument, kKind, "the viewport (%u, %u, %u x %u) leaves colour target 0", viewport.x,
                       viewport.y, viewport.width, viewport.height);
    else if (!InUnitRange(viewport.minZ) || !InUnitRange(viewport.maxZ))
        result = Raise(RuleId::kBadArgument, kKind, "depth bounds outside [0, 1]");
    if (result == Result::kOk && m_backend)
        result = m_backend->SetViewport(viewport);
    if (result == Result::kOk) {
        m_state.viewport = viewport;
        ++m_frame.viewports;
    }
    // The trace gets the bit patterns of the depth bounds, not converted numbers: 0.5f is recorded
    // as 0x3F000000, where a conversion to an integer would give 0. memcpy reads the bits without
    // breaking the aliasing rules.
    uint32_t minZ;
    uint32_t maxZ;
    std::memcpy(&minZ, &viewport.minZ, sizeof minZ);
    std::memcpy(&maxZ, &viewport.maxZ, sizeof maxZ);
    m_trace.Record(kKind, result, viewport.x, viewport.y, viewport.width, viewport.height, minZ, maxZ);
    return result;
}

Result ValidatingDevice::SetScissorRect(const Rect& rect) {
    constexpr CallKind kKind = CallKind::kSetScissorRect;
    if (!Enter(kKind))
        return Result::kInvalidCall;
    Result result = Result::kOk;
    // Equal edges are allowed, so an empty rectangle is valid. The rectangle is not compared with
    // the target's size here.
    if (rect.left > rect.right || rect.top > rect.bottom)
        result = Raise(RuleId::kBadArgument, kKind, "an inverted rectangle");
    else if (m_backend)
        result = m_backend->SetScissorRect(rect);
    if (result == Result::kOk) {
        m_state.scissor = rect;
        ++m_frame.scissorRects;
    }
    // The casts keep the bits of a negative edge: -8 is traced as 0xFFFFFFF8.
    m_trace.Record(kKind, result, static_cast<uint32_t>(rect.left), static_cast<uint32_t>(rect.top),
                   static_cast<uint32_t>(rect.right), static_cast<uint32_t>(rect.bottom));
    return result;
}

// States.

Result ValidatingDevice::SetRenderState(RenderState state, uint32_t value) {
    constexpr CallKind kKind = CallKind::kSetRenderState;
    if (!Enter(kKind))
        return Result::kInvalidCall;
    const auto number = static_cast<uint32_t>(state);
    // Maps the state's number to its place in the recorded array; a negative slot means there is
    // no such state.
    const int32_t slot = RenderStateSlot(number);
    Result result = Result::kOk;
    // Existence is tested before the value, so the value check and the name lookup run only for
    // states that have a slot.
    if (slot < 0)
        result = Raise(RuleId::kStateValue, kKind, "render state %u does not exist", number);
    else if (!IsRenderStateValueValid(state, value))
        result = Raise(RuleId::kStateValue, kKind, "%s cannot be %u", RenderStateName(number), value);
    else if (m_backend)
        result = m_backend->SetRenderState(state, value);
    // The slot is a valid subscript here because a negative one went to Raise above; this relies
    // on Raise not returning kOk.
    if (result == Result::kOk) {
        m_state.renderStates[slot] = value;
        ++m_frame.renderStates;
    }
    m_trace.Record(kKind, result, number, value);
    return result;
}

Result ValidatingDevice::SetSamplerState(uint32_t sampler, SamplerState state, uint32_t value) {
    constexpr CallKind kKind = CallKind::kSetSamplerState;
    if (!Enter(kKind))
        return Result::kInvalidCall;
    const auto number = static_cast<uint32_t>(state);
    // The caller's sampler number and the row in the recorded state are separate things: the
    // backend and the trace get the number, the array is subscripted by the slot. Mixing them up
    // would record the state under another sampler.
    const int32_t samplerSlot = SamplerSlot(sampler);
    const int32_t slot = SamplerStateSlot(number);
    Result result = Result::kOk;
    if (samplerSlot < 0)
        result = Raise(RuleId::kSamplerNumber, kKind, "sampler %u does not exist", sampler);
    else if (slot < 0)
        result = Raise(RuleId::kStateValue, kKind, "sampler state %u does not exist", number);
    else if (!IsSamplerStateValueValid(state, value))
        result = Raise(RuleId::kStateValue, kKind, "%s cannot be %u", SamplerStateName(number), value);
    else if (m_backend)
        result = m_backend->SetSamplerState(sampler, state, value);
    // Both slots are known not to be negative by now, as either one being negative ends in Raise.
    if (result == Result::kOk) {
        m_state.samplerStates[samplerSlot][slot] = value;
        ++m_frame.samplerStates;
    }
    m_trace.Record(kKind, result, sampler, number, value);
    return result;
}

Result ValidatingDevice::SetTexture(uint32_t sampler, BaseTexture* texture) {
    constexpr CallKind kKind = CallKind::kSetTexture;
    if (!Enter(kKind))
        return Result::kInvalidCall;
    const int32_t samplerSlot = SamplerSlot(sampler);
    ObjectRecord* record = Own(texture);
    Result result = Result::kOk;
    // Null is a valid texture and clears the sampler. The sampler is checked first, because its
    // slot subscripts the recorded textures once the call succeeds.
    if (samplerSlot < 0)
        result = Raise(RuleId::kSamplerNumber, kKind, "sampler %u does not exist", sampler);
    else if (texture != nullptr && record == nullptr)
        result = Raise(RuleId::kBadArgument, kKind, "not a texture of this device");
    else if (record != nullptr && record->pool == Pool::kSystemMem)
        result = Raise(RuleId::kBindSystemMemory, kKind, "a system-memory texture cannot be sampled");
    else if (m_backend)
        result = m_backend->SetTexture(sampler, BackendOf<BaseTexture>(record));
    if (result == Result::kOk) {
        m_state.textures[samplerSlot] = texture;
        ++m_frame.textures;
    }
    m_trace.Record(kKind, result, sampler, record != nullptr ? record->serial : 0);
    return result;
}

// Shared body of SetVertexShader and SetPixelShader. kind must be one of those two calls, since
// any value other than kSetVertexShader is handled as the pixel stage.
Result ValidatingDevice::SetShader(CallKind kind, Shader* shader) {
    if (!Enter(kind))
        return Result::kInvalidCall;
    const bool vertex = kind == CallKind::kSetVertexShader;
    const ResourceKind wanted = vertex ? ResourceKind::kVertexShader : ResourceKind::kPixelShader;
    ObjectRecord* record = Own(shader);
    Result result = Result::kOk;
    // Being this device's object is not enough, the stage must match too: a pixel shader given to
    // SetVertexShader is refused. The record is tested before Kind is called, so that call is made
    // only on an object the device knows. Null unbinds the stage.
    if (shader != nullptr && (record == nullptr || shader->Kind() != wanted))
        result = Raise(RuleId::kBadArgument, kind,
                       vertex ? "not a vertex shader of this device" : "not a pixel shader of this device");
    else if (m_backend)
        result = vertex ? m_backend->SetVertexShader(BackendOf<Shader>(record))
                        : m_backend->SetPixelShader(BackendOf<Shader>(record));
    // The conditional picks which of the two members to assign, so only the stage named by kind
    // changes. Both stages add to one counter.
    if (result == Result::kOk) {
        (vertex ? m_state.vertexShader : m_state.pixelShader) = shader;
        ++m_frame.shaders;
    }
    m_trace.Record(kind, result, record != nullptr ? record->serial : 0);
    return result;
}

Result ValidatingDevice::SetVertexShader(Shader* shader) { return SetShader(CallKind::kSetVertexShader, shader); }

Result ValidatingDevice::SetPixelShader(Shader* shader) { return SetShader(CallKind::kSetPixelShader, shader); }

// Register files.

Result ValidatingDevice::SetConstants(ConstantFile file, uint32_t firstRegister, const void* data, uint32_t count) {
    // The file is used as a subscript without a range check; the methods below pass fixed
    // enumerators.
    const ConstantFileInfo& info = kConstantFiles[static_cast<uint32_t>(file)];
    if (!Enter(info.kind))
        return Result::kInvalidCall;
    Result result = Result::kOk;
    // Null data is accepted only with a count of 0. The sum is 64-bit so a huge first register
    // cannot wrap past the limit. In a file of 16 registers, 12 + 4 fits, 13 + 4 is refused, and
    // 16 + 0 passes as an empty call.
    if (data == nullptr && count != 0)
        result = Raise(RuleId::kBadArgument, info.kind, "no data");
    else if (uint64_t(firstRegister) + count > info.registers)
        result = Raise(RuleId::kConstantRange, info.kind, "registers %u + %u of a file of %u", firstRegister, count,
                       info.registers);
    if (result == Result::kOk && m_backend) {
        // Only the boolean files are handed on typed: their callers pass
        // integers. Float and integer registers stay untyped bytes.
        const auto* bools = static_cast<const int32_t*>(data);
        switch (file) {
            case ConstantFile::kVertexFloat:
                result = m_backend->SetVertexShaderConstantF(firstRegister, data, count);
                break;
            case ConstantFile::kVertexInt:
                result = m_backend->SetVertexShaderConstantI(firstRegister, data, count);
                break;
            case ConstantFile::kVertexBool:
                result = m_backend->SetVertexShaderConstantB(firstRegister, bools, count);
                break;
            case ConstantFile::kPixelFloat:
                result = m_backend->SetPixelShaderConstantF(firstRegister, data, count);
                break;
            case ConstantFile::kPixelInt:
                result = m_backend->SetPixelShaderConstantI(firstRegister, data, count);
                break;
            // Takes kPixelBool. A file added to the enum needs its own case, or its data would go
            // to the pixel boolean registers.
            default:
                result = m_backend->SetPixelShaderConstantB(firstRegister, bools, count);
                break;
        }
    }
    // An empty call may carry null data, and memcpy must not be given a null pointer even for zero
    // bytes. The range check above is what keeps this copy inside the file's array.
    if (result == Result::kOk && count != 0) {
        // Same order as kConstantFiles, because both are subscripted by the file's number.
        void* files[kConstantFileCount] = {m_state.vertexFloats, m_state.vertexInts, m_state.vertexBools,
                                           m_state.pixelFloats,  m_state.pixelInts,  m_state.pixelBools};
        // For a float file, first register 2 and count 3 copy 48 bytes to byte offset 32; for a
        // boolean file the same call copies 12 bytes to offset 8. Booleans are kept as the
        // caller's integers, not reduced to 0 or 1.
        const size_t registerBytes = info.wordsPerRegister * sizeof(uint32_t);
        std::memcpy(static_cast<uint8_t*>(files[static_cast<uint32_t>(file)]) + firstRegister * registerBytes, data,
                    count * registerBytes);
    }
    // An empty call still counts as one call and adds no registers, so the two figures can move
    // apart.
    if (result == Result::kOk) {
        ++m_frame.constantCalls[static_cast<uint32_t>(file)];
        m_frame.constantRegisters[static_cast<uint32_t>(file)] += count;
    }
    m_trace.Record(info.kind, result, firstRegister, count);
    return result;
}

// data must hold 16 bytes for each register counted, as for the integer files.
Result ValidatingDevice::SetVertexShaderConstantF(uint32_t firstRegister, const void* data, uint32_t count) {
    return SetConstants(ConstantFile::kVertexFloat, firstRegister, data, count);
}
Result ValidatingDevice::SetVertexShaderConstantI(uint32_t firstRegister, const void* data, uint32_t count) {
    return SetConstants(ConstantFile::kVertexInt, firstRegister, data, count);
}
// One int32_t per register, not four as in the float and integer files.
Result ValidatingDevice::SetVertexShaderConstantB(uint32_t firstRegister, const int32_t* data, uint32_t count) {
    return SetConstants(ConstantFile::kVertexBool, firstRegister, data, count);
}
Result ValidatingDevice::SetPixelShaderConstantF(uint32_t firstRegister, const void* data, uint32_t count) {
    return SetConstants(ConstantFile::kPixelFloat, firstRegister, data, count);
}
Result ValidatingDevice::SetPixelShaderConstantI(uint32_t firstRegister, const void* data, uint32_t count) {
    return SetConstants(ConstantFile::kPixelInt, firstRegister, data, count);
}
Result ValidatingDevice::SetPixelShaderConstantB(uint32_t firstRegister, const int32_t* data, uint32_t count) {
    return SetConstants(ConstantFile::kPixelBool, firstRegister, data, count);
}

// Geometry.

Result ValidatingDevice::SetVertexDeclaration(VertexDeclaration* declaration) {
    constexpr CallKind kKind = CallKind::kSetVertexDeclaration;
    if (!Enter(kKind))
        return Result::kInvalidCall;
    ObjectRecord* record = Own(declaration);
    Result result = Result::kOk;
    // Null unbinds the declaration. Its strides are not compared with the bound streams here.
    if (declaration != nullptr && record == nullptr)
        result = Raise(RuleId::kBadArgument, kKind, "not a declaration of this device");
    else if (m_backend)
        result = m_backend->SetVertexDeclaration(BackendOf<VertexDeclaration>(record));
    if (result == Result::kOk) {
        m_state.declaration = declaration;
        ++m_frame.declarations;
    }
    m_trace.Record(kKind, result, record != nullptr ? record->serial : 0);
    return result;
}

Result ValidatingDevice::SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) {
    constexpr CallKind kKind = CallKind::kSetStreamSource;
    if (!Enter(kKind))
        return Result::kInvalidCall;
    ObjectRecord* record = Own(buffer);
    Result result = Result::kOk;
    // The stream number is checked first because it subscripts the recorded streams below. Null is
    // allowed and unbinds the buffer; offset and stride are forwarded and recorded as given.
    if (stream >= kMaxStreams)
        result = Raise(RuleId::kBadArgument, kKind, "stream %u; there are 16", stream);
    else if (buffer != nullptr && record == nullptr)
        result = Raise(RuleId::kBadArgument, kKind, "not a vertex buffer of this device");
    else if (record != nullptr && record->pool == Pool::kSystemMem)
        result = Raise(RuleId::kBindSystemMemory, kKind, "a system-memory buffer cannot be drawn from");
    else if (m_backend)
        result = m_backend->SetStreamSource(stream, BackendOf<VertexBuffer>(record), offset, stride);
    if (result == Result::kOk) {
        // Only the buffer, offset and stride are replaced. The stream's frequency belongs to
        // SetStreamSourceFreq and must survive a change of buffer, so the entry is not assigned as
        // a whole.
        StreamState& s = m_state.streams[stream];
        s.buffer = buffer;
        s.offset = offset;
        s.stride = stride;
        ++m_frame.streams;
    }
    m_trace.Record(kKind, result, stream, record != nullptr ? record->serial : 0, offset, stride);
    return result;
}

Result ValidatingDevice::SetStreamSourceFreq(uint32_t stream, uint32_t setting) {
    constexpr CallKind kKind = CallKind::kSetStreamSourceFreq;
    if (!Enter(kKind))
        return Result::kInvalidCall;
    // Splits the setting into its flag bits and the number in the remaining bits:
    // kStreamIndexedData | 100 gives that flag and a count of 100.
    const uint32_t kinds = setting & (kStreamIndexedData | kStreamInstanceData);
    const uint32_t count = setting & ~(kStreamIndexedData | kStreamInstanceData);
    Result result = Result::kOk;
    // Three forms pass: plain 1, kStreamIndexedData with any count from 1 up, and
    // kStreamInstanceData with a count of exactly 1 on a stream other than 0. So 0, a plain 2,
    // both flags together, or instance data on stream 0 are refused.
    if (stream >= kMaxStreams)
        result = Raise(RuleId::kBadArgument, kKind, "stream %u; there are 16", stream);
    else if (kinds == (kStreamIndexedData | kStreamInstanceData) || count == 0)
        result = Raise(RuleId::kBadArgument, kKind, "frequency 0x%08x is neither indexed data, instance data nor 1",
                       setting);
    else if (kinds == 0 && count != 1)
        result = Raise(RuleId::kBadArgument, kKind, "a plain frequency other than 1");
    else if (kinds == kStreamInstanceData && (stream == 0 || count != 1))
        result = Raise(RuleId::kBadArgument, kKind, "instance data is one per instance on a stream other than 0");
    else if (m_backend)
        result = m_backend->SetStreamSourceFreq(stream, setting);
    // The setting is stored whole, flags included, so a reader of the state has to split it again.
    if (result == Result::kOk) {
        m_state.streams[stream].frequency = setting;
        ++m_frame.streamFrequencies;
    }
    m_trace.Record(kKind, result, stream, setting);
    return result;
}

Result ValidatingDevice::SetIndices(IndexBuffer* indices) {
    constexpr CallKind kKind = CallKind::kSetIndices;
    if (!Enter(kKind))
        return Result::kInvalidCall;
    ObjectRecord* record = Own(indices);
    Result result = Result::kOk;
    // Null unbinds the index buffer. The pool is looked at only when there is a record, so
    // unbinding never reaches that rule.
    if (indices != nullptr && record == nullptr)
        result = Raise(RuleId::kBadArgument, kKind, "not an index buffer of this device");
    else if (record != nullptr && record->pool == Pool::kSystemMem)
        result = Raise(RuleId::kBindSystemMemory, kKind, "a system-memory buffer cannot be drawn from");
    else if (m_backend)
        result = m_backend->SetIndices(BackendOf<IndexBuffer>(record));
    if (result == Result::kOk) {
        m_state.indices = indices;
        ++m_frame.indexBuffers;
    }
    m_trace.Record(kKind, result, record != nullptr ? record->serial : 0);
    return result;
}

}  // namespace Yx::gfx
