// ShaderBranchFlag: the 46 optional branches of the uber shaders, each a
// suffix of permutation names and a bit of 64-bit permutation keys (bit n
// for flag n).
#pragma once
#include <cstdint>

// X(enumerator, suffix) in bit order.
#define YX_SHADER_BRANCH_FLAGS(X) \
    X(Bin, "_Bin")                \
    X(Blm, "_Blm")                \
    X(Dbg, "_Dbg")                \
    X(Dec, "_Dec")                \
    X(Dep, "_Dep")                \
    X(DpC, "_DpC")                \
    X(Edg, "_Edg")                \
    X(Env, "_Env")                \
    X(Flg, "_Flg")                \
    X(Fld, "_Fld")                \
    X(Inc, "_Inc")                \
    X(Lusc, "_Lusc")              \
    X(La1, "_La1")                \
    X(La2, "_La2")                \
    X(Lmk, "_Lmk")                \
    X(Nm1, "_Nm1")                \
    X(Nm2, "_Nm2")                \
    X(Pnt, "_Pnt")                \
    X(Prj, "_Prj")                \
    X(Rgd, "_Rgd")                \
    X(Rim, "_Rim")                \
    X(Shc, "_Shc")                \
    X(Shd, "_Shd")                \
    X(Shr, "_Shr")                \
    X(Skn, "_Skn")                \
    X(Spc, "_Spc")                \
    X(Trn, "_Trn")                \
    X(Mac, "_Mac")                \
    X(Mt1, "_Mt1")                \
    X(Mt2, "_Mt2")                \
    X(Mt3, "_Mt3")                \
    X(Au1, "_Au1")                \
    X(Au2, "_Au2")                \
    X(Anm, "_Anm")                \
    X(Bil, "_Bil")                \
    X(Lit, "_Lit")                \
    X(Lta, "_Lta")                \
    X(Ocn, "_Ocn")                \
    X(Sft, "_Sft")                \
    X(Uvd, "_Uvd")                \
    X(Fad, "_Fad")                \
    X(Msh, "_Msh")                \
    X(Wnd, "_Wnd")                \
    X(Sho, "_Sho")                \
    X(SM0, "_SM0")                \
    X(Lrp, "_Lrp")

namespace Yx {

struct ShaderBranchFlag {
    const char* name;
    uint32_t id;

    // The record of flag id (below kShaderBranchFlagCount).
    static const ShaderBranchFlag& Get(uint32_t id);
    // The first flag whose suffix is name; null when none.
    static const ShaderBranchFlag* Find(const char* name);
};

namespace ShaderBranches {
#define YX_SHADER_BRANCH_ENUM(name, suffix) name,
// Flag ids: ShaderBranches::Bin is 0.
enum Flag : uint32_t { YX_SHADER_BRANCH_FLAGS(YX_SHADER_BRANCH_ENUM) kCount };
#undef YX_SHADER_BRANCH_ENUM
}  // namespace ShaderBranches

inline constexpr uint32_t kShaderBranchFlagCount = ShaderBranches::kCount;
static_assert(kShaderBranchFlagCount == 46);

// The key bit of a flag.
constexpr uint64_t ShaderBranchBit(uint32_t flag) { return uint64_t(1) << flag; }

}  // namespace Yx
