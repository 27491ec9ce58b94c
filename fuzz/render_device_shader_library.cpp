// Fuzz target of the shader library loader: any input is loaded as one
// shader library file onto a validating device, a program binding is made
// over it and every program is committed. Nothing may crash or read past the
// input, and what the loader kept must lie inside the file: every program's
// items inside their lists, every kept item naming a library parameter, and
// every register inside the device's files (the validating device refuses a
// call past them, which strict mode turns into an abort here).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/assert.h"
#include "fuzz_device.h"
#include "render/device/shader_binding.h"
#include "render/device/shader_library.h"

namespace {

void CheckItems(const Yx::ShaderLibrary& library, const Yx::ShaderBindingItem* items, uint32_t count,
                const Yx::ShaderBindingItem* list, uint32_t listCount) {
    if (count != 0 && (items < list || items + count > list + listCount))
        std::abort();
    for (uint32_t i = 0; i < count; ++i) {
        if (items[i].parameter != Yx::kDroppedBindingItem && items[i].parameter >= library.ParameterCount())
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Yx;
    gfx::ValidatingDevice* device = &fuzz::QuietValidatingDevice();
    const uint64_t errorsBefore = device->TotalCounters().Errors();
    {
        ShaderLibrary library;
        const ShaderFileBytes file{"fuzz.fxo", data, size};
        library.LoadMemoryFiles(&file, 1, device);
        if (library.FileCount() == 1) {
            const ShaderFileHeader& header = library.File(0);
            for (uint32_t i = 1; i < library.ProgramCount(); ++i) {
                const ShaderProgram& program = library.Program(i);
                if (program.record == nullptr)
                    continue;
                CheckItems(library, program.vertexItems, program.vertexCount, header.listA, header.countA);
                CheckItems(library, program.pixelItems, program.pixelCount, header.listB, header.countB);
                CheckItems(library, program.samplerItems, program.samplerCount, header.listC, header.countC);
            }
        }
        ShaderBinding binding(library, device);
        for (uint32_t i = 0; i < library.ProgramCount(); ++i) {
            binding.SetProgram(&library.Program(i));
            binding.Commit();
        }
        binding.ResetTextures();
    }
    if (device->TotalCounters().Errors() != errorsBefore)
        std::abort();
    return 0;
}
