// ShaderLibrary: the programs of the compiled shader library files, with the
// sampler and parameter names of every file in one table each (in order of
// first appearance), so that a name has one library index everywhere.
// Program 0 is the empty program (no shaders, no state block).
//
// Every size, count, offset, name and register of a file is checked against
// the bytes it has: a file whose header or sections do not fit is skipped
// (the next file's programs take the following indices); a program whose
// lists or names are bad keeps an empty entry (so indices do not shift); a
// binding item naming a parameter outside the file or the shader variables,
// or registers past the device's files, is dropped; a shader whose code
// frame does not fit the code or is of the other stage is not created.
//
// Ownership: the library owns the files' data parts and the shaders it made.
// Threading: loaded on the device thread before render contexts exist; read
// by them afterwards.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/array.h"
#include "render/device/shader_library_format.h"

namespace Yx {

namespace gfx {
class Device;
class Shader;
}  // namespace gfx

class ShaderProgramTable;

// One loaded file: its 52 header bytes and where its sections lie in its
// data part (owned by the library until FreeFileData).
struct ShaderFileHeader {
    uint8_t bytes[kShaderLibraryHeaderBytes] = {};
    uint32_t programCount = 0;
    uint32_t samplerCount = 0;
    uint32_t parameterCount = 0;
    uint32_t countA = 0;
    uint32_t countB = 0;
    uint32_t countC = 0;
    uint32_t dataBytes = 0;
    uint8_t* data = nullptr;
    ShaderSamplerRecord* samplers = nullptr;
    ShaderParameterRecord* parameters = nullptr;
    ShaderProgramRecord* programs = nullptr;
    ShaderBindingItem* listA = nullptr;
    ShaderBindingItem* listB = nullptr;
    ShaderBindingItem* listC = nullptr;
    const uint8_t* code = nullptr;
    size_t codeBytes = 0;
};

// A program table entry.
struct ShaderProgram {
    const ShaderProgramRecord* record = nullptr;
    const RenderStateBlock* stateBlock = nullptr;
    gfx::Shader* vertexShader = nullptr;
    gfx::Shader* pixelShader = nullptr;
    ShaderBindingItem* vertexItems = nullptr;
    ShaderBindingItem* pixelItems = nullptr;
    ShaderBindingItem* samplerItems = nullptr;
    uint8_t vertexCount = 0;
    uint8_t pixelCount = 0;
    uint8_t samplerCount = 0;
    uint32_t samplerMask = 0;

    const char* Name() const { return record != nullptr ? record->name : ""; }
};

// A file already in memory.
struct ShaderFileBytes {
    const char* label = "";  // for log lines
    const uint8_t* bytes = nullptr;
    size_t length = 0;
};

class ShaderLibrary {
public:
    ShaderLibrary();
    ~ShaderLibrary();
    ShaderLibrary(const ShaderLibrary&) = delete;
    ShaderLibrary& operator=(const ShaderLibrary&) = delete;

    // Loads the files named by paths (resource names of raw files within
    // the mounts; a name that does not resolve is reported and skipped,
    // never looked for elsewhere). Every file is requested before the first
    // is parsed. device may be null (no shaders are made).
    void LoadFiles(const char* const* paths, uint32_t count, gfx::Device* device);
    // The same steps over files already in memory (copied).
    void LoadMemoryFiles(const ShaderFileBytes* files, uint32_t count, gfx::Device* device);
    // Enters every program from index 1 on under its name.
    void RegisterProgramNames(ShaderProgramTable& table) const;
    // Frees every file's data part and empties the file list; the programs
    // must not be used afterwards.
    void FreeFileData();

    uint32_t ProgramCount() const { return m_programs.Count(); }
    const ShaderProgram& Program(uint32_t index) const { return m_programs[index]; }
    ShaderProgram& Program(uint32_t index) { return m_programs[index]; }
    uint32_t SamplerCount() const { return m_samplers.Count(); }
    const ShaderSamplerRecord* Sampler(uint32_t index) const { return m_samplers[index]; }
    uint32_t ParameterCount() const { return m_parameters.Count(); }
    ShaderParameterRecord* Parameter(uint32_t index) const { return m_parameters[index]; }
    uint32_t FileCount() const { return m_files.Count(); }
    const ShaderFileHeader& File(uint32_t index) const { return m_files[index]; }
    // Library index of a parameter or sampler name, -1 when absent.
    int32_t FindParameter(const char* name) const;
    int32_t FindSampler(const char* name) const;

    // Steps of a load, public for the tests and the tools.
    // Reads the counts from header.bytes and lays the sections out over
    // data; false when they do not fit in the data part.
    static bool FixUpHeader(ShaderFileHeader& header, uint8_t* data);
    static void AddEmptyProgram(Array<ShaderProgram>& programs);
    static void AddFileHeader(Array<ShaderFileHeader>& files, const ShaderFileHeader& header);

private:
    struct LoadCall;
    struct FileShaders;
    void BeginLoad(LoadCall& call);
    // Parses one file's bytes (copying its data part).
    void LoadOne(LoadCall& call, const char* label, const uint8_t* bytes, size_t length, gfx::Device* device);
    void MakeProgramEntry(const ShaderFileHeader& file, const ShaderProgramRecord& record, ShaderProgram& entry,
                          gfx::Device* device, const char* label, FileShaders& shaders);
    void ReleaseShaders();

    Array<ShaderProgram> m_programs;
    Array<const ShaderSamplerRecord*> m_samplers;
    Array<ShaderParameterRecord*> m_parameters;
    Array<ShaderFileHeader> m_files;
};

}  // namespace Yx
