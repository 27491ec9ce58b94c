// MeshInstance: what a render mesh draws, as gameplay sets it: the mesh set
// and the one prepared to follow it, the material remaps (sorted by the
// source material's resource row), the tint and incandescence that scale the
// drawn colour and glow, the shadow-caster and skinned settings, the shown
// flag and the local-player mark; the instance flags (bit 26: buffs leave
// its materials alone), the material modifiers buffs set (with the record of
// the current ones: a weight and their sources) and the fade-in fields. So
// far the values are kept and nothing is drawn; RefreshMaterials only
// counts.
//
// Threading: main thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/array.h"
#include "core/vec4.h"
#include "render/device/material.h"
#include "render/device/mesh_set.h"

namespace Yx {

struct MaterialRemap {
    MaterialRef source;
    // The null reference: the source's own material.
    MaterialRef replacement;
};

class AttributeModifier;

// The modifiers of one material's attributes (not owned).
struct MaterialModifiers {
    MaterialRef material;
    Array<const AttributeModifier*> modifiers;
};

class MeshInstance {
public:
    MeshInstance() = default;
    virtual ~MeshInstance() = default;
    MeshInstance(const MeshInstance&) = delete;
    MeshInstance& operator=(const MeshInstance&) = delete;

    // Counted under kMEMTAG_SceneGraph; null when memory runs out.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // The mesh set drawn; setting it drops a prepared one.
    virtual void SetMeshSet(const MeshSetRef& meshSet);
    const MeshSetRef& GetMeshSet() const { return m_meshSet; }
    // A mesh set made ready to follow (its levels held), or the null
    // reference.
    virtual void PrepareMeshSet(const MeshSetRef& meshSet) { m_prepared = meshSet; }
    const MeshSetRef& GetPreparedMeshSet() const { return m_prepared; }

    // Replaces source by replacement (the null reference removes source's
    // remap), keeping the list sorted by source row.
    virtual void SetMaterialRemap(const MaterialRef& source, const MaterialRef& replacement);
    // Takes remaps (sorted by source row, as the material weight tables make
    // them) as the whole set, then refreshes.
    virtual void ApplyMaterialRemaps(const Array<MaterialRemap>& remaps);
    virtual void RefreshMaterials() { ++m_refreshes; }
    const Array<MaterialRemap>& GetMaterialRemaps() const { return m_remaps; }
    uint32_t RefreshCount() const { return m_refreshes; }

    // Red, green, blue, alpha; (1, 1, 1, 1) draws the mesh's own colours.
    vec4 tint{1.0f, 1.0f, 1.0f, 1.0f};
    float incandescence = 0.0f;
    bool shadowCaster = true;
    bool skinned = false;
    // Cleared on a simulated weapon whose local twin is drawn instead.
    bool shown = true;
    // Marks of the local player's meshes (a counter: nested marks).
    int32_t localPlayerMarks = 0;

    // Instance flags.
    static constexpr uint32_t kFlag_NoBuffModifiers = 1u << 26;
    uint32_t flags = 0;

    // The modifiers the instance's materials take now: what buffs compare
    // and weight.
    struct ModifierRecord {
        float weight = 0.0f;
        Array<MaterialModifiers> sources;
    };
    // Replaces the material modifiers (the old ones cleared); modifyAll
    // applies each list to every material.
    virtual void SetMaterialModifiers(const Array<MaterialModifiers>& modifiers, bool modifyAll);
    virtual void ClearMaterialModifiers();
    ModifierRecord& CurrentModifiers() { return m_modifiers; }
    const ModifierRecord& CurrentModifiers() const { return m_modifiers; }
    bool ModifiesAllMaterials() const { return m_modifyAll; }

    // The fade-in: while enabled and running the drawn mesh is scaled by
    // min(1, (now - start) * rate), now in GraphicsManager::GetElapsedSeconds
    // seconds; the running flag clears when that reaches 1.
    bool fadeEnabled = false;
    bool fadeRunning = false;
    float fadeStart = 0.0f;
    float fadeRate = 0.0f;
    // The scale at now (1 when no fade runs).
    float UpdateFade(float now);

    // The row order of the remap list (the null reference's row last).
    static uint32_t RowOf(const MaterialRef& material) { return material.Value() >> 4; }

private:
    MeshSetRef m_meshSet;
    MeshSetRef m_prepared;
    Array<MaterialRemap> m_remaps;
    uint32_t m_refreshes = 0;
    ModifierRecord m_modifiers;
    bool m_modifyAll = false;
};

}  // namespace Yx
