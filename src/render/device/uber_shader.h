// Uber shaders: seventeen built-in shader kinds whose programs come in
// permutations, one per set of optional branches. A permutation's name is
// the kind's name followed by its branches' suffixes in branch order
// ("RenderMesh_Bin_Skn"); its key has the bits of those branch flags.
//
// Each render context owns an UberShaderTable. At its creation the masks are
// completed (ResolveActivations) and every valid key is enumerated once into
// a cache from key to program number (0: the library has no such program);
// later contexts copy the first one's caches. At draw time SelectPermutation
// turns the context's permutation inputs into a key and the cache into a
// program number, with no allocation and no string work.
//
// Ownership: the table owns its uber shaders. Threading: one drawing thread
// per table; CopyPermutations reads a table no longer written.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/hash_table.h"
#include "render/device/permutation_inputs.h"
#include "render/device/shader_branch_flag.h"
#include "render/device/shader_id.h"

namespace Yx {

class ShaderProgramTable;

// The display flag that keeps performance branches from being switched on
// with every compatible branch.
inline constexpr uint32_t kDisplayNoPerformanceBranches = 0x10;
inline constexpr uint32_t kMaxUberShaderBranches = 27;
inline constexpr uint8_t kNoUberShaderBranch = 0xFF;

namespace ShaderPermutationCache {
// The engine's hash mix in 64 bits: v = key * 8193; v = (v ^ (v >> 7)) * 9;
// v = (v ^ (v >> 17)) * 33; the low half plus the high half, modulo 2^32.
constexpr uint32_t Hash(uint64_t key) {
    uint64_t v = key * 8193u;
    v = (v ^ (v >> 7)) * 9u;
    v = (v ^ (v >> 17)) * 33u;
    return uint32_t(v) + uint32_t(v >> 32);
}
struct KeyHash {
    uint32_t operator()(uint64_t key) const { return Hash(key); }
};
using Table = HashTable<uint64_t, uint32_t, KeyHash>;
}  // namespace ShaderPermutationCache

// One branch. The strings describe how its program was built (static text,
// or null); selection reads only the flag, the masks and the performance mark.
struct UberShaderBranch {
    const ShaderBranchFlag* flag = nullptr;
    const char* VertexShader = nullptr;
    const char* PixelShader = nullptr;
    const char* StateBlock = nullptr;
    const char* Schedule = nullptr;
    const char* Modifier = nullptr;
    const char* ScheduleModifier = nullptr;
    const char* VertexFormat = nullptr;
    bool PerformanceBranch = false;
    uint64_t activations = 0;  // always holds ownBit
    uint64_t exclusions = 0;
    uint64_t vertexShaderRequirements = 0;
    uint64_t pixelShaderRequirements = 0;
    uint64_t vertexShaderExclusions = 0;
    uint64_t pixelShaderExclusions = 0;
    uint64_t ownBit = 0;
};

class UberShader {
public:
    explicit UberShader(const ShaderId& shader) : m_shader(&shader) { InitBranchIndex(); }
    // Counted under the shader memory tag; null when memory runs out.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    const ShaderId& Shader() const { return *m_shader; }
    const char* DefaultVertexShader = nullptr;
    const char* DefaultPixelShader = nullptr;
    const char* DefaultStateBlock = nullptr;
    const char* DefaultModifiers = nullptr;
    const char* DefaultVertexFormat = nullptr;
    const char* DefaultSchedule = nullptr;

    // Appends the branch of flag (its index is the count before); null when
    // the kind has 27 branches or one for that flag already.
    UberShaderBranch* AddBranch(uint32_t flag, bool performance);
    uint32_t BranchCount() const { return m_branchCount; }
    const UberShaderBranch& Branch(uint32_t index) const { return m_branches[index]; }
    UberShaderBranch& Branch(uint32_t index) { return m_branches[index]; }
    // The branch index of a flag, or kNoUberShaderBranch.
    uint8_t BranchOfFlag(uint32_t flag) const { return m_branchByFlag[flag]; }

    // Completes every branch's masks (flags: the display flags).
    void ResolveActivations(uint32_t flags);
    // Fills the cache with every valid key; programs (null: no context)
    // gives each permutation's program number.
    void EnumeratePermutations(const ShaderProgramTable* programs);
    // The permutation name of key (branches in branch order).
    std::string PermutationName(uint64_t key) const;

    // The program for the inputs: the key from the kind's conditions, then
    // the memo, then the cache. 0 sends the caller to the kind's own program.
    uint32_t SelectPermutation(uint32_t shaderId, const PermutationInputs& inputs, const PermutationDefaults& defaults,
                               PermutationMemo& memo) const;
    // The key SelectPermutation would look up.
    uint64_t SelectionKey(uint32_t shaderId, const PermutationInputs& inputs,
                          const PermutationDefaults& defaults) const;

    const ShaderPermutationCache::Table& Cache() const { return m_cache; }
    ShaderPermutationCache::Table& Cache() { return m_cache; }

private:
    void Enumerate(uint32_t start, uint32_t allowed, uint32_t chosen, const ShaderProgramTable* programs);

    const ShaderId* m_shader;
    uint32_t m_branchCount = 0;
    uint8_t m_branchByFlag[64];
    UberShaderBranch m_branches[kMaxUberShaderBranches];
    ShaderPermutationCache::Table m_cache{kMEMTAG_Shader};

    friend class UberShaderTable;
    void InitBranchIndex();
};

class UberShaderTable {
public:
    UberShaderTable() = default;
    ~UberShaderTable() { Destroy(); }
    UberShaderTable(const UberShaderTable&) = delete;
    UberShaderTable& operator=(const UberShaderTable&) = delete;

    // The seventeen built-in uber shaders with their branches.
    void BuildBuiltIns();
    void ResolveActivations(uint32_t flags);
    // Enumerates every kind whose own name has a program in programs.
    // withContext false caches every permutation with program 0.
    void EnumeratePermutations(const ShaderProgramTable& programs, bool withContext = true);
    // Copies source's caches into this table's (both built by BuildBuiltIns).
    void CopyPermutations(const UberShaderTable& source);
    void Destroy();

    // The uber shader of a built-in id, or null.
    const UberShader* Get(uint32_t id) const { return id < kBuiltInShaderCount ? m_slots[id] : nullptr; }
    UberShader* Get(uint32_t id) { return id < kBuiltInShaderCount ? m_slots[id] : nullptr; }

private:
    UberShader* m_slots[kBuiltInShaderCount] = {};
};

}  // namespace Yx
