/*
 * Serialises sampler, parameter and program descriptions held in memory into one contiguous byte
 * image. The add methods only append copies; the work happens in Write, which goes over the
 * programs twice. The first pass checks list sizes, counts binding items and pools the shader
 * blobs, which settles every section's start and the output size. The second pass fills a zeroed
 * buffer at fixed record offsets, so both passes must visit the programs in the same order. Write
 * is const and keeps its working state in locals, so it can be called again after more records are
 * added.
 */
#include "render/device/shader_library_writer.h"

#include <cstring>

#include "core/trace.h"

namespace Yx {

namespace {

// Stores the low byte first and drops bits above 16, so the caller must pass a value that fits:
// 0x1234 becomes 34 12.
void Put16(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    out[at] = uint8_t(value);
    out[at + 1] = uint8_t(value >> 8);
}

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = uint8_t(value >> (8 * i));
}

// Refuses a name that fills its field, because one byte must remain for the terminator: a 256-byte
// field takes at most 255 characters. The terminator itself is not written; it is the zero already
// in the buffer.
bool PutName(std::vector<uint8_t>& out, size_t at, const std::string& name, size_t field) {
    if (name.size() >= field) {
        Trace::Printf(TT_Render, TL_Error, "Shader library writer: the name %s is longer than %zu bytes", name.c_str(),
                      field - 1);
        return false;
    }
    std::memcpy(out.data() + at, name.data(), name.size());
    return true;
}

// The offset of blob in code, appending it unless an equal blob is there.
uint32_t PlaceBlob(std::vector<uint8_t>& code, std::vector<std::pair<size_t, size_t>>& placed,
                   const std::vector<uint8_t>& blob) {
    // An empty blob gets the marker rather than an offset, since 0 is the valid offset of the
    // first blob.
    if (blob.empty())
        return kNoShaderCode;
    for (const auto& [offset, size] : placed) {
        // Comparing sizes first also keeps memcmp inside the bytes already placed.
        if (size == blob.size() && std::memcmp(code.data() + offset, blob.data(), size) == 0)
            return uint32_t(offset);
    }
    const size_t offset = code.size();
    // Blobs are packed without padding: after blobs of 100 and 60 bytes the next distinct one
    // starts at 160.
    code.insert(code.end(), blob.begin(), blob.end());
    placed.emplace_back(offset, blob.size());
    return uint32_t(offset);
}

}  // namespace

// Equal names are not merged; each call makes a new record, and its index holds because Write
// emits records in insertion order.
uint32_t ShaderLibraryWriter::AddSampler(const ShaderSamplerDesc& sampler) {
    m_samplers.push_back(sampler);
    return uint32_t(m_samplers.size() - 1);
}

uint32_t ShaderLibraryWriter::AddParameter(const ShaderParameterDesc& parameter) {
    m_parameters.push_back(parameter);
    return uint32_t(m_parameters.size() - 1);
}

uint32_t ShaderLibraryWriter::AddProgram(const ShaderProgramDesc& program) {
    m_programs.push_back(program);
    return uint32_t(m_programs.size() - 1);
}

std::vector<uint8_t> ShaderLibraryWriter::Write() const {
    size_t countA = 0;
    size_t countB = 0;
    size_t countC = 0;
    std::vector<uint8_t> code;
    std::vector<std::pair<size_t, size_t>> placed;
    // Vertex and pixel code offsets by program index, kept for the second pass.
    std::vector<std::pair<uint32_t, uint32_t>> offsets;
    for (const ShaderProgramDesc& program : m_programs) {
        // Each per-program count is stored in one byte. countC is still the sum over earlier
        // programs here, so it is this program's list C start, which has to fit 16 bits.
        if (program.vertexConstants.size() > 255 || program.pixelConstants.size() > 255 ||
            program.samplers.size() > 255 || countC > 0xFFFF) {
            Trace::Printf(TT_Render, TL_Error, "Shader library writer: program %s has too many bindings",
                          program.name.c_str());
            return {};
        }
        countA += program.vertexConstants.size();
        countB += program.pixelConstants.size();
        countC += program.samplers.size();
        // Both stages share one pool, so programs with identical code point at the same offset.
        const uint32_t vertex = PlaceBlob(code, placed, program.vertexBlob);
        const uint32_t pixel = PlaceBlob(code, placed, program.pixelBlob);
        offsets.emplace_back(vertex, pixel);
    }
    const size_t samplersAt = kShaderLibraryHeaderBytes;
    // With one sampler, two parameters and one program, the sections start at 52, 344 and 872, and
    // list A at 1176.
    const size_t parametersAt = samplersAt + m_samplers.size() * sizeof(ShaderSamplerRecord);
    const size_t programsAt = parametersAt + m_parameters.size() * sizeof(ShaderParameterRecord);
    const size_t listAAt = programsAt + m_programs.size() * sizeof(ShaderProgramRecord);
    const size_t listBAt = listAAt + countA * sizeof(ShaderBindingItem);
    const size_t listCAt = listBAt + countB * sizeof(ShaderBindingItem);
    const size_t codeAt = listCAt + countC * sizeof(ShaderBindingItem);
    // The zero fill matters: name terminators and all fields skipped below rely on it.
    std::vector<uint8_t> out(codeAt + code.size(), 0);

    std::memcpy(out.data(), kShaderLibraryMagic, 4);
    Put32(out, kShaderHeaderVersion, kShaderLibraryVersion);
    Put32(out, kShaderHeaderPrograms, uint32_t(m_programs.size()));
    Put32(out, kShaderHeaderSamplers, uint32_t(m_samplers.size()));
    Put32(out, kShaderHeaderParameters, uint32_t(m_parameters.size()));
    Put32(out, kShaderHeaderListA, uint32_t(countA));
    Put32(out, kShaderHeaderListB, uint32_t(countB));
    Put32(out, kShaderHeaderListC, uint32_t(countC));
    // The header's own 52 bytes are not counted.
    Put32(out, kShaderHeaderDataBytes, uint32_t(out.size() - kShaderLibraryHeaderBytes));

    for (size_t i = 0; i < m_samplers.size(); ++i) {
        const ShaderSamplerDesc& sampler = m_samplers[i];
        const size_t at = samplersAt + i * sizeof(ShaderSamplerRecord);
        if (!PutName(out, at, sampler.name, 256))
            return {};
        for (size_t s = 0; s < 7; ++s)
            Put32(out, at + 256 + 4 * s, sampler.states[s]);
        out[at + 286] = sampler.maxAnisotropy;
        out[at + 288] = sampler.srgb ? 1 : 0;
    }
    for (size_t i = 0; i < m_parameters.size(); ++i) {
        const ShaderParameterDesc& parameter = m_parameters[i];
        const size_t at = parametersAt + i * sizeof(ShaderParameterRecord);
        if (!PutName(out, at, parameter.name, 256))
            return {};
        out[at + 256] = uint8_t(parameter.kind);
        out[at + 257] = parameter.registerCount;
    }
    size_t nextA = 0;
    size_t nextB = 0;
    size_t nextC = 0;
    // Appends one program's items to a list and returns the index of its first, counted in items,
    // not bytes. If the first program has three items and the second two, they start at 0 and 3.
    // An empty list returns the current position and writes nothing.
    const auto putItems = [&out](size_t listAt, size_t& next, const std::vector<ShaderBindingDesc>& items) {
        const size_t first = next;
        for (const ShaderBindingDesc& item : items) {
            const size_t at = listAt + next * sizeof(ShaderBindingItem);
            Put16(out, at, item.parameter);
            Put16(out, at + 2, item.reg);
            ++next;
        }
        return first;
    };
    for (size_t i = 0; i < m_programs.size(); ++i) {
        const ShaderProgramDesc& program = m_programs[i];
        const size_t at = programsAt + i * sizeof(ShaderProgramRecord);
        if (!PutName(out, at, program.name, 128))
            return {};
        Put32(out, at + 128, offsets[i].first);
        Put32(out, at + 136, offsets[i].second);
        for (uint32_t w = 0; w < kRenderStateBlockWords; ++w)
            Put32(out, at + 144 + 4 * w, program.stateBlock.words[w]);
        Put32(out, at + 284, uint32_t(putItems(listAAt, nextA, program.vertexConstants)));
        Put32(out, at + 288, uint32_t(putItems(listBAt, nextB, program.pixelConstants)));
        Put16(out, at + 292, program.samplerMask);
        // The cast to 16 bits loses nothing, because this start equals the countC checked in the
        // first pass.
        Put16(out, at + 294, uint32_t(putItems(listCAt, nextC, program.samplers)));
        out[at + 296] = uint8_t(program.vertexConstants.size());
        out[at + 297] = uint8_t(program.pixelConstants.size());
        out[at + 298] = uint8_t(program.samplers.size());
    }
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!code.empty())
        std::memcpy(out.data() + codeAt, code.data(), code.size());
    return out;
}

}  // namespace Yx
