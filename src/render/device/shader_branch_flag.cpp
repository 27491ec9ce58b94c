/*
 * Expands the header's flag list into a constant table in which each record's index equals its id,
 * then serves records from it by id or by suffix.
 */
#include "render/device/shader_branch_flag.h"

#include <cstring>

#include "core/assert.h"

namespace Yx {

namespace {

#define YX_SHADER_BRANCH_RECORD(name, suffix) {suffix, ShaderBranches::name},
constexpr ShaderBranchFlag kBranchFlags[kShaderBranchFlagCount] = {YX_SHADER_BRANCH_FLAGS(YX_SHADER_BRANCH_RECORD)};
#undef YX_SHADER_BRANCH_RECORD

}  // namespace

const ShaderBranchFlag& ShaderBranchFlag::Get(uint32_t id) {
    YX_ASSERT(id < kShaderBranchFlagCount);
    // An id of 46 or more falls back to record 0, never past the table.
    return kBranchFlags[id < kShaderBranchFlagCount ? id : 0];
}

const ShaderBranchFlag* ShaderBranchFlag::Find(const char* name) {
    if (name == nullptr)
        return nullptr;
    for (const ShaderBranchFlag& flag : kBranchFlags) {
        if (std::strcmp(flag.name, name) == 0)
            return &flag;
    }
    return nullptr;
}

}  // namespace Yx
