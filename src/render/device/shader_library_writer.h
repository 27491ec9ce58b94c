// ShaderLibraryWriter: makes a compiled shader library file
// (shader_library_format.h) from programs described in memory: header,
// sampler, parameter and program records, binding lists A, B and C, then the
// code (each distinct shader blob once). Every field nothing reads is zero.
// The shader packer and the tests make their files with it.
//
// Ownership: plain values. Threading: one thread at a time.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "render/device/shader_library_format.h"

namespace Yx {

struct ShaderSamplerDesc {
    std::string name;
    uint32_t states[7] = {};  // address U, V, W, border colour, mag, min, mip filter
    uint8_t maxAnisotropy = 1;
    bool srgb = false;
};

struct ShaderParameterDesc {
    std::string name;
    ShaderParameterKind kind = ShaderParameterKind::kFloat;
    uint8_t registerCount = 1;
};

// parameter: the index of a parameter of the same file; reg: the register,
// or in the sampler list the sampler.
struct ShaderBindingDesc {
    uint16_t parameter = 0;
    uint16_t reg = 0;
};

struct ShaderProgramDesc {
    std::string name;
    // Shader blobs (platform/gfx/shader_blob.h); empty for none.
    std::vector<uint8_t> vertexBlob;
    std::vector<uint8_t> pixelBlob;
    RenderStateBlock stateBlock = {};
    uint16_t samplerMask = 0;
    std::vector<ShaderBindingDesc> vertexConstants;  // list A
    std::vector<ShaderBindingDesc> pixelConstants;   // list B
    std::vector<ShaderBindingDesc> samplers;         // list C
};

class ShaderLibraryWriter {
public:
    // Each answers the record's index in the file.
    uint32_t AddSampler(const ShaderSamplerDesc& sampler);
    uint32_t AddParameter(const ShaderParameterDesc& parameter);
    uint32_t AddProgram(const ShaderProgramDesc& program);

    // The file's bytes; empty when a name is too long for its field, a list
    // has more than 255 items of one program, or a list C start passes
    // 65535 (logged).
    std::vector<uint8_t> Write() const;

private:
    std::vector<ShaderSamplerDesc> m_samplers;
    std::vector<ShaderParameterDesc> m_parameters;
    std::vector<ShaderProgramDesc> m_programs;
};

}  // namespace Yx
