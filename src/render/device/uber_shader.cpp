/*
 * Works out which combinations of a shader's optional branches can occur and maps each, as a
 * 64-bit key of branch flags, to a program number. InitBranchIndex has to come before the first
 * AddBranch, which reads the index to refuse a flag added twice. ResolveActivations runs next,
 * because enumeration takes the activation and exclusion masks as complete. EnumeratePermutations
 * then fills the cache that SelectPermutation reads.
 */
#include "render/device/uber_shader.h"

#include <cstring>

#include "core/memory.h"
#include "render/device/shader_program_table.h"

namespace Yx {

void* UberShader::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_Shader); }

void UberShader::operator delete(void* block) { Memory::Free(block); }

void UberShader::InitBranchIndex() { std::memset(m_branchByFlag, kNoUberShaderBranch, sizeof m_branchByFlag); }

UberShaderBranch* UberShader::AddBranch(uint32_t flag, bool performance) {
    if (m_branchCount >= kMaxUberShaderBranches || flag >= kShaderBranchFlagCount ||
        m_branchByFlag[flag] != kNoUberShaderBranch)
        return nullptr;
    UberShaderBranch& branch = m_branches[m_branchCount];
    branch = UberShaderBranch();
    branch.flag = &ShaderBranchFlag::Get(flag);
    branch.ownBit = ShaderBranchBit(flag);
    branch.activations = branch.ownBit;
    branch.PerformanceBranch = performance;
    m_branchByFlag[flag] = uint8_t(m_branchCount);
    ++m_branchCount;
    return &branch;
}

void UberShader::ResolveActivations(uint32_t flags) {
    for (uint32_t j = 0; j < m_branchCount; ++j) {
        UberShaderBranch& branch = m_branches[j];
        // Unless switched off, a performance branch comes along with each branch when neither
        // excludes the other.
        if ((flags & kDisplayNoPerformanceBranches) == 0) {
            for (uint32_t k = 0; k < m_branchCount; ++k) {
                const UberShaderBranch& other = m_branches[k];
                if (other.PerformanceBranch && (other.ownBit & branch.exclusions) == 0 &&
                    (branch.ownBit & other.exclusions) == 0)
                    branch.activations |= other.ownBit;
            }
        }
        // Repeats until nothing is added, since a branch brought in may bring others. If A
        // activates B and B activates C, A ends with all three and with C's exclusions; when C
        // stands before B in the list, that takes a second pass.
        bool changed = true;
        while (changed) {
            changed = false;
            for (uint32_t k = 0; k < m_branchCount; ++k) {
                const UberShaderBranch& other = m_branches[k];
                if ((other.ownBit & branch.activations) == 0)
                    continue;
                const uint64_t activations = branch.activations | other.activations;
                branch.exclusions |= other.exclusions;
                if (activations != branch.activations) {
                    branch.activations = activations;
                    changed = true;
                }
            }
        }
    }
}

void UberShader::EnumeratePermutations(const ShaderProgramTable* programs) { Enumerate(0, ~0u, 0, programs); }

void UberShader::Enumerate(uint32_t start, uint32_t allowed, uint32_t chosen, const ShaderProgramTable* programs) {
    while (allowed != 0 && start != m_branchCount) {
        // Covers the combinations without branch start; the loop then goes on with it chosen. Two
        // independent branches A and B give none, B, A and AB, in that order. The masks allowed
        // and chosen count by position in m_branches, not by flag bit.
        Enumerate(start + 1, allowed, chosen, programs);
        if ((allowed & (1u << start)) == 0)
            return;
        const UberShaderBranch& branch = m_branches[start];
        const uint64_t activations = branch.activations & ~branch.ownBit;
        for (uint32_t m = 0; m < m_branchCount; ++m) {
            const uint64_t bit = m_branches[m].ownBit;
            if ((bit & branch.exclusions) != 0)
                allowed &= ~(1u << m);
            if ((bit & activations) != 0) {
                allowed &= ~(1u << m);
                chosen |= 1u << m;
            }
        }
        chosen |= 1u << start;
        ++start;
    }
    uint64_t key = 0;
    for (uint32_t i = 0; i < m_branchCount; ++i) {
        if ((chosen & (1u << i)) != 0)
            key |= m_branches[i].ownBit;
    }
    if (key == 0)
        return;
    // Exclusion can be one-sided: if B excludes A but A was chosen first, removing A from allowed
    // came too late, and AB is rejected here. So is a branch that activates a flag this shader has
    // no branch for.
    for (uint32_t i = 0; i < m_branchCount; ++i) {
        const UberShaderBranch& branch = m_branches[i];
        if ((key & branch.ownBit) != 0 &&
            ((key & branch.exclusions) != 0 || (key & branch.activations) != branch.activations))
            return;
    }
    // Different paths can meet: if B activates A, choosing B alone and choosing A then B both give
    // AB.
    if (m_cache.Contains(key))
        return;
    const ShaderId* id = ShaderId::Intern(PermutationName(key).c_str());
    m_cache.Set(key, programs != nullptr ? programs->Find(id) : 0u);
}

// Branch names follow the order of the AddBranch calls, not of the bits, so reordering those calls
// changes the name looked up in the program table.
std::string UberShader::PermutationName(uint64_t key) const {
    std::string name = m_shader->name;
    for (uint32_t i = 0; i < m_branchCount; ++i) {
        if ((key & m_branches[i].ownBit) != 0)
            name += m_branches[i].flag->name;
    }
    return name;
}

uint32_t UberShader::SelectPermutation(uint32_t shaderId, const PermutationInputs& inputs,
                                       const PermutationDefaults& defaults, PermutationMemo& memo) const {
    const uint64_t key = SelectionKey(shaderId, inputs, defaults);
    // The id is compared too, since two shaders can share a key. A missing permutation is
    // remembered as 0, so it is not searched for again either.
    if (memo.shaderId == shaderId && memo.key == key)
        return memo.program;
    const uint32_t* program = m_cache.Find(key);
    memo.shaderId = shaderId;
    memo.key = key;
    memo.program = program != nullptr ? *program : 0u;
    return memo.program;
}

void UberShaderTable::ResolveActivations(uint32_t flags) {
    for (UberShader* shader : m_slots) {
        if (shader != nullptr)
            shader->ResolveActivations(flags);
    }
}

void UberShaderTable::EnumeratePermutations(const ShaderProgramTable& programs, bool withContext) {
    for (UberShader* shader : m_slots) {
        // A shader whose base program is not in the table is skipped. Without context the keys are
        // still entered, each with program 0.
        if (shader != nullptr && programs.Find(&shader->Shader()) != 0)
            shader->EnumeratePermutations(withContext ? &programs : nullptr);
    }
}

void UberShaderTable::CopyPermutations(const UberShaderTable& source) {
    for (uint32_t id = 0; id < kBuiltInShaderCount; ++id) {
        if (m_slots[id] != nullptr && source.m_slots[id] != nullptr)
            m_slots[id]->Cache() = source.m_slots[id]->Cache();
    }
}

void UberShaderTable::Destroy() {
    for (UberShader*& shader : m_slots) {
        delete shader;
        // Cleared so that a later walk or a second call finds an empty slot.
        shader = nullptr;
    }
}

}  // namespace Yx
