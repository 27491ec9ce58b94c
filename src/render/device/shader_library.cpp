/*
 * Loads compiled shader files into one library of programs, samplers and parameters. LoadFiles and
 * LoadMemoryFiles both feed LoadOne, which copies a file's data, lays typed sections over the
 * copy, merges its samplers and then its parameters by name, rewrites the binding items to library
 * indices, and last makes the programs with their device shaders. The library's arrays point into
 * these copies, which m_files owns, so the copies must outlive every use of a record. A file whose
 * header or sections do not fit is skipped whole; after that, a bad record, item or program is
 * dropped alone and counted for the warnings.
 */
#include "render/device/shader_library.h"

#include <cstring>

#include "core/hash_table.h"
#include "core/memory.h"
#include "core/trace.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/shader_blob.h"
#include "render/device/shader_id.h"
#include "render/device/shader_program_table.h"
#include "render/device/shader_var.h"
#include "resources/rs_blob.h"

namespace Yx {

namespace {

using NameIndexTable = HashTable<const char*, uint32_t, TextHash, TextEqual>;

// The resource system's priority class of a blocking load (1000).
constexpr int kShaderFilePriorityClass = 3;
// Library parameter indices are 16-bit in the binding items.
constexpr uint32_t kMaxLibraryParameters = 0xFFFE;

uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Looks no further than the field's own bytes, so a name without a zero byte is found before
// strcmp or the name tables could run past it.
bool IsTerminated(const char* text, size_t bytes) { return std::memchr(text, 0, bytes) != nullptr; }

// What one file's load refused, reported in one line each.
struct FileRefusals {
    uint32_t samplers = 0;
    uint32_t parameters = 0;
    uint32_t programs = 0;
    uint32_t unknownNames = 0;
    uint32_t badItems = 0;
    uint32_t shaders = 0;
};

// Whether an item of a constant list may upload registerCount registers of
// kind from reg on, within the device's files.
bool ConstantItemFits(ShaderParameterKind kind, uint32_t reg, uint32_t registerCount, uint32_t floatRegisters) {
    switch (kind) {
        case ShaderParameterKind::kBool:
            return reg < gfx::kBoolRegisters;
        case ShaderParameterKind::kFloat:
            // The 64-bit sum cannot wrap. With 256 registers, reg 250 and a count of 6 end at 256
            // and fit, while a count of 7 does not.
            return uint64_t(reg) + registerCount <= floatRegisters;
        case ShaderParameterKind::kInt:
            return uint64_t(reg) + registerCount <= gfx::kIntRegisters;
        default:
            return true;  // uploads nothing
    }
}

// Marks all three indices, so a reader sees the drop whichever one it looks at. For items it
// keeps, LoadOne writes the parameter alone.
void DropItem(ShaderBindingItem& item) {
    item.parameter = kDroppedBindingItem;
    item.slot = kDroppedBindingItem;
    item.sampler = kDroppedBindingItem;
}

}  // namespace

// The shaders one file made, by code offset and stage: programs naming the
// same code share one device shader.
struct ShaderLibrary::FileShaders {
    HashTable<uint64_t, gfx::Shader*> made{kMEMTAG_Shader};
};

namespace {

// Makes a shader of stage from the blob at offset, or null (refused set)
// when the frame does not lie inside the code or is of another stage. A
// shader made before for the same code gets a reference added.
gfx::Shader* CreateShader(const ShaderFileHeader& file, uint32_t offset, gfx::ShaderStage stage, gfx::Device* device,
                          const char* name, bool& refused, HashTable<uint64_t, gfx::Shader*>& made) {
    if (offset == kNoShaderCode || device == nullptr)
        return nullptr;
    // The stage takes the lowest bit, below the offset: offset 64 gives key 128 for stage value 0
    // and 129 for stage value 1.
    const uint64_t key = uint64_t(offset) << 1 | uint64_t(stage);
    if (gfx::Shader* const* shader = made.Find(key)) {
        // Each program owns one reference, which ReleaseShaders gives back. A null entry means the
        // device failed on this code before; it is returned without another try.
        if (*shader != nullptr)
            (*shader)->AddRef();
        return *shader;
    }
    // Set ahead of the checks, so that each early return below reports a refusal.
    refused = true;
    if (size_t(offset) + gfx::kShaderBlobHeaderBytes > file.codeBytes)
        return nullptr;
    const uint8_t* blob = file.code + offset;
    // The length is read only once the blob's header is known to lie in the code. It is added in
    // 64 bits, so a huge length cannot wrap to a small one and pass the next test.
    const uint64_t bytes = uint64_t(gfx::kShaderBlobHeaderBytes) + ReadU32(blob + 8);
    if (bytes > file.codeBytes - offset)
        return nullptr;
    gfx::ShaderBlobView view;
    if (gfx::ParseShaderBlob(blob, uint32_t(bytes), view) != nullptr || view.stage != stage)
        return nullptr;
    refused = false;
    gfx::Shader* shader = nullptr;
    if (stage == gfx::ShaderStage::kVertex)
        device->CreateVertexShader(blob, uint32_t(bytes), &shader, name);
    else
        device->CreatePixelShader(blob, uint32_t(bytes), &shader, name);
    made.Set(key, shader);
    return shader;
}

}  // namespace

// Name lookups shared by the files of one load call, giving indices into m_samplers and
// m_parameters. The keys are the names inside the file copies, so those copies must stay while the
// call runs.
struct ShaderLibrary::LoadCall {
    NameIndexTable samplers{kMEMTAG_Shader};
    NameIndexTable parameters{kMEMTAG_Shader};
};

ShaderLibrary::ShaderLibrary()
    : m_programs(kMEMTAG_Shader), m_samplers(kMEMTAG_Shader), m_parameters(kMEMTAG_Shader), m_files(kMEMTAG_Shader) {}

ShaderLibrary::~ShaderLibrary() {
    ReleaseShaders();
    FreeFileData();
}

// Reads the program entries alone and no file data, so it may run before or after FreeFileData.
// The pointers are nulled so that a second call, such as the destructor's, releases nothing twice.
void ShaderLibrary::ReleaseShaders() {
    for (ShaderProgram& program : m_programs) {
        if (program.vertexShader != nullptr)
            program.vertexShader->Release();
        if (program.pixelShader != nullptr)
            program.pixelShader->Release();
        program.vertexShader = nullptr;
        program.pixelShader = nullptr;
    }
}

// The entry added here takes index 0 in a fresh library, so program index 0 names no shader;
// RegisterProgramNames starts at 1 for that reason.
void ShaderLibrary::BeginLoad(LoadCall& call) {
    AddEmptyProgram(m_programs);
    call.samplers.Reserve(4096);
    call.parameters.Reserve(4096);
}

void ShaderLibrary::LoadFiles(const char* const* paths, uint32_t count, gfx::Device* device) {
    LoadCall call;
    BeginLoad(call);
    Array<BlobRef> refs(kMEMTAG_Shader);
    // Kept beside refs because skipped paths shift the numbering: if the second of three paths is
    // missing, refs[1] belongs to paths[2].
    Array<const char*> labels(kMEMTAG_Shader);
    for (uint32_t i = 0; i < count; ++i) {
        if (paths[i] == nullptr)
            continue;
        // A missing file is reported and skipped: the build writes every
        // file, and no other place (such as another drive) is looked in.
        BlobRef ref = BlobRef::Resolve(paths[i]);
        if (!ref.IsValid()) {
            Trace::Printf(TT_Render, TL_Warning, "Shader library %s: missing (skipped)", paths[i]);
            continue;
        }
        // Every valid file is requested before the second loop acquires any. That loop keeps the
        // order of paths, which decides the program indices and whose record wins for a shared
        // name.
        ref.Preload(kShaderFilePriorityClass);
        refs.PushBack(ref);
        labels.PushBack(paths[i]);
    }
    for (uint32_t i = 0; i < refs.Count(); ++i) {
        if (const Blob* blob = refs[i].Acquire()) {
            LoadOne(call, labels[i], blob->bytes, size_t(blob->size), device);
            refs[i].Unlock();
        }
        refs[i].UnloadIfUnreferenced();
    }
}

void ShaderLibrary::LoadMemoryFiles(const ShaderFileBytes* files, uint32_t count, gfx::Device* device) {
    LoadCall call;
    BeginLoad(call);
    for (uint32_t i = 0; i < count; ++i)
        LoadOne(call, files[i].label, files[i].bytes, files[i].length, device);
}

// Places the sections over data in file order, with the code last. On false no section pointer has
// been set, and the caller still has to free data.
bool ShaderLibrary::FixUpHeader(ShaderFileHeader& header, uint8_t* data) {
    const uint8_t* h = header.bytes;
    header.programCount = ReadU32(h + kShaderHeaderPrograms);
    header.samplerCount = ReadU32(h + kShaderHeaderSamplers);
    header.parameterCount = ReadU32(h + kShaderHeaderParameters);
    header.countA = ReadU32(h + kShaderHeaderListA);
    header.countB = ReadU32(h + kShaderHeaderListB);
    header.countC = ReadU32(h + kShaderHeaderListC);
    header.dataBytes = ReadU32(h + kShaderHeaderDataBytes);
    // The counts come from the file, so the sizes are summed in 64 bits; a wrapped sum could pass
    // the test below with sections past the block.
    const uint64_t samplerBytes = uint64_t(header.samplerCount) * sizeof(ShaderSamplerRecord);
    const uint64_t parameterBytes = uint64_t(header.parameterCount) * sizeof(ShaderParameterRecord);
    const uint64_t programBytes = uint64_t(header.programCount) * sizeof(ShaderProgramRecord);
    const uint64_t itemBytes = (uint64_t(header.countA) + header.countB + header.countC) * sizeof(ShaderBindingItem);
    const uint64_t used = samplerBytes + parameterBytes + programBytes + itemBytes;
    if (used > header.dataBytes)
        return false;
    uint8_t* at = data;
    header.data = data;
    header.samplers = reinterpret_cast<ShaderSamplerRecord*>(at);
    at += samplerBytes;
    header.parameters = reinterpret_cast<ShaderParameterRecord*>(at);
    at += parameterBytes;
    header.programs = reinterpret_cast<ShaderProgramRecord*>(at);
    at += programBytes;
    header.listA = reinterpret_cast<ShaderBindingItem*>(at);
    at += uint64_t(header.countA) * sizeof(ShaderBindingItem);
    header.listB = reinterpret_cast<ShaderBindingItem*>(at);
    at += uint64_t(header.countB) * sizeof(ShaderBindingItem);
    header.listC = reinterpret_cast<ShaderBindingItem*>(at);
    at += uint64_t(header.countC) * sizeof(ShaderBindingItem);
    header.code = at;
    // The code takes whatever the other sections leave: 1000 data bytes with 900 used leave 100.
    header.codeBytes = size_t(header.dataBytes - used);
    return true;
}

void ShaderLibrary::AddEmptyProgram(Array<ShaderProgram>& programs) { programs.PushBack(ShaderProgram()); }

void ShaderLibrary::AddFileHeader(Array<ShaderFileHeader>& files, const ShaderFileHeader& header) {
    files.PushBack(header);
}

void ShaderLibrary::LoadOne(LoadCall& call, const char* label, const uint8_t* bytes, size_t length,
                            gfx::Device* device) {
    ShaderFileHeader header;
    if (bytes == nullptr || length < kShaderLibraryHeaderBytes) {
        Trace::Printf(TT_Render, TL_Warning, "Shader library %s: shorter than its header (skipped)", label);
        return;
    }
    std::memcpy(header.bytes, bytes, kShaderLibraryHeaderBytes);
    if (std::memcmp(header.bytes, kShaderLibraryMagic, 4) != 0 ||
        ReadU32(header.bytes + kShaderHeaderVersion) != kShaderLibraryVersion) {
        Trace::Printf(TT_Render, TL_Warning, "Shader library %s: not a version %u shader library (skipped)", label,
                      kShaderLibraryVersion);
        return;
    }
    const uint32_t dataBytes = ReadU32(header.bytes + kShaderHeaderDataBytes);
    if (length - kShaderLibraryHeaderBytes < dataBytes) {
        Trace::Printf(TT_Render, TL_Warning, "Shader library %s: %u data bytes announced, %zu present (skipped)", label,
                      dataBytes, length - kShaderLibraryHeaderBytes);
        return;
    }
    // A file with no data still gets a block, so that null here stands for a failed allocation
    // alone.
    auto* data = static_cast<uint8_t*>(Memory::New(dataBytes != 0 ? dataBytes : 16, kMEMTAG_Shader));
    if (data == nullptr)
        return;
    std::memcpy(data, bytes + kShaderLibraryHeaderBytes, dataBytes);
    if (!FixUpHeader(header, data)) {
        Trace::Printf(TT_Render, TL_Warning, "Shader library %s: its sections do not fit its %u data bytes (skipped)",
                      label, dataBytes);
        Memory::Free(data);
        return;
    }
    // Maps the file's parameter indices to the library's: if file parameter 3 has a name the
    // library holds at 40, an item naming 3 is rewritten to 40. It is sized before the header is
    // stored, while data can still be freed on failure.
    Array<uint16_t> parameterMap(kMEMTAG_Shader);
    if (!parameterMap.TryResize(header.parameterCount)) {
        Memory::Free(data);
        return;
    }
    // Hands data over to the library. From here on this method must not free it, as the library's
    // arrays are about to point into it.
    AddFileHeader(m_files, header);
    FileRefusals refused;

    for (uint32_t i = 0; i < header.samplerCount; ++i) {
        const ShaderSamplerRecord& record = header.samplers[i];
        if (!IsTerminated(record.name, sizeof record.name)) {
            ++refused.samplers;
            continue;
        }
        // The first record of a name wins, across the call's files too. Samplers are merged before
        // parameters because texture parameters look up their sampler here by name.
        if (call.samplers.Find(record.name) == nullptr) {
            call.samplers.Set(record.name, m_samplers.Count());
            m_samplers.PushBack(&record);
        }
    }

    for (uint32_t i = 0; i < header.parameterCount; ++i) {
        ShaderParameterRecord& record = header.parameters[i];
        parameterMap[i] = kDroppedBindingItem;
        if (!IsTerminated(record.name, sizeof record.name)) {
            ++refused.parameters;
            continue;
        }
        // A known name keeps its first record, so the kind and register count this file gives for
        // it are not used.
        if (const uint32_t* known = call.parameters.Find(record.name)) {
            parameterMap[i] = uint16_t(*known);
            continue;
        }
        if (m_parameters.Count() >= kMaxLibraryParameters) {
            ++refused.parameters;
            continue;
        }
        const int32_t slot = ShaderVars::FindSlot(record.name);
        record.slot = slot >= 0 ? uint16_t(slot) : kDroppedBindingItem;
        // Without a variable slot nothing can supply a value, so the kind is cleared and the item
        // pass below drops the items that name this parameter.
        if (slot < 0)
            record.kind = uint8_t(ShaderParameterKind::kUnknown);
        record.sampler = -1;
        if (record.kind == uint8_t(ShaderParameterKind::kTexture)) {
            // The field is a signed 16-bit index: sampler 5 is stored as 5, while 40000 is out of
            // range and becomes 0xFFFF, which reads as -1, none.
            if (const uint32_t* sampler = call.samplers.Find(record.name))
                record.sampler = int16_t(*sampler < 0x8000 ? *sampler : 0xFFFFu);
        }
        parameterMap[i] = uint16_t(m_parameters.Count());
        call.parameters.Set(record.name, m_parameters.Count());
        m_parameters.PushBack(&record);
    }

    // Each item once, whatever programs share it.
    struct List {
        ShaderBindingItem* items;
        uint32_t count;
        uint32_t floatRegisters;  // 0 for the sampler list
    };
    const List lists[3] = {{header.listA, header.countA, gfx::kVertexFloatRegisters},
                           {header.listB, header.countB, gfx::kPixelFloatRegisters},
                           {header.listC, header.countC, 0}};
    // The rewrite is done in place and cannot be repeated, since a library index read again as a
    // file index would map wrongly. The pass therefore runs over the lists and not over the
    // programs, whose ranges may overlap.
    for (const List& list : lists) {
        for (uint32_t i = 0; i < list.count; ++i) {
            ShaderBindingItem& item = list.items[i];
            const uint32_t index =
                item.parameter < header.parameterCount ? parameterMap[item.parameter] : kDroppedBindingItem;
            if (index == kDroppedBindingItem) {
                ++refused.badItems;
                DropItem(item);
                continue;
            }
            const ShaderParameterRecord& parameter = *m_parameters[index];
            const auto kind = static_cast<ShaderParameterKind>(parameter.kind);
            bool fits;
            if (kind == ShaderParameterKind::kUnknown) {
                ++refused.unknownNames;
                DropItem(item);
                continue;
            }
            if (list.floatRegisters == 0)
                fits = kind == ShaderParameterKind::kTexture && item.reg < kShaderSamplerCount;
            else
                fits = ConstantItemFits(kind, item.reg, parameter.registerCount, list.floatRegisters);
            if (!fits) {
                ++refused.badItems;
                DropItem(item);
                continue;
            }
            item.parameter = uint16_t(index);
        }
    }

    // Made anew for each file, because the keys are code offsets and two files can use the same
    // offset for different code.
    FileShaders shaders;
    for (uint32_t i = 0; i < header.programCount; ++i) {
        ShaderProgram entry;
        MakeProgramEntry(m_files.Back(), header.programs[i], entry, device, label, shaders);
        if (entry.record == nullptr)
            ++refused.programs;
        else if ((header.programs[i].vertexCode != kNoShaderCode && entry.vertexShader == nullptr && device) ||
                 (header.programs[i].pixelCode != kNoShaderCode && entry.pixelShader == nullptr && device))
            ++refused.shaders;
        m_programs.PushBack(entry);
    }

    if (refused.samplers + refused.parameters > 0)
        Trace::Printf(TT_Render, TL_Warning, "Shader library %s: %u sampler and %u parameter records refused", label,
                      refused.samplers, refused.parameters);
    if (refused.unknownNames > 0)
        Trace::Printf(TT_Render, TL_Warning,
                      "Shader library %s: %u binding items name parameters that are no shader variable (dropped)",
                      label, refused.unknownNames);
    if (refused.badItems > 0)
        Trace::Printf(TT_Render, TL_Warning,
                      "Shader library %s: %u binding items outside the file's parameters or the device's registers "
                      "(dropped)",
                      label, refused.badItems);
    if (refused.programs > 0)
        Trace::Printf(TT_Render, TL_Warning, "Shader library %s: %u programs refused (kept empty)", label,
                      refused.programs);
    if (refused.shaders > 0)
        Trace::Printf(TT_Render, TL_Warning, "Shader library %s: %u programs lack a shader the device did not make",
                      label, refused.shaders);
}

void ShaderLibrary::MakeProgramEntry(const ShaderFileHeader& file, const ShaderProgramRecord& record,
                                     ShaderProgram& entry, gfx::Device* device, const char* label,
                                     FileShaders& shaders) {
    entry = ShaderProgram();
    // The sums are 64-bit so that a large first index cannot wrap: firstA 10 with countA 5 needs
    // at least 15 items in list A.
    const bool listsFit = uint64_t(record.firstA) + record.countA <= file.countA &&
                          uint64_t(record.firstB) + record.countB <= file.countB &&
                          uint64_t(record.firstC) + record.countC <= file.countC;
    if (!IsTerminated(record.name, sizeof record.name) || !listsFit) {
        Trace::Printf(TT_Render, TL_Warning, "Shader library %s: a program with %s refused", label,
                      listsFit ? "an unterminated name" : "bindings outside its lists");
        return;
    }
    // A set record is how LoadOne and RegisterProgramNames tell an accepted program from a refused
    // one. It points into the file copy, as do the items and the state block.
    entry.record = &record;
    entry.stateBlock = &record.stateBlock;
    entry.vertexItems = file.listA + record.firstA;
    entry.pixelItems = file.listB + record.firstB;
    entry.samplerItems = file.listC + record.firstC;
    entry.vertexCount = record.countA;
    entry.pixelCount = record.countB;
    entry.samplerCount = record.countC;
    entry.samplerMask = record.samplerMask;
    bool refused = false;
    entry.vertexShader =
        CreateShader(file, record.vertexCode, gfx::ShaderStage::kVertex, device, record.name, refused, shaders.made);
    if (refused)
        Trace::Printf(TT_Render, TL_Warning, "Shader library %s: the vertex shader of %s lies outside the code", label,
                      record.name);
    refused = false;
    entry.pixelShader =
        CreateShader(file, record.pixelCode, gfx::ShaderStage::kPixel, device, record.name, refused, shaders.made);
    if (refused)
        Trace::Printf(TT_Render, TL_Warning, "Shader library %s: the pixel shader of %s lies outside the code", label,
                      record.name);
}

// Reads the names out of the file copies, so it must run before FreeFileData.
void ShaderLibrary::RegisterProgramNames(ShaderProgramTable& table) const {
    for (uint32_t i = 1; i < m_programs.Count(); ++i) {
        const ShaderProgramRecord* record = m_programs[i].record;
        if (record == nullptr)
            continue;
        // Copied: the table outlives the file data (FreeFileData).
        if (const ShaderId* id = ShaderId::Intern(record->name))
            table.Set(*id, i);
    }
}

// Programs, samplers and parameters keep pointers into these blocks, so no record may be read
// through them afterwards. Emptying m_files makes a second call, such as the destructor's, free
// nothing.
void ShaderLibrary::FreeFileData() {
    for (ShaderFileHeader& file : m_files)
        Memory::Free(file.data);
    m_files.Clear();
}

// Searches linearly and returns the index that rewritten binding items carry, or -1. Only
// terminated names enter the array, so strcmp stops; name must not be null.
int32_t ShaderLibrary::FindParameter(const char* name) const {
    for (uint32_t i = 0; i < m_parameters.Count(); ++i) {
        if (std::strcmp(m_parameters[i]->name, name) == 0)
            return int32_t(i);
    }
    return -1;
}

// Returns a position in m_samplers, the numbering that the sampler field of texture parameters
// uses, or -1 for none.
int32_t ShaderLibrary::FindSampler(const char* name) const {
    for (uint32_t i = 0; i < m_samplers.Count(); ++i) {
        if (std::strcmp(m_samplers[i]->name, name) == 0)
            return int32_t(i);
    }
    return -1;
}

}  // namespace Yx
