#include "render/scene/mesh_instance.h"

#include <utility>

#include "core/memory.h"

namespace Yx {

void* MeshInstance::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_SceneGraph); }

void MeshInstance::operator delete(void* block) noexcept { Memory::Free(block); }

void MeshInstance::SetMeshSet(const MeshSetRef& meshSet) {
    m_meshSet = meshSet;
    m_prepared = MeshSetRef();
}

void MeshInstance::SetMaterialRemap(const MaterialRef& source, const MaterialRef& replacement) {
    const uint32_t row = RowOf(source);
    uint32_t at = 0;
    while (at < m_remaps.Count() && RowOf(m_remaps[at].source) < row)
        ++at;
    const bool present = at < m_remaps.Count() && m_remaps[at].source == source;
    if (!replacement.IsValid()) {
        if (present)
            m_remaps.RemoveAt(at);
        return;
    }
    if (present) {
        m_remaps[at].replacement = replacement;
        return;
    }
    if (m_remaps.PushBack(MaterialRemap{source, replacement}) < 0)
        return;
    for (uint32_t i = m_remaps.Count() - 1; i > at; --i)
        std::swap(m_remaps[i], m_remaps[i - 1]);
}

void MeshInstance::ApplyMaterialRemaps(const Array<MaterialRemap>& remaps) {
    m_remaps = remaps;
    RefreshMaterials();
}

void MeshInstance::SetMaterialModifiers(const Array<MaterialModifiers>& modifiers, bool modifyAll) {
    // The old ones go with the assignment.
    m_modifiers.sources = modifiers;
    m_modifyAll = modifyAll;
}

void MeshInstance::ClearMaterialModifiers() {
    m_modifiers.sources.Clear();
    m_modifyAll = false;
}

float MeshInstance::UpdateFade(float now) {
    if (!fadeEnabled || !fadeRunning)
        return 1.0f;
    const float scale = (now - fadeStart) * fadeRate;
    if (!(scale < 1.0f)) {
        fadeRunning = false;
        return 1.0f;
    }
    return scale;
}

}  // namespace Yx
