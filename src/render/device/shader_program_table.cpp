/*
 * Stores programs under shader names; the record lookup takes the record's name and forwards to
 * the text lookup.
 */
#include "render/device/shader_program_table.h"

#include "render/device/shader_id.h"

namespace Yx {

void ShaderProgramTable::Set(const ShaderId& shader, uint32_t program) { m_programs.Set(shader.name, program); }

uint32_t ShaderProgramTable::Find(const ShaderId* shader) const { return shader != nullptr ? Find(shader->name) : 0u; }

uint32_t ShaderProgramTable::Find(const char* name) const {
    if (name == nullptr)
        return 0;
    const uint32_t* program = m_programs.Find(name);
    // A stored 0 reads the same as a missing name.
    return program != nullptr ? *program : 0u;
}

}  // namespace Yx
