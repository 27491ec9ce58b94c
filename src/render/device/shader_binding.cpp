/*
 * Carries the current program, its constants and its textures to the device while skipping what
 * the device already has. The constructor ties the library's parameters and program items to
 * variable slots and gives float and int slots a share of one constant block. Commit then sets
 * changed shaders, uploads stale constants, binds textures and unbinds leftover samplers. A slot
 * is stale when its stamp differs from the stage's generation, its register changed or its mark is
 * set. Invalidate forgets what the device holds and leaves the resending to the next Commit.
 */
#include "render/device/shader_binding.h"

#include <algorithm>
#include <cstring>

#include "core/memory.h"
#include "platform/gfx/gfx_device.h"
#include "render/device/shader_library.h"
#include "render/device/texture.h"

namespace Yx {

namespace {

// The record's seven states, in its order.
constexpr gfx::SamplerState kRecordSamplerStates[7] = {
    gfx::SamplerState::kAddressU,     gfx::SamplerState::kAddressV,  gfx::SamplerState::kAddressW,
    gfx::SamplerState::kBorderColour, gfx::SamplerState::kMagFilter, gfx::SamplerState::kMinFilter,
    gfx::SamplerState::kMipFilter,
};

// Only these kinds take space in the constant block, 16 bytes a register; bool values and texture
// pointers are kept in the slot itself.
bool HasRegisters(uint8_t kind) {
    return kind == uint8_t(ShaderParameterKind::kFloat) || kind == uint8_t(ShaderParameterKind::kInt);
}

}  // namespace

ShaderBinding::ShaderBinding(ShaderLibrary& library, gfx::Device* device)
    : m_library(library), m_device(device), m_seenInvalidations(InvalidationCount()) {
    for (uint32_t i = 0; i < kShaderVarCount; ++i)
        m_slots[i].name = ShaderVars::Get(i).name;
    // The slots' parameters: each variable has at most one (names are unique
    // in the library), and only variables get registers.
    for (uint32_t p = 0; p < library.ParameterCount(); ++p) {
        ShaderParameterRecord& parameter = *library.Parameter(p);
        const int32_t slot = ShaderVars::FindSlot(parameter.name);
        // A parameter that names no variable is marked as dropped. Items copy that mark below, and
        // Commit relies on its slot range check to pass over them.
        parameter.slot = slot >= 0 ? uint16_t(slot) : kDroppedBindingItem;
        if (slot >= 0 && HasRegisters(parameter.kind))
            m_constantBytes += size_t(parameter.registerCount) * 16;
    }
    // The sizes are summed first so that one allocation serves the slots: parameters of 4 and 1
    // registers need 80 bytes and start at offsets 0 and 64.
    if (m_constantBytes != 0) {
        m_constants = static_cast<uint8_t*>(Memory::New(m_constantBytes, kMEMTAG_Shader));
        // On failure the size goes to 0 and the float and int slots become kUnknown below, so the
        // binding still works for bools and textures.
        if (m_constants == nullptr)
            m_constantBytes = 0;
        else
            std::memset(m_constants, 0, m_constantBytes);
    }
    size_t next = 0;
    for (uint32_t p = 0; p < library.ParameterCount(); ++p) {
        const ShaderParameterRecord& parameter = *library.Parameter(p);
        if (parameter.slot == kDroppedBindingItem)
            continue;
        ShaderSlot& slot = m_slots[parameter.slot];
        slot.kind = parameter.kind;
        slot.registerCount = parameter.registerCount;
        if (HasRegisters(parameter.kind) && m_constants != nullptr) {
            slot.registers = m_constants + next;
            next += size_t(parameter.registerCount) * 16;
        } else if (HasRegisters(parameter.kind)) {
            slot.kind = uint8_t(ShaderParameterKind::kUnknown);  // no storage: nothing to upload
        }
    }
    for (uint32_t i = 0; i < library.ProgramCount(); ++i) {
        ShaderProgram& program = library.Program(i);
        const std::pair<ShaderBindingItem*, uint32_t> lists[3] = {{program.vertexItems, program.vertexCount},
                                                                  {program.pixelItems, program.pixelCount},
                                                                  {program.samplerItems, program.samplerCount}};
        for (const auto& [items, count] : lists) {
            for (uint32_t k = 0; k < count; ++k) {
                ShaderBindingItem& item = items[k];
                if (item.parameter == kDroppedBindingItem || item.parameter >= library.ParameterCount())
                    continue;
                const ShaderParameterRecord& parameter = *library.Parameter(item.parameter);
                item.slot = parameter.slot;
                item.sampler = uint16_t(parameter.sampler);
            }
        }
    }
}

ShaderBinding::~ShaderBinding() { Memory::Free(m_constants); }

void ShaderBinding::Commit() {
    const ShaderProgram* program = m_program;
    if (program == nullptr || m_device == nullptr)
        return;
    // Checked before m_committed is tested, because Invalidate clears that flag and so makes the
    // shaders go out again in this same call.
    const uint64_t invalidations = InvalidationCount();
    if (invalidations != m_seenInvalidations) {
        m_seenInvalidations = invalidations;
        Invalidate();
    }
    if (!m_committed) {
        if (!m_shadersKnown || program->vertexShader != m_appliedVertex) {
            // A new generation makes the vertex stamps in the slots stale, so a changed vertex
            // shader gets its constants again while the pixel stage is untouched. Programs sharing
            // the shader skip this.
            ++m_vertexGeneration;
            m_appliedVertex = program->vertexShader;
            m_device->SetVertexShader(m_appliedVertex);
        }
        if (!m_shadersKnown || program->pixelShader != m_appliedPixel) {
            ++m_pixelGeneration;
            m_appliedPixel = program->pixelShader;
            m_device->SetPixelShader(m_appliedPixel);
        }
        m_shadersKnown = true;
        m_committed = true;
    }

    for (uint32_t i = 0; i < program->vertexCount; ++i) {
        const ShaderBindingItem& item = program->vertexItems[i];
        if (item.slot >= kShaderVarCount)
            continue;
        ShaderSlot& slot = m_slots[item.slot];
        // The three parts are ORed so that the result is 0 only when stamp and register match and
        // no mark is set. Last register 0x12 against item register 0x14 gives 0x06, so the value
        // is sent. The mask is needed because the slot stores just the low 8 bits.
        if (((slot.vertexStamp ^ m_vertexGeneration) | (slot.lastVertexRegister ^ (item.reg & 0xFFu)) |
             slot.vertexMark) == 0)
            continue;
        switch (static_cast<ShaderParameterKind>(slot.kind)) {
            case ShaderParameterKind::kBool: {
                const int32_t value = int32_t(slot.boolValue);
                m_device->SetVertexShaderConstantB(item.reg, &value, 1);
                break;
            }
            case ShaderParameterKind::kFloat:
                if (slot.registerCount != 0)
                    m_device->SetVertexShaderConstantF(item.reg, slot.registers, slot.registerCount);
                break;
            case ShaderParameterKind::kInt:
                if (slot.registerCount != 0)
                    m_device->SetVertexShaderConstantI(item.reg, slot.registers, slot.registerCount);
                break;
            // Nothing is sent for other kinds, yet the slot is stamped below and so is skipped
            // until it turns stale again.
            default:
                break;
        }
        slot.lastVertexRegister = uint8_t(item.reg);
        slot.vertexStamp = m_vertexGeneration;
        // Each stage clears just its own mark, so a changed value used by both shaders still
        // reaches the pixel stage below.
        slot.vertexMark = 0;
    }

    for (uint32_t i = 0; i < program->pixelCount; ++i) {
        const ShaderBindingItem& item = program->pixelItems[i];
        if (item.slot >= kShaderVarCount)
            continue;
        ShaderSlot& slot = m_slots[item.slot];
        if (((slot.pixelStamp ^ m_pixelGeneration) | (slot.lastPixelRegister ^ (item.reg & 0xFFu)) | slot.pixelMark) ==
            0)
            continue;
        switch (static_cast<ShaderParameterKind>(slot.kind)) {
            case ShaderParameterKind::kBool: {
                const int32_t value = int32_t(slot.boolValue);
                m_device->SetPixelShaderConstantB(item.reg, &value, 1);
                break;
            }
            case ShaderParameterKind::kFloat:
                if (slot.registerCount != 0)
                    m_device->SetPixelShaderConstantF(item.reg, slot.registers, slot.registerCount);
                break;
            case ShaderParameterKind::kInt:
                if (slot.registerCount != 0)
                    m_device->SetPixelShaderConstantI(item.reg, slot.registers, slot.registerCount);
                break;
            default:
                break;
        }
        slot.lastPixelRegister = uint8_t(item.reg);
        slot.pixelStamp = m_pixelGeneration;
        slot.pixelMark = 0;
    }

    for (uint32_t i = 0; i < program->samplerCount; ++i) {
        const ShaderBindingItem& item = program->samplerItems[i];
        if (item.reg >= kShaderSamplerCount || item.slot >= kShaderVarCount)
            continue;
        ShaderSlot& slot = m_slots[item.slot];
        // Texture slots reuse the pixel stamp, register and mark. The register needs no mask here,
        // as the sampler range check has bounded it.
        if (((slot.pixelStamp ^ m_pixelGeneration) | (slot.lastPixelRegister ^ item.reg) | slot.pixelMark) == 0)
            continue;
        BindSampler(item.reg, item.sampler, slot.texture);
        slot.lastPixelRegister = uint8_t(item.reg);
        slot.pixelStamp = m_pixelGeneration;
        slot.pixelMark = 0;
    }

    // Samplers left over from an earlier program are cleared: bound bits 0111 against a mask of
    // 0101 unbind sampler 1. After Invalidate the bound bits are 0xFFFF, so unused samplers count
    // as possibly bound.
    if (program->samplerMask != m_boundSamplers) {
        for (uint32_t n = 0; n < kShaderSamplerCount; ++n) {
            const uint32_t bit = 1u << n;
            const ShaderSamplerBinding& record = m_samplers[n];
            if ((m_boundSamplers & bit) != 0 && (program->samplerMask & bit) == 0 &&
                !(record.valid && record.state == nullptr && record.texture == nullptr))
                UnbindSampler(n);
        }
    }
}

void ShaderBinding::UnbindSampler(uint32_t sampler) {
    m_device->SetTexture(sampler, nullptr);
    // Valid with null pointers means known to be empty, unlike a default record, whose contents
    // are unknown.
    m_samplers[sampler] = {true, nullptr, nullptr, nullptr};
    m_boundSamplers &= ~(1u << sampler);
}

void ShaderBinding::BindSampler(uint32_t sampler, uint32_t stateIndex, const TextureInternal* texture) {
    const ShaderSamplerRecord* state = stateIndex < m_library.SamplerCount() ? m_library.Sampler(stateIndex) : nullptr;
    ShaderSamplerBinding& record = m_samplers[sampler];
    if (record.valid && record.texture == texture && record.state == state)
        return;
    if (texture == nullptr) {
        UnbindSampler(sampler);
        return;
    }
    gfx::BaseTexture* deviceTexture = texture->AsTexture();
    if (!record.valid || deviceTexture != record.deviceTexture)
        m_device->SetTexture(sampler, deviceTexture);
    // A texture parameter without a sampler record of its name keeps the
    // device's sampler states.
    const bool srgbDiffers = record.state != nullptr && (record.state->srgb != 0) != texture->srgb;
    if (state != nullptr && (state != record.state || srgbDiffers || !record.valid)) {
        for (uint32_t s = 0; s < 7; ++s)
            m_device->SetSamplerState(sampler, kRecordSamplerStates[s], state->states[s]);
        // The lower of the sampler record's value and the limit wins: 16 against a limit of 8 sets
        // 8.
        m_device->SetSamplerState(sampler, gfx::SamplerState::kMaxAnisotropy,
                                  std::min<uint32_t>(state->maxAnisotropy, m_anisotropyLimit));
        m_device->SetSamplerState(sampler, gfx::SamplerState::kSrgbTexture,
                                  texture->srgb && state->srgb != 0 && m_srgbRead ? 1u : 0u);
    }
    record = {true, state, deviceTexture, texture};
    m_boundSamplers |= 1u << sampler;
}

// Makes no device call. Generations and marks both force constants out again, reset records force
// textures to be set, and the 0xFFFF mask has samplers the next program lacks set to null. Values
// kept in the slots survive, so callers need not set them again.
void ShaderBinding::Invalidate() {
    m_shadersKnown = false;
    ++m_vertexGeneration;
    ++m_pixelGeneration;
    m_committed = false;
    m_boundSamplers = 0xFFFF;
    for (ShaderSamplerBinding& record : m_samplers)
        record = ShaderSamplerBinding();
    for (ShaderSlot& slot : m_slots) {
        slot.vertexMark |= 1;
        slot.pixelMark |= 1;
    }
}

void ShaderBinding::ResetTextures() {
    for (ShaderSlot& slot : m_slots) {
        if (slot.kind == uint8_t(ShaderParameterKind::kTexture)) {
            slot.texture = nullptr;
            slot.pixelMark = 1;
        }
    }
    // The records stay unknown although null is set below, so the next Commit clears samplers its
    // program lacks once more.
    m_boundSamplers = 0xFFFF;
    for (ShaderSamplerBinding& record : m_samplers)
        record = ShaderSamplerBinding();
    if (m_device != nullptr) {
        for (uint32_t n = 0; n < kShaderSamplerCount; ++n)
            m_device->SetTexture(n, nullptr);
    }
}

// Must run before the texture is destroyed. BindSampler compares addresses, so a new texture at
// the old address would otherwise pass for the one already bound, and Commit could call AsTexture
// through a dead pointer.
void ShaderBinding::UnbindTexture(const TextureInternal* texture) {
    if (texture == nullptr)
        return;
    for (ShaderSlot& slot : m_slots) {
        if (slot.kind == uint8_t(ShaderParameterKind::kTexture) && slot.texture == texture) {
            slot.texture = nullptr;
            slot.pixelMark = 1;
        }
    }
    for (uint32_t n = 0; n < kShaderSamplerCount; ++n) {
        if (m_samplers[n].texture == texture) {
            if (m_device != nullptr)
                m_device->SetTexture(n, nullptr);
            // Recorded as empty rather than unknown, so Commit need not clear this sampler again.
            m_samplers[n] = {true, nullptr, nullptr, nullptr};
            m_boundSamplers &= ~(1u << n);
        }
    }
}

}  // namespace Yx
